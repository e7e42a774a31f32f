// Writer of the object layout file ("COLO"): the units a scenario starts with. Object
// numbers and commanders are stored relative to the first unit object (object n + 2P + 1
// is stored as n; commander 0 is none).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct ColoRecord {
  uint16_t number = 1;
  uint16_t x = 0, y = 0, layer = 0;
  uint8_t rotation = 0;
  uint16_t cls = 0;
  uint8_t owner = 0;
  uint16_t hp = 0;
  uint8_t energy = 0;
  uint16_t status = 0;
  uint8_t speed = 0, armor = 0, weapon = 0, ammo = 0;
  uint16_t commander = 0;
};

// The file's bytes; empty for more than 65,535 records.
std::vector<uint8_t> EncodeObjectLayout(const std::vector<ColoRecord>& records);
bool WriteObjectLayoutFile(const std::string& path, const std::vector<ColoRecord>& records);

}  // namespace content
