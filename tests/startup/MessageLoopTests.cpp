// The message loop and frame with a real window: every request code run by a frame on the
// demo scenario, SDL events through MainWindowProc, the limiter on an injected clock, the
// loading screen's pixels, and the ends of the loop.
#include <utility>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>

#include "../session/ProfileTestSupport.h"
#include "../sound/SoundFixtures.h"
#include "DemoCampaign.h"
#include "GLTestSupport.h"
#include "TestSupport.h"
#include "config/Configuration.h"
#include "platform/GLWindow.h"
#include "platform/Gamma.h"
#include "platform/Keys.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/MessageLoop.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sound/SoundSystem.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"

namespace {

using Trace = std::vector<std::string>;

const std::string kDemo = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";

class MessageLoop : public gltest::GLTest {
 protected:
  MessageLoop() : GLTest(320, 240) {}
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    PendingRequest = 0;
    EditorLevelFile.reset();
    configuration = Configuration::ReadFromFolder(Folder());
    // No engine runs in these tests, and the game's link goes to a port that refuses it: on
    // the default port another program of the machine (a test's or a player's engine) may
    // listen and take the link, and a game expected without an engine would have one.
    ASSERT_NE(noEngine.port, 0);
    configuration.EngineServerPort = noEngine.port;
    program = std::make_unique<ClientProgram>(configuration, 0);
    // The launch reports the failure a test sets, if any.
    program->session->launchStandIn = [this](bool) { return std::exchange(nextLaunchFailure, std::nullopt); };
    program->windowGeometry = [] {
      WindowGeometry geometry;
      platform::GetWindowGeometry(geometry.width, geometry.height, geometry.left, geometry.top);
      return geometry;
    };
    const WindowGeometry window = program->windowGeometry();
    SetLoadingScreenOutput(LoadingScreenOutput{window.width, window.height, [] {
                                                 platform::SwapMainWindowBuffers();
                                                 PumpEventsWithoutDispatch();
                                               }});
    program->OpenFirstScreen(nullptr, false);
    program->observer = [this](const std::string& step) { trace.push_back(step); };
    services.now = [this] { return nowMs; };
    services.sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
    services.swap = platform::SwapMainWindowBuffers;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    program.reset();
    SetLoadingScreenOutput(LoadingScreenOutput{});
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
    PendingRequest = 0;
    platform::ClearQuitSignal();
    GLTest::TearDown();
  }
  // Live roots of the shipped skins, read from the current folder as the program reads them
  // from its own.
  void UseShippedSkins() {
    std::filesystem::create_directory_symlink(std::string(VORLEN_DEMO_FOLDER) + "/../skins", Folder() + "/skins");
    program->buildLiveRoot = true;
  }

  // Opens the demo as the menu's request does, in one frame.
  void OpenTheDemo() {
    program->session->SetScenarioFile(kDemo);
    PendingRequest = RequestCode::kScenario;
    RunFrame(*program, services);
  }

  // Dispatches the events that wait, as the loop does.
  void PumpAndDispatch() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) MainWindowProc(*program, event);
  }
  void WatchRoot() {
    program->root->observer = [this](const std::string& call) { calls.push_back(call); };
  }

  Trace trace;
  Trace calls;
  testing_support::RefusingPort noEngine;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
  std::optional<std::string> nextLaunchFailure;
  FrameServices services;
  uint32_t nowMs = 1000;
  std::vector<uint32_t> sleeps;
};

TEST_F(MessageLoop, EveryRequestCodeRunsAtTheStartOfAFrame) {
  struct Case {
    int32_t code;
    const char* skin;  // null: no new screen
    bool game;
    bool editor;
  };
  const Case cases[] = {{1, "skins/game.skn", true, false},  {2, "skins/game.skn", true, false},
                        {3, "skins/game.skn", true, false},  {4, "skins/game.skn", true, false},
                        {5, "skins/game.skn", true, false},  {6, "skins/menu.skn", false, false},
                        {7, "skins/LevelEditor.skn", true, true}, {8, nullptr, false, false}};
  ASSERT_NO_FATAL_FAILURE(testing_support::GiveDemoCampaign(*program, Folder(), {{"levels/demo.tsc"}}));
  program->profiles->SetCurrent(0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    program->session->SetScenarioFile(kDemo);
    EditorLevelFile = kDemo;
    trace.clear();
    PendingRequest = c.code;
    RunFrame(*program, services);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "RunPendingRequest " + std::to_string(c.code));
    if (c.skin) {
      EXPECT_EQ(PendingRequest, 0);
      ASSERT_TRUE(program->root);
      EXPECT_EQ(program->root->SkinFile(), c.skin);
      // The root covers the window's drawable.
      EXPECT_EQ(program->root->ScreenWidth(), 320);
      EXPECT_EQ(program->root->ScreenHeight(), 240);
      EXPECT_EQ(program->game != nullptr, c.game);
      EXPECT_EQ(program->editor != nullptr, c.editor);
      EXPECT_EQ(program->networkClient != nullptr, !c.editor);
      EXPECT_EQ(EditorLevelFile.has_value(), c.code != 7);
      // The frame went on after the request: its limiter took a sample.
      EXPECT_EQ(program->root->lastFrameMs, nowMs);
    } else {
      EXPECT_TRUE(program->quitRequested);
    }
    EditorLevelFile.reset();
  }
}

TEST_F(MessageLoop, AnOpenedGameHasItsMapAndUnitTableUntilItIsLeft) {
  std::string error;
  const std::unique_ptr<GameMap> demoMap = GameMap::Load(std::string(VORLEN_DEMO_FOLDER) + "/demo.cmap", error);
  ASSERT_TRUE(demoMap) << error;
  const auto expectWorld = [&] {
    ASSERT_TRUE(program->game);
    ASSERT_TRUE(program->map);
    ASSERT_TRUE(program->unitModels);
    ASSERT_TRUE(program->units);
    // The demo's own map.
    EXPECT_EQ(program->map->Width(), demoMap->Width());
    EXPECT_EQ(program->map->Height(), demoMap->Height());
    EXPECT_EQ(program->map->LevelCount(), demoMap->LevelCount());
    EXPECT_EQ(program->unitModels, UnitModelSet::Cached());
    EXPECT_EQ(program->unitModels->map, program->map.get());
    EXPECT_EQ(program->units->PlayerCount(), static_cast<uint32_t>(program->game->Scenario().PlayerCount()));
    // The table answers the local player's look-ups: a unit it holds is selectable.
    const uint16_t unit = static_cast<uint16_t>(program->units->FirstUnitSlot());
    world::UnitRecord& record = program->units->Record(unit);
    record.present = record.detailed = true;
    record.owner = 0;
    LocalPlayerState& player = program->game->LocalPlayer();
    player.AddToSelection(unit);
    EXPECT_EQ(player.SelectionCount(), 1);
    record.present = false;
    player.PruneSelection(0.0);
    EXPECT_EQ(player.SelectionCount(), 0);
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    OpenTheDemo();
    ASSERT_NO_FATAL_FAILURE(expectWorld());
    // Back to the menu: the game's world goes with it; the model set stays cached.
    PendingRequest = RequestCode::kMainMenu;
    RunFrame(*program, services);
    EXPECT_FALSE(program->game);
    EXPECT_FALSE(program->map);
    EXPECT_FALSE(program->units);
    EXPECT_EQ(program->unitModels, nullptr);
    ASSERT_NE(UnitModelSet::Cached(), nullptr);
    EXPECT_EQ(UnitModelSet::Cached()->map, nullptr);
  }
}

// An opened game's own sounds keep their ids from 1 up and its skin's sounds follow them: the
// demo's shot (the sound its orders and actions name first) plays as the quarter second it is,
// not as the skin's one-millisecond placeholder that took its id.
TEST_F(MessageLoop, AGamesSkinSoundsFollowItsOwnSounds) {
  sound_test::Loopback loopback;
  ASSERT_NE(loopback.device, nullptr);
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(loopback.device, loopback.attributes.data()), 0);
  program->sounds = &sounds;
  UseShippedSkins();
  OpenTheDemo();
  ASSERT_TRUE(program->game);
  ASSERT_TRUE(program->unitModels);
  ASSERT_TRUE(program->root);
  const int ownSounds = program->unitModels->SoundCount();
  ASSERT_EQ(ownSounds, 3);
  EXPECT_EQ(program->root->firstSkinSoundId, ownSounds + 1);
  const int skinSounds = program->root->SkinSoundCount();
  ASSERT_GT(skinSounds, 0);
  for (int id = ownSounds + 1; id <= ownSounds + skinSounds; ++id) EXPECT_NE(sounds.SoundAt(id), nullptr) << id;

  const sound::Sound* shot = sounds.SoundAt(1);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(shot->positional);
  EXPECT_FLOAT_EQ(shot->referenceDistance, 6.0f);
  sounds.SetListener({0, 0, 0}, {}, {0, 1, 0}, {0, 0, 1});
  sounds.PlaySound(7, 1, 0, true, {0, 0, 0}, {});
  const std::vector<float> out = loopback.Render(44100 / 2);
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < out.size(); ++i)
    if (std::fabs(out[i]) > 1e-3f) {
      if (first < 0) first = static_cast<int64_t>(i / 2);
      last = static_cast<int64_t>(i / 2);
    }
  ASSERT_GE(first, 0);
  EXPECT_GT(last - first, 44100 / 10) << "the shot is heard for more than a tenth of a second";
  sounds.StopChannel(7);
  program.reset();  // frees the cached set's sounds while the sound system stands
  sounds.Shutdown();
}

// A game's sounds play at the game's own speed from its start, whatever speed the last game
// was left at; leaving a game stops its sounds and gives the menu the normal pitch again.
TEST_F(MessageLoop, AGameStartsAndLeavesAtItsOwnSoundPitch) {
  sound_test::Loopback loopback;
  ASSERT_NE(loopback.device, nullptr);
  sound::SoundSystem sounds;
  ASSERT_EQ(sounds.Init(loopback.device, loopback.attributes.data()), 0);
  program->sounds = &sounds;
  const auto pitchOn = [&sounds](int channel) {
    const int voice = sounds.VoiceOnChannel(channel);
    ALfloat pitch = -1.0f;
    if (voice >= 0) alGetSourcef(sounds.VoiceAt(voice).source, AL_PITCH, &pitch);
    return pitch;
  };
  sounds.SetPitch(0.25f);  // a last game left at a quarter speed
  OpenTheDemo();
  ASSERT_TRUE(program->game);
  ASSERT_NE(sounds.SoundAt(1), nullptr);
  const int unit = static_cast<int>(program->units->FirstUnitSlot());
  sounds.PlaySound(unit, 1, 0, true, {0, 0, 0}, {});
  EXPECT_FLOAT_EQ(pitchOn(unit), 1.0f);
  // Slowed down in play, then left for the menu: the unit's sound stops and the pitch is 1.0.
  sounds.SetPitch(0.5f);
  EXPECT_FLOAT_EQ(pitchOn(unit), 0.5f);
  PendingRequest = RequestCode::kMainMenu;
  RunFrame(*program, services);
  ASSERT_FALSE(program->game);
  EXPECT_EQ(sounds.VoiceOnChannel(unit), -1);
  EXPECT_FLOAT_EQ(sounds.Pitch(), 1.0f);
  sounds.PlaySound(sound::kCinematicChannel, 1, 0, true, {0, 0, 0}, {});
  EXPECT_FLOAT_EQ(pitchOn(sound::kCinematicChannel), 1.0f);
  sounds.StopChannel(sound::kCinematicChannel);
  program.reset();  // frees the cached set's sounds while the sound system stands
  sounds.Shutdown();
}

// A hidden or minimized window shows nothing: each frame first waits for an event (here the
// wait answers at once; its third call brings the close request) and draws no world, while the
// session's and the game's work go on; a shown window's frames do not skip the world and wait
// only for the screen's frame period (a game is never a quiet menu).
TEST_F(MessageLoop, AWindowThatShowsNothingWaitsBeforeEachFrameAndDrawsNoWorld) {
  UseShippedSkins();
  OpenTheDemo();
  ASSERT_TRUE(program->game);
  ASSERT_TRUE(program->map);
  struct Case {
    bool hidden;
    size_t frames;
    size_t worlds;
    size_t waits;
    uint32_t waitMs;
  };
  // The injected clock stands still: each shown frame after the first waits the whole period.
  services.framePeriodMs = 16;
  services.quietMenuFramePeriodMs = kQuietMenuFramePeriodMs;
  for (const Case& c : {Case{false, 3, 3, 2, 16}, Case{true, 2, 0, 3, kHiddenWindowFrameWaitMs},
                        Case{false, 3, 3, 2, 16}}) {
    SCOPED_TRACE(c.hidden ? "hidden" : "shown");
    if (c.hidden) {
      SDL_HideWindow(platform::MainWindow());
    } else {
      SDL_ShowWindow(platform::MainWindow());
    }
    EXPECT_EQ(platform::MainWindowShowsNothing(), c.hidden);
    size_t frames = 0;
    size_t worlds = 0;
    std::vector<uint32_t> waits;
    services.swap = [&] {
      if (++frames == 3) gltest::PushWindowClose();
      platform::SwapMainWindowBuffers();
    };
    services.waitForEvent = [&](SDL_Event& event, uint32_t ms) {
      waits.push_back(ms);
      // A shown window's third frame brings the close request itself.
      if (!c.hidden || waits.size() < 3) return false;
      event = SDL_Event{};
      event.type = SDL_QUIT;
      return true;
    };
    program->worldFrameHook = [&](world::WorldFrame&) { ++worlds; };
    program->quitRequested = false;  // the quit request of the round before
    PendingRequest = RequestCode::kNone;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(RunMessageLoop(*program, services), 0);
    EXPECT_TRUE(program->quitRequested);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(worlds, c.worlds);
    // One wait before each frame after the first; a window event of the desktop's that comes
    // between frames brings another wait, for the same period.
    EXPECT_GE(waits.size(), c.waits);
    EXPECT_EQ(waits, std::vector<uint32_t>(waits.size(), c.waitMs));
    if (c.hidden) {
      EXPECT_EQ(waits.size(), c.waits);
    }
    ASSERT_TRUE(program->game) << "the quit request leaves the game in place";
  }
  program->worldFrameHook = nullptr;
}

// A shown window's frames are paced to the screen: before each frame after the first the loop
// asks the platform to wait for input for what is left of the frame period since the last frame
// started, so a screen with nothing to do sleeps instead of drawing flat out. The injected clock
// moves only by what the frames and waits take. Input that ends a wait early is handled and the
// rest is waited out; a click still gets its frame at once; a slow frame or a frame-rate cap of
// the player's (the limiter paces those frames) waits for nothing. The main menu with no input
// for a while waits for the quiet menu's longer period, until input comes.
TEST_F(MessageLoop, AShownWindowsFramesWaitForInputUntilTheFramePeriodIsUp) {
  services.framePeriodMs = 16;
  struct Case {
    const char* name;
    uint32_t frameMs;    // what each frame takes on the clock
    float cap;           // TargetFrameRate
    uint32_t quietMs;    // the quiet menu's frame period
    int eventInWaitAt;   // the wait (1-based) that a mouse event ends after 5 ms, 0 none
    bool click;          // that event is a click (else a move)
    std::vector<uint32_t> waits;
  };
  const Case cases[] = {
      {"fast frames", 3, 0.0f, 0, 0, false, {13, 13}},
      {"a move ends a wait", 3, 0.0f, 0, 1, false, {13, 8, 13}},
      {"slow frames", 20, 0.0f, 0, 0, false, {}},
      {"a frame that takes the whole period", 16, 0.0f, 0, 0, false, {}},
      {"a capped frame rate", 3, 30.0f, 0, 0, false, {}},
      {"a quiet menu", 3, 0.0f, 100, 0, false, {97, 97}},
      {"a quiet menu woken by a move", 3, 0.0f, 100, 1, false, {97, 8, 13}},
      {"a capped quiet menu", 3, 30.0f, 100, 0, false, {}},
      {"a click ends a wait", 3, 0.0f, 0, 1, true, {13, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configuration.SetFloat("TargetFrameRate", c.cap);
    services.quietMenuFramePeriodMs = c.quietMs;
    program->quitRequested = false;
    PendingRequest = RequestCode::kNone;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    size_t frames = 0;
    std::vector<uint32_t> waits;
    services.sleep = [](uint32_t) {};
    services.swap = [&] {
      nowMs += c.frameMs;
      if (++frames == 3) gltest::PushWindowClose();
    };
    services.waitForEvent = [&](SDL_Event& event, uint32_t ms) {
      waits.push_back(ms);
      if (static_cast<int>(waits.size()) == c.eventInWaitAt) {
        nowMs += 5;
        event = SDL_Event{};
        if (c.click) {
          event.type = SDL_MOUSEBUTTONDOWN;
          event.button.button = SDL_BUTTON_LEFT;
          event.button.clicks = 1;
        } else {
          event.type = SDL_MOUSEMOTION;
        }
        event.button.x = event.motion.x = 5;
        event.button.y = event.motion.y = 5;
        return true;
      }
      nowMs += ms;  // the wait ran out
      return false;
    };
    EXPECT_EQ(RunMessageLoop(*program, services), 0);
    EXPECT_TRUE(program->quitRequested);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(frames, 3u);
  }
  configuration.SetFloat("TargetFrameRate", 0.0f);
}

TEST_F(MessageLoop, TheFrameClearsTheWholeDrawable) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  RunFrame(*program, FrameServices{services.now, services.sleep, nullptr, nullptr});  // no swap: read the frame back
  const std::vector<uint8_t> pixels = gltest::ReadPixelsRGBA(0, 0, 320, 240);
  size_t lit = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] | pixels[i + 1] | pixels[i + 2];
  EXPECT_EQ(lit, 0u);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 320);
  EXPECT_EQ(viewport[3], 240);
}

TEST_F(MessageLoop, LimiterSleepsOnTheInjectedClock) {
  configuration.SetFloat("TargetFrameRate", 60.0f);
  program->root->smoothedFrameRate = 200.0;
  program->root->lastFrameMs = nowMs;
  for (int frame = 0; frame < 8; ++frame) {
    nowMs += 5;  // 200 frames per second
    RunFrame(*program, services);
  }
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 1, 2}));
  // Read each frame: without a cap the counter stays and nothing sleeps.
  configuration.SetFloat("TargetFrameRate", 0.0f);
  sleeps.clear();
  nowMs += 5;
  RunFrame(*program, services);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(program->root->sleepCounter, 8u);
}

SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, bool repeat = false) {
  SDL_Event event{};
  event.type = type;
  event.key.type = type;
  event.key.windowID = platform::MainWindowId();
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  return event;
}

TEST_F(MessageLoop, KeysThroughSdlEvents) {
  program->session->SetScenarioFile(kDemo);
  PendingRequest = 3;
  RunFrame(*program, services);
  WatchRoot();
  InterfaceRoot& root = *program->root;
  root.SettingAt(144)->SetStringRaw("x");
  const uint8_t codeA = platform::TranslateVirtualKey('A');
  root.keyTables[InterfaceRoot::kPressTable][codeA][0] = 400;
  root.keyTables[InterfaceRoot::kReleaseTable][codeA][0] = 401;
  SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, true);
  SDL_Event up = KeyEvent(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  SDL_PushEvent(&down);
  SDL_PushEvent(&repeat);
  PumpAndDispatch();
  EXPECT_TRUE(root.SettingBool(400));
  EXPECT_EQ(calls, (Trace{"OnMouseMove", "PressCommandHotkey 0 " + std::to_string(codeA)}));  // one press
  SDL_PushEvent(&up);
  PumpAndDispatch();
  EXPECT_TRUE(root.SettingBool(401));

  // Pause with nothing selected: focus command for unit 0. F1 reaches the time mark's command,
  // which no engine here can take (the engine port refused the link, so it is lost): it sends
  // nothing.
  ASSERT_TRUE(program->game->ConnectionLost());
  calls.clear();
  SDL_Event pause = KeyEvent(SDL_KEYDOWN, SDLK_PAUSE, SDL_SCANCODE_PAUSE);
  SDL_Event f1 = KeyEvent(SDL_KEYDOWN, SDLK_F1, SDL_SCANCODE_F1);
  SDL_PushEvent(&pause);
  SDL_PushEvent(&f1);
  PumpAndDispatch();
  const std::vector<PlayerCommand>& sent = program->game->LocalPlayer().SentCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (PlayerCommand{4, 0, 0, 0, 0}));
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SendFunctionKeyCommand 0 0"), calls.end());

  // Text goes to the console while it has the keyboard, Backspace from the key itself.
  root.SetSettingBool(145, true);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = platform::MainWindowId();
  SDL_strlcpy(text.text.text, "h\xC3\xA9!", sizeof text.text.text);  // "hé!" in UTF-8
  SDL_Event backspace = KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  SDL_PushEvent(&text);
  SDL_PushEvent(&backspace);
  PumpAndDispatch();
  EXPECT_EQ(root.ConsoleInputLine(), "h\xE9");
}

// Esc held in a game: its press leaves for the main menu, and its repeats, which reach the
// menu, press nothing there (the menu's Esc quits). A new press of Esc in the menu still quits.
TEST_F(MessageLoop, EscHeldFromTheGameIntoTheMenuDoesNotQuit) {
  UseShippedSkins();  // whose Esc these are
  OpenTheDemo();
  ASSERT_TRUE(program->game);
  const auto frames = [&](int count) {
    for (int i = 0; i < count && !program->quitRequested; ++i) {
      PumpAndDispatch();
      nowMs += 20;
      RunFrame(*program, services);
    }
  };
  SDL_Event press = KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  SDL_PushEvent(&press);
  frames(3);
  ASSERT_TRUE(program->root);
  ASSERT_EQ(program->root->SkinFile(), "skins/menu.skn") << "Esc leaves the game";
  for (int i = 0; i < 4; ++i) {
    SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    SDL_PushEvent(&repeat);
    frames(2);
  }
  EXPECT_FALSE(program->quitRequested);
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  SDL_Event up = KeyEvent(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  SDL_PushEvent(&up);
  SDL_PushEvent(&press);
  frames(3);
  EXPECT_TRUE(program->quitRequested || PendingRequest == RequestCode::kQuit) << "a new press of Esc quits";
}

TEST_F(MessageLoop, MouseClicksAndWheelThroughSdlEvents) {
  WatchRoot();
  for (Uint8 clicks : {1, 2, 3, 4}) gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, clicks, 30, 40);
  for (float notches : {-1.0f, 0.25f}) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = platform::MainWindowId();
    wheel.wheel.y = static_cast<Sint32>(notches);
    wheel.wheel.preciseY = notches;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&wheel);
  }
  PumpAndDispatch();
  EXPECT_EQ(calls, (Trace{"UpdateMousePosition 30 40", "OnLeftButtonDown", "UpdateMousePosition 30 40",
                          "OnLeftButtonDown double", "UpdateMousePosition 30 40", "OnLeftButtonDown",
                          "UpdateMousePosition 30 40", "OnLeftButtonDown double", "OnMouseWheel -1.000000",
                          "OnMouseWheel 0.250000"}));
}

// Clicks that wait together behind a slow frame: each press and release is followed by a
// frame before the next event is taken, so the frame's script reads each pulse with the
// pointer where it happened; the moves before a button still come in one frame.
TEST_F(MessageLoop, EachMouseButtonIsReadByAFrameBeforeTheNextEvent) {
  WatchRoot();
  InterfaceRoot& root = *program->root;
  services.swap = [&] {
    calls.push_back("frame at " + std::to_string(root.mouseX) + " " + std::to_string(root.mouseY));
    platform::SwapMainWindowBuffers();
  };
  gltest::PushMouseMove(10, 20);
  gltest::PushMouseMove(30, 40);
  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 30, 40);
  gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 30, 40);
  gltest::PushMouseMove(50, 60);
  gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 50, 60);
  gltest::PushMouseMove(70, 80);
  gltest::PushMouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1, 70, 80);
  gltest::PushMouseMove(90, 100);
  gltest::PushWindowClose();
  EXPECT_EQ(RunMessageLoop(*program, services), 0);
  Trace seen;
  for (const std::string& call : calls)
    if (call.rfind("frame", 0) == 0 || call.rfind("OnLeft", 0) == 0 || call.rfind("UpdateMousePosition", 0) == 0)
      seen.push_back(call);
  EXPECT_EQ(seen, (Trace{"UpdateMousePosition 10 20", "UpdateMousePosition 30 40", "UpdateMousePosition 30 40",
                         "OnLeftButtonDown", "frame at 30 40", "UpdateMousePosition 30 40", "OnLeftButtonUp",
                         "frame at 30 40", "UpdateMousePosition 50 60", "UpdateMousePosition 50 60",
                         "OnLeftButtonDown", "frame at 50 60", "UpdateMousePosition 70 80",
                         "UpdateMousePosition 70 80", "OnLeftButtonUp", "frame at 70 80",
                         "UpdateMousePosition 90 100"}));
}

// Quick key presses that wait together behind a slow frame: each press is followed by a
// frame before the next event is taken, so a setting bound to the key is read once per
// press; a held key's repeat and a release do not end the frame's events.
TEST_F(MessageLoop, EachKeyPressIsReadByAFrameBeforeTheNextEvent) {
  WatchRoot();
  InterfaceRoot& root = *program->root;
  const uint8_t codeA = platform::TranslateVirtualKey('A');
  const uint8_t codeB = platform::TranslateVirtualKey('B');
  root.keyTables[InterfaceRoot::kPressTable][codeA][0] = 400;
  services.swap = [&] {
    calls.push_back(std::string("frame ") + (root.SettingBool(400) ? "pressed" : "-"));
    root.SetSettingBool(400, false);
    platform::SwapMainWindowBuffers();
  };
  for (const SDL_Event& e :
       {KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), KeyEvent(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A),
        KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, true),
        KeyEvent(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A), KeyEvent(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B)}) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
  }
  gltest::PushWindowClose();
  EXPECT_EQ(RunMessageLoop(*program, services), 0);
  Trace seen;
  for (const std::string& call : calls)
    if (call.rfind("frame", 0) == 0 || call.rfind("PressCommandHotkey", 0) == 0) seen.push_back(call);
  const std::string a = "PressCommandHotkey 0 " + std::to_string(codeA);
  const std::string b = "PressCommandHotkey 0 " + std::to_string(codeB);
  EXPECT_EQ(seen, (Trace{a, "frame pressed", a, "frame pressed", b, "frame -"}));
}

// Keys typed into an input line (the console has the keyboard) wait for no frame: the line
// takes every character at once, so a slow frame does not hold typing back.
TEST_F(MessageLoop, KeysTypedIntoAnInputLineComeInOneFrame) {
  WatchRoot();
  InterfaceRoot& root = *program->root;
  root.SetSettingBool(SettingIndex::kConsoleHasKeyboard, true);
  size_t frames = 0;
  services.swap = [&] {
    ++frames;
    platform::SwapMainWindowBuffers();
  };
  for (const SDL_Event& e : {KeyEvent(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), KeyEvent(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A),
                             KeyEvent(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B), KeyEvent(SDL_KEYUP, SDLK_b, SDL_SCANCODE_B)}) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
  }
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = platform::MainWindowId();
  SDL_strlcpy(text.text.text, "ab", sizeof text.text.text);
  SDL_PushEvent(&text);
  gltest::PushWindowClose();
  EXPECT_EQ(RunMessageLoop(*program, services), 0);
  // The close request, taken with them, ends the loop in the one frame that follows them,
  // which draws nothing.
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(root.ConsoleInputLine(), "ab");
}

TEST_F(MessageLoop, EventsWhileARequestIsPendingAreDropped) {
  WatchRoot();
  PendingRequest = RequestCode::kMainMenu;
  SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
  SDL_PushEvent(&down);
  gltest::PushMouseMove(0, 0);
  PumpAndDispatch();
  EXPECT_EQ(calls, Trace{});
  EXPECT_EQ(PendingRequest, RequestCode::kMainMenu);
}

TEST_F(MessageLoop, TheCloseButtonEndsTheLoopWithZero) {
  gltest::PushWindowClose();
  EXPECT_EQ(RunMessageLoop(*program, services), 0);
  EXPECT_TRUE(program->quitRequested);
  EXPECT_EQ(trace, (Trace{"RunPendingRequest 8", "StopEngine", "RemovePortMappings"}));
}

TEST_F(MessageLoop, QuitSignalsBecomeTheQuitRequestAndASecondEndsTheLoop) {
  platform::InstallQuitSignals();
  std::raise(SIGTERM);
  EXPECT_EQ(RunMessageLoop(*program, services), 0);
  EXPECT_TRUE(program->quitRequested);

  // A second signal ends the loop at once, whatever request is pending.
  PendingRequest = 0;
  bool signalled = false;
  EXPECT_FALSE(TakeQuitSignal(signalled));  // none arrived
  std::raise(SIGTERM);
  EXPECT_FALSE(TakeQuitSignal(signalled));
  EXPECT_EQ(PendingRequest, RequestCode::kQuit);
  PendingRequest = RequestCode::kMainMenu;
  std::raise(SIGHUP);
  EXPECT_TRUE(TakeQuitSignal(signalled));
}

// While a loading step waits, a close request or a quit signal is seen without being taken:
// the loop still turns it into the quit request afterwards. Input and other window events
// do not count.
TEST_F(MessageLoop, AQuitIsWantedWhileLoadingOnlyForACloseRequestOrAQuitSignal) {
  platform::InstallQuitSignals();
  struct Case {
    const char* name;
    std::function<void()> arrive;
    bool wanted;
  };
  const auto windowEvent = [](Uint8 kind) {
    return [kind] {
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = platform::MainWindowId();
      e.window.event = kind;
      SDL_PushEvent(&e);
    };
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"a key and a click", [] {
         SDL_Event down = KeyEvent(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
         SDL_PushEvent(&down);
         gltest::PushMouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 10, 10);
       }, false},
      {"focus and exposure", [&] {
         windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)();
         windowEvent(SDL_WINDOWEVENT_EXPOSED)();
       }, false},
      {"the close box", gltest::PushWindowClose, true},
      {"the close box behind other window events", [&] {
         for (int i = 0; i < 10; ++i) windowEvent(SDL_WINDOWEVENT_EXPOSED)();
         gltest::PushWindowClose();
       }, true},
      {"the last window's quit", [] {
         SDL_Event quit{};
         quit.type = SDL_QUIT;
         SDL_PushEvent(&quit);
       }, true},
      {"SIGTERM", [] { std::raise(SIGTERM); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    platform::ClearQuitSignal();
    PendingRequest = RequestCode::kNone;
    c.arrive();
    EXPECT_EQ(QuitWantedWhileLoading(), c.wanted);
    // Asking twice changes nothing: the request still waits for the loop.
    EXPECT_EQ(QuitWantedWhileLoading(), c.wanted);
    if (c.wanted && !platform::QuitSignalReceived()) {
      PumpAndDispatch();
      EXPECT_EQ(PendingRequest, RequestCode::kQuit);
    }
  }
  platform::ClearQuitSignal();
  PendingRequest = RequestCode::kNone;
}

// A launch abandoned for the quit opens nothing: no game, no screen, the program ends.
TEST_F(MessageLoop, ALaunchAbandonedForTheQuitOpensNoGame) {
  program->session->SetScenarioFile(kDemo);
  nextLaunchFailure = GameSession::kLaunchAbandoned;
  PendingRequest = RequestCode::kScenario;
  RunFrame(*program, services);
  EXPECT_TRUE(program->quitRequested);
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_EQ(program->game, nullptr);
  EXPECT_EQ(program->root, nullptr);
  for (const std::string& step : trace) {
    EXPECT_NE(step.rfind("ClientGame ", 0), 0u) << step;
    EXPECT_NE(step.rfind("InterfaceRoot ", 0), 0u) << step;
  }
  EXPECT_NE(std::find(trace.begin(), trace.end(), "RemovePortMappings"), trace.end());
}

TEST_F(MessageLoop, LoadingScreenBar) {
  struct Case {
    float base, span, fraction;
    int expectedWidth;  // of 320 pixels
  };
  const Case cases[] = {{0.0f, 1.0f, 0.0f, 0},
                        {0.0f, 1.0f, 0.5f, 160},
                        {2.0f / 3.0f, 1.0f / 3.0f, 1.0f, 320},
                        {0.0f, 2.0f, 0.9f, 320},
                        {0.5f, 0.5f, -4.0f, 0}};
  SetLoadingScreenOutput(LoadingScreenOutput{320, 240, nullptr});  // no swap: read the frame back
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedWidth);
    LoadingProgressBase = c.base;
    LoadingProgressSpan = c.span;
    DrawLoadingScreen(c.fraction);
    const int barRows = 12;  // 5 % of 240
    const std::vector<uint8_t> strip = gltest::ReadPixelsRGBA(0, 0, 320, barRows + 1);
    for (int row = 0; row <= barRows; ++row)
      for (int x = 0; x < 320; ++x) {
        const bool white = row < barRows && x < c.expectedWidth;
        const uint8_t red = strip[(static_cast<size_t>(row) * 320 + static_cast<size_t>(x)) * 4];
        ASSERT_EQ(red, white ? 255 : 0) << "row " << row << " x " << x;
      }
  }
}

// The brightness chosen on the Options page takes effect at once: a press on its track, as
// real SDL events read by the frames, sets the display's ramp for the gamma at that point of
// the track, once, and frames that change nothing set none. (It used to take effect only at
// the next start.) On this 320 x 240 window the menu's design is 1024 x 768 units, 3.2 to a
// pixel: the Options button is at design (177, 526), the track from x 462 to 702 at y 616..632
// maps 0.5 to 2.
TEST_F(MessageLoop, TheBrightnessChosenOnTheOptionsPageTakesEffectAtOnce) {
  UseShippedSkins();
  program->ShowMainMenu();
  ASSERT_TRUE(program->root);
  std::vector<platform::GammaRamp> ramps;
  platform::SetGammaObserver([&](const platform::GammaRamp& ramp, bool restoring, bool) {
    if (!restoring) ramps.push_back(ramp);
  });
  // Each press and release is read by a frame, and a frame with no input follows each click,
  // as frames go on between a player's clicks.
  const auto click = [this](int x, int y) {
    gltest::PushMouseMove(x, y);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      gltest::PushMouseButton(type, SDL_BUTTON_LEFT, 1, x, y);
      PumpAndDispatch();
      RunFrame(*program, services);
    }
    RunFrame(*program, services);
  };
  click(55, 164);  // Options
  EXPECT_TRUE(ramps.empty());
  click(200, 195);  // design x 640: 178 of the track's 240 units
  for (int frame = 0; frame < 3; ++frame) RunFrame(*program, services);
  platform::SetGammaObserver(nullptr);
  platform::RestoreGammaRamp();

  const double gamma = 0.5 + 1.5 * 178.0 / 240.0;
  EXPECT_NEAR(configuration.GetFloat("Gamma", 0.0f), gamma, 1e-5);
  ASSERT_EQ(ramps.size(), 1u);
  const int64_t step = static_cast<int64_t>(gamma * 255.0 * 0.5 + 128.0);
  for (size_t i = 0; i < 256; ++i)
    ASSERT_EQ(ramps[0][i], std::min<int64_t>(static_cast<int64_t>(i) * step, 65535)) << "entry " << i;
}

// A profile selected by the profile reaction in the live program: its campaign's pictures
// become textures while the context is current, and the program's end deletes them.
TEST_F(MessageLoop, ASelectedProfilesCampaignPicturesBecomeTexturesUntilTheEnd) {
  const std::vector<content::CampaignEntry> campaigns = {profiletest::Campaign(0, 1)};
  ASSERT_TRUE(content::WriteCampaignFile(Folder() + "/campaign.cpg", campaigns));
  program->profiles = std::make_unique<ProfileManager>(Folder(), Folder());
  program->ShowMainMenu();  // a new root whose reactions use these profiles
  program->buildLiveRoot = true;  // that root stays; the program now acts as the live one
  program->root->SetSettingString(154, "ann");
  program->root->ApplySettingChanges(nowMs);
  ASSERT_EQ(program->profiles->SelectedName(), "ann");
  ASSERT_TRUE(program->profiles->HasCampaign()) << program->profiles->LastError();
  const GLuint name = program->profiles->Campaign().campaigns[0].pictures[0].texture;
  ASSERT_NE(name, 0u);
  EXPECT_EQ(glIsTexture(name), GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, name);
  std::vector<uint8_t> texels(4 * 4 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels[3], 100);  // the mask as alpha
  glBindTexture(GL_TEXTURE_2D, 0);
  program.reset();
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
