// Loading screen: a cleared frame and the bar, drawn with scissored clears so it needs no
// matrices or shaders.
#include "session/LoadingScreen.h"

#include <GL/gl.h>

#include <cmath>

float LoadingProgressBase = 0.0f;
float LoadingProgressSpan = 1.0f;

namespace {
LoadingScreenOutput& Output() {
  static LoadingScreenOutput output;
  return output;
}
std::function<void(float)>& Hook() {
  static std::function<void(float)> hook;
  return hook;
}
}  // namespace

void SetLoadingScreenHook(std::function<void(float fraction)> hook) { Hook() = std::move(hook); }

void SetLoadingScreenOutput(LoadingScreenOutput output) { Output() = std::move(output); }

float LoadingBarEnd(float fraction) {
  const float end = LoadingProgressBase + LoadingProgressSpan * fraction;
  if (!(end > 0.0f)) return 0.0f;
  return end < 1.0f ? end : 1.0f;
}

void DrawLoadingScreen(float fraction) {
  if (Hook()) Hook()(fraction);
  const LoadingScreenOutput& output = Output();
  if (output.width <= 0 || output.height <= 0) return;
  glViewport(0, 0, output.width, output.height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const auto barWidth = static_cast<GLsizei>(std::lround(LoadingBarEnd(fraction) * static_cast<float>(output.width)));
  const auto barHeight = static_cast<GLsizei>(std::lround(kLoadingBarHeight * static_cast<float>(output.height)));
  if (barWidth > 0 && barHeight > 0) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, barWidth, barHeight);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  glFlush();
  if (output.present) output.present();
}
