// Loading screen: the picture on the quad above the bar and the bar, drawn through a 2-D
// camera in which the window spans 0 to 1 on both axes.
#include "session/LoadingScreen.h"

#include <GL/gl.h>

#include <cmath>

#include "render/Camera.h"
#include "render/GLUpload.h"
#include "render/Image.h"

float LoadingProgressBase = 0.0f;
float LoadingProgressSpan = 1.0f;

namespace {

// Function-local statics are built on first use, so these can be called from other translation
// units' static initialisation without an order problem.
LoadingScreenOutput& Output() {
  static LoadingScreenOutput output;
  return output;
}

std::function<void(float)>& Hook() {
  static std::function<void(float)> hook;
  return hook;
}

GLuint& LoadingTexture() {
  static GLuint texture = 0;
  return texture;
}

}  // namespace

void SetLoadingScreenHook(std::function<void(float fraction)> hook) { Hook() = std::move(hook); }

void SetLoadingScreenOutput(LoadingScreenOutput output) { Output() = std::move(output); }

// Example: base 0.5, span 0.25, fraction 0.4 gives 0.6. The !(end > 0) test also maps a NaN from
// the base or span to 0.
float LoadingBarEnd(float fraction) {
  if (std::isnan(fraction)) fraction = 0.0f;
  const float end = LoadingProgressBase + LoadingProgressSpan * fraction;
  if (!(end > 0.0f)) return 0.0f;
  return end < 1.0f ? end : 1.0f;
}

bool LoadLoadingScreenImage() {
  // Deletes any earlier texture first, so loading again does not leave the old one behind.
  ReleaseLoadingScreenImage();
  render::Image image;
  if (!image.LoadByBaseName("skins/Loading", 4)) return false;
  LoadingTexture() = render::UploadImage(image, GL_RGBA8);
  return LoadingTexture() != 0;
}

void ReleaseLoadingScreenImage() { render::DeleteTexture(LoadingTexture()); }

void DrawLoadingScreen(float fraction) {
  // The hook runs before the size check, so it sees every fraction even when no output is set.
  if (Hook()) Hook()(fraction);
  const LoadingScreenOutput& output = Output();
  if (output.width <= 0 || output.height <= 0) return;
  // 1. The whole window as 0..1 on both axes.
  Camera camera;
  camera.SetUpTwoDimensional(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f, output.width, output.height, 0, 0);
  camera.ApplyWhole();
  // 2.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  // 3. The picture above the bar, its row 0 at the top.
  if (LoadingTexture() != 0) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, LoadingTexture());
    glBegin(GL_QUADS);
    // Texture t = 1 sits at the bar's top edge and t = 0 at the window's top, putting image row 0
    // at the top.
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, kLoadingBarHeight);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, kLoadingBarHeight);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // 4. The bar, untextured.
  glDisable(GL_TEXTURE_2D);
  // The bar uses the white colour set above; at 0 it is skipped entirely, so no empty quad is
  // drawn.
  const float end = LoadingBarEnd(fraction);
  if (end > 0.0f) {
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(end, 0.0f);
    glVertex2f(end, kLoadingBarHeight);
    glVertex2f(0.0f, kLoadingBarHeight);
    glEnd();
  }
  // 5.
  glEnable(GL_DEPTH_TEST);
  glFlush();
  if (output.present) output.present();
}
