// What a unit panel draws in a frame: quads (a rectangle in design units, a colour and a
// texture range, texture 0 for an untextured quad) and texts (a place, a colour, and how
// they are aligned or wrapped). Each panel computes its list, then draws it; tests read the
// lists, and a captured list can be drawn again on its own.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace render {
class Font;
}

namespace panels {

using PanelRgba = std::array<uint8_t, 4>;
inline constexpr PanelRgba kWhite{255, 255, 255, 255};

struct PanelQuad {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
  float s0 = 0.0f, s1 = 1.0f, t0 = 0.0f, t1 = 1.0f;
  GLuint texture = 0;
  PanelRgba colour = kWhite;
  // The command button the quad shows (-1: none); tests find buttons by it.
  int32_t button = -1;
};

struct PanelText {
  float x = 0.0f, y = 0.0f;  // the baseline's start (or end, right-aligned)
  std::string text;
  PanelRgba colour = kWhite;
  bool rightAligned = false;
  float wrapWidth = 0.0f;  // above 0: wrapped to this width, one line step apart
  float lineStep = 0.0f;
  bool centred = false;  // x is the text's centre
};

struct PanelDrawList {
  std::vector<PanelQuad> quads;
  std::vector<PanelText> texts;
  void Clear() {
    quads.clear();
    texts.clear();
  }
};

// Draws the quads in order, then the texts with `font` (texts are skipped without one).
// Leaves the colour opaque white and no texture bound.
void DrawPanelList(const PanelDrawList& list, const render::Font* font);

}  // namespace panels
