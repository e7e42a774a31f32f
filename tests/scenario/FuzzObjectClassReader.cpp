// Fuzz target: the object class file reader; footprint models are made up by name.
#include <cstddef>
#include <cstdint>

#include "host/ObjectClassFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto models = [](const std::string& name, FootprintModel& model, std::string&) {
    model = FootprintModel{};
    if (name == ".") return true;
    model.used = true;
    model.SetBaseMask(static_cast<uint8_t>(name.size() % 5), std::vector<uint8_t>((name.size() % 5) * (name.size() % 5), 1));
    return true;
  };
  ObjectTypeTable table;
  std::string error;
  if (ReadObjectTypeTable({data, size}, models, 0, table, error)) {
    // Every kept index must be usable as it stands.
    for (const auto& type : table.types) {
      if (!type) continue;
      if (type->footprintModel < 0 || static_cast<size_t>(type->footprintModel) >= table.footprintModels.size())
        __builtin_trap();
      for (uint32_t profile : type->weaponProfiles)
        if (profile >= table.profiles.size()) __builtin_trap();
      if (type->actions.size() > ObjectType::kMaxActions) __builtin_trap();
    }
  }
  return 0;
}
