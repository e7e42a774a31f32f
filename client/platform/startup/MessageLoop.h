// The client's main window procedure on SDL events, the message loop with its frame, and
// the program's start-up (ClientWinMain).
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/startup/WindowProcedure.h"

class ClientProgram;

// The keyboard layer of the platform (virtual keys, game codes, names, modifier state).
KeyServices PlatformKeyServices();

// Turns one SDL event into window messages and dispatches them: key downs (repeats too) and
// ups, typed characters (text input as Windows-1252 bytes; Backspace, Tab, Return and Escape
// from key downs), mouse moves and buttons (every second click a double click), the wheel
// (SDL's precise notches, down negative), focus (activation) and the close button (quit).
void MainWindowProc(ClientProgram& program, const SDL_Event& event);

// What a frame needs from outside; the defaults are the platform's.
struct FrameServices {
  std::function<uint32_t()> now;        // wrapping millisecond clock
  std::function<void(uint32_t)> sleep;  // the limiter's sleep
  std::function<void()> swap;           // shows the drawn frame
  // While the window shows nothing: waits at most the given ms for an event and takes it
  // (true) or takes none (false).
  std::function<bool(SDL_Event&, uint32_t)> waitForEvent;
  // The shortest time from one frame's start to the next while no frame-rate cap is set (0:
  // frames follow one another at once): the screen's refresh period. A picture drawn before
  // the screen shows the last one is never seen, so the loop waits for input instead, which
  // keeps the menu from spinning a core where the driver does not hold the swap to the screen.
  uint32_t framePeriodMs = 0;
  // The same on a screen without a game (the main menu) once no input came for
  // kQuietInputMs (0: as framePeriodMs). Such a screen changes only by input, or slowly (a
  // list from the network, a blinking caret), and a software renderer spends most of a core
  // drawing it at the screen's rate.
  uint32_t quietMenuFramePeriodMs = 0;
};

// How long after the last input a menu's frames still follow the screen's refresh.
inline constexpr uint32_t kQuietInputMs = 1000;
// The frame period of a quiet menu: ten frames a second, as while the window is hidden.
inline constexpr uint32_t kQuietMenuFramePeriodMs = 100;

// How long the loop waits for an event before each frame while the window is hidden or
// minimized: the game's network work and the engine's updates go on ten times a second
// instead of drawing flat out for nobody.
inline constexpr uint32_t kHiddenWindowFrameWaitMs = 100;
FrameServices PlatformFrameServices();

// One frame: cursor confinement, the pending request, the view, the session's and game's
// work, drawing (the world only while the window shows something), the swap and the frame
// limiter (TargetFrameRate read each frame).
void RunFrame(ClientProgram& program, const FrameServices& services);

// How long the loop waits for input before the next frame: what is left of the frame period
// since the last frame started (0 once it has passed, or with no period).
uint32_t FrameWaitMs(uint32_t nowMs, uint32_t lastFrameStartMs, uint32_t framePeriodMs);

// Dispatches waiting events, and runs a frame whenever none waits or a mouse button event
// was taken, until the quit request ran. While no request is pending, a frame first waits for
// an event: up to the frame period after the last frame's start (no frame-rate cap set; the
// quiet menu's period on a screen without a game that had no input for kQuietInputMs), or
// kHiddenWindowFrameWaitMs while the window shows nothing. Waits are taken in turn with the
// events they bring, so input is handled at once and a click still runs its frame. The quit
// signals (SIGINT, SIGTERM, SIGHUP) become the quit request; a second one ends the loop at
// once. Returns the exit code (0).
int RunMessageLoop(ClientProgram& program, const FrameServices& services);
// Takes a quit signal that arrived: the first becomes the quit request, one after it (with
// `signalledBefore` set) asks to end the loop at once (true).
bool TakeQuitSignal(bool& signalledBefore);

// Drops the input events that wait (the loading screen keeps the window alive while no
// frame runs; input meanwhile is dropped as it is while a request is pending). Window and
// quit events stay for the loop.
void PumpEventsWithoutDispatch();
// While a loading step keeps the loop waiting: true when the player asked to quit (a close
// request of the window waits among the events, or a quit signal arrived). Nothing is taken:
// the loop still sees the request afterwards.
bool QuitWantedWhileLoading();

// The client's start-up with argv; returns the exit code.
int ClientWinMain(const std::vector<std::string>& args);
