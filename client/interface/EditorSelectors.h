// The level editor's three palettes: ground tiles, terrain objects and unit types, each a
// grid of icons (`UI_MultiColumnList`) over the open level's map and unit model set. A click
// writes the chosen entry into the settings the brushes and the skin read; entry 0 ("none")
// is always listed first. The selectors' paging and "select this id" requests run with the
// editor's reactions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/ListWindows.h"

class GameMap;
class UnitModelSet;
struct ScenarioSettings;

// Built-in window ids of the selectors.
namespace EditorSelectorId {
inline constexpr uint32_t kTerrain = 66;
inline constexpr uint32_t kTerrainObject = 67;
inline constexpr uint32_t kUnit = 68;
}  // namespace EditorSelectorId

// The entries a selector lists, in id order (pure, for the windows and tests).
namespace EditorEntries {
// Tile 0 and every tile of 1..15 with a name (the grid keeps 4 bits per tile).
std::vector<int32_t> Tiles(const GameMap* map);
// Type 0 and every terrain object type with a model.
std::vector<int32_t> TerrainObjects(const GameMap* map);
// The eraser (editor::kUnitEraser, "none") first, then every type with a named definition
// whose model (the definition's model number) is loaded and has a positive height, type 0
// included: where the class file defines it, it is a unit like any other.
std::vector<int32_t> UnitTypes(const UnitModelSet* models);
// The listed unit type that stands for `type` in the side of the player labelled `to` when
// its name names the player labelled `from`: the one whose name has `to` where `type`'s has
// the word `from` ("Red Rifleman" for "Blue Rifleman"; letters compared regardless of case).
// `type` itself when its name does not name `from` or no such type is listed.
int32_t UnitTypeForPlayer(const UnitModelSet* models, int32_t type, const std::string& from, const std::string& to);
// The listed unit type of the same kind as `type` on the side of `player`: `type` when its name
// names no other player of the scenario (by label) or names `player` itself, else the first
// such player's type turned into `player`'s (UnitTypeForPlayer); `type` when there is none.
int32_t UnitTypeForSide(const UnitModelSet* models, int32_t type, const ScenarioSettings& scenario, int32_t player);
}  // namespace EditorEntries

// The common part: the listed ids, refreshed at each count.
class UI_EditorSelector : public UI_MultiColumnList {
 public:
  using UI_MultiColumnList::UI_MultiColumnList;
  int32_t EntryCount() override;
  int32_t EntryAt(int32_t index) override;

 protected:
  virtual std::vector<int32_t> List() const = 0;
  // The "none" entry's id, which a click beside the icons chooses.
  virtual int32_t NoneId() const { return 0; }
  std::vector<int32_t> ids_;
};

// Settings: selection 416, scroll 424/425, cell 417, gap 418; a choice sets 416 and 419 (the
// tile's name).
class UI_EditorTerrainSelect : public UI_EditorSelector {
 public:
  explicit UI_EditorTerrainSelect(InterfaceRoot& root) : UI_EditorSelector(root, {416, 424, 425, 0}, 417, 418) {}
  void SelectEntry(int32_t id) override;
  void DrawEntry(int32_t id, float x, float y, float w, float h) override;

 protected:
  std::vector<int32_t> List() const override;
};

// Settings: selection 432, scroll 441/442, cell 434, gap 435; a choice sets 432 and 436 := "".
class UI_EditorTerrainObjectSelect : public UI_EditorSelector {
 public:
  explicit UI_EditorTerrainObjectSelect(InterfaceRoot& root)
      : UI_EditorSelector(root, {432, 441, 442, 0}, 434, 435) {}
  void SelectEntry(int32_t id) override;
  void DrawEntry(int32_t id, float x, float y, float w, float h) override;

 protected:
  std::vector<int32_t> List() const override;
};

// Settings: selection 448, scroll 457/458, cell 450, gap 451; a choice sets 448, 452 (the
// type's name, "None" for the eraser or a type not defined) and 464-467 (its health, energy,
// armor and ammunition maxima; "" for none). Icons are drawn in the colour of the player in
// setting 328.
class UI_EditorUnitSelect : public UI_EditorSelector {
 public:
  explicit UI_EditorUnitSelect(InterfaceRoot& root) : UI_EditorSelector(root, {448, 457, 458, 0}, 450, 451) {}
  // A click chooses the clicked kind on the side of the shown player (328), whose colour the
  // icons are drawn in: the red rifleman's icon, drawn blue for the blue player, chooses the
  // blue rifleman (EditorEntries::UnitTypeForSide). A sample (Choose) takes the type as it is.
  void OnLeftButtonDown(bool doubleClick) override;
  void SelectEntry(int32_t id) override;
  void DrawEntry(int32_t id, float x, float y, float w, float h) override;

 protected:
  std::vector<int32_t> List() const override;
  int32_t NoneId() const override;
};

namespace EditorSelectors {

// Builds the three selectors (in a game only).
void Build(InterfaceRoot& root);

// The selector requests: 420-423 page/line the terrain selector, 433 selects the object type
// of 432, 437-440 page/line the object selector, 449 selects the unit type of 448, 453-456
// page/line the unit selector. Each raised request is reset; it acts only when its selector
// exists.
void RunRequests(InterfaceRoot& root);

// What a sample selects: through the selector when it exists, else the selection setting alone.
void Choose(InterfaceRoot& root, uint32_t windowId, int32_t id);

// The shown player (the owner of placed units) became `player`: a unit brush whose type is
// named for another player's side takes the same kind on `player`'s side, with its name and
// maxima (EditorEntries::UnitTypeForSide).
void FollowShownPlayer(InterfaceRoot& root, const ScenarioSettings& scenario, int32_t player);

}  // namespace EditorSelectors
