// Fuzz target: the campaigns' readable description. What it accepts names its pictures
// source, at most eight campaigns, and levels with safe file names and army sizes in range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CampaignContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  campaign_content::Description description;
  std::string error;
  if (!campaign_content::ParseDescription(std::string_view(reinterpret_cast<const char*>(data), size), description,
                                          error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (description.picturesFile.empty() || description.campaigns.size() > 8) __builtin_trap();
  for (const auto& campaign : description.campaigns) {
    for (const auto& level : campaign.levels) {
      if (level.file.empty() || level.file.find('/') != std::string::npos || level.file.find("..") != std::string::npos)
        __builtin_trap();
      if (level.red.riflemen > demo::kMaxRiflemen || level.blue.walkers > demo::kMaxWalkers) __builtin_trap();
    }
  }
  return 0;
}
