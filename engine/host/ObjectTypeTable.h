// The object class file: the footprint models, weapon profiles and object types of a
// scenario. ReadObjectTypeTable refuses a file that ends early; an entry with an index or
// count out of range is read past and dropped, and its reason kept in `dropped`.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/FootprintModel.h"
#include "sim/ObjectType.h"

struct ObjectTypeTable {
  std::vector<std::string> names;               // the name table's kept texts
  std::vector<FootprintModel> footprintModels;
  std::vector<std::optional<ObjectType>> types; // one per type slot; empty slots hold none
  uint16_t definedTypes = 0;
  std::vector<TypeProfile> profiles{TypeProfile{}};  // never empty
  uint32_t namedEntryCount = 0;
  uint16_t typeTableValue = 0;
  std::vector<std::string> dropped;             // why each dropped entry was dropped

  // The type of class `cls`, or null when the slot is out of range or empty.
  const ObjectType* Find(uint32_t cls) const;
  ObjectType* Find(uint32_t cls);
};

// Loads the footprint model of a given name into the model (see LoadFootprintModel).
using FootprintModelLoader = std::function<bool(const std::string& name, FootprintModel& out, std::string& error)>;

// Reads a whole object class file image. On failure `out` is unchanged and `error` says why.
bool ReadObjectTypeTable(std::span<const uint8_t> bytes, const FootprintModelLoader& loadModel, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error);
// Reads the file at `path`; footprint model names are resolved against `modelFolder`.
bool LoadObjectTypeTable(const std::string& path, const std::string& modelFolder, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error);
