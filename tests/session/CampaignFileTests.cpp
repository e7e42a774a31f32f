// The campaign file reader against our writer: levels and pictures, the ninth campaign,
// masks that do not fit, bad pictures, versions, counts and every truncation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProfileTestSupport.h"
#include "bytes/ByteWriter.h"
#include "session/CampaignFile.h"

namespace {

using profiletest::Campaign;
using profiletest::PictureBlob;

// Reads the two-campaign file built by the test support and checks that the third level of
// campaign 0 keeps its name, path and both check values.
TEST(CampaignFileRead, LevelsAndPicturesComeBackAsWritten) {
  CampaignData data;
  std::string error;
  ASSERT_TRUE(ReadCampaignFile(profiletest::TwoCampaigns(), data, error)) << error;
  ASSERT_EQ(data.campaigns.size(), 2u);
  ASSERT_EQ(data.campaigns[0].levels.size(), 3u);
  ASSERT_EQ(data.campaigns[1].levels.size(), 1u);
  const CampaignLevel& level = data.campaigns[0].levels[2];
  EXPECT_EQ(level.name, "c0l2");
  EXPECT_EQ(level.file, "campaign/c0l2.tsc");
  EXPECT_EQ(level.firstCheck, 2u);
  EXPECT_EQ(level.secondCheck, 2002u);
  // Colour texel i of campaign 1 is 10 + i on each channel; the mask's is 100 + i.
  const render::Image& picture = data.campaigns[1].pictures[1].rgba;
  ASSERT_EQ(picture.channels, 4);
  ASSERT_EQ(picture.width, 4);
  ASSERT_EQ(picture.height, 4);
  // Each of the 16 texels of the 4×4 picture is checked on red, blue and alpha: the colour blob
  // fills the colour channels and the mask blob ends up as alpha.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(picture.pixels[i * 4 + 0], 10 + i);
    EXPECT_EQ(picture.pixels[i * 4 + 2], 10 + i);
    EXPECT_EQ(picture.pixels[i * 4 + 3], 100 + i);
  }
}

// Nine campaigns are written, each with 1 + c % 3 levels, and several pictures are spoiled on
// purpose to see how the reader treats each fault.
TEST(CampaignFileRead, NineCampaignsKeepEightAndBadMasksAreOpaque) {
  std::vector<content::CampaignEntry> campaigns;
  for (int c = 0; c < 9; ++c) campaigns.push_back(Campaign(c, 1 + c % 3));
  campaigns[2].pictures[0].mask = PictureBlob(3, 3, 1, 7);               // another size
  campaigns[3].pictures[1].mask = {1, 0x89, 'P', 'N', 'G', 1, 2, 3};     // undecodable
  campaigns[4].pictures[0].mask.clear();                                 // absent
  campaigns[5].pictures[0].colour = {3, 1, 2};                           // unknown format
  campaigns[6].pictures[1].colour = PictureBlob(render::Image::kMaxSide + 1, 1, 3, 0);  // too wide
  CampaignData data;
  std::string error;
  ASSERT_TRUE(ReadCampaignFile(content::EncodeCampaignFile(campaigns), data, error)) << error;
  // Only the first eight campaigns are kept, so campaign 7 is the last one read; its two levels
  // show that the cut drops the ninth campaign and not an earlier one.
  ASSERT_EQ(data.campaigns.size(), 8u);
  EXPECT_EQ(data.campaigns[7].levels.size(), 2u);  // 1 + 7 % 3
  EXPECT_EQ(data.campaigns[7].levels[0].name, "c7l0");

  // True only for a 4×4 RGBA image whose every alpha byte (indices 3, 7, 11, …) is 255, which is
  // how a picture reads when its mask was not applied.
  const auto opaque = [](const render::Image& image) {
    if (image.channels != 4 || image.width != 4 || image.height != 4) return false;
    for (size_t i = 3; i < image.pixels.size(); i += 4)
      if (image.pixels[i] != 255) return false;
    return true;
  };
  EXPECT_TRUE(opaque(data.campaigns[2].pictures[0].rgba));
  EXPECT_TRUE(opaque(data.campaigns[3].pictures[1].rgba));
  EXPECT_TRUE(opaque(data.campaigns[4].pictures[0].rgba));
  EXPECT_FALSE(opaque(data.campaigns[2].pictures[1].rgba));  // its own mask fits
  // A colour blob in an unknown format or wider than kMaxSide leaves that picture empty, while the
  // other picture of the same campaign is still decoded.
  EXPECT_TRUE(data.campaigns[5].pictures[0].rgba.Empty());
  EXPECT_TRUE(data.campaigns[6].pictures[1].rgba.Empty());
  EXPECT_FALSE(data.campaigns[6].pictures[0].rgba.Empty());
}

TEST(CampaignFileRead, OtherVersionsCountsPastTheEndAndEveryCutAreRefused) {
  const std::vector<uint8_t> good = profiletest::TwoCampaigns();
  CampaignData data;
  std::string error;
  // Each proper prefix of a valid file, from zero bytes up, must be refused, and the output must
  // be left with no campaigns.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(ReadCampaignFile(std::span(good).first(cut), data, error)) << "cut at " << cut;
    EXPECT_TRUE(data.campaigns.empty());
  }
  // The version is the 32-bit field at byte 5; each value tried here must fail with an error that
  // names the version.
  for (const uint32_t version : {0u, 2u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> other = good;
    ByteWriter patch(other.data() + 5, 4);
    patch.U32(version);
    EXPECT_FALSE(ReadCampaignFile(other, data, error));
    EXPECT_NE(error.find("version"), std::string::npos) << error;
  }
  // A picture size and a level count far beyond the bytes left.
  std::vector<uint8_t> bigBlob = good;
  ByteWriter blob(bigBlob.data() + 10, 4);
  blob.U32(0xFFFFFFF0u);
  EXPECT_FALSE(ReadCampaignFile(bigBlob, data, error));

  // One campaign with no pictures and one level; its 16-bit level count is set to 65535, far
  // beyond the bytes that follow.
  const std::vector<content::CampaignEntry> noPictures = {content::CampaignEntry{{}, {{"a", "a.tsc", 1, 2}}}};
  std::vector<uint8_t> bigCount = content::EncodeCampaignFile(noPictures);
  ByteWriter count(bigCount.data() + 10 + 16, 2);
  count.U16(0xFFFF);
  EXPECT_FALSE(ReadCampaignFile(bigCount, data, error));
  EXPECT_NE(error.find("levels"), std::string::npos) << error;
}

TEST(CampaignFileRead, AnEmptyListIsACampaignFileWithoutCampaigns) {
  CampaignData data;
  std::string error;
  ASSERT_TRUE(ReadCampaignFile(content::EncodeCampaignFile({}), data, error)) << error;
  EXPECT_TRUE(data.campaigns.empty());
}

}  // namespace
