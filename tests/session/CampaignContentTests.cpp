// The shipped campaigns: the description parses, the build's campaign.cpg holds two
// campaigns (three levels and one) whose check values are those of their entry files, with
// pictures, and every level is a scenario the engine's reader takes; beside the levels lie
// the pictures, sounds and icons their files name, as beside the demo.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "CampaignContent.h"
#include "TestSupport.h"
#include "host/ScenarioEntryFile.h"
#include "session/CampaignFile.h"
#include "sim/TileMap.h"
#include "sys/Files.h"
#include "writers/TscWriter.h"

namespace {

TEST(CampaignContent, TheBuildWroteTwoCampaignsWithTheirLevelsCheckValuesAndPictures) {
  const std::string bin = VORLEN_BIN_FOLDER;
  CampaignData data;
  std::string error;
  ASSERT_TRUE(LoadCampaignFile(bin + "/campaign.cpg", data, error)) << error;
  ASSERT_EQ(data.campaigns.size(), 2u);
  EXPECT_EQ(data.campaigns[0].levels.size(), 3u);
  EXPECT_EQ(data.campaigns[1].levels.size(), 1u);
  EXPECT_EQ(data.campaigns[0].levels[0].name, "First Contact");
  EXPECT_EQ(data.campaigns[0].levels[0].file, "campaign/ridge1.tsc");
  for (const CampaignRecord& campaign : data.campaigns) {
    for (const CampaignPicture& picture : campaign.pictures) {
      EXPECT_EQ(picture.rgba.channels, 4);
      EXPECT_GT(picture.rgba.width, 0);
    }
    for (const CampaignLevel& level : campaign.levels) {
      SCOPED_TRACE(level.file);
      const content::FileCheckValues values = content::ComputeFileCheckValues(bin + "/" + level.file);
      EXPECT_NE(values.length, 0u);
      EXPECT_EQ(level.firstCheck, values.sum);
      EXPECT_EQ(level.secondCheck, values.length);
      GameFilesDescription files;
      EXPECT_TRUE(LoadScenarioEntryFile(bin + "/" + level.file, files, error)) << error;
    }
  }
  // The second picture of the first campaign has a transparent corner (its mask).
  EXPECT_EQ(data.campaigns[0].pictures[1].rgba.pixels[3], 0);
}

// The levels are the demo's field: every texture set their tile set names has its first
// colour picture beside the level (without it the ground is drawn blank), and every picture
// and sound written beside the demo (terrain, sky, command icons, unit sounds) lies beside
// the levels too, byte for byte.
TEST(CampaignContent, TheLevelsHaveTheDemosPicturesSoundsAndIconsBesideThem) {
  namespace fs = std::filesystem;
  const std::string bin = VORLEN_BIN_FOLDER;
  CampaignData data;
  std::string error;
  ASSERT_TRUE(LoadCampaignFile(bin + "/campaign.cpg", data, error)) << error;
  std::set<std::string> folders;
  for (const CampaignRecord& campaign : data.campaigns) {
    for (const CampaignLevel& level : campaign.levels) {
      SCOPED_TRACE(level.file);
      const fs::path entry = fs::path(bin) / level.file;
      const fs::path folder = entry.parent_path();
      folders.insert(folder.string());
      GameFilesDescription files;
      ASSERT_TRUE(LoadScenarioEntryFile(entry.string(), files, error)) << error;
      const fs::path tileSetPath = folder / files.entries[GameFilesDescription::TileSet].name;
      std::vector<uint8_t> tileSet;
      ASSERT_TRUE(sys::ReadWholeFile(tileSetPath.string(), tileSet)) << tileSetPath;
      const TileMap::ModelFileSource models = [&folder](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        std::vector<uint8_t> bytes;
        if (!sys::ReadWholeFile((folder / name).string(), bytes)) return std::nullopt;
        return bytes;
      };
      TileMap reader;
      TileMap::TileSetExtras extras;
      ASSERT_TRUE(reader.ReadTileSetBytes(tileSet, models, error, &extras)) << error;
      size_t named = 0;
      for (const std::string& name : extras.tileNames) {
        if (name.empty()) continue;
        ++named;
        EXPECT_TRUE(fs::is_regular_file(folder / (name + "-0-rgb.png"))) << name;
      }
      EXPECT_GT(named, 0u);
    }
  }
  ASSERT_FALSE(folders.empty());
  size_t compared = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(fs::path(bin) / "levels")) {
    const std::string extension = file.path().extension().string();
    if (extension != ".png" && extension != ".ogg") continue;
    ++compared;
    const std::vector<uint8_t> demo = testing_support::ReadBytes(file.path().string());
    for (const std::string& folder : folders)
      EXPECT_EQ(testing_support::ReadBytes(folder + "/" + file.path().filename().string()), demo)
          << folder << " lacks " << file.path().filename();
  }
  EXPECT_GT(compared, 0u);
}

TEST(CampaignContent, DescriptionFaultsAreReportedByLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"pictures p.txt\nlevel a \"A\" red 1 0 blue 1 0\n", "line 2: a level before the first campaign"},
      {"pictures p.txt\ncampaign \"C\"\nlevel a \"A\" red 9 0 blue 1 0\n", "line 3: a side has 0 to 8 riflemen"},
      {"pictures p.txt\ncampaign \"C\"\nlevel ../a \"A\" red 1 0 blue 1 0\n", "line 3: a level file is"},
      {"pictures p.txt\ncampaign \"C\nlevel", "line 2: a text without its closing quote"},
      {"campaign \"C\"\n", "no pictures source named"},
      {"pictures p.txt\nmap x\n", "line 2: unknown statement \"map\""},
      {"pictures p.txt\ncampaign \"C\"\nlevel a \"A\" red 1 0 blue 1 0\nlevel a \"B\" red 1 0 blue 1 0\n",
       "line 4: the level file a is used twice"},
  };
  for (const Case& c : cases) {
    campaign_content::Description description;
    std::string error;
    EXPECT_FALSE(campaign_content::ParseDescription(c.text, description, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::string text;
  ASSERT_TRUE(sys::ReadWholeFile(VORLEN_CAMPAIGN_DESCRIPTION, text));
  campaign_content::Description shipped;
  std::string error;
  ASSERT_TRUE(campaign_content::ParseDescription(text, shipped, error)) << error;
  ASSERT_EQ(shipped.campaigns.size(), 2u);
  EXPECT_EQ(shipped.campaigns[0].levels[2].blue.riflemen, 8u);
  EXPECT_EQ(shipped.campaigns[0].levels[2].blue.walkers, 1u);
}

}  // namespace
