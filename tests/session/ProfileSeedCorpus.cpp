// Writes the seed corpora of the campaign and profile fuzz targets: whole files with
// pictures and levels, odd masks, nine campaigns, other versions, cut files; new, short and
// played profiles.
#include <cstdio>
#include <string>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestSupport.h"
#include "session/ProfileManager.h"

using testing_support::PutSeed;

// Writes the campaign seeds into the first folder and the profile seeds into the second, returning
// 2 on a wrong argument count. Because each result is folded in with &=, one failed write does not
// stop the others, and the return is then 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: session_profile_seed_corpus <campaign folder> <profile folder>\n");
    return 2;
  }
  const std::string campaigns = argv[1];
  const std::string profiles = argv[2];
  bool ok = true;

  const std::vector<uint8_t> two = profiletest::TwoCampaigns();
  ok &= PutSeed(campaigns, "two-campaigns.cpg", two);
  // Keeps only the first two.size() / 2 bytes, so the file is cut partway through.
  ok &= PutSeed(campaigns, "cut-half.cpg", std::vector<uint8_t>(two.begin(), two.begin() + static_cast<long>(two.size() / 2)));
  std::vector<content::CampaignEntry> nine;
  for (int c = 0; c < 9; ++c) nine.push_back(profiletest::Campaign(c, c % 3));
  // A 3x3 mask under campaign 1's 4x4 colour picture, so the two sizes disagree.
  nine[1].pictures[0].mask = profiletest::PictureBlob(3, 3, 1, 5);
  // An empty mask, so this picture has colour but no mask.
  nine[2].pictures[1].mask.clear();
  // Five raw bytes in place of a picture made by PictureBlob.
  nine[3].pictures[0].colour = {2, 0xFF, 0xD8, 0xFF, 0};
  ok &= PutSeed(campaigns, "nine-campaigns.cpg", content::EncodeCampaignFile(nine));
  ok &= PutSeed(campaigns, "empty-list.cpg", content::EncodeCampaignFile({}));
  // An empty list written with version 2 instead of the writer's default.
  ok &= PutSeed(campaigns, "version-2.cpg", content::EncodeCampaignFile({}, 2));
  // Default pictures, and two levels, the second with an empty name and file and zero check
  // values.
  const std::vector<content::CampaignEntry> bare = {content::CampaignEntry{{}, {{"a", "a.tsc", 1, 2}, {"", "", 0, 0}}}};
  ok &= PutSeed(campaigns, "no-pictures.cpg", content::EncodeCampaignFile(bare));

  ProfileFile fresh;
  ok &= PutSeed(profiles, "new.plr", EncodeProfileFile(fresh));
  ProfileFile played;
  // Record 0 claims two levels, with campaign 0 level 1's check values 1 and 2001; record 7 is for
  // a campaign that TwoCampaigns does not have.
  played.progress[0] = {2, 1, 2001};
  played.progress[7] = {1, 7000, 2000};
  const std::vector<uint8_t> playedBytes = EncodeProfileFile(played);
  ok &= PutSeed(profiles, "played.plr", playedBytes);
  // The 30 bytes are the 13-byte header (a length byte and "campaign.cpg"), the 10-byte record 0
  // and the first 7 bytes of record 1.
  ok &= PutSeed(profiles, "short.plr", std::vector<uint8_t>(playedBytes.begin(), playedBytes.begin() + 30));
  ProfileFile other;
  // With an empty name, the length byte is 0 and the records follow it at once.
  other.campaignFile = "";
  ok &= PutSeed(profiles, "no-campaign.plr", EncodeProfileFile(other));
  // A length byte of 3 followed by three name bytes, so the file ends before any record.
  ok &= PutSeed(profiles, "name-only.plr", std::vector<uint8_t>{3, 'a', '.', 'c'});
  return ok ? 0 : 1;
}
