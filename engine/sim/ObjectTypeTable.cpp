#include "sim/ObjectTypeTable.h"

const ObjectType* ObjectTypeTable::Find(uint32_t cls) const {
  if (cls >= types.size() || !types[cls]) return nullptr;
  return &*types[cls];
}

ObjectType* ObjectTypeTable::Find(uint32_t cls) {
  if (cls >= types.size() || !types[cls]) return nullptr;
  return &*types[cls];
}

const FootprintModel* ObjectTypeTable::ModelOf(uint32_t cls) const {
  const ObjectType* type = Find(cls);
  if (!type || type->footprintModel < 0 || static_cast<size_t>(type->footprintModel) >= footprintModels.size())
    return nullptr;
  const FootprintModel& model = footprintModels[static_cast<size_t>(type->footprintModel)];
  return model.used ? &model : nullptr;
}

int ObjectTypeTable::HalfExtent(uint32_t cls) const {
  const FootprintModel* model = ModelOf(cls);
  return model && model->side > 0 ? (model->side - 1) / 2 : 0;
}

bool ObjectTypeTable::HasEvenSide(uint32_t cls) const {
  const FootprintModel* model = ModelOf(cls);
  return !model || (model->side & 1) == 0;
}
