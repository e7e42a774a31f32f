// Fuzz target: the object layout reader and the checks of its records.
#include <cstddef>
#include <cstdint>

#include "host/ObjectLayout.h"
#include "host/ObjectClassFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ObjectLayoutRecord> records;
  std::string error;
  if (!ReadObjectLayout({data, size}, records, error)) return 0;
  ObjectTypeTable types;
  // Four type slots with only 0 and 3 filled, so records that name type 1 or 2 meet empty slots.
  types.types.resize(4);
  types.types[0] = ObjectType{};
  types.types[3] = ObjectType{};
  // The player count comes from the first input byte and runs from 0 to 15.
  int players = size > 0 ? data[0] % 16 : 2;
  std::vector<std::string> dropped;
  std::vector<InitialObject> objects = ValidateObjectLayout(records, types, {players, 4}, &dropped);
  for (const InitialObject& o : objects)
    if (o.object > 65535 || o.object <= static_cast<uint32_t>(2 * players + 1) || o.commander > 65535) __builtin_trap();
  return 0;
}
