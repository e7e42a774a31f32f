// The console's windows: the input line (the root's hint text, typed into by the window
// procedure), the tagged console output (in-game and lobby chat and the commands' answers),
// the community chat output and the general information line. The two outputs keep their
// lines in a TextRing of 32 lines of 1,024 characters.
//
// Index: TextRing; the four windows; creating them for a root and reaching them.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceRoot.h"

// 32 lines of 1,024 characters written round: a line feed (or carriage return) ends a line
// and moves to the start of the next one; a text longer than a line runs on into the next.
// The oldest line is overwritten when the ring comes round. Each line has a tag (255: none),
// set to the text's tag when writing starts at the line's start.
class TextRing {
 public:
  static constexpr size_t kLineWidth = 1024;
  static constexpr size_t kLineCount = 32;
  static constexpr size_t kSize = kLineWidth * kLineCount;
  static constexpr uint8_t kNoTag = 255;

  TextRing();
  void Append(std::string_view text, uint8_t tag = kNoTag);
  // Write position 0, every line and tag emptied.
  void Clear();
  // Line i (taken modulo the line count) up to its terminator, at most a whole line.
  std::string_view Line(size_t i) const;
  uint8_t Tag(size_t i) const { return tags_[i % kLineCount]; }
  size_t WritePosition() const { return position_; }
  // The line the next character goes to.
  size_t CurrentLine() const { return position_ / kLineWidth; }

 private:
  std::vector<char> text_;
  std::array<uint8_t, kLineCount> tags_{};
  size_t position_ = 0;
};

// Built-in window ids of the console windows.
namespace ConsoleWindowId {
inline constexpr uint8_t kGeneralInfo = 17;
inline constexpr uint8_t kInput = 32;
inline constexpr uint8_t kOutput = 33;
inline constexpr uint8_t kCommunityChat = 69;
}  // namespace ConsoleWindowId

// The input line: the root's hint text, shown (as "*" per character while setting 146 is
// true) with a caret that blinks every 500 ms of the drawing clock.
class UI_ConsoleInput : public UI_BuiltInWindowBase {
 public:
  explicit UI_ConsoleInput(InterfaceRoot& root);
  void Draw(float x, float y, float width, float height) override;
  // What Draw shows at `nowMs` (the caret included).
  std::string ShownText(uint32_t nowMs) const;

 private:
  InterfaceRoot& root_;
};

// The console output: tagged lines, the tag a player whose colour marks the line.
class UI_ConsolePlayerTaggedOutput : public UI_BuiltInWindowBase {
 public:
  explicit UI_ConsolePlayerTaggedOutput(InterfaceRoot& root) : root_(root) {}
  // Appends to the ring; setting 149 (the output holds lines) := true and the settings are
  // marked changed.
  void AppendText(std::string_view text, uint8_t tag = TextRing::kNoTag);
  // Empties the ring; setting 149 := false, so a skin can give the output's place back.
  void Clear();
  void Draw(float x, float y, float width, float height) override;
  TextRing ring;
  // A player's colour (RGB); by default the player record of the session's scenario, white
  // without one.
  std::function<std::array<uint8_t, 3>(uint8_t player)> playerColour;

 private:
  std::array<uint8_t, 3> ColourOf(uint8_t player) const;
  InterfaceRoot& root_;
};

// The community chat output: untagged lines.
class UI_CommunityChatOutput : public UI_BuiltInWindowBase {
 public:
  explicit UI_CommunityChatOutput(InterfaceRoot& root) : root_(root) {}
  // Appends to the ring; setting 151 := true and the settings are marked changed.
  void AppendText(std::string_view text);
  void Draw(float x, float y, float width, float height) override;
  TextRing ring;

 private:
  InterfaceRoot& root_;
};

// Three lines: the engine's record pool use, the smoothed frame rate, the status text.
class UI_GeneralInfo : public UI_BuiltInWindowBase {
 public:
  explicit UI_GeneralInfo(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  // The three lines as drawn.
  std::array<std::string, 3> Lines() const;

 private:
  InterfaceRoot& root_;
};

// Installs the console windows the root's mode has and the root lacks.
void EnsureConsoleWindows(InterfaceRoot& root);
// The root's console windows, or null.
UI_ConsolePlayerTaggedOutput* ConsoleOutput(const InterfaceRoot& root);
UI_CommunityChatOutput* CommunityChatOutput(const InterfaceRoot& root);
