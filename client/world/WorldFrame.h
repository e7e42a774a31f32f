#pragma once
// The world picture of one client frame: an optional shadow-map pass, the main pass through
// the game camera (terrain, sky, unit shadows, ground markers, the levels' models in an
// opaque and a blended sub-pass, the particle streaks), the glow and cloud passes onto the
// screen and the after-image. The frame owns nothing: what it draws and with what comes in a
// WorldFrame record the program fills each frame. What other parts of the client draw
// (models per level, shadow decals, ground markers, the editor's grid and overlays) comes
// through hooks; an empty hook draws nothing.

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <functional>

class Camera;
class ClientGame;
class GameMap;
class ParticleField;
namespace render {
class LightSet;
}

namespace world {

class UnitTable;

// How far the viewed player's time lies from the present in time-line spans, clamped to
// [-1, 1]; 0 for a span of 0, a viewed time of 0x0FFFFFFF or a result that is not finite.
float TimeDistance(uint32_t span, uint32_t viewedTime, uint32_t present);
// The viewed player's time distance of a game: its player times and present; 0 for a viewed
// player beyond the player times (or 15 and above).
float GameTimeDistance(const ClientGame& game, uint32_t span);

// Levels drawn: the level count (at most 31), unless `allLevels` only those up to the one
// holding the camera (floor(camera height / level height) + 1). A non-finite camera height
// or a level height not above 0 draws level 0 only.
uint32_t LevelsDrawn(uint32_t levelCount, float cameraHeight, float levelHeight, bool allLevels);

// The streak width: the product of the two width factors truncated, clamped to 1..3; 1 for
// a product that is not finite.
float ParticleLineWidth(float a, float b);

// Asks the unit table, for every present unit from the first unit slot, whether it is drawn
// at t (IsUnitDrawn: a gone or finished leaving unit stops being present, the view may follow
// a leaving one). Each queue step of a frame runs it. Returns the units drawn.
size_t MarkDrawnUnits(UnitTable& units, double t, bool followLeaving, double timelineStart, double timelineSpan);

// Whether a running after-image stops this frame: its end tick lies below the last engine
// message's tick, or the game is stopped (rate x speed = 0).
bool AfterImageStops(uint32_t endTick, uint32_t lastEngineTick, double rate, double speedFactor);

// The after-image state the frame reads and changes (the game keeps it).
struct AfterImageState {
  bool on = false;
  bool capturePending = true;
  uint32_t endTick = 0;
};

struct WorldFrameHooks {
  // Starts the model set's frame for a camera at time t with the two band values: collects
  // the terrain objects in view and queues the units the frame passes on (each unit that
  // `isDrawn` accepts).
  std::function<void(Camera& camera, double t, float band0, float band1)> queueModels;
  // One level's queued models: pass 0 opaque, 1 blended; the depth texture for soft edges.
  std::function<void(uint32_t level, float timeDistance, int pass, GLuint depthTexture)> drawLevel;
  std::function<void()> drawShadowDecals;
  std::function<void(uint32_t level)> drawGroundMarkers;
  std::function<void()> drawEditorGrid;
  std::function<void(uint32_t level)> drawEditorOverlay;
};

struct WorldFrame {
  // The screen in pixels and the cameras of the interface root.
  int32_t width = 1;
  int32_t height = 1;
  Camera* gameCamera = nullptr;
  Camera* shadowCamera = nullptr;
  Camera* screenCamera = nullptr;
  GLuint afterImageTexture = 0;
  float skyValue = 0.0f;  // the root's maximum camera height
  float band0 = 0.0f;     // settings 80 and 81 as floats
  float band1 = 0.0f;
  // The configuration's values.
  int32_t shadowMapSize = 0;
  bool depthBlending = false;
  bool editorGrid = false;  // the level editor's grid display is on
  bool editor = false;

  // The world: any of them may be null (then its part is not drawn).
  ClientGame* game = nullptr;
  GameMap* map = nullptr;
  UnitTable* units = nullptr;
  render::LightSet* lights = nullptr;
  ParticleField* particles = nullptr;
  double tickDistance = 0.0;
  uint32_t timelineSpan = 0;
  double timelineStart = 0.0;
  bool followLeaving = false;  // setting 127: the view follows a selected leaving unit
  AfterImageState* afterImage = nullptr;
  // Setting 286 (the after-image runs).
  std::function<void(bool)> setAfterImageSetting;

  // Test switches: a frame drawn without its terrain or without its post-process passes.
  bool drawTerrain = true;
  bool drawScreenPasses = true;

  WorldFrameHooks hooks;
};

// What the last RenderWorldFrame computed (tests read it).
struct WorldFrameReport {
  double time = 0.0;
  float timeDistance = 0.0f;
  uint32_t levelsDrawn = 0;
  bool shadowPass = false;
  bool afterImageDrawn = false;  // the stored image was blended over the frame
};

// Draws one frame's world; the game camera, the screen camera and a map are needed, else
// nothing is drawn.
WorldFrameReport RenderWorldFrame(WorldFrame& frame);

// A byte colour toned by a time distance `amount` in [-1, 1]: first toward a sepia tone
// (0.8, 0.4, 0.2 of full scale) by the amount held to [-0.5, 0.5], then toward its luminance
// (0.2125 R + 0.7154 G + 0.0721 B) by the amount itself; every step clamped to a byte. A
// distance that is not finite leaves the colour.
std::array<uint8_t, 3> ApplySepiaTint(std::array<uint8_t, 3> rgb, float amount);

// The frame's particle streaks around the camera: the field advances to time t (its drift
// times the time since its last frame, wrapped in its box); each streak runs from one unit
// of time's drift back (cut at the box's faces) to its point, its tail and head in the
// field's two colours times the light colour, toned by the time distance. Nothing without
// points, density or a box.
void DrawParticleField(ParticleField& field, float cameraX, float cameraY, float cameraZ, float red, float green,
                       float blue, float timeDistance, double t);

}  // namespace world
