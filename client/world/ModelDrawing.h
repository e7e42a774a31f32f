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

#include "host/ScenarioSettings.h"
#include "render/LightSet.h"
#include "render/ModelRecord.h"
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

// The one owner colour table of the client (world models, panels, time line, minimap): sixteen
// distinct colours, owner 15 (nobody's) grey.
const PlayerColours& DefaultPlayerColours();

// Owner `owner`'s entry of `colours`; owners past the table take the neutral entry.
inline const std::array<uint8_t, 4>& ColourOfOwner(const PlayerColours& colours, uint32_t owner) {
  return colours[owner < kPlayerColours ? owner : kPlayerColours - 1];
}

// The owner colours of a game: a player the scenario has in the game, or whose colour it sets
// (not black), in the scenario's colour for it, opaque; every other owner in its default colour.
// The level editor's player settings write those colours, so its world follows them at once.
PlayerColours ScenarioPlayerColours(const ScenarioSettings& scenario);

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
  float time = 0.0f;            // the frame's clock time (the units' pulsing values)
  float timeDistance = 0.0f;    // the viewed time's distance from the present in time-line spans,
                                // -1..1: the time effect of every model program
  float band0 = -1.0f;          // the frame's two band values
  float band1 = 2.0f;
  uint32_t ticksPerSecond = 1;  // max(1, clock rate / 2)
  PlayerColours playerColours{};
  GLuint sceneDepthTexture = 0;  // the depth copy the transparent pass blends against
  GLuint blobShadowTexture = 0;  // the decal pass's blob shadow; 0: no decals
  int32_t shadowMapSize = 0;     // blob shadows are drawn only while this is 0

  // Takes a pass's camera, game time (the clock time follows it) and band values, as the world
  // frame's queueing hook gives them.
  void BeginPass(Camera& passCamera, double t, float b0, float b1) {
    camera = &passCamera;
    gameTime = t;
    time = static_cast<float>(t);
    band0 = b0;
    band1 = b1;
  }
};

// --- Single draws, apart from the queues (the level drawer calls them; tests too).

// The values of one drawn unit or terrain object.
struct InstanceValues {
  std::array<float, 3> position{};  // y, height, x
  float phase = 0.0f;               // key time of the track
  float facing = 0.0f;              // eighths of a turn
  uint8_t owner = 15;
  uint16_t status = 0;
  uint8_t flag = 0;
  int32_t k = 0;  // the pulsing values' per-instance integer
};

// The three reference colours (darkest, mean, brightest) under an instance.
using GroundColours = std::array<std::array<float, 3>, 3>;
// Blended bilinearly from the four cells around (x, y); cells outside the stored grid count
// as tile 0.
GroundColours GroundColoursAt(const GameMap& map, float x, float y);

struct MeshInstanceDraw {
  const render::ModelRecord* model = nullptr;
  uint16_t track = 0;
  bool terrainObject = false;
  uint32_t seed = 0;
  GroundColours colours{};
  float fog = 0.0f;
  float health = 1.0f;
  float band0 = -1.0f;
  float band1 = 2.0f;
  float fade = 1.0f;
  float build = 1.0f;
  float secondBuild = 0.0f;
  const render::ModelRecord* second = nullptr;  // the old shape while morphing
  uint16_t secondTrack = 0;
};
// One key-frame mesh instance with the unit or terrain-object effects (depth-only ones for a
// camera of mode 0). Returns whether anything was drawn.
bool DrawMeshInstance(const DrawContext& ctx, const InstanceValues& instance, const MeshInstanceDraw& draw);

// One billboard instance: the strip frame of its facing as a quad tilted by 45 degrees, with
// the flat unit effects. Returns whether anything was drawn.
bool DrawBillboardInstance(const DrawContext& ctx, const InstanceValues& instance, const render::ModelRecord& model,
                           uint16_t track, uint32_t seed, float effect1, float effect2);

struct ProjectileDraw {
  const render::ModelRecord* model = nullptr;        // the shooter's model
  const render::TextureTable* textures = nullptr;    // holds the projectile meshes
  uint16_t track = 0;
  float phase = 0.0f;          // the shooter's phase
  float sizeFallback = 1.0f;   // 2 x splash + 1
  std::array<float, 3> position{};  // y, height, x of the copy
  bool hasPitch = false;
  float pitch = 0.0f;          // radians
  std::array<float, 2> shooterCell{};  // x, y
  std::array<float, 2> targetCell{};   // x, y
  float shooterHeight = 0.0f;  // surface heights
  float targetHeight = 0.0f;
  bool opaquePass = true;
};
// One projectile copy (mesh or billboard by the model's kind). Returns whether it was drawn.
bool DrawProjectile(const DrawContext& ctx, const ProjectileDraw& draw);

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

// --- A whole frame's models, for benchmarks and tools.

// QueueWorld, then every level in the opaque pass and again in the transparent pass. Returns
// the number of references queued.
size_t QueueAndDrawWorld(WorldQueue& queue, const DrawContext& ctx);

// Places `count` present units of type `type` (owner 0, idle, in sight) row by row over the
// table's grid, `spacing` cells apart, from the table's first unit slot. Returns the number
// placed (the table's slots and grid bound it).
size_t PlaceUnitCrowd(UnitTable& table, uint16_t type, size_t count, uint32_t spacing);

}  // namespace world
