#include "host/FootprintModelFile.h"

#include <vector>

#include "bytes/ByteReader.h"
#include "host/FileText.h"
#include "sys/Files.h"

bool ReadFootprintModel(std::span<const uint8_t> bytes, FootprintModel& out, std::string& error) {
  ByteReader in(bytes);
  in.Skip(5);
  in.U32();
  FootprintModel model;
  model.used = true;
  model.height = in.F32();
  uint8_t n = in.U8();
  std::span<const uint8_t> mask = in.Take(static_cast<size_t>(n) * n);
  if (in.Failed()) {
    error = "footprint model too short";
    return false;
  }
  model.SetBaseMask(n, std::vector<uint8_t>(mask.begin(), mask.end()));
  out = std::move(model);
  return true;
}

bool LoadFootprintModel(const std::string& folder, const std::string& name, FootprintModel& out, std::string& error) {
  if (name == kNoModelName) {
    out = FootprintModel{};
    return true;
  }
  std::vector<uint8_t> bytes;
  std::string path = filetext::Resolve(folder, name);
  if (!sys::ReadWholeFile(path, bytes)) {
    out = FootprintModel{};
    return true;
  }
  if (!ReadFootprintModel(bytes, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}
