// Reading the object class file: the footprint models, weapon profiles and object types of
// a scenario, into the ObjectTypeTable. A file that ends early is refused; an entry with an
// index or count out of range is read past and dropped, and its reason kept in `dropped`.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/ObjectTypeTable.h"

// Loads the footprint model of a given name into the model (see LoadFootprintModel).
using FootprintModelLoader = std::function<bool(const std::string& name, FootprintModel& out, std::string& error)>;

// What the file holds that the engine reads past: the client's names, texts, sounds and
// drawing values. Handed out only with the table, entry for entry as the engine keeps it.
struct ObjectClassExtras {
  struct TextureEntry {
    std::string name;  // the name table's kept text
    std::string file;  // its second text: the file of the texture set
  };
  // A named entry: a sound. An entry with an empty file name reads nothing more.
  struct SoundEntry {
    std::string file;
    int16_t loop = 0;
    uint8_t positional = 0;
    float referenceDistance = 0.0f;
  };
  struct TypeExtras {
    std::string name;        // 32-byte field
    std::string shortTextA;  // the two 16-byte blocks
    std::string shortTextB;
    std::array<uint16_t, 3> trailing{};  // the three values after the direction bytes
    std::vector<std::string> actionNames;  // per action slot (empty for an undefined one)
  };
  uint32_t revision = 0;  // the u32 after the magic
  std::vector<TextureEntry> textures;
  std::vector<std::string> modelNames;  // footprint model file names, by list position
  std::vector<SoundEntry> sounds;
  std::vector<std::string> profileNames;
  std::vector<TypeExtras> types;  // one per type slot (empty for a slot the table leaves empty)
};

// Reads a whole object class file image. On failure `out` is unchanged and `error` says why.
// With `extras`, what the engine reads past is handed out too (only on success).
bool ReadObjectTypeTable(std::span<const uint8_t> bytes, const FootprintModelLoader& loadModel, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error, ObjectClassExtras* extras = nullptr);
// Reads the file at `path`; footprint model names are resolved against `modelFolder`.
bool LoadObjectTypeTable(const std::string& path, const std::string& modelFolder, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error);
