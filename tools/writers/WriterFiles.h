// Shared by every content writer: putting finished bytes into a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

// Writes the bytes to `path` (replacing it atomically). False on failure.
bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace content
