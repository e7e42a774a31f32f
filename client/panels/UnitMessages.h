// The unit messages window (`UI_UnitMessages`, id 34): short texts the engine sends about
// single units (message kind 34). Each line shows its unit's icon in the owner's colour and
// fades out over the display time; a click on a line acts on its unit as in the game view.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelDrawList.h"

namespace panels {

class UI_UnitMessages : public UI_BuiltInWindowBase {
 public:
  static constexpr size_t kMaxText = 127;
  // (display time in milliseconds, capacity): a capacity below 2 counts as 2; the ring keeps
  // at most capacity - 1 messages.
  UI_UnitMessages(InterfaceRoot& root, uint32_t displayTimeMs, int32_t capacity);

  // Keeps the text (cut at 127 characters and at a terminator), the clock and the unit; the
  // oldest message goes when the ring is full. Sets settings 152 and 153.
  void AddMessage(std::string_view text, uint16_t unit);
  // The message kind 34's payload: a u16 unit id, then the text. Payloads of 2 bytes or less
  // add nothing.
  void AddPayload(std::span<const uint8_t> payload);

  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override;
  void OnRightButtonDown() override;
  void Draw(float x, float y, float width, float height) override;
  // Drops expired messages, sets the hovered unit and builds the lines: the hovered line's
  // back quad, the texts and the icons (an icon quad has `button` = -2 - unit id and is drawn
  // by the unit model set).
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);

  // Messages kept, oldest first.
  int32_t Count() const;
  const std::string& Text(int32_t i) const;
  uint16_t Unit(int32_t i) const;

  int32_t Capacity() const { return capacity_; }
  uint32_t DisplayTime() const { return displayTime_; }
  uint16_t hoveredUnit = 0;
  WindowRect rect;
  // The font height when the root has no font (tests); 0: the font's.
  float fixedFontHeight = 0.0f;

 private:
  float FontHeight() const;
  int32_t RowAtMouse(float fontHeight) const;
  bool Present(uint16_t unit) const;
  int32_t Wrap(int32_t i) const { return i >= capacity_ ? i - capacity_ : (i < 0 ? i + capacity_ : i); }

  InterfaceRoot& root_;
  int32_t capacity_;
  uint32_t displayTime_;
  int32_t tail_ = 0;
  int32_t head_ = 0;
  std::vector<std::string> texts_;
  std::vector<uint32_t> times_;
  std::vector<uint16_t> units_;
};

// The game's unit messages window, or null when the screen has none.
UI_UnitMessages* UnitMessagesWindow(InterfaceRoot& root);

}  // namespace panels
