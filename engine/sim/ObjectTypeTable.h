// The scenario's object types with their footprint models and weapon profiles, as the
// simulation reads them. Filled once by the object class file reader of the engine host.
#pragma once
#include <cstdint>
#include <optional>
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
  // The footprint model of class `cls`; null when the class or its model index is out of
  // range or the model is unused.
  const FootprintModel* ModelOf(uint32_t cls) const;
  // (N - 1) / 2 of the class's model; 0 when there is no model.
  int HalfExtent(uint32_t cls) const;
  // True when the model's side is even, or the class has no model.
  bool HasEvenSide(uint32_t cls) const;
};
