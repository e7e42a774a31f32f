// Cursor confinement and visibility, the screen saver, and when boxes are shown.
#include <gtest/gtest.h>

#include <cstdlib>

#include "GLTestSupport.h"
#include "platform/Cursor.h"
#include "platform/MessageBoxes.h"

namespace {

class CursorTest : public gltest::GLTest {
 protected:
  CursorTest() : GLTest(160, 120) {}
};

TEST_F(CursorTest, ConfinedToTheDrawableAndReleased) {
  platform::ConfineCursor();
  const SDL_Rect* rect = SDL_GetWindowMouseRect(platform::MainWindow());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->x, 0);
  EXPECT_EQ(rect->y, 0);
  EXPECT_EQ(rect->w, 160);
  EXPECT_EQ(rect->h, 120);
  platform::ReleaseCursor();
  EXPECT_EQ(SDL_GetWindowMouseRect(platform::MainWindow()), nullptr);
}

TEST_F(CursorTest, ShownAndHidden) {
  platform::ShowSystemCursor(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  platform::ShowSystemCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(CursorTest, ScreenSaverIsOffWhileTheClientRuns) { EXPECT_FALSE(SDL_IsScreenSaverEnabled()); }

TEST_F(CursorTest, BoxesOnlyOnADisplayAndWhenNotSwitchedOff) {
  ASSERT_TRUE(platform::HasDisplay());
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
  EXPECT_FALSE(platform::MessageBoxesShown());
  setenv("VORLEN_NO_MESSAGE_BOXES", "0", 1);
  EXPECT_TRUE(platform::MessageBoxesShown());
  unsetenv("VORLEN_NO_MESSAGE_BOXES");
  EXPECT_TRUE(platform::MessageBoxesShown());
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
}

}  // namespace
