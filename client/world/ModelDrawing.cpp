/*
 * Draws the world's terrain objects, units and their shots with GL, and also supplies player
 * colours, ground reference colours, shadow decals, unit icons and a test crowd. QueueWorld
 * empties the WorldQueue and refills its per-level draw batch: camera-culled terrain objects,
 * units through QueueUnits, and the shots of queued units. DrawLevel sorts one level's entries in
 * pass 0, then hands each entry to DrawUnitRef, DrawObjectRef or DrawProjectileRef. Those build
 * instance values for DrawMeshInstance, DrawBillboardInstance or DrawProjectile. Batch entries
 * hold indices into queue.units.units and into the map's objects, so drawing must use the queue
 * filled in the same frame. Animation keys come from FindKeyPair, and SampleFields blends their
 * fields.
 */
#include "world/ModelDrawing.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "render/EffectsObjects.h"
#include "render/SharedEffectTextures.h"
#include "world/GameMap.h"
#include "world/UnitIcons.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"

namespace world {

// A fixed table of 16 RGBA entries, built once and returned by reference for the program's life.
const PlayerColours& DefaultPlayerColours() {
  static constexpr PlayerColours kColours = {{{220, 40, 40, 255},   {40, 90, 230, 255},  {40, 190, 60, 255},
                                              {230, 200, 40, 255},  {160, 60, 200, 255}, {40, 200, 200, 255},
                                              {240, 130, 30, 255},  {240, 240, 240, 255}, {120, 70, 30, 255},
                                              {240, 120, 180, 255}, {120, 160, 40, 255}, {30, 40, 110, 255},
                                              {110, 20, 20, 255},   {20, 110, 90, 255},  {90, 90, 90, 255},
                                              {160, 160, 160, 255}}};
  return kColours;
}

// A player whose record is absent and whose three colour bytes are all 0 keeps the default entry.
// Any other player takes the record's bytes with alpha 255. Players past the record count or past
// kPlayerColours also keep the defaults.
PlayerColours ScenarioPlayerColours(const ScenarioSettings& scenario) {
  PlayerColours colours = DefaultPlayerColours();
  for (size_t p = 0; p < scenario.players.size() && p < kPlayerColours; ++p) {
    const ScenarioPlayerRecord& record = scenario.players[p];
    const auto& rgb = record.playerBytes;
    if (record.present == 0 && rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) continue;
    colours[p] = {rgb[0], rgb[1], rgb[2], 255};
  }
  return colours;
}

namespace {

constexpr float kDegrees = 57.29578f;  // 360 / 2 pi
// A key whose frame is this value has no frame, and FindKeyPair rejects it.
constexpr uint16_t kMissingFrame = 0xFFFF;
// The key mask bits the drawers test. Bit 4 hides a key under a shadow camera. Bit 5 marks a
// transparent projectile key, drawn in pass 1 without depth writes. Bit 10 turns on alpha to
// coverage. Bit 15 turns off face culling.
constexpr uint32_t kBitNoShadow = 1u << 4;
constexpr uint32_t kBitTransparent = 1u << 5;
constexpr uint32_t kBitCoverage = 1u << 10;
constexpr uint32_t kBitNoCulling = 1u << 15;

// One drawn instance: a unit record's or a terrain object's values the drawers read.
struct Instance {
  std::array<float, 3> position{};  // y, height, x
  float phase = 0.0f;
  float facing = 0.0f;  // eighths of a turn
  uint8_t owner = 15;
  uint16_t status = 0;
  uint8_t flag = 0;
  int32_t k = 0;  // the pulsing values' integer
};

// A key and its successor at a time, with the fraction between them.
struct KeyPair {
  // The key to draw, the key to blend toward, and the blend weight. `next` equals `key` and `t` is
  // 0 when there is nothing to blend.
  const render::AnimationKey* key = nullptr;
  const render::AnimationKey* next = nullptr;
  float t = 0.0f;
};

// The key pair of a list, or nothing (empty list, a missing frame, a frame not below
// `frames`, a shadow-hidden key under a shadow camera).
bool FindKeyPair(std::span<const render::AnimationKey> keys, float phase, uint32_t seed, bool projectileKeys,
                 const Camera& camera, size_t frames, KeyPair& out, bool useNext = true) {
  // A list of one key always gives key 0 with fraction 0. Longer lists are searched with the
  // instance seed, except projectile keys, which use the search without a seed.
  if (keys.empty()) return false;
  size_t k = 0;
  float t = 0.0f;
  if (keys.size() > 1) {
    const KeySearch found = projectileKeys ? FindJitteredKeyAlt(keys, phase) : FindJitteredKey(keys, phase, seed);
    k = std::min(found.index, keys.size() - 1);
    // The fraction is clamped to 0..1, and a fraction that is not finite becomes 1.
    t = std::isfinite(found.fraction) ? std::clamp(found.fraction, 0.0f, 1.0f) : 1.0f;
  }
  const render::AnimationKey* key = &keys[k];
  const render::AnimationKey* next = key;
  // A successor without a frame is not an error: the pair then holds the key alone. Billboard
  // callers pass useNext false because a picture frame cannot be blended.
  if (useNext && k + 1 < keys.size() && keys[k + 1].frame != kMissingFrame) next = &keys[k + 1];
  if (key->frame == kMissingFrame || next->frame == kMissingFrame) return false;
  if (key->frame >= frames || next->frame >= frames) return false;
  if ((key->mask & kBitNoShadow) != 0 && camera.shadow != 0) return false;
  out = {key, next, next == key ? 0.0f : t};
  return true;
}

// The effect fields of a key pair: each lerped with the successor's when it has the field.
struct KeyFields {
  // Each field keeps its default here when the key does not carry it. `finite` covers only bit 6,
  // scale, rotation and offset.
  float bit6 = 1.0f;
  float scale = 1.0f;
  std::array<float, 4> rotation{0.0f, 0.0f, 1.0f, 0.0f};  // axis, angle in degrees
  std::array<float, 3> offset{};
  float bit11 = 0.0f;
  float bit12 = 0.0f;
  std::array<float, 2> bit13{};
  std::array<float, 3> bit14{};
  bool finite = true;
};

template <size_t N>
void SampleField(const KeyPair& p, uint32_t bit, std::array<float, N>& out, bool own = false) {
  const std::span<const float> a = KeyField(*p.key, bit);
  if (a.size() < N) return;
  const std::span<const float> b = (own || p.next == p.key) ? std::span<const float>{} : KeyField(*p.next, bit);
  for (size_t i = 0; i < N; ++i) out[i] = b.size() >= N ? a[i] * (1.0f - p.t) + b[i] * p.t : a[i];
}

// `one` is reset before each scalar field so each gets its own default: 1 for bits 6 and 7, 0 for
// bits 11 and 12. With `ownBit11` (projectiles) bit 11 is taken from the current key alone.
KeyFields SampleFields(const KeyPair& p, bool ownBit11) {
  KeyFields f;
  std::array<float, 1> one{1.0f};
  SampleField(p, 6, one);
  f.bit6 = one[0];
  one = {1.0f};
  SampleField(p, 7, one);
  f.scale = one[0];
  SampleField(p, 8, f.rotation);
  SampleField(p, 9, f.offset);
  one = {0.0f};
  SampleField(p, 11, one, ownBit11);
  f.bit11 = one[0];
  one = {0.0f};
  SampleField(p, 12, one);
  f.bit12 = one[0];
  SampleField(p, 13, f.bit13);
  SampleField(p, 14, f.bit14);
  auto check = [&](float v) { f.finite = f.finite && std::isfinite(v); };
  check(f.bit6);
  check(f.scale);
  for (float v : f.rotation) check(v);
  for (float v : f.offset) check(v);
  return f;
}

// Alpha-to-coverage and face culling as a key asks, restored when it goes out of scope.
class KeyState {
 public:
  // Whether culling was on is read before it is turned off, so the destructor turns it back on
  // only in that case. Coverage is turned off again whenever this state turned it on.
  explicit KeyState(uint32_t mask) : coverage_((mask & kBitCoverage) != 0), noCulling_((mask & kBitNoCulling) != 0) {
    if (coverage_) glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (noCulling_) {
      culling_ = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
      glDisable(GL_CULL_FACE);
    }
  }
  ~KeyState() {
    if (coverage_) glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (noCulling_ && culling_) glEnable(GL_CULL_FACE);
  }
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;

 private:
  bool coverage_;
  bool noCulling_;
  bool culling_ = false;
};


render::TeamColour OwnerColour(const DrawContext& ctx, uint8_t owner) {
  const auto& c = ColourOfOwner(ctx.playerColours, owner);
  return render::TeamColour{{c[0], c[1], c[2], c[3]}};
}

// Texture name 0 means the material has none, so the shared fallback is used instead.
GLuint Or(GLuint texture, GLuint fallback) { return texture != 0 ? texture : fallback; }

// The instance transform: drawing position plus origin offset plus sampled offset, less N / 2
// on the vertical axis; models stand z up; turned by the facing; then the key's rotation and
// scale (modelview only).
void InstanceTransform(const InstanceValues& in, const render::ModelRecord& model, const KeyFields& f,
                       bool withKeyTransform) {
  // Positions are stored as (y, height, x), so the translation takes index 2, 1, 0. A model of
  // side 4 is lowered by 2. Facing f turns by 360 - 45f + 180 degrees: facing 2 gives 450, the
  // same as 90. Without `withKeyTransform` only the translation and the turns are applied, which
  // is the frame the programs read from the texture matrix.
  const float n = static_cast<float>(model.footprint.side);
  const auto& o = model.originOffset;
  glTranslatef(in.position[2] + o[0] + f.offset[0], in.position[1] + o[1] - n / 2.0f + f.offset[1],
               in.position[0] + o[2] + f.offset[2]);
  glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
  glRotatef((360.0f - 45.0f * in.facing) + 180.0f, 0.0f, 0.0f, 1.0f);
  if (!withKeyTransform) return;
  if (f.rotation[3] != 0.0f) glRotatef(f.rotation[3], f.rotation[0], f.rotation[1], f.rotation[2]);
  if (f.scale != 1.0f) glScalef(f.scale, f.scale, f.scale);
}

// Leaves the modelview matrix current, which every caller relies on afterwards.
void LoadTextureIdentity() {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// Draws the quad's four corners in order, with their texture coordinates, as one immediate-mode
// quad.
void Quad(const BillboardQuad& q) {
  glBegin(GL_QUADS);
  for (size_t i = 0; i < 4; ++i) {
    glTexCoord2f(q.texcoords[i][0], q.texcoords[i][1]);
    glVertex3f(q.corners[i][0], q.corners[i][1], q.corners[i][2]);
  }
  glEnd();
}

}  // namespace

// Blends the reference colours of the four cells around (x, y) bilinearly. Example: (2.25, 3.5)
// gives cell (2, 3), fx = 0.25, fy = 0.5 and weights 0.375, 0.125, 0.375, 0.125. A cell outside
// the layer uses tile 0. A cell whose tile or set index is out of range is skipped without
// renormalising, so the sums come out darker. A position that is not finite gives all zeros.
GroundColours GroundColoursAt(const GameMap& map, float x, float y) {
  GroundColours out{};
  if (!std::isfinite(x) || !std::isfinite(y)) return out;
  const int32_t cx = SaturatedTrunc(x), cy = SaturatedTrunc(y);
  const float fx = x - static_cast<float>(cx), fy = y - static_cast<float>(cy);
  const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const int32_t dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    // At INT32_MAX the neighbour index would overflow, so the same cell is used again.
    const int32_t px = cx > INT32_MAX - 1 ? cx : cx + dx[i];
    const int32_t py = cy > INT32_MAX - 1 ? cy : cy + dy[i];
    const int64_t cell = map.grid.CellOffset(px, py, map.grid.nibbleLayer.size());
    const uint8_t tile = cell >= 0 ? static_cast<uint8_t>(map.grid.nibbleLayer[static_cast<size_t>(cell)] & 15) : 0;
    if (tile >= map.grid.tiles.size()) continue;
    const uint32_t setIndex = map.TileTextureSetIndex(tile);
    if (setIndex >= map.textureSets.size()) continue;
    const TileTextureSet& set = map.textureSets[setIndex];
    const std::array<float, 3>* refs[3] = {&set.darkest, &set.mean, &set.brightest};
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 3; ++j) out[static_cast<size_t>(c)][static_cast<size_t>(j)] += weights[i] * (*refs[c])[static_cast<size_t>(j)];
  }
  return out;
}

// Returns true when some draw call was made, for either shape. The morph's old shape is drawn by a
// recursive call with `second` cleared, so the recursion goes at most one deep. A depth-only
// camera (mode 0) uses the depth effects. Mode 1 sets the full material. Any other mode makes the
// effects current without setting a material.
bool DrawMeshInstance(const DrawContext& ctx, const InstanceValues& in, const MeshInstanceDraw& d) {
  if (ctx.camera == nullptr || ctx.effects == nullptr || d.model == nullptr) return false;
  const Camera& camera = *ctx.camera;
  const render::ModelRecord& model = *d.model;
  bool drawn = false;
  if (d.second != nullptr) {
    // The old shape first, shrinking while the new one grows.
    MeshInstanceDraw old = d;
    old.model = d.second;
    old.track = d.secondTrack;
    // The old shape's build runs one below the new shape's.
    old.build = d.build - 1.0f;
    old.second = nullptr;
    drawn = DrawMeshInstance(ctx, in, old);
  }
  if (model.tracks.empty()) return drawn;
  // A track index past the model's tracks falls back to track 0.
  const uint16_t track = d.track < model.tracks.size() ? d.track : uint16_t{0};
  KeyPair pair;
  if (!FindKeyPair(model.tracks[track].keys, in.phase, d.seed, false, camera, model.mesh.frames.size(), pair))
    return drawn;
  const KeyFields fields = SampleFields(pair, false);
  if (!fields.finite) return drawn;
  for (float v : in.position)
    if (!std::isfinite(v)) return drawn;
  const render::GLMeshFrame& f1 = model.mesh.frames[pair.key->frame];
  const render::GLMeshFrame& f2 = model.mesh.frames[pair.next->frame];
  const int32_t count = static_cast<int32_t>(model.mesh.drawnVertexCount);
  const auto& shared = render::SharedTextures();
  const auto& m = model.material;
  const GLuint alpha = Or(m[render::kMaterialAlpha], shared.whiteTexture);
  const GLuint surface = Or(m[render::kMaterialSurface], shared.flatNormalTexture);
  const GLuint specular = Or(m[render::kMaterialSpecular], shared.blackTexture);
  const GLuint gloss = Or(m[render::kMaterialGloss], shared.blackTexture);
  const float height = std::isfinite(model.footprint.height) ? model.footprint.height : 0.0f;
  // The fade runs over the taller of the footprint height and half the side. Example: height 1 and
  // side 4 fade over 2.
  const BuildFade fade = BuildFading(d.build, std::max(height, static_cast<float>(model.footprint.side) / 2.0f));

  // Lives until the function returns, so coverage and culling stay as the key asks through the
  // draw and are restored after the matrix is popped.
  KeyState state(pair.key->mask);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  InstanceTransform(in, model, fields, true);
  render::RenderEffects* effects = nullptr;
  if (d.terrainObject) {
    if (camera.mode == 0) {
      auto* e = ctx.effects->terrainObjectDepth.get();
      if (e != nullptr) {
        e->MakeCurrent();
        e->SetMaterial(alpha);
        effects = e;
      }
    } else if (auto* e = ctx.effects->terrainObject.get(); e != nullptr) {
      e->MakeCurrent();
      if (camera.mode == 1)
        e->SetMaterial(&camera, m[render::kMaterialMain], alpha, surface, specular, gloss, ctx.timeDistance, d.fog);
      effects = e;
    }
  } else if (camera.mode == 0) {
    if (auto* e = ctx.effects->unitDepth.get(); e != nullptr) {
      e->MakeCurrent();
      e->SetMaterial(alpha, surface, d.secondBuild, fade.revealedHeight, fade.second, 1.0f - d.fade);
      effects = e;
    }
  } else if (auto* e = ctx.effects->unit.get(); e != nullptr) {
    e->MakeCurrent();
    if (camera.mode == 1) {
      render::TeamColour team = OwnerColour(ctx, in.owner);
      // Status bit 0 sets the team alpha to 64 before the bit 6 field scales it. Example: a factor
      // of 0.5 gives 32.
      if ((in.status & 1) != 0) team.rgba[3] = 64;
      const float a = std::clamp(static_cast<float>(team.rgba[3]) * fields.bit6, 0.0f, 255.0f);
      team.rgba[3] = static_cast<uint8_t>(a);
      MaterialInputs mi;
      mi.status = in.status;
      mi.flag = in.flag;
      mi.time = ctx.time;
      mi.k = in.k;
      mi.health = d.health;
      mi.secondBuild = d.secondBuild;
      mi.build = fade;
      mi.fade = d.fade;
      mi.timeDistance = ctx.timeDistance;
      mi.fog = d.fog;
      mi.band0 = d.band0;
      mi.band1 = d.band1;
      const RenderParameters rp = MaterialParameters(mi);
      e->SetMaterial(&camera, m[render::kMaterialMain], m[render::kMaterialTeamColour], m[render::kMaterialCamouflage],
                     alpha, surface, specular, gloss, &team, rp.p1[0], rp.p1[1], rp.p3[0], rp.p1[2], rp.p1[3],
                     rp.p2[3], rp.p3[2], rp.p3[3], rp.p2[0], rp.p2[1], rp.p2[2], rp.p3[1]);
      e->SetColors(d.colours[0].data(), d.colours[1].data(), d.colours[2].data());
    }
    effects = e;
  }
  if (effects != nullptr) {
    if (effects->UsesProgram()) {
      // The programs read the instance frame (translation and turns) from the texture matrix.
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
      InstanceTransform(in, model, fields, false);
      glMatrixMode(GL_MODELVIEW);
    }
    // The casts hold only because these conditions match the ones that chose `effects` above. A
    // change to one chain must be made in the other as well.
    if (d.terrainObject && camera.mode == 0) {
      static_cast<render::TerrainObjectEffectsDepthOnly*>(effects)->DrawKeyFrames(
          f1.positions, f1.normals, f2.positions, model.mesh.uv, pair.t, count);
    } else if (d.terrainObject) {
      static_cast<render::TerrainObjectEffects*>(effects)->DrawKeyFrames(
          f1.positions, f1.normals, f1.tangents, f2.positions, f2.normals, f2.tangents, model.mesh.uv, pair.t, count);
    } else if (camera.mode == 0) {
      static_cast<render::UnitEffectsDepthOnly*>(effects)->DrawKeyFrames(
          f1.positions, f1.normals, f1.tangents, f2.positions, f2.normals, f2.tangents, model.mesh.uv, pair.t, count);
    } else {
      static_cast<render::UnitEffects*>(effects)->DrawKeyFrames(
          f1.positions, f1.normals, f1.tangents, f2.positions, f2.normals, f2.tangents, model.mesh.uv, pair.t, count);
    }
    if (effects->UsesProgram()) LoadTextureIdentity();
    drawn = true;
  }
  glPopMatrix();
  return drawn;
}

// Billboards never blend keys, so the key's frame alone picks the picture. The facing is rounded
// to the nearest eighth and wrapped: 7.6 becomes 8 & 7 = 0. The tint is the owner's colour when
// the picture carries a team flag (alpha 64 under status bit 0). It is white with alpha 64 when
// only status bit 0 is set, and absent otherwise. The texture matrix moves to the strip frame's
// offset, then is reset.
bool DrawBillboardInstance(const DrawContext& ctx, const InstanceValues& in, const render::ModelRecord& model,
                           uint16_t track, uint32_t seed, float effect1, float effect2) {
  if (ctx.camera == nullptr || ctx.effects == nullptr || ctx.effects->flatUnit == nullptr) return false;
  if (model.tracks.empty()) return false;
  const uint16_t t = track < model.tracks.size() ? track : uint16_t{0};
  KeyPair pair;
  if (!FindKeyPair(model.tracks[t].keys, in.phase, seed, false, *ctx.camera, model.billboards.size(), pair, false))
    return false;
  const render::BillboardImage& image = model.billboards[pair.key->frame];
  const uint32_t facing = std::isfinite(in.facing)
                              ? static_cast<uint32_t>(SaturatedTrunc(std::floor(in.facing + 0.5f)) & 7)
                              : 0u;
  const BillboardFrame frame = image.rotationMask != 0 ? BillboardStripFrame(facing, image.rotationMask)
                                                       : BillboardFrame{};
  const BillboardQuad quad = BillboardQuadFor(in.position, model.originOffset,
                                              static_cast<float>(model.footprint.side), image.height, image.width,
                                              frame);
  if (!quad.draw) return false;
  render::UnitEffects2D& e = *ctx.effects->flatUnit;
  e.MakeCurrent();
  render::TeamColour colour{{255, 255, 255, 64}};
  const render::TeamColour* colourArg = nullptr;
  if (image.teamFlag != 0) {
    colour = OwnerColour(ctx, in.owner);
    if ((in.status & 1) != 0) colour.rgba[3] = 64;
    colourArg = &colour;
  } else if ((in.status & 1) != 0) {
    colourArg = &colour;
  }
  e.SetDrawParameters(image.main, image.teamFlag != 0 ? image.team : 0, image.bumpFlag != 0 ? image.bump : 0,
                      colourArg, (in.status & 8) != 0, (in.status & 4) != 0, in.flag != 0, effect1, effect2);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glRotatef(-45.0f, 1.0f, 0.0f, 0.0f);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslatef(0.0f, frame.offset, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  Quad(quad);
  LoadTextureIdentity();
  glPopMatrix();
  return true;
}

namespace {

// The mesh comes from the texture table entry named by the track's projectile mesh. Outside a
// shadow camera, pass 0 draws only non-transparent keys and pass 1 only transparent ones; a shadow
// camera draws both in either pass. A billboard size of 0xFF means the fallback size is used.
bool DrawMeshProjectile(const DrawContext& ctx, const ProjectileDraw& d) {
  const render::ModelRecord& model = *d.model;
  const Camera& camera = *ctx.camera;
  if (d.track >= model.tracks.size() || d.textures == nullptr || ctx.effects->projectile == nullptr) return false;
  const render::AnimationTrack& track = model.tracks[d.track];
  if (track.projectileKeys.empty() || track.projectileMesh >= model.projectileMeshes.size()) return false;
  const int32_t index = model.projectileMeshes[track.projectileMesh];
  if (index < 0 || static_cast<size_t>(index) >= d.textures->entries.size()) return false;
  const render::TextureTableEntry& entry = d.textures->entries[static_cast<size_t>(index)];
  KeyPair pair;
  if (!FindKeyPair(track.projectileKeys, d.phase, 0, true, camera, entry.mesh.frames.size(), pair)) return false;
  const bool transparent = (pair.key->mask & kBitTransparent) != 0;
  if (camera.shadow == 0 && transparent == d.opaquePass) return false;
  const KeyFields f = SampleFields(pair, true);
  if (!f.finite) return false;
  const float size = track.billboardSize != 0xFF ? static_cast<float>(track.billboardSize) : d.sizeFallback;
  // The flight direction from the shooter's centre to the target cell.
  const float half = static_cast<float>(model.footprint.side) / 2.0f;
  // The shooter is measured from the centre of its footprint, and the target from its cell corner.
  const double dx = static_cast<double>(d.targetCell[0]) - (d.shooterCell[0] + half);
  const double dy = static_cast<double>(d.targetCell[1]) - (d.shooterCell[1] + half);
  const double dh = static_cast<double>(d.targetHeight) - d.shooterHeight;
  const double dist = std::sqrt(dx * dx + dy * dy + dh * dh);
  double ratio = (dist > 0.0 && std::isfinite(dist)) ? dh / dist : 0.0;
  if (!std::isfinite(ratio)) ratio = 0.0;
  ratio = std::clamp(ratio, -1.0, 1.0);
  // Example: a target at dx = 3, dy = 0 gives atan2(0, -3) = 180 degrees, so a yaw of 270.
  const double yaw = std::atan2(dy, -dx) * kDegrees + 90.0;
  // A level flight (ratio 0) gives -180 and a straight climb (ratio 1) gives -90. A given pitch in
  // radians replaces this: pitch 0 also gives -180.
  const double climb = -std::acos(ratio) * kDegrees - 90.0;
  const double turn = d.hasPitch ? d.pitch * kDegrees - 180.0 : climb;
  if (!std::isfinite(yaw) || !std::isfinite(turn) || !std::isfinite(size)) return false;
  for (float v : d.position)
    if (!std::isfinite(v)) return false;

  render::ProjectileEffects& e = *ctx.effects->projectile;
  e.MakeCurrent();
  const auto& shared = render::SharedTextures();
  e.SetMaterial(&camera, entry.main, Or(entry.alpha, shared.whiteTexture), entry.alphaChannels >= 3, entry.emission,
                entry.emissionChannels >= 3, f.bit11, Or(entry.surface, shared.flatNormalTexture),
                Or(entry.specular, shared.blackTexture), Or(entry.gloss, shared.blackTexture), ctx.timeDistance, f.bit6,
                f.bit12, ctx.sceneDepthTexture, f.bit13[0], f.bit13[1], f.bit14[0], f.bit14[1], f.bit14[2]);
  KeyState state(pair.key->mask);
  // Transparent shots do not write depth, so they do not hide one another. The depth mask is
  // turned on again after the draw.
  const bool depthOff = transparent && camera.shadow == 0;
  if (depthOff) glDepthMask(GL_FALSE);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(d.position[2], d.position[1], d.position[0]);
  glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(static_cast<float>(yaw), 0.0f, 0.0f, 1.0f);
  glRotatef(static_cast<float>(turn), 1.0f, 0.0f, 0.0f);
  // The key's offset is applied in the turned frame and is scaled by neither the size nor the
  // key's scale. The key's rotation comes after the scaling.
  glTranslatef(f.offset[0], f.offset[1], f.offset[2]);
  const float scale = size * f.scale;
  glScalef(scale, scale, scale);
  if (f.rotation[3] != 0.0f) glRotatef(f.rotation[3], f.rotation[0], f.rotation[1], f.rotation[2]);
  const render::GLMeshFrame& f1 = entry.mesh.frames[pair.key->frame];
  const render::GLMeshFrame& f2 = entry.mesh.frames[pair.next->frame];
  e.DrawKeyFrames(f1.positions, f1.normals, f1.tangents, f2.positions, f2.normals, f2.tangents, entry.mesh.uv,
                  pair.t, static_cast<int32_t>(entry.mesh.drawnVertexCount));
  glPopMatrix();
  if (depthOff) glDepthMask(GL_TRUE);
  return true;
}

// The strip frame follows the direction from the shooter's cell to the target's cell: turns =
// angle / 2 pi x 8 + 6, wrapped into 0..7. Example: a target straight along +x gives frame 6, and
// one along +y gives 8, wrapped to 0. The quad is always built as a stored frame; the mirroring of
// other frames is done by the texture matrix's -1 scale.
bool DrawBillboardProjectile(const DrawContext& ctx, const ProjectileDraw& d) {
  const render::ModelRecord& model = *d.model;
  if (d.track >= model.tracks.size() || ctx.effects->flatUnit == nullptr) return false;
  const render::AnimationTrack& track = model.tracks[d.track];
  KeyPair pair;
  if (!FindKeyPair(track.projectileKeys, d.phase, 0, true, *ctx.camera, model.billboards.size(), pair, false))
    return false;
  const render::BillboardImage& image = model.billboards[pair.key->frame];
  BillboardFrame frame;
  if (image.rotationMask != 0) {
    const double dx = static_cast<double>(d.targetCell[0]) - d.shooterCell[0];
    const double dy = static_cast<double>(d.targetCell[1]) - d.shooterCell[1];
    const double turns = std::atan2(dy, dx) / (2.0 * 3.14159265358979) * 8.0 + 6.0;
    const int32_t f = ((SaturatedTrunc(turns) % 8) + 8) % 8;
    frame = BillboardStripFrame(static_cast<uint32_t>(f), image.rotationMask);
  }
  const float size = track.billboardSize != 0xFF ? static_cast<float>(track.billboardSize) : d.sizeFallback;
  if (!std::isfinite(size)) return false;
  BillboardFrame plain = frame;
  plain.stored = true;  // mirrored through the texture matrix
  const BillboardQuad quad =
      BillboardQuadFor(d.position, model.originOffset, size, image.height, image.width, plain, 0.03f);
  if (!quad.draw) return false;
  render::UnitEffects2D& e = *ctx.effects->flatUnit;
  e.MakeCurrent();
  e.SetDrawParameters(image.main, 0, 0, nullptr, false, false, false, 1.0f, ctx.timeDistance);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glRotatef(-45.0f, 1.0f, 0.0f, 0.0f);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  if (!frame.stored) glScalef(-1.0f, 1.0f, 1.0f);
  glTranslatef(0.0f, frame.offset, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  Quad(quad);
  LoadTextureIdentity();
  glPopMatrix();
  return true;
}

}  // namespace

// Model kind 0 is drawn as billboards; any other kind as meshes.
bool DrawProjectile(const DrawContext& ctx, const ProjectileDraw& d) {
  if (ctx.camera == nullptr || ctx.effects == nullptr || d.model == nullptr) return false;
  return d.model->kind != 0 ? DrawMeshProjectile(ctx, d) : DrawBillboardProjectile(ctx, d);
}

}  // namespace world

namespace world {

// Reserves room for every level's capacity at once, so that queuing up to those counts does not
// grow the vectors.
WorldQueue::WorldQueue() {
  units.units.reserve(kQueueLevels * kLevelCapacity);
  units.lights.reserve(kQueueLevels * kLevelCapacity);
}

std::unique_ptr<WorldQueue> MakeWorldQueue() { return std::make_unique<WorldQueue>(); }

// Starts at 1 to skip the sentinel, and stops at 65536 because batch entries hold a 16-bit object
// index. The base is the level's floor; on level 0 it is raised to the ground of the cell under
// the footprint's centre. The culling sphere sits at half height with radius sqrt(h^2 +
// (side/2)^2): h 3 and side 8 give 5. A full level or a full object store ends the scan; any other
// refusal skips that object.
size_t CollectTerrainObjects(DrawBatch& batch, const GameMap& map, const Camera& camera) {
  size_t queued = 0;
  const float levelHeight = std::isfinite(map.LevelHeight()) ? map.LevelHeight() : 0.0f;
  const size_t levels = std::min<size_t>(map.LevelCount(), kQueueLevels);
  const size_t last = std::min<size_t>(map.objects.size(), size_t{65536});
  for (size_t i = 1; i < last; ++i) {
    const GameMapObject& o = map.objects[i];
    if (o.type >= map.objectTypes.size() || o.level < 0 || static_cast<size_t>(o.level) >= levels) continue;
    const TerrainObjectType& type = map.objectTypes[o.type];
    if (!type.HasModel()) continue;
    const float size = static_cast<float>(type.footprint.side);
    const float cx = static_cast<float>(o.x) + size / 2.0f, cy = static_cast<float>(o.y) + size / 2.0f;
    float base = static_cast<float>(o.level) * levelHeight;
    if (o.level == 0) base = std::max(base, map.GroundHeight(static_cast<int32_t>(cx), static_cast<int32_t>(cy)));
    const float h = std::isfinite(type.footprint.height) ? type.footprint.height : 0.0f;
    const float radius = std::sqrt(h * h + (size / 2.0f) * (size / 2.0f));
    if (!camera.IsSphereVisible(radius, cx, base + h / 2.0f, cy)) continue;
    const uint32_t level = static_cast<uint32_t>(o.level);
    if (!batch.AddTerrainObject(level, {cy, base, cx, static_cast<uint16_t>(i)})) {
      if (batch.LevelFull(level) || batch.TerrainObjectCount() >= kTerrainObjectCapacity) break;
      continue;
    }
    ++queued;
  }
  return queued;
}

namespace {

struct Target {
  int32_t x = 0, y = 0, level = 0;
  bool none = true;
};
// Uses the low 29 bits: x in bits 0-11, y in bits 12-23, level in bits 24-28, and all ones for no
// target. Example: 0x01002003 gives x 3, y 2, level 1.
Target UnpackTarget(uint32_t packed) {
  Target t;
  packed &= 0x1FFFFFFFu;
  t.none = packed == 0x1FFFFFFFu;
  t.x = static_cast<int32_t>(packed & 0xFFFu);
  t.y = static_cast<int32_t>((packed >> 12) & 0xFFFu);
  t.level = static_cast<int32_t>((packed >> 24) & 31u);
  return t;
}

// The weapon index wraps around the slot count. A profile index past the profile list gives null.
const TypeProfile* WeaponOf(const UnitModelSet& set, const ObjectType& type, uint8_t weapon) {
  const uint32_t profile = type.weaponProfiles[weapon % ObjectType::kWeaponSlots];
  return profile < set.types.profiles.size() ? &set.types.profiles[profile] : nullptr;
}

// Null for an unknown type, a negative model index, an index past the models, or a model not
// loaded.
const render::ModelRecord* ModelOfType(const UnitModelSet& set, uint32_t typeSlot) {
  const ObjectType* type = set.Type(typeSlot);
  if (type == nullptr || type->footprintModel < 0) return nullptr;
  const size_t index = static_cast<size_t>(type->footprintModel);
  if (index >= set.models.size() || !set.models[index].loaded) return nullptr;
  return &set.models[index];
}

// The shots of one queued unit along its flight, on its own level.
void QueueUnitShots(WorldQueue& queue, const DrawContext& ctx, const UnitInstance& inst) {
  const UnitRecord& r = ctx.table->Record(static_cast<uint16_t>(inst.slot));
  const render::ModelRecord& model = ctx.set->models[inst.model];
  if (inst.track >= model.tracks.size()) return;
  const render::AnimationTrack& track = model.tracks[inst.track];
  const auto& keys = track.projectileKeys;
  if (keys.empty() || queue.batch.ProjectileCount() >= kProjectileCapacity) return;
  const Target target = UnpackTarget(r.target);
  if (target.none) return;
  // Launch and impact name animation keys (the track's own timing); the shot's look and
  // density come from the projectile keys.
  const auto& timing = track.keys;
  const bool impact = track.impactKey != 0xFF && track.impactKey < timing.size();
  const MapGrid& grid = ctx.map->grid;
  if (impact && !grid.IsCellOpen(target.x, target.y, target.level)) return;
  ProjectileFlight flight;
  flight.shooter = inst.slot;
  flight.start = r.worldPosition;
  // The muzzle offset is stored as (x, height, y) while positions are (y, height, x), hence the
  // crossed indices.
  flight.start[2] += track.muzzleOffset[0];
  flight.start[1] += track.muzzleOffset[1];
  flight.start[0] += track.muzzleOffset[2];
  if (impact) {
    const float launch = track.launchKey < timing.size() ? timing[track.launchKey].time : 0.0f;
    const float hit = timing[track.impactKey].time;
    flight.u = KeyFraction(inst.phase, launch, hit);
    flight.flightTime = (hit - launch) * static_cast<float>(r.motion.duration) /
                        static_cast<float>(std::max<uint32_t>(1, ctx.ticksPerSecond));
    flight.end = {static_cast<float>(target.y) + 0.5f, grid.GetHeightAt(target.x, target.y, target.level),
                  static_cast<float>(target.x) + 0.5f};
  } else {
    flight.u = inst.phase;
    flight.end = r.worldPosition;
  }
  const KeySearch found = FindJitteredKeyAlt(keys, inst.phase);
  const std::span<const float> density = KeyField(keys[std::min(found.index, keys.size() - 1)], 3);
  flight.hasDensity = !density.empty();
  // The first value of key field 3 sets the density. When the key lacks that field, `hasDensity`
  // is false.
  flight.density = density.empty() ? 0.0f : density[0];
  const ObjectType* type = ctx.set->Type(r.type);
  const TypeProfile* weapon = type ? WeaponOf(*ctx.set, *type, r.weapon) : nullptr;
  flight.arcing = weapon != nullptr && (weapon->value4 & 1u) != 0;
  QueueProjectileCopies(queue.batch, r.level, flight, ctx.camera);
}

}  // namespace

// The batch and the unit lists are emptied before the null checks, so even a call that returns 0
// leaves no entries from the last frame behind. Only shots added by this call are counted.
size_t QueueWorld(WorldQueue& queue, const DrawContext& ctx) {
  queue.batch.ResetDrawBatch();
  queue.units.units.clear();
  queue.units.lights.clear();
  if (ctx.camera == nullptr || ctx.set == nullptr || ctx.map == nullptr) return 0;
  size_t queued = CollectTerrainObjects(queue.batch, *ctx.map, *ctx.camera);
  if (ctx.table == nullptr) return queued;
  UnitFrame frame;
  frame.gameTime = ctx.gameTime;
  frame.levelHeight = ctx.map->LevelHeight();
  frame.levelCount = ctx.map->LevelCount();
  frame.grid = &ctx.map->grid;
  frame.camera = ctx.camera;
  queued += QueueUnits(queue.batch, *ctx.table, *ctx.set, frame, queue.units);
  if (ctx.lights != nullptr)
    for (const render::Light& light : queue.units.lights) ctx.lights->AddLight(light);
  const size_t before = queue.batch.ProjectileCount();
  for (const UnitInstance& inst : queue.units.units) QueueUnitShots(queue, ctx, inst);
  return queued + queue.batch.ProjectileCount() - before;
}

namespace {

// Rounds to the nearest eighth of a turn and wraps into 0..7. A value that is not finite gives 0.
float FacingOfRecord(float facing) {
  return std::isfinite(facing) ? static_cast<float>(SaturatedTrunc(std::floor(facing + 0.5f)) & 7) : 0.0f;
}

// The fog that darkens a model: the unit table's mean under its footprint.
float UnitFog(const DrawContext& ctx, const UnitRecord& r, float facing) {
  // GetDirectionalValue picks the mask for the type and facing and writes its side here.
  uint32_t side = 0;
  const std::span<const uint8_t> mask =
      ctx.set->types.GetDirectionalValue(r.type, static_cast<uint32_t>(FacingOfRecord(facing)), side);
  return ctx.table->MeanFogUnderFootprint(mask, r.x, r.y, side);
}

// Without a unit table there is no fog, so 0.
float ObjectFog(const DrawContext& ctx, const GameMapObject& o, const TerrainObjectType& type) {
  if (ctx.table == nullptr) return 0.0f;
  return ctx.table->MeanFogUnderFootprint(type.footprint.Mask(o.rotation), o.x, o.y, type.footprint.side);
}

// Status bit 0, the owner and k = slot mod 13 feed the unit material. An action whose flags have
// bit 7 set draws a morph: the old shape is the model of the type in the target's low 16 bits,
// with that type's idle track. Ground colours are sampled at (position[2], position[0]), that is x
// then y.
void DrawUnitRef(WorldQueue& queue, const DrawContext& ctx, uint32_t index) {
  if (ctx.table == nullptr || index >= queue.units.units.size()) return;
  const UnitInstance& inst = queue.units.units[index];
  const UnitRecord& r = ctx.table->Record(static_cast<uint16_t>(inst.slot));
  const ObjectType* type = ctx.set->Type(r.type);
  if (type == nullptr || inst.model >= ctx.set->models.size()) return;
  const render::ModelRecord& model = ctx.set->models[inst.model];
  InstanceValues in;
  in.position = r.worldPosition;
  in.phase = inst.phase;
  in.facing = inst.facing;
  in.owner = r.owner;
  in.status = r.status;
  in.k = static_cast<int32_t>(inst.slot % 13);
  const uint8_t action = r.Action();
  const uint32_t morphType = r.target & 0xFFFFu;
  const render::ModelRecord* second = nullptr;
  if (action < type->actions.size() && (type->actions[action].flags & 0x80u) != 0)
    second = ModelOfType(*ctx.set, morphType);
  const UnitFade fade = UnitFadeValues(action, inst.progress, 0, second != nullptr);
  const uint32_t seed = InstanceSeed(r.motion.updateTime, inst.slot);
  if (model.kind == 0) {
    DrawBillboardInstance(ctx, in, model, inst.track, seed, fade.fade, ctx.timeDistance);
    return;
  }
  MeshInstanceDraw d;
  d.model = &model;
  d.track = inst.track;
  d.seed = seed;
  d.colours = GroundColoursAt(*ctx.map, in.position[2], in.position[0]);
  d.fog = UnitFog(ctx, r, inst.facing);
  d.health = HealthFraction(static_cast<float>(r.health), static_cast<float>(type->maxHp));
  d.band0 = ctx.band0;
  d.band1 = ctx.band1;
  d.fade = fade.fade;
  d.build = fade.build;
  d.secondBuild = fade.secondBuild;
  if (second != nullptr) {
    d.second = second;
    d.secondTrack = ctx.set->IdleTrack(morphType);
  }
  DrawMeshInstance(ctx, in, d);
}

// The phase depends on the object's cell, level, the game time and the type's period. The seed
// weights the integer parts of x, y and base height by 41, 5 and 73. Billboard objects always use
// track 0.
void DrawObjectRef(const WorldQueue& queue, const DrawContext& ctx, uint32_t index) {
  if (index >= queue.batch.TerrainObjectCount()) return;
  const TerrainObjectEntry& e = queue.batch.TerrainObject(index);
  if (e.object >= ctx.map->objects.size()) return;
  const GameMapObject& o = ctx.map->objects[e.object];
  if (o.type >= ctx.map->objectTypes.size()) return;
  const TerrainObjectType& type = ctx.map->objectTypes[o.type];
  const render::ModelRecord& model = type.model;
  InstanceValues in;
  in.position = {e.y, e.baseHeight, e.x};
  in.phase = TerrainObjectPhase(o.x, o.y, o.level, ctx.gameTime, 0.0f, static_cast<float>(type.period));
  in.facing = static_cast<float>(o.rotation % 8);
  const uint32_t seed = 41u * static_cast<uint32_t>(std::abs(static_cast<int64_t>(SaturatedTrunc(e.x)))) +
                        5u * static_cast<uint32_t>(std::abs(static_cast<int64_t>(SaturatedTrunc(e.y)))) +
                        73u * static_cast<uint32_t>(std::abs(static_cast<int64_t>(SaturatedTrunc(e.baseHeight))));
  if (model.kind == 0) {
    DrawBillboardInstance(ctx, in, model, 0, seed, 1.0f, ctx.timeDistance);
    return;
  }
  MeshInstanceDraw d;
  d.model = &model;
  d.terrainObject = true;
  d.seed = seed;
  d.colours = GroundColoursAt(*ctx.map, e.x, e.y);
  d.fog = ObjectFog(ctx, o, type);
  DrawMeshInstance(ctx, in, d);
}

// The shooter's track and phase are worked out again from its record at the current time. The shot
// is dropped when its track has an impact key and the target cell is not open. It is also dropped
// when the shooter lies outside the map, or stands on a level whose previous floor is below its
// ground. The fallback size is 2 x value11 + 1: value11 3 gives 7.
void DrawProjectileRef(const WorldQueue& queue, const DrawContext& ctx, uint32_t index, uint32_t pass) {
  if (ctx.table == nullptr || index >= queue.batch.ProjectileCount()) return;
  const ProjectileEntry& e = queue.batch.Projectile(index);
  if (e.shooter >= UnitTable::kSlots) return;
  const UnitRecord& r = ctx.table->Record(static_cast<uint16_t>(e.shooter));
  const ObjectType* type = ctx.set->Type(r.type);
  const render::ModelRecord* model = ModelOfType(*ctx.set, r.type);
  if (type == nullptr || model == nullptr) return;
  uint16_t track = 0;
  float phase = 0.0f, progress = 0.0f;
  UnitTrackAndPhase(r, e.shooter, *ctx.set, ctx.gameTime, track, phase, progress);
  const MapGrid& grid = ctx.map->grid;
  const Target target = UnpackTarget(r.target);
  const bool noImpact = track < model->tracks.size() && model->tracks[track].impactKey == 0xFF;
  if (!noImpact && !grid.IsCellOpen(target.x, target.y, target.level)) return;
  if (r.x >= ctx.map->Width() || r.y >= ctx.map->Height() || r.level >= ctx.map->LevelCount()) return;
  const float levelHeight = ctx.map->LevelHeight();
  if (r.level >= 1 && grid.GroundHeight(r.x, r.y) > static_cast<float>(r.level - 1) * levelHeight) return;
  const TypeProfile* weapon = WeaponOf(*ctx.set, *type, r.weapon);
  ProjectileDraw d;
  d.model = model;
  d.textures = &ctx.set->textures;
  d.track = track;
  d.phase = phase;
  d.sizeFallback = 2.0f * static_cast<float>(weapon ? weapon->value11 : 0) + 1.0f;
  d.position = e.position;
  d.hasPitch = e.hasPitch;
  d.pitch = e.pitch;
  d.shooterCell = {static_cast<float>(r.x), static_cast<float>(r.y)};
  d.targetCell = {static_cast<float>(target.x), static_cast<float>(target.y)};
  d.shooterHeight = grid.GetHeightAt(r.x, r.y, r.level);
  d.targetHeight = grid.GetHeightAt(target.x, target.y, target.level);
  d.opaquePass = pass == 0;
  DrawProjectile(ctx, d);
}

}  // namespace

// An empty level still ends the current effects. Pass 0 sorts the level by the y coordinate of
// each entry (index 0 of the world position, the entry's y for objects) and turns off
// fixed-function lighting. Pass 1 keeps that order. Units and objects draw only in pass 0, while
// projectiles go through in both passes.
void DrawLevel(WorldQueue& queue, uint32_t level, const DrawContext& ctx, uint32_t pass) {
  if (ctx.camera == nullptr || ctx.set == nullptr || ctx.map == nullptr) return;
  if (level >= ctx.map->LevelCount() || level >= kQueueLevels) return;
  DrawBatch& batch = queue.batch;
  const size_t count = batch.Count(level);
  if (count == 0) {
    render::EndCurrentEffects();
    return;
  }
  if (pass == 0) {
    batch.SortLevel(level, [&](const QueueRef& ref) -> float {
      switch (ref.kind) {
        case QueueKind::Unit:
          return ctx.table != nullptr && ref.index < queue.units.units.size()
                     ? ctx.table->Record(static_cast<uint16_t>(queue.units.units[ref.index].slot)).worldPosition[0]
                     : 0.0f;
        case QueueKind::Projectile:
          return ref.index < batch.ProjectileCount() ? batch.Projectile(ref.index).position[0] : 0.0f;
        case QueueKind::TerrainObject:
          return ref.index < batch.TerrainObjectCount() ? batch.TerrainObject(ref.index).y : 0.0f;
      }
      return 0.0f;
    });
    glDisable(GL_LIGHTING);
  }
  for (size_t i = 0; i < count; ++i) {
    const QueueRef ref = batch.At(level, i);
    if (ref.kind == QueueKind::Projectile) DrawProjectileRef(queue, ctx, ref.index, pass);
    else if (pass != 0) continue;
    else if (ref.kind == QueueKind::Unit) DrawUnitRef(queue, ctx, ref.index);
    else DrawObjectRef(queue, ctx, ref.index);
  }
  render::EndCurrentEffects();
}

// Blob shadows are drawn only when there is no shadow map but a blob texture exists. Entries whose
// mean fog is 0.12 or more get none. Each patch is centred on the model and turned by its facing
// in eighths. Example: x 10 and side 4 put the patch's corner at 8.5, with vertices on cell
// centres (mode -1). Every patch is drawn on level 0 whatever the entry's level.
void DrawShadowDecals(const WorldQueue& queue, const DrawContext& ctx) {
  if (ctx.shadowMapSize != 0 || ctx.blobShadowTexture == 0 || ctx.set == nullptr || ctx.map == nullptr) return;
  constexpr float kDecalFog = 0.12f;
  render::EndCurrentEffects();  // the patches draw by fixed function
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, ctx.blobShadowTexture);
  auto patch = [&](const std::array<float, 3>& p, uint32_t n, float facing) {
    const float half = static_cast<float>(n) / 2.0f;
    ctx.map->DrawGroundPatch(p[2] - half + 0.5f, p[0] - half + 0.5f, 0, static_cast<int32_t>(n), facing * 45.0f, -1);
  };
  const size_t levels = std::min<size_t>(ctx.map->LevelCount(), kQueueLevels);
  for (uint32_t level = 0; level < levels; ++level) {
    for (size_t i = 0; i < queue.batch.Count(level); ++i) {
      const QueueRef ref = queue.batch.At(level, i);
      if (ref.kind == QueueKind::Unit) {
        if (ctx.table == nullptr || ref.index >= queue.units.units.size()) continue;
        const UnitInstance& inst = queue.units.units[ref.index];
        const UnitRecord& r = ctx.table->Record(static_cast<uint16_t>(inst.slot));
        if (inst.model >= ctx.set->models.size()) continue;
        if (UnitFog(ctx, r, inst.facing) >= kDecalFog) continue;
        patch(r.worldPosition, ctx.set->models[inst.model].footprint.side, FacingOfRecord(inst.facing));
      } else if (ref.kind == QueueKind::TerrainObject) {
        if (ref.index >= queue.batch.TerrainObjectCount()) continue;
        const TerrainObjectEntry& e = queue.batch.TerrainObject(ref.index);
        if (e.object >= ctx.map->objects.size()) continue;
        const GameMapObject& o = ctx.map->objects[e.object];
        if (o.type >= ctx.map->objectTypes.size()) continue;
        const TerrainObjectType& type = ctx.map->objectTypes[o.type];
        if (ObjectFog(ctx, o, type) >= kDecalFog) continue;
        patch({e.y, e.baseHeight, e.x}, type.footprint.side, static_cast<float>(o.rotation % 8));
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The alpha is clamped to 0..1 and scaled to 0..255; a value that is not finite gives 0. Types
// without a loaded model draw nothing.
void DrawUnitIcon(const DrawContext& ctx, const UnitRecord& record, float x, float y, float size, float alpha) {
  if (ctx.set == nullptr) return;
  const render::ModelRecord* model = ModelOfType(*ctx.set, record.type);
  if (model == nullptr) return;
  const auto& c = ColourOfOwner(ctx.playerColours, record.owner);
  const float a = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) * 255.0f : 0.0f;
  DrawColouredQuad2D(std::array<uint8_t, 4>{c[0], c[1], c[2], static_cast<uint8_t>(a)}, *model, x, y, size);
}

// Pass 0 covers every level before pass 1 starts, so transparent shots come after all opaque
// drawing of every level.
size_t QueueAndDrawWorld(WorldQueue& queue, const DrawContext& ctx) {
  const size_t queued = QueueWorld(queue, ctx);
  if (ctx.map == nullptr) return queued;
  const uint32_t levels = std::min<uint32_t>(ctx.map->LevelCount(), kQueueLevels);
  for (uint32_t pass = 0; pass < 2; ++pass)
    for (uint32_t level = 0; level < levels; ++level) DrawLevel(queue, level, ctx, pass);
  return queued;
}

// Lays the units out row by row on a lattice `step` cells apart: a grid width of 10 with step 4
// gives 3 columns (0, 4, 8). Spacing 0 counts as 1. The count is limited by the lattice points and
// by the slots from the first unit slot on. Example: the fifth unit (i = 4) of 3 columns stands at
// (4, 4). Each record is reset first, and the fog is cleared once all are placed.
size_t PlaceUnitCrowd(UnitTable& table, uint16_t type, size_t count, uint32_t spacing) {
  const uint32_t step = std::max<uint32_t>(spacing, 1);
  const uint32_t columns = (table.GridWidth() + step - 1) / step, rows = (table.GridHeight() + step - 1) / step;
  const size_t room = std::min<size_t>(size_t{columns} * rows, UnitTable::kSlots - table.FirstUnitSlot());
  const size_t placed = std::min(count, room);
  for (size_t i = 0; i < placed; ++i) {
    UnitRecord& r = table.Record(static_cast<uint16_t>(table.FirstUnitSlot() + i));
    r = UnitRecord{};
    r.present = true;
    r.detailed = true;  // in sight, as a unit sent with its details
    r.type = type;
    r.x = static_cast<uint16_t>(i % columns * step);
    r.y = static_cast<uint16_t>(i / columns * step);
    r.motion.state = kActionIdle;
    r.health = 1;
    r.target = 0x1FFFFFFF;
  }
  table.ClearFog();
  return placed;
}

}  // namespace world
