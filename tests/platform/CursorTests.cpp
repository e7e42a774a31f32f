// Cursor confinement and visibility, the screen saver, and when boxes are shown and the
// bytes they are handed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "GLTestSupport.h"
#include "platform/Cursor.h"
#include "platform/MessageBoxes.h"
#include "sys/FatalError.h"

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

std::vector<std::pair<std::string, std::string>>& BoxesHandedOver() {
  static std::vector<std::pair<std::string, std::string>> boxes;
  return boxes;
}

int RecordBox(const std::string& titleUtf8, const std::string& textUtf8) {
  BoxesHandedOver().emplace_back(titleUtf8, textUtf8);
  return 0;
}

// A report names an accented file in the game's Windows-1252 text; SDL reads UTF-8, so the
// box is handed the letters in UTF-8, not bytes it would show as broken characters.
TEST_F(CursorTest, ABoxIsHandedTheReportInUtf8) {
  BoxesHandedOver().clear();
  setenv("VORLEN_NO_MESSAGE_BOXES", "0", 1);
  platform::InstallMessageBoxReporter(RecordBox);
  sys::Report("Fehler \x80 K\xf6ln", "profiles/Schlacht bei K\xf6ln.Zo\xeb.sts: cannot be read");
  platform::InstallMessageBoxReporter();
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
  ASSERT_EQ(BoxesHandedOver().size(), 1u);
  EXPECT_EQ(BoxesHandedOver()[0].first, "Fehler \xe2\x82\xac K\xc3\xb6ln");
  EXPECT_EQ(BoxesHandedOver()[0].second, "profiles/Schlacht bei K\xc3\xb6ln.Zo\xc3\xab.sts: cannot be read");
}

}  // namespace
