// vorlen-make-campaign DESCRIPTION OUTPUT: writes OUTPUT/campaign.cpg and the campaigns'
// levels into OUTPUT/campaign/ from the readable description (data/campaign/campaigns.txt).
#include <cstdio>
#include <string>

#include "CampaignContent.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlen-make-campaign DESCRIPTION OUTPUT-FOLDER\n");
    return 2;
  }
  std::string error;
  if (!campaign_content::WriteCampaigns(argv[1], argv[2], error)) {
    std::fprintf(stderr, "vorlen-make-campaign: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s/%s and its levels in %s/%s\n", argv[2], campaign_content::kCampaignFile, argv[2],
              campaign_content::kLevelFolder);
  return 0;
}
