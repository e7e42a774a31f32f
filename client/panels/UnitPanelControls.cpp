// The order windows and the hovered command's information.
#include "panels/UnitPanelControls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/Configuration.h"
#include "panels/PlayerPanels.h"
#include "panels/UnitInfoPanels.h"
#include "panels/UnitMessages.h"
#include "panels/UnitPanelLists.h"
#include "platform/Keys.h"
#include "render/Font.h"
#include "session/LocalPlayerState.h"
#include "world/Overlays.h"
#include "world/UnitTable.h"

namespace panels {

namespace {

constexpr size_t kUnitControlsId = 10;
constexpr size_t kQuickControlsId = 9;
constexpr size_t kControlDetailsId = 11;
constexpr size_t kControlCostId = 12;
constexpr size_t kSelectedUnitsId = 7;
constexpr size_t kCarriedUnitsId = 8;
constexpr size_t kResourcesId = 18;
constexpr size_t kChronoEnergyId = 20;
constexpr size_t kAlliesId = 19;
constexpr size_t kUnitMessagesId = 34;
constexpr size_t kBusyAnimation = 14;
constexpr size_t kUnitInfoId = 3;
constexpr size_t kUnitGaugesId = 4;
constexpr size_t kUnitDetailsId = 5;
constexpr size_t kUnitDescriptionId = 6;
constexpr size_t kFirstQuickSetting = 27;
constexpr size_t kHoveredInfoShown = 267;
constexpr size_t kQuickHovered = 268;

bool Finite(float v) { return std::isfinite(v); }

PanelRgba AsRgba(const SkinColour& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

std::vector<bool> BusyButtons(const InterfaceRoot& root) {
  // One flag per command button. A button is busy when any present selected unit's current order
  // code maps to it through its type's command table.
  std::vector<bool> busy(root.commandSet.buttons.size(), false);
  const world::UnitTable* units = root.commandLinks.units;
  if (!root.localPlayer || !units) return busy;
  const LocalPlayerState& player = *root.localPlayer;
  for (int32_t i = 0; i < player.SelectionCount(); ++i) {
    const world::UnitRecord& r = units->Record(player.SelectedUnit(i));
    const TypeCommandTable* table = root.commandSet.TableFor(r.type);
    if (!r.present || !table || r.orderCode >= table->definitions.size()) continue;
    const uint32_t button = table->definitions[r.orderCode].button;
    if (button < busy.size()) busy[button] = true;
  }
  return busy;
}

void AddBusyOverlay(const InterfaceRoot& root, float x, float y, float size, PanelDrawList& list) {
  const SkinSpriteFrame* frame = world::AnimatedTextureFrame(root, kBusyAnimation, root.drawNowMs);
  // A missing frame, an out-of-range texture index, or a texture with zero size or no name adds no
  // overlay. The zero checks also keep the divisions below from dividing by 0.
  if (!frame || frame->texture >= root.Textures().size()) return;
  const SkinTexture& t = root.Textures()[frame->texture];
  if (t.width == 0 || t.height == 0 || t.name == 0) return;
  PanelQuad q;
  q.x0 = x;
  q.y0 = y;
  q.x1 = x + size;
  q.y1 = y + size;
  // Texture coordinates are the frame's pixel rectangle divided by the texture's pixel size.
  q.s0 = static_cast<float>(frame->x) / t.width;
  q.s1 = static_cast<float>(frame->x + frame->width) / t.width;
  q.t0 = static_cast<float>(frame->y) / t.height;
  q.t1 = static_cast<float>(frame->y + frame->height) / t.height;
  q.texture = t.name;
  list.quads.push_back(q);
}

// --- Grid layout

ControlGrid ControlGridLayout(float width, float height, float fontHeight) {
  ControlGrid grid;
  if (!Finite(width) || !Finite(height) || !Finite(fontHeight) || !(fontHeight > 0.0f)) return grid;
  // The top 2.5 font heights are left for other content, and the grid fills the rest.
  const double top = 2.5 * fontHeight;
  const double w = width, h = height - top;
  if (!(w > 0.0) || !(h > 0.0)) return grid;
  const double longer = std::max(w, h), shorter = std::min(w, h);
  // s is the side of a square cell when about 48 cells tile the area. Example: 200 × 300 after the
  // top gives s = sqrt(60000 / 48) ≈ 35.4, n = floor(300 / 35.4) = 8, m = ceil(48 / 8) = 6, cell =
  // 200 / 6 ≈ 33.3, and columns = 6.
  const double s = std::sqrt(longer * shorter / 48.0);
  if (!(s > 0.0)) return grid;
  const double n = std::max(1.0, std::floor(longer / s));
  const double m = std::ceil(48.0 / n);
  const double cell = shorter / m;
  const double columns = std::round(w / cell);
  // More than 4096 columns, or none, leaves the grid empty.
  if (!(cell > 0.0) || !(columns >= 1.0) || columns > 4096.0) return grid;
  grid.cellSize = static_cast<float>(cell);
  grid.columns = static_cast<int32_t>(columns);
  grid.top = static_cast<float>(top);
  return grid;
}

std::vector<uint32_t> GridButtons(const std::vector<commands::CommandButton>& buttons) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].available && (buttons[i].flags & kFlagNoCell) == 0) out.push_back(static_cast<uint32_t>(i));
  return out;
}

int32_t GridButtonAt(const ControlGrid& grid, const std::vector<uint32_t>& gridButtons, double u, double v,
                     float width, float height) {
  if (grid.Empty() || !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0)) return -1;
  const double column = u * width / grid.cellSize;
  // Rows are measured from below the reserved top strip. Example: v × height = 90, top 25, cell
  // 33.3 gives row 1.95, so floor 1.
  const double row = (v * height - grid.top) / grid.cellSize;
  if (!(row >= 0.0) || !(column >= 0.0) || column >= grid.columns) return -1;
  const double n = std::floor(row) * grid.columns + std::floor(column);
  // Points past the last listed button, or in the top strip (a negative row), hit nothing.
  if (!(n < static_cast<double>(gridButtons.size()))) return -1;
  return static_cast<int32_t>(gridButtons[static_cast<size_t>(n)]);
}

bool MouseFractions(const InterfaceRoot& root, const WindowRect& rect, double& u, double& v) {
  if (!(rect.width > 0.0f) || !(rect.height > 0.0f) || !Finite(rect.x) || !Finite(rect.y) || !Finite(rect.width) ||
      !Finite(rect.height))
    return false;
  // Mouse screen pixels are scaled to design coordinates, the same space as the window rectangle.
  // A screen size of 0 is treated as 1.
  const double mx = static_cast<double>(root.mouseX) * root.DesignWidth() / std::max(root.ScreenWidth(), 1);
  const double my = static_cast<double>(root.mouseY) * root.DesignHeight() / std::max(root.ScreenHeight(), 1);
  u = (mx - rect.x) / rect.width;
  v = (my - rect.y) / rect.height;
  return true;
}

// --- UI_UnitControls

float UI_UnitControls::FontHeight() const {
  const render::Font* font = root_.FontAt(0);
  return font ? font->Size() : 0.0f;
}

int32_t UI_UnitControls::ButtonAtMouse() const {
  double u = 0.0, v = 0.0;
  if (!MouseFractions(root_, rect, u, v)) return -1;
  const ControlGrid grid = ControlGridLayout(rect.width, rect.height, FontHeight());
  return GridButtonAt(grid, GridButtons(root_.commandSet.buttons), u, v, rect.width, rect.height);
}

void UI_UnitControls::OnLeftButtonDown(bool /*doubleClick*/) {
  const int32_t b = ButtonAtMouse();
  if (b < 0) return;
  // Buttons flagged kFlagNoClick are hit-tested and highlighted, but clicks on them are ignored.
  if ((root_.commandSet.buttons[static_cast<size_t>(b)].flags & kFlagNoClick) != 0) return;
  root_.PressCommandButton(static_cast<uint32_t>(b));
}

void UI_UnitControls::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  rect = {x, y, width, height};
  const ControlGrid grid = ControlGridLayout(width, height, FontHeight());
  cellSize = grid.cellSize;
  // The hovered button is read from the rectangle stored just above, which is also the one
  // UpdateHoveredCommandInfo's hit test uses.
  hoveredButton = ButtonAtMouse();
  if (grid.Empty()) return;
  const std::vector<uint32_t> shown = GridButtons(root_.commandSet.buttons);
  const std::vector<bool> busy = BusyButtons(root_);
  // Each icon is one unit smaller than its cell, which leaves a one-unit gap between icons.
  const float size = grid.cellSize - 1.0f;
  for (size_t i = 0; i < shown.size(); ++i) {
    const int64_t row = static_cast<int64_t>(i) / grid.columns, column = static_cast<int64_t>(i) % grid.columns;
    const float cx = x + static_cast<float>(column) * grid.cellSize;
    const float cy = y + grid.top + static_cast<float>(row) * grid.cellSize;
    // Cells below the window are neither drawn nor hit.
    if (cy + grid.cellSize > y + height + 0.001f) break;
    const uint32_t b = shown[i];
    const std::array<float, 2> range = root_.CommandIconRange(b, static_cast<int32_t>(b) == hoveredButton);
    PanelQuad q;
    q.x0 = cx;
    q.y0 = cy;
    q.x1 = cx + size;
    q.y1 = cy + size;
    q.s0 = range[0];
    q.s1 = range[1];
    q.texture = root_.commandSet.buttons[b].iconTexture;
    q.button = static_cast<int32_t>(b);
    list.quads.push_back(q);
    if (b < busy.size() && busy[b]) AddBusyOverlay(root_, cx, cy, size, list);
  }
}

void UI_UnitControls::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

// --- UI_UnitQuickControls

int32_t UI_UnitQuickControls::SlotAtMouse() const {
  double u = 0.0, v = 0.0;
  if (!MouseFractions(root_, rect, u, v)) return -1;
  // The four slots form a cross of thirds: slot 0 top middle, slot 1 left, slot 2 right, slot 3
  // bottom middle. The corners and the centre hit nothing.
  const double a = 1.0 / 3.0, b = 2.0 / 3.0;
  auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi; };
  if (in(u, a, b) && in(v, 0.0, a)) return 0;
  if (in(u, 0.0, a) && in(v, a, b)) return 1;
  if (in(u, b, 1.0) && in(v, a, b)) return 2;
  if (in(u, a, b) && in(v, b, 1.0)) return 3;
  return -1;
}

uint32_t UI_UnitQuickControls::FirstButtonOfKind(int32_t slot) const {
  const auto& buttons = root_.commandSet.buttons;
  if (buttons.size() < 2 || slot < 0 || slot > 3) return 0;
  // Slot k selects kindMask bit k + 1: slot 0 tests 0x2 and slot 3 tests 0x10. The scan starts at
  // button 1, so 0 can mean "none".
  const uint16_t bit = static_cast<uint16_t>(1u << (slot + 1));
  for (size_t i = 1; i < buttons.size(); ++i)
    if (buttons[i].available && (buttons[i].kindMask & bit) != 0) return static_cast<uint32_t>(i);
  return 0;
}

void UI_UnitQuickControls::OnLeftButtonDown(bool /*doubleClick*/) {
  const int32_t slot = SlotAtMouse();
  if (slot < 0) return;
  if (const uint32_t b = FirstButtonOfKind(slot); b != 0) root_.PressCommandButton(b);
  // leftButtonDown is cleared on every press on a slot, even when the slot has no button.
  root_.leftButtonDown = false;
}

void UI_UnitQuickControls::BuildDrawList(float x, float y, float w, float h, PanelDrawList& list) {
  list.Clear();
  rect = {x, y, w, h};
  hoveredButton = -1;
  if (!root_.localPlayer || root_.localPlayer->SelectionCount() <= 0) return;
  const int32_t hoveredSlot = SlotAtMouse();
  const std::array<std::array<float, 2>, 4> places{{{x + w / 3, y}, {x, y + h / 3}, {x + 2 * w / 3, y + h / 3},
                                                    {x + w / 3, y + 2 * h / 3}}};
  for (int32_t k = 0; k < 4; ++k) {
    const uint32_t b = FirstButtonOfKind(k);
    // Settings 27 to 30 record, in slot order, whether each slot has a button.
    root_.SetSettingBool(kFirstQuickSetting + static_cast<size_t>(k), b != 0 ? 1 : 0);
    if (b == 0) continue;
    const bool hovered = k == hoveredSlot;
    if (hovered) hoveredButton = static_cast<int32_t>(b);
    const std::array<float, 2> range = root_.CommandIconRange(b, hovered);
    PanelQuad q;
    q.x0 = places[static_cast<size_t>(k)][0];
    q.y0 = places[static_cast<size_t>(k)][1];
    q.x1 = q.x0 + w / 3;
    // Each icon is a square whose side is a third of the window width.
    q.y1 = q.y0 + w / 3;
    q.s0 = range[0];
    q.s1 = range[1];
    q.texture = root_.commandSet.buttons[b].iconTexture;
    q.button = static_cast<int32_t>(b);
    list.quads.push_back(q);
  }
}

void UI_UnitQuickControls::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

// --- UI_UnitControlDetails

void UI_UnitControlDetails::BuildDrawList(float x, float y, float width, float /*height*/,
                                          PanelDrawList& list) const {
  list.Clear();
  const commands::HoveredCommandInfo& info = root_.hoveredCommand;
  const render::Font* font = root_.FontAt(0);
  const float line = font ? font->Size() : 0.0f;
  if (info.label.empty() || !(line > 0.0f)) return;
  const PanelRgba colour = AsRgba(root_.WindowTextColour());
  list.texts.push_back({x, y + line, info.label, colour, false, width, line});
  if (!info.description.empty()) {
    // The label's wrapped line count, at least 1, puts the description one line below it. Example:
    // a label wrapping to 2 lines starts the description at y + 3 × line.
    const int lines = font ? font->DrawWrappedText(x, y + line, info.label, line, width, false) : 1;
    list.texts.push_back(
        {x, y + line * static_cast<float>(1 + std::max(lines, 1)), info.description, colour, false, width, line});
  }
}

void UI_UnitControlDetails::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

// --- UI_UnitControlCost

std::vector<CostItem> CostItems(const commands::HoveredCommandInfo& info, const PlayerRow* row,
                                int32_t selectionCount) {
  std::vector<CostItem> items;
  // Stock is indexed by resource: resource1 stays 64-bit, while resources 2 to 4 are narrowed to
  // int32. Without a player row, every stock is 0, so any cost shows as unmet.
  const std::array<int64_t, 4> stock =
      row ? std::array<int64_t, 4>{row->resource1, static_cast<int32_t>(row->resource2),
                                   static_cast<int32_t>(row->resource3), static_cast<int32_t>(row->resource4)}
          : std::array<int64_t, 4>{};
  // Costs are listed in the order resource 0, 1, 3, 2. A zero sum is skipped, and each cost is met
  // when it does not exceed the stock.
  for (size_t r : {0u, 1u, 3u, 2u}) {
    if (info.costSums[r] == 0) continue;
    items.push_back({static_cast<int32_t>(r), std::to_string(info.costSums[r]), info.costSums[r] <= stock[r]});
  }
  for (size_t r = 0; r < 4; ++r) {
    const int32_t high = info.requirementMaxima[r];
    if (high == 0) continue;
    // The minimum is clamped to the maximum, so the text never shows a low above its high.
    // Example: minima 2, maxima 5 gives "2-5", and equal values give "5".
    const int32_t low = std::min(info.requirementMinima[r], high);
    CostItem item;
    item.icon = static_cast<int32_t>(4 + r);
    item.text = low == high ? std::to_string(high) : std::to_string(low) + "-" + std::to_string(high);
    // A requirement is met only when at least as many units met it as are selected. An empty
    // selection never meets it.
    item.met = selectionCount > 0 && info.requirementCounts[r] >= selectionCount;
    items.push_back(item);
  }
  return items;
}

void UI_UnitControlCost::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) const {
  list.Clear();
  const LocalPlayerState* player = root_.localPlayer;
  const PlayerRow* row =
      player && player->LocalPlayer() < LocalPlayerState::kPlayers ? &player->rows[player->LocalPlayer()] : nullptr;
  const std::vector<CostItem> items =
      CostItems(root_.hoveredCommand, row, player ? player->SelectionCount() : 0);
  if (items.empty() || !(width > 0.0f) || !(height > 0.0f) || !Finite(x) || !Finite(y) || !Finite(width) ||
      !Finite(height))
    return;
  const render::Font* font = root_.FontAt(0);
  const float line = font && font->Size() > 0.0f ? font->Size() : height;
  // Each item is its icon and, after a small gap, its number, which ends the item; the items
  // follow one another with a wider gap. Their widths follow their numbers: items of one fixed
  // width ran numbers of three digits over their icons. Rows are one and a half lines high;
  // a second row starts where the window is high enough for it; from an item that fits in
  // neither on, the items are left out rather than drawn past the window's edge.
  const float rowHeight = std::min(height, 1.5f * line);
  // The icon is one line high, limited to the row height, and the gaps scale with it.
  const float icon = std::min(line, rowHeight);
  const float gap = icon / 4;
  float cx = x, rowTop = y;
  for (const CostItem& item : items) {
    const float textWidth = font ? font->TextWidth(item.text) : line * static_cast<float>(item.text.size());
    const float itemWidth = icon + gap + textWidth;
    // An item that would overrun the right edge starts a new row, unless it is already the first
    // item on its row.
    if (cx > x && cx + itemWidth > x + width) {
      cx = x;
      rowTop += rowHeight;
    }
    // Once an item cannot fit, in width or in height, it and every later item are left out.
    if (cx + itemWidth > x + width + 0.001f || rowTop + rowHeight > y + height + 0.001f) break;
    const float iconTop = rowTop + (rowHeight - icon) / 2;
    PanelQuad q;
    q.x0 = cx;
    q.y0 = iconTop;
    q.x1 = cx + icon;
    q.y1 = iconTop + icon;
    // The cost texture (texture 6) holds 8 icons side by side: costs use icons 0 to 3 and
    // requirements use 4 to 7.
    q.s0 = static_cast<float>(item.icon) / 8;
    q.s1 = static_cast<float>(item.icon + 1) / 8;
    q.texture = root_.TextureName(6);
    list.quads.push_back(q);
    PanelText t;
    t.text = item.text;
    t.x = cx + itemWidth;
    // Digits stand on the baseline and reach about 0.72 of the font's size: centred on the icon.
    t.y = std::min(iconTop + icon / 2 + 0.36f * line, rowTop + rowHeight);
    t.rightAligned = true;
    t.colour = AsRgba(item.met ? root_.WindowTextColour() : root_.SecondWindowTextColour());
    list.texts.push_back(t);
    cx += itemWidth + 2 * gap;
  }
}

void UI_UnitControlCost::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelList(list, root_.FontAt(0));
}

// --- UpdateHoveredCommandInfo

void UpdateHoveredCommandInfo(InterfaceRoot& root) {
  int32_t hovered = -1;
  auto* grid = dynamic_cast<UI_UnitControls*>(root.GetBuiltInWindow(kUnitControlsId));
  auto* quick = dynamic_cast<UI_UnitQuickControls*>(root.GetBuiltInWindow(kQuickControlsId));
  // The grid's hit test takes priority. The quick controls count only when their stored hovered
  // button is still under the mouse.
  if (grid) hovered = grid->ButtonAtMouse();
  const bool quickHovered = quick && quick->hoveredButton >= 0 && quick->SlotAtMouse() >= 0;
  if (hovered < 0 && quickHovered) hovered = quick->hoveredButton;
  GatherHoveredCommandInfo(root, hovered, quickHovered);
}

void GatherHoveredCommandInfo(InterfaceRoot& root, int32_t hovered, bool quickHovered) {
  commands::HoveredCommandInfo& info = root.hoveredCommand;
  // The info is rebuilt from scratch each call, so a missing selection or definition leaves it
  // empty.
  info = commands::HoveredCommandInfo{};
  info.button = hovered;
  root.hoveredCommandButton = hovered;

  const world::UnitTable* units = root.commandLinks.units;
  LocalPlayerState* player = root.localPlayer;
  if (hovered >= 0 && static_cast<size_t>(hovered) < root.commandSet.buttons.size() && units && player &&
      player->SelectionCount() > 0) {
    const world::UnitRecord& first = units->Record(player->FirstSelectedUnit());
    const TypeCommandTable* table = first.present ? root.commandSet.TableFor(first.type) : nullptr;
    // kDefinitions means "no definition found". The lookup uses the first selected unit's table,
    // and the index it finds is applied to every selected unit's own table.
    size_t found = TypeCommandTable::kDefinitions;
    if (table)
      for (size_t d = 0; d < TypeCommandTable::kDefinitions; ++d)
        if (table->definitions[d].button == static_cast<uint32_t>(hovered)) {
          found = d;
          break;
        }
    if (found < TypeCommandTable::kDefinitions) {
      const CommandDefinition& definition = table->definitions[found];
      const uint8_t key = root.commandSet.buttons[static_cast<size_t>(hovered)].hotKey;
      info.label = key != 0 ? definition.name + " (" + platform::GetKeyName(key) + ")" : definition.name;
      info.description = definition.label;
      for (int32_t i = 0; i < player->SelectionCount(); ++i) {
        const world::UnitRecord& u = units->Record(player->SelectedUnit(i));
        const TypeCommandTable* own = root.commandSet.TableFor(u.type);
        if (!own) continue;
        const CommandDefinition& d = own->definitions[found];
        for (size_t r = 0; r < 4; ++r) {
          info.costSums[r] = static_cast<int32_t>(
              std::min<int64_t>(int64_t{info.costSums[r]} + d.values[r], std::numeric_limits<int32_t>::max()));
          const int32_t need = d.values[4 + r];
          info.requirementMinima[r] = std::min(info.requirementMinima[r], need);
          info.requirementMaxima[r] = std::max(info.requirementMaxima[r], need);
          // Requirement index 0 to 3 is checked against health, energy, armor and ammo, in that
          // order.
          const int32_t have = r == 0 ? u.health : r == 1 ? u.energy : r == 2 ? u.armor : u.ammo;
          if (have >= need) ++info.requirementCounts[r];
        }
        info.levelMinimum = std::min(info.levelMinimum, d.level);
      }
    }
  }
  // The overlays ring the hovered command's range around the selected units (255: none).
  root.hoveredCommandRange = info.levelMinimum;
  // The info counts as shown when it has a label, a description, any cost, or any requirement.
  bool shown = !info.label.empty() || !info.description.empty();
  for (size_t r = 0; r < 4; ++r) shown = shown || info.costSums[r] != 0 || info.requirementMaxima[r] != 0;
  root.SetSettingBool(kHoveredInfoShown, shown ? 1 : 0);
  root.SetSettingBool(kQuickHovered, quickHovered ? 1 : 0);
}

// --- Building

void BuildUnitPanels(InterfaceRoot& root) {
  if (!root.inGame) return;
  auto add = [&](uint32_t id, auto make) {
    // A window is created only when its id suits the in-game mode and the slot is empty, so
    // repeated calls keep the existing windows.
    if (BuiltInWindowId::BuiltInMode(id, root.inGame) && !root.GetBuiltInWindow(id)) root.SetBuiltInWindow(id, make());
  };
  add(kQuickControlsId, [&] { return std::make_unique<UI_UnitQuickControls>(root); });
  add(kUnitControlsId, [&] { return std::make_unique<UI_UnitControls>(root); });
  add(kControlDetailsId, [&] { return std::make_unique<UI_UnitControlDetails>(root); });
  add(kControlCostId, [&] { return std::make_unique<UI_UnitControlCost>(root); });
  add(kSelectedUnitsId,
      [&] { return std::make_unique<UI_SelectedUnits>(root, root.unitListFirst, root.unitListSecond); });
  add(kCarriedUnitsId,
      [&] { return std::make_unique<UI_CarriedUnits>(root, root.unitListFirst, root.unitListSecond); });
  add(kResourcesId, [&] { return std::make_unique<UI_Resources>(root); });
  add(kAlliesId, [&] { return std::make_unique<UI_Allies>(root); });
  add(kChronoEnergyId, [&] { return std::make_unique<UI_ChronoEnergy>(root); });
  add(kUnitInfoId, [&] { return std::make_unique<UI_UnitInfo>(root); });
  add(kUnitGaugesId, [&] { return std::make_unique<UI_UnitGauges>(root); });
  add(kUnitDetailsId, [&] { return std::make_unique<UI_UnitDetailedInfo>(root); });
  add(kUnitDescriptionId, [&] { return std::make_unique<UI_UnitDescription>(root); });
  add(kUnitMessagesId, [&] {
    const Configuration* c = root.Store();
    // The display time comes from the configuration, with negative values raised to 0. Without a
    // configuration it is 10000 ms.
    const int32_t ms = c ? std::max(c->UnitMessageDisplayTime, 0) : 10000;
    return std::make_unique<UI_UnitMessages>(root, static_cast<uint32_t>(ms), root.messageCapacity);
  });
  // The callback captures root by reference, so root has to outlive the callback it stores.
  root.updateHoveredCommandInfo = [&root] { UpdateHoveredCommandInfo(root); };
}

}  // namespace panels
