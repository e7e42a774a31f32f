// The order windows of the game screen: the grid of the selection's command buttons
// (`UI_UnitControls`, id 10), the cross of four quick buttons (`UI_UnitQuickControls`, id 9)
// and the hovered command's name and description (`UI_UnitControlDetails`, id 11), with
// `UpdateHoveredCommandInfo`, which gathers what those show once a frame.
//
// Index: grid layout; UI_UnitControls; UI_UnitQuickControls; UI_UnitControlDetails;
// UpdateHoveredCommandInfo; BuildUnitPanels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelDrawList.h"

namespace panels {

// Flag bits of a command button the order windows read.
inline constexpr uint8_t kFlagNoCell = 0x10;     // takes no grid cell
inline constexpr uint8_t kFlagNoClick = 0x04;    // shown, but a click presses nothing

// The grid of the orders window: 48 cells fit the area under the title space (2.5 font
// heights). An area of 0 or less, a font height of 0 or anything not finite gives no cells.
struct ControlGrid {
  float cellSize = 0.0f;
  int32_t columns = 0;
  float top = 0.0f;  // the title space, 2.5 font heights
  bool Empty() const { return columns <= 0 || !(cellSize > 0.0f); }
};
ControlGrid ControlGridLayout(float width, float height, float fontHeight);
// The buttons that take a cell, in table order: available ones without flag 0x10.
std::vector<uint32_t> GridButtons(const std::vector<commands::CommandButton>& buttons);
// The button at the fractions (u, v) of a window of that size, -1 for none: outside [0, 1],
// above the grid, at or beyond the column count, or past the last grid button.
int32_t GridButtonAt(const ControlGrid& grid, const std::vector<uint32_t>& gridButtons, double u, double v,
                     float width, float height);

// Per command button: one of the selected units is carrying out its command (its order code
// leads through its type's command definitions to the button).
std::vector<bool> BusyButtons(const InterfaceRoot& root);
// The busy overlay (sprite animation 14's frame at the root's draw time) over a cell; nothing
// when the skin's animation or its texture is missing.
void AddBusyOverlay(const InterfaceRoot& root, float x, float y, float size, PanelDrawList& list);

// The mouse in design units relative to a rectangle, as fractions; false without a usable
// rectangle.
bool MouseFractions(const InterfaceRoot& root, const WindowRect& rect, double& u, double& v);

class UI_UnitControls : public UI_BuiltInWindowBase {
 public:
  explicit UI_UnitControls(InterfaceRoot& root) : root_(root) {}
  void OnLeftButtonDown(bool doubleClick) override;
  void Draw(float x, float y, float width, float height) override;
  // The command button under the mouse, -1 for none (the rectangle of the last draw).
  int32_t ButtonAtMouse() const;
  // The list the window draws at that rectangle (the hovered button computed live).
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);
  int32_t hoveredButton = -1;
  float cellSize = 0.0f;
  WindowRect rect;

 private:
  float FontHeight() const;
  InterfaceRoot& root_;
};

class UI_UnitQuickControls : public UI_BuiltInWindowBase {
 public:
  explicit UI_UnitQuickControls(InterfaceRoot& root) : root_(root) {}
  void OnLeftButtonDown(bool doubleClick) override;
  void Draw(float x, float y, float width, float height) override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);
  // 0 top, 1 left, 2 right, 3 bottom; -1 for none.
  int32_t SlotAtMouse() const;
  // The first available button from index 1 on whose kind mask has bit k + 1; 0 for none
  // (always none with fewer than two buttons).
  uint32_t FirstButtonOfKind(int32_t slot) const;
  int32_t hoveredButton = -1;
  WindowRect rect;

 private:
  InterfaceRoot& root_;
};

class UI_UnitControlDetails : public UI_BuiltInWindowBase {
 public:
  explicit UI_UnitControlDetails(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) const;

 private:
  InterfaceRoot& root_;
};

// One item of the cost window: the icon (0-3 resources 1-4, 4-7 health, energy, armor,
// ammunition), its text and whether it is met (window text colour) or not (second colour).
struct CostItem {
  int32_t icon = 0;
  std::string text;
  bool met = true;
};
// The items of the hovered command's costs (resources 1, 2, 4, 3) and requirements, non-zero
// ones only. A cost is met when the resource, compared as a signed number, covers it.
std::vector<CostItem> CostItems(const commands::HoveredCommandInfo& info, const PlayerRow* row,
                                int32_t selectionCount);

class UI_UnitControlCost : public UI_BuiltInWindowBase {
 public:
  explicit UI_UnitControlCost(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) const;

 private:
  InterfaceRoot& root_;
};

// Gathers the hovered button's information into `root.hoveredCommand`, sets
// `root.hoveredCommandButton` and settings 267 and 268.
void UpdateHoveredCommandInfo(InterfaceRoot& root);
// Its second half: the block for a known hovered button (-1 none) and quick-slot hover.
void GatherHoveredCommandInfo(InterfaceRoot& root, int32_t hovered, bool quickHovered);

// Installs the unit panels of a game screen into the root and links its once-a-frame
// hovered-command update; nothing outside a game.
void BuildUnitPanels(InterfaceRoot& root);

}  // namespace panels
