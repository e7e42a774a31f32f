// The network games' list and the lobby's seat list between two sessions in one process on
// loopback, over a three-player copy of the demo: the joiner clicks the host's row and joins
// (197), chooses the third seat (192), and both seat lists show the joiner there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../session/LobbySupport.h"
#include "TestSupport.h"
#include "host/ScenarioEntryFile.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "interface/ListWindows.h"
#include "net/MessageClient.h"
#include "session/PendingRequest.h"
#include "session/ScenarioFiles.h"

using lobbytest::EntryOf;
using lobbytest::Peer;
using lobbytest::PumpUntil;

namespace {

constexpr float kLine = 20.0f;

// 800 x 600 pixels over the same design area, with the list windows of the main menu.
std::unique_ptr<InterfaceRoot> MenuRoot(GameSession& session) {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  auto root = std::make_unique<InterfaceRoot>(800, 600, "lobby.skn", 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, nullptr);
  root->reactionLinks.session = &session;
  BuildListWindows(*root);
  for (uint32_t id : {51u, 52u}) ListWindow(*root, id)->fixedLineHeight = kLine;
  return root;
}

// Clicks row `row` of a list drawn at (100, 50), 300 x 300.
void ClickRow(InterfaceRoot& root, uint32_t id) {
  root.GetBuiltInWindow(id)->OnLeftButtonDown(false);
}
void MouseOnRow(InterfaceRoot& root, int row) {
  root.mouseX = 150;
  root.mouseY = static_cast<int32_t>(50 + row * kLine + kLine / 2);
}

class ListsLobby : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    previous = std::filesystem::current_path();
    // A copy of the demo whose scenario settings hold a third player.
    std::filesystem::copy(std::string(VORLEN_BIN_FOLDER) + "/levels", work.Path() + "/levels",
                          std::filesystem::copy_options::recursive);
    std::filesystem::current_path(work.Path());
    GameFilesDescription signature;
    ScenarioSettings header;
    std::string error;
    ASSERT_TRUE(LoadScenarioEntryFile("levels/demo.tsc", signature, error)) << error;
    const std::string scn = signature.entries[GameFilesDescription::ScenarioSettingsFile].name;
    ASSERT_TRUE(LoadScenarioSettings("levels/" + scn, header, error)) << error;
    int present = 0, firstAbsent = -1, firstPresent = -1;
    for (int p = 0; p < 15; ++p) {
      if (header.players[static_cast<size_t>(p)].present) {
        ++present;
        if (firstPresent < 0) firstPresent = p;
      } else if (firstAbsent < 0) {
        firstAbsent = p;
      }
    }
    ASSERT_EQ(present, 2);
    ASSERT_EQ(firstAbsent, 2) << "the demo's players are records 0 and 1";
    header.players[2] = header.players[static_cast<size_t>(firstPresent)];
    header.players[2].label = "Third";
    ASSERT_TRUE(WriteScnFile(header, work.Path() + "/levels", work.Path() + "/levels/" + scn));
  }
  void TearDown() override {
    PendingRequest = RequestCode::kNone;
    std::filesystem::current_path(previous);
  }
  void Frame(InterfaceRoot& root) {
    now += 16;
    root.settingsChanged = true;
    root.ApplySettingChanges(now);
  }

  testing_support::TempDir work;
  std::filesystem::path previous;
  uint32_t now = 0;
};

TEST_F(ListsLobby, JoinFromTheListAndChooseTheThirdSeat) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", "levels/demo.tsc", "Three", false));
  ASSERT_EQ(host->Scenario().PlayerCount(), 3);
  auto hostRoot = MenuRoot(*host);
  auto annRoot = MenuRoot(*ann);
  MessageClient annNetwork;
  annRoot->reactionLinks.engineLink = &annNetwork;

  // The host's game in the joiner's list; a click on its row makes it joinable.
  ann->AddGameListEntry(EntryOf(host, "levels/demo.tsc"));
  annRoot->GetBuiltInWindow(51)->Draw(100, 50, 300, 300);
  MouseOnRow(*annRoot, 0);
  ClickRow(*annRoot, 51);
  EXPECT_EQ(ListWindow(*annRoot, 51)->selected, 0);
  EXPECT_TRUE(annRoot->SettingBool(UI_ServerList::kJoinable));
  annRoot->SetSettingInt(197, 1);
  Frame(*annRoot);
  EXPECT_EQ(annRoot->SettingAt(198)->GetInt(), 1);
  EXPECT_EQ(annRoot->SettingAt(53)->GetInt(), 0);
  // The joiner's seat list has a row for the third seat once the host's line for it came.
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] {
    return host->connectionPlayer[1] == 1 && ann->PlayerNames()[1] == "Ann" && !ann->DisplayLines()[2].empty();
  }));

  // Seat row 2, then 192: the host moves the joiner there.
  annRoot->GetBuiltInWindow(52)->Draw(100, 50, 300, 300);
  MouseOnRow(*annRoot, 2);
  ClickRow(*annRoot, 52);
  ASSERT_EQ(ListWindow(*annRoot, 52)->selected, 2);
  annRoot->SetSettingInt(192, 1);
  Frame(*annRoot);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] == 2 && ann->PlayerNames()[2] == "Ann"; }));
  for (Peer* peer : {&host, &ann}) {
    const std::string& line = (*peer)->DisplayLines()[2];
    EXPECT_EQ(line, "Third:  Ann") << (peer == &host ? "host" : "joiner");
  }
  // Both seat lists draw the scenario's three seats as their rows, and no empty ones below.
  for (InterfaceRoot* root : {hostRoot.get(), annRoot.get()}) {
    root->GetBuiltInWindow(52)->Draw(100, 50, 300, 300);
    EXPECT_EQ(ListWindow(*root, 52)->itemCount, 3) << (root == hostRoot.get() ? "host" : "joiner");
  }
}

}  // namespace
