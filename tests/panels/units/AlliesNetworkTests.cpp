// The allies panel in a two-human network game on loopback: the host's session hosts the
// demo, the joiner's session joins through the lobby, the host launches the engine and both
// join it, each with its own client game. A click on the host's allies row and setting 34
// offer the alliance to the joiner; then the host's line reads "offering alliance" and the
// joiner's "requested alliance".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../../session/LobbySupport.h"
#include "TestSupport.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "net/MessageClient.h"
#include "panels/PlayerPanels.h"
#include "session/ClientGame.h"
#include "session/PendingRequest.h"
#include "sys/Files.h"
#include "world/GameMap.h"
#include "world/UnitTable.h"

using lobbytest::HostJoinAndLaunch;
using lobbytest::Peer;
using lobbytest::PumpUntil;

namespace {

// World updates (whose player items carry the rows' relation masks) into a side's unit table.
struct TableOutlet : ClientGameOutlet {
  world::UnitTable* table = nullptr;
  void ApplyWorldUpdate(uint8_t, int mode, uint32_t tick, std::span<const uint8_t> data, double clock) override {
    table->ApplyWorldUpdate(data, mode == 1, clock, tick);
  }
  void EndWorldFrame() override { table->EndFrame(false); }
};

TEST(AlliesNetwork, RowClickAndSetting34OfferTheAllianceToTheJoiner) {
  testing_support::TempDir home;
  testing_support::UseProgramHome(home.Path());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(VORLEN_BIN_FOLDER);
  {
    Peer host("Hosting", testing_support::FreePort()), ann("Joining");
    host.session = std::make_unique<GameSession>(
        [&] {
          GameSessionSettings s = host->Settings();
          s.enginePath = VORLEN_TIDEWARDEN;
          return s;
        }(),
        0,
        SessionLinks{{}, &host.pending, [&](uint16_t n, int32_t v) { host.numbers[n] = v; },
                     [&](uint16_t n, const std::string& t) { host.texts[n] = t; }, {}, {}, nullptr});
    host->profileName = "Hosting";
    ASSERT_NO_FATAL_FAILURE(HostJoinAndLaunch(host, ann, "levels/demo.tsc", "Allies"));
    const uint32_t hostSeat = host->localPlayer, annSeat = ann->localPlayer;
    ASSERT_NE(hostSeat, annSeat);

    // A client game per side over its own engine link.
    std::string error;
    std::unique_ptr<ClientGame> hostGame = ClientGame::Open("levels/demo.tsc", false, true, error);
    ASSERT_TRUE(hostGame) << error;
    std::unique_ptr<ClientGame> annGame = ClientGame::Open("levels/demo.tsc", false, true, error);
    ASSERT_TRUE(annGame) << error;
    hostGame->SetScenario(host->Scenario(), hostSeat);
    annGame->SetScenario(host->Scenario(), annSeat);
    const auto& entries = hostGame->Files().entries;
    std::unique_ptr<GameMap> map = GameMap::LoadScenarioMap(hostGame->Folder(), entries[GameFilesDescription::MapFile].name,
                                                            entries[GameFilesDescription::TileSet].name, false, error);
    ASSERT_TRUE(map) << error;
    const uint32_t players = static_cast<uint32_t>(host->Scenario().PlayerCount());
    world::UnitTable hostTable(map->Width(), map->Height(), map->LevelCount(), players, nullptr,
                               &hostGame->LocalPlayer(), host->Scenario().setup);
    world::UnitTable annTable(map->Width(), map->Height(), map->LevelCount(), players, nullptr, &annGame->LocalPlayer(),
                              host->Scenario().setup);
    TableOutlet hostOutlet, annOutlet;
    hostOutlet.table = &hostTable;
    annOutlet.table = &annTable;
    hostGame->SetOutlet(&hostOutlet);
    annGame->SetOutlet(&annOutlet);
    MessageClient hostLink, annLink;
    ASSERT_TRUE(host->ConnectToEngine(hostLink, host->Signature()));
    hostGame->SetEngine(&hostLink);
    ASSERT_TRUE(ann->ConnectToEngine(annLink, ann->Signature()));
    annGame->SetEngine(&annLink);
    const LocalPlayerState& hostPlayer = hostGame->LocalPlayer();
    const LocalPlayerState& annPlayer = annGame->LocalPlayer();
    auto pump = [&](const std::function<bool()>& done, int ms) {
      return PumpUntil(
          {&host, &ann},
          [&] {
            hostGame->Update();
            annGame->Update();
            return done();
          },
          ms);
    };
    // Both rosters name both players; the host lists the joiner only.
    ASSERT_TRUE(pump([&] { return !hostPlayer.displayNames[annSeat].empty() && !annPlayer.displayNames[hostSeat].empty(); },
                     15000));
    EXPECT_EQ(panels::ListedPlayers(hostPlayer), std::vector<uint32_t>{annSeat});
    EXPECT_EQ(panels::ListedPlayers(annPlayer), std::vector<uint32_t>{hostSeat});
    EXPECT_EQ(panels::AlliesLine(hostPlayer, annSeat).rfind("Joining: enemy", 0), 0u) << panels::AlliesLine(hostPlayer, annSeat);

    // The host's interface: the allies panel and the reactions over the host's game.
    InterfaceRoot root(400, 300, "allies.skn", 0, 0, 1.0f, 700);
    SkinFile skin;
    skin.designWidth = 400;
    skin.designHeight = 300;
    skin.settingCount = 700;
    root.BuildFromSkin(skin, nullptr);
    root.inGame = true;
    root.localPlayer = &hostGame->LocalPlayer();
    root.reactionLinks.session = host.session.get();
    root.reactionLinks.engineLink = &hostLink;
    root.reactionLinks.game = hostGame.get();
    panels::UI_Allies allies(root);
    allies.fixedLineHeight = 16;
    panels::PanelDrawList list;
    allies.BuildDrawList(0, 0, 200, 60, list);
    root.mouseX = 20;
    root.mouseY = 10;
    ASSERT_EQ(allies.RowAtMouse(), 1);
    allies.OnLeftButtonDown(false);
    ASSERT_EQ(hostPlayer.alliesPanelPlayer, static_cast<int32_t>(annSeat));
    root.SettingAt(34)->SetIntRaw(1);
    BuiltInReactions::Run(root);
    EXPECT_FALSE(root.SettingBool(34));
    const bool offered = pump(
        [&] {
          return panels::AlliesLine(hostPlayer, annSeat).find("offering alliance") != std::string::npos &&
                 panels::AlliesLine(annPlayer, hostSeat).find("requested alliance") != std::string::npos;
        },
        15000);
    EXPECT_TRUE(offered) << panels::AlliesLine(hostPlayer, annSeat) << " / " << panels::AlliesLine(annPlayer, hostSeat);
    hostGame->SetEngine(nullptr);
    annGame->SetEngine(nullptr);
    hostGame->SetOutlet(nullptr);
    annGame->SetOutlet(nullptr);
    hostLink.Close();
    annLink.Close();
    host->StopEngine();
  }
  std::filesystem::current_path(previous);
}

}  // namespace
