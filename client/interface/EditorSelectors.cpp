// The level editor's selectors over the root's map and unit model set.
#include "interface/EditorSelectors.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>

#include "host/ScenarioSettings.h"
#include "interface/EditorBrushes.h"
#include "session/ClientGame.h"
#include "world/GameMap.h"
#include "world/ModelDrawing.h"
#include "world/UnitIcons.h"
#include "world/UnitModelSet.h"

namespace EditorEntries {

// Always starts with tile 0, even without a map. Tiles 1 to 15 follow only when the map gives them
// a name, so a map naming tiles 1, 2 and 5 lists {0, 1, 2, 5}.
std::vector<int32_t> Tiles(const GameMap* map) {
  std::vector<int32_t> ids{0};
  if (!map) return ids;
  for (int32_t tile = 1; tile < 16; ++tile)
    if (!map->TileName(static_cast<uint8_t>(tile)).empty()) ids.push_back(tile);
  return ids;
}

// Type 0 is listed first whether or not it has a model, and the scan starts at 1. With 300 object
// types, only types 1 to 255 are checked.
std::vector<int32_t> TerrainObjects(const GameMap* map) {
  std::vector<int32_t> ids{0};
  if (!map) return ids;
  // An object's type is a byte of its record: types beyond 255 cannot be placed.
  const size_t count = std::min<size_t>(map->objectTypes.size(), 256);
  for (size_t t = 1; t < count; ++t)
    if (map->objectTypes[t].HasModel()) ids.push_back(static_cast<int32_t>(t));
  return ids;
}

namespace {

// The loaded model of a type with a name, positive height; null otherwise.
const render::ModelRecord* PlaceableModel(const UnitModelSet& models, uint32_t type) {
  const ObjectType* definition = models.Type(type);
  // The definition's model number is an index into `models.models`. A negative number, or one past
  // the end (checked next), gives no icon.
  if (!definition || models.Name(type).empty() || definition->footprintModel < 0) return nullptr;
  const auto model = static_cast<size_t>(definition->footprintModel);
  if (model >= models.models.size()) return nullptr;
  const render::ModelRecord& record = models.models[model];
  // Written as `!(height > 0)` so that a NaN height is refused as well as zero and negative ones.
  if (!record.loaded || !(record.footprint.height > 0.0f)) return nullptr;
  return &record;
}

}  // namespace

// Unlike the tile and object lists, the scan starts at type 0. It is bounded at 65536 slots, so a
// larger type table lists only ids 0 to 65535.
std::vector<int32_t> UnitTypes(const UnitModelSet* models) {
  std::vector<int32_t> ids{editor::kUnitEraser};
  if (!models) return ids;
  const size_t slots = std::min<size_t>(models->types.types.size(), 65536);
  for (size_t t = 0; t < slots; ++t)
    if (PlaceableModel(*models, static_cast<uint32_t>(t))) ids.push_back(static_cast<int32_t>(t));
  return ids;
}

namespace {

// Only spaces are trimmed, not tabs. "  Red " gives "Red", and an all-space label gives "", which
// callers treat as no label.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool LetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Compares `b` with the part of `a` that starts at `at`, case by case through `tolower` on
// unsigned bytes. It returns false when `b` would run past the end of `a`.
bool SameText(const std::string& a, size_t at, const std::string& b) {
  if (at + b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[at + i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Whether `word` stands at `at` in `name` as a whole word (letters compared regardless of case).
bool WholeWordAt(const std::string& name, size_t at, const std::string& word) {
  // The bytes on either side must not be letters or digits. "Red" matches at 0 in "Red Rifleman",
  // but not in "Redcoat", because 'c' follows it.
  return SameText(name, at, word) && (at == 0 || !LetterOrDigit(name[at - 1])) &&
         (at + word.size() == name.size() || !LetterOrDigit(name[at + word.size()]));
}

}  // namespace

int32_t UnitTypeForPlayer(const UnitModelSet* models, int32_t type, const std::string& from, const std::string& to) {
  const std::string old = Trimmed(from), now = Trimmed(to);
  // Nothing to swap: no model set, a negative type, an empty label, or two labels that match
  // ignoring case, as with "red" and "Red".
  if (!models || type < 0 || old.empty() || now.empty() || (old.size() == now.size() && SameText(old, 0, now)))
    return type;
  const std::string name = models->Name(static_cast<uint32_t>(type));
  // Built once per call, so every candidate is a type the unit selector can show.
  const std::vector<int32_t> listed = UnitTypes(models);
  // Each place where the old label stands as a whole word, first to last.
  for (size_t at = 0; at + old.size() <= name.size(); ++at) {
    if (!WholeWordAt(name, at, old)) continue;
    // Only this occurrence is replaced. For "Blue Rifleman" with `from` "Blue" and `to` "Red",
    // `wanted` is "Red Rifleman", and the first listed type of that name (ignoring case) is
    // returned.
    const std::string wanted = name.substr(0, at) + now + name.substr(at + old.size());
    for (const int32_t id : listed) {
      // Negative ids and `type` itself are skipped, so a type never maps to itself here.
      if (id < 0 || id == type) continue;
      const std::string other = models->Name(static_cast<uint32_t>(id));
      if (other.size() == wanted.size() && SameText(other, 0, wanted)) return id;
    }
  }
  return type;
}

namespace {

// A player outside the records gives "", which makes `UnitTypeForSide` keep the type.
std::string Label(const ScenarioSettings& scenario, int32_t player) {
  return player >= 0 && player < ScenarioSettings::kPlayerRecords
             ? Trimmed(scenario.players[static_cast<size_t>(player)].label)
             : std::string();
}

// Whether `word` stands in `name` as a whole word (letters compared regardless of case).
bool NamesWord(const std::string& name, const std::string& word) {
  // An empty word never matches, so players without a label are passed over.
  for (size_t at = 0; !word.empty() && at + word.size() <= name.size(); ++at)
    if (WholeWordAt(name, at, word)) return true;
  return false;
}

}  // namespace

int32_t UnitTypeForSide(const UnitModelSet* models, int32_t type, const ScenarioSettings& scenario, int32_t player) {
  const std::string own = Label(scenario, player);
  if (!models || type < 0 || own.empty()) return type;
  const std::string name = models->Name(static_cast<uint32_t>(type));
  // A type already named for the player stays. With labels "Red" (0) and "Blue" (1), "Blue
  // Rifleman" stays for player 1.
  if (NamesWord(name, own)) return type;
  for (int32_t other = 0; other < ScenarioSettings::kPlayerRecords; ++other) {
    const std::string label = Label(scenario, other);
    // For player 1 and "Red Rifleman", player 0's "Red" is named, so the swap looks for "Blue
    // Rifleman". The first other player whose swap finds a type wins.
    if (other == player || !NamesWord(name, label)) continue;
    const int32_t same = UnitTypeForPlayer(models, type, label, own);
    if (same != type) return same;
  }
  return type;
}

}  // namespace EditorEntries

// --- The common part

int32_t UI_EditorSelector::EntryCount() {
  // Rebuilt at every count, so the entries follow a map or model set that changed since the last
  // frame.
  ids_ = List();
  return static_cast<int32_t>(ids_.size());
}

int32_t UI_EditorSelector::EntryAt(int32_t index) {
  // Fills the list only when it is empty, leaning on `EntryCount` to refresh it. An index outside
  // the list, such as a click beside the icons, gives the "none" id.
  if (ids_.empty()) ids_ = List();
  if (index < 0 || static_cast<size_t>(index) >= ids_.size()) return NoneId();
  return ids_[static_cast<size_t>(index)];
}

namespace {

// The eraser's picture: a red cross over the middle half of its cell, so the entry that
// erases can be seen, and told apart, whether chosen or not (without it the cell was empty).
void DrawEraserMark(float x, float y, float w, float h) {
  // For a 40 by 40 cell at the origin, the cross spans 10 to 30 on both axes, with `t` = 2.4. Each
  // quad is one diagonal stroke, widened by `t` at both of its ends.
  const float x0 = x + w * 0.25f, x1 = x + w * 0.75f, y0 = y + h * 0.25f, y1 = y + h * 0.75f;
  const float t = std::max(w, h) * 0.06f;  // half the stroke's width
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.86f, 0.2f, 0.16f, 1.0f);
  glBegin(GL_QUADS);
  glVertex2f(x0 - t, y0 + t);
  glVertex2f(x0 + t, y0 - t);
  glVertex2f(x1 + t, y1 - t);
  glVertex2f(x1 - t, y1 + t);
  glVertex2f(x1 - t, y0 - t);
  glVertex2f(x1 + t, y0 + t);
  glVertex2f(x0 + t, y1 + t);
  glVertex2f(x0 - t, y1 - t);
  glEnd();
  // The colour goes back to white so that the next entries are not tinted red. Texturing stays
  // off.
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace

// --- Tiles

std::vector<int32_t> UI_EditorTerrainSelect::List() const { return EditorEntries::Tiles(root_.gameMap); }

void UI_EditorTerrainSelect::SelectEntry(int32_t id) {
  root_.SetSettingInt(416, id);
  const GameMap* map = root_.gameMap;
  // Without a map, or with an id outside 0 to 255, the name setting 419 is emptied instead of
  // read.
  root_.SetSettingString(419, map && id >= 0 && id < 256 ? map->TileName(static_cast<uint8_t>(id)) : std::string());
}

void UI_EditorTerrainSelect::DrawEntry(int32_t id, float x, float y, float w, float h) {
  const GameMap* map = root_.gameMap;
  if (!map || id < 0 || id > 255) return;
  const uint32_t set = map->TileTextureSetIndex(static_cast<uint8_t>(id));
  // A tile whose texture set index is past the map's sets draws nothing, and neither does one
  // whose first colour texture is 0 (GL's no-texture name).
  if (set >= map->textureSets.size()) return;
  const TileTextureSet& textures = map->textureSets[set];
  if (textures.colour.empty() || textures.colour[0] == 0) return;
  // Blending is switched to plain replacement so that the tile is drawn opaque. It is set back to
  // the usual alpha blending once the quad is done.
  glBlendFunc(GL_ONE, GL_ZERO);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textures.colour[0]);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(x, y);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(x, y + h);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(x + w, y + h);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(x + w, y);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// --- Terrain objects

std::vector<int32_t> UI_EditorTerrainObjectSelect::List() const { return EditorEntries::TerrainObjects(root_.gameMap); }

void UI_EditorTerrainObjectSelect::SelectEntry(int32_t id) {
  // Choosing an object also empties 436.
  root_.SetSettingInt(432, id);
  root_.SetSettingString(436, "");
}

void UI_EditorTerrainObjectSelect::DrawEntry(int32_t id, float x, float y, float w, float /*h*/) {
  // Both the cross and the model are drawn square with the cell's width. The height argument is
  // not used.
  if (id == 0) {
    DrawEraserMark(x, y, w, w);
    return;
  }
  const GameMap* map = root_.gameMap;
  if (!map || id < 0 || static_cast<size_t>(id) >= map->objectTypes.size()) return;
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  // A white colour draws the object's model untinted. Only ids within the map's object types are
  // drawn.
  world::DrawColouredQuad2D(std::array<uint8_t, 4>{255, 255, 255, 255}, map->objectTypes[static_cast<size_t>(id)].model,
                            x, y, w);
}

// --- Unit types

std::vector<int32_t> UI_EditorUnitSelect::List() const { return EditorEntries::UnitTypes(root_.commandLinks.models); }

int32_t UI_EditorUnitSelect::NoneId() const { return editor::kUnitEraser; }

void UI_EditorUnitSelect::SelectEntry(int32_t id) {
  root_.SetSettingInt(448, id);
  const UnitModelSet* models = root_.commandLinks.models;
  const ObjectType* type = models && id >= 0 ? models->Type(static_cast<uint32_t>(id)) : nullptr;
  // The eraser, and any id without a definition, shows "None" and empties the four maxima instead
  // of leaving the previous type's values.
  if (!type) {
    root_.SetSettingString(452, "None");
    for (uint16_t n = 464; n <= 467; ++n) root_.SetSettingString(n, "");
    return;
  }
  root_.SetSettingString(452, models->Name(static_cast<uint32_t>(id)));
  root_.SetSettingInt(464, type->maxHp);
  root_.SetSettingInt(465, type->maxEnergy);
  root_.SetSettingInt(466, type->maxArmor);
  root_.SetSettingInt(467, type->maxAmmo);
}

void UI_EditorUnitSelect::OnLeftButtonDown(bool /*doubleClick*/) {
  // A click on a type is moved to the shown player's side only when a game and setting 328 both
  // exist. Otherwise the clicked type is chosen as listed.
  int32_t id = EntryAt(EntryAtMouse());
  const Setting* shown = root_.SettingAt(328);
  if (const ClientGame* game = root_.reactionLinks.game; game && shown)
    id = EditorEntries::UnitTypeForSide(root_.commandLinks.models, id, game->Scenario(), shown->GetInt());
  SelectEntry(id);
}

void UI_EditorUnitSelect::DrawEntry(int32_t id, float x, float y, float w, float /*h*/) {
  if (id == editor::kUnitEraser) {
    DrawEraserMark(x, y, w, w);
    return;
  }
  const UnitModelSet* models = root_.commandLinks.models;
  const ObjectType* type = models && id >= 0 ? models->Type(static_cast<uint32_t>(id)) : nullptr;
  if (!type || type->footprintModel < 0 || static_cast<size_t>(type->footprintModel) >= models->models.size()) return;
  const Setting* shown = root_.SettingAt(328);
  // Without setting 328, the icons take player 0's colour.
  const int32_t player = shown ? shown->GetInt() : 0;
  // The icons take the colours the level gives its players, as its units in the world do.
  const ClientGame* game = root_.reactionLinks.game;
  const world::PlayerColours colours =
      game ? world::ScenarioPlayerColours(game->Scenario()) : world::DefaultPlayerColours();
  // A player outside the colour table falls back to its last colour. With 8 colours, players -1
  // and 9 both draw with colour 7.
  const auto& c = colours[player >= 0 && static_cast<size_t>(player) < colours.size() ? static_cast<size_t>(player)
                                                                                      : colours.size() - 1];
  world::DrawColouredQuad2D(std::array<uint8_t, 4>{c[0], c[1], c[2], 255},
                            models->models[static_cast<size_t>(type->footprintModel)], x, y, w);
}

// --- Building and requests

namespace EditorSelectors {

void Build(InterfaceRoot& root) {
  // Outside a game no selectors exist. `Choose` then writes only the selection setting, and
  // `RunRequests` consumes its requests without acting.
  if (!root.inGame) return;
  root.SetBuiltInWindow(EditorSelectorId::kTerrain, std::make_unique<UI_EditorTerrainSelect>(root));
  root.SetBuiltInWindow(EditorSelectorId::kTerrainObject, std::make_unique<UI_EditorTerrainObjectSelect>(root));
  root.SetBuiltInWindow(EditorSelectorId::kUnit, std::make_unique<UI_EditorUnitSelect>(root));
}

void Choose(InterfaceRoot& root, uint32_t windowId, int32_t id) {
  // Through the selector, a choice also updates the name and maxima settings. Without one, only
  // the id is written.
  if (auto* selector = dynamic_cast<UI_MultiColumnList*>(root.GetBuiltInWindow(windowId))) {
    selector->SelectEntry(id);
    return;
  }
  // Any window id other than the two terrain ids falls to the unit setting 448.
  const uint16_t setting = windowId == EditorSelectorId::kTerrain         ? 416
                           : windowId == EditorSelectorId::kTerrainObject ? 432
                                                                          : 448;
  root.SetSettingInt(setting, id);
}

void FollowShownPlayer(InterfaceRoot& root, const ScenarioSettings& scenario, int32_t player) {
  const Setting* chosen = root.SettingAt(448);
  if (!chosen) return;
  const int32_t type = chosen->GetInt();
  const int32_t follows = EditorEntries::UnitTypeForSide(root.commandLinks.models, type, scenario, player);
  // Re-chosen only when the type actually changes, so an unchanged brush leaves its settings
  // untouched.
  if (follows != type) Choose(root, EditorSelectorId::kUnit, follows);
}

namespace {

// A raised request: reset (without marking a change) and reported; false when not raised.
bool Raised(InterfaceRoot& root, uint16_t n) {
  Setting* s = root.SettingAt(n);
  if (!s || !s->GetBool()) return false;
  // Cleared before any action, so a request is consumed even when its selector is missing.
  s->SetIntRaw(0);
  if (root.observer) root.observer("reaction " + std::to_string(n));
  return true;
}

// One selector's window and its request settings. A `select` of 0 means the selector has no
// "select this id" request, as for the terrain selector.
struct Paging {
  uint32_t window;
  uint16_t pageUp, pageDown, lineUp, lineDown, select, selected;
};

}  // namespace

void RunRequests(InterfaceRoot& root) {
  static constexpr Paging kPaging[] = {
      {EditorSelectorId::kTerrain, 420, 421, 422, 423, 0, 0},
      {EditorSelectorId::kTerrainObject, 437, 438, 439, 440, 433, 432},
      {EditorSelectorId::kUnit, 453, 454, 455, 456, 449, 448},
  };
  for (const Paging& p : kPaging) {
    auto* selector = dynamic_cast<UI_MultiColumnList*>(root.GetBuiltInWindow(p.window));
    // `Raised` is called before the selector is tested, so the request is reset whether or not the
    // selector exists.
    if (p.select != 0 && Raised(root, p.select) && selector) {
      const Setting* chosen = root.SettingAt(p.selected);
      // A missing selection setting selects 0.
      selector->SelectEntry(chosen ? chosen->GetInt() : 0);
    }
    // The four paging requests are checked in turn, so several raised in one frame all act, in
    // this order.
    if (Raised(root, p.pageUp) && selector) selector->PageUp();
    if (Raised(root, p.pageDown) && selector) selector->PageDown();
    if (Raised(root, p.lineUp) && selector) selector->ScrollUp();
    if (Raised(root, p.lineDown) && selector) selector->ScrollDown();
  }
}

}  // namespace EditorSelectors
