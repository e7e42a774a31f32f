// The minimap window (built-in id 2): the whole map fitted into the window with black
// margins, its terrain picture (setting 250), the fog, unit dots in their owners' colours and
// the view's centre. A left click on the map centres the view on the clicked cell; a click in
// a margin does nothing. Reaction 252 draws the terrain picture again.
//
// Like the time line, the window computes a draw list from plain inputs, then draws it.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/Timeline.h"

class GameMap;
class UnitModelSet;

namespace panels {

struct MinimapDot {
  uint16_t x = 0, y = 0;
  uint8_t owner = 0;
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
};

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
  // Draws the terrain picture at once when `map` is given and a GL context is current.
  // `map` and `models` are not owned (the program's world; null: no picture).
  UI_Map(InterfaceRoot& root, GameMap* map = nullptr, const UnitModelSet* models = nullptr);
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

  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override;
  void Draw(float x, float y, float width, float height) override;

  MinimapInputs Inputs(float x, float y, float width, float height) const;

  // Centres the view on a cell; the root's LookAtCell by default.
  std::function<void(int32_t, int32_t)> centreView;
  WindowRect rect;

 private:
  InterfaceRoot& root_;
  GameMap* map_ = nullptr;
  const UnitModelSet* models_ = nullptr;
  uint32_t texture_ = 0;
  int32_t textureSize_ = 0;
  float widthFactor_ = 1.0f, heightFactor_ = 1.0f;
};

// Builds window 2 in a game's root (once); `map` and `models` give its terrain picture.
void BuildMinimapWindow(InterfaceRoot& root, GameMap* map = nullptr, const UnitModelSet* models = nullptr);
UI_Map* MinimapWindow(const InterfaceRoot& root);

}  // namespace panels
