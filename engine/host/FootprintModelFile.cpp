/*
 * Reads model footprints. Loading treats the name "." or an unreadable file as an unused model,
 * and fails only on a damaged file.
 */
#include "host/FootprintModelFile.h"

#include "sys/Files.h"
#include "sys/Text1252.h"

bool ReadFootprintModel(std::span<const uint8_t> bytes, FootprintModel& out, std::string& error) {
  return out.Read(bytes, error);
}

bool LoadFootprintModel(const std::string& folder, const std::string& name, FootprintModel& out, std::string& error,
                        const filetext::BytesReader& read) {
  const std::string path = filetext::Resolve(folder, name);
  std::vector<uint8_t> bytes;
  // A missing or unreadable file resets `out` and succeeds.
  if (name == kNoModelName || !(read ? read(path, bytes) : sys::ReadWholeFile(path, bytes))) {
    out = FootprintModel{};
    return true;
  }
  if (out.Read(bytes, error)) return true;
  error = sys::TextFromFileName(path) + ": " + error;
  return false;
}
