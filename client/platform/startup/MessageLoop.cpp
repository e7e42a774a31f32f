// Main window procedure, message loop, frame and start-up of the client.
//
// Index: MainWindowProc (SDL events to window messages); RunFrame; RunMessageLoop;
// ClientWinMain (start-up steps in order).
#include "platform/startup/MessageLoop.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>
#include <optional>

#include "config/Configuration.h"
#include "interface/BuiltInReactions.h"
#include "platform/Cursor.h"
#include "platform/DisplayModes.h"
#include "platform/GLExtensions.h"
#include "platform/GLWindow.h"
#include "render/SharedEffectTextures.h"
#include "platform/Gamma.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/startup/ClientProgram.h"
#include "platform/startup/CommandLine.h"
#include "platform/startup/FrameLimiter.h"
#include "platform/startup/GameOutlet.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "sound/SoundSystem.h"
#include "sys/Clock.h"
#include "sys/FatalError.h"

KeyServices PlatformKeyServices() {
  KeyServices keys;
  keys.translateVirtualKey = [](uint32_t vk) { return platform::TranslateVirtualKey(static_cast<int>(vk)); };
  keys.keyName = [](uint8_t code) { return platform::GetKeyName(code); };
  keys.isKeyHeld = [](uint32_t vk) { return platform::IsKeyHeld(static_cast<int>(vk)); };
  return keys;
}

namespace {

WindowMessage ButtonMessage(uint8_t button, bool down, bool doubleClick) {
  switch (button) {
    case SDL_BUTTON_RIGHT:
      return down ? (doubleClick ? WindowMessage::RightButtonDoubleClick : WindowMessage::RightButtonDown)
                  : WindowMessage::RightButtonUp;
    case SDL_BUTTON_MIDDLE:
      return down ? (doubleClick ? WindowMessage::MiddleButtonDoubleClick : WindowMessage::MiddleButtonDown)
                  : WindowMessage::MiddleButtonUp;
    default:
      return down ? (doubleClick ? WindowMessage::LeftButtonDoubleClick : WindowMessage::LeftButtonDown)
                  : WindowMessage::LeftButtonUp;
  }
}

}  // namespace

void MainWindowProc(ClientProgram& program, const SDL_Event& event) {
  static const KeyServices keys = PlatformKeyServices();
  auto dispatch = [&](WindowEvent message) { DispatchWindowEvent(program, keys, message); };
  auto buttonsHeld = [&]() -> std::pair<uint32_t, uint32_t> {
    if (program.mouseButtonsHeld) return program.mouseButtonsHeld();
    return {SDL_GetMouseState(nullptr, nullptr), SDL_GetGlobalMouseState(nullptr, nullptr)};
  };
  auto lookAtButtons = [&] {
    if (!program.pressWatch.Watching()) return;
    const auto [believed, pointer] = buttonsHeld();
    program.pressWatch.PointerSeen(believed, pointer);
  };
  switch (event.type) {
    case SDL_QUIT:
      dispatch(WindowEvent{WindowMessage::Close});
      break;
    case SDL_WINDOWEVENT:
      // A window event of a window that is gone (the one a multisampled window replaced) is
      // not this window's: its focus and its pointer are not ours.
      if (event.window.windowID != platform::MainWindowId()) break;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: dispatch(WindowEvent{WindowMessage::Close}); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: platform::KeepMainWindowSize(); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          platform::ConfineCursor();
          lookAtButtons();
          dispatch(WindowEvent{WindowMessage::Activate});
          break;
        case SDL_WINDOWEVENT_ENTER: lookAtButtons(); break;
        // The keys held here come up by themselves (their key-up events follow the focus out),
        // a held mouse button does not.
        case SDL_WINDOWEVENT_FOCUS_LOST:
          program.pressWatch.FocusLost(buttonsHeld().first);
          dispatch(WindowEvent{WindowMessage::KillFocus});
          break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      const int vk = platform::VirtualKeyFromSdl(event.key.keysym);
      if (vk != 0) {
        WindowEvent key{down ? WindowMessage::KeyDown : WindowMessage::KeyUp};
        key.virtualKey = static_cast<uint32_t>(vk);
        key.repeat = down && event.key.repeat != 0;
        dispatch(key);
      }
      if (down) {
        const uint8_t character = platform::CharFromKeyDown(event.key.keysym);
        if (character != 0) {
          WindowEvent typed{WindowMessage::Char};
          typed.character = character;
          dispatch(typed);
        }
      }
      break;
    }
    case SDL_TEXTINPUT:
      for (char byte : platform::TextInputToWindows1252(event.text.text)) {
        WindowEvent typed{WindowMessage::Char};
        typed.character = static_cast<uint8_t>(byte);
        dispatch(typed);
      }
      break;
    case SDL_MOUSEMOTION: {
      lookAtButtons();
      WindowEvent move{WindowMessage::MouseMove};
      move.x = event.motion.x;
      move.y = event.motion.y;
      dispatch(move);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (down) {
        program.pressWatch.PressSeen(event.button.button);
      } else if (program.pressWatch.TakeSwallowedPress(event.button.button)) {
        // The press of this click went down unseen: it is given back where the button went up.
        WindowEvent press{ButtonMessage(event.button.button, true, false)};
        press.x = event.button.x;
        press.y = event.button.y;
        dispatch(press);
      }
      // Every second click of a series is a double click (the 2nd, the 4th, ...).
      WindowEvent button{ButtonMessage(event.button.button, down, down && event.button.clicks % 2 == 0)};
      button.x = event.button.x;
      button.y = event.button.y;
      dispatch(button);
      break;
    }
    case SDL_MOUSEWHEEL: {
      WindowEvent wheel{WindowMessage::MouseWheel};
      float notches = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      wheel.wheelNotches = notches;
      if (notches != 0.0f) dispatch(wheel);
      break;
    }
    default:
      break;
  }
}

FrameServices PlatformFrameServices() {
  FrameServices services;
  services.now = sys::MonotonicMs;
  services.sleep = sys::SleepMs;
  services.swap = platform::SwapMainWindowBuffers;
  services.waitForEvent = [](SDL_Event& event, uint32_t ms) {
    return SDL_WaitEventTimeout(&event, static_cast<int>(ms)) != 0;
  };
  services.framePeriodMs = platform::MainWindowRefreshPeriodMs();
  services.quietMenuFramePeriodMs = kQuietMenuFramePeriodMs;
  return services;
}

uint32_t FrameWaitMs(uint32_t nowMs, uint32_t lastFrameStartMs, uint32_t framePeriodMs) {
  // The wrapping difference: a clock that wrapped since the last frame still counts forward.
  const uint32_t since = nowMs - lastFrameStartMs;
  return since < framePeriodMs ? framePeriodMs - since : 0;
}

void RunFrame(ClientProgram& program, const FrameServices& services) {
  platform::ConfineCursor();
  program.RunPendingRequest();
  if (program.quitRequested || !program.root) return;
  InterfaceRoot& root = *program.root;
  root.gameCamera.ApplyWhole();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  program.session->Update();
  BuiltInReactions::PumpCommunityChat(root);
  BuiltInReactions::PumpSaveWatch(root, services.now ? services.now() : 0);
  BuiltInReactions::PumpRecordingNote(root);
  if (program.game) program.game->Update();
  program.PlaceCameraAtOwnUnits();
  root.UpdateCamera();
  // The world is most of a frame's drawing; a window that shows nothing skips it, while the
  // interface's script and the game's clocks and updates go on.
  if (!platform::MainWindowShowsNothing()) program.DrawGameWorld();
  // Once a frame, after the frame's world updates: conditions read the clock and the rows.
  // When the updates rebuilt the buttons already, from the same clock and rows, that stands
  // unless pruning the selection changed it since.
  if (program.game) {
    const bool pruned = program.game->LocalPlayer().PruneSelection(program.game->frameClock);
    const bool rebuilt = program.gameOutlet && program.gameOutlet->TakeButtonsRebuilt();
    if (pruned || !rebuilt) root.UpdateCommandButtons();
  }
  // The overlay step: lines and gauges over the world, the script's run, then the windows
  // (none while setting 262 hides the overlays); the commands the script queued go out.
  const uint32_t now = services.now ? services.now() : 0;
  program.DrawFrameOverlays(now);
  root.ApplySettingChanges(now);
  program.FollowConfiguredGamma();
  if (program.game) program.game->LocalPlayer().SendQueuedCommands();
  if (!root.SettingBool(world::kSettingHideOverlays)) root.DrawWindows(now);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  if (services.swap) services.swap();
  const float cap = program.configuration.GetFloat("TargetFrameRate", 0.0f);
  const std::optional<uint32_t> sleep =
      FrameLimiterStep(root.lastFrameMs, root.smoothedFrameRate, root.sleepCounter, services.now(), cap);
  if (sleep && services.sleep) services.sleep(*sleep);
}

void PumpEventsWithoutDispatch() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

bool QuitWantedWhileLoading() {
  if (platform::QuitSignalReceived()) return true;
  SDL_Event waiting[64];
  if (SDL_PeepEvents(waiting, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  const int count = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (waiting[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
  }
  return false;
}

bool TakeQuitSignal(bool& signalledBefore) {
  if (!platform::QuitSignalReceived()) return false;
  platform::ClearQuitSignal();
  // A second signal does not wait for the quit request: the loop ends now.
  if (signalledBefore) return true;
  signalledBefore = true;
  PendingRequest = RequestCode::kQuit;
  return false;
}

int RunMessageLoop(ClientProgram& program, const FrameServices& services) {
  bool signalled = false;
  // The first frame does not wait.
  std::optional<uint32_t> lastFrameStart;
  std::optional<uint32_t> lastInput;
  while (!program.quitRequested) {
    if (TakeQuitSignal(signalled)) break;
    SDL_Event event;
    bool eventTaken = SDL_PollEvent(&event) != 0;
    // Nothing drawn can be seen: the frames still run (the session's and the game's network
    // work must go on) but wait for input first, so a hidden client does not spin. A shown
    // window's frame waits for input until the screen can show a new picture, unless the
    // player capped the frame rate (the limiter paces those frames). A pending request runs
    // at once.
    if (!eventTaken && services.waitForEvent && PendingRequest == RequestCode::kNone) {
      uint32_t waitMs = 0;
      if (platform::MainWindowShowsNothing()) {
        waitMs = kHiddenWindowFrameWaitMs;
      } else if (lastFrameStart && services.now && !(program.configuration.GetFloat("TargetFrameRate", 0.0f) > 0.0f)) {
        const uint32_t now = services.now();
        const bool quietMenu = !program.game && services.quietMenuFramePeriodMs > services.framePeriodMs &&
                               (!lastInput || now - *lastInput >= kQuietInputMs);
        waitMs = FrameWaitMs(now, *lastFrameStart, quietMenu ? services.quietMenuFramePeriodMs : services.framePeriodMs);
      }
      // An event that ends the wait early is handled at once; the loop then waits out the rest.
      if (waitMs > 0) eventTaken = services.waitForEvent(event, waitMs);
    }
    if (eventTaken) {
      if (services.now) lastInput = services.now();
      // The frame's script reads a click or a key press as a pulse with the pointer where the
      // frame finds it: a mouse button or a key press taken ends the frame's events, so the
      // pulse is read where it happened, and two clicks or presses waiting together (a slow
      // frame) are two. A held key's repeats do not end it (the root ignores them anyway), nor
      // do keys typed into an input line, which takes every character at once.
      const bool taken = PendingRequest == RequestCode::kNone && program.root;
      const bool typing = taken && program.root->SettingBool(SettingIndex::kConsoleHasKeyboard);
      MainWindowProc(program, event);
      const bool pulse = event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP ||
                         (event.type == SDL_KEYDOWN && event.key.repeat == 0 && !typing);
      if (!taken || !pulse) continue;
    }
    if (services.now) lastFrameStart = services.now();
    RunFrame(program, services);
  }
  return 0;
}

int ClientWinMain(const std::vector<std::string>& args) {
  platform::InstallMessageBoxReporter();
  const ClientCommandLine line = ParseClientCommandLine(args);
  if (line.error) sys::Fatal("Error", *line.error, 1);

  Configuration configuration = Configuration::Read();
  platform::RegisterMainWindowClass();
  platform::InstallQuitSignals();
  if (configuration.DisplayFullScreen)
    platform::SetFullscreenMode(configuration.DisplayXResolution, configuration.DisplayYResolution,
                                configuration.DisplayFrequency, configuration.DisplayColorDepth);
  int windowWidth = configuration.DisplayXResolution, windowHeight = configuration.DisplayYResolution;
  platform::KeepLeastWindowSize(windowWidth, windowHeight, configuration.DisplayFullScreen);
  platform::CreateGLWindow(windowWidth, windowHeight, platform::kDefaultPixelFormat, configuration.DisplayFullScreen);
  platform::LoadGLExtensionsOrDie();
  if (configuration.FullScreenAntiAliasingSamples != 0)
    platform::RecreateWindowMultisample(configuration.FullScreenAntiAliasingSamples, windowWidth, windowHeight,
                                        configuration.DisplayFullScreen);
  if (configuration.AnisotropicLevel != 0) platform::ApplyAnisotropy(configuration.AnisotropicLevel);
  if (configuration.SmoothLines) glEnable(GL_LINE_SMOOTH);

  platform::ShowMainWindow();
  platform::ShowSystemCursor(configuration.OSDrawnMouse);
  platform::SetGammaRamp(configuration.Gamma);
  platform::SetSwapInterval(configuration.vsync);

  WindowGeometry window;
  platform::GetWindowGeometry(window.width, window.height, window.left, window.top);
  platform::WarpCursor(window.width / 2, window.height / 2);
  SetLoadingScreenOutput(LoadingScreenOutput{window.width, window.height, [] {
                                               platform::SwapMainWindowBuffers();
                                               PumpEventsWithoutDispatch();
                                             }});
  LoadLoadingScreenImage();
  DrawLoadingScreen(0.0f);

  // Sound: a machine without a device reports it once and plays silent.
  sound::SoundSystem soundSystem;
  soundSystem.Init();
  sound::ApplyConfiguredVolumes(soundSystem, configuration);

  render::EffectsResources effects;
  effects.Create(configuration, render::SystemNoiseSource());

  int exitCode = 0;
  {
    ClientProgram program(configuration, line.localPlayer);
    program.session->pumpEvents = PumpEventsWithoutDispatch;
    program.session->quitWanted = QuitWantedWhileLoading;
    program.buildLiveRoot = true;
    program.sounds = &soundSystem;
    program.windowGeometry = [] {
      WindowGeometry geometry;
      platform::GetWindowGeometry(geometry.width, geometry.height, geometry.left, geometry.top);
      return geometry;
    };
    DrawLoadingScreen(0.01f);
    program.OpenFirstScreen(line.file ? &*line.file : nullptr, line.editor);
    program.KeepFirstGameOrShowMenu();
    exitCode = RunMessageLoop(program, PlatformFrameServices());
    program.ReturnToMenuReset();
  }
  effects.Release();
  soundSystem.Shutdown();
  SetLoadingScreenOutput(LoadingScreenOutput{});
  ReleaseLoadingScreenImage();
  platform::ShutdownPlatform();
  return exitCode;
}
