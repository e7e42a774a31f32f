// The unit lists of the game screen: `UI_SelectedUnits` (id 7, the local player's selection)
// and `UI_CarriedUnits` (id 8, the units the first selected unit carries), both a scrolling
// grid of unit cells (owner-tinted background, the type's icon, status marks, a health bar)
// whose clicks act as clicks on the unit in the game view.
#pragma once
#include <cstdint>

#include "interface/ListWindows.h"
#include "panels/UnitPanelDrawList.h"
#include "world/ModelDrawing.h"

namespace panels {

// The health bar's filled fraction, or a negative value when the type's maximum is 0 or
// less (no bar). Clamped to [0, 1].
float HealthFraction(int32_t health, int32_t maximum);

// Owner colours of the panels (owner 15 and beyond: the neutral entry): those of the game the
// root shows, as its scenario holds them (the level editor changes them there), and the
// defaults without a game; the world's models take theirs from the same scenario.
world::PlayerColours PanelPlayerColours(const InterfaceRoot& root);

// Draws a panel list whose quads with button -2 - u stand for unit u's icon: the quads before
// each icon, the icon through the model set in the quad's place (alpha from the quad's colour),
// then the rest, and the texts with `font` (none without one); the icons' team colours from
// `colours`. Without a unit table or model set the icons are left out.
void DrawPanelListWithUnitIcons(const PanelDrawList& list, const world::UnitTable* units, const UnitModelSet* models,
                                const render::Font* font, const world::PlayerColours& colours);

class UI_UnitList : public UI_List {
 public:
  // (cell size, columns) from the skin: columns below 1 count as 1; a cell size below 1
  // draws and hits nothing.
  UI_UnitList(InterfaceRoot& root, int32_t cellSize, int32_t columns);

  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override;
  void OnRightButtonDown() override;
  void Draw(float x, float y, float width, float height) override;

  virtual int32_t UnitCount() = 0;
  // The unit at position n (0 at the end); NextUnit then gives the following ones.
  virtual uint16_t FirstUnit(int32_t n) = 0;
  virtual uint16_t NextUnit() = 0;

  // The cell index under the mouse, -1 for none; a cell holding a present unit becomes the
  // root's hovered unit.
  int32_t CellAtMouse();
  // The unit under the mouse, -1 for none (the right button's release).
  int32_t UnitAtMouse();
  // Steps 1-4 of the drawing without GL: layout, scroll settings and the cells' quads (an
  // icon quad has `button` = -2 - unit id and is drawn by the unit model set).
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);

  int32_t rowCount = 0;
  float lastRowTop = 0.0f;
  int32_t unitCount = 0;
  int32_t columns = 1;
  int32_t cellSize = 0;
  int32_t cursor = 0;

 protected:
  const world::UnitTable* Units() const { return root_.commandLinks.units; }
  // One unit's cell, its ground in the owner's colour of `colours`.
  void AddCell(uint16_t unit, float x, float y, float w, float h, const world::PlayerColours& colours,
               PanelDrawList& list) const;
};

class UI_SelectedUnits : public UI_UnitList {
 public:
  using UI_UnitList::UI_UnitList;
  int32_t UnitCount() override;
  uint16_t FirstUnit(int32_t n) override;
  uint16_t NextUnit() override;
};

class UI_CarriedUnits : public UI_UnitList {
 public:
  UI_CarriedUnits(InterfaceRoot& root, int32_t cellSize, int32_t columns);
  int32_t UnitCount() override;
  uint16_t FirstUnit(int32_t n) override;
  uint16_t NextUnit() override;
  int32_t slotCursor = 0;

 private:
  int32_t RestartSlot() const;
};

}  // namespace panels
