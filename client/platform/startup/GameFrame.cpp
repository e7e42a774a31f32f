// The game's world view: the root's world parts made with a game's root, and the world
// picture of each frame (the world frame with the model drawers as its hooks).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "config/Configuration.h"
#include "platform/startup/ClientProgram.h"
#include "render/EffectsObjects.h"
#include "render/SharedEffectTextures.h"
#include "sys/Clock.h"
#include "world/EditorOverlay.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/Overlays.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "world/WorldFrame.h"

namespace {

constexpr float kStartPitch = 52.0f;
constexpr float kStartHeightAboveGround = 30.0f;

// Puts the camera at `pitch` and `heading` (degrees) so that it looks at the ground point
// (x, ground, z) from `above` over it.
void LookAtGroundPoint(Camera& camera, float x, float ground, float z, float above, float pitch, float heading) {
  const double p = pitch * M_PI / 180.0;
  const double h = heading * M_PI / 180.0;
  const double along = above / std::tan(p);
  camera.SetAngles(pitch, heading);
  camera.SetPosition(static_cast<float>(x - std::sin(h) * along), ground + above,
                     static_cast<float>(z + std::cos(h) * along));
}

// The overlays' view of the unit model set and the command tables.
class ProgramOverlayTypes : public world::OverlayTypes {
 public:
  ProgramOverlayTypes(const UnitModelSet* models, const commands::CommandSet& commands)
      : models_(models), commands_(commands) {}
  bool Describe(uint32_t type, world::OverlayType& out) const override {
    const ObjectType* t = models_ != nullptr ? models_->Type(type) : nullptr;
    if (t == nullptr) return false;
    out.footprint = static_cast<uint8_t>(std::min<uint32_t>(models_->types.GetSide(type), 255));
    out.flags = t->typeFlags;
    out.ringRadius = models_->RingRadius(type);
    out.maxHealth = t->maxHp;
    out.maxEnergy = t->maxEnergy;
    out.maxAmmo = t->maxAmmo;
    return true;
  }
  bool ShowsProgress(uint32_t type, uint32_t action) const override {
    return models_ != nullptr && models_->GetObjectSubRecordFlag(type, action);
  }
  bool OrderCommand(uint32_t type, uint32_t code, uint32_t& kind, uint32_t& builtType) const override {
    const TypeCommandTable* table = commands_.TableFor(type);
    if (table == nullptr || code >= TypeCommandTable::kDefinitions) return false;
    const CommandDefinition& definition = table->definitions[code];
    if (definition.button >= commands_.buttons.size()) return false;
    if (definition.slotLink < 0 || static_cast<size_t>(definition.slotLink) >= TypeCommandTable::kSlots) return false;
    const CommandSlot& slot = table->slots[static_cast<size_t>(definition.slotLink)];
    kind = slot.kind;
    builtType = slot.parameter & 0xFFFF;
    return true;
  }
  bool Footprint(uint32_t type, world::OverlayFootprint& out) const override {
    const ObjectType* t = models_ != nullptr ? models_->Type(type) : nullptr;
    if (t == nullptr) return false;
    uint32_t side = 0;
    const std::span<const uint8_t> mask = models_->types.GetDirectionalValue(type, 0, side);
    if (side == 0 || mask.size() < size_t{side} * side) return false;
    out.side = side;
    out.mask.assign(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(size_t{side} * side));
    out.movementClass = t->maxSlope;
    return true;
  }

 private:
  const UnitModelSet* models_;
  const commands::CommandSet& commands_;
};

uint32_t OverlayClock(const InterfaceRoot& root) { return root.clock ? root.clock() : sys::MonotonicMs(); }

}  // namespace

void ClientProgram::PrepareGameView() {
  if (!root || !game || !map) return;
  InterfaceRoot& r = *root;
  r.maxCameraHeight = InterfaceRoot::MaxCameraHeightFor(map->LevelCount(), map->LevelHeight());
  r.ResetGameCamera();
  r.BuildRandomPointTable();
  // The start pose until the camera's own start position is built: the map's middle, seen
  // from above the ground there.
  const int32_t cx = static_cast<int32_t>(map->Width() / 2);
  const int32_t cy = static_cast<int32_t>(map->Height() / 2);
  const float ground = std::max(0.0f, map->GroundHeight(cx, cy));
  LookAtGroundPoint(r.gameCamera, static_cast<float>(cx) + 0.5f, ground, static_cast<float>(cy) + 0.5f,
                    kStartHeightAboveGround, kStartPitch, 0.0f);
  r.targetPitch = kStartPitch;
  r.targetHeading = 0.0f;
  cameraAtOwnUnits = false;
  if (!buildLiveRoot) return;
  r.CreateWorldRenderTargets(configuration.ShadowMapSize, configuration.FullScreenAntiAliasingSamples,
                             static_cast<float>(map->Width()), static_cast<float>(map->Height()),
                             static_cast<float>(map->LevelCount()) * map->LevelHeight(), map->HeightScale());
}

bool ClientProgram::PlaceCameraAtOwnUnits() {
  // The scenario's player records hold no start cell: the first world update that shows the
  // local player's units gives it.
  if (cameraAtOwnUnits || !root || !game || !map || !units || editor) return false;
  int32_t x = 0, y = 0, level = 0;
  if (!units->OwnerStartCell(game->LocalPlayer().LocalPlayer(), x, y, level)) return false;
  root->PlaceCameraAtStart(x, y, level);
  cameraAtOwnUnits = true;
  return true;
}

world::WorldFrameReport ClientProgram::DrawGameWorld() {
  if (!buildLiveRoot || !root || !game || !map) return {};
  InterfaceRoot& r = *root;
  if (!worldQueue) worldQueue = world::MakeWorldQueue();

  world::DrawContext context;
  context.effects = render::Effects();
  context.set = unitModels;
  context.map = map.get();
  context.table = units.get();
  context.lights = render::Lights();
  context.ticksPerSecond = static_cast<uint32_t>(std::max(1, game->multiplier / 2));
  context.shadowMapSize = configuration.ShadowMapSize;
  context.sceneDepthTexture = r.gameCamera.depthTexture;
  context.playerColours = world::ScenarioPlayerColours(game->Scenario());

  world::WorldFrame frame;
  frame.width = r.ScreenWidth();
  frame.height = r.ScreenHeight();
  frame.gameCamera = &r.gameCamera;
  frame.shadowCamera = &r.shadowCamera;
  frame.screenCamera = &r.screenCamera;
  frame.afterImageTexture = r.screenCopyTexture;
  frame.skyValue = r.maxCameraHeight;
  const Setting* band0 = r.SettingAt(80);
  const Setting* band1 = r.SettingAt(81);
  frame.band0 = band0 ? band0->GetFloat() : 0.0f;
  frame.band1 = band1 ? band1->GetFloat() : 0.0f;
  frame.shadowMapSize = configuration.ShadowMapSize;
  frame.depthBlending = configuration.DepthBlending;
  frame.editor = editor != nullptr;
  frame.game = game.get();
  frame.map = map.get();
  frame.units = units.get();
  frame.lights = render::Lights();
  frame.particles = &game->particles;
  frame.tickDistance = game->tickDistance68;
  // The time line's window: from the start the client game follows, the scenario's time-line
  // length in ticks, as the engine's.
  frame.timelineStart = game->timelineStart;
  frame.timelineSpan = game->Scenario().PeriodTicks();
  frame.followLeaving = r.SettingBool(127);
  world::AfterImageState afterImage{game->firstUpdate66, game->firstUpdate68, game->afterImageEnd};
  frame.afterImage = &afterImage;
  frame.setAfterImageSetting = [&r](bool on) { r.SetSettingBool(286, on ? 1 : 0); };

  world::WorldQueue& queue = *worldQueue;
  frame.hooks.drawLevel = [&](uint32_t level, float timeDistance, int pass, GLuint depth) {
    context.timeDistance = timeDistance;
    context.sceneDepthTexture = depth;
    world::DrawLevel(queue, level, context, static_cast<uint32_t>(pass));
  };
  frame.hooks.drawShadowDecals = [&]() { world::DrawShadowDecals(queue, context); };
  // The frame's overlays from the records, then each level's ground markers.
  const uint32_t now = OverlayClock(r);
  ProgramOverlayTypes overlayTypes(unitModels, r.commandSet);
  world::OverlayInput overlays;
  overlays.units = units.get();
  overlays.player = &game->LocalPlayer();
  overlays.types = &overlayTypes;
  const GameMap* m = map.get();
  overlays.groundHeight = [m](int32_t x, int32_t y, uint32_t level) {
    const float floor = static_cast<float>(level) * m->LevelHeight();
    return level == 0 ? std::max(floor, m->GroundHeight(x, y)) : floor;
  };
  overlays.mapWidth = map->Width();
  overlays.mapHeight = map->Height();
  overlays.levelCount = map->LevelCount();
  overlays.setting = [&r](size_t n) { return r.SettingBool(n); };
  overlays.gameTime = game->frameClock;
  overlays.hoveredCommandRange = r.hoveredCommandRange;
  overlays.targeting = r.targeting;
  overlays.pendingKind = static_cast<uint32_t>(std::max(r.pendingCommandKind, 0));
  if (r.pendingCommandButton >= 0 && static_cast<size_t>(r.pendingCommandButton) < r.commandSet.buttons.size())
    overlays.pendingRange = r.commandSet.buttons[static_cast<size_t>(r.pendingCommandButton)].mergedLevel;
  // The order marker: shown at the last ordered cell, animated from the order's time, while
  // a unit it was given to is still in the game.
  overlays.hoveredCell = r.OrderMarkerStands();
  overlays.hoveredX = r.orderCellX;
  overlays.hoveredY = r.orderCellY;
  overlays.hoveredLevel = r.orderLevel;
  overlays.orderMarker = {r.orderMarkerStartMs, false};
  // The cursor cell is the hovered cell; it shows while the mouse is over the game view.
  overlays.showCursorCell = r.HoveredCellUnderMouse();
  overlays.cursorX = r.hoveredCellX;
  overlays.cursorY = r.hoveredCellY;
  overlays.cursorLevel = r.hoveredLevel;
  // The pending build's type; passability by the type's slope limit, terrain objects on the
  // cell's level.
  overlays.placedType = r.pendingCommandParameter;
  overlays.borderX = map->BorderX();
  overlays.borderY = map->BorderY();
  overlays.cellPassable = [m](int32_t x, int32_t y, uint32_t level, int32_t slopeLimit) {
    return m->IsCellPassable(x, y, static_cast<int32_t>(level), false, slopeLimit);
  };
  overlays.objectOnCell = [m](int32_t x, int32_t y, uint32_t level) {
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= m->Width() || static_cast<uint32_t>(y) >= m->Height()) return false;
    return m->FindObjectAt(x, y, static_cast<int32_t>(level), 0xFF) != 0;
  };
  // Rings are culled against this frame's view: the camera's planes as the world frame will
  // apply them.
  r.gameCamera.ApplyWhole(true);
  overlays.sphereVisible = [&r](float radius, double x, double y, double z) {
    return r.gameCamera.IsSphereVisible(radius, x, y, z);
  };
  // The markers, lines and gauges stand where this frame draws the units: the main pass's
  // queueing writes each drawn unit's position, so they are computed right after it (before it,
  // they trailed the models by a frame, a long way at a few frames a second).
  bool overlaysComputed = false;
  frame.hooks.queueModels = [&](Camera& camera, double t, float b0, float b1) {
    context.BeginPass(camera, t, b0, b1);
    world::QueueWorld(queue, context);
    if (&camera == &r.gameCamera) {
      overlayScene = world::ComputeOverlays(overlays);
      overlaysComputed = true;
    }
  };
  frame.hooks.drawGroundMarkers = [&](uint32_t level) { world::DrawGroundMarkers(overlayScene, r, level, now); };
  // The editor's grid and overlays come with their own drawers.
  world::EditorBrush brush;
  world::EditorOverlayInput editorOverlay;
  if (editor) {
    editor->flags[2] = r.SettingBool(kEditorGridSetting) ? 1 : 0;
    frame.editorGrid = editor->flags[2] != 0;
    brush = world::ReadEditorBrush(r);
    GameMap* ground = map.get();
    const ObjectType* gridType = unitModels ? unitModels->Type(static_cast<uint32_t>(std::max(brush.unitType, 0))) : nullptr;
    const int32_t slopeLimit = gridType ? gridType->maxSlope : 0;
    frame.hooks.drawEditorGrid = [ground, &r, slopeLimit] { world::DrawEditorGrid(*ground, r.gameCamera, slopeLimit); };
    editorOverlay.brush = &brush;
    editorOverlay.world.map = ground;
    editorOverlay.world.units = units.get();
    editorOverlay.world.slopeLimit = slopeLimit;
    editorOverlay.world.unitBlocks = [this](uint16_t id) { return EditorUnitBlocks(id); };
    editorOverlay.cursorX = r.hoveredCellX;
    editorOverlay.cursorY = r.hoveredCellY;
    editorOverlay.cursorLevel = r.hoveredLevel;
    editorOverlay.cursorShown = r.HoveredCellUnderMouse();
    editorOverlay.footprintOf = [this](bool object, int32_t type, int32_t rotation, world::PreviewFootprint& out) {
      return EditorFootprint(object, type, rotation, out);
    };
    frame.hooks.drawEditorOverlay = [&editorOverlay, &r, now](uint32_t level) {
      // The preview's own draws, the same for one cursor cell, so a sparse brush does not flicker.
      sys::Rand15 random(1u + static_cast<uint32_t>(editorOverlay.cursorX) * 7919u +
                         static_cast<uint32_t>(editorOverlay.cursorY) * 104729u);
      world::DrawEditorLevelOverlay(world::ComputeEditorOverlay(editorOverlay, level, random), r, level, now);
    };
  }

  if (worldFrameHook) worldFrameHook(frame);
  const world::WorldFrameReport report = world::RenderWorldFrame(frame);
  if (!overlaysComputed) overlayScene = world::ComputeOverlays(overlays);
  game->firstUpdate66 = afterImage.on;
  game->firstUpdate68 = afterImage.capturePending;
  return report;
}

bool ClientProgram::EditorUnitBlocks(uint16_t id) const {
  if (!units || id >= units->EndIndex()) return false;
  const world::UnitRecord& record = units->Record(id);
  const ObjectType* type = unitModels ? unitModels->Type(record.type) : nullptr;
  return record.detailed || record.owner == 15 || (type && (type->typeFlags & 0x40) != 0);
}

bool ClientProgram::EditorFootprint(bool object, int32_t type, int32_t rotation,
                                    world::PreviewFootprint& out) const {
  // Object type 0 is "none"; unit type 0 is a unit where the class file defines it.
  if (type < 0 || (object && type == 0) || rotation < 0) return false;
  std::span<const uint8_t> mask;
  uint32_t side = 0;
  if (object) {
    if (!map || static_cast<size_t>(type) >= map->objectTypes.size()) return false;
    const FootprintModel& model = map->objectTypes[static_cast<size_t>(type)].footprint;
    if (!model.used) return false;
    mask = model.Mask(static_cast<uint32_t>(rotation));
    side = model.side;
  } else {
    if (!unitModels || !unitModels->Type(static_cast<uint32_t>(type))) return false;
    mask = unitModels->types.GetDirectionalValue(static_cast<uint32_t>(type), static_cast<uint32_t>(rotation), side);
  }
  if (side == 0 || mask.size() < size_t{side} * side) return false;
  out.side = side;
  out.mask.assign(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(size_t{side} * side));
  return true;
}

void ClientProgram::DrawFrameOverlays(uint32_t nowMs) {
  if (!root) return;
  InterfaceRoot& r = *root;
  glColor4ub(255, 255, 255, 255);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (buildLiveRoot && game && map && !r.SettingBool(world::kSettingHideOverlays)) {
    r.gameCamera.ApplyWhole(true);
    world::DrawOverlayLinesAndGauges(overlayScene, r, r.gameCamera, nowMs, configuration.AnimatedHierarchyLineSpeed,
                                     configuration.AnimatedChronoporteeLineSpeed,
                                     configuration.AnimatedControlActiveLineSpeed);
    r.screenCamera.ApplyWhole(true);
  }
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glColor4ub(255, 255, 255, 255);
}
