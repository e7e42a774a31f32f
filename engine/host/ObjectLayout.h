// The object layout file ("COLO"): the units a scenario starts with. ReadObjectLayout
// parses the records as stored; ValidateObjectLayout turns them into the list of units the
// loader places, with absolute object numbers, dropping every record that must not be
// written into the world.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/ObjectTypeTable.h"

inline constexpr char kObjectLayoutMagic[] = "COLO";  // stored with its zero byte: 5 bytes

// One record as stored: the object number and the commander are relative to the first
// unit object (stored number n means object n + 2P + 1; commander 0 means none).
struct ObjectLayoutRecord {
  uint16_t number = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t layer = 0;
  uint8_t rotation = 0;
  uint16_t cls = 0;
  uint8_t owner = 0;
  uint16_t hp = 0;
  uint8_t energy = 0;
  uint16_t status = 0;
  uint8_t speed = 0;
  uint8_t armor = 0;
  uint8_t weapon = 0;
  uint8_t ammo = 0;
  uint16_t commander = 0;
  bool operator==(const ObjectLayoutRecord&) const = default;
};
inline constexpr size_t kObjectLayoutRecordBytes = 23;

// A unit to place: the record with absolute object numbers and `hp`, `energy`, `armor`
// and `ammo` lowered to its type's maxima.
struct InitialObject {
  uint32_t object = 0;     // n + 2P + 1, at most 65,535
  uint32_t commander = 0;  // c + 2P + 1, or 0 for none
  ObjectLayoutRecord record;
  bool operator==(const InitialObject&) const = default;
};

struct ObjectLayoutCheck {
  int playerCount = 0;          // P
  uint32_t mapLayerCount = 0;   // layers of the scenario's map
};

// Parses a whole "COLO" image. A wrong magic or a file shorter than its count says is
// refused: `records` is unchanged and `error` says why.
bool ReadObjectLayout(std::span<const uint8_t> bytes, std::vector<ObjectLayoutRecord>& records, std::string& error);
bool LoadObjectLayout(const std::string& path, std::vector<ObjectLayoutRecord>& records, std::string& error);

// The records that may be placed, in file order. Dropped (each with its reason appended to
// `dropped`): n = 0 (the world object), an object number above 65,535, a number already
// taken by an earlier record, a class without a type, an owner at or above P, a layer at or
// above the map's layer count. A commander beyond 65,535 becomes none.
std::vector<InitialObject> ValidateObjectLayout(const std::vector<ObjectLayoutRecord>& records, const ObjectTypeTable& types,
                                                const ObjectLayoutCheck& check, std::vector<std::string>* dropped = nullptr);
