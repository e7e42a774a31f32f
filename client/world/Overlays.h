#pragma once
// Frame overlays: the animated sprite frames that markers, rings and lines are drawn with,
// the gauge colours, the ground markers of each level and the overlay pass after the world
// frame (lines between units, gauges, then the interface windows).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Camera;
class InterfaceRoot;
class LocalPlayerState;
struct SkinSpriteFrame;

namespace world {

// When a sprite animation started and whether it loops. Animations start at 0 and loop
// unless their user restarts them (the order marker, the time cursors).
struct AnimationClock {
  uint32_t startMs = 0;
  bool looping = true;
};

// The frame of sprite animation `animation` shown at `nowMs` (wall clock): elapsed = now -
// start (unsigned difference), modulo the period when looping (a period of 0 shows frame 0);
// the last frame whose start lies below elapsed, frame 0 when none. Null when the animation is
// empty or the frame's texture lies beyond the root's texture table.
const SkinSpriteFrame* AnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs,
                                            AnimationClock clock = {});

// Binds the shown frame's texture and sets the current texture matrix so that texture
// coordinates 0..1 cover the frame's rectangle; the caller has put GL_TEXTURE in matrix mode.
// False (nothing bound, matrix untouched) when AnimatedTextureFrame gives no frame or the
// frame's texture was not uploaded or has no size: the caller then skips what it would draw.
bool BindAnimatedTextureFrame(const InterfaceRoot& root, size_t animation, uint32_t nowMs, AnimationClock clock = {});

struct GaugeRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const GaugeRgb&) const = default;
};

// A gauge's colour for a filled fraction: red below 0.3, red to yellow up to 0.5, yellow to
// green up to 0.7, green from there; truncated bytes. A fraction that is not a number is red.
GaugeRgb GaugeColour(float fraction);

class UnitTable;

// What the overlays read of a unit type.
struct OverlayType {
  uint8_t footprint = 0;  // cells per side
  uint16_t flags = 0;
  int16_t ringRadius = 0;
  int16_t maxHealth = 0;
  int16_t maxEnergy = 0;
  int16_t maxAmmo = 0;
};

// A type's footprint for the placement preview: side x side mask bytes (row by row) and the
// movement class the passability test takes (the type's slope limit).
struct OverlayFootprint {
  uint32_t side = 0;
  std::vector<uint8_t> mask;
  int32_t movementClass = 0;
};

// The unit types and their commands as the overlays ask them (the program answers from the
// unit model set and the command buttons; tests and fuzzing from tables).
class OverlayTypes {
 public:
  virtual ~OverlayTypes() = default;
  // False for a type the model set does not hold.
  virtual bool Describe(uint32_t type, OverlayType& out) const = 0;
  // Flag bit 0 of the type's action (false for an action it lacks).
  virtual bool ShowsProgress(uint32_t type, uint32_t action) const = 0;
  // Whether the type's order `code` names a command; then its kind and, for kind 5, the
  // type it builds.
  virtual bool OrderCommand(uint32_t type, uint32_t code, uint32_t& kind, uint32_t& builtType) const = 0;
  // The type's footprint (unturned); false for a type without one.
  virtual bool Footprint(uint32_t /*type*/, OverlayFootprint& /*out*/) const { return false; }
};

// Overlay settings by number.
inline constexpr size_t kSettingHideOverlays = 262;

// What one frame's overlays are computed from. Null pointers draw nothing.
struct OverlayInput {
  const UnitTable* units = nullptr;
  const LocalPlayerState* player = nullptr;
  const OverlayTypes* types = nullptr;
  // Ground height of cell (x, y) on a level (the map's rule); flat 0 when empty.
  std::function<float(int32_t, int32_t, uint32_t)> groundHeight;
  uint32_t mapWidth = 0, mapHeight = 0, levelCount = 1;
  // Settings read by number; false for none.
  std::function<bool(size_t)> setting;
  double gameTime = 0.0;  // the frame clock (action progress)
  // Game-view state.
  int32_t hoveredCommandRange = 255;  // 255: none
  bool targeting = false;
  uint32_t pendingKind = 0;
  uint32_t pendingRange = 0;  // the pending button's range byte
  // The order marker (sprite animation 9) at the cell of the last order, while the
  // root shows it; its animation runs from the order's time and does not loop.
  bool hoveredCell = false;
  int32_t hoveredX = 0, hoveredY = 0, hoveredLevel = 0;
  AnimationClock orderMarker{0, false};
  // The cursor cell (the cell under the mouse) and whether the mouse is over
  // the game view.
  bool showCursorCell = false;
  int32_t cursorX = 0, cursorY = 0, cursorLevel = 0;
  // Whether a sphere (radius, world x, height, z) is in the game camera's view; range rings
  // outside it are left out. Null: every ring is in view.
  std::function<bool(float, double, double, double)> sphereVisible;
  // The placement preview and the build orders' previews: the type a pending build places; the stored
  // grid's borders around the playable area; a cell's passability for a movement class and
  // whether a terrain object stands on a cell (null: passable, none).
  uint32_t placedType = 0;
  int32_t borderX = 0, borderY = 0;
  std::function<bool(int32_t, int32_t, uint32_t, int32_t)> cellPassable;
  std::function<bool(int32_t, int32_t, uint32_t)> objectOnCell;
};

// A flat square on a level: a unit's marker, a hovered cell, a ring cell.
struct GroundQuad {
  uint8_t animation = 0;
  uint8_t alpha = 255;
  uint8_t level = 0;
  float x = 0.0f, z = 0.0f;  // centre (world x, world z)
  float height = 0.0f;
  float side = 1.0f;
};

struct OverlayLine {
  uint8_t animation = 0;
  uint8_t alpha = 255;
  std::array<float, 3> a{}, b{};  // world points (x, height, z)
};

// One bar of a gauge in the billboard frame: x to the right, y0..y1 downward from the anchor.
struct GaugeBar {
  float x0 = 0.0f, x1 = 0.0f, y0 = 0.0f, y1 = 0.0f;
  std::array<uint8_t, 4> rgba{};
};

struct UnitGauge {
  std::array<float, 3> anchor{};  // world point
  float halfFootprint = 0.0f;
  uint32_t firstBar = 0, barCount = 0;
  uint8_t icons = 0;  // bit k: status icon k
};

// Everything one frame draws over the world, computed from the records without GL.
struct OverlayScene {
  std::vector<GroundQuad> markers;  // in drawing order, any level
  std::vector<GroundQuad> ringCells;
  std::vector<OverlayLine> lines;  // hierarchy, chronoportee and order lines in that order
  std::vector<GaugeBar> bars;
  std::vector<UnitGauge> gauges;
  // The build orders' footprint previews, drawn with the order lines (any level).
  std::vector<GroundQuad> orderPreviewCells;
  AnimationClock orderMarker{0, false};  // the clock of sprite animation 9
};

// The ring cells of a unit at cell (cx, cy): every cell of the square centre +- r inside the
// map (r clamped to 255; none for r <= 0 or 255 = none when `noneAt255`) with squared
// distance to the centre at most r * r.
void AppendRingCells(std::vector<GroundQuad>& out, int32_t cx, int32_t cy, int32_t r, uint32_t mapWidth,
                     uint32_t mapHeight, uint8_t level, uint8_t animation, const OverlayInput& in);

// The footprint preview of `type` with its corner at (x, y) on `level`: free cells (sprite
// animation 10) and blocked ones (11). With `check`, a square reaching outside the playable
// area is blocked whole; otherwise each masked cell is blocked when (with `check`) it is not
// passable for the type's movement class, when a terrain object stands on it, or when a
// present unit stands on it that is detailed, nobody's (owner 15) or of a type with flag
// 0x40. Only cells inside the stored grid on an existing level are given.
void AppendFootprintPreview(std::vector<GroundQuad>& out, const OverlayInput& in, uint32_t type, int32_t x, int32_t y,
                            int32_t level, bool check);

// The gauge's half width for a maximum health: 0.06 for 1 and below.
float GaugeHalfWidth(int32_t maxHealth);

// The frame's markers (commanders, second copies, rings, selection, flagged types, hovered
// cell and unit), lines (settings 240, 244, 245) and gauges (247);
// nothing with setting 262.
OverlayScene ComputeOverlays(const OverlayInput& in);

// The drawing: a level's markers and rings (in the main pass, game camera applied), then
// after the world frame the lines and gauges through the game camera. `nowMs` is the wall
// clock of the animations.
void DrawGroundMarkers(const OverlayScene& scene, const InterfaceRoot& root, uint32_t level, uint32_t nowMs);
void DrawOverlayLinesAndGauges(const OverlayScene& scene, const InterfaceRoot& root, const Camera& gameCamera,
                               uint32_t nowMs, float hierarchySpeed, float chronoporteeSpeed, float orderSpeed);

// The ribbon's texture phase: ((now x speed, truncated) mod 1000) / 1000; 0 for a speed that is
// not finite or a product beyond 2^53.
double LinePhase(uint32_t nowMs, float speed);

}  // namespace world
