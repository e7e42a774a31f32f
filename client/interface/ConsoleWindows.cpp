// The console's text rings and windows.
//
// Index: TextRing; drawing helpers; input; tagged output; community chat output; general
// information; creating and reaching the windows.
#include "interface/ConsoleWindows.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "session/GameSession.h"
#include "session/LocalPlayerState.h"
#include "session/StatusText.h"

// --- TextRing

TextRing::TextRing() : text_(kSize, '\0') { tags_.fill(kNoTag); }

void TextRing::Append(std::string_view text, uint8_t tag) {
  for (char c : text) {
    if (position_ % kLineWidth == 0) tags_[position_ / kLineWidth] = tag;
    if (c == '\n' || c == '\r') {
      text_[position_] = '\0';
      // The start of the next line, also from a line's last column.
      position_ = (position_ / kLineWidth + 1) * kLineWidth % kSize;
    } else {
      text_[position_] = c;
      position_ = (position_ + 1) % kSize;
    }
  }
  text_[position_] = '\0';
}

void TextRing::Clear() {
  std::fill(text_.begin(), text_.end(), '\0');
  tags_.fill(kNoTag);
  position_ = 0;
}

std::string_view TextRing::Line(size_t i) const {
  const char* start = text_.data() + (i % kLineCount) * kLineWidth;
  const char* end = std::find(start, start + kLineWidth, '\0');
  return std::string_view(start, static_cast<size_t>(end - start));
}

// --- Drawing helpers

namespace {

// Font 0 and its line height; null when the root has none or a height of 0.
const render::Font* LineFont(const InterfaceRoot& root, float& lineHeight) {
  const render::Font* font = root.FontAt(0);
  if (!font || !font->Built()) return nullptr;
  lineHeight = font->Size();
  if (!(lineHeight > 0.0f) || !std::isfinite(lineHeight)) return nullptr;
  return font;
}

void TextColour(const InterfaceRoot& root) {
  const SkinColour& c = root.WindowTextColour();
  glColor4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// The end of `text` that wraps into at most `rows` rows of `width`: a line longer than its
// window shows its last part, where the caret is, and draws nothing below the window.
std::string_view TailThatFits(const render::Font& font, std::string_view text, float lineHeight, float width,
                              int rows) {
  const auto fits = [&](size_t start) {
    return font.DrawWrappedText(0.0f, 0.0f, text.substr(start), lineHeight, width, false) <= rows;
  };
  if (fits(0)) return text;
  // The fewest leading bytes to leave out; the last byte alone always fits one row.
  size_t tooFew = 0, enough = text.empty() ? 0 : text.size() - 1;
  while (enough - tooFew > 1) {
    const size_t middle = tooFew + (enough - tooFew) / 2;
    (fits(middle) ? enough : tooFew) = middle;
  }
  return text.substr(enough);
}

// The newest ring lines (before the line being written) whose wrapped rows fit into `rows`
// rows of `width`, oldest first, each with its text and row count. The oldest line taken may
// show only its end: the rows that still fit, so the window has no gap above the lines.
struct FittedLine {
  size_t line;
  std::string_view text;
  int rows;
};
std::vector<FittedLine> LinesThatFit(const TextRing& ring, const render::Font& font, float lineHeight, float width,
                                     int rows) {
  std::vector<FittedLine> taken;
  int used = 0;
  const size_t current = ring.CurrentLine();
  for (size_t back = 1; back < TextRing::kLineCount && used < rows; ++back) {
    const size_t line = (current + TextRing::kLineCount - back) % TextRing::kLineCount;
    std::string_view text = ring.Line(line);
    int count = std::max(1, font.DrawWrappedText(0.0f, 0.0f, text, lineHeight, width, false));
    if (used + count > rows) {
      const std::string_view whole = text;
      text = TailThatFits(font, whole, lineHeight, width, rows - used);
      // Shown from a word's start where the cut fell inside one, without leading blanks.
      size_t from = whole.size() - text.size();
      if (from > 0 && whole[from - 1] != ' ') {
        const size_t blank = whole.find(' ', from);
        if (blank != std::string_view::npos) from = blank;
      }
      from = std::min(whole.find_first_not_of(' ', from), whole.size());
      if (from < whole.size()) text = whole.substr(from);
      count = std::max(1, font.DrawWrappedText(0.0f, 0.0f, text, lineHeight, width, false));
    }
    taken.push_back({line, text, count});
    used += count;
  }
  std::reverse(taken.begin(), taken.end());
  return taken;
}

// Rows of the window; 0 when none fits.
int RowsOf(float height, float lineHeight) {
  const float rows = std::floor(height / lineHeight);
  return rows >= 1.0f && rows < 4096.0f ? static_cast<int>(rows) : 0;
}

// The lines drawn from the bottom up: the last one's last row at the window's bottom.
void DrawRing(const InterfaceRoot& root, const TextRing& ring, bool tagged, float x, float y, float w, float h,
              const std::function<std::array<uint8_t, 3>(uint8_t)>& colourOf) {
  float lineHeight = 0.0f;
  const render::Font* font = LineFont(root, lineHeight);
  if (!font) return;
  const int rows = RowsOf(h, lineHeight);
  if (rows == 0) return;
  const float indent = tagged ? 1.5f * lineHeight : 0.0f;
  const float textWidth = std::max(1.0f, w - indent);
  const std::vector<FittedLine> lines = LinesThatFit(ring, *font, lineHeight, textWidth, rows);
  int used = 0;
  for (const FittedLine& line : lines) used += line.rows;
  float top = y + static_cast<float>(rows - used) * lineHeight;
  for (const auto& [line, text, count] : lines) {
    const uint8_t tag = ring.Tag(line);
    if (tagged && tag < 15) {
      const std::array<uint8_t, 3> colour = colourOf(tag);
      glBindTexture(GL_TEXTURE_2D, root.TextureName(0));
      glEnable(GL_TEXTURE_2D);
      glColor4f(colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f);
      glBegin(GL_QUADS);
      glTexCoord2f(0.0f, 0.0f);
      glVertex3f(x, top, 0.9f);
      glTexCoord2f(1.0f, 0.0f);
      glVertex3f(x + lineHeight, top, 0.9f);
      glTexCoord2f(1.0f, 1.0f);
      glVertex3f(x + lineHeight, top + lineHeight, 0.9f);
      glTexCoord2f(0.0f, 1.0f);
      glVertex3f(x, top + lineHeight, 0.9f);
      glEnd();
    }
    TextColour(root);
    font->BeginText();
    font->DrawWrappedText(x + indent, top + lineHeight, text, lineHeight, textWidth, true);
    top += static_cast<float>(count) * lineHeight;
  }
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

// --- Input

UI_ConsoleInput::UI_ConsoleInput(InterfaceRoot& root) : root_(root) {}

std::string UI_ConsoleInput::ShownText(uint32_t nowMs) const {
  std::string text = root_.HintText();
  text = text.substr(0, text.find('\n'));
  if (root_.SettingBool(146)) text.assign(text.size(), '*');
  if ((nowMs / 500) % 2 == 0) text += '_';
  return text;
}

void UI_ConsoleInput::Draw(float x, float y, float width, float height) {
  float lineHeight = 0.0f;
  const render::Font* font = LineFont(root_, lineHeight);
  if (!font) return;
  TextColour(root_);
  font->BeginText();
  const float textWidth = std::max(width, 1.0f);
  // The part shown is chosen with the caret's room kept, whether it shows or not, so that a
  // line longer than the window stands still while the caret blinks instead of moving by
  // one character each 500 ms.
  const std::string shown = ShownText(0);
  const bool caretShown = (root_.drawNowMs / 500) % 2 == 0;
  const int rows = std::max(RowsOf(height, lineHeight), 1);
  std::string_view tail = TailThatFits(*font, shown, lineHeight, textWidth, rows);
  if (!caretShown) tail.remove_suffix(1);
  font->DrawWrappedText(x, y + lineHeight, tail, lineHeight, textWidth, true);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// --- Tagged output

void UI_ConsolePlayerTaggedOutput::AppendText(std::string_view text, uint8_t tag) {
  ring.Append(text, tag);
  root_.SetSettingBool(149, 1);
  root_.settingsChanged = true;
}

void UI_ConsolePlayerTaggedOutput::Clear() {
  ring.Clear();
  if (!root_.SettingBool(149)) return;
  root_.SetSettingBool(149, 0);
  root_.settingsChanged = true;
}

std::array<uint8_t, 3> UI_ConsolePlayerTaggedOutput::ColourOf(uint8_t player) const {
  if (playerColour) return playerColour(player);
  const GameSession* session = root_.reactionLinks.session;
  if (!session || player >= ScenarioSettings::kPlayerRecords) return {255, 255, 255};
  return session->Scenario().players[player].playerBytes;
}

void UI_ConsolePlayerTaggedOutput::Draw(float x, float y, float width, float height) {
  DrawRing(root_, ring, true, x, y, width, height, [this](uint8_t p) { return ColourOf(p); });
}

// --- Community chat output

void UI_CommunityChatOutput::AppendText(std::string_view text) {
  ring.Append(text);
  root_.SetSettingBool(151, 1);
  root_.settingsChanged = true;
}

void UI_CommunityChatOutput::Draw(float x, float y, float width, float height) {
  DrawRing(root_, ring, false, x, y, width, height, {});
}

// --- General information

std::array<std::string, 3> UI_GeneralInfo::Lines() const {
  // Figures of any size, NaN and infinities included, fit the buffer (snprintf cuts).
  char buffer[512];
  const double use = root_.localPlayer ? static_cast<double>(root_.localPlayer->Block().poolUse) * 100.0 : 0.0;
  std::snprintf(buffer, sizeof buffer, "mem used: %f%%", use);
  std::string memory = buffer;
  std::snprintf(buffer, sizeof buffer, "fps: %.2f", root_.smoothedFrameRate);
  return {memory, std::string(buffer), StatusText()};
}

void UI_GeneralInfo::Draw(float x, float y, float /*width*/, float /*height*/) {
  float lineHeight = 0.0f;
  const render::Font* font = LineFont(root_, lineHeight);
  if (!font) return;
  TextColour(root_);
  font->BeginText();
  const std::array<std::string, 3> lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) font->DrawText(x, y + static_cast<float>(i + 1) * lineHeight, lines[i]);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// --- Creating and reaching

void EnsureConsoleWindows(InterfaceRoot& root) {
  auto install = [&](uint8_t id, auto make) {
    if (!root.GetBuiltInWindow(id) && BuiltInWindowId::BuiltInMode(id, root.inGame)) root.SetBuiltInWindow(id, make());
  };
  install(ConsoleWindowId::kGeneralInfo, [&] { return std::make_unique<UI_GeneralInfo>(root); });
  install(ConsoleWindowId::kInput, [&] { return std::make_unique<UI_ConsoleInput>(root); });
  install(ConsoleWindowId::kOutput, [&] { return std::make_unique<UI_ConsolePlayerTaggedOutput>(root); });
  install(ConsoleWindowId::kCommunityChat, [&] { return std::make_unique<UI_CommunityChatOutput>(root); });
}

UI_ConsolePlayerTaggedOutput* ConsoleOutput(const InterfaceRoot& root) {
  return dynamic_cast<UI_ConsolePlayerTaggedOutput*>(root.GetBuiltInWindow(ConsoleWindowId::kOutput));
}

UI_CommunityChatOutput* CommunityChatOutput(const InterfaceRoot& root) {
  return dynamic_cast<UI_CommunityChatOutput*>(root.GetBuiltInWindow(ConsoleWindowId::kCommunityChat));
}
