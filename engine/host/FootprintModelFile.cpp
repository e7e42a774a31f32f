#include "host/FootprintModelFile.h"

#include "host/FileText.h"

bool ReadFootprintModel(std::span<const uint8_t> bytes, FootprintModel& out, std::string& error) {
  return out.Read(bytes, error);
}

bool LoadFootprintModel(const std::string& folder, const std::string& name, FootprintModel& out, std::string& error) {
  if (name == kNoModelName) {
    out = FootprintModel{};
    return true;
  }
  return out.Load(filetext::Resolve(folder, name), error);
}
