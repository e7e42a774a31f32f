// Reads the file table of a saved state.
#include "SavedPlayerTable.h"

#include "bytes/ByteReader.h"

bool ReadPlayerTable(GameFilesDescription& description, std::string_view fileName, ByteReader& in) {
  GameFilesDescription read;
  read.path = std::string(fileName.substr(0, GameFilesDescription::kTextWidth - 1));
  in.U32();
  for (GameFilesDescription::Entry& entry : read.entries) {
    const uint8_t length = in.U8();
    const std::span<const uint8_t> name = in.Take(length);
    if (in.Failed()) return false;
    entry.name.assign(name.begin(), name.end());
    // A name is a C text in the table: it ends at its first NUL.
    if (const size_t nul = entry.name.find('\0'); nul != std::string::npos) entry.name.resize(nul);
    for (uint32_t& check : entry.check) check = in.U32();
  }
  // A table cut short is a damaged file, never a half-read success.
  if (in.Failed()) return false;
  description = std::move(read);
  return true;
}
