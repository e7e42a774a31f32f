// Reading the object class file: the footprint models, weapon profiles and object types of
// a scenario, into the ObjectTypeTable. A file that ends early is refused; an entry with an
// index or count out of range is read past and dropped, and its reason kept in `dropped`.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/ObjectTypeTable.h"

// Loads the footprint model of a given name into the model (see LoadFootprintModel).
using FootprintModelLoader = std::function<bool(const std::string& name, FootprintModel& out, std::string& error)>;

// Reads a whole object class file image. On failure `out` is unchanged and `error` says why.
bool ReadObjectTypeTable(std::span<const uint8_t> bytes, const FootprintModelLoader& loadModel, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error);
// Reads the file at `path`; footprint model names are resolved against `modelFolder`.
bool LoadObjectTypeTable(const std::string& path, const std::string& modelFolder, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error);
