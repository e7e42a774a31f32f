// Real key events: xdotool types into a test window through the X server; text input comes
// through SDL's own event queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "platform/Keys.h"
#include "sys/Clock.h"

namespace {

using namespace platform;

class KeyInputTest : public gltest::GLTest {
 protected:
  KeyInputTest() : GLTest(200, 200) {}

  // Gives the test window the keyboard (asked again every 200 ms); false when it does not get
  // it within the liveness limit of a loaded machine.
  bool TakeKeyboardFocus() {
    SDL_Window* window = MainWindow();
    // The 5000 ms goes through LimitMs, and the elapsed times below are unsigned differences, so
    // they stay right even if the millisecond counter wraps between start and now.
    const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(5000));
    const uint32_t start = sys::MonotonicMs();
    uint32_t asked = start;
    SDL_SetWindowInputFocus(window);
    for (;;) {
      // Pumping lets SDL handle the focus events from the X server; without it
      // SDL_GetKeyboardFocus would keep its old answer.
      SDL_PumpEvents();
      if (SDL_GetKeyboardFocus() == window) return true;
      const uint32_t now = sys::MonotonicMs();
      if (now - start > liveness) return false;
      // The focus request is sent again only every 200 ms, not on each 10 ms poll, so the X server
      // is not flooded with requests.
      if (now - asked >= 200) {
        SDL_SetWindowInputFocus(window);
        asked = now;
      }
      SDL_Delay(10);
    }
  }
};

TEST_F(KeyInputTest, XdotoolKeysArriveAsVirtualKeysAndGameCodes) {
  ASSERT_TRUE(TakeKeyboardFocus());
  // Drops the focus and window events already queued, so the loop below sees only the keys xdotool
  // types.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  testing_support::ProcessOptions options;
  options.env["LC_ALL"] = "C.UTF-8";
  options.timeoutMs = 10000;
  testing_support::ProcessResult typed = testing_support::RunProcess(
      "/usr/bin/xdotool", {"key", "--delay", "30", "a", "1", "KP_1", "F9", "Prior", "Next", "Shift_L"}, options);
  ASSERT_EQ(typed.exitCode, 0) << typed.output;

  // KP_1 must come out as the numpad key one past Numpad0, and Shift_L as the generic Shift.
  const std::vector<int> expectedKeys = {'A', '1', vk::Numpad0 + 1, vk::F9, vk::Prior, vk::Next, vk::Shift};
  const std::vector<int> expectedCodes = {'A', '1', '1', 0xE4, 0xEA, 0xEB, 0xFA};
  std::vector<int> keys, codes;
  // The loop ends once seven keys have arrived or the limit passes; waited counts only the sleeps,
  // so the real wait can run a little longer.
  for (int waited = 0; waited < testing_support::LimitMs(3000) && keys.size() < expectedKeys.size(); waited += 10) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      // Key-ups and autorepeats are skipped so each typed key is counted once.
      if (event.type != SDL_KEYDOWN || event.key.repeat) continue;
      int virtualKey = VirtualKeyFromSdl(event.key.keysym);
      // xdotool may toggle NumLock on the shared display to type KP_1.
      if (virtualKey == 0 || virtualKey == vk::NumLock) continue;
      keys.push_back(virtualKey);
      // The game code is collected beside its key, so the two vectors line up position by
      // position.
      codes.push_back(TranslateVirtualKey(virtualKey));
    }
    SDL_Delay(10);
  }
  EXPECT_EQ(keys, expectedKeys);
  EXPECT_EQ(codes, expectedCodes);
}

TEST_F(KeyInputTest, TextInputBecomesWindows1252Bytes) {
  SDL_StartTextInput();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // The event is pushed straight into SDL's queue instead of typed, so the result does not depend
  // on the display's keyboard layout.
  SDL_Event pushed{};
  pushed.type = SDL_TEXTINPUT;
  pushed.text.windowID = MainWindowId();
  std::strcpy(pushed.text.text, "\xc3\xa9\xe2\x82\xac");  // é €
  ASSERT_EQ(SDL_PushEvent(&pushed), 1);
  std::string typed;
  SDL_Event event;
  // Drains the whole queue and joins the converted text of every text event.
  while (SDL_PollEvent(&event))
    if (event.type == SDL_TEXTINPUT) typed += TextInputToWindows1252(event.text.text);
  // Each of the two characters becomes a single byte.
  EXPECT_EQ(typed, "\xe9\x80");
  SDL_StopTextInput();
}

TEST_F(KeyInputTest, HeldModifiersComeFromSdlsState) {
  // Only SDL's modifier state changes here and no key event is sent, so these checks pass only if
  // IsKeyHeld reads that state.
  SDL_SetModState(KMOD_LSHIFT);
  EXPECT_TRUE(IsKeyHeld(vk::Shift));
  EXPECT_FALSE(IsKeyHeld(vk::Control));
  // Right-hand Ctrl and Alt count as Control and Menu; setting a new state also clears the earlier
  // Shift.
  SDL_SetModState(static_cast<SDL_Keymod>(KMOD_RCTRL | KMOD_RALT));
  EXPECT_FALSE(IsKeyHeld(vk::Shift));
  EXPECT_TRUE(IsKeyHeld(vk::Control));
  EXPECT_TRUE(IsKeyHeld(vk::Menu));
  // Cleared again so later tests do not start with modifiers held.
  SDL_SetModState(KMOD_NONE);
  EXPECT_FALSE(IsKeyHeld(vk::Menu));
}

}  // namespace
