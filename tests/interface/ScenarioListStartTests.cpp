// From the built menu skin to a running game: on the scenario page a click on the demo's row
// of the scenario list and the start request launch a real Tidewarden on the demo's path,
// and the game skin replaces the menu. The menu with its list is kept as a picture. On the
// replays page, Up and Down page the replays' file chooser through more replays than it shows.
// On the profiles page the list marks the profile in use from the start and after a delete.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "platform/GLWindow.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "writers/ImageWriter.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

class ScenarioListStart : public gltest::GLTest {
 protected:
  ScenarioListStart() : GLTest(kWidth, kHeight) {}
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = RequestCode::kNone;
    // The engine's home: its configuration and saves.
    std::filesystem::create_directories(home.Path() + "/Documents/Vorlen/profiles");
    testing_support::WriteFile(home.Path() + "/Documents/Vorlen/configuration.ini", "");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/Documents").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::create_directory_symlink(VORLEN_DEMO_FOLDER, "levels");
    std::filesystem::create_directory_symlink(VORLEN_BUILT_SKINS, "skins");
    configuration = Configuration::ReadFromFolder(Folder());
    program = std::make_unique<ClientProgram>(configuration, 0);
    GameSessionSettings settings;
    settings.enginePath = VORLEN_TIDEWARDEN;
    settings.localServerPort = 0;
    settings.engineServerPort = testing_support::FreePort();
    program->session = std::make_unique<GameSession>(settings, 0);
    program->windowGeometry = [] { return WindowGeometry{kWidth, kHeight, 0, 0}; };
    program->buildLiveRoot = true;
  }
  void TearDown() override {
    program.reset();
    PendingRequest = RequestCode::kNone;
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    GLTest::TearDown();
  }
  void Frame() {
    frameMs += 16;
    program->root->settingsChanged = true;
    program->root->ApplySettingChanges(frameMs);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    program->root->DrawWindows(frameMs);
  }
  // A click at window pixel (x, y): the motion, the press and the release as SDL events
  // through the window procedure.
  void Click(int x, int y) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    gltest::PushMouseMove(x, y);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) gltest::PushMouseButton(type, SDL_BUTTON_LEFT, 1, x, y);
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) MainWindowProc(*program, event);
  }
  // The same click as the message loop takes it: a frame after the press and another after
  // the release, so that the skin's script reads each as its own pulse with the pointer there.
  void ClickInFrames(int x, int y) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    gltest::PushMouseMove(x, y);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) gltest::PushMouseButton(type, SDL_BUTTON_LEFT, 1, x, y);
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      MainWindowProc(*program, event);
      if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) Frame();
    }
  }
  void SavePicture(const std::string& name) {
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 4), rows(frame.size());
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    const size_t stride = size_t{kWidth} * 4;
    for (size_t y = 0; y < size_t{kHeight}; ++y)
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - y) * stride), stride,
                  rows.begin() + static_cast<std::ptrdiff_t>(y * stride));
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    std::filesystem::create_directories(VORLEN_PICTURES);
    EXPECT_TRUE(content::WritePng(std::string(VORLEN_PICTURES) + "/" + name, kWidth, kHeight, 4, rows));
  }

  testing_support::TempDir home;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  uint32_t frameMs = 1000;
};

TEST_F(ScenarioListStart, TheDemosRowAndStartLaunchTheEngineOnIt) {
  program->OpenFirstScreen(nullptr, false);
  ASSERT_TRUE(program->root);
  InterfaceRoot& menu = *program->root;
  ASSERT_NE(program->levels, nullptr);
  const int32_t demoRow = program->levels->List().Find("demo");
  ASSERT_GE(demoRow, 0);
  menu.SetSettingInt(600, 1);  // the scenario page
  Frame();
  Frame();
  UI_List* list = ListWindow(menu, 53);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->visibleRows, demoRow) << "the demo's row shows";

  // The mouse over the middle of the demo's row (design units to pixels), then a click.
  const double toPixels = static_cast<double>(kHeight) / menu.DesignHeight();
  const double rowY = list->rect.y + (demoRow - list->firstRow + 0.5) * list->LineHeight();
  Click(static_cast<int>((list->rect.x + 40) * toPixels), static_cast<int>(rowY * toPixels));
  EXPECT_EQ(list->selected, demoRow);
  EXPECT_TRUE(menu.SettingBool(189));
  Frame();
  SavePicture("menu-scenario-list.png");

  // The page's "Down" button (design x centre + 368..434, y 548..580) makes the scenario list
  // the active list and pages it (all rows fit: it stays).
  const double centre = menu.DesignWidth() / 2.0;
  Click(static_cast<int>((centre + 400) * toPixels), static_cast<int>(564 * toPixels));
  Frame();
  EXPECT_EQ(menu.activeList, 53u);
  EXPECT_FALSE(menu.SettingBool(225));
  EXPECT_EQ(list->firstRow, 0);
  EXPECT_EQ(list->selected, demoRow) << "a click beside the list keeps its row";

  menu.SetSettingBool(188, 1);
  frameMs += 16;
  menu.ApplySettingChanges(frameMs);
  ASSERT_EQ(PendingRequest, RequestCode::kScenario);
  program->RunPendingRequest();
  ASSERT_TRUE(program->game);
  ASSERT_TRUE(program->session->EngineRunning())
      << *program->root->SettingAt(SettingIndex::kEngineLaunchError)->GetString();
  const std::vector<std::string> args = testing_support::ProcessArguments(program->session->EnginePid());
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], VORLEN_TIDEWARDEN);
  EXPECT_TRUE(args[1] == "./levels/demo.tsc" || args[1] == "\"./levels/demo.tsc\"") << args[1];
  ASSERT_TRUE(program->root);
  EXPECT_EQ(std::filesystem::path(program->root->SkinFile()).filename(), "game.skn");
  EXPECT_TRUE(program->root->inGame);
}

// More replays than the replays page's list shows: its Down button (design x centre +
// 368..434, y 590..622) pages the file chooser until the last replay is in view, and its Up
// button (x centre + 296..362) back to the first; the scenario list is left where it was.
TEST_F(ScenarioListStart, TheReplaysPagesUpAndDownReachEveryReplay) {
  constexpr int kReplays = 40;
  std::filesystem::create_directories(Folder() + "/replays");
  for (int i = 0; i < kReplays; ++i)
    testing_support::WriteFile(Folder() + "/replays/game" + std::to_string(100 + i) + ".rrp", "CRRP");
  program->OpenFirstScreen(nullptr, false);
  ASSERT_TRUE(program->root);
  InterfaceRoot& menu = *program->root;
  const double toPixels = static_cast<double>(kHeight) / menu.DesignHeight();
  const double centre = menu.DesignWidth() / 2.0;
  // The Replays button of the page column (design x centre - 450..-220, y 362..402), which
  // points the file chooser at the replays and scans them.
  Frame();
  ClickInFrames(static_cast<int>((centre - 335) * toPixels), static_cast<int>(382 * toPixels));
  Frame();
  Frame();
  ASSERT_EQ(menu.SettingAt(600)->GetInt(), 5) << "the replays page";
  UI_List* replays = ListWindow(menu, 65);
  UI_List* scenarios = ListWindow(menu, 53);
  ASSERT_NE(replays, nullptr);
  ASSERT_NE(scenarios, nullptr);
  ASSERT_EQ(replays->itemCount, kReplays);
  const int shown = replays->visibleRows;
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, kReplays / 2) << "the list must need at least two pages down";
  EXPECT_EQ(replays->firstRow, 0);

  const auto press = [&](double designX) {
    ClickInFrames(static_cast<int>((centre + designX) * toPixels), static_cast<int>(606 * toPixels));
    Frame();
  };
  int expected = 0;
  for (int page = 1; expected + shown < kReplays; ++page) {
    SCOPED_TRACE(page);
    press(400);
    expected = std::min(expected + shown, kReplays - shown);
    EXPECT_EQ(replays->firstRow, expected);
    if (replays->firstRow != expected) break;
  }
  EXPECT_EQ(replays->firstRow + replays->visibleRows, kReplays) << "the last replay is in view";
  press(400);
  EXPECT_EQ(replays->firstRow + replays->visibleRows, kReplays) << "Down at the end stays";
  while (replays->firstRow > 0) {
    const int before = replays->firstRow;
    press(328);
    ASSERT_EQ(replays->firstRow, std::max(before - shown, 0));
  }
  EXPECT_EQ(scenarios->firstRow, 0);
  EXPECT_FALSE(menu.SettingBool(224));
  EXPECT_FALSE(menu.SettingBool(225));
}

// Three profiles with "bob" remembered as the one in use: the profiles page marks bob's row
// with the selection bar from the start, as a click on it would. Ann's row chosen with a
// click and deleted with the page's Delete pressed twice leaves bob's row marked again. The
// bar is the skin's third colour (70, 110, 200 at alpha 110) over the list's well, which an
// unmarked row shows at the same place. A profile made while the client runs is listed when
// the menu comes back.
TEST_F(ScenarioListStart, TheProfileListMarksTheProfileInUse) {
  std::filesystem::create_directories(Folder() + "/profiles");
  const std::vector<uint8_t> bytes = EncodeProfileFile(ProfileFile{});
  for (const char* name : {"ann", "bob", "carl"})
    testing_support::WriteFile(Folder() + "/profiles/" + name + ".plr", std::string(bytes.begin(), bytes.end()));
  program->profiles->RescanProfiles();
  configuration.Set(ClientProgram::kChosenProfileKey, "bob");
  program->OpenFirstScreen(nullptr, false);
  ASSERT_TRUE(program->root);
  InterfaceRoot& menu = *program->root;
  ASSERT_EQ(program->profiles->SelectedName(), "bob");
  menu.SetSettingInt(600, 2);  // the profiles page
  Frame();
  Frame();
  UI_List* list = ListWindow(menu, 35);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->visibleRows, 3);
  const double toPixels = static_cast<double>(kHeight) / menu.DesignHeight();
  // A pixel of row i's bar band (rows from 0.25 to 1.25 line heights below the row's top),
  // right of every name.
  const auto rowPixel = [&](int32_t row) {
    const double y = list->rect.y + (row - list->firstRow + 0.75) * list->LineHeight();
    const int px = static_cast<int>((list->rect.x + list->rect.width - 20) * toPixels);
    const int py = static_cast<int>(y * toPixels);
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(px, kHeight - 1 - py, 1, 1);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto marked = [&](const std::array<int, 3>& well, const std::array<int, 3>& row) {
    constexpr std::array<int, 3> kBar = {70, 110, 200};
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(row[c] - (well[c] * 145 + kBar[c] * 110) / 255) > 3) return false;
    return true;
  };
  EXPECT_EQ(list->selected, 1) << "bob's row";
  EXPECT_TRUE(menu.SettingBool(159));
  const std::array<int, 3> well = rowPixel(0);
  EXPECT_TRUE(marked(well, rowPixel(1))) << "bob's row is marked";
  EXPECT_FALSE(marked(well, rowPixel(2))) << "carl's row is not";

  // Ann's row, then Delete (design x centre + 120..260, y 590..626) twice: asked, then done.
  const double annY = list->rect.y + (0 - list->firstRow + 0.5) * list->LineHeight();
  Click(static_cast<int>((list->rect.x + 40) * toPixels), static_cast<int>(annY * toPixels));
  ASSERT_EQ(list->selected, 0);
  const double centre = menu.DesignWidth() / 2.0;
  for (int press = 0; press < 2; ++press) {
    ClickInFrames(static_cast<int>((centre + 190) * toPixels), static_cast<int>(608 * toPixels));
    Frame();
  }
  ASSERT_EQ(program->profiles->Profiles().Find("ann"), -1) << "ann deleted";
  EXPECT_EQ(program->profiles->SelectedName(), "bob");
  Frame();
  EXPECT_EQ(list->selected, 0) << "bob's row, now the first";
  const std::array<int, 3> emptyRow = rowPixel(2);
  EXPECT_TRUE(marked(emptyRow, rowPixel(0))) << "bob's row is marked";
  EXPECT_FALSE(marked(emptyRow, rowPixel(1))) << "carl's row is not";

  // A profile copied in while the client runs (by another client, by hand) is listed when the
  // menu comes back, bob's row still the one marked; bob's file gone, no profile is in use.
  const std::string profiles = Folder() + "/profiles/";
  testing_support::WriteFile(profiles + "abe.plr", std::string(bytes.begin(), bytes.end()));
  const auto backToMenu = [&] {
    PendingRequest = RequestCode::kMainMenu;
    program->RunPendingRequest();
    Frame();
    return ListWindow(*program->root, 35);
  };
  const UI_List* again = backToMenu();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(program->profiles->Profiles().Count(), 3u);
  EXPECT_EQ(again->selected, 1) << "bob's row, below abe's";
  EXPECT_EQ(*program->root->SettingAt(158)->GetString(), "bob");
  std::filesystem::remove(profiles + "bob.plr");
  again = backToMenu();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(program->profiles->Profiles().Count(), 2u);
  EXPECT_EQ(again->selected, -1);
  EXPECT_FALSE(program->root->SettingBool(157));
}

}  // namespace
