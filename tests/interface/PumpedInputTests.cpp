// SDL events through the event pump and the window procedure into a live root: the menu's
// button pictures follow the mouse, a built-in window gets its clicks, the game skin's
// console output takes them only while it holds lines, every row of the allies panel takes
// its own (on past the panel's edge where its line runs on), the host of a network game is
// asked before Esc or the close box ends it for the others (not once its engine is gone, still
// after it resigned), a joiner whose link broke reconnects with the button under the error, a
// drag box ends when the window loses the focus, a drag let go over Quit does not quit, the
// first click after a release over another window is a click, Space held queues orders on a
// real Tidewarden, out of the game or once that engine died the bar's controls and the orders
// say why they do nothing, the view's speeds and Resign under the bar reach the engine, and a
// long line typed on the menu's console stands still while its caret blinks.
#include <GL/gl.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "../session/LobbySupport.h"
#include "DemoOnEngine.h"
#include "DemoWorldOnEngine.h"
#include "GLTestSupport.h"
#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/GameSettingsView.h"
#include "interface/InterfaceRoot.h"
#include "panels/PlayerPanels.h"
#include "panels/UnitPanelControls.h"
#include "net/MessageClient.h"
#include "platform/GLWindow.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "TestSupport.h"
#include "session/PendingRequest.h"
#include "session/ProfileManager.h"
#include "SkinWindows.h"
#include "XWindowClose.h"
#include "session/LocalPlayerState.h"
#include "sys/Clock.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

class Probe : public UI_BuiltInWindowBase {
 public:
  explicit Probe(std::vector<std::string>& calls) : calls_(calls) {}
  void OnLeftButtonDown(bool doubleClick) override { calls_.push_back(doubleClick ? "down double" : "down"); }
  void OnLeftButtonUp() override { calls_.push_back("up"); }
  void OnRightButtonDown() override { calls_.push_back("right down"); }
  void OnMiddleButtonUp() override { calls_.push_back("middle up"); }
  void OnMouseWheel(float amount) override { calls_.push_back("wheel " + std::to_string(amount)); }

 private:
  std::vector<std::string>& calls_;
};

class PumpedInput : public gltest::GLTest {
 protected:
  PumpedInput() : GLTest(kWidth, kHeight) {}
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = 0;
    configuration = Configuration::ReadFromFolder(Folder());
    program = std::make_unique<ClientProgram>(configuration, 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    program.reset();
    GLTest::TearDown();
  }
  void PumpAndDispatch() {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) MainWindowProc(*program, event);
  }

  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
};

TEST_F(PumpedInput, ABuiltInWindowTakesPumpedClicks) {
  SkinFile skin;
  skin.designWidth = 200;  // half the pixels: design = pixels / 2
  skin.designHeight = 150;
  skin.windowCount = 1;
  skin.parents = {0};
  skin.script = {18, 50};
  std::string error;
  program->root =
      InterfaceRoot::CreateFromSkin(kWidth, kHeight, "t.skn", skin, 0, 0, 1.0f, nullptr, nullptr, false, error);
  ASSERT_TRUE(program->root) << error;
  InterfaceRoot& root = *program->root;
  WindowRecord& w = root.Window(1);
  w.x = 50;
  w.y = 50;
  w.width = 20;
  w.height = 20;
  w.definition = 0;
  std::vector<std::string> calls;
  ASSERT_TRUE(root.SetBuiltInWindow(50, std::make_unique<Probe>(calls)));

  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 120, 120);  // design 60, 60: inside
  gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 2, 120, 120);
  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 139, 139);  // design 69.5: inside
  gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 1, 139, 139);
  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 140, 140);  // design 70: on the edge
  PumpAndDispatch();
  EXPECT_EQ(calls, (std::vector<std::string>{"down double", "up", "right down", "middle up"}));
  EXPECT_TRUE(root.SettingBool(9));
  EXPECT_FALSE(root.SettingBool(10));  // the last press was a single click
}

TEST_F(PumpedInput, TheMenuButtonLightsUnderThePumpedMouse) {
  std::string error;
  program->root = InterfaceRoot::Create(kWidth, kHeight, std::string(VORLEN_BUILT_SKINS) + "/menu.skn", 0, 0, 1.0f,
                                        &configuration, nullptr, false, error);
  ASSERT_TRUE(program->root) << error;
  InterfaceRoot& root = *program->root;
  // 400 x 300 pixels: design 1024 x 768 (width 768 x 400 / 300), 0.390625 pixels per unit.
  ASSERT_EQ(root.DesignWidth(), 1024);
  const double scale = 300.0 / 768.0;
  // The first page button, "Start a scenario": design 62..292 x 170..210.
  const int buttonX = static_cast<int>((512 - 450 + 100) * scale);
  const int buttonY = static_cast<int>((170 + 20) * scale);
  gltest::PushMouseMove(buttonX, buttonY);
  PumpAndDispatch();
  // Two frames: the first run places the windows, whose hover the next run sees.
  root.ApplySettingChanges(1000);
  root.settingsChanged = true;
  root.ApplySettingChanges(1033);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  root.DrawWindows(1000);
  // The lit edge ("texture edge-lit 4 4", "fill 255 220 120 255"), 4 units wide, at the button's
  // left edge; the face inside it is unlit.
  const int edgeX = static_cast<int>(std::ceil((512 - 450) * scale));
  const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(edgeX, kHeight - 1 - buttonY, 1, 1);
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[2], 170);
}


// The menu's text line as a player uses it, with pumped clicks, typing and keys: a refused
// profile name says why above the line; Enter on the profiles page creates as the button does;
// Escape while the line has the keyboard leaves the line and its page instead of quitting;
// Escape on a page without it quits.
TEST_F(PumpedInput, TheMenusTextLineTellsARefusedNameAndEscapeLeavesIt) {
  testing_support::TempDir user;
  ProfileManager profiles(user.Path(), user.Path());
  std::string error;
  program->root = InterfaceRoot::Create(kWidth, kHeight, std::string(VORLEN_BUILT_SKINS) + "/menu.skn", 0, 0, 1.0f,
                                        &configuration, nullptr, false, error);
  ASSERT_TRUE(program->root) << error;
  InterfaceRoot& root = *program->root;
  root.reactionLinks.profiles = &profiles;
  uint32_t now = 1000;
  const auto settle = [&] {
    for (int i = 0; i < 8 && root.settingsChanged; ++i) root.ApplySettingChanges(now += 33);
  };
  settle();
  const double scale = 300.0 / 768.0;  // pixels per design unit
  const auto click = [&](int designX, int designY) {
    const int x = static_cast<int>(designX * scale), y = static_cast<int>(designY * scale);
    gltest::PushMouseMove(x, y);
    PumpAndDispatch();
    root.settingsChanged = true;
    settle();
    gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y);
    gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, x, y);
    PumpAndDispatch();
    settle();
  };
  // The input line (built-in 32) and the window that shows the refusal (setting 213).
  size_t line = 0, message = 0;
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at == WindowRecord::kNone || size_t{at} + 8 > root.Script().size()) continue;
    if (root.Script()[at] == 18 && root.Script()[at + 1] == 32) line = i;
    if (root.Script()[at] == 26 && (root.Script()[at + 6] | root.Script()[at + 7] << 8) == SettingIndex::kProfileError)
      message = i;
  }
  ASSERT_NE(line, 0u);
  ASSERT_NE(message, 0u);
  const auto shown = [&](size_t i) { return root.GetWindowRect(i).width > 0 && root.GetWindowRect(i).height > 0; };

  // The Profiles page (its button at design 62..292 x 218..258), a name typed, then Create
  // (design 482..622 x 590..626).
  PendingRequest = RequestCode::kNone;
  click(177, 238);
  ASSERT_TRUE(shown(line));
  gltest::PushText("a/b");
  PumpAndDispatch();
  EXPECT_EQ(root.HintText(), "a/b");
  click(552, 608);
  const std::string* why = root.SettingAt(SettingIndex::kProfileError)->GetString();
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "A profile name cannot hold the character /.");
  EXPECT_TRUE(shown(message));
  EXPECT_EQ(profiles.Profiles().Count(), 0u);
  // The refused name stays in the line to be mended, not typed again.
  EXPECT_EQ(root.HintText(), "a/b");

  // Escape while typing: the line and its page go, the program stays.
  gltest::PushText("Tom");
  PumpAndDispatch();
  EXPECT_EQ(root.HintText(), "a/bTom");
  gltest::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  PumpAndDispatch();
  settle();
  EXPECT_EQ(PendingRequest, RequestCode::kNone) << "Escape in the text line does not quit";
  EXPECT_EQ(root.HintText(), "");
  EXPECT_FALSE(shown(line));
  EXPECT_FALSE(shown(message));

  // A name that is taken: the profile is made and no refusal shows.
  click(177, 238);
  gltest::PushText("Tom");
  PumpAndDispatch();
  click(552, 608);
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
  EXPECT_EQ(*root.SettingAt(SettingIndex::kProfileError)->GetString(), "");
  // Create selects the new profile, shows it as the current one and empties the line.
  EXPECT_EQ(profiles.SelectedName(), "Tom");
  EXPECT_TRUE(root.SettingBool(157));
  EXPECT_EQ(*root.SettingAt(158)->GetString(), "Tom");
  EXPECT_EQ(root.HintText(), "");

  // Enter on the profiles page is Create: a refused name stays in the line with its reason, a
  // taken one makes and selects the profile and empties the line.
  gltest::PushText("x/y");
  PumpAndDispatch();
  gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  PumpAndDispatch();
  settle();
  EXPECT_EQ(*root.SettingAt(SettingIndex::kProfileError)->GetString(), "A profile name cannot hold the character /.");
  EXPECT_EQ(root.HintText(), "x/y");
  EXPECT_EQ(profiles.Profiles().Count(), 1u);
  for (int i = 0; i < 3; ++i) gltest::PushKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  gltest::PushText("Ann");
  gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  PumpAndDispatch();
  settle();
  EXPECT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_EQ(profiles.SelectedName(), "Ann");
  EXPECT_EQ(*root.SettingAt(SettingIndex::kProfileError)->GetString(), "");
  EXPECT_EQ(root.HintText(), "");
  // Enter on an empty line makes nothing (it uses the chosen profile, Ann's row if any).
  gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  PumpAndDispatch();
  settle();
  EXPECT_EQ(profiles.Profiles().Count(), 2u);
  EXPECT_EQ(profiles.SelectedName(), "Ann");

  // Escape on the welcome page quits.
  gltest::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  PumpAndDispatch();
  settle();
  gltest::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  PumpAndDispatch();
  settle();
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  PendingRequest = RequestCode::kNone;
}

// The game skin over the pumped window, and presses at design points through SDL events.
// The pointer and focus events of the press and drag tests, told apart from the real ones of a
// display shared with other tests (a pointer moved over this window, a focus taken by another
// one): only the pushed ones reach the window while a PushedPointerOnly lives.
constexpr Uint32 kPushedPointer = 0x7E57;

class PushedPointerOnly {
 public:
  PushedPointerOnly() { SDL_SetEventFilter(&Keep, nullptr); }
  ~PushedPointerOnly() { SDL_SetEventFilter(nullptr, nullptr); }

 private:
  static int Keep(void*, SDL_Event* e) {
    switch (e->type) {
      case SDL_MOUSEMOTION: return e->motion.which == kPushedPointer;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: return e->button.which == kPushedPointer;
      case SDL_WINDOWEVENT:
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST || e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            e->window.event == SDL_WINDOWEVENT_ENTER || e->window.event == SDL_WINDOWEVENT_LEAVE)
          return e->window.data1 == static_cast<Sint32>(kPushedPointer);
        return 1;
      default: return 1;
    }
  }
};

class PumpedGameSkin : public PumpedInput {
 protected:
  void SetUp() override {
    PumpedInput::SetUp();
    if (HasFatalFailure()) return;
    std::string error;
    program->root = InterfaceRoot::Create(kWidth, kHeight, std::string(VORLEN_BUILT_SKINS) + "/game.skn", 0, 0,
                                          1.0f, &configuration, nullptr, true, error);
    ASSERT_TRUE(program->root) << error;
    program->root->setCursorPosition = [](int32_t, int32_t) {};
    Settle();
    view = skin_windows::BuiltInWindowIndex(Root(), 1);
    ASSERT_NE(view, 0u);
  }
  InterfaceRoot& Root() { return *program->root; }
  void Settle() {
    Root().settingsChanged = true;
    for (int i = 0; i < 8 && Root().settingsChanged; ++i) Root().ApplySettingChanges(now += 33);
  }
  // Esc pressed through SDL: the request it left (none while a question asks first).
  int32_t PressEscape() {
    PendingRequest = RequestCode::kNone;
    gltest::PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    PumpAndDispatch();
    Settle();
    return PendingRequest;
  }
  // Whether a left press at the design point reached the game view: it anchors a drag box
  // where the button went down. The window under the point is left in `hit`.
  bool ViewTakesPress(double designX, double designY, size_t& hit) {
    const int x = static_cast<int>(designX * kWidth / Root().DesignWidth());
    const int y = static_cast<int>(designY * kHeight / Root().DesignHeight());
    PushedPointerOnly pushedOnly;
    gltest::PushMouseMove(x, y, kPushedPointer);
    PumpAndDispatch();
    Settle();
    hit = Root().HitTestWindows();
    gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y, kPushedPointer);
    PumpAndDispatch();
    const bool anchored = Root().pressActive && Root().pressX == x && Root().pressY == y;
    gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, x, y, kPushedPointer);
    PumpAndDispatch();
    Settle();
    return anchored;
  }

  // A press and release of `button` at a point of the design, through SDL's pump: the mouse
  // moves there first, and the script runs after each event.
  void ClickAt(double designX, double designY, Uint8 button = SDL_BUTTON_LEFT) {
    const int x = static_cast<int>(designX * kWidth / Root().DesignWidth());
    const int y = static_cast<int>(designY * kHeight / Root().DesignHeight());
    const PushedPointerOnly pushedOnly;
    gltest::PushMouseMove(x, y, kPushedPointer);
    PumpAndDispatch();
    Settle();
    gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, button, 1, x, y, kPushedPointer);
    PumpAndDispatch();
    Settle();
    gltest::PushMouseButton(SDL_MOUSEBUTTONUP, button, 1, x, y, kPushedPointer);
    PumpAndDispatch();
    Settle();
  }
  // Where Resign stands (110 x 24 design units, 124 left of the right edge, 43 down), and
  // whether its question shows (320 x 44, 330 left of the right edge, 160 down).
  void ClickResign() { ClickAt(Root().DesignWidth() - 124.0 + 55.0, 55.0); }
  bool ResignQuestionShown() {
    if (!Root().SettingBool(kResignAsked)) return false;
    for (size_t i = 1; i < Root().WindowCount(); ++i) {
      const WindowRect r = Root().GetWindowRect(i);
      if (r.x == Root().DesignWidth() - 330.0f && r.y == 160.0f && r.width == 320.0f && r.height == 44.0f) return true;
    }
    return false;
  }
  static constexpr uint16_t kResignAsked = 609;

  // The unit panels built on the skin; the allies panel's window index, 0 when it is missing or
  // the skin's first font is not the 16-unit line its rows are counted in.
  size_t BuildAlliesPanel() {
    panels::BuildUnitPanels(Root());
    const render::Font* font = Root().FontAt(0);
    if (font == nullptr || font->Size() != kAlliesLine) return 0;
    return skin_windows::BuiltInWindowIndex(Root(), 19);
  }

  static constexpr float kAlliesLine = 16.0f;
  size_t view = 0;
  uint32_t now = 1000;
};

// The console output lies over the game view (design 430..10 from the right, 446..334 above
// the bottom). Empty, it draws nothing, so a press there reaches the view and anchors a drag
// box; once it holds lines it takes the press; emptied (reaction 183) it gives the place back.
TEST_F(PumpedGameSkin, AnEmptyConsoleOutputLeavesItsClicksToTheGameView) {
  InterfaceRoot& root = Root();
  const size_t output = skin_windows::BuiltInWindowIndex(root, ConsoleWindowId::kOutput);
  ASSERT_NE(output, 0u);
  // In the output's rectangle.
  const double x = root.DesignWidth() - 100.0, y = root.DesignHeight() - 390.0;
  size_t hit = 0;
  EXPECT_TRUE(ViewTakesPress(x, y, hit)) << "the empty output leaves the press to the view";
  EXPECT_EQ(hit, view);

  ConsoleOutput(root)->AppendText("Game Paused.\n");
  Settle();
  const WindowRect shown = root.GetWindowRect(output);
  EXPECT_FLOAT_EQ(shown.x, root.DesignWidth() - 430.0f);
  EXPECT_FLOAT_EQ(shown.y, root.DesignHeight() - 446.0f);
  EXPECT_FLOAT_EQ(shown.width, 420.0f);
  EXPECT_FLOAT_EQ(shown.height, 112.0f);
  EXPECT_FALSE(ViewTakesPress(x, y, hit)) << "the output with a line takes the press";
  EXPECT_EQ(hit, output);

  root.SetSettingBool(183, 1);  // the console emptied
  Settle();
  EXPECT_TRUE(ViewTakesPress(x, y, hit));
  EXPECT_EQ(hit, view);
}

// The allies panel (design 8..208 across, 158..218 down) draws nothing against the computer:
// then a press there reaches the game view; with another named player, the time-outs left
// or a pause taken it takes the press.
TEST_F(PumpedGameSkin, AnEmptyAlliesPanelLeavesItsClicksToTheGameView) {
  InterfaceRoot& root = Root();
  const size_t allies = skin_windows::BuiltInWindowIndex(root, 19);
  ASSERT_NE(allies, 0u);
  const double x = 150.0, y = 180.0;
  size_t hit = 0;
  EXPECT_TRUE(ViewTakesPress(x, y, hit)) << "no player state: nothing to list";
  EXPECT_EQ(hit, view);
  LocalPlayerState player(2, 0);
  root.localPlayer = &player;
  player.displayNames[0] = "anna";  // the viewed player is not listed
  EXPECT_TRUE(ViewTakesPress(x, y, hit)) << "only the viewed player named";
  EXPECT_EQ(hit, view);
  player.displayNames[1] = "bert";
  EXPECT_FALSE(ViewTakesPress(x, y, hit)) << "another named player is listed";
  EXPECT_EQ(hit, allies);
  const WindowRect shown = root.GetWindowRect(allies);
  EXPECT_FLOAT_EQ(shown.x, 8.0f);
  EXPECT_FLOAT_EQ(shown.y, 158.0f);
  EXPECT_FLOAT_EQ(shown.width, 200.0f);
  EXPECT_FLOAT_EQ(shown.height, 60.0f);
  player.displayNames[1].clear();
  EXPECT_TRUE(ViewTakesPress(x, y, hit)) << "the other player gone";
  EXPECT_EQ(hit, view);
  root.localPlayer = nullptr;
}

// The allies panel lists a row per other named player, one line of the skin's first font
// (16 units) each from its top at design y 158; its skin rectangle is 60 units tall, a little
// over three rows. In a game of seven every listed row takes its click and chooses its player,
// the fifth as well as the first; a press under the last row still reaches the game view.
TEST_F(PumpedGameSkin, EveryListedAlliesRowTakesItsClick) {
  InterfaceRoot& root = Root();
  const size_t allies = BuildAlliesPanel();
  ASSERT_NE(allies, 0u);
  constexpr float kLine = kAlliesLine;
  LocalPlayerState player(12, 0);
  root.localPlayer = &player;
  // Named slots with gaps: the viewed player 0 is not listed, so the rows are 1, 2, 4, 6, 7, 9.
  const uint32_t named[] = {0, 1, 2, 4, 6, 7, 9};
  for (uint32_t p : named) player.displayNames[p] = "player " + std::to_string(p);
  const uint32_t listed[] = {1, 2, 4, 6, 7, 9};
  Settle();
  root.DrawWindows(now);  // the panel keeps the rectangle it is drawn in
  for (size_t row = 1; row <= std::size(listed); ++row) {
    player.alliesPanelPlayer = -1;
    // The middle of row r: (r - 0.25) lines down, where its icon's middle stands.
    const double y = 158.0 + (static_cast<double>(row) - 0.25) * kLine;
    size_t hit = 0;
    EXPECT_FALSE(ViewTakesPress(100.0, y, hit)) << "row " << row;
    EXPECT_EQ(hit, allies) << "row " << row;
    EXPECT_EQ(player.alliesPanelPlayer, static_cast<int32_t>(listed[row - 1])) << "row " << row;
  }
  player.alliesPanelPlayer = -1;
  size_t hit = 0;
  EXPECT_TRUE(ViewTakesPress(100.0, 158.0 + 7.5 * kLine, hit)) << "under the last row";
  EXPECT_EQ(hit, view);
  EXPECT_EQ(player.alliesPanelPlayer, -1);
  root.localPlayer = nullptr;
}

// A listed player's line runs on past the allies panel's right edge (design 208): a press on
// that text takes the row and chooses its player, as a press inside the panel does; a press
// right of where a short line ends, or far right of the long one, still reaches the game view.
TEST_F(PumpedGameSkin, AnAlliesLinePastThePanelsEdgeTakesItsClick) {
  InterfaceRoot& root = Root();
  const size_t allies = BuildAlliesPanel();
  ASSERT_NE(allies, 0u);
  constexpr float kLine = kAlliesLine;
  LocalPlayerState player(3, 0);
  root.localPlayer = &player;
  player.displayNames[0] = "me";
  player.displayNames[1] = "Bartholomew of the Long Name";
  player.displayNames[2] = "bo";
  Settle();
  root.DrawWindows(now);
  // The long line starts one line right of the panel's left edge and reaches well past 340;
  // the short one ends before 300.
  const render::Font& font = *root.FontAt(0);
  ASSERT_GT(8.0 + kLine + font.TextWidth(panels::AlliesLine(player, 1)), 360.0);
  ASSERT_LT(8.0 + kLine + font.TextWidth(panels::AlliesLine(player, 2)), 300.0);
  struct Case {
    const char* label;
    double x;
    int row;          // 1 or 2: the row's middle
    int32_t chosen;   // -1: the game view takes the press
  };
  for (const Case& c : {Case{"inside the panel", 100.0, 1, 1}, Case{"on the long line past the edge", 240.0, 1, 1},
                        Case{"on the long line's far part", 340.0, 1, 1}, Case{"right of the long line", 700.0, 1, -1},
                        Case{"right of the short line", 300.0, 2, -1}, Case{"inside the panel, short line", 100.0, 2, 2}}) {
    player.alliesPanelPlayer = -1;
    const double y = 158.0 + (static_cast<double>(c.row) - 0.25) * kLine;
    size_t hit = 0;
    const bool toView = ViewTakesPress(c.x, y, hit);
    EXPECT_EQ(toView, c.chosen < 0) << c.label;
    EXPECT_EQ(hit, c.chosen < 0 ? view : allies) << c.label;
    EXPECT_EQ(player.alliesPanelPlayer, c.chosen) << c.label;
  }
  root.localPlayer = nullptr;
}

// A network game of the demo on the real engine, in a home of its own: a host and a joiner
// seated through the lobby, the engine launched by the host and both joined to it, each side
// with its client game over its own engine link.
struct NetworkDemo {
  testing_support::TempDir home;
  testing_support::ScopedHome scopedHome{home.Path()};
  std::filesystem::path previous = std::filesystem::current_path();
  lobbytest::Peer host{"Hosting", testing_support::FreePort()}, ann{"Joining"};
  std::unique_ptr<ClientGame> hostGame, annGame;
  MessageClient hostLink, annLink;

  // Fails the calling test fatally when a step fails: call it through ASSERT_NO_FATAL_FAILURE.
  void Start() {
    testing_support::UseProgramHome(home.Path());
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
    GameSessionSettings settings = host->Settings();
    settings.enginePath = VORLEN_TIDEWARDEN;
    host.session = std::make_unique<GameSession>(settings, 0, SessionLinks{{}, &host.pending, {}, {}, {}, {}, nullptr});
    host->profileName = "Hosting";
    ASSERT_NO_FATAL_FAILURE(lobbytest::HostJoinAndLaunch(host, ann, "levels/demo.tsc", "Network demo"));
    std::string error;
    for (auto [peer, game, link] : {std::tuple{&host, &hostGame, &hostLink}, std::tuple{&ann, &annGame, &annLink}}) {
      *game = ClientGame::Open("levels/demo.tsc", false, true, error);
      ASSERT_TRUE(*game) << error;
      (*game)->SetScenario(host->Scenario(), (*peer)->localPlayer);
      ASSERT_TRUE((*peer)->ConnectToEngine(*link, (*peer)->Signature()));
      (*game)->SetEngine(link);
    }
    ASSERT_TRUE(Pump([&] { return Joined(hostGame->LocalPlayer(), ann->localPlayer); }));
  }
  // Both sides' sessions and games step until `done`.
  bool Pump(const std::function<bool()>& done) {
    return lobbytest::PumpUntil({&host, &ann}, [&] {
      hostGame->Update();
      annGame->Update();
      return done();
    }, testing_support::LimitMs(15000));
  }
  static bool Joined(const LocalPlayerState& player, uint32_t p) { return ((player.rosterWord >> p) & 1u) != 0; }
  ~NetworkDemo() {
    for (ClientGame* game : {hostGame.get(), annGame.get()})
      if (game) game->SetEngine(nullptr);
    hostLink.Close();
    annLink.Close();
    if (host.session) host->StopEngine();
    std::filesystem::current_path(previous);
  }
};

// The root shows the network game as its host plays it.
void ShowHostOf(InterfaceRoot& root, NetworkDemo& demo) {
  root.localPlayer = &demo.hostGame->LocalPlayer();
  root.reactionLinks.session = demo.host.session.get();
  root.reactionLinks.engineLink = &demo.hostLink;
  root.reactionLinks.game = demo.hostGame.get();
}

// The host of a network game on the real engine, a joiner in it: Esc asks once that leaving
// ends the game for every player and stays in the game; Esc again leaves. Once the joiner has
// left, Esc leaves at once.
TEST_F(PumpedGameSkin, TheHostIsAskedOnceBeforeLeavingAGameOthersPlay) {
  InterfaceRoot& root = Root();
  NetworkDemo demo;
  ASSERT_NO_FATAL_FAILURE(demo.Start());
  ShowHostOf(root, demo);
  // The question's window: 320 wide, 44 tall (two lines), 160 down from the top, 330 left of
  // the right edge; empty, 0 x 0.
  auto questionShown = [&] {
    for (size_t i = 1; i < root.WindowCount(); ++i) {
      const WindowRect r = root.GetWindowRect(i);
      if (r.x == root.DesignWidth() - 330.0f && r.y == 160.0f && r.width == 320.0f && r.height == 44.0f) return true;
    }
    return false;
  };
  EXPECT_FALSE(questionShown());

  EXPECT_EQ(PressEscape(), RequestCode::kNone) << "the first Esc asks";
  EXPECT_EQ(*root.SettingAt(SettingIndex::kLeaveQuestion)->GetString(), BuiltInReactions::kLeaveQuestionText);
  EXPECT_TRUE(questionShown());
  EXPECT_EQ(PressEscape(), RequestCode::kMainMenu) << "Esc again leaves";
  EXPECT_EQ(*root.SettingAt(SettingIndex::kLeaveQuestion)->GetString(), "");
  EXPECT_FALSE(questionShown());

  // Once the joiner has resigned and the host is beaten, no one's game is left to end: Esc
  // leaves at once.
  LocalPlayerState& seen = *root.localPlayer;
  const uint16_t victories = seen.victoryMask, defeats = seen.defeatMask;
  seen.victoryMask = static_cast<uint16_t>(victories | (1u << demo.ann->localPlayer));
  seen.defeatMask = static_cast<uint16_t>(defeats | (1u << seen.LocalPlayer()));
  EXPECT_EQ(PressEscape(), RequestCode::kMainMenu) << "the game is over for every player";
  EXPECT_FALSE(questionShown());
  seen.victoryMask = victories;
  seen.defeatMask = defeats;

  demo.annGame->SetEngine(nullptr);
  demo.annLink.Close();
  ASSERT_TRUE(demo.Pump([&] { return !NetworkDemo::Joined(demo.hostGame->LocalPlayer(), demo.ann->localPlayer); }));
  EXPECT_EQ(PressEscape(), RequestCode::kMainMenu) << "alone in the game, Esc leaves at once";

  root.localPlayer = nullptr;
  root.reactionLinks = {};
  PendingRequest = RequestCode::kNone;
}

// The host of a network game on the real engine resigns with the bar's Resign, pressed twice:
// the engine takes the host out of the game and tells both players. The joiner's allies panel
// says the host surrendered; the host reads that it resigned, and since the joiner still plays
// on the host's engine, Esc asks before leaving, as it did before the resignation.
TEST_F(PumpedGameSkin, AHostWhoResignedIsStillAskedBeforeEndingTheGameOthersPlay) {
  InterfaceRoot& root = Root();
  NetworkDemo demo;
  ASSERT_NO_FATAL_FAILURE(demo.Start());
  ShowHostOf(root, demo);
  Settle();
  const uint32_t hostSeat = demo.host->localPlayer;
  LocalPlayerState& hostSees = demo.hostGame->LocalPlayer();
  LocalPlayerState& annSees = demo.annGame->LocalPlayer();
  ASSERT_EQ(panels::AlliesLine(annSees, hostSeat).find("surrendered"), std::string::npos);

  ClickResign();
  EXPECT_TRUE(ResignQuestionShown()) << "the first press asks";
  ClickResign();
  EXPECT_FALSE(ResignQuestionShown());
  ASSERT_TRUE(demo.Pump([&] { return hostSees.OutOfTheGame() && ((annSees.victoryMask >> hostSeat) & 1u) != 0; }))
      << "the engine tells both players";
  EXPECT_EQ(panels::AlliesLine(annSees, hostSeat), hostSees.displayNames[hostSeat] + ": surrendered ");
  EXPECT_FALSE(annSees.OutOfTheGame()) << "the joiner plays on";
  // What the program's outlet writes from the host's game: the host resigned.
  root.SetSettingInt(52, 1);
  Settle();
  const size_t resigned = skin_windows::TextWindowIndex(root, "You resigned. Menu or Escape leads back.");
  ASSERT_NE(resigned, 0u);
  EXPECT_GT(root.GetWindowRect(resigned).width, 0.0f);
  const size_t victory = skin_windows::TextWindowIndex(root, "Victory! Menu or Escape leads back.");
  ASSERT_NE(victory, 0u);
  EXPECT_EQ(root.GetWindowRect(victory).width, 0.0f) << "giving up is no victory";

  EXPECT_EQ(PressEscape(), RequestCode::kNone) << "the joiner still plays: the first Esc asks";
  EXPECT_EQ(*root.SettingAt(SettingIndex::kLeaveQuestion)->GetString(), BuiltInReactions::kLeaveQuestionText);
  EXPECT_EQ(PressEscape(), RequestCode::kMainMenu) << "Esc again leaves";

  root.localPlayer = nullptr;
  root.reactionLinks = {};
  PendingRequest = RequestCode::kNone;
}

// The host's question before leaving a game others play stands only while it holds: once the
// host's engine dies under the game (killed) it goes from the screen, and Esc leaves at once.
TEST_F(PumpedGameSkin, TheHostsLeaveQuestionGoesWithTheEngine) {
  InterfaceRoot& root = Root();
  NetworkDemo demo;
  ASSERT_NO_FATAL_FAILURE(demo.Start());
  ShowHostOf(root, demo);
  const auto question = [&] { return *root.SettingAt(SettingIndex::kLeaveQuestion)->GetString(); };
  EXPECT_EQ(PressEscape(), RequestCode::kNone) << "the first Esc asks";
  ASSERT_EQ(question(), BuiltInReactions::kLeaveQuestionText);

  const pid_t engine = demo.host->EnginePid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(kill(engine, SIGKILL), 0);
  ASSERT_TRUE(demo.Pump([&] { return demo.hostGame->ConnectionLost(); }));
  root.SetSettingBool(53, 1);  // what the program's outlet sets from the game's report
  Settle();
  EXPECT_EQ(question(), "") << "no game is left to end for the others";
  EXPECT_EQ(PressEscape(), RequestCode::kMainMenu) << "Esc leaves at once";

  root.localPlayer = nullptr;
  root.reactionLinks = {};
  PendingRequest = RequestCode::kNone;
}

// The window's close box, as a desktop sends it (WM_DELETE_WINDOW through the X server), asks
// the host of a network game others play the same question as Quit, once, and stays in the
// game; the close box again quits.
TEST_F(PumpedGameSkin, TheHostsCloseBoxAsksOnceBeforeEndingAGameOthersPlay) {
  InterfaceRoot& root = Root();
  NetworkDemo demo;
  ASSERT_NO_FATAL_FAILURE(demo.Start());
  ShowHostOf(root, demo);
  const auto question = [&] { return *root.SettingAt(SettingIndex::kLeaveQuestion)->GetString(); };
  // Pumps until the close request has been dispatched: the question asked or a request made.
  const auto closeBox = [&] {
    PendingRequest = RequestCode::kNone;
    const std::string before = question();
    EXPECT_TRUE(xclose::SendDeleteWindow("Vorlen", getpid()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (PendingRequest == RequestCode::kNone && question() == before && std::chrono::steady_clock::now() < until)
      PumpAndDispatch();
    // One pump takes every event SDL makes of the one close (the window's, and any quit).
    Settle();
    return PendingRequest;
  };

  EXPECT_EQ(closeBox(), RequestCode::kNone) << "the first close asks";
  EXPECT_EQ(question(), BuiltInReactions::kLeaveQuestionText);
  EXPECT_EQ(closeBox(), RequestCode::kQuit) << "the close box again quits";
  EXPECT_EQ(question(), "");

  root.localPlayer = nullptr;
  root.reactionLinks = {};
  PendingRequest = RequestCode::kNone;
}

// A joiner whose link to the host's engine broke reads the engine's error with a Reconnect
// button under it; a click on it joins the engine again as the same player, and the game
// hears the engine again: the host sees the joiner back in the game.
TEST_F(PumpedGameSkin, AJoinerWhoseLinkBrokeReconnectsWithItsButton) {
  InterfaceRoot& root = Root();
  NetworkDemo demo;
  ASSERT_NO_FATAL_FAILURE(demo.Start());
  root.localPlayer = &demo.annGame->LocalPlayer();
  root.reactionLinks.session = demo.ann.session.get();
  root.reactionLinks.engineLink = &demo.annLink;
  root.reactionLinks.game = demo.annGame.get();
  // The game opens: the host's screen marks the engine as its own (its link cannot be joined
  // again), the joiner's does not.
  ShowOpenedGame(root, *demo.hostGame, *demo.host.session);
  EXPECT_TRUE(root.SettingBool(220)) << "the host runs the engine";
  ShowOpenedGame(root, *demo.annGame, *demo.ann.session);
  ASSERT_TRUE(root.SettingBool(206)) << "a network game";
  EXPECT_FALSE(root.SettingBool(220)) << "the joiner does not";
  // The button: 140 x 32, 70 left of the centre, 412 down from the top.
  const double buttonX = root.DesignWidth() / 2.0, buttonY = 428.0;
  auto buttonShown = [&] {
    for (size_t i = 1; i < root.WindowCount(); ++i) {
      const WindowRect r = root.GetWindowRect(i);
      if (r.x == root.DesignWidth() / 2 - 70.0f && r.y == 412.0f && r.width == 140.0f && r.height == 32.0f) return true;
    }
    return false;
  };
  Settle();
  EXPECT_FALSE(buttonShown()) << "no error, no button";

  // The link breaks: the joiner's game says so (53, 54) and stops reading it.
  const uint32_t annSeat = demo.ann->localPlayer;
  const bool ranBefore = !demo.annGame->paused;
  demo.annLink.Close();
  ASSERT_TRUE(demo.Pump([&] { return !NetworkDemo::Joined(demo.hostGame->LocalPlayer(), annSeat); }));
  ASSERT_TRUE(demo.annGame->ConnectionLost());
  EXPECT_TRUE(demo.annGame->paused) << "the joiner's clock stands without the engine";
  EXPECT_EQ(demo.annGame->ClockStoppedByLostLink(), ranBefore);
  root.SetSettingBool(53, 1);  // what the program's outlet sets from the game's report
  Settle();
  ASSERT_TRUE(buttonShown());

  const int x = static_cast<int>(buttonX * kWidth / root.DesignWidth());
  const int y = static_cast<int>(buttonY * kHeight / root.DesignHeight());
  gltest::PushMouseMove(x, y);
  PumpAndDispatch();
  Settle();
  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y);
  gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, x, y);
  PumpAndDispatch();
  Settle();
  EXPECT_FALSE(root.SettingBool(53));
  EXPECT_FALSE(buttonShown());
  EXPECT_FALSE(demo.annGame->ConnectionLost()) << "the game reads the new link";
  EXPECT_FALSE(demo.annGame->ClockStoppedByLostLink());
  EXPECT_EQ(demo.annGame->paused, !ranBefore) << "the clock runs again as it ran before, until the engine says otherwise";
  demo.annGame->LocalPlayer().rosterWord = 0;
  EXPECT_TRUE(demo.Pump([&] {
    return NetworkDemo::Joined(demo.hostGame->LocalPlayer(), annSeat) &&
           NetworkDemo::Joined(demo.annGame->LocalPlayer(), annSeat);
  })) << "the host and the joiner see the joiner in the game again";

  root.localPlayer = nullptr;
  root.reactionLinks = {};
}

// The messages across the middle of the screen (the engine's launch error, its error text,
// the level's open error, the replay's note; design 600 wide from 300 left of the centre)
// take a press only while they have a text; without one it reaches the game view.
TEST_F(PumpedGameSkin, EmptyMessagesLeaveTheMiddleOfTheViewToIt) {
  InterfaceRoot& root = Root();
  struct Case {
    const char* name;
    uint16_t setting;  // the text, or the flag beside it
    double top;        // the window's top, design units
  };
  const Case cases[] = {{"engine launch error", 211, 300},
                        {"engine error", 53, 340},
                        {"open level error", 520, 364},
                        {"replay note", 212, 388}};
  const double x = root.DesignWidth() / 2.0 + 200.0;
  size_t hit = 0;
  for (const Case& c : cases) {
    // A text setting shows its message while it holds a text, a flag while it is set.
    const auto show = [&](bool on) {
      if (root.SettingAt(c.setting)->GetString())
        root.SetSettingString(c.setting, on ? "Something went wrong" : "");
      else
        root.SetSettingBool(c.setting, on ? 1 : 0);
      Settle();
    };
    const double y = c.top + 12.0;
    EXPECT_TRUE(ViewTakesPress(x, y, hit)) << c.name << ": no text, the view takes the press";
    EXPECT_EQ(hit, view) << c.name;
    show(true);
    EXPECT_FALSE(ViewTakesPress(x, y, hit)) << c.name << ": shown, the message takes the press";
    EXPECT_NE(hit, view) << c.name;
    EXPECT_FLOAT_EQ(root.GetWindowRect(hit).y, static_cast<float>(c.top)) << c.name;
    show(false);
    EXPECT_TRUE(ViewTakesPress(x, y, hit)) << c.name << ": emptied again";
  }
}

void PushMove(int x, int y) { gltest::PushMouseMove(x, y, kPushedPointer); }

void PushLeft(Uint32 type, int x, int y) { gltest::PushMouseButton(type, SDL_BUTTON_LEFT, 1, x, y, kPushedPointer); }

void PushFocusLost() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = platform::MainWindowId();
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.data1 = static_cast<Sint32>(kPushedPointer);
  SDL_PushEvent(&e);
}

// A drag over the game view when the window loses the focus: the platform gives the pointer
// up with the focus, so the release may never come. The box goes at once and stays gone while
// the mouse moves on; a release that still comes ends no box.
TEST_F(PumpedGameSkin, ADragBoxEndsWhenTheWindowLosesTheFocus) {
  const PushedPointerOnly pushedOnly;
  InterfaceRoot& root = Root();
  std::vector<std::string> calls;
  root.observer = [&](const std::string& call) { calls.push_back(call); };
  const int x = kWidth / 2, y = kHeight / 2;
  PushMove(x, y);
  PushLeft(SDL_MOUSEBUTTONDOWN, x, y);
  PushMove(x + 60, y + 40);
  PumpAndDispatch();
  Settle();
  ASSERT_EQ(root.HitTestWindows(), view);
  ASSERT_TRUE(root.SettingBool(SettingIndex::kDragBeyondThreshold)) << "the box is drawn while the button is held";

  PushFocusLost();
  PumpAndDispatch();
  Settle();
  EXPECT_FALSE(root.SettingBool(SettingIndex::kDragBeyondThreshold)) << "the box goes with the focus";
  EXPECT_FALSE(root.leftButtonDown);
  EXPECT_FALSE(root.pressActive);

  // Back over the window, the mouse drags nothing; a late release ends no box.
  PushMove(x - 80, y - 50);
  PumpAndDispatch();
  Settle();
  EXPECT_FALSE(root.SettingBool(SettingIndex::kDragBeyondThreshold)) << "no box follows the mouse";
  EXPECT_EQ(root.pressX, x - 80);
  EXPECT_EQ(root.pressY, y - 50);
  calls.clear();
  PushLeft(SDL_MOUSEBUTTONUP, x - 80, y - 50);
  PumpAndDispatch();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "drag box ends"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "game view click"), 0);

  // The next press and drag draw a box from where that press went down.
  PushLeft(SDL_MOUSEBUTTONDOWN, x, y);
  PushMove(x + 30, y + 30);
  PumpAndDispatch();
  Settle();
  EXPECT_TRUE(root.SettingBool(SettingIndex::kDragBeyondThreshold));
  EXPECT_EQ(root.pressX, x);
  EXPECT_EQ(root.pressY, y);
}

// A box dragged over the game view up to the bar and let go over Quit selects; it does not
// quit. The release of a drag is the drag's: no button under it takes it, in the game view or
// in the bar. A click on Quit itself still quits.
TEST_F(PumpedGameSkin, ADragEndingOverQuitDoesNotQuit) {
  const PushedPointerOnly pushedOnly;
  InterfaceRoot& root = Root();
  // Quit: 110 x 28 design units, 124 left of the right edge and 6 down.
  const double quitX = root.DesignWidth() - 124.0 + 55.0, quitY = 6.0 + 14.0;
  const int x = static_cast<int>(quitX * kWidth / root.DesignWidth());
  const int y = static_cast<int>(quitY * kHeight / root.DesignHeight());
  const int fromX = kWidth / 2, fromY = kHeight / 2;
  PendingRequest = RequestCode::kNone;
  PushMove(fromX, fromY);
  PushLeft(SDL_MOUSEBUTTONDOWN, fromX, fromY);
  PumpAndDispatch();
  Settle();
  ASSERT_TRUE(root.pressActive) << "the press went down over the game view";
  PushMove(x, y);
  PumpAndDispatch();
  Settle();
  ASSERT_NE(root.HitTestWindows(), view) << "the mouse is over the bar";
  ASSERT_TRUE(root.SettingBool(SettingIndex::kDragBeyondThreshold));
  PushLeft(SDL_MOUSEBUTTONUP, x, y);
  PumpAndDispatch();
  Settle();
  EXPECT_EQ(PendingRequest, RequestCode::kNone) << "the box's release pressed Quit";
  EXPECT_FALSE(root.SettingBool(SettingIndex::kDragBeyondThreshold));

  PushLeft(SDL_MOUSEBUTTONDOWN, x, y);
  PushLeft(SDL_MOUSEBUTTONUP, x, y);
  PumpAndDispatch();
  Settle();
  EXPECT_EQ(PendingRequest, RequestCode::kQuit) << "a click on Quit quits";
  PendingRequest = RequestCode::kNone;
}

// The focus went while a button was held, and the button went up over another window: SDL
// still believes it held and takes the next press of it for no change, so the next click
// reaches the window as a release alone. The press is given back where the click is let go,
// and the click is a click of the game view. Where the pointer still held the button when the
// mouse came back (its release came to this window after all), or no focus went, a release
// alone stays a release alone.
TEST_F(PumpedGameSkin, TheFirstClickAfterAReleaseElsewhereIsAClick) {
  const PushedPointerOnly pushedOnly;
  InterfaceRoot& root = Root();
  std::vector<std::string> calls;
  root.observer = [&](const std::string& call) { calls.push_back(call); };
  struct Case {
    const char* name;
    bool focusLost;
    uint32_t pointerHeldWhenBack;  // the pointer's buttons when the mouse moves back in
    bool pressGivenBack;
  };
  for (const Case& c : {Case{"released over another window", true, 0u, true},
                        Case{"still held when back", true, 1u, false},
                        Case{"no focus lost", false, 0u, false}}) {
    uint32_t believed = 0, pointer = 0;
    program->mouseButtonsHeld = [&] { return std::pair<uint32_t, uint32_t>{believed, pointer}; };
    const int x = kWidth / 2, y = kHeight / 2;
    PushMove(x, y);
    PushLeft(SDL_MOUSEBUTTONDOWN, x, y);
    PumpAndDispatch();
    believed = pointer = 1;
    if (c.focusLost)
      PushFocusLost();
    else
      root.EndPressesOnFocusLoss();  // the same ended press, without the focus going
    PumpAndDispatch();
    Settle();
    // Back over the view; the click's press is swallowed and only its release comes.
    pointer = c.pointerHeldWhenBack;
    PushMove(x - 40, y + 30);
    PumpAndDispatch();
    Settle();
    calls.clear();
    PushLeft(SDL_MOUSEBUTTONUP, x - 40, y + 30);
    believed = pointer = 0;
    PumpAndDispatch();
    Settle();
    const int clicks = c.pressGivenBack ? 1 : 0;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "OnLeftButtonDown"), clicks) << c.name;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "game view click"), clicks) << c.name;
    EXPECT_FALSE(root.leftButtonDown) << c.name;
    EXPECT_FALSE(program->pressWatch.Watching()) << c.name;
  }
}

using TableOutlet = DemoTableOutlet;

// Player 0's first rifleman (type 0) that stands free (not carried), or 0.
uint16_t FirstFreeRifleman(const world::UnitTable& table, uint32_t playerCount) {
  for (int32_t s = static_cast<int32_t>(2 * playerCount + 2); s < table.EndIndex(); ++s) {
    const world::UnitRecord& r = table.Record(static_cast<uint16_t>(s));
    if (r.present && r.owner == 0 && r.type == 0 && !r.Carried()) return static_cast<uint16_t>(s);
  }
  return 0;
}

// Space held in a game on a real Tidewarden: right-click moves join the end of the unit's
// order queue, so the unit holds the whole chain (the order lines draw it); released, a
// right click replaces the chain again.
TEST_F(PumpedGameSkin, HeldSpaceQueuesRightClickMovesOnTheEngine) {
  const std::string levels = VORLEN_LEVELS_FOLDER;
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, levels + "/demo.tsc", "EnableFogOfWar=0\n"));
  std::unique_ptr<ClientGame>& game = demo.game;
  DemoWorld demoWorld;
  ASSERT_NO_FATAL_FAILURE(LoadDemoWorld(demo, levels, demoWorld));
  world::UnitTable& table = *demoWorld.table;

  InterfaceRoot& root = Root();
  ASSERT_NO_FATAL_FAILURE(LinkRootToDemo(root, demo, demoWorld, levels));
  TableOutlet outlet;
  outlet.table = &table;
  game->SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(LinkFirstPlayer(demo, client));
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(*game, done, limitMs, [&] {
      game->LocalPlayer().PruneSelection(game->frameClock);
      root.UpdateCommandButtons();
    });
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << demo.harness.EngineOutput();
  const uint16_t own = FirstFreeRifleman(table, demo.playerCount);
  ASSERT_NE(own, 0);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));
  game->LocalPlayer().AddToSelection(own);
  root.UpdateCommandButtons();

  // The unit's current order target and its queued ones, front first, as cells.
  auto chain = [&] {
    const world::UnitRecord& r = table.Record(own);
    std::vector<uint32_t> cells{r.orderTarget & 0xFFFFFFu};
    for (uint32_t k = 0; k < std::min<uint32_t>(r.queuedCount, 5); ++k) cells.push_back(r.queuedTargets[k] & 0xFFFFFFu);
    return cells;
  };
  auto endsWith = [&](const std::vector<uint32_t>& tail) {
    const std::vector<uint32_t> c = chain();
    return c.size() >= tail.size() && std::equal(tail.begin(), tail.end(), c.end() - static_cast<ptrdiff_t>(tail.size()));
  };
  const world::UnitRecord start = table.Record(own);
  const int32_t level = start.level;
  auto rightClick = [&](uint32_t x, uint32_t y) {
    root.hoveredCellX = static_cast<int32_t>(x);
    root.hoveredCellY = static_cast<int32_t>(y);
    root.hoveredLevel = level;
    root.GameViewRightButtonDown(0);
    return x | (y << 12) | (static_cast<uint32_t>(level) << 24);
  };
  // A long first walk, so that the queued orders arrive while it lasts.
  const uint32_t a = rightClick(start.x + 8u, start.y);
  ASSERT_TRUE(until([&] { return chain() == std::vector<uint32_t>{a}; }, 10000)) << demo.harness.EngineOutput();

  gltest::PushKeyEvent(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE);
  PumpAndDispatch();
  Settle();
  EXPECT_TRUE(root.SettingBool(132)) << "Space keeps the level";
  ASSERT_TRUE(root.commandModifiers[0]) << "Space queues orders";
  const uint32_t b = rightClick(start.x + 8u, start.y + 4u);
  const uint32_t c = rightClick(start.x + 4u, start.y + 4u);
  EXPECT_TRUE(until([&] { return endsWith({b, c}); }, 10000)) << "the unit's orders end with the two queued moves";

  gltest::PushKeyEvent(SDL_KEYUP, SDLK_SPACE, SDL_SCANCODE_SPACE);
  PumpAndDispatch();
  Settle();
  EXPECT_FALSE(root.SettingBool(132));
  EXPECT_FALSE(root.commandModifiers[0]);
  const uint32_t d = rightClick(start.x, start.y + 4u);
  EXPECT_TRUE(until([&] { return chain() == std::vector<uint32_t>{d}; }, 10000)) << "a plain right click replaces the chain";
  demo.harness.Kill();
}

// The demo's game on the skin, its settings written into the root as the program's outlet
// writes them, so the bar's Pause and Resume follow the engine.
struct SkinTableOutlet : DemoTableOutlet {
  void SetSettingInt(uint16_t index, int32_t value) override { root->SetSettingInt(index, value); }
  void SetSettingFloat(uint16_t index, float value) override { root->SetSettingFloat(index, value); }
  void SetSettingString(uint16_t index, std::string_view text) override { root->SetSettingString(index, text); }
  int32_t SettingInt(uint16_t index) override { return root->SettingAt(index)->GetInt(); }
};

// A player out of the game (here resigned) gives a right-click order and presses an order's key
// (M, Move): the engine would drop both, so each says why on the console, once, and nothing goes
// out; Pause and Resume still reach the engine, which takes them from anyone. Then the engine
// dies (killed): the game's clock stands where the engine left it instead of running on, and
// Pause, Slower, Faster, the orders and Save each say on the console, once a press, that no
// engine takes them.
TEST_F(PumpedGameSkin, OutOfTheGameOrAfterTheEngineDiedControlsAndOrdersSayWhyAndTheClockStands) {
  const std::string levels = VORLEN_LEVELS_FOLDER;
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, levels + "/demo.tsc", "EnableFogOfWar=0\n"));
  std::unique_ptr<ClientGame>& game = demo.game;
  uint32_t clockOffset = 0;
  game->SetTimeSource([&] { return sys::MonotonicMs() + clockOffset; });
  DemoWorld demoWorld;
  ASSERT_NO_FATAL_FAILURE(LoadDemoWorld(demo, levels, demoWorld));
  world::UnitTable& table = *demoWorld.table;
  InterfaceRoot& root = Root();
  ASSERT_NO_FATAL_FAILURE(LinkRootToDemo(root, demo, demoWorld, levels));
  root.ResolveCommandHotkeys();
  SkinTableOutlet outlet;
  outlet.table = &table;
  outlet.root = &root;
  game->SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(LinkFirstPlayer(demo, client));
  root.reactionLinks.engineLink = &client;
  LocalPlayerState& player = game->LocalPlayer();
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(*game, done, limitMs, [&] {
      player.PruneSelection(game->frameClock);
      root.UpdateCommandButtons();
    });
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << demo.harness.EngineOutput();
  const uint16_t own = FirstFreeRifleman(table, demo.playerCount);
  ASSERT_NE(own, 0);
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));
  root.maxCameraHeight = InterfaceRoot::MaxCameraHeightFor(demoWorld.map->LevelCount(), demoWorld.map->LevelHeight());
  root.ResetGameCamera();
  root.PlaceCameraAtStart(table.Record(own).x, table.Record(own).y, table.Record(own).level);
  root.UpdateCamera();

  const TextRing& console = ConsoleOutput(root)->ring;
  auto newLines = [&, seen = console.CurrentLine()]() mutable {
    std::vector<std::string> lines;
    for (; seen < console.CurrentLine(); ++seen) lines.emplace_back(console.Line(seen));
    return lines;
  };

  auto pressM = [&] {
    gltest::PushKeyEvent(SDL_KEYDOWN, SDLK_m, SDL_SCANCODE_M);
    PumpAndDispatch();
    Settle();
    gltest::PushKeyEvent(SDL_KEYUP, SDLK_m, SDL_SCANCODE_M);
    PumpAndDispatch();
    Settle();
  };
  // The bar's buttons (design units): Slower, Faster, and Pause or Resume in one place.
  constexpr double kBarY = 20.0, kSlowerX = 185.0, kFasterX = 333.0, kPauseX = 425.0;
  // Open ground ahead of the unit, above the defeat banner and the engine error over it.
  const double viewX = root.DesignWidth() / 2.0 + 120.0, viewY = 180.0;
  auto orders = [&] {
    player.ClearSelection();
    player.AddToSelection(own);
    root.UpdateCommandButtons();
    const size_t sent = player.SentCommands().size();
    ClickAt(viewX, viewY, SDL_BUTTON_RIGHT);
    pressM();
    EXPECT_EQ(player.SentCommands().size(), sent) << "nothing is handed to the link";
    EXPECT_FALSE(root.targeting) << "no target is asked for an order that cannot go";
  };
  // In the game, the order's key asks for its target and a right click goes out.
  {
    player.AddToSelection(own);
    root.UpdateCommandButtons();
    const size_t sent = player.SentCommands().size();
    ClickAt(viewX, viewY, SDL_BUTTON_RIGHT);
    EXPECT_GT(player.SentCommands().size(), sent);
    pressM();
    EXPECT_TRUE(root.targeting);
    ClickAt(viewX, viewY, SDL_BUTTON_RIGHT);  // only ends the targeting
    EXPECT_FALSE(root.targeting);
    EXPECT_EQ(PendingRequest, RequestCode::kNone);
    EXPECT_EQ(newLines(), std::vector<std::string>{});
  }

  ASSERT_TRUE(client.Send(41, {}));  // resign
  ASSERT_TRUE(until([&] { return player.OutOfTheGame(); }, 10000)) << demo.harness.EngineOutput();
  newLines();
  orders();
  EXPECT_EQ(newLines(), std::vector<std::string>(2, InterfaceRoot::kOrdersOutOfTheGameText));
  ClickAt(kPauseX, kBarY, SDL_BUTTON_LEFT);
  EXPECT_TRUE(until([&] { return game->paused && root.SettingBool(45); }, 10000)) << "Pause reaches the engine";
  ClickAt(kPauseX, kBarY, SDL_BUTTON_LEFT);
  EXPECT_TRUE(until([&] { return !game->paused && !root.SettingBool(45); }, 10000)) << "and so does Resume";
  EXPECT_EQ(newLines(), std::vector<std::string>{});

  demo.harness.Kill();
  const auto lostBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
  while (!game->ConnectionLost() && std::chrono::steady_clock::now() < lostBy) game->Update();
  ASSERT_TRUE(game->ConnectionLost());
  const double clockAtLoss = game->GetClockTime();
  clockOffset += 60000;
  EXPECT_EQ(game->GetClockTime(), clockAtLoss) << "a minute later the clock still stands";
  EXPECT_FALSE(root.SettingBool(45)) << "the game is not said to be paused";
  const float speed = root.SettingAt(48)->GetFloat();
  ClickAt(kPauseX, kBarY, SDL_BUTTON_LEFT);
  ClickAt(kSlowerX, kBarY, SDL_BUTTON_LEFT);
  ClickAt(kFasterX, kBarY, SDL_BUTTON_LEFT);
  EXPECT_EQ(newLines(), (std::vector<std::string>{InterfaceRoot::kPauseNoEngineLinkText,
                                                  InterfaceRoot::kSpeedNoEngineLinkText,
                                                  InterfaceRoot::kSpeedNoEngineLinkText}));
  EXPECT_EQ(root.SettingAt(48)->GetFloat(), speed) << "the speed shown stays the engine's last";
  orders();
  EXPECT_EQ(newLines(), std::vector<std::string>(2, InterfaceRoot::kOrdersNoEngineLinkText));
  root.SetSettingString(170, "lost");
  Settle();
  EXPECT_EQ(newLines(), std::vector<std::string>{BuiltInReactions::kNoEngineSaveRefused});
  // Typed on the console: its pause and unpause, and a chat line, reach no engine either.
  for (const char* line : {"/pause", "/unpause", "hello"}) {
    gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    PumpAndDispatch();
    Settle();
    gltest::PushText(line);
    PumpAndDispatch();
    Settle();
    gltest::PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    PumpAndDispatch();
    Settle();
  }
  EXPECT_EQ(newLines(), (std::vector<std::string>{"> pause", InterfaceRoot::kPauseNoEngineLinkText, "> unpause",
                                                  InterfaceRoot::kResumeNoEngineLinkText,
                                                  Console::kNoEngineChatText}));
  EXPECT_EQ(game->GetClockTime(), clockAtLoss);
  // A game paused when its engine went: the same button, now Resume, says it cannot resume.
  game->paused = true;
  root.SetSettingBool(45, 1);
  Settle();
  ClickAt(kPauseX, kBarY, SDL_BUTTON_LEFT);
  EXPECT_EQ(newLines(), std::vector<std::string>{InterfaceRoot::kResumeNoEngineLinkText});
  game->SetOutlet(nullptr);
}


// The menu's console page typed into through SDL text events: a line beyond Windows-1252 keeps
// the letters it has (é € ž) and drops the one it has not (中); a line longer than the input
// window shows its end, and that end stands still while the caret blinks: the frame with the
// caret and the one without show the same pixels left of the caret's place.
TEST_F(PumpedInput, ALongTypedLineStandsStillWhileTheCaretBlinks) {
  std::string error;
  program->root = InterfaceRoot::Create(kWidth, kHeight, std::string(VORLEN_BUILT_SKINS) + "/menu.skn", 0, 0, 1.0f,
                                        &configuration, nullptr, false, error);
  ASSERT_TRUE(program->root) << error;
  InterfaceRoot& root = *program->root;
  uint32_t now = 1000;
  const auto settle = [&] {
    for (int i = 0; i < 8 && root.settingsChanged; ++i) root.ApplySettingChanges(now += 33);
  };
  settle();
  const double scale = 300.0 / 768.0;  // pixels per design unit
  {
    // The Console page's button: design 62..292 x 554..594.
    const PushedPointerOnly pushedOnly;
    const int x = static_cast<int>(177 * scale), y = static_cast<int>(574 * scale);
    gltest::PushMouseMove(x, y, kPushedPointer);
    PumpAndDispatch();
    root.settingsChanged = true;
    settle();
    gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y, kPushedPointer);
    gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, x, y, kPushedPointer);
    PumpAndDispatch();
    settle();
  }
  size_t line = 0;
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at != WindowRecord::kNone && size_t{at} + 2 <= root.Script().size() && root.Script()[at] == 18 &&
        root.Script()[at + 1] == 32)
      line = i;
  }
  ASSERT_NE(line, 0u);
  const WindowRect rect = root.GetWindowRect(line);
  ASSERT_GT(rect.width, 0.0f) << "the console page shows its input line";

  gltest::PushText("\xc3\xa9\xe2\x82\xac\xc5\xbe\xe4\xb8\xad");  // é € ž 中
  PumpAndDispatch();
  EXPECT_EQ(root.HintText(), "\xe9\x80\x9e");
  // SDL hands text over in pieces of fewer than 32 bytes.
  std::string typed = root.HintText();
  for (int i = 0; i < 8; ++i) {
    const std::string piece = "Mixed words, " + std::to_string(i) + " of them! ";
    gltest::PushText(piece);
    typed += piece;
  }
  PumpAndDispatch();
  ASSERT_EQ(root.HintText(), typed);

  // The line's pixels with the caret shown (even half-seconds) and hidden (odd ones).
  const int left = static_cast<int>(std::ceil(rect.x * scale)), top = static_cast<int>(std::ceil(rect.y * scale));
  const int width = static_cast<int>(rect.width * scale), height = static_cast<int>(rect.height * scale);
  const auto drawn = [&](uint32_t at) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    root.DrawWindows(at);
    glFinish();
    return gltest::ReadPixelsRGBA(left, kHeight - top - height, width, height);
  };
  const std::vector<uint8_t> caretOn = drawn(2000), caretOff = drawn(2500);
  ASSERT_EQ(caretOn.size(), caretOff.size());
  // The caret is at most a few pixels wide at this scale: the left three quarters differ by
  // nothing when the text stands still, and by whole glyphs when it moves by a character.
  const int compared = width * 3 / 4;
  int differing = 0, lit = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < compared; ++column)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(row) * width + column) * 4 + c;
        differing += caretOn[i] != caretOff[i];
        lit += caretOn[i] > 128;
      }
  EXPECT_GT(lit, 0) << "the line shows text";
  EXPECT_EQ(differing, 0);
  EXPECT_NE(caretOn, caretOff) << "the caret blinks";
}

// The view's own speed and Resign on a game alone against the real engine, through SDL clicks
// on their places under the bar. Each of 2x, 1/2, Stop and 1x sends its command; the engine
// answers with the view's speed, which turns that speed's setting on and the others off (the
// skin lights the button of the speed by it). Resign pressed once only asks; pressed again it gives the game up: the
// engine answers that the player resigned, the screen says so, not "Victory!", and Resign and
// the view's speeds are then refused on the console, as the engine would drop them.
TEST_F(PumpedGameSkin, TheViewSpeedsAndResignReachTheEngineAndTheScreenShowsItsAnswer) {
  const std::string levels = VORLEN_LEVELS_FOLDER;
  DemoOnEngine demo;
  ASSERT_NO_FATAL_FAILURE(StartDemoOnEngine(demo, levels + "/demo.tsc", "EnableFogOfWar=0\n"));
  std::unique_ptr<ClientGame>& game = demo.game;
  DemoWorld demoWorld;
  ASSERT_NO_FATAL_FAILURE(LoadDemoWorld(demo, levels, demoWorld));
  InterfaceRoot& root = Root();
  ASSERT_NO_FATAL_FAILURE(LinkRootToDemo(root, demo, demoWorld, levels));
  // Every view speed the engine reported, as the setting it turned on: the engine may set the
  // view back to normal speed a pass later (a stopped view that ran out of chrono energy).
  struct SpeedOutlet : SkinTableOutlet {
    std::vector<uint16_t> turnedOn;
    void SetSettingInt(uint16_t index, int32_t value) override {
      if (index >= 272 && index <= 275 && value == 1) turnedOn.push_back(index);
      SkinTableOutlet::SetSettingInt(index, value);
    }
  };
  SpeedOutlet outlet;
  outlet.table = demoWorld.table.get();
  outlet.root = &root;
  game->SetOutlet(&outlet);
  MessageClient client;
  ASSERT_TRUE(LinkFirstPlayer(demo, client));
  root.reactionLinks.engineLink = &client;
  LocalPlayerState& player = game->LocalPlayer();
  auto until = [&](const std::function<bool()>& done, uint32_t limitMs) {
    return PumpGameUntil(*game, done, limitMs, [&] { Settle(); });
  };
  ASSERT_TRUE(until([&] { return outlet.completeEnds > 0; }, 20000)) << demo.harness.EngineOutput();
  ASSERT_TRUE(client.Send(37, {}));  // run
  ASSERT_TRUE(until([&] { return !game->paused; }, 10000));
  EXPECT_TRUE(root.SettingBool(275)) << "the view starts at normal speed";

  // The view's speeds: y 43..67; Stop 42..80, 1/2 83..121, 1x 124..162, 2x 165..203.
  struct Case {
    double x;
    double speed;
    uint16_t on;
  };
  // The engine answers only a change: a view it already set back to normal speed (a stopped
  // view out of energy, a slow one at the time line's start) is first sped up for 1x.
  const auto pressAndHear = [&](double x, uint16_t on) {
    const size_t from = outlet.turnedOn.size();
    ClickAt(x, 55.0);
    return until([&] { return std::find(outlet.turnedOn.begin() + from, outlet.turnedOn.end(), on) !=
                              outlet.turnedOn.end(); }, 10000);
  };
  for (const Case c : {Case{184.0, 2.0, 272}, Case{102.0, 0.5, 273}, Case{61.0, 0.0, 274}, Case{143.0, 1.0, 275}}) {
    SCOPED_TRACE(c.speed);
    if (c.on == 275 && root.SettingBool(275)) {
      ASSERT_TRUE(pressAndHear(184.0, 272)) << demo.harness.EngineOutput();
    }
    EXPECT_TRUE(pressAndHear(c.x, c.on)) << demo.harness.EngineOutput();
    int on = 0;
    for (uint16_t s = 272; s <= 275; ++s) on += root.SettingBool(s) ? 1 : 0;
    EXPECT_EQ(on, 1) << "one speed at a time";
  }

  const TextRing& console = ConsoleOutput(root)->ring;
  ClickResign();
  EXPECT_TRUE(ResignQuestionShown()) << "the first press asks";
  ClickResign();
  EXPECT_FALSE(ResignQuestionShown());
  ASSERT_TRUE(until([&] { return player.OutOfTheGame() && root.SettingBool(52); }, 10000))
      << demo.harness.EngineOutput();
  EXPECT_EQ(player.defeatMask, 0u) << "a resignation, not a removal";
  const size_t resigned = skin_windows::TextWindowIndex(root, "You resigned. Menu or Escape leads back.");
  const size_t victory = skin_windows::TextWindowIndex(root, "Victory! Menu or Escape leads back.");
  const size_t resign = skin_windows::TextWindowIndex(root, "Resign");
  ASSERT_NE(resigned, 0u);
  ASSERT_NE(victory, 0u);
  ASSERT_NE(resign, 0u);
  EXPECT_GT(root.GetWindowRect(resigned).width, 0.0f);
  EXPECT_EQ(root.GetWindowRect(victory).width, 0.0f) << "giving up is no victory";
  EXPECT_EQ(root.GetWindowRect(resign).width, 0.0f) << "nothing left to give up";
  const size_t linesBefore = console.CurrentLine();
  ClickAt(184.0, 55.0);
  size_t refused = 0;
  for (size_t line = linesBefore; line < console.CurrentLine(); ++line)
    refused += console.Line(line) == InterfaceRoot::kOutOfTheGameText ? 1 : 0;
  EXPECT_EQ(refused, 1u) << "2x is refused on the console";
  game->SetOutlet(nullptr);
  demo.harness.Kill();
}

}  // namespace
