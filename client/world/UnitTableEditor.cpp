// The level editor's reading of a scenario's placed units into the unit table.
#include <fstream>
#include <iterator>

#include "host/ObjectLayout.h"
#include "sys/Files.h"
#include "sys/Text1252.h"
#include "world/UnitTable.h"

namespace world {

// Parses the layout and keeps only the records ValidateObjectLayout accepts for this table's
// player count and level count; a parse failure returns false with the error set, before the table
// is touched.
bool UnitTable::LoadPlacedUnits(std::span<const uint8_t> bytes, const ObjectTypeTable& types, std::string& error) {
  std::vector<ObjectLayoutRecord> records;
  if (!ReadObjectLayout(bytes, records, error)) return false;
  ObjectLayoutCheck check;
  check.playerCount = static_cast<int>(playerCount_);
  check.mapLayerCount = levels_;
  const std::vector<InitialObject> placed = ValidateObjectLayout(records, types, check);

  // Every record is reset and the end index cleared before anything is placed, so no unit from an
  // earlier load survives; records outside the map are skipped without an error.
  for (UnitRecord& r : records_) r = UnitRecord{};
  endIndex_ = 0;
  for (const InitialObject& o : placed) {
    const ObjectLayoutRecord& f = o.record;
    // The engine keeps a unit whose cell lies outside the map off the world; so does the editor.
    if (f.x >= width_ || f.y >= height_) continue;
    UnitRecord r;
    r.x = f.x;
    r.y = f.y;
    // Only the low byte of the layer is kept: layer 0x102 becomes level 2.
    r.level = static_cast<uint8_t>(f.layer & 0xFF);
    r.rotation = f.rotation;
    r.startRotation = f.rotation;
    r.type = f.cls;
    r.owner = f.owner;
    r.secondPlayer = 15;  // none
    r.health = f.hp;
    r.energy = f.energy;
    r.status = f.status;
    r.speedStep = f.speed;
    r.armor = f.armor;
    r.weapon = f.weapon;
    r.ammo = f.ammo;
    r.commander = static_cast<uint16_t>(o.commander);
    r.motion.state = kActionIdle;
    r.present = true;
    r.detailed = true;
    // The slot comes from the validated object number, not from the unit's position in the list.
    PlaceRecord(static_cast<uint16_t>(o.object), r);
  }
  // The tree is rebuilt once, after every unit is placed.
  RebuildTree();
  return true;
}

// Returns false when the file cannot be read or parsed; otherwise it returns NearestToMeanCell
// over the cells of the owner's validated units that lie inside the map and pass OnMap.
bool UnitTable::LevelStartCell(const std::string& objectListPath, const ObjectTypeTable& types, uint32_t owner,
                               int32_t& x, int32_t& y, int32_t& level) const {
  std::vector<uint8_t> bytes;
  std::vector<ObjectLayoutRecord> records;
  std::string error;
  if (!sys::ReadWholeFile(objectListPath, bytes) || !ReadObjectLayout(bytes, records, error)) return false;
  ObjectLayoutCheck check;
  check.playerCount = static_cast<int>(playerCount_);
  check.mapLayerCount = levels_;
  std::vector<std::array<int32_t, 3>> cells;
  for (const InitialObject& o : ValidateObjectLayout(records, types, check)) {
    const ObjectLayoutRecord& f = o.record;
    // As the world places it: on the map, not carried.
    UnitRecord r;
    r.x = f.x;
    r.y = f.y;
    r.level = static_cast<uint8_t>(f.layer & 0xFF);
    if (f.owner == owner && f.x < width_ && f.y < height_ && OnMap(r)) cells.push_back({r.x, r.y, r.level});
  }
  return NearestToMeanCell(cells, x, y, level);
}

bool UnitTable::LoadPlacedUnitsFile(const std::string& path, const ObjectTypeTable& types, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the object list " + sys::TextFromFileName(path);
    return false;
  }
  // The extra parentheses make this a vector built from the stream's bytes rather than a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadPlacedUnits(bytes, types, error);
}

}  // namespace world
