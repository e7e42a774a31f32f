// The frame overlays computed from the unit records without GL: ground markers and ring
// cells per level, lines between units, gauge bars and status icons.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "session/LocalPlayerState.h"
#include "world/Overlays.h"
#include "world/UnitTable.h"

namespace world {

namespace {

// The order-line pass masks each target to its low 29 bits before comparing, so this value means
// the order has no target.
constexpr uint32_t kNoTarget = 0x1FFFFFFF;
constexpr uint32_t kUnitTargetKind = 2;
constexpr uint8_t kNobody = 15;

// Sprite animations by use.
constexpr uint8_t kAnimCommander = 1;
constexpr uint8_t kAnimSecondCopy = 3;
constexpr uint8_t kAnimRangeTyped = 12;
constexpr uint8_t kAnimRangeCommand = 10;
constexpr uint8_t kAnimSelectedOwn = 5;
constexpr uint8_t kAnimSelectedOther = 6;
constexpr uint8_t kAnimSelectedNobody = 7;
constexpr uint8_t kAnimFlagged = 8;
constexpr uint8_t kAnimHoveredCell = 9;
constexpr uint8_t kAnimCursorCell = 0;
constexpr uint8_t kAnimFreeCell = 10;
constexpr uint8_t kAnimBlockedCell = 11;
constexpr uint32_t kMaxFootprintSide = 128;
constexpr uint8_t kAnimHierarchy = 2;
constexpr uint8_t kAnimChronoportee = 4;
constexpr uint8_t kAnimOrders = 19;

// Squared distances decide between the ground heights of the two cells around a point.
float MarkerHeight(const OverlayInput& in, float x, float z, uint32_t level) {
  if (!in.groundHeight) return 0.0f;
  // Cell (i, j)'s height stands at its centre (i + 0.5, j + 0.5).
  const float fx = std::floor(x - 0.5f), fz = std::floor(z - 0.5f);
  // Rejects non-finite or huge coordinates so that the int32 casts below stay defined.
  if (!std::isfinite(fx) || !std::isfinite(fz) || std::fabs(fx) > 1e6f || std::fabs(fz) > 1e6f) return 0.0f;
  const int32_t x0 = static_cast<int32_t>(fx), z0 = static_cast<int32_t>(fz);
  const float d0 = (x - 0.5f - fx) * (x - 0.5f - fx) + (z - 0.5f - fz) * (z - 0.5f - fz);
  const float d1 = (fx + 1.0f - x + 0.5f) * (fx + 1.0f - x + 0.5f) + (fz + 1.0f - z + 0.5f) * (fz + 1.0f - z + 0.5f);
  const float h0 = in.groundHeight(x0, z0, level), h1 = in.groundHeight(x0 + 1, z0 + 1, level);
  // For finite inputs d0 + d1 is never below 1; it reaches 1 at the midpoint. The max only guards
  // the division.
  return (h0 * d1 + h1 * d0) / std::max(d0 + d1, 1.0f);
}

// Returns value / maximum clamped to [0, 1]. A maximum that is zero, negative or NaN gives 0. For
// example, 30 of 40 gives 0.75 and 50 of 40 gives 1.
float Fraction(double value, double maximum) {
  if (!(maximum > 0.0)) return 0.0f;
  const double f = value / maximum;
  return static_cast<float>(std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0));
}

// Per-frame context built once by ComputeOverlays and passed read-only to every Compute function.
// It holds the local player, the valid slot range [first, end), a selection flag per id and the
// validated focus id.
struct Frame {
  const OverlayInput& in;
  const UnitTable& units;
  const LocalPlayerState& player;
  const OverlayTypes& types;
  uint32_t own = 0;
  uint32_t first = 0;
  uint32_t end = 0;
  std::vector<uint8_t> selected;  // by id below end
  int32_t focus = 0;              // 0: none

  // A missing setting callback reads every setting as off.
  bool Setting(size_t n) const { return in.setting && in.setting(n); }
  // An id of a present unit record.
  bool Valid(uint32_t id) const { return id >= first && id < end && units.Record(static_cast<uint16_t>(id)).present; }
  const UnitRecord& R(uint32_t id) const { return units.Record(static_cast<uint16_t>(id)); }
  // Friendly means owned by the local player, or an owner that IsSamePlayerOrFlagged accepts for
  // this player.
  bool Friendly(const UnitRecord& r) const { return r.owner == own || IsSamePlayerOrFlagged(r.owner, player); }
  // Also counts units whose second player is the local one.
  bool FriendlyOrSecond(const UnitRecord& r) const { return Friendly(r) || r.secondPlayer == own; }
  // Units that are carried, or not detailed, get no lines or gauges.
  bool Shown(const UnitRecord& r) const { return r.present && !r.Carried() && r.detailed; }
  bool OnMap(const UnitRecord& r) const { return r.present && units.OnMap(r); }
  bool Selected(uint32_t id) const { return id < selected.size() && selected[id] != 0; }
  bool Type(const UnitRecord& r, OverlayType& t) const { return types.Describe(r.type, t); }
  // Where the unit stands: the drawn position the world frame keeps while it lies within
  // 1.5 cells of the record's footprint centre; else (never drawn, or last drawn before it
  // left the view) that centre on the ground of its cell.
  std::array<float, 3> Position(const UnitRecord& r) const {
    OverlayType t;
    // Half the footprint side, with a footprint of 0 treated as 1. An unknown type gives 0.5. A
    // footprint of 3 gives 1.5, so cx is the centre of the 3 × 3 square that starts at (r.x, r.y).
    const float half = types.Describe(r.type, t) ? static_cast<float>(std::max<uint8_t>(t.footprint, 1)) / 2.0f : 0.5f;
    const float cx = static_cast<float>(r.x) + half, cz = static_cast<float>(r.y) + half;
    // The stored world position is read in reverse component order, giving (x, height, z).
    const std::array<float, 3> drawn = {r.worldPosition[2], r.worldPosition[1], r.worldPosition[0]};
    // Example: r.x = 10 and footprint 2 give cx = 11. A drawn x of 12.4 is kept, but 12.6 falls
    // back to the footprint centre.
    if (std::isfinite(drawn[0]) && std::isfinite(drawn[1]) && std::isfinite(drawn[2]) &&
        std::fabs(drawn[0] - cx) <= 1.5f && std::fabs(drawn[2] - cz) <= 1.5f)
      return drawn;
    // The level passed to the ground query never exceeds kCarriedLevel.
    const float ground = in.groundHeight ? in.groundHeight(static_cast<int32_t>(cx), static_cast<int32_t>(cz),
                                                           std::min<uint32_t>(r.level, kCarriedLevel))
                                         : 0.0f;
    return {cx, ground, cz};
  }
};

// Pushes one ground quad centred on the unit, with its side 1.2 times the footprint (2.4 cells for
// footprint 2). A unit whose position is not finite gets no marker.
void AddMarker(OverlayScene& s, const Frame& f, const UnitRecord& r, const OverlayType& t, uint8_t animation,
               uint32_t level, uint8_t alpha) {
  const std::array<float, 3> p = f.Position(r);
  if (!std::isfinite(p[0]) || !std::isfinite(p[2])) return;
  GroundQuad q;
  q.animation = animation;
  q.alpha = alpha;
  q.level = static_cast<uint8_t>(level);
  q.x = p[0];
  q.z = p[2];
  q.height = MarkerHeight(f.in, p[0], p[2], level);
  // A footprint of 0 gives a zero-sized quad.
  q.side = static_cast<float>(t.footprint) * 1.2f;
  s.markers.push_back(q);
}

// Adds the cells of a disc of `radius` cells around the unit's footprint. It is skipped when the
// radius is not positive or the view test rejects its bounding sphere.
void AddRing(OverlayScene& s, const Frame& f, const UnitRecord& r, const OverlayType& t, int32_t radius,
             uint8_t animation) {
  if (radius <= 0) return;
  // A ring whose sphere (its radius and half a cell) lies outside the view is not drawn.
  const std::array<float, 3> p = f.Position(r);
  // The sphere radius uses the same cap of 255 that AppendRingCells applies.
  if (f.in.sphereVisible && !f.in.sphereVisible(static_cast<float>(std::min(radius, 255)) + 0.5f, p[0], p[1], p[2]))
    return;
  // Centres the disc on the footprint's middle cell. Footprint 3 gives a shift of 1, footprint 2
  // gives 0, which is the upper-left of the four middle cells.
  const int32_t shift = t.footprint > 0 ? (t.footprint - 1) / 2 : 0;
  AppendRingCells(s.ringCells, r.x + shift, r.y + shift, radius, f.in.mapWidth, f.in.mapHeight, r.level, animation,
                  f.in);
}

// Fills s.markers and s.ringCells. Each group is pushed in one run, so DrawSquares sees long
// stretches of the same animation and rebinds rarely.
void ComputeMarkers(OverlayScene& s, const Frame& f) {
  OverlayType t;
  // Commander and second-copy markers read one index per frame: who has subordinates, and the greatest age per
  // name number among present units with an action.
  if (f.Setting(242) || f.Setting(243)) {
    // Indexed by commander id; a slot is set when some present, uncarried unit names it as
    // commander.
    std::vector<uint8_t> hasSubordinates(f.end, 0);
    std::unordered_map<uint16_t, uint32_t> oldestAge;
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (!r.present) continue;
      // A unit naming itself as commander does not count as a subordinate.
      if (!r.Carried() && r.commander != id && r.commander < f.end) hasSubordinates[r.commander] = 1;
      if (r.Action() != 0) {
        // Keeps the largest age per name number.
        auto [it, added] = oldestAge.try_emplace(r.nameNumber, r.age);
        if (!added) it->second = std::max(it->second, r.age);
      }
    }
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (!f.OnMap(r) || r.Action() == 0 || !f.FriendlyOrSecond(r) || !f.Type(r, t)) continue;
      if (f.Setting(242)) {
        // A top unit (commander 0 or itself) is marked only if it has subordinates; any other unit
        // is marked when IsInCommandLoop reports it.
        const bool top = r.commander == 0 || r.commander == id;
        if (top ? hasSubordinates[id] != 0 : f.units.IsInCommandLoop(static_cast<uint16_t>(id)))
          AddMarker(s, f, r, t, kAnimCommander, r.level, 255);
      }
      if (f.Setting(243)) {
        const auto it = oldestAge.find(r.nameNumber);
        // Marks every unit whose name number is shared by an older unit. With ages 5 and 9, only
        // the age-5 unit is marked.
        if (it != oldestAge.end() && it->second > r.age) AddMarker(s, f, r, t, kAnimSecondCopy, r.level, 255);
      }
    }
  }
  // The types' own rings.
  for (uint32_t id = f.first; id < f.end; ++id) {
    const UnitRecord& r = f.R(id);
    if (!f.OnMap(r) || r.Action() == 0 || !f.Friendly(r) || !f.Type(r, t)) continue;
    // Flag 0x200 shows the ring for every such unit. Flag 0x20, or setting 249, shows it only for
    // selected units.
    const bool always = (t.flags & 0x200) != 0;
    const bool whenSelected = (t.flags & 0x20) != 0 || f.Setting(249);
    if (always || (whenSelected && f.Selected(id))) AddRing(s, f, r, t, t.ringRadius, kAnimRangeTyped);
  }
  // The hovered or pending command's range around the selected units.
  int32_t range = 0;
  // A hovered range of 255 is ignored. A pending command's range applies only while targeting with
  // a command kind from 4 to 7.
  if (f.in.hoveredCommandRange > 0 && f.in.hoveredCommandRange != 255) {
    range = f.in.hoveredCommandRange;
  } else if (f.in.targeting && f.in.pendingKind >= 4 && f.in.pendingKind <= 7 && f.in.pendingRange != 0) {
    range = static_cast<int32_t>(f.in.pendingRange);
  }
  // SelectionCount is clamped so that SelectedUnit is only asked for indices 0 to kMaxSelection −
  // 1.
  const int32_t count = std::clamp(f.player.SelectionCount(), 0, LocalPlayerState::kMaxSelection);
  if (range > 0) {
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t id = f.player.SelectedUnit(i);
      if (!f.Valid(id)) continue;
      const UnitRecord& r = f.R(id);
      if (f.OnMap(r) && r.detailed && f.Type(r, t)) AddRing(s, f, r, t, range, kAnimRangeCommand);
    }
  }
  // The selection markers: own and allied units, other players', nobody's.
  for (uint8_t row = 0; row < 3; ++row) {
    for (int32_t i = 0; i < count; ++i) {
      const uint16_t id = f.player.SelectedUnit(i);
      if (!f.Valid(id)) continue;
      const UnitRecord& r = f.R(id);
      if (!f.OnMap(r) || !f.Type(r, t)) continue;
      // 0 for friendly units, 2 for units owned by kNobody, 1 for any other owner.
      const uint8_t kind = f.Friendly(r) ? 0 : (r.owner == kNobody ? 2 : 1);
      if (kind != row) continue;
      const uint8_t animation = row == 0 ? kAnimSelectedOwn : (row == 1 ? kAnimSelectedOther : kAnimSelectedNobody);
      AddMarker(s, f, r, t, animation, r.level, 255);
      // A unit above level 0 also gets a faint copy on level 0.
      if (r.level > 0) AddMarker(s, f, r, t, animation, 0, 100);
    }
  }
  // Types flagged 0x1000.
  if (f.Setting(242)) {
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (!f.OnMap(r) || !r.detailed || r.Action() == 0 || !f.Type(r, t) || (t.flags & 0x1000) == 0) continue;
      // Drawn at alpha 100.
      AddMarker(s, f, r, t, kAnimFlagged, r.level, 100);
    }
  }
  // The order marker on its cell.
  if (f.in.hoveredCell && f.in.hoveredLevel >= 0 && f.in.hoveredX >= 0 && f.in.hoveredY >= 0 &&
      static_cast<uint32_t>(f.in.hoveredX) < f.in.mapWidth && static_cast<uint32_t>(f.in.hoveredY) < f.in.mapHeight &&
      static_cast<uint32_t>(f.in.hoveredLevel) < std::min<uint32_t>(f.in.levelCount, kCarriedLevel)) {
    GroundQuad q;
    q.animation = kAnimHoveredCell;
    q.level = static_cast<uint8_t>(f.in.hoveredLevel);
    q.x = static_cast<float>(f.in.hoveredX) + 0.5f;
    q.z = static_cast<float>(f.in.hoveredY) + 0.5f;
    q.height = f.in.groundHeight ? f.in.groundHeight(f.in.hoveredX, f.in.hoveredY, q.level) : 0.0f;
    s.markers.push_back(q);
  }
  // The hovered unit, else the focused one.
  uint32_t hovered = f.player.hoveredUnit != 0 ? f.player.hoveredUnit : static_cast<uint32_t>(std::max(f.focus, 0));
  if (hovered != 0 && f.Valid(hovered)) {
    const UnitRecord& r = f.R(hovered);
    if (f.OnMap(r) && r.detailed && f.Type(r, t)) AddMarker(s, f, r, t, kAnimFlagged, r.level, 255);
  }
  // The footprint of the build awaiting its place, centred on the cursor cell.
  if (f.in.targeting && f.in.pendingKind == 5) {
    OverlayFootprint shape;
    if (f.types.Footprint(f.in.placedType, shape) && shape.side > 0 && shape.side <= kMaxFootprintSide) {
      const int32_t shift = static_cast<int32_t>(shape.side - 1) / 2;
      // The final true asks for edge, passability, object and unit checks on every cell.
      AppendFootprintPreview(s.markers, f.in, f.in.placedType, f.in.cursorX - shift, f.in.cursorY - shift,
                             f.in.cursorLevel, true);
    }
  }
  // The cursor cell, faint on every level below the cursor's, and on the
  // cursor's level while the level key is held or a point target is awaited.
  const int32_t cx = f.in.cursorX, cy = f.in.cursorY, cl = f.in.cursorLevel;
  // The cursor level must be below this count.
  const uint32_t levels = std::min<uint32_t>(f.in.levelCount, kCarriedLevel);
  if (cx >= 0 && cy >= 0 && static_cast<uint32_t>(cx) < f.in.mapWidth && static_cast<uint32_t>(cy) < f.in.mapHeight &&
      cl >= 0 && static_cast<uint32_t>(cl) < levels) {
    auto cursorSquare = [&](uint32_t level, uint8_t alpha) {
      GroundQuad q;
      q.animation = kAnimCursorCell;
      q.alpha = alpha;
      q.level = static_cast<uint8_t>(level);
      q.x = static_cast<float>(cx) + 0.5f;
      q.z = static_cast<float>(cy) + 0.5f;
      q.height = f.in.groundHeight ? f.in.groundHeight(cx, cy, level) : 0.0f;
      s.markers.push_back(q);
    };
    // With the cursor on level 2, levels 0 and 1 each get a square at alpha 118.
    for (uint32_t level = 0; level < static_cast<uint32_t>(cl); ++level) cursorSquare(level, 118);
    const bool pointTarget = f.in.targeting && f.in.pendingKind >= 4 && f.in.pendingKind <= 7;
    // The cursor's own level gets a full square only when showCursorCell is set and either setting
    // 132 is on or a kind 4 to 7 target is pending.
    if (f.in.showCursorCell && (f.Setting(132) || pointTarget)) cursorSquare(static_cast<uint32_t>(cl), 255);
  }
}

// Any non-finite coordinate drops the line.
void AddLine(OverlayScene& s, uint8_t animation, uint8_t alpha, const std::array<float, 3>& a,
             const std::array<float, 3>& b) {
  for (float v : a)
    if (!std::isfinite(v)) return;
  for (float v : b)
    if (!std::isfinite(v)) return;
  s.lines.push_back({animation, alpha, a, b});
}

// Adds three optional families of lines: unit to commander, unit to older same-name units, and
// order chains. Each family is pushed contiguously, so the line drawer batches one animation at a
// time.
void ComputeLines(OverlayScene& s, const Frame& f) {
  OverlayType t, u;
  if (f.Setting(240)) {
    const bool onlySelected = f.Setting(241);
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      // Needs a valid, shown commander at or above the first slot; otherwise the unit has no line.
      if (!f.Shown(r) || !f.FriendlyOrSecond(r) || r.commander < f.first || !f.Valid(r.commander)) continue;
      const UnitRecord& c = f.R(r.commander);
      if (!f.Shown(c) || !f.Type(r, t) || !f.Type(c, u)) continue;
      const bool anySelected = f.Selected(id) || f.Selected(r.commander);
      const bool anyFocus = static_cast<int32_t>(id) == f.focus || static_cast<int32_t>(r.commander) == f.focus;
      // With setting 241 on, only lines touching a selected or focused unit remain.
      if (onlySelected && !anySelected && !anyFocus) continue;
      // Lines where neither end is selected are drawn at alpha 128 only when every line is shown;
      // with the filter on, focus-only lines get 255.
      AddLine(s, kAnimHierarchy, !onlySelected && !anySelected ? 128 : 255, f.Position(r), f.Position(c));
    }
  }
  if (f.Setting(244)) {
    // One index by name number: the present units with an action, by age.
    std::unordered_map<uint16_t, std::vector<uint32_t>> byName;
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (r.present && r.Action() != 0) byName[r.nameNumber].push_back(id);
    }
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (!f.Shown(r) || !f.Friendly(r) || !f.Type(r, t)) continue;
      const auto it = byName.find(r.nameNumber);
      if (it == byName.end()) continue;
      for (uint32_t other : it->second) {
        const UnitRecord& o = f.R(other);
        if (other == id || o.age <= r.age || !f.Type(o, u)) continue;
        AddLine(s, kAnimChronoportee, 255, f.Position(r), f.Position(o));
      }
    }
  }
  if (f.Setting(245)) {
    const bool onlySelected = f.Setting(246);
    for (uint32_t id = f.first; id < f.end; ++id) {
      const UnitRecord& r = f.R(id);
      if (!f.Shown(r) || !f.FriendlyOrSecond(r) || !f.Type(r, t)) continue;
      const bool chosen = f.Selected(id) || static_cast<int32_t>(id) == f.focus;
      if (onlySelected && !chosen) continue;
      const uint8_t alpha = chosen ? 255 : 128;
      std::array<float, 3> previous = f.Position(r);
      // The queue length is capped by the array size.
      const uint32_t queued = std::min<uint32_t>(r.queuedCount, static_cast<uint32_t>(r.queuedCodes.size()));
      // Step 0 is the current order and steps 1 to `queued` are the queued ones. Each line starts
      // where the previous one ended.
      for (uint32_t k = 0; k <= queued; ++k) {
        const uint32_t code = k == 0 ? r.orderCode : r.queuedCodes[k - 1];
        const uint32_t target = (k == 0 ? r.orderTarget : r.queuedTargets[k - 1]) & 0x1FFFFFFF;
        uint32_t kind = 0, built = 0;
        // An order the type cannot describe ends the chain.
        if (!f.types.OrderCommand(r.type, code, kind, built)) break;
        // A step without a target draws nothing but keeps the chain's start point.
        if (target == kNoTarget) continue;
        std::array<float, 3> point;
        // A unit-target order (command kind 2) holds the bare unit id, as the right click
        // gives it; other orders name a unit with bits 24-28 all set.
        if (kind == kUnitTargetKind || ((target >> 24) & 0x1F) == 0x1F) {
          const uint32_t other = target & 0xFFFF;
          if (!f.Valid(other) || !f.Shown(f.R(other)) || !f.Type(f.R(other), u)) continue;
          point = f.Position(f.R(other));
        } else {
          // Bits 0–11 are x, 12–23 are y and 24–28 the level. For (1 << 24) | (5 << 12) | 7 the
          // point is (7.5, ground, 5.5) on level 1.
          const int32_t x = static_cast<int32_t>(target & 0xFFF), y = static_cast<int32_t>((target >> 12) & 0xFFF);
          const uint32_t level = (target >> 24) & 0x1F;
          point = {static_cast<float>(x) + 0.5f, f.in.groundHeight ? f.in.groundHeight(x, y, level) : 0.0f,
                   static_cast<float>(y) + 0.5f};
        }
        AddLine(s, kAnimOrders, alpha, previous, point);
        previous = point;
        // A build shows its footprint where it will stand, centred as it was placed.
        if (kind == 5 && ((target >> 24) & 0x1F) != 0x1F) {
          OverlayFootprint shape;
          if (f.types.Footprint(built, shape) && shape.side > 0 && shape.side <= kMaxFootprintSide) {
            const int32_t shift = static_cast<int32_t>(shape.side - 1) / 2;
            AppendFootprintPreview(s.orderPreviewCells, f.in, built, static_cast<int32_t>(target & 0xFFF) - shift,
                                   static_cast<int32_t>((target >> 12) & 0xFFF) - shift,
                                   static_cast<int32_t>((target >> 24) & 0x1F), false);
          }
        }
      }
    }
  }
}

// Bars of all units share one array; each gauge counts its own bars from firstBar.
void AddBar(OverlayScene& s, UnitGauge& g, float x0, float x1, float y0, float y1, std::array<uint8_t, 4> rgba) {
  s.bars.push_back({x0, x1, y0, y1, rgba});
  ++g.barCount;
}

// Builds one gauge per shown unit with a known type. Its bars are offsets in a plane facing the
// camera, with y growing downward, since drawing negates y.
void ComputeGauges(OverlayScene& s, const Frame& f) {
  const bool allFull = f.Setting(248);
  OverlayType t;
  for (uint32_t id = f.first; id < f.end; ++id) {
    const UnitRecord& r = f.R(id);
    if (!f.Shown(r) || !f.Type(r, t)) continue;
    UnitGauge g;
    g.anchor = f.Position(r);
    if (!std::isfinite(g.anchor[0]) || !std::isfinite(g.anchor[1]) || !std::isfinite(g.anchor[2])) continue;
    g.halfFootprint = static_cast<float>(t.footprint) / 2.0f;
    // The drawer reads bars [firstBar, firstBar + barCount).
    g.firstBar = static_cast<uint32_t>(s.bars.size());
    // Bit k picks icon k: status 0x08, 0x04 and 0x02 give bits 0 to 2, and a unit whose second
    // player is the local one gives bit 3. The drawer places bit k at column k % 2 and row k / 2.
    g.icons = static_cast<uint8_t>(((r.status & 0x08) ? 1 : 0) | ((r.status & 0x04) ? 2 : 0) |
                                   ((r.status & 0x02) ? 4 : 0) | (r.secondPlayer == f.own ? 8 : 0));
    const float w = GaugeHalfWidth(t.maxHealth);
    const double share = GetCountOrOne(r.motion.updateTime, r.motion.duration, r.motion.remaining, f.in.gameTime);
    // A non-finite share counts as complete.
    const float p = static_cast<float>(std::clamp(std::isfinite(share) ? share : 1.0, 0.0, 1.0));
    // The progress row needs a type that shows progress for the current action and an unfinished
    // share.
    const bool progress = f.types.ShowsProgress(r.type, r.Action()) && p < 1.0f;
    const bool side = (IsMutualRelation(r.owner, f.player) && IsSamePlayerOrFlagged(r.owner, f.player)) ||
                      r.owner == kNobody;
    // Setting 248 gives every unit the full gauge; otherwise only selected and focused units get
    // it.
    const bool full = allFull || f.Selected(id) || static_cast<int32_t>(id) == f.focus;
    // Inner bars are inset 0.0372 on each side, so a full bar spans 2w − 0.0744.
    const float x0 = -w + 0.0372f, length = 2.0f * w - 0.0744f;
    if (full) {
      const float health = Fraction(r.health, t.maxHealth);
      const GaugeRgb hc = GaugeColour(health);
      // Units that fail the `side` test show only a background and a health bar.
      if (!side) {
        AddBar(s, g, -w, w, 0.0f, 0.2852f, {0, 0, 0, 150});
        AddBar(s, g, x0, x0 + length * health, 0.0496f, 0.2356f, {hc.r, hc.g, hc.b, 170});
      } else {
        float pTop = 0.0496f, pBottom = 0.124f, hTop = 0.1488f, hBottom = 0.3348f, eTop = 0.3596f, eBottom = 0.4464f,
              aTop = 0.4712f, aBottom = 0.5704f, bottom = 0.62f;
        const bool energy = t.maxEnergy != 0 && (t.flags & 0x80) == 0;
        const bool ammo = t.maxAmmo != 0 && (t.flags & 0x100) == 0;
        // Without energy, the ammo row moves up into the energy row's place.
        if (!energy) {
          aTop = 0.3596f;
          aBottom = 0.4588f;
          bottom = 0.5084f;
        }
        // Without ammo, the background loses that row and one gap. With progress but neither
        // energy nor ammo: 0.5084 − (0.0992 + 0.0248) = 0.3844.
        if (!ammo) bottom -= (aBottom - aTop) + 0.0248f;
        // Without progress, every row moves up by 0.0992 and health starts at the progress row's
        // top.
        if (!progress) {
          bottom -= 0.0992f;
          aTop -= 0.0992f;
          aBottom -= 0.0992f;
          hTop = 0.0496f;
          hBottom = 0.2356f;
          eTop = 0.2604f;
          eBottom = 0.3472f;
        }
        AddBar(s, g, -w, w, 0.0f, bottom, {0, 0, 0, 150});
        if (progress) AddBar(s, g, x0, x0 + length * p, pTop, pBottom, {210, 210, 210, 170});
        AddBar(s, g, x0, x0 + length * health, hTop, hBottom, {hc.r, hc.g, hc.b, 170});
        if (energy && r.energy > 0)
          AddBar(s, g, x0, x0 + length * Fraction(r.energy, t.maxEnergy), eTop, eBottom, {100, 185, 255, 170});
        if (ammo && r.ammo > 0)
          AddBar(s, g, x0, x0 + length * Fraction(r.ammo, t.maxAmmo), aTop, aBottom, {193, 193, 0, 170});
      }
    } else if (side && progress) {
      AddBar(s, g, -w, w, 0.0f, 0.2f, {0, 0, 0, 150});
      const float rx0 = -w + 0.048f;
      AddBar(s, g, rx0, rx0 + (2.0f * w - 0.096f) * p, 0.048f, 0.152f, {210, 210, 210, 170});
    }
    // A gauge with no bars is still kept for its icons.
    s.gauges.push_back(g);
  }
}

}  // namespace

// Appends one quad per cell whose centre offset satisfies dx² + dy² ≤ r², clipped to the map. For
// r = 2 the full disc holds 1 + 3 + 5 + 3 + 1 = 13 cells. r is capped at 255, and 64-bit
// arithmetic keeps the bounds from overflowing.
void AppendRingCells(std::vector<GroundQuad>& out, int32_t cx, int32_t cy, int32_t r, uint32_t mapWidth,
                     uint32_t mapHeight, uint8_t level, uint8_t animation, const OverlayInput& in) {
  if (r <= 0) return;
  r = std::min(r, 255);
  const int64_t x0 = std::max<int64_t>(0, int64_t{cx} - r), x1 = std::min<int64_t>(int64_t{mapWidth} - 1, int64_t{cx} + r);
  const int64_t y0 = std::max<int64_t>(0, int64_t{cy} - r), y1 = std::min<int64_t>(int64_t{mapHeight} - 1, int64_t{cy} + r);
  const int64_t r2 = int64_t{r} * r;
  for (int64_t y = y0; y <= y1; ++y) {
    for (int64_t x = x0; x <= x1; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy > r2) continue;
      GroundQuad q;
      q.animation = animation;
      q.level = level;
      q.x = static_cast<float>(x) + 0.5f;
      q.z = static_cast<float>(y) + 0.5f;
      q.height = in.groundHeight ? in.groundHeight(static_cast<int32_t>(x), static_cast<int32_t>(y), level) : 0.0f;
      out.push_back(q);
    }
  }
}

// Appends one free or blocked quad per footprint cell with its top-left corner at (x, y). It
// returns nothing when there are no types, the level is out of range or the mask is shorter than
// side².
void AppendFootprintPreview(std::vector<GroundQuad>& out, const OverlayInput& in, uint32_t type, int32_t x, int32_t y,
                            int32_t level, bool check) {
  if (in.types == nullptr || level < 0 || static_cast<uint32_t>(level) >= std::min<uint32_t>(in.levelCount, kCarriedLevel))
    return;
  OverlayFootprint shape;
  if (!in.types->Footprint(type, shape) || shape.side == 0 || shape.side > kMaxFootprintSide ||
      shape.mask.size() < size_t{shape.side} * shape.side)
    return;
  const int64_t side = shape.side, w = in.mapWidth, h = in.mapHeight;
  // When the check finds the square crossing the map edge, every cell of the square is drawn
  // blocked, ignoring the mask.
  const bool outside = check && (x < 0 || y < 0 || x + side > w || y + side > h);
  for (int64_t row = 0; row < side; ++row) {
    for (int64_t column = 0; column < side; ++column) {
      const int64_t cx = x + column, cy = y + row;
      bool blocked = outside;
      if (!outside) {
        if (shape.mask[static_cast<size_t>(row * side + column)] == 0) continue;
        const int32_t ix = static_cast<int32_t>(cx), iy = static_cast<int32_t>(cy);
        const uint32_t l = static_cast<uint32_t>(level);
        // Passability is tested only when `check` is set; an object on the cell blocks in both
        // modes.
        blocked = (check && in.cellPassable && !in.cellPassable(ix, iy, l, shape.movementClass)) ||
                  (in.objectOnCell && in.objectOnCell(ix, iy, l));
        if (!blocked && in.units != nullptr && cx >= 0 && cy >= 0 && cx < w && cy < h) {
          const uint16_t id = in.units->FindUnitAtPoint(ix, iy, level);
          if (id >= in.units->FirstUnitSlot() && static_cast<int32_t>(id) < in.units->EndIndex()) {
            const UnitRecord& r = in.units->Record(id);
            OverlayType t;
            // A present unit blocks when it is detailed, owned by kNobody, or its type has flag
            // 0x40.
            blocked = r.present && (r.detailed || r.owner == kNobody ||
                                    (in.types->Describe(r.type, t) && (t.flags & 0x40) != 0));
          }
        }
      }
      // Only cells of the stored grid are drawn.
      if (cx < -int64_t{in.borderX} || cy < -int64_t{in.borderY} || cx >= w + in.borderX || cy >= h + in.borderY)
        continue;
      // Unchecked previews draw every masked cell as free unless an object or unit is found.
      GroundQuad q;
      q.animation = blocked ? kAnimBlockedCell : kAnimFreeCell;
      q.level = static_cast<uint8_t>(level);
      q.x = static_cast<float>(cx) + 0.5f;
      q.z = static_cast<float>(cy) + 0.5f;
      q.height = in.groundHeight ? in.groundHeight(static_cast<int32_t>(cx), static_cast<int32_t>(cy), q.level) : 0.0f;
      out.push_back(q);
    }
  }
}

// The half width grows with the log of the maximum health: 1 or less gives 0.06, 256 gives about
// 0.88 and 65535 gives 5.06.
float GaugeHalfWidth(int32_t maxHealth) {
  if (maxHealth <= 1) return 0.06f;
  const double ratio = std::log(static_cast<double>(maxHealth)) / std::log(65535.0);
  return static_cast<float>(5.0 * std::pow(ratio, 2.6) + 0.06);
}

// The fraction of a 1000-unit cycle reached by the whole part of nowMs × speed. For 12345 ms at
// speed 0.5, 6172 gives 0.172.
double LinePhase(uint32_t nowMs, float speed) {
  const double v = static_cast<double>(nowMs) * static_cast<double>(speed);
  // Beyond 2^53 doubles no longer hold every whole number, so the phase falls back to 0.
  if (!std::isfinite(v) || std::fabs(v) > 9007199254740992.0) return 0.0;
  return std::fmod(std::trunc(v), 1000.0) / 1000.0;
}

// Runs once per frame with no GL calls. It returns an empty scene, except for the order marker,
// when an input is missing or the hide setting is on.
OverlayScene ComputeOverlays(const OverlayInput& in) {
  OverlayScene scene;
  scene.orderMarker = in.orderMarker;
  if (in.units == nullptr || in.player == nullptr || in.types == nullptr) return scene;
  if (in.setting && in.setting(kSettingHideOverlays)) return scene;
  Frame f{in, *in.units, *in.player, *in.types, 0, 0, 0, {}, 0};
  f.own = in.player->LocalPlayer();
  f.first = in.units->FirstUnitSlot();
  // Clamped so that `end` never exceeds the table's slot count or drops below 0.
  f.end = static_cast<uint32_t>(std::clamp<int32_t>(in.units->EndIndex(), 0, static_cast<int32_t>(UnitTable::kSlots)));
  f.selected.assign(f.end, 0);
  const int32_t count = std::clamp(in.player->SelectionCount(), 0, LocalPlayerState::kMaxSelection);
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t id = in.player->SelectedUnit(i);
    // Only valid ids are flagged, so Selected needs no further check.
    if (f.Valid(id)) f.selected[id] = 1;
  }
  const int32_t focus = in.player->FocusUnit();
  // A focus that is absent or invalid becomes 0.
  f.focus = focus > 0 && f.Valid(static_cast<uint32_t>(focus)) ? focus : 0;
  // Markers first, then lines, then gauges only when setting 247 is on.
  ComputeMarkers(scene, f);
  ComputeLines(scene, f);
  if (f.Setting(247)) ComputeGauges(scene, f);
  return scene;
}

}  // namespace world
