// The unit messages window: the ring, the lines and their clicks.
#include "panels/UnitMessages.h"

#include <algorithm>
#include <cmath>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelControls.h"
#include "panels/UnitPanelLists.h"
#include "render/Font.h"
#include "session/LocalPlayerState.h"
#include "sys/Clock.h"
#include "world/ModelDrawing.h"
#include "world/UnitTable.h"

namespace panels {

namespace {

// Settings 152 and 153 are both raised on each new message. Only 153 is lowered once every message
// has expired.
constexpr uint16_t kMessagesShown = 152;
constexpr uint16_t kMessagesVisible = 153;
constexpr uint32_t kMessagesId = 34;

// The millisecond clock: the root's (tests inject one), else the monotonic one.
uint32_t Now(const InterfaceRoot& root) { return root.clock ? root.clock() : sys::MonotonicMs(); }

PanelRgba Rgba(const SkinColour& c, uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }

}  // namespace

UI_UnitMessages::UI_UnitMessages(InterfaceRoot& root, uint32_t displayTimeMs, int32_t capacity)
    : root_(root), capacity_(std::max(capacity, 2)), displayTime_(displayTimeMs) {
  texts_.resize(static_cast<size_t>(capacity_));
  times_.resize(static_cast<size_t>(capacity_));
  units_.resize(static_cast<size_t>(capacity_));
}

void UI_UnitMessages::AddMessage(std::string_view text, uint16_t unit) {
  // The text is cut at the first NUL byte, if any, and then at kMaxText (127) characters.
  text = text.substr(0, std::min(text.find('\0'), kMaxText));
  const auto h = static_cast<size_t>(head_);
  texts_[h].assign(text);
  times_[h] = Now(root_);
  units_[h] = unit;
  head_ = Wrap(head_ + 1);
  // When head catches up with tail the ring is full, and the oldest message is dropped. At most
  // capacity − 1 messages are kept.
  if (head_ == tail_) tail_ = Wrap(tail_ + 1);
  root_.SetSettingBool(kMessagesShown, 1);
  root_.SetSettingBool(kMessagesVisible, 1);
  root_.settingsChanged = true;
}

void UI_UnitMessages::AddPayload(std::span<const uint8_t> payload) {
  if (payload.size() <= 2) return;
  // The unit id is a little-endian u16 in the first two bytes, and the remaining bytes are the
  // text.
  const auto unit = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
  const std::span<const uint8_t> rest = payload.subspan(2);
  AddMessage(std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()), unit);
}

// Wrap brings a negative head − tail back into range. Example: capacity 5, head 1, tail 3 gives −2
// + 5 = 3 messages.
int32_t UI_UnitMessages::Count() const { return Wrap(head_ - tail_); }

const std::string& UI_UnitMessages::Text(int32_t i) const { return texts_[static_cast<size_t>(Wrap(tail_ + i))]; }

uint16_t UI_UnitMessages::Unit(int32_t i) const { return units_[static_cast<size_t>(Wrap(tail_ + i))]; }

float UI_UnitMessages::FontHeight() const {
  if (fixedFontHeight > 0.0f) return fixedFontHeight;
  const render::Font* font = root_.FontAt(0);
  return font ? font->Size() : 0.0f;
}

bool UI_UnitMessages::Present(uint16_t unit) const {
  const world::UnitTable* units = root_.commandLinks.units;
  // Unit 0 is never present, so a line for unit 0 shows no icon and takes no clicks.
  return unit != 0 && units != nullptr && units->Record(unit).present;
}

int32_t UI_UnitMessages::RowAtMouse(float f) const {
  if (!(f > 0.0f)) return -1;
  double u = 0.0, v = 0.0;
  if (!MouseFractions(root_, rect, u, v)) return -1;
  if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) return -1;
  // Rows count up from the bottom and are 1.5 font heights each. Example: height 30, f 10, v 0.9
  // gives 3 / 15 − 0.5 = −0.3, which rounds to row 0; v 0.4 gives 1.2 − 0.5 = 0.7, which rounds to
  // row 1.
  return static_cast<int32_t>(std::lround((1.0 - v) * rect.height / (1.5 * f) - 0.5));
}

void UI_UnitMessages::BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) {
  list.Clear();
  rect = {x, y, width, height};
  const uint32_t now = Now(root_);
  // Unsigned ages: the millisecond clock wraps. A display time of 0 shows nothing.
  while (tail_ != head_ && (displayTime_ == 0 || now - times_[static_cast<size_t>(tail_)] > displayTime_))
    tail_ = Wrap(tail_ + 1);
  hoveredUnit = 0;
  if (tail_ == head_) {
    root_.SetSettingBool(kMessagesVisible, 0);
    return;
  }
  const float f = FontHeight();
  const int32_t mouseRow = RowAtMouse(f);
  const SkinColour& text = root_.WindowTextColour();
  const world::UnitTable* units = root_.commandLinks.units;
  const world::PlayerColours colours = PanelPlayerColours(root_);
  float baseline = y + height - f;
  int32_t row = 0;
  // The loop walks from the newest message (drawn at the bottom) toward the oldest, moving the
  // baseline up 1.5 font heights per row.
  for (int32_t i = Wrap(head_ - 1);; i = Wrap(i - 1), ++row, baseline -= 1.5f * f) {
    const auto slot = static_cast<size_t>(i);
    const uint16_t unit = units_[slot];
    const bool present = Present(unit);
    const double a = static_cast<double>(now - times_[slot]) / static_cast<double>(displayTime_);
    // Fade is 1 − a², where a is age over display time. Example: a message half its display time
    // old keeps 0.75 of its alpha, so about 191 of 255 for the icon.
    const double fade = std::clamp(1.0 - a * a, 0.0, 1.0);
    if (row == mouseRow) {
      PanelQuad back;
      back.x0 = x;
      back.x1 = x + width;
      back.y0 = y + height - 1.5f * f * static_cast<float>(row + 1);
      back.y1 = back.y0 + 1.5f * f;
      back.colour = Rgba(root_.ThirdColour(), root_.ThirdColour().a);
      list.quads.push_back(back);
      hoveredUnit = unit;
      // The hovered line's unit also becomes the local player's hovered unit, but only while that
      // unit is present.
      if (present && root_.localPlayer) root_.localPlayer->hoveredUnit = unit;
    }
    PanelText t;
    t.x = x + 1.5f * f;
    t.y = baseline;
    t.text = texts_[slot];
    t.colour = Rgba(text, static_cast<uint8_t>(std::lround(text.a * fade)));
    list.texts.push_back(std::move(t));
    if (present && units) {
      PanelQuad icon;
      icon.x0 = x;
      icon.y0 = baseline - f;
      icon.x1 = x + 1.5f * f;
      icon.y1 = icon.y0 + 1.5f * f;
      const std::array<uint8_t, 4>& c = world::ColourOfOwner(colours, units->Record(unit).owner);
      icon.colour = {c[0], c[1], c[2], static_cast<uint8_t>(std::lround(255.0 * fade))};
      icon.button = -2 - static_cast<int32_t>(unit);
      list.quads.push_back(icon);
    }
    // The loop stops after the oldest message, or when the next row would start above the window's
    // top.
    if (i == tail_ || baseline - 1.5f * f < y) break;
  }
}

void UI_UnitMessages::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelListWithUnitIcons(list, root_.commandLinks.units, root_.commandLinks.models, root_.FontAt(0),
                             PanelPlayerColours(root_));
}

void UI_UnitMessages::OnLeftButtonDown(bool /*doubleClick*/) {
  if (!Present(hoveredUnit)) return;
  const uint16_t unit = hoveredUnit;
  // The view does not jump to the unit while targeting with pending command kind 2, or while the
  // additive selection setting is on. The click still reaches the game view.
  if (!(root_.targeting && root_.pendingCommandKind == 2) && !root_.SettingBool(SettingIndex::kAdditiveSelection)) root_.LookAtUnit(unit);
  root_.GameViewLeftButtonDown(unit);
}

void UI_UnitMessages::OnLeftButtonUp() {
  if (Present(hoveredUnit)) root_.GameViewLeftButtonUp(hoveredUnit);
}

void UI_UnitMessages::OnRightButtonDown() {
  if (Present(hoveredUnit)) root_.GameViewRightButtonDown(hoveredUnit);
}

UI_UnitMessages* UnitMessagesWindow(InterfaceRoot& root) {
  return dynamic_cast<UI_UnitMessages*>(root.GetBuiltInWindow(kMessagesId));
}

}  // namespace panels
