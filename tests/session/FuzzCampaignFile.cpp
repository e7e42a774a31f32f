// Fuzz target: the campaign file reader. What it accepts holds at most eight campaigns, and
// every picture is empty or a whole RGBA image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "session/CampaignFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CampaignData campaign;
  std::string error;
  if (!ReadCampaignFile(std::span(data, size), campaign, error)) {
    if (!campaign.campaigns.empty() || error.empty()) __builtin_trap();
    return 0;
  }
  if (campaign.campaigns.size() > CampaignData::kMaxCampaigns) __builtin_trap();
  for (const CampaignRecord& record : campaign.campaigns) {
    for (const CampaignPicture& picture : record.pictures) {
      const render::Image& image = picture.rgba;
      if (image.Empty()) continue;
      if (image.channels != 4 || image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) __builtin_trap();
    }
    for (const CampaignLevel& level : record.levels)
      if (level.name.size() > 255 || level.file.size() > 255) __builtin_trap();
  }
  return 0;
}
