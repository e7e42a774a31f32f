// Writer of the scenario entry file (".tsc", magic "CTSC"): six file names, each with its
// three check values.
//
// Check values of a file: 1, the wrapping 32-bit sum of the file read as little-endian u32
// words (a last word of fewer than 4 bytes padded with zero bytes); 2, the file's length in
// bytes (low 32 bits); 3, a value the writer is given and stores as is (0 by default). A
// file that cannot be read gives 0 and 0.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

struct FileCheckValues {
  uint32_t sum = 0;
  uint32_t length = 0;
  bool operator==(const FileCheckValues&) const = default;
};

FileCheckValues ComputeFileCheckValues(std::span<const uint8_t> bytes);
// 0 and 0 when the file cannot be read.
FileCheckValues ComputeFileCheckValues(const std::string& path);

// Slots in order: map file, tile set, object class file, object layout file, AI script
// file, scenario settings file.
struct TscEntry {
  std::string name;  // at most 255 bytes
  uint32_t sum = 0;
  uint32_t length = 0;
  uint32_t extra = 0;
};
using TscEntries = std::array<TscEntry, 6>;

// The file's bytes with the entries' values as given; empty when a name is too long.
std::vector<uint8_t> EncodeTsc(const TscEntries& entries, uint32_t version = 1);

// Writes the ".tsc" at `path` naming `names`; each name's check values are computed now
// from the file it names, resolved against the ".tsc"'s own folder unless absolute.
bool WriteTscFile(const std::string& path, const std::array<std::string, 6>& names,
                  const std::array<uint32_t, 6>& extras = {});

}  // namespace content
