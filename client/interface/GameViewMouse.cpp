// Clicks on the 3D game view turned into selections and orders: the hover pick, the left
// press (a pending command's target, or the units a commander commands), the left release
// (click, box and double-click selection) and the right press (orders by what lies under
// the mouse). Unit panels call the same actions with the unit their row shows.
//
// Index: helpers; hover and wheel; order marker; unit tests (usable, low priority); left
// press; left release (box, double click); right press.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "interface/EditorBrushes.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

namespace {

// Settings of the game view's modifiers.
constexpr size_t kQueueModifier = 132;  // queue orders; the wheel steps the hovered level
constexpr size_t kHierarchy = 133;      // command-hierarchy mode
constexpr size_t kAdditive = 134;       // additive selection
constexpr size_t kGameViewOff = 261;
// Fills bits 24-28, the same bits PackCell gives to the level, when OR-ed onto a unit number that
// is sent as a target.
constexpr uint32_t kUnitTargetBits = 0x1F000000u;
constexpr uint8_t kNeutralPlayer = 15;

// Packs a cell into one order target: x in bits 0-11, y in bits 12-23, level in bits 24-28. Higher
// bits of each are dropped, so x 4096 packs as 0. For x 5, y 3, level 2: 5 | 3<<12 | 2<<24 = 5 +
// 12288 + 33554432 = 33566725.
uint32_t PackCell(int32_t x, int32_t y, int32_t level) {
  return (static_cast<uint32_t>(x) & 0xFFFu) | ((static_cast<uint32_t>(y) & 0xFFFu) << 12) |
         ((static_cast<uint32_t>(level) & 0x1Fu) << 24);
}

bool IsSelected(const LocalPlayerState& player, uint16_t unit) {
  for (int32_t i = 0; i < player.SelectionCount(); ++i)
    if (player.SelectedUnit(i) == unit) return true;
  return false;
}

}  // namespace

// --- Hover and wheel

// The pick's march ends where it leaves the map's box (its cells, under the top level), and
// the camera's near point lies above the top level or over the margin: the ray starts where it
// enters the box instead.
void InterfaceRoot::StartInsideMapBox(std::array<double, 3>& start, const std::array<double, 3>& end) const {
  // Clips the ray to the map's box: cells 0..Width by 0..Height, from an unbounded floor up to
  // LevelCount levels. Example: start height 100, end height -50, top 40 gives an entry at t =
  // (40-100)/(-150) = 0.4, so the start moves 40% of the way toward the end.
  const double top = static_cast<double>(gameMap->LevelCount()) * OneLevel();
  const double low[3] = {0.0, 0.0, -1e30};
  const double high[3] = {static_cast<double>(gameMap->Width()), static_cast<double>(gameMap->Height()), top};
  double enter = 0.0, leave = 1e30;
  for (int axis = 0; axis < 3; ++axis) {
    const double d = end[axis] - start[axis];
    if (std::fabs(d) < 1e-12) {
      if (start[axis] < low[axis] || start[axis] >= high[axis]) return;  // parallel and outside
      continue;
    }
    double t0 = (low[axis] - start[axis]) / d, t1 = (high[axis] - start[axis]) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  // A start already inside the box (enter stays 0), a ray that misses it, or a non-finite entry
  // leaves the start unchanged.
  if (!(enter > 0.0) || !(enter < leave) || !std::isfinite(enter)) return;
  // A hair past the entry, so the first step stands inside.
  const double t = enter + std::min(1e-6, (leave - enter) / 2.0);
  for (int axis = 0; axis < 3; ++axis) start[axis] += (end[axis] - start[axis]) * t;
}

uint16_t InterfaceRoot::UnitOnHoveredCell() const {
  if (!unitTable) return 0;
  return unitTable->FindUnitAtPoint(hoveredCellX, hoveredCellY, hoveredLevel);
}

void InterfaceRoot::GameViewHover() {
  if (!HasGameView() || !unitTable) return;
  mouseOverGameView = true;
  // The pick is skipped while the view is switched off, while some command kinds await a target,
  // or during any capture. The settings of the previous pick stay in place.
  if (SettingBool(kGameViewOff) || CommandKindAwaited(3, 3) || CommandKindAwaited(8, 8) || captureMode != 0) return;

  gameCamera.ApplyWhole(true);
  const Vec3d a = gameCamera.UnprojectPoint(mouseX, mouseY, 0.0);
  const Vec3d b = gameCamera.UnprojectPoint(mouseX, mouseY, 1.0);
  const bool levelHeld = SettingBool(kQueueModifier);
  // With the modifier held, the hovered level is locked: the ray looks for cells on that level and
  // skips units. Units are also skipped while a command of kind 4..6 awaits its target.
  const bool pickUnits = !levelHeld && !CommandKindAwaited(4, 6);
  constexpr int32_t kNoCell = std::numeric_limits<int32_t>::min();
  int32_t cellX = kNoCell, cellY = hoveredCellY, level = hoveredLevel;
  // The camera's world has y up; the table's map coordinates are (x, y, height).
  std::array<double, 3> start = {a[0], a[2], a[1]};
  const std::array<double, 3> end = {b[0], b[2], b[1]};
  StartInsideMapBox(start, end);
  const uint16_t picked = unitTable->PickUnitAlongRay(start, end, pickUnits, levelHeld ? hoveredLevel : 0, cellX, cellY,
                                                      level);
  if (localPlayer) localPlayer->hoveredUnit = picked;
  // The pick leaves cellX at kNoCell when the ray meets no cell. The previous hovered x and y are
  // kept then, and hoverOnMap is cleared.
  hoverOnMap = cellX != kNoCell;
  if (!hoverOnMap) cellX = hoveredCellX;
  if (!levelHeld) hoveredLevel = level;
  const GameMap& map = *gameMap;
  // The level editor reaches into the margins (all but their outermost ring).
  const int32_t lowX = levelEditor ? std::min(1 - map.BorderX(), 0) : 0;
  const int32_t lowY = levelEditor ? std::min(1 - map.BorderY(), 0) : 0;
  hoveredCellX = std::clamp(cellX, lowX, std::max(static_cast<int32_t>(map.Width()) - 1, lowX));
  hoveredCellY = std::clamp(cellY, lowY, std::max(static_cast<int32_t>(map.Height()) - 1, lowY));
  hoveredLevel = std::clamp(hoveredLevel, 0, std::max(static_cast<int32_t>(map.LevelCount()) - 1, 0));
  SetSettingInt(22, hoveredCellX);
  SetSettingInt(23, hoveredCellY);
  SetSettingInt(24, hoveredLevel);
  if (levelEditor) EditorDragUpdate(*this);

  // While the left button is held, the press position stays where the press began, so a drag can
  // grow a box. Otherwise it follows the mouse.
  if (leftButtonDown) return;
  pressX = mouseX;
  pressY = mouseY;
  const uint16_t standing = UsableUnit(UnitOnHoveredCell());
  if (standing == 0 || !localPlayer) return;
  localPlayer->hoveredUnit = standing;
  // Settings 6, 7 and 8 are written only when a usable unit stands on the hovered cell. The three
  // cases split on its owner: the local player, the neutral player, or another player, where
  // setting 7 depends on the mutual relation.
  SetSettingBool(6, 1);
  const uint8_t owner = unitTable->Record(standing).owner;
  if (owner == localPlayer->LocalPlayer()) {
    SetSettingBool(8, 1);
    SetSettingBool(7, 0);
  } else if (owner == kNeutralPlayer) {
    SetSettingBool(8, 1);
    SetSettingBool(7, 1);
  } else {
    SetSettingBool(8, 0);
    SetSettingBool(7, IsMutualRelation(owner, *localPlayer) ? 0 : 1);
  }
}

void InterfaceRoot::GameViewWheel(float notches) {
  if (!std::isfinite(notches)) return;
  if (!SettingBool(kQueueModifier)) {
    // A positive notch zooms toward the cursor when setting 130 is on. A negative notch does so
    // when 131 is on. With the modifier held, the wheel instead steps the hovered level up or down
    // in the grid.
    ZoomTarget(notches, (notches > 0.0f && SettingBool(130)) || (notches < 0.0f && SettingBool(131)));
  } else if (notches > 0.0f) {
    hoveredLevel = gameMap->grid.GetLevelAbove(hoveredCellX, hoveredCellY, hoveredLevel);
  } else if (notches < 0.0f) {
    hoveredLevel = gameMap->grid.GetLevelBelow(hoveredCellX, hoveredCellY, hoveredLevel);
  }
  MouseMoved();
}

// --- Order marker

void InterfaceRoot::ShowOrderMarker() {
  orderMarkerShown = true;
  orderMarkerStartMs = NowMs();
  // The marker remembers which units were selected when the order went out. OrderMarkerStands
  // hides it once none of them is present.
  orderMarkerUnits = SelectionCopy();
}

bool InterfaceRoot::OrderMarkerStands() {
  // An empty copy means no unit is left, so the first check after an order given with no selection
  // hides the marker.
  if (!orderMarkerShown || !unitTable) return orderMarkerShown;
  const world::UnitTable& units = *unitTable;
  const bool anyLeft = std::any_of(orderMarkerUnits.begin(), orderMarkerUnits.end(),
                                   [&](uint16_t id) { return units.IsPresent(id); });
  if (!anyLeft) {
    orderMarkerShown = false;
    orderMarkerUnits.clear();
  }
  return orderMarkerShown;
}

// --- Unit tests

uint16_t InterfaceRoot::UsableUnit(uint16_t unit) const {
  // A slot below FirstUnitSlot, or one whose record is not both present and detailed, yields 0.
  // Callers treat 0 as "no unit".
  if (!unitTable || unit < unitTable->FirstUnitSlot()) return 0;  // player slots count as none
  const world::UnitRecord& r = unitTable->Record(unit);
  return r.present && r.detailed ? unit : 0;
}

bool InterfaceRoot::HasLowSelectionPriority(uint16_t unit) const {
  if (!unitTable) return false;
  const world::UnitRecord& r = unitTable->Record(unit);
  const world::UnitTypeSource* types = unitTable->Types();
  // An unknown type, or a type with bit 0x10 set, always counts as low priority. A state outside
  // the type's range, or one the type does not flag, never does. Otherwise the result depends on
  // GetCountOrOne at the game's frame clock.
  if (!types || !types->Known(r.type) || (types->TypeFlags(r.type) & 0x10u) != 0) return true;
  const uint32_t state = r.Action();
  if (state >= types->StateCount(r.type) || !types->StateFlagged(r.type, state)) return false;
  const double now = reactionLinks.game ? reactionLinks.game->frameClock : 0.0;
  return GetCountOrOne(r.motion.updateTime, r.motion.remaining, r.motion.duration, now) < 1.0;
}

// --- Left press

void InterfaceRoot::GameViewLeftButtonDown(uint16_t unit, bool onMap) {
  if (!HasGameView() || !unitTable || !localPlayer) return;
  const uint16_t u = UsableUnit(unit);
  LocalPlayerState& player = *localPlayer;
  // In hierarchy mode, a click on a unit adds every present unit it commands that is owned or
  // detailed. If any were added, the commander itself leaves the selection, so the selection steps
  // down one rank. Any pending targeting ends either way.
  if (SettingBool(kHierarchy)) {
    if (u != 0) {
      const int32_t before = player.SelectionCount();
      const uint32_t viewed = player.LocalPlayer();
      for (int32_t s = static_cast<int32_t>(unitTable->FirstUnitSlot()); s < unitTable->EndIndex(); ++s) {
        const world::UnitRecord& r = unitTable->Record(static_cast<uint16_t>(s));
        if (r.present && (r.owner == viewed || r.detailed) && r.commander == u)
          player.AddToSelection(static_cast<uint16_t>(s));
      }
      if (player.SelectionCount() != before) player.Deselect(u);
    }
    player.SortSelection();
    UpdateCommandButtons();
    SetSettingInt(31, 0);
    targeting = false;
    return;
  }
  if (!targeting) return;
  // The queue modifier turns add off, so the order is sent with add false.
  const bool add = !SettingBool(kQueueModifier);
  // Kind 2 takes a unit as its target. Kinds 4..7 take the hovered cell. Kind 7 over a usable unit
  // takes that unit instead, and kind 5 shows no marker.
  if (pendingCommandKind == 2) {
    if (u != 0) {
      const world::UnitRecord& r = unitTable->Record(u);
      orderCellX = r.x;
      orderCellY = r.y;
      orderLevel = r.level;
      orderUnit_ = u;
      IssueCommand(static_cast<uint32_t>(pendingCommandButton), u, true, false);
    }
  } else if (pendingCommandKind >= 4 && pendingCommandKind <= 7 && onMap && !OrderHeldBack()) {
    orderCellX = hoveredCellX;
    orderCellY = hoveredCellY;
    orderLevel = hoveredLevel;
    if (pendingCommandKind != 5) ShowOrderMarker();
    uint32_t target = PackCell(hoveredCellX, hoveredCellY, hoveredLevel);
    if (pendingCommandKind == 7 && u != 0) target = u | kUnitTargetBits;
    IssueCommand(static_cast<uint32_t>(pendingCommandButton), target, true, add);
  }
  settingsChanged = true;
  // Unless the first command modifier is held, targeting ends. Capture mode 1 makes the matching
  // release return early without selecting.
  if (!commandModifiers[0]) {
    targeting = false;
    captureMode = 1;  // the following release only ends the capture
  }
}

// --- Left release

void InterfaceRoot::GameViewLeftButtonUp(uint16_t unit) {
  // The release that ends a targeting click also clears lastClickedUnit, so it cannot count as
  // half of a double-click.
  if (captureMode == 1) {
    captureMode = 0;
    lastClickedUnit = 0;
    return;
  }
  if (captureMode != 0) return;
  if (!HasGameView() || !unitTable || !localPlayer) return;
  if (targeting || SettingBool(kHierarchy)) return;
  LocalPlayerState& player = *localPlayer;
  world::UnitTable& units = *unitTable;
  const uint32_t viewed = player.LocalPlayer();
  const uint16_t given = UsableUnit(unit);
  uint16_t u = given;

  const bool additive = SettingBool(kAdditive);
  // Without the additive modifier the selection is cleared first. The checks below then find it
  // empty: hasForeign and hasLowPriority stay false and startedEmpty is true.
  if (!additive) player.ClearSelection();
  const bool box = IsDragBeyondThreshold(mouseX, mouseY, pressX, pressY, dragThreshold);
  // An additive click (not a box) toggles: a unit already selected is removed rather than added
  // again.
  const bool toggle = additive && !box;

  bool hasForeign = false, hasLowPriority = false;
  for (int32_t i = 0; i < player.SelectionCount(); ++i) {
    const uint16_t id = player.SelectedUnit(i);
    if (!units.Record(id).present) continue;
    if (units.Record(id).owner != viewed) hasForeign = true;
    if (HasLowSelectionPriority(id)) hasLowPriority = true;
  }
  const bool startedEmpty = player.SelectionCount() == 0;

  auto selectOrToggle = [&](uint16_t id) {
    if (toggle && player.Deselect(id)) return;
    player.AddToSelection(id);
  };
  // A click that passes no unit falls back to the unit picked under the hover ray.
  if (given == 0 && !box) {
    const uint16_t hovered = UsableUnit(player.hoveredUnit);
    if (hovered != 0) {
      selectOrToggle(hovered);
      u = hovered;
    }
  }
  if (given != 0) selectOrToggle(given);

  const int32_t first = static_cast<int32_t>(units.FirstUnitSlot());
  if (box && given == 0) {
    // The box's side planes: the camera applied with the box as its window rectangle. A
    // vertical or horizontal drag still spans one pixel.
    int32_t x0 = std::min(pressX, mouseX), x1 = std::max(pressX, mouseX);
    int32_t y0 = std::min(pressY, mouseY), y1 = std::max(pressY, mouseY);
    // A drag that is purely horizontal or vertical would give a zero-width window, so it is
    // widened to one pixel.
    if (x1 == x0) ++x1;
    if (y1 == y0) ++y1;
    // The camera is applied with the box as its window, so IsSphereVisible tests against the box's
    // side planes. ApplyWhole below restores the full view for later picks.
    gameCamera.Apply(x0, y0, x1, y1, true);
    for (int32_t s = first; s < units.EndIndex(); ++s) {
      const uint16_t id = static_cast<uint16_t>(s);
      const world::UnitRecord& r = units.Record(id);
      if (!r.present || !r.detailed || r.Carried()) continue;
      const std::array<double, 3> c = units.GetUnitCenter(id);
      // A radius of 0 tests only the centre. The centre's (x, y, height) is reordered into the
      // camera's y-up order.
      if (!gameCamera.IsSphereVisible(0.0f, c[0], c[2], c[1])) continue;
      // An additive box adds foreign units only if the selection already held some. It adds
      // low-priority units only if the selection already held some.
      if (additive && r.owner != viewed && !hasForeign) continue;
      if (additive && !hasLowPriority && HasLowSelectionPriority(id)) continue;
      player.AddToSelection(id);
    }
    gameCamera.ApplyWhole(true);

    // Example: a box over three own and two foreign units keeps the three own ones. A lone unit is
    // never pruned, and a group that is all foreign or all low priority stays.
    if (startedEmpty) {
      // A box over mixed units keeps the own ones, then the ones of normal priority.
      auto prune = [&](auto drop) {
        // Removal walks from the end, so RemoveAt does not shift the indices still to be visited.
        for (int32_t i = player.SelectionCount(); i-- > 0;)
          if (drop(player.SelectedUnit(i))) player.RemoveAt(i);
      };
      auto any = [&](auto test) {
        for (int32_t i = 0; i < player.SelectionCount(); ++i)
          if (test(player.SelectedUnit(i))) return true;
        return false;
      };
      auto foreign = [&](uint16_t id) { return units.Record(id).owner != viewed; };
      auto low = [&](uint16_t id) { return HasLowSelectionPriority(id); };
      if (player.SelectionCount() > 1 && any([&](uint16_t id) { return !foreign(id); })) prune(foreign);
      if (player.SelectionCount() > 1 && any([&](uint16_t id) { return !low(id); })) prune(low);
    }
  }

  // A double-click counts only on the same unit as the previous release, and only while that unit
  // is present.
  if (doubleClick && u != 0 && u == lastClickedUnit && units.Record(u).present) SelectAlike(u);

  pressX = mouseX;
  pressY = mouseY;
  pressActive = false;
  lastClickedUnit = u;
  player.SortSelection();
  UpdateCommandButtons();
  SetSettingInt(31, 0);
}

void InterfaceRoot::SelectAlike(uint16_t u) {
  LocalPlayerState& player = *localPlayer;
  world::UnitTable& units = *unitTable;
  const world::UnitTypeSource* types = units.Types();
  const uint32_t viewed = player.LocalPlayer();
  const int32_t first = static_cast<int32_t>(units.FirstUnitSlot());
  const int32_t end = units.EndIndex();

  uint16_t idFirst = 0;
  uint32_t idSecond = 0;
  if (!types || !types->TypeIdentity(units.Record(u).type, idFirst, idSecond)) return;
  // Units are alike when both parts of the type identity match and bit 0x1000 of the type flags
  // matches.
  const uint16_t idFlag = types->TypeFlags(units.Record(u).type) & 0x1000u;
  auto sameType = [&](const world::UnitRecord& r) {
    uint16_t a = 0;
    uint32_t b = 0;
    return types->TypeIdentity(r.type, a, b) && a == idFirst && b == idSecond &&
           (types->TypeFlags(r.type) & 0x1000u) == idFlag;
  };
  // A unit counts as commanded only by a different unit that is present, detailed and in a mutual
  // relation with the local player.
  auto hasCommander = [&](uint16_t id) {
    const uint16_t c = units.Record(id).commander;
    if (c == 0 || c == id) return false;
    const world::UnitRecord& cr = units.Record(c);
    return cr.present && cr.detailed && IsMutualRelation(cr.owner, player);
  };
  // Who has subordinates, marked in one pass (a test per candidate would be quadratic).
  std::vector<uint8_t> commands(world::UnitTable::kSlots, 0);
  for (int32_t s = first; s < end; ++s) {
    const world::UnitRecord& r = units.Record(static_cast<uint16_t>(s));
    // Each present, uncarried unit marks its commander in commands. A unit whose commander is
    // itself marks nothing.
    if (r.present && !r.Carried() && r.commander != s) commands[r.commander] = 1;
  }
  auto candidate = [&](int32_t s) {
    const world::UnitRecord& r = units.Record(static_cast<uint16_t>(s));
    return r.present && r.detailed && r.owner == viewed && r.Action() != 0 && sameType(r) && (!r.Carried() || r.x == 0);
  };

  // A unit outside any command hierarchy selects the alike units that are also outside one and
  // visible in the whole view. Otherwise every candidate under the same top commander is added,
  // whether visible or not.
  if (!hasCommander(u) && !commands[u]) {
    gameCamera.ApplyWhole(true);
    for (int32_t s = first; s < end; ++s) {
      const uint16_t id = static_cast<uint16_t>(s);
      if (!candidate(s) || hasCommander(id) || commands[id]) continue;
      const std::array<double, 3> c = units.GetUnitCenter(id);
      if (gameCamera.IsSphereVisible(0.0f, c[0], c[2], c[1])) player.AddToSelection(id);
    }
    return;
  }
  const uint16_t top = units.FindTopCommander(u);
  for (int32_t s = first; s < end; ++s)
    if (candidate(s) && units.FindTopCommander(static_cast<uint16_t>(s)) == top)
      player.AddToSelection(static_cast<uint16_t>(s));
}

// --- Right press

void InterfaceRoot::GameViewRightButtonDown(uint16_t unit) {
  if (captureMode != 0) return;
  if (!HasGameView() || !unitTable || !localPlayer) return;
  LocalPlayerState& player = *localPlayer;
  world::UnitTable& units = *unitTable;
  // The order cell starts at the hovered cell. An order at a unit replaces it with that unit's
  // cell further down.
  orderCellX = hoveredCellX;
  orderCellY = hoveredCellY;
  orderLevel = hoveredLevel;
  const uint16_t u = UsableUnit(unit);
  const bool add = !SettingBool(kQueueModifier);
  if (u == 0) {
    // A right press on empty ground does nothing with no selection. Otherwise it sends kind 6 to
    // the packed hovered cell, with a marker.
    if (player.SelectionCount() == 0) return;
    // No marker for an order that does not go out (a replay's, or one not paid for).
    if (OrderHeldBack()) return;
    ShowOrderMarker();
    IssueCommandByKind(6, PackCell(hoveredCellX, hoveredCellY, hoveredLevel), add);
    return;
  }
  if (SettingBool(kHierarchy)) {
    const uint16_t c = units.Record(u).commander;
    if (c == 0 || !units.Record(c).present) return;
    const bool additive = SettingBool(kAdditive);
    // In hierarchy mode a right press climbs. If the unit's commander is already selected, the top
    // commander is selected. Otherwise the commander is. With the additive setting on, the
    // selection is cleared first; with it off, only the unit or commander being replaced is
    // removed.
    if (IsSelected(player, c)) {
      if (additive)
        player.ClearSelection();
      else
        player.Deselect(c);
      player.AddToSelection(units.FindTopCommander(u));
    } else {
      if (additive)
        player.ClearSelection();
      else
        player.Deselect(u);
      player.AddToSelection(c);
    }
    player.SortSelection();
    UpdateCommandButtons();
    SetSettingInt(31, 0);
    return;
  }
  if (player.SelectionCount() == 0) return;
  const world::UnitRecord& r = units.Record(u);
  orderCellX = r.x;
  orderCellY = r.y;
  orderLevel = r.level;
  orderUnit_ = u;
  // Over a unit in a mutual relation, kind 8 is issued first. Only then is the selection replaced
  // by that unit alone.
  if (IsMutualRelation(r.owner, player)) {
    IssueCommandByKind(8, u, false);
    player.ClearSelection();
    player.AddToSelection(u);
    return;
  }
  // A unit of the neutral player gets kind 5. Any other unit not in a mutual relation gets kind 7.
  // Neither changes the selection.
  IssueCommandByKind(r.owner == kNeutralPlayer ? 5 : 7, u, false);
}
