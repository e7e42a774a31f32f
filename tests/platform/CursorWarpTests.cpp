// Placing the cursor: the warp moves the X server's one pointer, so it runs on a display of
// its own, where no other test's window can take the motion it makes.
#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "platform/Cursor.h"
#include "sys/Clock.h"

namespace {

class CursorWarpTest : public gltest::GLTest {
 protected:
  CursorWarpTest() : GLTest(160, 120) {}
};

TEST_F(CursorWarpTest, WarpedIntoTheWindow) {
  platform::WarpCursor(30, 40);
  int windowX = 0, windowY = 0, x = -1, y = -1;
  SDL_GetWindowPosition(platform::MainWindow(), &windowX, &windowY);
  // The server moves the pointer in its own time: the wait ends once it is there.
  const auto liveness = static_cast<uint32_t>(testing_support::LimitMs(5000));
  const uint32_t start = sys::MonotonicMs();
  while (sys::MonotonicMs() - start < liveness) {
    SDL_PumpEvents();
    SDL_GetGlobalMouseState(&x, &y);
    if (x == windowX + 30 && y == windowY + 40) break;
    SDL_Delay(10);
  }
  EXPECT_EQ(x, windowX + 30);
  EXPECT_EQ(y, windowY + 40);
}

}  // namespace
