#pragma once
// The world benches' baseline: triangles drawn with one plain textured shader from a vertex
// array (x, y, z, s, t per vertex), the least any frame of the same geometry can cost.

#include <GL/gl.h>

#include <vector>

#include "render/RenderEffects.h"

namespace bench_world {

inline constexpr char kPlainVertex[] =
    "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }\n";
inline constexpr char kPlainFragment[] =
    "uniform sampler2D mainTexture;\nvoid main() { gl_FragColor = texture2D(mainTexture, gl_TexCoord[0].xy); }\n";

class PlainEffects : public render::RenderEffects {
 public:
  PlainEffects() : RenderEffects("PlainEffects") { BuildProgram("", kPlainVertex, kPlainFragment); }
};

// The twelve triangles of an axis-aligned box, each face textured once.
inline void AddBox(std::vector<float>& out, float x0, float y0, float z0, float x1, float y1, float z1) {
  const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& f : faces)
    for (int k : {0, 1, 2, 0, 2, 3}) out.insert(out.end(), {c[f[k]][0], c[f[k]][1], c[f[k]][2], st[k][0], st[k][1]});
}

// One glDrawArrays call over the vertex array.
inline void DrawPlainArray(const std::vector<float>& v) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), v.data());
  glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), v.data() + 3);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 5));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace bench_world
