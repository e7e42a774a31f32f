// The unit lists: layout, cells, hit test and the two iterators.
#include "panels/UnitPanelLists.h"

#include <algorithm>
#include <cmath>

#include "panels/UnitInfoPanels.h"
#include "render/Font.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "world/Overlays.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace panels {

namespace {

// Settings that hold 1 while the list can scroll up or down, and 0 otherwise.
constexpr uint16_t kScrollUpSetting = 228;
constexpr uint16_t kScrollDownSetting = 229;
// Indices given to the root's TextureName: the cell background and the status marks, which take a
// quarter of the status texture each.
constexpr size_t kCellTexture = 1;
constexpr size_t kStatusTexture = 3;
// The scroll indicator's strip along the list's right edge (design units): the indicator and
// a gap before the cells, which share the rest of the width. Laid over the last column, the
// indicator ran as a line through its cells, their frames, status marks and health bars.
constexpr float kIndicatorWidth = 2.0f;
// With a strip of 4, a 40-unit list gives its cells 36 units; a list 8 units wide or narrower
// gives the cells all of it.
constexpr float kIndicatorStrip = 4.0f;

// The width the cells share: all of a list too narrow for the strip.
float CellsWidth(float width) { return width > 2.0f * kIndicatorStrip ? width - kIndicatorStrip : width; }

// The owner's player colour with the alpha replaced, so backgrounds and highlights stay
// translucent.
PanelRgba Owner(const world::PlayerColours& colours, uint8_t owner, uint8_t alpha) {
  const auto& c = world::ColourOfOwner(colours, owner);
  return {c[0], c[1], c[2], alpha};
}

}  // namespace

// Returns -1 for "no bar" when the maximum is 0 or less. Otherwise the ratio is clamped, so 30 of
// 40 gives 0.75, 50 of 40 gives 1 and negative health gives 0.
float HealthFraction(int32_t health, int32_t maximum) {
  if (maximum <= 0) return -1.0f;
  return std::clamp(static_cast<float>(health) / static_cast<float>(maximum), 0.0f, 1.0f);
}

// Uses the linked game's scenario colours, or the defaults when no game is linked.
world::PlayerColours PanelPlayerColours(const InterfaceRoot& root) {
  const ClientGame* game = root.reactionLinks.game;
  return game != nullptr ? world::ScenarioPlayerColours(game->Scenario()) : world::DefaultPlayerColours();
}

// Quads whose button is -2 or less stand for a unit icon: unit = -2 - button, so -7 means unit 5.
// Quads before each icon are flushed first, so the icon keeps its place in the drawing order. Its
// alpha is the quad's alpha over 255.
void DrawPanelListWithUnitIcons(const PanelDrawList& list, const world::UnitTable* units, const UnitModelSet* models,
                                const render::Font* font, const world::PlayerColours& colours) {
  PanelDrawList part;
  world::DrawContext ctx;
  ctx.set = models;
  ctx.playerColours = colours;
  for (const PanelQuad& q : list.quads) {
    if (q.button <= -2) {
      DrawPanelList(part, nullptr);
      part.Clear();
      if (units && ctx.set)
        world::DrawUnitIcon(ctx, units->Record(static_cast<uint16_t>(-2 - q.button)), q.x0, q.y0, q.x1 - q.x0,
                            static_cast<float>(q.colour[3]) / 255.0f);
      continue;
    }
    part.quads.push_back(q);
  }
  // Texts go only with the last batch, so every text draws over every quad.
  part.texts = list.texts;
  DrawPanelList(part, font);
}

// --- UI_UnitList

UI_UnitList::UI_UnitList(InterfaceRoot& root, int32_t size, int32_t cols)
    : UI_List(root, ListSettings{0, kScrollUpSetting, kScrollDownSetting, 0}),
      columns(std::max(cols, 1)),
      cellSize(size) {}

// Maps the mouse to a unit index, and as a side effect sets the local player's hovered unit. For
// example, with a 100-high rect, cellSize 32 and v 0.5, floor(50/32) gives view row 1, then
// firstRow is added.
int32_t UI_UnitList::CellAtMouse() {
  if (cellSize < 1 || columns < 1) return -1;
  double u = 0.0, v = 0.0;
  if (!MouseFractions(rect, u, v)) return -1;
  if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) return -1;
  // Rows below the last visible one hit nothing (checked before any integer conversion).
  const double rowInView = std::floor(v * rect.height / cellSize);
  // Even when visibleRows is 0, one row is hit-testable.
  if (!(rowInView < std::max(visibleRows, 1))) return -1;
  const int64_t row = static_cast<int64_t>(rowInView) + firstRow;
  // Across the cells' width only: the indicator's strip holds no cell.
  const double across = u * rect.width / CellsWidth(rect.width);
  // Across 40 units with 36 for cells, u 0.95 gives 38/36, which lands in the indicator's strip
  // and hits nothing.
  if (!(across < 1.0)) return -1;
  // The 64-bit arithmetic keeps large row numbers from overflowing before the check against
  // unitCount.
  const int64_t index = row * columns + static_cast<int64_t>(columns * across);
  if (index >= unitCount || index < 0) return -1;
  const auto cell = static_cast<int32_t>(index);
  // Only a present unit becomes the hovered unit; a cell whose unit is 0 or absent leaves it
  // unchanged.
  if (root_.localPlayer && Units()) {
    const uint16_t unit = FirstUnit(cell);
    if (unit != 0 && Units()->Record(unit).present) root_.localPlayer->hoveredUnit = unit;
  }
  return cell;
}

int32_t UI_UnitList::UnitAtMouse() {
  const int32_t cell = CellAtMouse();
  if (cell < 0) return -1;
  const uint16_t unit = FirstUnit(cell);
  // Unit 0 means an empty cell and maps to -1, so the button handlers forward only positive ids.
  return unit != 0 ? unit : -1;
}

void UI_UnitList::OnLeftButtonDown(bool /*doubleClick*/) {
  if (const int32_t u = UnitAtMouse(); u > 0) root_.GameViewLeftButtonDown(static_cast<uint16_t>(u));
}

void UI_UnitList::OnLeftButtonUp() {
  if (const int32_t u = UnitAtMouse(); u > 0) root_.GameViewLeftButtonUp(static_cast<uint16_t>(u));
}

void UI_UnitList::OnRightButtonDown() {
  if (const int32_t u = UnitAtMouse(); u > 0) root_.GameViewRightButtonDown(static_cast<uint16_t>(u));
}

// Layers, in order: owner-tinted background, icon placeholder, status marks down the right edge,
// health bar, then the action's progress bar.
void UI_UnitList::AddCell(uint16_t unit, float x, float y, float w, float h, const world::PlayerColours& colours,
                          PanelDrawList& list) const {
  const world::UnitTable* units = Units();
  if (!units) return;
  const world::UnitRecord& r = units->Record(unit);
  // Background in the owner's colour.
  PanelQuad back;
  back.x0 = x;
  back.y0 = y;
  back.x1 = x + w;
  back.y1 = y + h;
  back.texture = root_.TextureName(kCellTexture);
  back.colour = Owner(colours, r.owner, 64);
  list.quads.push_back(back);
  // The icon, square, above the bar.
  const float side = std::max(0.0f, std::min(w, h) - 6.0f);
  PanelQuad icon;
  icon.x0 = x + (w - side) / 2;
  icon.y0 = y;
  icon.x1 = icon.x0 + side;
  icon.y1 = y + side;
  // Encodes the unit for DrawPanelListWithUnitIcons, which draws its model icon in this place.
  icon.button = -2 - static_cast<int32_t>(unit);
  list.quads.push_back(icon);
  // Status marks.
  const uint32_t viewed = root_.localPlayer ? root_.localPlayer->LocalPlayer() : 0;
  // Marks are hidden only when another player owns the unit and its secondPlayer is the viewed
  // player.
  if (r.owner == viewed || r.secondPlayer != viewed) {
    // Each mark is a quarter of the cell's smaller side, stacked from the top; in a 32 cell, up to
    // four 8-unit marks fill the edge.
    const float m = std::max(0.0f, std::min(w, h) / 4);
    int part = 0;
    auto mark = [&](int quarter) {
      PanelQuad q;
      q.x0 = x + w - m;
      q.y0 = y + static_cast<float>(part) * m;
      q.x1 = x + w;
      q.y1 = q.y0 + m;
      q.s0 = 0.25f * static_cast<float>(quarter);
      q.s1 = q.s0 + 0.25f;
      q.texture = root_.TextureName(kStatusTexture);
      list.quads.push_back(q);
      ++part;
    };
    if (r.status & 8) mark(0);
    if (r.status & 4) mark(1);
    if (r.status & 2) mark(2);
    // The fourth quarter can only appear when the owner is the viewed player, because of the
    // condition above.
    if (r.secondPlayer == viewed) mark(3);
  }
  // Health bar under the icon.
  const ObjectType* type = root_.commandLinks.models ? root_.commandLinks.models->Type(r.type) : nullptr;
  // An unknown type gives a maximum of 0, so no health bar is drawn.
  const float f = HealthFraction(r.health, type ? type->maxHp : 0);
  if (f >= 0.0f) {
    const float bx = x + 2, bw = std::max(0.0f, w - 4), by = y + h - 5;
    PanelQuad under;
    under.x0 = bx;
    under.y0 = by;
    under.x1 = bx + bw;
    under.y1 = by + 3;
    under.colour = {0, 0, 0, 128};
    list.quads.push_back(under);
    const world::GaugeRgb c = world::GaugeColour(f);
    PanelQuad bar = under;
    bar.x1 = bx + bw * f;
    // Status bit 1 halves the bar's alpha.
    bar.colour = {c.r, c.g, c.b, static_cast<uint8_t>((r.status & 1) ? 64 : 128)};
    list.quads.push_back(bar);
  }
  // The running action's progress, above the health bar.
  if (double p = 1.0; ShowsProgressBar(root_, r, p)) {
    const float bx = x + 2, bw = std::max(0.0f, w - 4), by = y + h - 9;
    PanelQuad bar;
    bar.x0 = bx;
    bar.y0 = by;
    bar.x1 = bx + bw * static_cast<float>(p);
    bar.y1 = by + 3;
    bar.colour = {210, 210, 210, 170};
    list.quads.push_back(bar);
  }
}

// Records the rect for later hit tests, recomputes counts, clamps firstRow and sets both scroll
// flags before emitting quads. CellAtMouse runs only after visibleRows and firstRow are current,
// because it reads them.
void UI_UnitList::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  rect = {x, y, width, height};
  unitCount = std::max(UnitCount(), 0);
  // Without usable cells or area, the list reports no rows and no scrolling.
  if (cellSize < 1 || !(width > 0.0f) || !(height > 0.0f)) {
    rowCount = visibleRows = itemCount = 0;
    root_.SetSettingBool(kScrollUpSetting, 0);
    root_.SetSettingBool(kScrollDownSetting, 0);
    return;
  }
  // Rounds up: 7 units in 3 columns make 3 rows.
  rowCount = static_cast<int32_t>((int64_t{unitCount} + columns - 1) / columns);
  // The list's scrolling (reactions 224-227 once 238 or 239 chose it) moves by rows.
  itemCount = rowCount;
  // For example, a height of 100 with cellSize 32 shows 3 rows. The cap keeps a huge ratio inside
  // int32.
  visibleRows = static_cast<int32_t>(std::min<double>(std::floor(height / cellSize), 1 << 20));
  lastRowTop = y + static_cast<float>(visibleRows - 1) * static_cast<float>(cellSize);
  // After the list shrinks, firstRow falls back to the last row, and the change is flagged on the
  // root.
  if (rowCount > 0 && firstRow >= rowCount) {
    firstRow = rowCount - 1;
    root_.settingsChanged = true;
  }
  if (firstRow < 0) firstRow = 0;
  const int32_t hovered = CellAtMouse();
  root_.SetSettingBool(kScrollUpSetting, firstRow > 0 ? 1 : 0);
  // With firstRow 0, 3 visible rows and 5 rows in total, the down flag is 1.
  root_.SetSettingBool(kScrollDownSetting, int64_t{firstRow} + visibleRows < rowCount ? 1 : 0);
  if (unitCount == 0) return;
  // Scroll indicator along the right edge: the shown part of all rows.
  const SkinColour& panel = root_.ThirdColour();
  // With firstRow 1, 3 visible rows and 5 rows, the indicator spans 0.2 to 0.8 of the height.
  const float from = static_cast<float>(firstRow) / static_cast<float>(rowCount);
  const float to = std::min(1.0f, static_cast<float>(int64_t{firstRow} + visibleRows) / static_cast<float>(rowCount));
  PanelQuad indicator;
  indicator.x0 = x + width - std::min(kIndicatorWidth, width);
  indicator.x1 = x + width;
  indicator.y0 = y + from * height;
  indicator.y1 = y + to * height;
  indicator.colour = {panel.r, panel.g, panel.b, panel.a};
  list.quads.push_back(indicator);
  const float cw = CellsWidth(width) / static_cast<float>(columns), ch = static_cast<float>(cellSize);
  const world::PlayerColours colours = PanelPlayerColours(root_);
  if (hovered >= 0 && Units()) {
    const uint16_t unit = FirstUnit(hovered);
    // The hovered index relative to the first shown row gives its column and its row on screen.
    const int32_t shownIndex = hovered - firstRow * columns;
    PanelQuad h;
    h.x0 = x + static_cast<float>(shownIndex % columns) * cw;
    h.y0 = y + static_cast<float>(shownIndex / columns) * ch;
    h.x1 = h.x0 + cw;
    h.y1 = h.y0 + ch;
    h.colour = Owner(colours, Units()->Record(unit).owner, 92);
    list.quads.push_back(h);
  }
  // Iteration starts at the first unit of firstRow, clamped so the index fits int32.
  uint16_t unit = FirstUnit(static_cast<int32_t>(std::min<int64_t>(int64_t{firstRow} * columns, INT32_MAX)));
  for (int32_t i = 0; unit != 0; ++i, unit = NextUnit()) {
    const int32_t row = i / columns, column = i % columns;
    const float cy = y + static_cast<float>(row) * ch;
    // Stops at the first row past the view, even though more units remain.
    if (cy > lastRowTop + 0.001f || row >= visibleRows) break;
    AddCell(unit, x + static_cast<float>(column) * cw, cy, cw, ch, colours, list);
  }
}

void UI_UnitList::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  glDisable(GL_LIGHTING);
  // Passes no font, so this list's texts are not drawn.
  DrawPanelListWithUnitIcons(list, Units(), root_.commandLinks.models, nullptr, PanelPlayerColours(root_));
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// --- UI_SelectedUnits

int32_t UI_SelectedUnits::UnitCount() { return root_.localPlayer ? root_.localPlayer->SelectionCount() : 0; }

// cursor holds the next selection index for NextUnit; an out-of-range n resets it and returns 0.
uint16_t UI_SelectedUnits::FirstUnit(int32_t n) {
  if (n < 0 || n >= UnitCount()) {
    cursor = 0;
    return 0;
  }
  cursor = n + 1;
  return root_.localPlayer->SelectedUnit(n);
}

uint16_t UI_SelectedUnits::NextUnit() {
  if (cursor < 0 || cursor >= UnitCount()) return 0;
  return root_.localPlayer->SelectedUnit(cursor++);
}

// --- UI_CarriedUnits

UI_CarriedUnits::UI_CarriedUnits(InterfaceRoot& root, int32_t size, int32_t cols) : UI_UnitList(root, size, cols) {
  // cursor counts the units returned so far, minus one. slotCursor is the table slot of the last
  // unit returned, or the slot just before the first scanned slot.
  cursor = -1;
  slotCursor = RestartSlot();
}

int32_t UI_CarriedUnits::RestartSlot() const {
  return Units() ? static_cast<int32_t>(Units()->FirstUnitSlot()) - 1 : 1;
}

// Scans slots after slotCursor, up to EndIndex and kSlots, for present, carried records whose x
// equals the first selected unit. At the end it resets both cursors and returns 0, so the next
// call starts over.
uint16_t UI_CarriedUnits::NextUnit() {
  const world::UnitTable* units = Units();
  const uint16_t carrier = root_.localPlayer ? root_.localPlayer->FirstSelectedUnit() : 0;
  if (units && carrier != 0) {
    const int32_t end = std::min<int32_t>(units->EndIndex(), static_cast<int32_t>(world::UnitTable::kSlots));
    for (int32_t s = std::max(slotCursor + 1, 0); s < end; ++s) {
      const world::UnitRecord& r = units->Record(static_cast<uint16_t>(s));
      if (r.present && r.Carried() && r.x == carrier) {
        slotCursor = s;
        ++cursor;
        return static_cast<uint16_t>(s);
      }
    }
  }
  cursor = -1;
  slotCursor = RestartSlot();
  return 0;
}

uint16_t UI_CarriedUnits::FirstUnit(int32_t n) {
  if (n < 0) return 0;
  // Going back to an earlier index restarts the scan. From a fresh start, n 2 takes three NextUnit
  // calls and returns the third unit's slot.
  if (n <= cursor) {
    cursor = -1;
    slotCursor = RestartSlot();
  }
  while (cursor < n)
    if (NextUnit() == 0) return 0;
  return static_cast<uint16_t>(slotCursor);
}

// A full scan; the final 0 from NextUnit leaves both cursors reset for the FirstUnit call that
// follows.
int32_t UI_CarriedUnits::UnitCount() {
  cursor = -1;
  slotCursor = RestartSlot();
  int32_t n = 0;
  while (NextUnit() != 0) ++n;
  return n;
}

}  // namespace panels
