// Terrain drawing: the tile texture sets, the ground's layer passes (one triangle strip per
// run of cells of a tile type on a visible row) and the sky dome.
//
// Contents: reference colours, LoadTileTextures, ReleaseTextures, cell helpers, Draw,
// DrawLayer, DrawDepthOnly, DrawSky.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "host/FileText.h"
#include "platform/GLExtensions.h"
#include "render/Camera.h"
#include "render/GLUpload.h"
#include "render/MapEffects.h"
#include "world/GameMap.h"

namespace {

// LoadTileTextures tries frames 0, 1, 2 and so on of each set up to this count, and stops earlier
// at the first frame whose colour image is missing.
constexpr uint32_t kMaxFrames = 4096;
// The sky sphere's radius is the view distance over this angle's cosine (taken positive).
constexpr double kSkyAngle = 1.789494514465332;

// Converts an 8-bit sRGB channel to linear light with the standard sRGB curve: 255 gives 1.0, and
// 10 gives 0.039 / 12.92, about 0.003, on the straight part below 0.04045.
double Linear(uint8_t value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Gives the part after the decimal point with the sign of v (-1.25 gives -0.25). Infinity and NaN
// give 0, so a texture offset built from it stays finite.
double Fraction(double v) { return std::isfinite(v) ? v - std::trunc(v) : 0.0; }

// Repeat wrapping on both axes for a ground texture.
void SetRepeat(GLuint texture) {
  // Layers that were not loaded hold texture 0, so the default texture's parameters are never
  // changed.
  if (texture == 0) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

// Gives the darkest, mean and brightest pixel colours of the image in linear light. Darkest and
// brightest are ranked by the squared length of the linear RGB vector. Where two pixels tie, the
// earlier one is kept.
std::array<std::array<float, 3>, 3> GameMap::ReferenceColours(const render::Image& image) {
  std::array<std::array<float, 3>, 3> out{};
  // An empty image, one with fewer than three channels or one with no positive size yields three
  // black colours.
  if (image.Empty() || image.channels < 3 || image.width <= 0 || image.height <= 0) return out;
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const size_t step = static_cast<size_t>(image.channels);
  // A pixel buffer shorter than width x height x channels also yields black, so the loop below
  // never reads past it.
  if (image.pixels.size() < pixels * step) return out;
  double sum[3] = {0, 0, 0};
  // 3.0 is the power of pure white and 0 that of pure black, so the first pixel below or above
  // these sets each extreme.
  double darkest = 3.0, brightest = 0.0;
  for (size_t i = 0; i < pixels; ++i) {
    const double c[3] = {Linear(image.pixels[i * step]), Linear(image.pixels[i * step + 1]),
                         Linear(image.pixels[i * step + 2])};
    const double power = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    for (int k = 0; k < 3; ++k) sum[k] += c[k];
    if (power < darkest) {
      darkest = power;
      for (int k = 0; k < 3; ++k) out[0][k] = static_cast<float>(c[k]);
    }
    if (power > brightest) {
      brightest = power;
      for (int k = 0; k < 3; ++k) out[2][k] = static_cast<float>(c[k]);
    }
  }
  // The mean is taken per channel over the linear values, not over the sRGB bytes.
  for (int k = 0; k < 3; ++k) out[1][k] = static_cast<float>(sum[k] / static_cast<double>(pixels));
  return out;
}

// ---- Textures ---------------------------------------------------------------------------

bool GameMap::LoadTileTextures(const std::string& folder, std::string& error) {
  // Clears every set first: a reload does not keep earlier textures, and sets that load nothing
  // end with no frames.
  ReleaseTextures();
  for (size_t s = 0; s < textureSets.size(); ++s) {
    const std::string& name = textureSetNames[s];
    // A set without a name stays empty. TextureSetOf then gives null for its tiles, and Draw skips
    // them.
    if (name.empty()) continue;
    TileTextureSet& set = textureSets[s];
    for (uint32_t f = 0; f < kMaxFrames; ++f) {
      // Frame f of set "grass" reads files with base name "grass-f" and the suffixes -rgb, -h, -s
      // and -g.
      const std::string base = filetext::Resolve(folder, name + "-" + std::to_string(f));
      render::Image colour;
      if (!colour.LoadByBaseName(base + "-rgb", 3)) break;
      const GLuint colourTexture = render::UploadImage(colour, platform::TextureFormatRGB);
      // One failed colour upload fails the whole load and releases everything loaded so far.
      if (colourTexture == 0) {
        error = "Could not make a texture of " + base + "-rgb.";
        ReleaseTextures();
        return false;
      }
      // Only frame 0 sets the reference colours of the set.
      if (f == 0) {
        const auto colours = ReferenceColours(colour);
        set.darkest = colours[0];
        set.mean = colours[1];
        set.brightest = colours[2];
      }
      GLuint surface = 0, specular = 0, gloss = 0;
      render::Image height;
      // The height image is optional. When present it is turned into an RGBA normal map, and when
      // absent the surface texture stays 0.
      if (height.LoadByBaseName(base + "-h", 1)) {
        const std::vector<uint8_t> normals = render::HeightToNormalMap(height.pixels, height.width, height.height);
        surface = render::UploadTexture(normals, static_cast<uint32_t>(height.width),
                                        static_cast<uint32_t>(height.height), 4, GL_RGBA);
      }
      render::Image one;
      if (one.LoadByBaseName(base + "-s", 1)) specular = render::UploadImage(one, platform::TextureFormatAlpha);
      // The image is cleared before reuse so a missing gloss file cannot leave the specular pixels
      // behind.
      one.Clear();
      if (one.LoadByBaseName(base + "-g", 1)) gloss = render::UploadImage(one, platform::TextureFormatAlpha);
      for (GLuint t : {colourTexture, surface, specular, gloss}) SetRepeat(t);
      set.colour.push_back(colourTexture);
      set.surface.push_back(surface);
      set.specular.push_back(specular);
      set.gloss.push_back(gloss);
      // frameCount is set only after all four lists have grown, so each list always holds
      // frameCount entries.
      set.frameCount = f + 1;
    }
  }
  // Models are loaded with an empty texture table. Any error text aborts the load and releases
  // both the tile textures and the models loaded before it.
  const render::TextureTable noTextures;
  for (TerrainObjectType& type : objectTypes) {
    if (!type.HasModel()) continue;
    error = render::LoadModelFile(type.model, filetext::Resolve(folder, type.modelName), noTextures);
    if (!error.empty()) {
      ReleaseTextures();
      return false;
    }
    type.model.footprint = type.footprint;
    type.model.loaded = true;
  }
  return true;
}

// Every tile type with a non-empty name is marked used, so Draw visits it even where the map's
// cells never hold it.
void GameMap::MarkPaintableTilesUsed() {
  for (size_t t = 0; t < 256; ++t) {
    if (!TileName(static_cast<uint8_t>(t)).empty()) tileUsed[t] = 1;
  }
}

// Deletes every texture in the four lists of each set, then resets the set to its default: empty
// lists and no frames.
void GameMap::ReleaseTextures() {
  for (TileTextureSet& set : textureSets) {
    for (auto* list : {&set.colour, &set.surface, &set.specular, &set.gloss}) {
      for (GLuint& t : *list) render::DeleteTexture(t);
    }
    set = TileTextureSet{};
  }
  for (TerrainObjectType& type : objectTypes) type.model.Release();
}

// ---- Cells ------------------------------------------------------------------------------

const TileTextureSet* GameMap::TextureSetOf(uint8_t tile) const {
  // Null when the tile's set index lies outside the table or the set has no frames. Draw skips
  // such tiles, and DrawSky then draws untextured.
  const uint32_t index = TileTextureSetIndex(tile);
  if (index >= textureSets.size() || textureSets[index].frameCount == 0) return nullptr;
  return &textureSets[index];
}

// Cells outside the stored grid read as height 0, so neighbour reads at the edges stay in bounds.
uint8_t GameMap::HeightByte(int32_t x, int32_t y) const {
  const int64_t at = StoredIndex(x, y);
  return at < 0 ? 0 : grid.heightLayer[static_cast<size_t>(at)];
}

// Each stored byte holds two tile types: pass 0 takes the low nibble and pass 1 the high one. 0x3A
// gives tile 10 in pass 0 and tile 3 in pass 1. Outside the grid both give 0, the sky tile, which
// is never drawn as ground.
uint8_t GameMap::TileNibble(int32_t x, int32_t y, int pass) const {
  const int64_t at = StoredIndex(x, y);
  if (at < 0) return 0;
  const uint8_t cell = grid.nibbleLayer[static_cast<size_t>(at)];
  return pass == 0 ? cell & 0x0F : cell >> 4;
}

// Fog is indexed by (x, y) directly, not through StoredIndex. No fog data means no fog (0). Cells
// outside the fog area, or beyond its data, read 0.3. Any other cell reads its byte / 255.
float GameMap::FogAt(const TerrainFog& fog, int32_t x, int32_t y) const {
  if (fog.cells.empty()) return 0.0f;
  if (x < 0 || y < 0 || x >= fog.width || y >= fog.height) return 0.3f;
  const size_t at = static_cast<size_t>(y) * static_cast<size_t>(fog.width) + static_cast<size_t>(x);
  return at < fog.cells.size() ? fog.cells[at] / 255.0f : 0.3f;
}

// The scan covers rows 1 - BorderY through totalRows - BorderY - 1 and columns 1 - BorderX through
// stride - BorderX - 1. A height scale that is not finite is passed as 0.
void GameMap::BeginScan(Camera& camera) const {
  const float scale = std::isfinite(HeightScale()) ? HeightScale() : 0.0f;
  camera.BeginVisibleAreaScan(scale, static_cast<float>(1 - BorderY()),
                              static_cast<float>(grid.totalRows - BorderY() - 1), static_cast<float>(1 - BorderX()),
                              static_cast<float>(grid.stride - BorderX() - 1), 0.0f);
}

// ---- Ground -----------------------------------------------------------------------------

void GameMap::Draw(Camera& camera, render::MapEffects* effects, render::MapEffectsDepthOnly* depthOnly, double time,
                   const TerrainFog& fog, float timeEffect) {
  // Camera mode 0 gets only the depth pass, and none of the blended tile layers.
  if (camera.mode == 0) {
    DrawDepthOnly(camera, depthOnly);
    return;
  }
  if (!effects || grid.stride <= 0 || grid.totalRows <= 0) return;
  // The blend switch and depth function are saved here and restored at the end.
  const GLboolean blendWas = glIsEnabled(GL_BLEND);
  GLint depthFuncWas = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFuncWas);
  effects->MakeCurrent();
  const bool shaders = effects->UsesProgram();
  // The buffer is shared with DrawDepthOnly and DrawPassabilityGrid. It holds two vertices per
  // column plus room to spare, with 10 floats each, the size of a C4F_N3F_V3F vertex.
  rowVertices_.resize((static_cast<size_t>(grid.stride) * 2 + 4) * 10);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(0.5f, 0.0f, 0.5f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Every tile layer draws the same ground surface. LEQUAL lets each later layer pass the depth
  // test at equal depth and blend over the earlier ones.
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  if (!shaders) {
    // The fixed path takes texture coordinates from the ground position (x, z), as the
    // map program does, and draws unlit with the layer weight and fog as vertex colour.
    const GLfloat planeS[4] = {1, 0, 0, 0};
    const GLfloat planeT[4] = {0, 0, 1, 0};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_2D);
  }
  // Pass 0 draws the low-nibble layer and pass 1 the high-nibble layer. Within a pass the tiles
  // are drawn in ascending order, each blended over the tiles before it.
  for (int pass = 0; pass < 2; ++pass) {
    // Tile type 0 is the sky: never ground.
    for (int t = 1; t < 256; ++t) {
      const uint8_t tile = static_cast<uint8_t>(t);
      if (!tileUsed[tile]) continue;
      const TileTextureSet* set = TextureSetOf(tile);
      if (!set) continue;
      DrawLayer(tile, pass, *set, camera, effects, time, fog, timeEffect, shaders);
    }
  }
  if (!shaders) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
  }
  // glInterleavedArrays in DrawLayer switched these arrays on.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // DrawLayer may leave front faces culled on even rows.
  glCullFace(GL_BACK);
  glDepthFunc(static_cast<GLenum>(depthFuncWas));
  effects->End();
  if (blendWas) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  // DrawLayer leaves the last tile's scroll and scale in the texture matrix.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void GameMap::DrawLayer(uint8_t tile, int pass, const TileTextureSet& set, Camera& camera,
                        render::MapEffects* effects, double time, const TerrainFog& fog, float timeEffect,
                        bool shaders) {
  const float scale = TileFloat(tile, kTileScaleOffset);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // Only the fractional part of scroll x time is used. Whole units are invisible under repeat
  // wrapping, and keeping the offset within one unit keeps float precision at large times. Speed
  // 0.1 at time 125 gives 12.5, and the texture is shifted by -0.5.
  glTranslated(-Fraction(TileFloat(tile, kTileScrollSOffset) * time),
               -Fraction(TileFloat(tile, kTileScrollTOffset) * time), 0.0);
  glScalef(scale, scale, 1.0f);
  glMatrixMode(GL_MODELVIEW);
  const uint32_t frame = AnimationFrame(set.frameCount, TileFloat(tile, kTilePeriodOffset), time);
  // A height scale of 0 (or one that is not a number) leaves the ground flat: normal up.
  const float heightScale = HeightScale();
  // Heights are byte x scale / 255, and the slope slots below hold byte differences across two
  // cells. Scaling the normal (dh, 2, dh) by 255 / scale gives the up component 510 / scale. A
  // scale of 255 gives 2.
  const float yNormal = std::isfinite(heightScale) && heightScale != 0.0f ? 510.0f / heightScale : 1.0f;
  render::MapEffects::SetMaterial(effects, &camera, set.colour[frame], set.surface[frame], set.specular[frame],
                                  set.gloss[frame], timeEffect, yNormal);
  if (!shaders) glDisable(GL_LIGHTING);
  // Turns height bytes into world heights. A scale that is not finite leaves the ground flat.
  const float heightFactor = std::isfinite(heightScale) ? heightScale / 255.0f : 0.0f;
  // The weight is packed with the fog, which lies in 0..1, into the vertex's first normal slot. A
  // vertex outside the tile gets weight 0 and fades the layer out.
  const float layerWeight = pass == 0 ? 2.0f : 3.0f;
  // Floats per vertex: 6 for N3F_V3F and 10 for C4F_N3F_V3F.
  const size_t stride = shaders ? 6 : 10;

  // Whether the vertex at corner (x, y) belongs to the tile: its own corner's tile is it, or
  // it is the smallest tile of the cell that starts there.
  const auto belongs = [&](int32_t x, int32_t y) {
    // With corner tiles 5, 3, 5 and 7, tile 5 belongs as the own corner and tile 3 as the
    // smallest. Tile 7 gets weight 0 here.
    if (TileNibble(x, y, pass) == tile) return true;
    const uint8_t smallest = std::min({TileNibble(x, y, pass), TileNibble(x + 1, y, pass), TileNibble(x, y + 1, pass),
                                       TileNibble(x + 1, y + 1, pass)});
    return smallest == tile;
  };
  const auto cellTakesPart = [&](int32_t x, int32_t y) {
    // A cell is drawn for the tile when any of its four corners holds it.
    return TileNibble(x, y, pass) == tile || TileNibble(x + 1, y, pass) == tile || TileNibble(x, y + 1, pass) == tile ||
           TileNibble(x + 1, y + 1, pass) == tile;
  };
  const auto putVertex = [&](float* v, int32_t x, int32_t y) {
    const float fog0 = FogAt(fog, x, y);
    const float weight = belongs(x, y) ? layerWeight : 0.0f;
    if (!shaders) {
      // Fog 0 leaves full brightness, fog 0.5 or more gives black, and 0.3 outside the fog area
      // gives 0.4.
      const float dim = 1.0f - std::clamp(2.0f * fog0, 0.0f, 1.0f);
      v[0] = v[1] = v[2] = dim;
      v[3] = weight >= 3.0f ? 0.5f : weight >= 2.0f ? 1.0f : 0.0f;
      v += 4;
    }
    v[0] = fog0 + weight;
    // The normal slots carry fog plus weight, then the height differences across x and across y.
    // In the fixed path lighting is off, so they are not used as normals.
    v[1] = static_cast<float>(int{HeightByte(x - 1, y)} - int{HeightByte(x + 1, y)});
    v[2] = static_cast<float>(int{HeightByte(x, y - 1)} - int{HeightByte(x, y + 1)});
    v[3] = static_cast<float>(x);
    v[4] = static_cast<float>(HeightByte(x, y)) * heightFactor;
    v[5] = static_cast<float>(y);
  };

  BeginScan(camera);
  int32_t y = 0, first = 0, last = 0;
  while (camera.NextVisibleRow(y, first, last)) {
    // Skips rows whose neighbour row y + 2, read for slopes and tiles, would lie past the stored
    // grid.
    if (int64_t{y} + BorderY() + 2 >= grid.totalRows) continue;
    // Keeps the last corner column (end + 1) and its right neighbour on the stored grid. With
    // stride 100 and BorderX 2, last is at most 95, the corner is 96 and the neighbour 97, stored
    // column 99.
    last = std::min(last, grid.stride - BorderX() - 3);
    if (first > last) continue;
    // Rows alternate direction and culled face, so every strip faces up.
    const bool ascending = (y & 1) != 0;
    glCullFace(ascending ? GL_BACK : GL_FRONT);
    for (int32_t x = first; x <= last;) {
      if (!cellTakesPart(x, y)) {
        ++x;
        continue;
      }
      int32_t end = x;
      while (end + 1 <= last && cellTakesPart(end + 1, y)) ++end;
      // One more corner column than cells: a run of cells 4 to 6 has 4 columns and draws 8
      // vertices.
      const int32_t columns = end - x + 2;
      for (int32_t i = 0; i < columns; ++i) {
        // Even rows run from end + 1 down to x.
        const int32_t column = ascending ? x + i : end + 1 - i;
        // Each run is written from the start of the buffer, each column as the pair row y, row y +
        // 1.
        float* v = rowVertices_.data() + static_cast<size_t>(2 * i) * stride;
        putVertex(v, column, y);
        putVertex(v + stride, column, y + 1);
      }
      glInterleavedArrays(shaders ? GL_N3F_V3F : GL_C4F_N3F_V3F, 0, rowVertices_.data());
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * columns);
      // The next search starts after the run, at a cell found not to take part.
      x = end + 1;
    }
  }
}

void GameMap::DrawDepthOnly(Camera& camera, render::MapEffectsDepthOnly* depthOnly) {
  // Unlike Draw, this does not test totalRows.
  if (!depthOnly || grid.stride <= 0) return;
  depthOnly->MakeCurrent();
  rowVertices_.resize((static_cast<size_t>(grid.stride) * 2 + 4) * 10);
  const float heightFactor = std::isfinite(HeightScale()) ? HeightScale() / 255.0f : 0.0f;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(0.5f, 0.0f, 0.5f);
  // Culling is off, so strip direction does not decide what reaches the depth buffer. It is
  // switched back on at the end.
  glDisable(GL_CULL_FACE);
  BeginScan(camera);
  int32_t y = 0, first = 0, last = 0;
  while (camera.NextVisibleRow(y, first, last)) {
    // The same row and column limits as DrawLayer, so the depth pass covers the ground that the
    // layers draw.
    if (int64_t{y} + BorderY() + 2 >= grid.totalRows) continue;
    last = std::min(last, grid.stride - BorderX() - 3);
    if (first > last) continue;
    // The strips run the way the layer passes run theirs (even rows from the right), so each
    // cell is split along the same diagonal: a cell that bends is then one surface in the
    // shadow map and on screen, instead of half of it lying under the depth the light saw.
    const bool ascending = (y & 1) != 0;
    // Draws every visible cell of the row as one strip, whatever its tiles.
    const int32_t columns = last - first + 2;
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t column = ascending ? first + i : last + 1 - i;
      for (int32_t k = 0; k < 2; ++k) {
        float* v = rowVertices_.data() + static_cast<size_t>(2 * i + k) * 3;
        v[0] = static_cast<float>(column);
        v[1] = static_cast<float>(HeightByte(column, y + k)) * heightFactor;
        v[2] = static_cast<float>(y + k);
      }
    }
    glInterleavedArrays(GL_V3F, 0, rowVertices_.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * columns);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
  glEnable(GL_CULL_FACE);
  depthOnly->End();
}

// ---- Passability grid and ground patches ------------------------------------------------

void GameMap::DrawPassabilityGrid(Camera& camera, bool secondFlag, int32_t slopeLimit) {
  // Draws the visible ground as strips whose corners are green where IsCellFree holds and red
  // where it does not, at alpha 70 of 255.
  if (grid.stride <= 0 || grid.totalRows <= 0) return;
  rowVertices_.resize((static_cast<size_t>(grid.stride) * 2 + 4) * 10);
  const float heightFactor = std::isfinite(HeightScale()) ? HeightScale() / 255.0f : 0.0f;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(0.5f, 0.0f, 0.5f);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_CULL_FACE);
  // Each vertex: four colour bytes in one float's room, then the position (GL_C4UB_V3F).
  struct Vertex {
    uint8_t rgba[4];
    float position[3];
  };
  static_assert(sizeof(Vertex) == 16);
  std::vector<Vertex> strip;
  strip.reserve(static_cast<size_t>(grid.stride) * 2 + 2);
  const auto put = [&](int32_t x, int32_t y) {
    const bool free = IsCellFree(x, y, secondFlag, slopeLimit);
    Vertex v{{static_cast<uint8_t>(free ? 0 : 255), static_cast<uint8_t>(free ? 255 : 0), 0, 70},
             {static_cast<float>(x), static_cast<float>(HeightByte(x, y)) * heightFactor, static_cast<float>(y)}};
    strip.push_back(v);
  };
  BeginScan(camera);
  int32_t y = 0, first = 0, last = 0;
  while (camera.NextVisibleRow(y, first, last)) {
    // Only vertices on the stored grid: no row past its last, no column past its end.
    first = std::max(first, -BorderX());
    last = std::min(last, grid.stride - BorderX() - 1);
    // Skips rows below the grid, rows whose next row is past it, and rows with fewer than two
    // columns.
    if (int64_t{y} + BorderY() + 1 >= grid.totalRows || y + BorderY() < 0 || first >= last) continue;
    const bool odd = (y & 1) != 0;
    glCullFace(odd ? GL_BACK : GL_FRONT);
    strip.clear();
    for (int32_t x = first; x <= last; ++x) {
      // Odd rows put row y first and cull back faces. Even rows put row y + 1 first and cull front
      // faces, so every strip faces up.
      if (odd) {
        put(x, y);
        put(x, y + 1);
      } else {
        put(x, y + 1);
        put(x, y);
      }
    }
    glInterleavedArrays(GL_C4UB_V3F, 0, strip.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(strip.size()));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glPopMatrix();
  glCullFace(GL_BACK);
}

// Draws an n x n patch around (x, y) with the currently bound texture spread once over it, rotated
// by angle degrees when the angle is not negative.
void GameMap::DrawGroundPatch(float x, float y, int32_t level, int32_t n, float angle, int32_t mode) {
  if (n <= 0 || !std::isfinite(x) || !std::isfinite(y)) return;
  const double cx = std::round(x), cy = std::round(y);
  // The rounded centre must lie on the stored grid, and the level must exist.
  if (cx < -BorderX() || cy < -BorderY() || cx >= grid.stride - BorderX() || cy >= grid.totalRows - BorderY()) return;
  if (level < 0 || level >= grid.levelCount) return;
  const float heightFactor = std::isfinite(HeightScale()) ? HeightScale() / 255.0f : 0.0f;
  const float floorHeight = std::isfinite(LevelHeight()) ? static_cast<float>(level) * LevelHeight() : 0.0f;
  const double shift = mode == -1 ? 0.5 : 0.0;
  // x = 10.3 with n = 3 gives x0 = floor(8.8) = 8. With mode -1 it gives floor(9.3) = 9.
  const int32_t x0 = static_cast<int32_t>(std::floor(x - n / 2.0 + shift));
  const int32_t y0 = static_cast<int32_t>(std::floor(y - n / 2.0 + shift));
  // The patch's vertices, clipped to the stored grid.
  const int32_t firstX = std::max(x0, -BorderX()), lastX = std::min(x0 + n, grid.stride - BorderX() - 1);
  const int32_t firstY = std::max(y0, -BorderY()), lastY = std::min(y0 + n, grid.totalRows - BorderY() - 1);
  if (firstX >= lastX || firstY >= lastY) return;
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  // Rotates about the patch centre in cell units, then scales by 1 / n so the patch spans texture
  // 0..1.
  if (angle >= 0.0f) {
    glScalef(1.0f / static_cast<float>(n), 1.0f / static_cast<float>(n), 1.0f);
    glTranslatef(n / 2.0f, n / 2.0f, 0.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    glTranslatef(-n / 2.0f, -n / 2.0f, 0.0f);
  } else {
    glScalef(1.0f / static_cast<float>(n), 1.0f / static_cast<float>(n), 1.0f);
  }
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(0.5f, 0.0f, 0.5f);
  glEnable(GL_CULL_FACE);
  std::vector<float> strip;  // T2F_V3F
  for (int32_t row = firstY; row < lastY; ++row) {
    const bool odd = (row & 1) != 0;
    glCullFace(odd ? GL_BACK : GL_FRONT);
    strip.clear();
    for (int32_t column = firstX; column <= lastX; ++column) {
      for (int k = 0; k < 2; ++k) {
        const int32_t r = odd ? row + k : row + 1 - k;
        // Level 0 follows the ground. Higher levels lie flat at level x LevelHeight. The +0.02
        // keeps the patch above the surface beneath it.
        const float ground = level == 0 ? static_cast<float>(HeightByte(column, r)) * heightFactor : floorHeight;
        // Texture coordinates count cells from the patch corner (x0, y0).
        strip.insert(strip.end(), {static_cast<float>(column - x0), static_cast<float>(r - y0), static_cast<float>(column),
                                   std::max(ground, floorHeight) + 0.02f, static_cast<float>(r)});
      }
    }
    glInterleavedArrays(GL_T2F_V3F, 0, strip.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(strip.size() / 5));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  // Restores the caller's modelview and texture matrices.
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glCullFace(GL_BACK);
}

// ---- Sky --------------------------------------------------------------------------------

void GameMap::DrawSky(float x, float y, float z, double time, float distance) const {
  // Tile type 0 holds the sky texture. Without a set the dome is drawn white and untextured.
  const TileTextureSet* set = TextureSetOf(0);
  const float scale = TileFloat(0, kTileScaleOffset);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslated(0.5 - Fraction(TileFloat(0, kTileScrollSOffset) * time),
               -Fraction(TileFloat(0, kTileScrollTOffset) * time), 0.0);
  glScalef(2.0f * scale, scale, 1.0f);
  glMatrixMode(GL_MODELVIEW);
  const uint32_t frame = set ? AnimationFrame(set->frameCount, TileFloat(0, kTilePeriodOffset), time) : 0;
  glBindTexture(GL_TEXTURE_2D, set ? set->colour[frame] : 0);
  if (set) glEnable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // The dome's faces point inwards, towards the viewer; the outside is culled.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // White, so the texture is shown untinted.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glPushMatrix();
  glTranslatef(x, y, z);
  GLUquadric* sphere = gluNewQuadric();
  if (sphere) {
    gluQuadricTexture(sphere, GL_TRUE);
    gluQuadricDrawStyle(sphere, GLU_FILL);
    // The radius is the view distance over a negative cosine; GLU draws nothing for a
    // negative radius, so its size is taken and the faces are turned inwards instead.
    gluQuadricOrientation(sphere, GLU_INSIDE);
    // The dome is drawn with 24 slices and 26 stacks, centred on (x, y, z).
    gluSphere(sphere, std::fabs(distance / std::cos(kSkyAngle)), 24, 26);
    gluDeleteQuadric(sphere);
  }
  glPopMatrix();
  glCullFace(GL_BACK);
  // Leaves depth testing on, the texture matrix reset and no texture bound for the drawing after
  // it.
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}
