#include "GLTestSupport.h"

#include <unistd.h>

#include <cstdlib>

#include "sys/Folders.h"

namespace gltest {
namespace {

// Runs the shut-down after the last test of the process.
class GLEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { ShutdownGLTests(); }
};

[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new GLEnvironment);

bool platformStarted = false;

}  // namespace

ScopedGLWindow::ScopedGLWindow(int width, int height, int pixelFormat, bool fullScreen) {
  setenv("VORLEN_NO_MESSAGE_BOXES", "1", 1);
  setenv("VORLEN_PLAIN_TEXTURE_FORMATS", "1", 1);
  platform::RegisterMainWindowClass();
  platformStarted = true;
  failure_ = platform::TryCreateGLWindow(width, height, pixelFormat, fullScreen);
  if (failure_.empty()) platform::LoadGLExtensions();
}

ScopedGLWindow::~ScopedGLWindow() {
  platform::DestroyGLWindow();
  platform::ResetGLExtensions();
}

void ShutdownGLTests() {
  if (!platformStarted) return;
  platformStarted = false;
  platform::ShutdownPlatform();
}

std::vector<uint8_t> ReadPixelsRGBA(int x, int y, int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void GLTest::SetUp() {
  previousFolder_ = sys::CurrentDirectory();
  ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  window_ = std::make_unique<ScopedGLWindow>(width_, height_);
  ASSERT_EQ(window_->Failure(), "") << "no GL window on DISPLAY=" << (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
}

void GLTest::TearDown() {
  window_.reset();
  if (!previousFolder_.empty()) {
    EXPECT_EQ(chdir(previousFolder_.c_str()), 0);
  }
}

}  // namespace gltest
