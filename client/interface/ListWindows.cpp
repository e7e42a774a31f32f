// The list windows: rows, hit tests, scrolling, the grid list, the choosers and the menu lists.
//
// Index: UI_List (mouse, selection, scrolling, rows); UI_MultiColumnList; choosers; menu
// lists; server rows; seats; campaign pictures; building; the row actions.
#include "interface/ListWindows.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "config/Configuration.h"
#include "platform/Keys.h"
#include "platform/PlatformFiles.h"
#include "render/RenderEffects.h"
#include "session/GameList.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "session/StatusText.h"
#include "sys/Clock.h"

namespace {

constexpr float kDefaultScrollSpeed = 20.0f;

void Colour(const SkinColour& c) { glColor4ub(c.r, c.g, c.b, c.a); }

// An untextured quad through four corners (design units).
void Quad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glVertex2f(x1, y1);
  glVertex2f(x2, y2);
  glVertex2f(x3, y3);
  glVertex2f(x4, y4);
  glEnd();
  glEnable(GL_TEXTURE_2D);
}

void Box(float left, float top, float right, float bottom) { Quad(left, top, left, bottom, right, bottom, right, top); }

// A text up to its first zero byte.
std::string_view UpToZero(std::string_view text) {
  const size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::string SettingText(InterfaceRoot& root, uint16_t n) {
  Setting* s = root.SettingAt(n);
  const std::string* text = s ? s->GetString() : nullptr;
  return text ? *text : std::string();
}

// The rows of names read from the disk, as the interface shows them: "Köln.tsc" written by
// another program in UTF-8 reads "Köln", not two letters for its "ö".
std::vector<std::string> ShownNames(const std::vector<std::string>& names) {
  std::vector<std::string> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(platform::FileNameAsInterfaceText(name));
  return texts;
}

// A file list's names are the game's text already (the list converts them as it scans).
std::vector<std::string> ShownNames(const FileList& list) {
  std::vector<std::string> texts;
  texts.reserve(list.Count());
  for (const FileListEntry& e : list.Entries()) texts.push_back(e.name);
  return texts;
}

std::vector<std::string_view> Views(const std::vector<std::string>& texts) {
  return std::vector<std::string_view>(texts.begin(), texts.end());
}

}  // namespace

// --- UI_List

UI_List::UI_List(InterfaceRoot& root, ListSettings listSettings)
    : settings(listSettings), clock(sys::MonotonicMs), root_(root) {
  lastScrollMs = Now();
}

uint32_t UI_List::Now() const { return clock ? clock() : sys::MonotonicMs(); }

bool UI_List::Drawable() const { return root_.GraphicsBuilt() && root_.FontAt(0) != nullptr; }

float UI_List::LineHeight() const {
  if (fixedLineHeight >= 0.0f) return fixedLineHeight;
  const render::Font* font = root_.FontAt(0);
  return font ? font->Size() : 0.0f;
}

bool UI_List::MouseFractions(const WindowRect& area, double& fx, double& fy) const {
  if (!(area.width > 0.0f && area.height > 0.0f) || !std::isfinite(area.x) || !std::isfinite(area.y) ||
      !std::isfinite(area.width) || !std::isfinite(area.height))
    return false;
  const int32_t dw = root_.DesignWidth(), dh = root_.DesignHeight();
  if (dw <= 0 || dh <= 0) {
    fx = fy = 0.0;
    return true;
  }
  const double mx = static_cast<double>(root_.mouseX) * dw / std::max(root_.ScreenWidth(), 1);
  const double my = static_cast<double>(root_.mouseY) * dh / std::max(root_.ScreenHeight(), 1);
  fx = (mx - area.x) / area.width;
  fy = (my - area.y) / area.height;
  return true;
}

int32_t UI_List::ItemAtMouse() const {
  if (itemCount <= 0) return -1;
  const float lineHeight = LineHeight();
  if (!(lineHeight > 0.0f)) return -1;
  double fx = 0.0, fy = 0.0;
  if (!MouseFractions(rect, fx, fy)) return -1;
  if (fx < 0.0 || fx >= 1.0 || fy < 0.0 || fy >= 1.0) return -1;
  const double row = std::floor(fy * rect.height / lineHeight);
  if (row >= visibleRows) return -1;  // below the last drawn row
  const int64_t item = static_cast<int64_t>(row) + firstRow;
  return item < itemCount ? static_cast<int32_t>(item) : -1;
}

void UI_List::SelectItem(int32_t i) {
  selected = i;
  if (settings.selection != 0) root_.SetSettingBool(settings.selection, i != -1 ? 1 : 0);
  if (settings.text != 0) root_.SetSettingString(settings.text, i == -1 ? std::string() : GetItemText(i));
}

namespace {

// The least time between two scroll steps, from `ListScrollSpeed` (below 1 counts as 1).
double ScrollIntervalMs(const Configuration* store) {
  float speed = store ? store->ListScrollSpeed : kDefaultScrollSpeed;
  if (!(speed >= 1.0f)) speed = 1.0f;  // NaN too
  return 1000.0 / speed;
}

}  // namespace

void UI_List::ScrollDown() {
  if (itemCount <= 0) return;
  const uint32_t now = Now();
  if (static_cast<double>(now - lastScrollMs) < ScrollIntervalMs(root_.Store())) return;
  lastScrollMs = now;
  if (static_cast<int64_t>(firstRow) + visibleRows < itemCount) ++firstRow;
}

void UI_List::ScrollUp() {
  if (itemCount <= 0) return;
  const uint32_t now = Now();
  if (static_cast<double>(now - lastScrollMs) < ScrollIntervalMs(root_.Store())) return;
  lastScrollMs = now;
  if (firstRow > 0) --firstRow;
}

void UI_List::PageDown() {
  if (itemCount <= 0) return;
  const int64_t below = static_cast<int64_t>(itemCount) - firstRow - visibleRows;
  if (below > 0) firstRow += static_cast<int32_t>(std::min<int64_t>(visibleRows, below));
}

void UI_List::PageUp() {
  if (itemCount <= 0) return;
  firstRow = std::max(0, firstRow - std::max(visibleRows, 0));
}

float UI_List::LayOut(int32_t n, float x, float y, float w, float h) {
  rect = WindowRect{x, y, w, h};
  itemCount = n;
  const float lineHeight = LineHeight();
  if (lineHeight > 0.0f && std::isfinite(lineHeight) && h > 0.0f && std::isfinite(h))
    visibleRows = static_cast<int32_t>(std::min(std::floor(h / lineHeight), 1e6f));
  else
    visibleRows = 0;
  // Scrolled past the end: the last rows show (the last item at least, when none fits).
  if (n <= firstRow) firstRow = std::max(0, n - std::max(visibleRows, 1));
  firstRow = std::max(firstRow, 0);
  if (settings.scrollUp != 0) root_.SetSettingBool(settings.scrollUp, firstRow > 0 ? 1 : 0);
  if (settings.scrollDown != 0)
    root_.SetSettingBool(settings.scrollDown, static_cast<int64_t>(firstRow) + visibleRows < n ? 1 : 0);
  return visibleRows > 0 ? lineHeight : 0.0f;
}

void UI_List::DrawScrollIndicator(float x, float y, float w, float lineHeight) const {
  const int32_t n = itemCount;
  if (n <= 0) return;
  // With every row in view there is no part to point out, and the indicator would be a wedge
  // from the first row's left to the last row's right in the selection bar's colour: a player
  // takes it for a chosen row, and over a chosen row the bar looks slanted.
  if (firstRow <= 0 && static_cast<int64_t>(firstRow) + visibleRows >= n) return;
  const float f1 = static_cast<float>(firstRow) / static_cast<float>(n);
  const float f2 = static_cast<float>(std::min<int64_t>(static_cast<int64_t>(firstRow) + visibleRows, n)) /
                   static_cast<float>(n);
  const float yb = y + static_cast<float>(std::min(n - firstRow, visibleRows)) * lineHeight;
  const float top = y + 0.25f * lineHeight, bottom = yb + 0.25f * lineHeight;
  Colour(root_.ThirdColour());
  Quad(x + f1 * w, top, x + f2 * w, bottom, x + w, bottom, x + w, top);
}

void UI_List::DropSelectionBeyond(int32_t n) {
  if (selected < n) return;
  selected = -1;
  if (settings.selection != 0) root_.SetSettingBool(settings.selection, 0);
  if (settings.text != 0) root_.SetSettingString(settings.text, "");
}

void UI_List::DrawListRows(const std::vector<std::string_view>& texts, float x, float y, float w, float h) {
  const auto n = static_cast<int32_t>(std::min<size_t>(texts.size(), INT32_MAX));
  const float lineHeight = LayOut(n, x, y, w, h);
  if (lineHeight > 0.0f && Drawable()) {
    const int32_t hovered = ItemAtMouse();
    DrawScrollIndicator(x, y, w, lineHeight);
    const render::Font& font = *root_.FontAt(0);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(firstRow) + visibleRows, n);
    float rowY = y;
    for (int64_t i = firstRow; i < last; ++i, rowY += lineHeight) {
      if (i == selected) {
        Colour(root_.ThirdColour());
        Box(x, rowY + 0.25f * lineHeight, x + w, rowY + 1.25f * lineHeight);
      }
      // A row's text stops at the list's right edge: a long name (a saved game or replay
      // named at length) would otherwise run over the list's frame and the page beside it.
      std::string_view text = UpToZero(texts[static_cast<size_t>(i)]);
      float width = 0.0f;
      for (size_t end = 0; end < text.size(); ++end) {
        width += font.Advance(static_cast<uint8_t>(text[end]));
        if (width > w) {
          text = text.substr(0, end);
          break;
        }
      }
      font.BeginText();
      if (i == hovered) {
        glColor4ub(255, 255, 255, 128);
        font.DrawText(x + 1.0f, rowY + lineHeight + 1.0f, text);
      }
      Colour(root_.WindowTextColour());
      font.DrawText(x, rowY + lineHeight, text);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  }
  DropSelectionBeyond(n);
}

// --- UI_MultiColumnList

UI_MultiColumnList::UI_MultiColumnList(InterfaceRoot& root, ListSettings listSettings, uint16_t cellSizeSetting_,
                                       uint16_t gapSetting_)
    : UI_List(root, listSettings), cellSizeSetting(cellSizeSetting_), gapSetting(gapSetting_) {}

bool UI_MultiColumnList::LayOutGrid(float x, float y, float w, float h) {
  rect = WindowRect{x, y, w, h};
  Setting* size = root_.SettingAt(cellSizeSetting);
  Setting* gapValue = root_.SettingAt(gapSetting);
  cellSize = size ? size->GetFloat() : 0.0f;
  gap = gapValue ? gapValue->GetFloat() : 0.0f;
  const float step = Step();
  entryCount = std::max(EntryCount(), 0);
  if (!(step > 0.0f) || !std::isfinite(step) || !(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) ||
      !std::isfinite(h)) {
    itemCount = 0;
    visibleRows = 0;
    return false;
  }
  columns = static_cast<int32_t>(std::clamp(std::floor(w / step), 1.0f, 65536.0f));
  itemCount = static_cast<int32_t>((static_cast<int64_t>(entryCount) + columns - 1) / columns);
  visibleRows = static_cast<int32_t>(std::min(std::floor(h / step), 65536.0f));
  bottomLimit = static_cast<float>(visibleRows - 1) * step + y;
  if (itemCount > 0 && firstRow >= itemCount) {
    firstRow = itemCount - 1;
    root_.settingsChanged = true;
  }
  if (settings.scrollUp != 0) root_.SetSettingBool(settings.scrollUp, firstRow > 0 ? 1 : 0);
  if (settings.scrollDown != 0)
    root_.SetSettingBool(settings.scrollDown, static_cast<int64_t>(firstRow) + visibleRows < itemCount ? 1 : 0);
  return true;
}

void UI_MultiColumnList::Draw(float x, float y, float w, float h) {
  if (!LayOutGrid(x, y, w, h) || entryCount == 0 || !root_.GraphicsBuilt()) return;
  const float step = Step();
  const int32_t rows = itemCount;
  const float f1 = static_cast<float>(firstRow) / static_cast<float>(rows);
  const float f2 = static_cast<float>(std::min<int64_t>(static_cast<int64_t>(firstRow) + visibleRows, rows)) /
                   static_cast<float>(rows);
  const float m = 1.25f * step;
  const float yb = y + static_cast<float>(std::min(rows - firstRow, visibleRows)) * step;
  // As in the text lists: with every grid row in view there is nothing to point out, and the
  // wedge would only shade the entries from the second column on.
  if (firstRow > 0 || static_cast<int64_t>(firstRow) + visibleRows < rows) {
    Colour(root_.ThirdColour());
    Quad(x + m + f1 * (w - m), y, x + m + f2 * (w - m), yb, x + w, yb, x + w, y);
  }
  // Every id can be the chosen one, the unit selector's eraser (-1) included; only a list
  // without a selection setting has none.
  Setting* chosen = root_.SettingAt(settings.selection);
  const int32_t selectedId = chosen ? chosen->GetInt() : 0;
  float rowY = y;
  for (int32_t row = firstRow; row < rows && rowY <= bottomLimit; ++row, rowY += step) {
    for (int32_t c = 0; c < columns; ++c) {
      const int64_t index = static_cast<int64_t>(row) * columns + c;
      if (index >= entryCount) break;
      const int32_t id = EntryAt(static_cast<int32_t>(index));
      const float cellX = x + w / static_cast<float>(columns) * static_cast<float>(c);
      if (chosen && id == selectedId) {
        Colour(root_.WindowTextColour());
        Box(cellX, rowY, cellX + step, rowY + step);
      }
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
      DrawEntry(id, cellX + gap / 2.0f, rowY + gap / 2.0f, cellSize, cellSize);
    }
  }
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

int32_t UI_MultiColumnList::EntryAtMouse() const {
  if (itemCount <= 0) return -1;
  const float step = Step();
  if (!(step > 0.0f) || !std::isfinite(step)) return -1;
  double fx = 0.0, fy = 0.0;
  if (!MouseFractions(rect, fx, fy)) return -1;
  if (fx < 0.0 || fx >= 1.0 || fy < 0.0 || fy >= 1.0) return -1;
  const double row = std::floor(fy * rect.height / step) + firstRow;
  const double index = row * columns + std::floor(columns * fx);
  const double mouseY = rect.y + fy * rect.height;
  if (index >= entryCount || mouseY > static_cast<double>(bottomLimit) + step) return -1;
  return static_cast<int32_t>(index);
}

// --- Choosers

std::vector<std::string> ChooserFolderNames(const std::string& folder) {
  std::vector<std::string> names = platform::ListDirectory("*", folder, true);
  // The scan's "." and ".." stay first; the rest in the lists' order.
  auto rest = names.begin();
  while (rest != names.end() && (*rest == "." || *rest == "..")) ++rest;
  std::sort(rest, names.end(), [](const std::string& a, const std::string& b) {
    return FileListLess(FileListEntry{platform::FileNameAsInterfaceText(a), {}, a},
                        FileListEntry{platform::FileNameAsInterfaceText(b), {}, b});
  });
  return names;
}

std::string ChooserPath(const std::string& folder, const std::string& name) {
  return platform::MakeRelativePath(folder + "/" + name, ".");
}

UI_FileChooser::UI_FileChooser(InterfaceRoot& root) : UI_List(root, {0, 369, 370, 364}) { FillFromFolder(); }

void UI_FileChooser::FillFromFolder() {
  // The rows change: the chosen name goes with its row, or a button would act on a file the
  // list no longer shows chosen.
  SelectItem(-1);
  folder_ = SettingText(root_, kFolderSetting);
  const std::string extension = SettingText(root_, kExtensionSetting);
  names_.clear();
  if (extension.empty()) return;
  FileList list;
  list.Scan(folder_, std::span<const std::string>(&extension, 1), false);
  for (const FileListEntry& e : list.Entries()) names_.push_back(e.FileName());
}

std::string UI_FileChooser::GetItemText(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= names_.size()) return {};
  return ChooserPath(folder_, names_[static_cast<size_t>(i)]);
}

void UI_FileChooser::Draw(float x, float y, float w, float h) { DrawListRows(Views(ShownNames(names_)), x, y, w, h); }

UI_DirectoryChooser::UI_DirectoryChooser(InterfaceRoot& root) : UI_List(root, {0, 359, 360, 354}) {
  FillFromFolder();
}

void UI_DirectoryChooser::FillFromFolder() {
  SelectItem(-1);
  folder_ = SettingText(root_, kFolderSetting);
  names_ = ChooserFolderNames(folder_);
}

std::string UI_DirectoryChooser::GetItemText(int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= names_.size()) return {};
  return ChooserPath(folder_, names_[static_cast<size_t>(i)]);
}

void UI_DirectoryChooser::Draw(float x, float y, float w, float h) { DrawListRows(Views(ShownNames(names_)), x, y, w, h); }

// --- Menu lists

void UI_PlayerProfile::Draw(float x, float y, float w, float h) {
  const ProfileManager* profiles = root_.reactionLinks.profiles;
  DrawListRows(profiles ? Views(ShownNames(profiles->Profiles())) : std::vector<std::string_view>{}, x, y, w, h);
}

void UI_SavedGames::Draw(float x, float y, float w, float h) {
  const ProfileManager* profiles = root_.reactionLinks.profiles;
  DrawListRows(profiles ? Views(ShownNames(profiles->SavedStates().List())) : std::vector<std::string_view>{}, x, y, w, h);
}

void UI_ScenarioFiles::Draw(float x, float y, float w, float h) {
  const LevelList* levels = root_.reactionLinks.levels;
  DrawListRows(levels ? Views(ShownNames(levels->List())) : std::vector<std::string_view>{}, x, y, w, h);
}

int32_t UI_CampaignLevel::RowCount(const ProfileManager* profiles) {
  if (!profiles || !profiles->HasCampaign()) return 0;
  const int32_t c = profiles->CurrentCampaign();
  const auto& campaigns = profiles->Campaign().campaigns;
  if (c < 0 || static_cast<size_t>(c) >= campaigns.size()) return 0;
  const size_t levels = campaigns[static_cast<size_t>(c)].levels.size();
  return static_cast<int32_t>(std::min<size_t>(size_t{profiles->Progress(static_cast<size_t>(c))} + 1, levels));
}

void UI_CampaignLevel::Draw(float x, float y, float w, float h) {
  const ProfileManager* profiles = root_.reactionLinks.profiles;
  std::vector<std::string_view> texts;
  const int32_t count = RowCount(profiles);
  for (int32_t i = 0; i < count; ++i)
    texts.emplace_back(profiles->Campaign().campaigns[static_cast<size_t>(profiles->CurrentCampaign())]
                           .levels[static_cast<size_t>(i)]
                           .name);
  DrawListRows(texts, x, y, w, h);
}

// --- Server rows

ServerRowText FormatServerRow(const GameListEntry& entry) {
  ServerRowText row;
  row.inProgress = entry.inProgress;
  if (entry.inProgress) {
    row.status = "in-progress";
  } else {
    row.status = entry.answered ? std::to_string(entry.ping) : std::string("-");
    if (entry.isPrivate) row.status += " (private)";
  }
  row.players = std::to_string(entry.players) + "/" + std::to_string(entry.seats);
  std::string scenario = entry.scenarioPath.substr(0, std::min<size_t>(entry.scenarioPath.size(), 1023));
  StripScenarioFileName(scenario);
  // Letters first, then the cut: a name in UTF-8 is cut between letters, not inside one.
  row.scenario = Shortened(platform::FileNameAsInterfaceText(scenario), 38, 37);
  row.gameName = Shortened(entry.gameName.substr(0, std::min<size_t>(entry.gameName.size(), 31)), 24, 23);
  return row;
}

void UI_ServerList::CheckSelection() {
  GameSession* session = root_.reactionLinks.session;
  itemCount = session ? static_cast<int32_t>(std::min<size_t>(session->Games().Count(), INT32_MAX)) : 0;
  if (selected >= itemCount) {
    selected = -1;
    root_.SetSettingBool(kJoinable, 0);
  }
  if (selected >= 0 && session->Games().At(static_cast<size_t>(selected)).inProgress)
    root_.SetSettingBool(kJoinable, 0);
}

void UI_ServerList::OnLeftButtonDown(bool /*doubleClick*/) {
  SelectItem(ItemAtMouse());
  CheckSelection();
}

void UI_ServerList::Draw(float x, float y, float w, float h) {
  GameSession* session = root_.reactionLinks.session;
  const int32_t n = session ? static_cast<int32_t>(std::min<size_t>(session->Games().Count(), INT32_MAX)) : 0;
  rect = WindowRect{x, y, w, h};
  CheckSelection();
  const float lineHeight = LayOut(n, x, y, w, h);
  if (!(lineHeight > 0.0f) || !Drawable()) return;
  const int32_t hovered = ItemAtMouse();
  DrawScrollIndicator(x, y, w, lineHeight);
  const render::Font& font = *root_.FontAt(0);
  const SkinColour& text = root_.WindowTextColour();
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(firstRow) + visibleRows, n);
  std::vector<ServerRowText> rows;
  for (int64_t i = firstRow; i < last; ++i) rows.push_back(FormatServerRow(session->Games().At(static_cast<size_t>(i))));
  // The scenario column starts past the widest status shown (a ping of 100 ms or more, marked
  // private, is wider than its usual place allows), with two blanks between.
  float scenarioX = 1.4f * w / 9.0f;
  for (const ServerRowText& row : rows)
    scenarioX = std::max(scenarioX, font.TextWidth(row.status) + font.TextWidth("  "));
  float rowY = y;
  for (int64_t i = firstRow; i < last; ++i, rowY += lineHeight) {
    const ServerRowText& row = rows[static_cast<size_t>(i - firstRow)];
    auto drawRow = [&](float dx, float dy) {
      const float baseline = rowY + lineHeight + dy;
      font.DrawText(x + dx, baseline, row.status);
      font.DrawText(x + scenarioX + dx, baseline, row.scenario);
      font.DrawText(x + 5.8f * w / 9.0f + dx, baseline, row.gameName);
      font.DrawTextRightAligned(x + w + dx, baseline, row.players);
    };
    if (i == selected) {
      glColor4ub(128, 128, 128, 128);
      Box(x, rowY + 0.25f * lineHeight, x + w, rowY + 1.25f * lineHeight);
    }
    font.BeginText();
    if (i == hovered) {
      glColor4ub(255, 255, 255, 128);
      drawRow(1.0f, 1.0f);
    }
    glColor4ub(text.r, text.g, text.b, row.inProgress ? 128 : text.a);
    drawRow(0.0f, 0.0f);
  }
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// --- Seats

void UI_SelectPlayers::Draw(float x, float y, float w, float h) {
  GameSession* session = root_.reactionLinks.session;
  const float lineHeight = LineHeight();
  std::vector<std::string_view> lines;
  // The rows end at the last seat a lobby gave a line: the lines past it are seats the
  // scenario does not have, and as rows they would draw the scroll indicator's wedge over an
  // empty list (or under a two-seat lobby) and promise rows below that hold nothing.
  if (session)
    for (const std::string& line : session->DisplayLines()) lines.emplace_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (!(lineHeight > 0.0f) || !(w > lineHeight)) {
    // No room for the marks: the list keeps its layout, nothing is drawn.
    LayOut(static_cast<int32_t>(lines.size()), x + std::max(lineHeight, 0.0f), y, 0.0f, h);
    return;
  }
  DrawListRows(lines, x + lineHeight, y, w - lineHeight, h);
  if (!session || !Drawable()) return;
  const auto& players = session->Scenario().players;
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(firstRow) + visibleRows, itemCount);
  // The marks follow the scrolled rows: row i is drawn at (i - first row) lines down. A seat is
  // in use while a lobby gave it a line: the scenario of a game played or a lobby left stays
  // read, and its seats are nobody's.
  for (int64_t i = firstRow; i < last; ++i) {
    const size_t seat = static_cast<size_t>(i);
    if (seat >= players.size() || players[seat].present == 0 || seat >= lines.size() || lines[seat].empty())
      continue;
    const float top = y + static_cast<float>(i - firstRow) * lineHeight;
    const auto& rgb = players[seat].playerBytes;
    glBindTexture(GL_TEXTURE_2D, root_.TextureName(0));
    glColor4ub(rgb[0], rgb[1], rgb[2], 255);
    glBegin(GL_QUADS);
    render::DrawTexturedQuad2D(x, x + lineHeight, top + 0.25f * lineHeight, top + 1.25f * lineHeight, 0.0f, 1.0f,
                               0.0f, 1.0f);
    glEnd();
    if (session->Ready()[seat]) {
      glColor4ub(0, 128, 0, 92);
      Box(x + lineHeight, top + 0.25f * lineHeight, x + w, top + 1.25f * lineHeight);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

// --- Campaign pictures

int32_t CampaignSlotOfDrawn(const ProfileManager& profiles, int32_t k) {
  if (k < 0 || !profiles.HasCampaign()) return -1;
  const size_t count = std::min(profiles.Campaign().campaigns.size(), CampaignData::kMaxCampaigns);
  return static_cast<size_t>(k) < count ? k : -1;
}

void UI_CampaignSelect::UpdateHover(bool click) {
  if (!click) {
    // The lit picture is the campaign whose levels the list beside shows: the one chosen
    // here, or still current after a game (a menu built anew, 202 false); with no current
    // campaign (another profile taken, a click beside the pictures) a choice lights none.
    const ProfileManager* profiles = root_.reactionLinks.profiles;
    const int32_t current = profiles ? CampaignSlotOfDrawn(*profiles, profiles->CurrentCampaign()) : -1;
    if (current >= 0 || root_.SettingBool(kChosen)) {
      hovered = current;
      return;
    }
  }
  hovered = -1;
  if (!(rect.width > 0.0f && rect.height > 0.0f) || campaignCount <= 0) return;
  const int32_t dw = root_.DesignWidth(), dh = root_.DesignHeight();
  double fx = 0.0, fy = 0.0;
  if (dw > 0 && dh > 0) {
    fx = (static_cast<double>(root_.mouseX) * dw / std::max(root_.ScreenWidth(), 1) - rect.x) / rect.width;
    fy = (static_cast<double>(root_.mouseY) * dh / std::max(root_.ScreenHeight(), 1) - rect.y) / rect.height;
  }
  if (fx >= 0.0 && fx < 1.0 && fy >= 0.0 && fy <= 1.0) hovered = static_cast<int32_t>(std::floor(campaignCount * fx));
}

void UI_CampaignSelect::Draw(float x, float y, float w, float h) {
  rect = WindowRect{x, y, w, h};
  const ProfileManager* profiles = root_.reactionLinks.profiles;
  campaignCount = profiles && profiles->HasCampaign()
                      ? static_cast<int32_t>(std::min(profiles->Campaign().campaigns.size(), CampaignData::kMaxCampaigns))
                      : 0;
  UpdateHover();
  if (campaignCount == 0 || !root_.GraphicsBuilt()) return;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  for (int32_t k = 0; k < campaignCount; ++k) {
    const int32_t slot = CampaignSlotOfDrawn(*profiles, k);
    if (slot < 0) continue;
    const CampaignRecord& record = profiles->Campaign().campaigns[static_cast<size_t>(slot)];
    const uint32_t texture = record.pictures[k == hovered ? 1 : 0].texture;
    if (texture == 0) continue;
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    render::DrawTexturedQuad2D(x + static_cast<float>(k) * w / static_cast<float>(campaignCount),
                               x + static_cast<float>(k + 1) * w / static_cast<float>(campaignCount), y, y + h, 0.0f,
                               1.0f, 0.0f, 1.0f);
    glEnd();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A click takes the campaign under the mouse: 202 only keeps the choice highlighted once the
// mouse has left it, and nothing in the menu clears it, so a stale hover would keep the first
// campaign chosen for good.
void UI_CampaignSelect::OnLeftButtonDown(bool /*doubleClick*/) {
  UpdateHover(true);
  if (ProfileManager* profiles = root_.reactionLinks.profiles) {
    const int32_t slot = CampaignSlotOfDrawn(*profiles, hovered);
    profiles->SetCurrent(static_cast<int16_t>(slot), profiles->CurrentLevel());
  }
  root_.SetSettingBool(kChosen, 1);
}

// --- Building

void BuildListWindows(InterfaceRoot& root) {
  auto add = [&](uint32_t id, auto make) {
    if (BuiltInWindowId::BuiltInMode(id, root.inGame)) root.SetBuiltInWindow(id, make());
  };
  add(35, [&] { return std::make_unique<UI_PlayerProfile>(root); });
  add(48, [&] { return std::make_unique<UI_CampaignSelect>(root); });
  add(49, [&] { return std::make_unique<UI_CampaignLevel>(root); });
  add(50, [&] { return std::make_unique<UI_SavedGames>(root); });
  add(51, [&] { return std::make_unique<UI_ServerList>(root); });
  add(52, [&] { return std::make_unique<UI_SelectPlayers>(root); });
  add(53, [&] { return std::make_unique<UI_ScenarioFiles>(root); });
  add(65, [&] { return std::make_unique<UI_FileChooser>(root); });
  add(64, [&] { return std::make_unique<UI_DirectoryChooser>(root); });
}

UI_List* ListWindow(const InterfaceRoot& root, uint32_t id) {
  return dynamic_cast<UI_List*>(root.GetBuiltInWindow(id));
}

void ChooseProfileInUse(InterfaceRoot& root) {
  UI_List* list = ListWindow(root, 35);
  const ProfileManager* profiles = root.reactionLinks.profiles;
  if (!list || !profiles) return;
  list->SelectItem(profiles->SelectedIndex());
}

// --- Row actions

void StartScenarioFromList(InterfaceRoot& root, bool online) {
  UI_List* list = ListWindow(root, 53);
  ReactionLinks& links = root.reactionLinks;
  if (!list || list->selected < 0 || !links.levels || !links.levels->List().Has(list->selected)) {
    // The Online page's Host has no list of its own: say where the scenario is chosen (the
    // choice is gone after a game, as the menu is built anew).
    if (online && list) root.SetSettingString(199, kChooseScenarioToHost);
    return;
  }
  if (links.session) links.session->StopEngine();
  links.levels->Select(list->selected);
  if (links.profiles) links.profiles->ClearCurrent();
  if (!links.session) return;
  const std::string path = links.levels->SelectedPath();
  if (online) {
    if (!links.session->HostGame(SettingText(root, 179), path, SettingText(root, 178), root.SettingBool(208)))
      root.SetSettingString(199, "Could not start Tidewarden Engine server");
  } else if (links.session->HostGame("", path, "", false)) {
    PendingRequest = RequestCode::kScenario;
  }
}

void RequestSelectedPlayerNumber(InterfaceRoot& root) {
  UI_List* list = ListWindow(root, 52);
  GameSession* session = root.reactionLinks.session;
  if (!list || !session || list->selected < 0 || list->selected >= GameSession::kPlayers) return;
  session->RequestPlayerNumber(list->selected);
}
