// The minimap's terrain picture: the whole map seen straight from above, drawn into an
// off-screen frame buffer of N x N pixels, read back and made into a mipmapped texture. The
// map lies centred in a square of its longer side, the rest black. The picture is drawn with
// the whole map in sight and without units; the window's back buffer, the unit table's fog
// grid and its unit tree are left as they were.
#pragma once
#include <cstdint>
#include <vector>

class GameMap;
class UnitModelSet;

namespace panels {

// The largest power of two not above min(width, height) nor above `limit` (the adapter's
// texture and render buffer size); 0 when the screen is empty.
int32_t TerrainTextureSize(int32_t screenWidth, int32_t screenHeight, int32_t limit = 1 << 30);

// Width and height factors: 1.0 for the longer side, shorter / longer for the other; both
// 1.0 for a square or empty map.
void TerrainFactors(uint32_t mapWidth, uint32_t mapHeight, float& widthFactor, float& heightFactor);

// The map's rectangle inside the picture as texture coordinates: s from left to right, t of
// the map's top row (cell y 0) and of its bottom row (GL keeps the picture bottom row first).
struct TerrainTexCoords {
  float s0 = 0.0f, s1 = 1.0f, tTop = 1.0f, tBottom = 0.0f;
};
TerrainTexCoords TerrainMapTexCoords(uint32_t mapWidth, uint32_t mapHeight);

// Draws the picture with the current GL context: N x N RGB bytes, rows bottom first. False
// (nothing drawn, `rgb` empty) without frame buffer entry points, for an empty map or n < 1,
// or when the frame buffer cannot be made. The GL state, frame buffer binding, matrices,
// pack alignment and the shared light set are restored afterwards.
bool RenderTerrainPicture(GameMap& map, const UnitModelSet* models, int32_t n, std::vector<uint8_t>& rgb);

// A texture (RGB8, mipmapped, linear, clamped to the edge) of an N x N RGB picture; 0 when
// the bytes do not hold one.
uint32_t MakeTerrainTexture(const std::vector<uint8_t>& rgb, int32_t n);

}  // namespace panels
