#pragma once
// A GL test over a plain root that draws a panel's draw list in design units one a pixel (y
// down, an orthographic view of the whole window) and reads pixels back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "interface/InterfaceRoot.h"
#include "panels/Timeline.h"

namespace panel_drawing {

using Pixel = std::array<int, 3>;

class PanelListDrawing : public gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    root = std::make_unique<InterfaceRoot>(Width(), Height(), "probe.skn", 0, 0, 1.0f);
  }
  void TearDown() override {
    root.reset();
    GLTest::TearDown();
  }
  // Clears to `grey` and draws the list.
  void DrawList(const panels::DrawList& list, float grey = 0.0f) {
    glViewport(0, 0, Width(), Height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, Width(), Height(), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(grey, grey, grey, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    panels::DrawTimelineList(*root, list);
    glFinish();
  }
  // The pixel at (x, y) in design units, y down.
  Pixel At(int x, int y) {
    const std::vector<uint8_t> p = gltest::ReadPixelsRGBA(x, Height() - 1 - y, 1, 1);
    return {p[0], p[1], p[2]};
  }
  std::unique_ptr<InterfaceRoot> root;
};

}  // namespace panel_drawing
