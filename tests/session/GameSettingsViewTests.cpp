// The opened game's scenario settings on the game root: a scenario written with our
// settings writer is opened through the program's screen change, and settings 296-350 and
// the file names hold what was written; the field table writes the same values back.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "TestSupport.h"
#include "config/Configuration.h"
#include "interface/GameSettingsView.h"
#include "interface/InterfaceRoot.h"
#include "platform/startup/ClientProgram.h"
#include "session/LoadingScreen.h"
#include "session/PendingRequest.h"
#include "session/ScenarioFiles.h"
#include "host/ScenarioEntryFile.h"
#include "writers/ScnWriter.h"

namespace {

// Builds the scenario that SetUp writes to demo.scn. Values differ within each group, so a setting
// read from a neighbouring field fails its check. Player 1 gets only its presence and a label.
content::ScnFile Written() {
  content::ScnFile s;
  s.jumpCooldown = 41;
  s.ticksPerSecond = 12.5f;
  s.scriptTableSize1 = 3001;
  s.scriptTableSize2 = 10002;
  s.extraUpdaterCount = 2;
  s.updaterFactor = 1.25f;
  s.timelineLength = 500;
  s.horizon = 50;
  s.headerValue10 = 7;
  s.headerValue11 = 8;
  s.newObjectMarkingTime = 9;
  s.window = 25;
  s.typeTableValue = 0xFFFE;  // shown signed: -2
  s.scenarioFileName = "demo.tsc";
  s.globalScriptFileName = "global.bin";
  s.environment = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
  s.environmentValue = 3;
  // The setup bytes run 10 to 21 in order. HoldTheWrittenValues reads them back through settings
  // 296 to 307 in a non-linear order, with byte 0 at 296.
  for (uint8_t i = 0; i < 12; ++i) s.setupBytes[i] = static_cast<uint8_t>(10 + i);
  content::ScnPlayer& p = s.players[0];
  p.present = 1;
  p.playerBytes = {21, 22, 23};
  p.label = "Blue";
  p.description = "The blue side";
  p.fileName = "blue.bin";
  p.power = 101;
  p.materials = 102;
  p.reserveSoldiers = 103;
  p.rareMaterials = 104;
  p.allyMask = 5;
  p.resourceValueB = 6;
  p.cust1 = 107;
  p.cust2 = 0xFFFFFFFF;  // keeps its bits: -1
  // The 0x8000 in the last slot comes back as -32768 in setting 350.
  p.cust3to7 = {1, 2, 3, 4, 0x8000};
  p.energyRate = 0.75f;
  p.energyStart = 100;
  p.energyMaximum = 200;
  // Player 1's label is what ShowPlayerSettings(root, 1, ...) must put into setting 331.
  s.players[1].present = 1;
  s.players[1].label = "Red";
  return s;
}

class GameSettingsOnTheRoot : public ::testing::Test {
 protected:
  // The steps run in this order: copy the demo folder, overwrite its demo.scn, and rewrite
  // demo.tsc from itself so its index matches the new file. Then read the configuration, open the
  // first screen and point the session at the scenario. Running the kScenario request opens the
  // game, and root and game exist only after that.
  void SetUp() override {
    // PendingRequest is shared global state. It is cleared here so a request left by an earlier
    // test does not run.
    PendingRequest = 0;
    std::filesystem::copy(std::string(VORLEN_DEMO_FOLDER), folder / "demo", std::filesystem::copy_options::recursive);
    ASSERT_TRUE(content::WriteScnFile(folder / "demo/demo.scn", Written()));
    // The index takes the new file's check values.
    GameFilesDescription files;
    std::string error;
    ASSERT_TRUE(LoadScenarioEntryFile(folder / "demo/demo.tsc", files, error)) << error;
    files.path = folder / "demo/demo.tsc";
    ASSERT_TRUE(WriteTscFile(files, folder / "demo/demo.tsc"));
    configuration = Configuration::ReadFromFolder(folder.Path());
    program = std::make_unique<ClientProgram>(configuration, 0);
    program->session->launchStandIn = [](bool) { return std::nullopt; };
    program->windowGeometry = [] { return WindowGeometry{800, 600, 0, 0}; };
    program->OpenFirstScreen(nullptr, false);
    program->session->SetScenarioFile(folder / "demo/demo.tsc");
    // An empty read error means the session accepted the rewritten demo.tsc before the request
    // runs.
    ASSERT_EQ(program->session->ScenarioReadError(), "");
    PendingRequest = RequestCode::kScenario;
    program->RunPendingRequest();
    ASSERT_TRUE(program->root && program->game);
  }
  // This resets the globals that SetUp and the loading screen change back to their starting
  // values: no request, base 0 and span 1.
  void TearDown() override {
    PendingRequest = 0;
    LoadingProgressBase = 0.0f;
    LoadingProgressSpan = 1.0f;
  }
  int32_t Int(uint16_t n) { return program->root->SettingAt(n)->GetInt(); }
  float Float(uint16_t n) { return program->root->SettingAt(n)->GetFloat(); }
  // Returns an empty string when the setting holds no string, so a setting of the wrong type fails
  // the comparison instead of being dereferenced.
  std::string Text(uint16_t n) {
    const std::string* text = program->root->SettingAt(n)->GetString();
    return text != nullptr ? *text : std::string();
  }

  testing_support::TempDir folder;
  Configuration configuration;
  std::unique_ptr<ClientProgram> program;
};

TEST_F(GameSettingsOnTheRoot, HoldTheWrittenValues) {
  const std::vector<int32_t> bytes = {Int(296), Int(297), Int(298), Int(301), Int(302), Int(303),
                                      Int(299), Int(300), Int(305), Int(306), Int(307), Int(304)};
  EXPECT_EQ(bytes, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  EXPECT_EQ(Int(308), 41);
  EXPECT_EQ(Float(309), 12.5f);
  EXPECT_EQ(Int(310), 3001);
  EXPECT_EQ(Int(311), 10002);
  EXPECT_EQ(Int(312), 2);
  EXPECT_EQ(Float(313), 1.25f);
  EXPECT_EQ((std::vector<int32_t>{Int(314), Int(315), Int(316), Int(317), Int(318)}),
            (std::vector<int32_t>{500, 50, 7, 8, 9}));
  // typeTableValue 0xFFFE shows as -2 in the setting.
  EXPECT_EQ(Int(319), -2);
  EXPECT_EQ(Text(320), "demo.tsc");
  EXPECT_EQ(Text(321), "global.bin");
  EXPECT_EQ((std::vector<float>{Float(322), Float(323), Float(324), Float(325), Float(326)}),
            (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f}));
  EXPECT_EQ(Int(327), 3);
  EXPECT_EQ(Int(328), 0);
  EXPECT_EQ(Int(329), 0);
  // Player 0.
  EXPECT_EQ(Int(330), 1);
  EXPECT_EQ(Text(331), "Blue");
  EXPECT_EQ((std::vector<int32_t>{Int(332), Int(333), Int(334)}), (std::vector<int32_t>{21, 22, 23}));
  EXPECT_EQ(Text(335), "The blue side");
  EXPECT_EQ((std::vector<int32_t>{Int(336), Int(337), Int(338), Int(339), Int(340), Int(341)}),
            (std::vector<int32_t>{101, 102, 103, 104, 5, 6}));
  EXPECT_EQ(Text(342), "blue.bin");
  EXPECT_EQ(Int(343), 107);
  // cust2 0xFFFFFFFF shows as -1 because the setting keeps its bits.
  EXPECT_EQ(Int(344), -1);
  EXPECT_EQ(Float(345), 0.75f);
  EXPECT_EQ((std::vector<int32_t>{Int(346), Int(347), Int(348), Int(349), Int(350)}),
            (std::vector<int32_t>{1, 2, 3, 4, -32768}));
  // The game's files in their slots, the scenario's name, the time rate; no replay warning.
  const GameFilesDescription& files = program->game->Files();
  EXPECT_EQ(Text(512), files.path);
  // The six file slots in these settings match files.entries[0..5] in this order. The last one,
  // 509, is the scenario data file.
  const std::vector<std::string> names = {Text(496), Text(516), Text(517), Text(506), Text(518), Text(509)};
  for (size_t slot = 0; slot < 6; ++slot) EXPECT_EQ(names[slot], files.entries[slot].name) << slot;
  EXPECT_EQ(Text(509), "demo.scn");
  EXPECT_EQ(Text(190), "demo");
  EXPECT_EQ(Float(48), 1.0f);
  EXPECT_EQ(Int(207), 0);
  EXPECT_EQ(program->root->SettingAt(212)->Type(), Setting::kInt) << "no replay warning";
}

// Switches the shown player, ignores indices with no player, and then checks that
// ApplyGameSettings rebuilds the scenario from the root's settings.
TEST_F(GameSettingsOnTheRoot, AnotherPlayerIsShownAndTheTableWritesBack) {
  InterfaceRoot& root = *program->root;
  const ScenarioSettings& scenario = program->game->Scenario();
  ShowPlayerSettings(root, 1, scenario);
  EXPECT_EQ(Text(331), "Red");
  // Index 15 and index -1 both leave the shown fields at player 1's values.
  ShowPlayerSettings(root, 15, scenario);  // no such player: nothing changes
  ShowPlayerSettings(root, -1, scenario);
  EXPECT_EQ(Text(331), "Red");

  // copy starts default-constructed, so every field checked below must come from the settings
  // table.
  ScenarioSettings copy;
  // Player 0 goes back into both the shown-player setting and the shown fields before applying,
  // since the player checks below compare copy.players[0].
  root.SetSettingInt(GameSettingIndex::kShownPlayer, 0);
  ShowPlayerSettings(root, 0, scenario);
  ApplyGameSettings(root, copy);
  EXPECT_EQ(copy.jumpCooldown, scenario.jumpCooldown);
  // The table writes the raw 16 bits back: 0xFFFE, not -2.
  EXPECT_EQ(copy.typeTableValue, 0xFFFE);
  EXPECT_EQ(copy.environment, scenario.environment);
  EXPECT_EQ(copy.setup.e, scenario.setup.e);
  EXPECT_EQ(copy.globalScriptFileName, "global.bin");
  EXPECT_EQ(copy.players[0].cust2, 0xFFFFFFFFu);
  EXPECT_EQ(copy.players[0].cust3to7, scenario.players[0].cust3to7);
  EXPECT_EQ(copy.players[0].label, "Blue");
  EXPECT_EQ(copy.players[0].energyRate, 0.75f);
  // Out-of-range numbers saturate at their field's bounds.
  root.SetSettingInt(327, -5);
  root.SetSettingInt(296, 1000);
  ApplyGameSettings(root, copy);
  EXPECT_EQ(copy.environmentValue, 0);
  EXPECT_EQ(copy.setup.e[0], 255);
}

}  // namespace
