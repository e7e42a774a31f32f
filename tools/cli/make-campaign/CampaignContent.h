// The shipped campaigns: their readable description (data/campaign/campaigns.txt), and the
// writing of the campaign file and its levels (demo variants) from it.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "DemoScenario.h"
#include "writers/CampaignWriter.h"

namespace campaign_content {

struct LevelDescription {
  std::string file;  // base name: "campaign/<file>.tsc"
  std::string name;
  demo::ArmySizes red;
  demo::ArmySizes blue;
};

struct CampaignDescription {
  std::string name;
  std::vector<LevelDescription> levels;
};

struct Description {
  std::string picturesFile;  // relative to the description's folder
  std::vector<CampaignDescription> campaigns;
};

// Parses the description; false with "line N: ..." in `error` on the first fault.
bool ParseDescription(std::string_view text, Description& out, std::string& error);

// The level folder inside the output folder, and the file names the campaign file carries.
inline constexpr char kLevelFolder[] = "campaign";
inline constexpr char kCampaignFile[] = "campaign.cpg";

// Writes "<output>/campaign/<level>.tsc" (and its files) for every level, then
// "<output>/campaign.cpg" with the pictures compiled from the pictures source (two per
// campaign, in order) and each level's check values. False with a reason on any fault.
bool WriteCampaigns(const std::string& descriptionPath, const std::string& outputFolder, std::string& error);

}  // namespace campaign_content
