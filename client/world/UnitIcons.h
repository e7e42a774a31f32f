#pragma once
// Flat unit icons of the panels and the unit selector: a model's icon (a mesh model's icon
// texture, a billboard model's first image at facing 0) in a square, keeping its aspect, with
// an optional second pass of the team texture in the owner's colour.

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <optional>

#include "render/ModelRecord.h"

namespace world {

// The quad and textures of one icon; `draw` is false when there is nothing to draw (no image,
// a zero or negative size or image side, a non-finite size).
struct IconQuad {
  bool draw = false;
  float wide = 0.0f;
  float tall = 0.0f;
  float t1 = 1.0f;  // texture t of the far edge (the band of facing 0 for a strip)
  GLuint texture = 0;
  GLuint teamTexture = 0;  // 0: no second pass
  bool billboard = false;
};

// Size 0 takes the model's footprint size.
IconQuad IconQuadFor(const render::ModelRecord& model, float size);

// Draws the icon at (x, y) in the current (2D) projection, fixed-function. `colour` is the
// owner's 4-byte entry (RGBA); without it the icon is drawn in white, fully opaque, and no
// team pass follows.
void DrawColouredQuad2D(const std::optional<std::array<uint8_t, 4>>& colour, const render::ModelRecord& model,
                        float x, float y, float size);

}  // namespace world
