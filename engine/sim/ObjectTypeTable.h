// The scenario's object types with their footprint models and weapon profiles, as the
// simulation reads them. Filled once by the object class file reader of the engine host.
#pragma once
#include <cstdint>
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
  // The footprint model of class `cls`; null when the class or its model index is out of
  // range or the model is unused.
  const FootprintModel* ModelOf(uint32_t cls) const;
  // (N - 1) / 2 of the class's model; 0 when there is no model.
  int HalfExtent(uint32_t cls) const { return FootprintOf(cls).HalfExtent(); }
  // True when the model's side is even, or the class has no model.
  bool HasEvenSide(uint32_t cls) const {
    const FootprintModel* model = FootprintOf(cls).model;
    return !model || (model->side & 1) == 0;
  }

  // Footprint helpers of the simulation's geometry; an unknown class, a model index out of
  // range and an unused model all read as "no footprint".
  int GetHalfExtent(uint32_t cls) const { return HalfExtent(cls); }
  // The class's mask for `rotation` (taken mod 8) and its side; an empty mask and side 0
  // when there is no footprint.
  std::span<const uint8_t> GetDirectionalValue(uint32_t cls, uint32_t rotation, uint32_t& side) const;
  uint32_t GetCellCount(uint32_t cls) const;
  uint32_t GetSide(uint32_t cls) const;
  // Obstacle height of the class's model; 0 when there is none.
  float GetHeight(uint32_t cls) const;
  // The profile of that index; entry 0 when the index is not below the profile count.
  const TypeProfile& GetProfile(uint32_t index) const;
  // The mask byte of class `cls` turned to `direction`, standing at (itemX, itemY) on
  // `itemLayer`, at the cell (x, y) of `layer`; 0 on another layer or outside the footprint.
  uint8_t FootprintCell(uint32_t cls, uint32_t direction, int32_t itemX, int32_t itemY, int32_t itemLayer, int32_t x,
                        int32_t y, int32_t layer) const;

  // Each class's footprint, looked up once per class and kept beside the table: the
  // simulation asks for it for every unit it places or searches. Taken again whenever the
  // type or model lists are replaced, grown or copied; a table whose entries are changed in
  // place after its first footprint question calls ForgetFootprints.
  struct ClassFootprint {
    const FootprintModel* model = nullptr;  // as ModelOf
    const uint8_t* masks = nullptr;         // the eight masks; null: no mask
    uint32_t area = 0;                      // side x side

    // The mask for `rotation` (taken mod 8) and its side; an empty mask and side 0 without one.
    std::span<const uint8_t> Mask(uint32_t rotation, uint32_t& side) const {
      if (masks == nullptr) {
        side = 0;
        return {};
      }
      side = model->side;
      return {masks + size_t{rotation % FootprintModel::kDirections} * area, area};
    }
    // (N - 1) / 2 of the model's side; 0 when there is no model.
    int HalfExtent() const { return model && model->side > 0 ? (model->side - 1) / 2 : 0; }
    uint32_t CellCount() const { return model ? model->cellCount : 0; }
  };
  const ClassFootprint& FootprintOf(uint32_t cls) const {
    if (cachedTypes_ == types.data() && cachedTypeCount_ == types.size() && cachedModels_ == footprintModels.data() &&
        cachedModelCount_ == footprintModels.size() && cls < footprintCache_.size()) {
      return footprintCache_[cls];
    }
    return CheckedFootprintOf(cls);
  }
  void ForgetFootprints() const {
    footprintCache_.clear();
    cachedTypes_ = nullptr;
    cachedTypeCount_ = 0;
  }

 private:
  const ClassFootprint& CheckedFootprintOf(uint32_t cls) const;
  const FootprintModel* FindModel(uint32_t cls) const;
  void TakeFootprints() const;
  mutable std::vector<ClassFootprint> footprintCache_;
  mutable const std::optional<ObjectType>* cachedTypes_ = nullptr;
  mutable size_t cachedTypeCount_ = 0;
  mutable const FootprintModel* cachedModels_ = nullptr;
  mutable size_t cachedModelCount_ = 0;
};
