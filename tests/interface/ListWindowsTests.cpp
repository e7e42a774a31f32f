// The list windows on a GL-free root (rows laid out without drawing, a fixed line height):
// hit tests, scrolling with an injected clock, pages, the active list, the selection that
// outlives its items, the grid list, the server rows' texts, the campaign lists, the
// choosers over real folders and the reactions that act on a chosen row over a temporary
// home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "net/MessageClient.h"
#include "session/GameList.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "writers/CampaignWriter.h"

namespace {

constexpr float kLine = 20.0f;

// A root of 800 x 600 pixels over a design area of 400 x 300 (one design unit = 2 pixels).
std::unique_ptr<InterfaceRoot> PlainRoot(Configuration* store = nullptr) {
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.settingCount = 700;
  auto root = std::make_unique<InterfaceRoot>(800, 600, "lists.skn", 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, store);
  return root;
}

// A list of plain texts.
class TextList : public UI_List {
 public:
  TextList(InterfaceRoot& root, ListSettings s = {300, 301, 302, 303}) : UI_List(root, s) {
    fixedLineHeight = kLine;
  }
  std::string GetItemText(int32_t i) override {
    return i >= 0 && static_cast<size_t>(i) < texts.size() ? texts[static_cast<size_t>(i)] : std::string();
  }
  void Draw(float x, float y, float w, float h) override {
    DrawListRows(std::vector<std::string_view>(texts.begin(), texts.end()), x, y, w, h);
  }
  void Fill(int n) {
    texts.clear();
    for (int i = 0; i < n; ++i) texts.push_back("item " + std::to_string(i));
  }
  std::vector<std::string> texts;
};

// Puts the mouse at design (x, y).
void MouseAt(InterfaceRoot& root, double x, double y) {
  root.mouseX = static_cast<int32_t>(std::lround(x * 2.0));
  root.mouseY = static_cast<int32_t>(std::lround(y * 2.0));
}

// The list at (100, 50), 200 x 80 design units: 4 rows of 20.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = PlainRoot();
    list = std::make_unique<TextList>(*root);
    list->clock = [this] { return now; };
    list->lastScrollMs = now;
  }
  void Draw(int items) {
    list->Fill(items);
    list->Draw(100, 50, 200, 80);
  }
  std::string Text(uint16_t n) {
    const std::string* t = root->SettingAt(n)->GetString();
    return t ? *t : std::string();
  }

  std::unique_ptr<InterfaceRoot> root;
  std::unique_ptr<TextList> list;
  uint32_t now = 5000;
};

TEST_F(ListTest, ClicksOutsideTheDrawnRowsSelectNothing) {
  Draw(10);
  ASSERT_EQ(list->visibleRows, 4);
  MouseAt(*root, 150, 75);  // row 1
  EXPECT_EQ(list->ItemAtMouse(), 1);
  struct Case {
    const char* name;
    double x, y;
  };
  for (const Case& c : {Case{"fx = 1", 300, 75}, Case{"fy < 0", 150, 49}, Case{"fy = 1", 150, 130}}) {
    MouseAt(*root, c.x, c.y);
    EXPECT_EQ(list->ItemAtMouse(), -1) << c.name;
  }
  // Below the rows: 2 items in 4 visible rows, the mouse over the third row's place.
  Draw(2);
  MouseAt(*root, 150, 95);
  EXPECT_EQ(list->ItemAtMouse(), -1) << "below the rows";
  // A height of 90 shows 4 whole rows: the part row under them is not drawn and not hit.
  list->Fill(10);
  list->Draw(100, 50, 200, 90);
  MouseAt(*root, 150, 135);
  EXPECT_EQ(list->ItemAtMouse(), -1) << "the part row below the last drawn one";
  // Line height 0: no rows, no hit, no division.
  list->fixedLineHeight = 0.0f;
  Draw(10);
  EXPECT_EQ(list->visibleRows, 0);
  MouseAt(*root, 150, 55);
  EXPECT_EQ(list->ItemAtMouse(), -1) << "line height 0";
  list->OnLeftButtonDown(false);
  EXPECT_EQ(list->selected, -1);
  EXPECT_FALSE(root->SettingBool(300));
}

TEST_F(ListTest, AClickSelectsTheRowAndReportsItsText) {
  Draw(10);
  list->PageDown();  // rows 4-7 shown
  Draw(10);
  MouseAt(*root, 150, 95);  // the third shown row
  list->OnLeftButtonDown(false);
  EXPECT_EQ(list->selected, 6);
  EXPECT_TRUE(root->SettingBool(300));
  EXPECT_EQ(Text(303), "item 6");
}

TEST_F(ListTest, RowScrollsAreLimitedByTheScrollSpeed) {
  Draw(10);
  struct Case {
    const char* name;
    uint32_t start;
    uint32_t gap;
    int32_t rows;
  };
  for (const Case& c : {Case{"10 ms apart", 5000, 10, 1}, Case{"50 ms apart", 5000, 50, 2},
                        Case{"50 ms apart across the wrap", 0xFFFFFFC0u, 50, 2}}) {
    list->firstRow = 0;
    list->lastScrollMs = c.start - 1000;
    now = c.start;
    list->ScrollDown();
    now = c.start + c.gap;
    list->ScrollDown();
    EXPECT_EQ(list->firstRow, c.rows) << c.name;
  }
  // Up the same way, never above the first row.
  list->firstRow = 1;
  now += 1000;
  list->ScrollUp();
  now += 50;
  list->ScrollUp();
  EXPECT_EQ(list->firstRow, 0);
  // One row per pulse, at the end it stops.
  list->firstRow = 6;
  now += 1000;
  list->ScrollDown();
  EXPECT_EQ(list->firstRow, 6);
}

TEST(ListScrollSpeed, IsReadAtEachScrollAndCountsAsOneBelowOne) {
  Configuration config;
  config.ListScrollSpeed = 0.0f;
  auto root = PlainRoot(&config);
  TextList list(*root);
  uint32_t now = 10000;
  list.clock = [&] { return now; };
  list.lastScrollMs = now;
  list.Fill(10);
  list.Draw(100, 50, 200, 80);
  now += 999;
  list.ScrollDown();
  EXPECT_EQ(list.firstRow, 0) << "one row a second";
  now += 1;
  list.ScrollDown();
  EXPECT_EQ(list.firstRow, 1);
  config.ListScrollSpeed = 100.0f;
  now += 10;
  list.ScrollDown();
  EXPECT_EQ(list.firstRow, 2) << "the new speed at once";
}

TEST_F(ListTest, PagesMoveOnlyWhereThereIsMore) {
  Draw(3);
  list->PageDown();
  EXPECT_EQ(list->firstRow, 0) << "page down where all fit";
  list->PageUp();
  EXPECT_EQ(list->firstRow, 0) << "page up at the top";
  Draw(10);
  list->PageDown();
  EXPECT_EQ(list->firstRow, 4);
  list->PageDown();
  EXPECT_EQ(list->firstRow, 6) << "the last page ends at the last item";
  list->PageDown();
  EXPECT_EQ(list->firstRow, 6);
  list->PageUp();
  list->PageUp();
  EXPECT_EQ(list->firstRow, 0);
}

TEST_F(ListTest, AListScrolledPastItsEndShowsItsLastRows) {
  Draw(30);
  list->firstRow = 25;
  Draw(10);
  EXPECT_EQ(list->firstRow, 6);
  EXPECT_TRUE(root->SettingBool(301));
  EXPECT_FALSE(root->SettingBool(302));
  Draw(2);
  EXPECT_EQ(list->firstRow, 0) << "all fit";
  EXPECT_FALSE(root->SettingBool(301));
}

TEST_F(ListTest, ItemsShrinkingBelowTheSelectionDropItAtTheNextDraw) {
  Draw(10);
  list->SelectItem(7);
  EXPECT_TRUE(root->SettingBool(300));
  EXPECT_EQ(Text(303), "item 7");
  Draw(5);
  EXPECT_EQ(list->selected, -1);
  EXPECT_FALSE(root->SettingBool(300));
  EXPECT_EQ(Text(303), "");
}

// A grid list of `entries` entries whose ids are 100 + index.
class GridList : public UI_MultiColumnList {
 public:
  GridList(InterfaceRoot& root, int32_t entries) : UI_MultiColumnList(root, {310, 311, 312, 0}, 320, 321), n(entries) {}
  void SelectEntry(int32_t id) override { chosen = id; }
  void DrawEntry(int32_t, float, float, float, float) override {}
  int32_t EntryAt(int32_t index) override { return index >= 0 && index < n ? 100 + index : 100; }
  int32_t EntryCount() override { return n; }
  int32_t n;
  int32_t chosen = -2;
};

TEST(MultiColumnList, HitsCellsAndAClickBesideEveryEntrySelectsEntryZero) {
  auto root = PlainRoot();
  root->SettingAt(320)->SetFloatRaw(30.0f);
  root->SettingAt(321)->SetFloatRaw(10.0f);
  GridList grid(*root, 5);
  grid.Draw(0, 0, 120, 80);  // step 40: 3 columns, 2 grid rows
  EXPECT_EQ(grid.columns, 3);
  EXPECT_EQ(grid.itemCount, 2);
  MouseAt(*root, 50, 45);
  EXPECT_EQ(grid.EntryAtMouse(), 4);
  grid.OnLeftButtonDown(false);
  EXPECT_EQ(grid.chosen, 104);
  MouseAt(*root, 100, 45);  // the empty sixth cell
  EXPECT_EQ(grid.EntryAtMouse(), -1);
  grid.OnLeftButtonDown(false);
  EXPECT_EQ(grid.chosen, 100) << "beside every entry: entry 0";
  // A step of 0 or less, or not finite, draws and hits nothing.
  for (float gap : {-30.0f, -40.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    root->SettingAt(321)->SetFloatRaw(gap);
    grid.Draw(0, 0, 120, 80);
    MouseAt(*root, 10, 10);
    EXPECT_EQ(grid.EntryAtMouse(), -1) << gap;
  }
  // Narrower than a step: still one column.
  root->SettingAt(321)->SetFloatRaw(10.0f);
  grid.Draw(0, 0, 20, 80);
  EXPECT_EQ(grid.columns, 1);
}

// --- Server rows

GameListEntry Entry(std::string gameName, std::string scenario = "levels/demo.tsc") {
  GameListEntry e;
  e.gameName = std::move(gameName);
  e.scenarioPath = std::move(scenario);
  e.players = 2;
  e.seats = 3;
  return e;
}

TEST(ServerRows, NamesAreCutByBytes) {
  struct Case {
    size_t gameName, scenario;
    std::string shownGame, shownScenario;
  };
  const std::string a(40, 'a'), b(40, 'b');
  for (const Case& c : {Case{24, 38, a.substr(0, 24), b.substr(0, 38)},
                        Case{25, 39, a.substr(0, 23) + "...", b.substr(0, 37) + "..."},
                        Case{40, 40, a.substr(0, 23) + "...", b.substr(0, 37) + "..."}}) {
    const ServerRowText row = FormatServerRow(Entry(a.substr(0, c.gameName), "some/folder/" + b.substr(0, c.scenario) + ".tsc"));
    EXPECT_EQ(row.gameName, c.shownGame) << c.gameName;
    EXPECT_EQ(row.scenario, c.shownScenario) << c.scenario;
  }
  // A host's level named in UTF-8 is shown with its letters and cut between them: 38 letters
  // fit whole, 39 keep 37 and "...", never half of the "ö" (its first byte alone).
  const struct {
    std::string name, shown;
  } utf8Cases[] = {
      {std::string(34, 'b') + "K\xc3\xb6ln", std::string(34, 'b') + "K\xf6ln"},
      {std::string(35, 'b') + "K\xc3\xb6ln", std::string(35, 'b') + "K\xf6..."},
      {std::string(36, 'b') + "\xc3\xb6ln", std::string(36, 'b') + "\xf6..."},
  };
  for (const auto& c : utf8Cases)
    EXPECT_EQ(FormatServerRow(Entry("g", "levels/" + c.name + ".tsc")).scenario, c.shown) << c.name;
  // Texts from the network are never formats.
  const ServerRowText row = FormatServerRow(Entry("%s%n%d", "%s.tsc"));
  EXPECT_EQ(row.gameName, "%s%n%d");
  EXPECT_EQ(row.scenario, "%s");
  EXPECT_EQ(row.players, "2/3");
}

TEST(ServerRows, StatusTexts) {
  GameListEntry e = Entry("g");
  EXPECT_EQ(FormatServerRow(e).status, "-");
  e.isPrivate = true;
  EXPECT_EQ(FormatServerRow(e).status, "- (private)");
  e.answered = true;
  e.ping = 42;
  EXPECT_EQ(FormatServerRow(e).status, "42 (private)");
  e.inProgress = true;
  EXPECT_EQ(FormatServerRow(e).status, "in-progress");
  EXPECT_TRUE(FormatServerRow(e).inProgress);
}

// --- The menu lists and their reactions over a temporary home

class MenuListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    root = PlainRoot();
    root->reactionLinks.profiles = &profiles;
    root->reactionLinks.session = &session;
    root->reactionLinks.engineLink = &link;
    BuildListWindows(*root);
    for (uint32_t id : {35u, 49u, 50u, 51u, 52u, 53u}) ListWindow(*root, id)->fixedLineHeight = kLine;
  }
  void TearDown() override { PendingRequest = RequestCode::kNone; }
  UI_List& List(uint32_t id) { return *ListWindow(*root, id); }
  void DrawList(uint32_t id) { root->GetBuiltInWindow(id)->Draw(100, 50, 200, 80); }
  void Run(std::initializer_list<uint16_t> events) {
    for (uint16_t n : events) root->SettingAt(n)->SetIntRaw(1);
    BuiltInReactions::Run(*root);
  }
  void WriteCampaign(size_t levels) {
    std::vector<content::CampaignEntry> campaigns(1);
    for (size_t i = 0; i < levels; ++i)
      campaigns[0].levels.push_back({"level " + std::to_string(i), "l" + std::to_string(i) + ".tsc", 0, 0});
    ASSERT_TRUE(content::WriteCampaignFile(home.Path() + "/campaign.cpg", campaigns));
  }
  void Touch(const std::string& path) { std::ofstream(path) << "x"; }

  testing_support::TempDir home;
  ProfileManager profiles{home.Path(), home.Path()};
  GameSession session{GameSessionSettings{}, 0};
  MessageClient link;
  std::unique_ptr<InterfaceRoot> root;
};

TEST_F(MenuListsTest, ChoosingTheActiveListTakesTheFirstAndKeepsTheRestForTheNextChange) {
  root->SettingAt(232)->SetIntRaw(1);
  root->SettingAt(233)->SetIntRaw(1);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(root->activeList, 35u) << "the profile list";
  EXPECT_FALSE(root->SettingBool(232));
  EXPECT_TRUE(root->SettingBool(233));
  BuiltInReactions::Run(*root);
  EXPECT_EQ(root->activeList, 49u) << "233 at the next change";
  // 225 pages the active list.
  ASSERT_TRUE(CreateProfileFromInput(profiles, "p0").selected);
  for (int i = 1; i < 7; ++i) ASSERT_TRUE(profiles.CreateProfile("p" + std::to_string(i)));
  root->SettingAt(232)->SetIntRaw(1);
  DrawList(35);
  Run({225});
  EXPECT_EQ(List(35).firstRow, 3);
  EXPECT_FALSE(root->SettingBool(225));
}

TEST_F(MenuListsTest, CampaignLevelRowsFollowTheProgress) {
  DrawList(49);
  EXPECT_EQ(List(49).itemCount, 0) << "no profile, no campaign";
  WriteCampaign(3);
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  ASSERT_TRUE(profiles.HasCampaign());
  DrawList(49);
  EXPECT_EQ(List(49).itemCount, 0) << "no current campaign";
  profiles.SetCurrent(0, -1);
  DrawList(49);
  EXPECT_EQ(List(49).itemCount, 1) << "progress 0";
  // A profile that finished every level shows all of them.
  for (int i = 0; i < 3; ++i) {
    profiles.SetCurrent(0, static_cast<int16_t>(i));
    profiles.SaveCampaignProgress();
  }
  profiles.SetCurrent(0, -1);
  EXPECT_EQ(UI_CampaignLevel::RowCount(&profiles), 3);
}

TEST_F(MenuListsTest, CampaignPicturesPickTheHoveredCampaign) {
  auto& select = dynamic_cast<UI_CampaignSelect&>(*root->GetBuiltInWindow(48));
  MouseAt(*root, 150, 60);
  select.Draw(100, 50, 200, 80);
  EXPECT_EQ(select.hovered, -1) << "no campaigns";
  std::vector<content::CampaignEntry> campaigns(2);
  campaigns[0].levels = {{"a", "a.tsc", 0, 0}};
  campaigns[1].levels = {{"b", "b.tsc", 0, 0}};
  ASSERT_TRUE(content::WriteCampaignFile(home.Path() + "/campaign.cpg", campaigns));
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  MouseAt(*root, 250, 60);
  select.Draw(100, 50, 200, 80);
  EXPECT_EQ(select.hovered, 1);
  select.OnLeftButtonDown(false);
  EXPECT_EQ(profiles.CurrentCampaign(), 1);
  EXPECT_TRUE(root->SettingBool(202));
  // While 202 holds the choice the hover stays; a click outside every picture then, with
  // 202 false, chooses none.
  MouseAt(*root, 120, 60);
  select.Draw(100, 50, 200, 80);
  EXPECT_EQ(select.hovered, 1);
  root->SetSettingBool(202, 0);
  MouseAt(*root, 50, 10);
  select.OnLeftButtonDown(false);
  EXPECT_EQ(profiles.CurrentCampaign(), -1);
  EXPECT_TRUE(root->SettingBool(202));
}

// A held choice keeps its highlight when the mouse leaves, but a click on another
// campaign chooses that one: the player can change their mind on the page.
TEST_F(MenuListsTest, CampaignPicturesClickAgainChoosesAnother) {
  auto& select = dynamic_cast<UI_CampaignSelect&>(*root->GetBuiltInWindow(48));
  std::vector<content::CampaignEntry> campaigns(3);
  for (size_t c = 0; c < campaigns.size(); ++c) campaigns[c].levels = {{"l", "l.tsc", 0, 0}};
  ASSERT_TRUE(content::WriteCampaignFile(home.Path() + "/campaign.cpg", campaigns));
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  // Pictures 100 wide at x 100, 200, 300; each click at x, then the mouse off the window.
  const struct {
    int x;
    int32_t chosen;
  } clicks[] = {{150, 0}, {250, 1}, {180, 0}, {390, 2}, {210, 1}};
  for (const auto& click : clicks) {
    MouseAt(*root, click.x, 60);
    select.Draw(100, 50, 300, 80);
    select.OnLeftButtonDown(false);
    EXPECT_EQ(profiles.CurrentCampaign(), click.chosen) << click.x;
    EXPECT_TRUE(root->SettingBool(202));
    MouseAt(*root, 50, 10);
    select.Draw(100, 50, 300, 80);
    EXPECT_EQ(select.hovered, click.chosen) << "the choice stays highlighted, after the click at " << click.x;
  }
}

// The lit picture is always the campaign whose levels the list beside shows: after a game
// the menu is built anew (202 false) with the campaign played still current, and the mouse
// over another picture must not light that one beside the first one's levels.
TEST_F(MenuListsTest, TheCurrentCampaignStaysLitBesideItsLevels) {
  auto& select = dynamic_cast<UI_CampaignSelect&>(*root->GetBuiltInWindow(48));
  std::vector<content::CampaignEntry> campaigns(2);
  campaigns[0].levels = {{"a", "a.tsc", 0, 0}};
  campaigns[1].levels = {{"b", "b.tsc", 0, 0}};
  ASSERT_TRUE(content::WriteCampaignFile(home.Path() + "/campaign.cpg", campaigns));
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  // Pictures 100 wide at x 100 and 200.
  const struct {
    int16_t current;
    bool chosen;  // 202
    int mouseX;
    int32_t lit;
  } cases[] = {
      {0, false, 250, 0},    // back from a game in campaign 0, the mouse over campaign 1
      {1, false, 150, 1},    //   ... in campaign 1, the mouse over campaign 0
      {0, false, 50, 0},     //   ... the mouse off the pictures
      {-1, false, 250, 1},   // none current, nothing chosen: the hover follows the mouse
      {-1, false, 50, -1},   //   ... off the pictures
      {-1, true, 150, -1},   // a choice, then another profile taken: no campaign lit
      {1, true, 150, 1},     // chosen here: the choice
  };
  for (const auto& c : cases) {
    profiles.SetCurrent(c.current, -1);
    root->SetSettingBool(202, c.chosen);
    MouseAt(*root, c.mouseX, 60);
    select.Draw(100, 50, 200, 80);
    EXPECT_EQ(select.hovered, c.lit) << c.current << " " << c.chosen << " " << c.mouseX;
    EXPECT_EQ(UI_CampaignLevel::RowCount(&profiles), c.current < 0 ? 0 : 1);
  }
}

TEST_F(MenuListsTest, RowReactionsWithoutARowOnlyReset) {
  for (uint16_t n : {154, 156, 168, 169, 171, 186, 188, 192, 204}) root->SettingAt(n)->SetIntRaw(1);
  root->SettingAt(159)->SetIntRaw(1);
  Touch(home.Path() + "/profiles");
  BuiltInReactions::Run(*root);
  for (uint16_t n : {154, 156, 168, 169, 171, 186, 188, 192, 204}) EXPECT_FALSE(root->SettingBool(n)) << n;
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_TRUE(session.ScenarioFile().empty());
}

TEST_F(MenuListsTest, AGameInProgressCannotBeJoinedButStaysChosen) {
  GameListEntry open = Entry("open"), running = Entry("running");
  running.inProgress = true;
  session.Games().Add(open);
  session.Games().Add(running);
  DrawList(51);
  ASSERT_EQ(List(51).itemCount, 2);
  struct Case {
    int row;
    bool joinable;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    MouseAt(*root, 150, 50 + c.row * kLine + kLine / 2);
    root->GetBuiltInWindow(51)->OnLeftButtonDown(false);
    EXPECT_EQ(List(51).selected, c.row);
    EXPECT_EQ(root->SettingBool(UI_ServerList::kJoinable), c.joinable) << c.row;
  }
  // The chosen game starts running: still chosen, no longer joinable.
  MouseAt(*root, 150, 50 + kLine / 2);
  root->GetBuiltInWindow(51)->OnLeftButtonDown(false);
  ASSERT_TRUE(root->SettingBool(UI_ServerList::kJoinable));
  session.Games().At(0).inProgress = true;
  DrawList(51);
  EXPECT_EQ(List(51).selected, 0);
  EXPECT_FALSE(root->SettingBool(UI_ServerList::kJoinable));
  // The list shrinks below the choice: none chosen.
  session.Games().Clear();
  DrawList(51);
  EXPECT_EQ(List(51).selected, -1);
}

// Join without a chosen game fails and says so, not with the text an earlier lost lobby left.
TEST_F(MenuListsTest, JoinWithoutAChosenGameFails) {
  NetworkErrorText() = "Disconnected from server";
  Run({197});
  EXPECT_EQ(root->SettingAt(53)->GetInt(), 1);
  EXPECT_EQ(*root->SettingAt(54)->GetString(), "Choose a game in the list first");
  EXPECT_EQ(root->SettingAt(198)->GetInt(), 0);
  EXPECT_FALSE(root->SettingBool(197));
}

// The Online page's Host with no scenario chosen (the menu was built anew after a game) says
// where to choose one instead of doing nothing; starting alone without a row stays silent.
TEST_F(MenuListsTest, HostOnlineWithoutAChosenScenarioSaysWhereToChooseOne) {
  Run({188});
  EXPECT_FALSE(root->SettingBool(199));
  Run({186});
  EXPECT_EQ(*root->SettingAt(199)->GetString(), kChooseScenarioToHost);
  EXPECT_FALSE(session.Hosting());
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
}

TEST_F(MenuListsTest, ProfileRowsSelectAndDelete) {
  for (const char* name : {"alpha", "beta", "gamma"}) ASSERT_TRUE(profiles.CreateProfile(name));
  profiles.RescanProfiles();
  DrawList(35);
  ASSERT_EQ(List(35).itemCount, 3);
  List(35).SelectItem(1);
  EXPECT_TRUE(root->SettingBool(159));
  Run({154});
  EXPECT_EQ(profiles.SelectedName(), "beta");
  EXPECT_TRUE(root->SettingBool(157));
  EXPECT_EQ(*root->SettingAt(158)->GetString(), "beta");
  EXPECT_FALSE(root->SettingBool(154));
  // 156 asks, then, pressed again, deletes the chosen row's file; the selection goes with it.
  const std::string beta = profiles.ProfilePath(1);
  ASSERT_TRUE(std::filesystem::exists(beta));
  Run({156});
  EXPECT_TRUE(std::filesystem::exists(beta));
  Run({156});
  EXPECT_FALSE(std::filesystem::exists(beta));
  EXPECT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_EQ(List(35).selected, -1);
  EXPECT_FALSE(root->SettingBool(159));
}

// Host fills an empty game name with the profile's name. Another profile used afterwards takes
// that name along, so the game hosted next is not listed under the earlier profile's name; a
// name the player typed stays.
TEST_F(MenuListsTest, AGameNameTakenFromTheProfileFollowsTheProfileInUse) {
  for (const char* name : {"alpha", "beta"}) ASSERT_TRUE(profiles.CreateProfile(name));
  profiles.RescanProfiles();
  DrawList(35);
  ASSERT_EQ(List(35).itemCount, 2);
  struct Case {
    bool filledFromProfile;
    const char* typed;
    const char* after;
  };
  for (const Case& c : {Case{true, "", "beta"}, Case{false, "Evening game", "Evening game"}}) {
    List(35).SelectItem(0);
    Run({154});
    ASSERT_EQ(*root->SettingAt(158)->GetString(), "alpha");
    root->SetSettingString(178, c.filledFromProfile ? *root->SettingAt(158)->GetString() : std::string(c.typed));
    List(35).SelectItem(1);
    Run({154});
    ASSERT_EQ(profiles.SelectedName(), "beta");
    EXPECT_EQ(*root->SettingAt(178)->GetString(), c.after);
  }
}

// A profile made while a row is chosen moves the rows below it; the chosen row follows: to the
// profile made and selected (154 without a chosen row counting), or to the name chosen before
// (155, and a refused name). Delete then removes the profile the player chose.
TEST_F(MenuListsTest, TheChosenProfileRowFollowsANewProfile) {
  struct Case {
    uint16_t event;
    const char* typed;
    const char* chosenAfter;
    const char* selectedAfter;
    bool error;
  };
  const Case cases[] = {
      {154, "abel", "abel", "abel", false},   // made and selected: its row is chosen
      {155, "abel", "beta", "default", false},  // made only: the chosen row stays on beta
      {154, "a/b", "beta", "default", true},    // refused: beta stays chosen
  };
  for (const Case& c : cases) {
    testing_support::TempDir folder;
    ProfileManager own{folder.Path(), folder.Path()};
    root->reactionLinks.profiles = &own;
    for (const char* name : {"beta", "gamma"}) ASSERT_TRUE(own.CreateProfile(name));
    own.RescanProfiles();
    DrawList(35);
    List(35).SelectItem(0);
    ASSERT_TRUE(root->SettingBool(159));
    root->SettingAt(159)->SetIntRaw(0);  // the skin's Create leaves the chosen row aside
    root->SettingAt(c.event)->SetStringRaw(c.typed);
    BuiltInReactions::Run(*root);
    const int32_t row = List(35).selected;
    ASSERT_TRUE(own.Profiles().Has(row)) << c.typed;
    EXPECT_EQ(own.Profiles().Entries()[static_cast<size_t>(row)].name, c.chosenAfter) << c.event << c.typed;
    EXPECT_TRUE(root->SettingBool(159));
    EXPECT_EQ(own.SelectedName(), c.selectedAfter);
    EXPECT_EQ(root->SettingAt(SettingIndex::kProfileError)->GetString()->empty(), !c.error);
    // Delete (asked, then pressed again) acts on the row the list shows chosen.
    Run({156});
    Run({156});
    EXPECT_EQ(own.Profiles().Find(c.chosenAfter), -1) << c.typed;
    EXPECT_EQ(own.Profiles().Count(), c.error ? 1u : 2u);
    root->reactionLinks.profiles = &profiles;
  }
}

// A name refused while a profile is in use leaves it in use: 157 stays true with 158.
TEST_F(MenuListsTest, ARefusedNameKeepsTheProfileInUse) {
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  root->SettingAt(154)->SetStringRaw("no/slash");
  BuiltInReactions::Run(*root);
  EXPECT_EQ(profiles.SelectedName(), "tester");
  EXPECT_TRUE(root->SettingBool(157));
  EXPECT_EQ(*root->SettingAt(158)->GetString(), "tester");
  EXPECT_EQ(*root->SettingAt(SettingIndex::kProfileError)->GetString(), "A profile name cannot hold the character /.");
}

// Use on a profile whose file is gone since the list was read: the player is told, the row
// leaves the list, and the profile in use stays in use with its row chosen.
TEST_F(MenuListsTest, UsingAProfileWhoseFileIsGoneSaysSoAndKeepsTheProfileInUse) {
  ASSERT_TRUE(CreateProfileFromInput(profiles, "bob").selected);
  ASSERT_TRUE(CreateProfileFromInput(profiles, "ann").selected);
  DrawList(35);
  List(35).SelectItem(profiles.Profiles().Find("bob"));
  std::filesystem::remove(profiles.ProfilesFolder() + "/bob.plr");
  Run({154});
  EXPECT_EQ(profiles.SelectedName(), "ann");
  EXPECT_TRUE(root->SettingBool(157));
  EXPECT_EQ(*root->SettingAt(158)->GetString(), "ann");
  EXPECT_EQ(*root->SettingAt(SettingIndex::kProfileError)->GetString(),
            "The profile bob is no longer in " + profiles.ProfilesFolder() + ".");
  EXPECT_EQ(profiles.Profiles().Find("bob"), -1);
  EXPECT_EQ(List(35).selected, profiles.Profiles().Find("ann"));

  // Use on a profile that is there clears the text.
  List(35).SelectItem(profiles.Profiles().Find("ann"));
  Run({154});
  EXPECT_EQ(*root->SettingAt(SettingIndex::kProfileError)->GetString(), "");
}

TEST_F(MenuListsTest, SavedGameRowsHostAndDelete) {
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  for (const char* name : {"a", "b", "c"}) Touch(profiles.ProfilesFolder() + "/" + name + ".tester.sts");
  profiles.SavedStates().Refresh();
  DrawList(50);
  ASSERT_EQ(List(50).itemCount, 3);
  List(50).SelectItem(1);
  const std::string b = profiles.ProfilesFolder() + "/b.tester.sts";
  Run({168});
  EXPECT_EQ(PendingRequest, RequestCode::kSavedGame);
  EXPECT_EQ(session.ScenarioFile(), b);
  EXPECT_EQ(profiles.SavedStates().SelectedPath(), b);
  const auto arguments = EngineArguments(session.ScenarioFile(), 1, 7614, 7613, -1, -1, "tester");
  ASSERT_TRUE(arguments);
  EXPECT_EQ((*arguments)[0], "\"" + b + "\"");
  PendingRequest = RequestCode::kNone;
  Run({171});
  EXPECT_TRUE(std::filesystem::exists(b)) << "asked first";
  Run({171});
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_EQ(profiles.SavedStates().List().Count(), 2u);
  EXPECT_EQ(List(50).selected, -1);
}

// Delete on the profiles and saved games pages first asks, naming what would go (with the
// profile, its saved games); only a press while that question is shown deletes. A question
// about another row, or one the page cleared, makes the press ask again.
TEST_F(MenuListsTest, DeleteAsksBeforeAProfileOrASavedGameGoes) {
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.CreateProfile("bob"));
  ASSERT_TRUE(profiles.CreateProfile("cy"));
  ASSERT_TRUE(profiles.SelectProfileByName("bob"));
  for (const char* name : {"first", "second"}) Touch(profiles.ProfilesFolder() + "/" + name + ".ann.sts");
  Touch(profiles.ProfilesFolder() + "/only.bob.sts");
  Touch(profiles.ProfilesFolder() + "/other.bob.sts");
  Touch(profiles.ProfilesFolder() + "/keep.cy.sts");
  profiles.SavedStates().Refresh();
  DrawList(35);
  DrawList(50);
  const auto question = [&](uint16_t n) { return *root->SettingAt(n)->GetString(); };
  const auto exists = [&](const std::string& file) {
    return std::filesystem::exists(profiles.ProfilesFolder() + "/" + file);
  };
  constexpr uint16_t kProfileQuestion = SettingIndex::kProfileDeleteQuestion;
  constexpr uint16_t kSaveQuestion = SettingIndex::kSaveDeleteQuestion;

  const struct Step {
    uint16_t event;
    const char* chosen;  // the chosen row's name
    const char* asked;   // the question shown afterwards, empty once deleted
    const char* gone;    // the file deleted by this press, if any
  } steps[] = {
      {156, "ann", "Delete the profile \"ann\" and its 2 saved games? Press Delete again.", nullptr},
      {156, "cy", "Delete the profile \"cy\" and its saved game? Press Delete again.", nullptr},
      {156, "cy", "", "cy.plr"},
      {171, "only", "Delete saved game \"only\"? Press Delete again.", nullptr},
      {171, "other", "Delete saved game \"other\"? Press Delete again.", nullptr},
      {171, "other", "", "other.bob.sts"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.event) + " on " + step.chosen);
    const bool profile = step.event == 156;
    const FileList& rows = profile ? profiles.Profiles() : profiles.SavedStates().List();
    List(profile ? 35 : 50).SelectItem(rows.Find(step.chosen));
    ASSERT_GE(List(profile ? 35 : 50).selected, 0);
    Run({step.event});
    EXPECT_EQ(question(profile ? kProfileQuestion : kSaveQuestion), step.asked);
    if (step.gone) {
      EXPECT_FALSE(exists(step.gone));
    }
    // A deleted profile's row leaves the one in use (bob) chosen; a deleted save's, none.
    const int32_t afterDelete = profile ? profiles.Profiles().Find("bob") : -1;
    EXPECT_EQ(List(profile ? 35 : 50).selected, step.gone ? afterDelete : rows.Find(step.chosen));
  }
  EXPECT_FALSE(exists("keep.cy.sts")) << "the profile's saved game went with it";
  for (const char* kept : {"ann.plr", "bob.plr", "first.ann.sts", "second.ann.sts", "only.bob.sts"})
    EXPECT_TRUE(exists(kept)) << kept;

  // A long name is cut in the question where no other long name starts the same; where one
  // does, the question names it whole.
  const std::string longName(40, 'x');
  for (const std::string& name : {longName, "y" + std::string(39, 'z'), "y" + std::string(39, 'z') + "2"})
    Touch(profiles.ProfilesFolder() + "/" + name + ".bob.sts");
  profiles.SavedStates().Refresh();
  DrawList(50);
  const struct {
    std::string name, shown;
  } names[] = {
      {longName, std::string(25, 'x') + "..."},
      {"y" + std::string(39, 'z'), "y" + std::string(39, 'z')},
  };
  for (const auto& n : names) {
    List(50).SelectItem(profiles.SavedStates().List().Find(n.name));
    Run({171});
    EXPECT_EQ(question(kSaveQuestion), "Delete saved game \"" + n.shown + "\"? Press Delete again.");
  }
  // So is a profile's (at most 63 characters), whose whole question would not fit its line.
  for (const auto& n : names) ASSERT_TRUE(profiles.CreateProfile(n.name));
  ASSERT_TRUE(profiles.CreateProfile("y" + std::string(39, 'z') + "2"));
  DrawList(35);
  for (const auto& n : names) {
    List(35).SelectItem(profiles.Profiles().Find(n.name));
    Run({156});
    EXPECT_EQ(question(kProfileQuestion), "Delete the profile \"" + n.shown + "\"? Press Delete again.");
  }
  root->SetSettingString(kProfileQuestion, "");

  // A question the page no longer shows (it was left) is asked again, not taken as answered.
  List(50).SelectItem(profiles.SavedStates().List().Find("only"));
  Run({171});
  root->SetSettingString(kSaveQuestion, "");
  Run({171});
  EXPECT_TRUE(exists("only.bob.sts"));
  EXPECT_FALSE(question(kSaveQuestion).empty());
  // Use answers no question: Delete afterwards asks again.
  List(35).SelectItem(profiles.Profiles().Find("ann"));
  Run({156});
  root->SettingAt(159)->SetIntRaw(1);
  Run({154});
  EXPECT_EQ(question(kProfileQuestion), "");
  Run({156});
  EXPECT_TRUE(exists("ann.plr"));
}

// Delete on a profile or a saved game whose file cannot be removed (here a folder stands
// where the file was listed) says which and why on the page's line; a profile that stays
// keeps its saved games, and the profile in use stays in use.
TEST_F(MenuListsTest, DeleteThatCannotRemoveTheFileSaysSoAndKeepsTheSaves) {
  ASSERT_TRUE(profiles.CreateProfile("ann"));
  ASSERT_TRUE(profiles.CreateProfile("bob"));
  ASSERT_TRUE(profiles.SelectProfileByName("bob"));
  const std::string folder = profiles.ProfilesFolder();
  Touch(folder + "/keep.ann.sts");
  for (const char* name : {"one", "two"}) Touch(folder + "/" + name + ".bob.sts");
  profiles.SavedStates().Refresh();
  DrawList(35);
  DrawList(50);
  const auto replaceByFolder = [&](const std::string& file) {
    std::filesystem::remove(folder + "/" + file);
    std::filesystem::create_directories(folder + "/" + file + "/inside");
  };
  replaceByFolder("ann.plr");
  replaceByFolder("one.bob.sts");

  const struct Case {
    uint16_t event, list, line;
    const char* chosen;
    const char* said;
  } cases[] = {
      {156, 35, SettingIndex::kProfileError, "ann", "The profile ann could not be deleted: a folder stands in its place."},
      {171, 50, SettingIndex::kEngineLaunchError, "one",
       "Saved game \"one\" could not be deleted: a folder stands in its place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const FileList& rows = c.event == 156 ? profiles.Profiles() : profiles.SavedStates().List();
    List(c.list).SelectItem(rows.Find(c.chosen));
    ASSERT_GE(List(c.list).selected, 0);
    Run({c.event});
    Run({c.event});
    EXPECT_EQ(*root->SettingAt(c.line)->GetString(), c.said);
  }
  for (const uint16_t question : {SettingIndex::kProfileDeleteQuestion, SettingIndex::kSaveDeleteQuestion})
    EXPECT_EQ(*root->SettingAt(question)->GetString(), "") << question;
  for (const char* kept : {"keep.ann.sts", "two.bob.sts", "bob.plr"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + kept)) << kept;
  EXPECT_EQ(profiles.SelectedName(), "bob");

  // A later press asks again about the save instead of taking the text as its question.
  List(50).SelectItem(profiles.SavedStates().List().Find("two"));
  Run({171});
  EXPECT_EQ(*root->SettingAt(SettingIndex::kSaveDeleteQuestion)->GetString(),
            "Delete saved game \"two\"? Press Delete again.");
  EXPECT_TRUE(std::filesystem::exists(folder + "/two.bob.sts"));
  // Deleted at the next press, the error line goes.
  Run({171});
  EXPECT_FALSE(std::filesystem::exists(folder + "/two.bob.sts"));
  EXPECT_EQ(*root->SettingAt(SettingIndex::kEngineLaunchError)->GetString(), "");
}

TEST_F(MenuListsTest, CampaignLevelRowHostsThatLevel) {
  WriteCampaign(3);
  ASSERT_TRUE(CreateProfileFromInput(profiles, "tester").selected);
  profiles.SetCurrent(0, 1);
  profiles.SaveCampaignProgress();  // level 1 won: progress 2
  profiles.SetCurrent(0, -1);
  DrawList(49);
  ASSERT_EQ(List(49).itemCount, 3);
  List(49).SelectItem(1);
  Run({204});
  EXPECT_EQ(PendingRequest, RequestCode::kCampaignLevel);
  EXPECT_EQ(profiles.CurrentLevel(), 1);
  EXPECT_EQ(session.ScenarioFile(), *profiles.LevelPath(0, 1));
  // A level outside the current campaign only resets 204.
  PendingRequest = RequestCode::kNone;
  List(49).selected = 7;
  Run({204});
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_FALSE(root->SettingBool(204));
}

// --- Choosers over real folders

class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(work.Path().c_str()), 0);
    root = PlainRoot();
  }
  void TearDown() override { ASSERT_EQ(chdir(previous), 0); }
  testing_support::TempDir work;
  char previous[4096] = {};
  std::unique_ptr<InterfaceRoot> root;
};

TEST_F(ChooserTest, FileChooserOffersRelativePaths) {
  std::filesystem::create_directory("levels");
  std::ofstream("levels/x.scn") << "x";
  std::ofstream("levels/y.txt") << "y";
  root->SetSettingString(361, "levels");
  root->SetSettingString(362, "scn");
  UI_FileChooser chooser(*root);
  ASSERT_EQ(chooser.Names(), std::vector<std::string>{"x.scn"});
  chooser.fixedLineHeight = kLine;
  chooser.Draw(0, 0, 200, 100);
  chooser.SelectItem(0);
  EXPECT_EQ(*root->SettingAt(364)->GetString(), "./levels/x.scn");
  // A long path is never cut.
  std::string deep;
  for (int i = 0; i < 3; ++i) deep += (i ? "/" : "") + std::string(100, static_cast<char>('d' + i));
  std::filesystem::create_directories("levels/" + deep);
  std::ofstream("levels/" + deep + "/z.scn") << "z";
  root->SetSettingString(361, "levels/" + deep);
  chooser.FillFromFolder();
  EXPECT_EQ(chooser.GetItemText(0), "./levels/" + deep + "/z.scn");
  EXPECT_EQ(chooser.GetItemText(1), "");
}

TEST_F(ChooserTest, FolderChooserListsFoldersDotsFirstIgnoringCase) {
  for (const char* name : {"beta", "Alpha", "-dash", "gamma"}) std::filesystem::create_directories(std::string("top/") + name);
  std::ofstream("top/file") << "f";
  root->SetSettingString(352, "top");
  UI_DirectoryChooser chooser(*root);
  EXPECT_EQ(chooser.Names(), (std::vector<std::string>{".", "..", "-dash", "Alpha", "beta", "gamma"}));
  EXPECT_EQ(chooser.GetItemText(3), "./top/Alpha");
  // An unreadable folder gives an empty list.
  root->SetSettingString(352, "missing");
  chooser.FillFromFolder();
  EXPECT_TRUE(chooser.Names().empty());
  if (geteuid() != 0) {
    ASSERT_EQ(chmod("top", 0), 0);
    root->SetSettingString(352, "top");
    chooser.FillFromFolder();
    EXPECT_TRUE(chooser.Names().empty());
    chmod("top", 0755);
  }
}

// A rescan drops the chosen row and its name (364 for files, 354 for folders), so that Watch
// or Open level after a Refresh asks for a row instead of taking one the list no longer shows.
TEST_F(ChooserTest, ARescanDropsTheChosenName) {
  std::filesystem::create_directories("levels/sub");
  std::ofstream("levels/x.scn") << "x";
  root->SetSettingString(361, "levels");
  root->SetSettingString(362, "scn");
  root->SetSettingString(352, "levels");
  UI_FileChooser files(*root);
  UI_DirectoryChooser folders(*root);
  const struct {
    UI_List* list;
    std::function<void()> rescan;
    uint16_t text;
  } cases[] = {{&files, [&] { files.FillFromFolder(); }, 364}, {&folders, [&] { folders.FillFromFolder(); }, 354}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.list->SelectItem(0);
    ASSERT_NE(*root->SettingAt(c.text)->GetString(), "");
    c.rescan();
    EXPECT_EQ(c.list->selected, -1);
    EXPECT_EQ(*root->SettingAt(c.text)->GetString(), "");
  }
}

TEST_F(ChooserTest, RefillReactionsRescanTheChoosers) {
  std::filesystem::create_directory("levels");
  root->SetSettingString(361, "levels");
  root->SetSettingString(362, "scn");
  root->SetSettingString(352, "levels");
  BuildListWindows(*root);
  auto* files = dynamic_cast<UI_FileChooser*>(root->GetBuiltInWindow(65));
  auto* folders = dynamic_cast<UI_DirectoryChooser*>(root->GetBuiltInWindow(64));
  ASSERT_TRUE(files && folders);
  EXPECT_TRUE(files->Names().empty());
  std::ofstream("levels/new.scn") << "n";
  std::filesystem::create_directory("levels/sub");
  root->SettingAt(363)->SetIntRaw(1);
  root->SettingAt(353)->SetIntRaw(1);
  BuiltInReactions::Run(*root);
  EXPECT_EQ(files->Names(), std::vector<std::string>{"new.scn"});
  EXPECT_EQ(folders->Names(), (std::vector<std::string>{".", "..", "sub"}));
}

}  // namespace
