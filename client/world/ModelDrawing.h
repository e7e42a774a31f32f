#pragma once
// The frame's model drawing: queues the visible units, their shots and the terrain objects per
// height level, then draws one level at a time (mesh and billboard instances, projectiles), the
// blob shadows under them and the flat unit icons of the panels.
//
// The frame calls, in order: QueueWorld once (after the camera is applied), DrawLevel for each
// level in the opaque pass (0) and again after the depth copy in the transparent pass (1),
// DrawShadowDecals in the ground-decal pass. DrawUnitIcon serves the panels at any time.

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>

#include "render/LightSet.h"
#include "world/ModelQueues.h"
#include "world/UnitQueue.h"

class Camera;
class GameMap;
class UnitModelSet;
namespace render {
struct EffectsObjects;
}

namespace world {

class UnitTable;
struct UnitRecord;

inline constexpr size_t kPlayerColours = 16;  // owner 15: the neutral entry
using PlayerColours = std::array<std::array<uint8_t, 4>, kPlayerColours>;

// What the drawers read; the frame fills it once per frame. Pointers are not owned; a null
// camera, model set or map draws and queues nothing, a null table queues no units, a null
// effects object leaves the draws that need it out.
struct DrawContext {
  Camera* camera = nullptr;
  const render::EffectsObjects* effects = nullptr;
  const UnitModelSet* set = nullptr;
  GameMap* map = nullptr;
  UnitTable* table = nullptr;
  render::LightSet* lights = nullptr;  // the queued units' lights go here; null: none

  double gameTime = 0.0;        // the frame's game time (phases, action progress)
  float time = 0.0f;            // the effects' time argument
  float timeDistance = 0.0f;    // the frame's tick distance (material renderParameters2.w)
  float band0 = -1.0f;          // the frame's two band values
  float band1 = 2.0f;
  uint32_t ticksPerSecond = 1;  // max(1, clock rate / 2)
  PlayerColours playerColours{};
  GLuint sceneDepthTexture = 0;  // the depth copy the transparent pass blends against
  GLuint blobShadowTexture = 0;  // the decal pass's blob shadow; 0: no decals
  int32_t shadowMapSize = 0;     // blob shadows are drawn only while this is 0
};

// The frame's queues: the per-level lists with their entries and the queued units. Allocated
// once (about 1.5 MB) and reused every frame.
struct WorldQueue {
  DrawBatch batch;
  UnitQueue units;
  WorldQueue();
};
std::unique_ptr<WorldQueue> MakeWorldQueue();

// Terrain objects of the map whose bounding sphere the camera sees, per level; stops when a
// level list or the entries are full. Returns the number queued.
size_t CollectTerrainObjects(DrawBatch& batch, const GameMap& map, const Camera& camera);

// Resets the queues and fills them: terrain objects, units (with their lights added to
// ctx.lights) and their shots. Returns the number of references queued.
size_t QueueWorld(WorldQueue& queue, const DrawContext& ctx);

// Draws the queued references of one level. Pass 0 (opaque) sorts them by y and draws units,
// terrain objects and shots; pass 1 (transparent) draws the shots only. Ends the current
// effects object afterwards.
void DrawLevel(WorldQueue& queue, uint32_t level, const DrawContext& ctx, uint32_t pass);

// The blob shadow under every queued unit and terrain object in sight (fog below 0.12), when
// ctx.shadowMapSize is 0 and a blob texture is given.
void DrawShadowDecals(const WorldQueue& queue, const DrawContext& ctx);

// The flat icon of a unit's type at (x, y) in a square of `size` (0: the footprint size), in
// the owner's colour with alpha x 255 as alpha; in the current 2D projection.
void DrawUnitIcon(const DrawContext& ctx, const UnitRecord& record, float x, float y, float size, float alpha);

}  // namespace world
