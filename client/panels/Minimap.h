// The minimap window (built-in id 2): the whole map fitted into the window with black
// margins, its terrain picture (setting 250), the fog, unit dots in their owners' colours and
// the view's centre. A left click on the map centres the view on the clicked cell; a click in
// a margin does nothing. Reaction 252 draws the terrain picture again.
//
// Like the time line, the window computes a draw list from plain inputs, then draws it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/Timeline.h"
#include "world/ModelDrawing.h"

class GameMap;
class UnitModelSet;

namespace panels {

struct MinimapDot {
  uint16_t x = 0, y = 0;
  uint8_t owner = 0;
  // A selected unit of the viewed player blinks, its phase offset by its slot.
  bool blinks = false;
  uint16_t slot = 0;
};

// A live ping: its player, map cell and age as a fraction of the display time (0..1).
struct MinimapPing {
  uint8_t player = 0;
  uint16_t x = 0, y = 0;
  float age = 0.0f;
};

struct MinimapInputs {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;  // design units
  uint32_t mapWidth = 0, mapHeight = 0;                   // cells
  std::vector<MinimapDot> dots;
  // Row-major fog (0 in sight), mapWidth x mapHeight; empty: no fog.
  const std::vector<uint8_t>* fog = nullptr;
  bool hasView = false;
  float viewX = 0.0f, viewY = 0.0f;  // the view's centre in cells
  // The terrain picture (0: none yet, the map area is drawn plain) and setting 250 (off: the
  // picture is not drawn, the map area stays black).
  uint32_t terrainTexture = 0;
  bool showTerrain = true;
  // The ground points of the view's four corners in cells (x, y), in order around the view;
  // drawn as an outline clipped to the map (instead of the centre's cross): see ClipViewOutline.
  bool hasOutline = false;
  std::array<std::array<float, 2>, 4> outline{};
  Rgba outlineColour{210, 210, 210, 255};
  // The hovered unit (setting 6, its outermost carrier while carried) when present and
  // detailed: the centre of its footprint in cells and its owner.
  bool hasHovered = false;
  float hoveredX = 0.0f, hoveredY = 0.0f;
  uint8_t hoveredOwner = 15;
  // Setting 255 and the live pings.
  bool showPings = false;
  std::vector<MinimapPing> pings;
  uint32_t nowMs = 0;
  // The owners' colours: the game's, as its units in the world are drawn.
  world::PlayerColours playerColours = world::DefaultPlayerColours();
};

// The blink of a selected unit's dot at `nowMs`: phase p = ((slot x 7919 + nowMs) mod 500) /
// 250 (0 to 2), growth M x p / 128 cells on each side, alpha 255 - (1 - p) x 192 held to
// 63..255 (past p = 1 the formula leaves the byte range).
struct MinimapBlink {
  float phase = 0.0f, growth = 0.0f;
  uint8_t alpha = 255;
};
MinimapBlink BlinkAt(uint16_t slot, uint32_t nowMs, uint32_t longerSide);

// The view's ground outline (its four corners in cells, in order around the view) clipped to
// the map rectangle 0..width by 0..height: the part of the map the view shows, as a closed
// polygon (at most 32 points; eight for a view that is convex, as a camera's is). Where the view reaches beyond the map the polygon runs along
// the map's border, so a view wider than the map is still outlined, on the border. Empty when
// the view misses the map, for an empty map or for a corner that is not finite.
std::vector<std::array<double, 2>> ClipViewOutline(double width, double height,
                                                   const std::array<std::array<float, 2>, 4>& corners);

// Where the map lies in the window: its left, top and the size of one cell. False for an empty
// window or map (nothing is drawn or hit then).
struct MinimapArea {
  float left = 0.0f, top = 0.0f, cell = 0.0f;
};
bool ComputeMinimapArea(const MinimapInputs& in, MinimapArea& area);

// The cell under a design point, at most width - 1, height - 1; false outside the map.
bool MinimapCellAt(const MinimapInputs& in, double px, double py, uint32_t& cx, uint32_t& cy);

DrawList ComputeMinimapDrawList(const MinimapInputs& in);

class UI_Map : public UI_BuiltInWindowBase {
 public:
  static constexpr uint8_t kId = 2;
  static constexpr size_t kPingRing = 128;

  // Draws the terrain picture at once when `map` is given and a GL context is current.
  // `map` and `models` are not owned (the program's world; null: no picture). Pings show
  // for `pingDisplayMs` (at least 1).
  UI_Map(InterfaceRoot& root, GameMap* map = nullptr, const UnitModelSet* models = nullptr,
         uint32_t pingDisplayMs = 1);
  // Deletes the picture's texture while a GL context is current.
  ~UI_Map() override;
  UI_Map(const UI_Map&) = delete;
  UI_Map& operator=(const UI_Map&) = delete;

  // Draws the terrain picture again (the screen's size gives N) and replaces the texture.
  // False, leaving everything as it was, without a map or a current GL context.
  bool RenderTerrainTexture();
  uint32_t TerrainTexture() const { return texture_; }
  int32_t TerrainSize() const { return textureSize_; }
  float WidthFactor() const { return widthFactor_; }
  float HeightFactor() const { return heightFactor_; }

  // A pending command of kind 4, 6 or 7 gets the clicked cell; otherwise the view is
  // centred on it and the mouse captured (1). Nothing outside the map.
  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override;
  // While the left button drags from the map: the view follows the mouse.
  void OnMouseMove() override;
  // The map-point order (kind bit 6) at the clicked cell and the current level, unless a
  // replay is shown.
  void OnRightButtonDown() override;
  // The view centred on the cell under the mouse, then one zoom step along the view.
  void OnMouseWheel(float amount) override;

  // A ping of a player (15 and up ignored) at a cell; the ring keeps the newest 127.
  void AddPing(uint8_t player, uint16_t x, uint16_t y);
  size_t PingCount() const { return (head_ + kPingRing - tail_) % kPingRing; }
  // Milliseconds; the monotonic clock when empty.
  std::function<uint32_t()> clock;
  uint32_t pingDisplayMs = 1;
  void Draw(float x, float y, float width, float height) override;

  MinimapInputs Inputs(float x, float y, float width, float height) const;

  // Centres the view on a cell; the root's LookAtCell by default.
  std::function<void(int32_t, int32_t)> centreView;
  WindowRect rect;

 private:
  struct MapPing {
    uint8_t player = 0;
    uint16_t x = 0, y = 0;
    uint32_t ms = 0;
  };
  uint32_t Now() const;
  // The cell under the mouse; false outside the map.
  bool CellUnderMouse(uint32_t& cx, uint32_t& cy) const;
  void PrunePings(uint32_t now);

  InterfaceRoot& root_;
  std::array<MapPing, kPingRing> pings_{};
  size_t head_ = 0, tail_ = 0;
  GameMap* map_ = nullptr;
  const UnitModelSet* models_ = nullptr;
  uint32_t texture_ = 0;
  int32_t textureSize_ = 0;
  float widthFactor_ = 1.0f, heightFactor_ = 1.0f;
};

// Builds window 2 in a game's root (once); `map` and `models` give its terrain picture.
void BuildMinimapWindow(InterfaceRoot& root, GameMap* map = nullptr, const UnitModelSet* models = nullptr,
                        uint32_t pingDisplayMs = 1);
UI_Map* MinimapWindow(const InterfaceRoot& root);

}  // namespace panels
