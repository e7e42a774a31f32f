/*
 * Hands the byte vector to sys::WriteFileAtomically as a string_view over the same memory and
 * returns its success.
 */
#include "writers/WriterFiles.h"

#include <string_view>

#include "sys/Files.h"

namespace content {

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return sys::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace content
