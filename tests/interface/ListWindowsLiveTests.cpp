// The scenario list drawn in a real GL context and read back: the selected row's bar and the
// scroll indicator in the skin's third colour (its slanted edge where the shown part of the
// list puts it), the hovered row's shadow, a text in every drawn row and nothing below them.
// Expected places are computed here from the list's geometry.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "session/FileList.h"
#include "session/GameList.h"
#include "session/GameSession.h"

namespace {

constexpr int kSide = 256;
constexpr SkinColour kThird{200, 40, 40, 255};
constexpr SkinColour kText{40, 200, 40, 255};
// The list's place and its line height (font 0's size).
constexpr float kX = 20, kY = 20, kW = 200, kH = 100, kL = 16;

std::array<uint8_t, 4> PixelAt(int x, int y) {
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, kSide - 1 - y, 1, 1);
  return {p[0], p[1], p[2], p[3]};
}

bool Near(const std::array<uint8_t, 4>& p, const SkinColour& c) {
  return std::abs(p[0] - c.r) <= 3 && std::abs(p[1] - c.g) <= 3 && std::abs(p[2] - c.b) <= 3;
}

// Pixels of a band [top, bottom) x [left, right) that pass `test`.
template <typename Test>
int Count(int left, int right, int top, int bottom, Test test) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (test(PixelAt(x, y))) ++n;
  return n;
}

bool Greenish(const std::array<uint8_t, 4>& p) { return p[1] > 60 && p[1] > p[0] + 30 && p[1] > p[2] + 30; }
// The hover shadow: white at alpha 128 over the black clear.
bool Grey(const std::array<uint8_t, 4>& p) { return p[0] > 60 && std::abs(p[0] - p[2]) < 20 && std::abs(p[0] - p[1]) < 20; }

class ListLive : public gltest::GLTest {
 protected:
  ListLive() : GLTest(kSide, kSide) {}
  // A root whose one window at (kX, kY, kW, height) shows the built-in window `id`.
  std::unique_ptr<InterfaceRoot> RootWith(uint8_t id, float height) {
    SkinFile skin;
    skin.designWidth = kSide;
    skin.designHeight = kSide;
    skin.windowCount = 1;
    skin.parents.assign(1, 0);
    skin.settingCount = 600;
    skin.panelTextColour = kThird;
    skin.windowTextColour = kText;
    skin.fonts.push_back(SkinFont{static_cast<uint16_t>(kL), "DejaVu Sans"});
    skin.script = {18, id};
    std::string error;
    auto root = InterfaceRoot::CreateFromSkin(kSide, kSide, "list.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
    EXPECT_TRUE(root) << error;
    if (!root) return root;
    WindowRecord& w = root->Window(1);
    w.x = kX;
    w.y = kY;
    w.width = kW;
    w.height = height;
    w.definition = 0;
    return root;
  }
  // One frame on a black ground with the mouse over no row.
  static void DrawOverNoRow(InterfaceRoot& root) {
    root.mouseX = root.mouseY = 250;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root.DrawWindows(1000);
  }
};

// The seat list scrolled down one row: seat 1's mark in its colour beside the first shown
// row, none beside the second (seat 2 is empty).
TEST_F(ListLive, SeatMarksFollowTheScrolledRows) {
  std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, "levels");
  GameSession session(GameSessionSettings{}, 0);
  ASSERT_TRUE(session.HostGame("", "levels/demo.tsc", "", false));
  const auto& players = session.Scenario().players;
  ASSERT_TRUE(players[1].present && !players[2].present);
  const auto rgb = players[1].playerBytes;
  ASSERT_GT(rgb[0] + rgb[1] + rgb[2], 120) << "a colour that shows on black";
  auto root = RootWith(52, 3 * kL);
  ASSERT_TRUE(root);
  root->reactionLinks.session = &session;
  UI_List* list = ListWindow(*root, 52);
  ASSERT_NE(list, nullptr);
  list->firstRow = 1;
  DrawOverNoRow(*root);
  ASSERT_EQ(list->firstRow, 1);
  const SkinColour seat{rgb[0], rgb[1], rgb[2], 255};
  const int markX = static_cast<int>(kX + kL / 2);
  EXPECT_TRUE(Near(PixelAt(markX, static_cast<int>(kY + 0.75f * kL)), seat)) << "beside the first shown row";
  EXPECT_FALSE(Near(PixelAt(markX, static_cast<int>(kY + 1.75f * kL)), seat)) << "beside the second";
  // The rows' texts start one line to the right.
  EXPECT_GT(Count(static_cast<int>(kX + kL), static_cast<int>(kX + kL) + 60, static_cast<int>(kY), static_cast<int>(kY + kL) + 4,
                  Greenish),
            0);
}

// Out of a lobby (the players cleared, as after a game or a lobby left) the scenario read for
// it stays, but its seats are nobody's: no seat shows a mark.
TEST_F(ListLive, SeatsWithoutALobbyShowNoMarks) {
  std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, "levels");
  GameSession session(GameSessionSettings{}, 0);
  ASSERT_TRUE(session.HostGame("", "levels/demo.tsc", "", false));
  session.ClearPlayers();
  const auto& players = session.Scenario().players;
  ASSERT_TRUE(players[0].present && players[1].present);
  auto root = RootWith(52, 3 * kL);
  ASSERT_TRUE(root);
  root->reactionLinks.session = &session;
  DrawOverNoRow(*root);
  const auto black = [](const std::array<uint8_t, 4>& p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; };
  const int markRight = static_cast<int>(kX + kL);
  EXPECT_EQ(Count(static_cast<int>(kX), markRight, static_cast<int>(kY), static_cast<int>(kY + 3 * kL), black),
            static_cast<int>(kL) * static_cast<int>(3 * kL));
}

// The seat list three rows high, out of a lobby (no lines) and over the demo's two seats: its
// rows are all in view, so nothing of it is in the indicator's colour and it claims no rows
// below, where the 15 lines of every possible seat drew the wedge across it.
TEST_F(ListLive, SeatsAllInViewShowNoWedge) {
  std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, "levels");
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "the demo hosted" : "no lobby");
    GameSession session(GameSessionSettings{}, 0);
    if (hosted) {
      ASSERT_TRUE(session.HostGame("", "levels/demo.tsc", "", false));
      ASSERT_EQ(session.Scenario().PlayerCount(), 2);
    }
    auto root = RootWith(52, 3 * kL);
    ASSERT_TRUE(root);
    root->reactionLinks.session = &session;
    DrawOverNoRow(*root);
    EXPECT_FALSE(root->SettingBool(229));
    const auto third = [](const std::array<uint8_t, 4>& p) { return Near(p, kThird); };
    EXPECT_EQ(Count(static_cast<int>(kX), static_cast<int>(kX + kW), static_cast<int>(kY),
                    static_cast<int>(kY + 3 * kL) + 4, third),
              0);
    if (hosted) {  // the rows themselves are drawn: text in the first
      EXPECT_GT(Count(static_cast<int>(kX + kL), static_cast<int>(kX + kL) + 60, static_cast<int>(kY),
                      static_cast<int>(kY + kL) + 4, Greenish),
                0);
    }
  }
}

TEST_F(ListLive, ScenarioListShowsSelectionHoverIndicatorAndRows) {
  std::filesystem::create_directory("levels");
  for (char c = 'a'; c <= 'j'; ++c) std::ofstream(std::string("levels/") + c + ".tsc") << "x";
  LevelList levels;
  ASSERT_EQ(levels.List().Count(), 10u);

  auto root = RootWith(53, kH);
  ASSERT_TRUE(root);
  root->reactionLinks.levels = &levels;
  UI_List* list = ListWindow(*root, 53);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(root->FontAt(0)->Size(), kL);

  // Rows 2..7 shown (6 fit), item 3 selected (second shown row), the mouse over the third.
  list->firstRow = 2;
  list->selected = 3;
  root->mouseX = 100;
  root->mouseY = static_cast<int32_t>(kY + 2 * kL + 8);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  root->DrawWindows(1000);
  ASSERT_EQ(list->visibleRows, 6);
  ASSERT_EQ(list->itemCount, 10);
  EXPECT_TRUE(root->SettingBool(228));
  EXPECT_TRUE(root->SettingBool(229));

  // The indicator: f1 = 0.2, f2 = 0.8, from y + L/4 to y + 6 L + L/4; its left edge runs
  // from (x + 0.2 w, top) to (x + 0.8 w, bottom).
  const float top = kY + 0.25f * kL, bottom = kY + 6 * kL + 0.25f * kL;
  for (float y : {top + 50.0f, top + 70.0f}) {
    const float edge = kX + 0.2f * kW + (y - top) / (bottom - top) * (0.6f * kW);
    EXPECT_TRUE(Near(PixelAt(static_cast<int>(edge) + 3, static_cast<int>(y)), kThird)) << "right of the edge at " << y;
    EXPECT_FALSE(Near(PixelAt(static_cast<int>(edge) - 3, static_cast<int>(y)), kThird)) << "left of the edge at " << y;
  }
  // The selected row's bar across the list, left of the indicator and beside its text.
  const int selectedMid = static_cast<int>(kY + 1 * kL + 0.75f * kL);
  EXPECT_TRUE(Near(PixelAt(static_cast<int>(kX) + 40, selectedMid), kThird));
  EXPECT_FALSE(Near(PixelAt(static_cast<int>(kX) + 40, selectedMid + static_cast<int>(kL)), kThird));

  // A text in every drawn row; the hover shadow only in the hovered row; nothing below.
  for (int row = 0; row < 6; ++row) {
    const int rowTop = static_cast<int>(kY + row * kL) + 4, rowBottom = static_cast<int>(kY + (row + 1) * kL) + 4;
    EXPECT_GT(Count(static_cast<int>(kX), static_cast<int>(kX) + 30, rowTop, rowBottom, Greenish), 0) << row;
    const int grey = Count(static_cast<int>(kX), static_cast<int>(kX) + 30, rowTop, rowBottom, Grey);
    if (row == 2)
      EXPECT_GT(grey, 0) << "the hovered row's shadow";
    else
      EXPECT_EQ(grey, 0) << row;
  }
  const int below = static_cast<int>(kY + 6 * kL) + 5;
  EXPECT_EQ(Count(0, kSide, below, kSide, [](const auto& p) { return p[0] + p[1] + p[2] > 30; }), 0);

  // A click there selects the hovered row: item 4.
  list->OnLeftButtonDown(false);
  EXPECT_EQ(list->selected, 4);
  EXPECT_TRUE(root->SettingBool(189));
}

// A short list wholly in view (one and two rows, the last one chosen, as a saved games or
// replays list often is): the chosen row is one band across the list, from its left edge to
// its right, and no slanted shade in its colour lies over the other row or beside the band.
TEST_F(ListLive, AShortListShowsItsChosenRowAsABandWithoutAWedge) {
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    std::filesystem::remove_all("levels");
    std::filesystem::create_directory("levels");
    for (int i = 0; i < count; ++i) std::ofstream("levels/" + std::to_string(i) + ".tsc") << "x";
    LevelList levels;
    ASSERT_EQ(levels.List().Count(), static_cast<size_t>(count));
    auto root = RootWith(53, kH);
    ASSERT_TRUE(root);
    root->reactionLinks.levels = &levels;
    UI_List* list = ListWindow(*root, 53);
    ASSERT_NE(list, nullptr);
    list->selected = count - 1;
    DrawOverNoRow(*root);
    EXPECT_FALSE(root->SettingBool(228));
    EXPECT_FALSE(root->SettingBool(229));
    const auto third = [](const std::array<uint8_t, 4>& p) { return Near(p, kThird); };
    // The band: rows y + (count - 1 + 0.25) L .. y + (count + 0.25) L, whole pixel rows inside.
    const int bandTop = static_cast<int>(std::ceil(kY + (count - 0.75f) * kL));
    const int bandBottom = static_cast<int>(kY + (count + 0.25f) * kL);
    // Right of the text (which starts at x and is a few letters long), all of it the colour.
    const int from = static_cast<int>(kX) + 60, to = static_cast<int>(kX + kW);
    EXPECT_EQ(Count(from, to, bandTop, bandBottom, third), (to - from) * (bandTop < bandBottom ? bandBottom - bandTop : 0));
    EXPECT_TRUE(third(PixelAt(static_cast<int>(kX) + 1, bandTop + 1))) << "the band's left end";
    // Above the band (the other row, or the list's top) and below it: none of the colour.
    EXPECT_EQ(Count(static_cast<int>(kX), to, static_cast<int>(kY), bandTop - 1, third), 0);
    EXPECT_EQ(Count(static_cast<int>(kX), to, bandBottom + 1, static_cast<int>(kY + kH), third), 0);
  }
}

// A name far wider than the list (a saved game or replay named at length) is drawn up to the
// list's right edge and no further: beside the list, on its row, nothing is drawn.
TEST_F(ListLive, ALongNameStopsAtTheListsRightEdge) {
  std::filesystem::create_directory("levels");
  std::ofstream("levels/" + std::string(80, 'W') + ".tsc") << "x";
  std::ofstream("levels/zz.tsc") << "x";  // after the long name
  LevelList levels;
  ASSERT_EQ(levels.List().Count(), 2u);
  auto root = RootWith(53, kH);
  ASSERT_TRUE(root);
  root->reactionLinks.levels = &levels;
  DrawOverNoRow(*root);
  const int rowTop = static_cast<int>(kY) + 4, rowBottom = static_cast<int>(kY + kL) + 4;
  EXPECT_GT(Count(static_cast<int>(kX + kW) - 40, static_cast<int>(kX + kW), rowTop, rowBottom, Greenish), 0)
      << "the name runs up to the edge";
  EXPECT_EQ(Count(static_cast<int>(kX + kW) + 1, kSide, rowTop, rowBottom, Greenish), 0) << "and not past it";
}

// A level another program named in UTF-8 ("Köln.tsc") is listed with its letters: its row is
// drawn as that of the same name written by the game, in Windows-1252 bytes, and not as the
// wider row of the two letters its "ö" would be byte by byte.
TEST_F(ListLive, ALevelNamedInUtf8IsListedWithItsLetters) {
  const auto rowPixels = [&](const std::string& fileName) {
    std::filesystem::remove_all("levels");
    std::filesystem::create_directory("levels");
    std::ofstream("levels/" + fileName) << "x";
    LevelList levels;
    EXPECT_EQ(levels.List().Count(), 1u);
    auto root = RootWith(53, kH);
    EXPECT_TRUE(root);
    if (!root) return std::vector<uint8_t>{};
    root->reactionLinks.levels = &levels;
    DrawOverNoRow(*root);
    return gltest::ReadPixelsRGBA(0, kSide - 1 - static_cast<int>(kY + kL) - 4, kSide, static_cast<int>(kL));
  };
  // The rightmost column with text in a row's pixels.
  const auto textEnd = [](const std::vector<uint8_t>& pixels) {
    int end = -1;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
      if (Greenish({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}))
        end = std::max(end, static_cast<int>((i / 4) % kSide));
    return end;
  };
  const std::vector<uint8_t> utf8 = rowPixels("K\xc3\xb6ln.tsc");
  const std::vector<uint8_t> windows1252 = rowPixels("K\xf6ln.tsc");
  ASSERT_GT(textEnd(windows1252), static_cast<int>(kX));
  EXPECT_EQ(textEnd(utf8), textEnd(windows1252));
  EXPECT_TRUE(utf8 == windows1252) << "the UTF-8 name is drawn as the game's own";
}

// A grid of empty cells (the editor's selectors draw their icons in them).
class EmptyCells : public UI_MultiColumnList {
 public:
  EmptyCells(InterfaceRoot& root, int32_t entries) : UI_MultiColumnList(root, {310, 311, 312, 0}, 320, 321), n(entries) {}
  void SelectEntry(int32_t) override {}
  void DrawEntry(int32_t, float, float, float, float) override {}
  int32_t EntryAt(int32_t index) override { return index; }
  int32_t EntryCount() override { return n; }
  int32_t n;
};

// A grid of 200 x 100 with cells of 30 and gaps of 10 (5 columns, 2 grid rows in view): with
// every entry in view (5 entries, one row) nothing is shaded in the indicator's colour; with
// rows hidden below (15 entries, three rows) the indicator shows.
TEST_F(ListLive, AGridWhollyInViewHasNoIndicatorOverItsCells) {
  auto root = RootWith(0, kH);
  ASSERT_TRUE(root);
  root->SettingAt(320)->SetFloatRaw(30.0f);
  root->SettingAt(321)->SetFloatRaw(10.0f);
  root->SettingAt(310)->SetIntRaw(-1);  // no entry chosen
  root->mouseX = root->mouseY = 250;
  const auto third = [](const std::array<uint8_t, 4>& p) { return Near(p, kThird); };
  for (auto [entries, shaded] : {std::pair{5, false}, std::pair{15, true}}) {
    SCOPED_TRACE(entries);
    EmptyCells grid(*root, entries);
    glViewport(0, 0, kSide, kSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSide, kSide, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    grid.Draw(kX, kY, 200, kH);
    ASSERT_EQ(grid.columns, 5);
    ASSERT_EQ(grid.visibleRows, 2);
    const int n = Count(0, kSide, 0, kSide, third);
    if (shaded)
      EXPECT_GT(n, 1000);
    else
      EXPECT_EQ(n, 0);
  }
}

// A slow private game's status ("1234 (private)") is wider than its column's usual share of
// the row: the scenario is drawn past it, so the status's pixels are those it has alone (the
// same row drawn without a scenario) and the scenario still shows to its right.
TEST_F(ListLive, AWideStatusKeepsTheScenarioOutOfItsWay) {
  GameSession session(GameSessionSettings{}, 0);
  auto root = RootWith(51, 2 * kL);
  ASSERT_TRUE(root);
  root->reactionLinks.session = &session;
  root->mouseX = root->mouseY = 250;
  const auto draw = [&](const std::string& scenario) {
    GameListEntry entry;
    entry.scenarioPath = scenario;
    entry.players = 1;
    entry.seats = 2;
    entry.isPrivate = true;
    entry.answered = true;
    entry.ping = 1234;
    session.Games().Clear();
    session.Games().Add(entry);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    root->DrawWindows(1000);
    return gltest::ReadPixelsRGBA(0, 0, kSide, kSide);
  };
  const int left = static_cast<int>(kX), top = static_cast<int>(kY), bottom = static_cast<int>(kY + 1.5f * kL);
  // The players' "1/2" stands at the right edge; the status and the scenario before it.
  const int searchRight = static_cast<int>(kX + kW) - 40;
  const std::vector<uint8_t> alone = draw("");
  const auto inked = [&](const std::vector<uint8_t>& pixels, int x) {
    for (int y = top; y < bottom; ++y) {
      const size_t at = (static_cast<size_t>(kSide - 1 - y) * kSide + static_cast<size_t>(x)) * 4;
      const std::array<uint8_t, 4> p{pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
      if (Greenish(p)) return true;
    }
    return false;
  };
  int statusRight = -1;
  for (int x = left; x < searchRight; ++x)
    if (inked(alone, x)) statusRight = x;
  ASSERT_GT(statusRight, static_cast<int>(kX + 1.4f * kW / 9.0f)) << "the status is wider than its usual column";

  const std::vector<uint8_t> withScenario = draw("levels/demo.tsc");
  for (int y = top; y < bottom; ++y)
    for (int x = left; x <= statusRight + 1; ++x) {
      const size_t at = (static_cast<size_t>(kSide - 1 - y) * kSide + static_cast<size_t>(x)) * 4;
      ASSERT_TRUE(std::equal(alone.begin() + static_cast<std::ptrdiff_t>(at), alone.begin() + static_cast<std::ptrdiff_t>(at) + 3,
                             withScenario.begin() + static_cast<std::ptrdiff_t>(at)))
          << "the status's place at " << x << ", " << y;
    }
  int scenarioInk = 0;
  for (int x = statusRight + 2; x < searchRight; ++x) scenarioInk += inked(withScenario, x) && !inked(alone, x);
  EXPECT_GT(scenarioInk, 10) << "the scenario's name shows after the status";
}

}  // namespace
