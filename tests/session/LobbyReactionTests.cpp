// The lobby's reactions on GL-free roots, one for the host and one for the joiner, their
// sessions on loopback: 181 answers the password challenge with its text, 193 toggles
// ready, 194 starts the game only at the host once all are ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "SkinWindows.h"
#include "LobbySupport.h"
#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "session/PendingRequest.h"

using lobbytest::EntryOf;
using lobbytest::Peer;
using lobbytest::PumpFor;
using lobbytest::PumpUntil;

namespace {

std::unique_ptr<InterfaceRoot> ProbeRoot(GameSession& session) {
  auto root = skin_windows::EmptyRoot();
  root->reactionLinks.session = &session;
  return root;
}

std::string TextOf(InterfaceRoot& root, uint16_t n) {
  const std::string* text = root.SettingAt(n) ? root.SettingAt(n)->GetString() : nullptr;
  return text ? *text : std::string();
}

class LobbyReactions : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
  }
  void TearDown() override {
    PendingRequest = RequestCode::kNone;
    std::filesystem::current_path(previous);
  }
  void Frame(InterfaceRoot& root) {
    now += 16;
    root.ApplySettingChanges(now);
  }
  void Raise(InterfaceRoot& root, uint16_t n) { root.SetSettingInt(n, 1); }

  std::filesystem::path previous;
  uint32_t now = 0;
};

TEST_F(LobbyReactions, PasswordThroughTheSettingsText) {
  struct Case {
    const char* typed;
    bool joins;
  };
  for (const Case& c : {Case{"letmein", true}, Case{"guess", false}}) {
    SCOPED_TRACE(c.typed);
    Peer host("Host"), ann("Ann");
    ASSERT_TRUE(host->HostGame("letmein", "levels/demo.tsc", "Locked", false));
    auto root = ProbeRoot(*ann);
    ASSERT_TRUE(ann->JoinGame(EntryOf(host, "levels/demo.tsc")));
    ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return ann.numbers[180] == 1; }));
    root->SetSettingString(181, c.typed);
    Frame(*root);
    EXPECT_EQ(root->SettingAt(181)->GetInt(), 0);
    if (c.joins) {
      EXPECT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] >= 0; }));
    } else {
      ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
      EXPECT_EQ(ann.texts[54], "Incorrect password");
      // The question ended with the lobby: the page no longer asks for a password.
      EXPECT_EQ(ann.numbers[180], 0);
    }
  }
}

// Ready (193) and Take seat (192) outside a hosted or joined game have no lobby to act in:
// they say so beside the page's heading instead of doing nothing.
TEST_F(LobbyReactions, ReadyAndTakeSeatOutsideAGameSaySo) {
  for (uint16_t n : {193, 192}) {
    SCOPED_TRACE(n);
    Peer alone("Alone");
    auto root = ProbeRoot(*alone);
    Raise(*root, n);
    Frame(*root);
    EXPECT_EQ(root->SettingAt(n)->GetInt(), 0);
    EXPECT_EQ(TextOf(*root, 199), "Host or join a game first");
    EXPECT_FALSE(alone->Hosting());
  }
}

// A refusal beside the page's heading goes once a lobby is joined: "Host or join a game first"
// left from a Ready pressed too early would otherwise stay over the seats of the game just
// joined, as if the join had failed.
TEST_F(LobbyReactions, JoiningClearsAnEarlierRefusal) {
  Peer host("Host"), ann("Ann");
  auto root = ProbeRoot(*ann);
  ann.onText = [&](uint16_t n, const std::string& text) { root->SetSettingString(n, text); };
  Raise(*root, 193);
  Frame(*root);
  ASSERT_EQ(TextOf(*root, 199), "Host or join a game first");
  ASSERT_TRUE(host->HostGame("", "levels/demo.tsc", "Open", false));
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, "levels/demo.tsc")));
  EXPECT_EQ(TextOf(*root, 199), "");
}

TEST_F(LobbyReactions, ReadyAndStartOnlyAtTheHost) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", "levels/demo.tsc", "Open", false));
  auto hostRoot = ProbeRoot(*host);
  auto annRoot = ProbeRoot(*ann);
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, "levels/demo.tsc")));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->connectionPlayer[1] >= 0; }));
  const size_t hostSeat = static_cast<size_t>(host->connectionPlayer[0]);
  const size_t annSeat = static_cast<size_t>(host->connectionPlayer[1]);

  // Not all ready: 194 asks for nothing, and says why beside the page's heading.
  Raise(*hostRoot, 194);
  Frame(*hostRoot);
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_EQ(hostRoot->SettingAt(194)->GetInt(), 0);
  EXPECT_EQ(host.texts[199], "Not every player is ready: each one presses Ready first");

  // The host gets ready: Ann is not yet, the text stays; once she is, it goes by itself.
  Raise(*hostRoot, 193);
  Frame(*hostRoot);
  EXPECT_TRUE(host->Ready()[hostSeat]);
  host->Update();
  EXPECT_EQ(host.texts[199], "Not every player is ready: each one presses Ready first");
  Raise(*annRoot, 193);
  Frame(*annRoot);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host->Ready()[annSeat] && ann->Ready()[annSeat]; }));
  EXPECT_TRUE(host->AllPlayersReady());
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return host.texts[199].empty(); }))
      << "the refusal no longer holds: " << host.texts[199];

  // The joiner's 194 starts nothing and says who does; the host's asks for the hosted game.
  Raise(*annRoot, 194);
  Frame(*annRoot);
  EXPECT_EQ(PendingRequest, RequestCode::kNone);
  EXPECT_EQ(TextOf(*annRoot, 199), "Only the host of a game starts it");
  Raise(*hostRoot, 194);
  Frame(*hostRoot);
  EXPECT_EQ(PendingRequest, RequestCode::kHostedGame);

  // 193 again: not ready any more at both ends.
  PendingRequest = RequestCode::kNone;
  Raise(*annRoot, 193);
  Frame(*annRoot);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !host->Ready()[annSeat] && !ann->Ready()[annSeat]; }));
  EXPECT_FALSE(host->AllPlayersReady());
}

}  // namespace
