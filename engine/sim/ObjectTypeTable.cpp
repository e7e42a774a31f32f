/*
 * Looks up object types by class and answers footprint, height, side and profile questions,
 * falling back to null, zero or profile entry 0 when nothing matches. The header's FootprintOf
 * serves a per-class cache entry while the types and footprintModels vectors still have the data
 * pointers and sizes recorded at the last rebuild. Otherwise CheckedFootprintOf calls
 * TakeFootprints, which resolves each class's model through FindModel and records where its eight
 * masks start.
 */
#include "sim/ObjectTypeTable.h"

const ObjectType* ObjectTypeTable::Find(uint32_t cls) const {
  if (cls >= types.size() || !types[cls]) return nullptr;
  return &*types[cls];
}

ObjectType* ObjectTypeTable::Find(uint32_t cls) {
  if (cls >= types.size() || !types[cls]) return nullptr;
  return &*types[cls];
}

const FootprintModel* ObjectTypeTable::ModelOf(uint32_t cls) const { return FootprintOf(cls).model; }

const ObjectTypeTable::ClassFootprint& ObjectTypeTable::CheckedFootprintOf(uint32_t cls) const {
  // Classes past the type list get this shared empty entry, so callers always receive a reference
  // they can read as "no footprint".
  static const ClassFootprint kNone{};
  // The size test also catches a cache cleared by ForgetFootprints, whose pointers and counts may
  // otherwise still match.
  if (cachedTypes_ != types.data() || cachedTypeCount_ != types.size() || cachedModels_ != footprintModels.data() ||
      cachedModelCount_ != footprintModels.size() || footprintCache_.size() != types.size()) {
    TakeFootprints();
  }
  return cls < footprintCache_.size() ? footprintCache_[cls] : kNone;
}

void ObjectTypeTable::TakeFootprints() const {
  // Reassigning every entry drops pointers into model vectors that may since have been replaced.
  footprintCache_.assign(types.size(), ClassFootprint{});
  for (uint32_t cls = 0; cls < types.size(); ++cls) {
    ClassFootprint& entry = footprintCache_[cls];
    entry.model = FindModel(cls);
    if (entry.model == nullptr) continue;
    const size_t area = size_t{entry.model->side} * entry.model->side;
    // As FootprintModel::Mask: no mask for an empty square or a model without all eight.
    if (area != 0 && entry.model->masks.size() >= 8 * area) {
      entry.masks = entry.model->masks.data();
      entry.area = static_cast<uint32_t>(area);
    }
  }
  // The fingerprint is stored only after every entry is filled, so FootprintOf's fast path never
  // reads a half-built cache.
  cachedTypes_ = types.data();
  cachedTypeCount_ = types.size();
  cachedModels_ = footprintModels.data();
  cachedModelCount_ = footprintModels.size();
}

const FootprintModel* ObjectTypeTable::FindModel(uint32_t cls) const {
  const ObjectType* type = Find(cls);
  if (!type || type->footprintModel < 0 || static_cast<size_t>(type->footprintModel) >= footprintModels.size())
    return nullptr;
  const FootprintModel& model = footprintModels[static_cast<size_t>(type->footprintModel)];
  // An unused model slot counts as no model, as do negative or out-of-range indices.
  return model.used ? &model : nullptr;
}

std::span<const uint8_t> ObjectTypeTable::GetDirectionalValue(uint32_t cls, uint32_t rotation, uint32_t& side) const {
  return FootprintOf(cls).Mask(rotation, side);
}

uint32_t ObjectTypeTable::GetCellCount(uint32_t cls) const { return FootprintOf(cls).CellCount(); }

uint32_t ObjectTypeTable::GetSide(uint32_t cls) const {
  const FootprintModel* model = ModelOf(cls);
  return model ? model->side : 0;
}

float ObjectTypeTable::GetHeight(uint32_t cls) const {
  const FootprintModel* model = ModelOf(cls);
  return model ? model->height : 0.0f;
}

const TypeProfile& ObjectTypeTable::GetProfile(uint32_t index) const {
  // Falls back to front(), which relies on the profile list never being empty.
  return index < profiles.size() ? profiles[index] : profiles.front();
}

uint8_t ObjectTypeTable::FootprintCell(uint32_t cls, uint32_t direction, int32_t itemX, int32_t itemY,
                                       int32_t itemLayer, int32_t x, int32_t y, int32_t layer) const {
  if (layer != itemLayer) return 0;
  const FootprintModel* model = ModelOf(cls);
  if (!model) return 0;
  // The differences are taken in 64 bits, so extreme coordinates cannot overflow before the bounds
  // test.
  const int64_t dx = int64_t{x} - itemX;
  const int64_t dy = int64_t{y} - itemY;
  if (dx < 0 || dy < 0 || dx >= model->side || dy >= model->side) return 0;
  return model->Cell(static_cast<int>(direction % FootprintModel::kDirections), static_cast<int>(dx),
                     static_cast<int>(dy));
}
