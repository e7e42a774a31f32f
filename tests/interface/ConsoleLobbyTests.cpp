// The console in a lobby and in the community chat: two game sessions on loopback (the host's
// commands /connections, /ban, /unban and /kick, and a joiner's chat), and two community chat
// clients on Debian's ngircd (a typed line sent by reaction 150 reaches the other client as
// one message and shows in the sender's chat output).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LobbySupport.h"
#include "SkinWindows.h"
#include "IrcServer.h"
#include "TestSupport.h"
#include "interface/BuiltInReactions.h"
#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "session/CommunityChat.h"
#include "session/PendingRequest.h"
#include "sys/Process.h"

using lobbytest::EntryOf;
using lobbytest::Peer;
using lobbytest::PumpUntil;

namespace {

const char* kDemo = "levels/demo.tsc";

std::unique_ptr<InterfaceRoot> ProbeRoot() {
  auto root = skin_windows::EmptyRoot();
  return root;
}

// Types the line into the root's input with Enter's carriage return and raises `reaction`.
void TypeAndSubmit(InterfaceRoot& root, const std::string& line, uint16_t reaction, uint32_t& nowMs) {
  root.SetSettingBool(147, 1);
  for (char c : line + "\r") root.ConsoleTypeCharacter(static_cast<uint8_t>(c));
  root.SetSettingBool(reaction, 1);
  nowMs += 16;
  root.ApplySettingChanges(nowMs);
}

std::vector<std::string> Lines(const TextRing& ring) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < ring.CurrentLine(); ++i) lines.emplace_back(ring.Line(i));
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ConsoleLobby : public ::testing::Test {
 protected:
  void SetUp() override {
    PendingRequest = RequestCode::kNone;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(VORLEN_BIN_FOLDER);
  }
  void TearDown() override {
    std::filesystem::current_path(previous);
    PendingRequest = RequestCode::kNone;
  }
  bool Join(Peer& joiner, Peer& host) {
    if (!joiner->JoinGame(EntryOf(host, kDemo))) return false;
    return PumpUntil({&host, &joiner}, [&] { return host->GetPlayerAddress(SeatOf(host, joiner.session->profileName)) == "127.0.0.1"; });
  }
  static int SeatOf(Peer& host, const std::string& name) {
    for (int p = 0; p < 15; ++p)
      if (host->PlayerNames()[static_cast<size_t>(p)] == name) return p;
    return -1;
  }
  std::vector<std::string> Run(InterfaceRoot& root, const std::string& line) {
    ConsoleOutput(root)->Clear();
    TypeAndSubmit(root, line, 148, nowMs);
    return Lines(ConsoleOutput(root)->ring);
  }

  std::filesystem::path previous;
  uint32_t nowMs = 1000;
};

TEST_F(ConsoleLobby, HostCommandsBanUnbanListAndKick) {
  Peer host("Host"), ann("Ann");
  ASSERT_TRUE(host->HostGame("", kDemo, "Console lobby", false));
  auto root = ProbeRoot();
  root->reactionLinks.session = host.session.get();

  // A banned address cannot join; unbanned it can.
  EXPECT_EQ(Run(*root, "/ban 127.0.0.1"), (std::vector<std::string>{"> ban 127.0.0.1", "Banned 127.0.0.1"}));
  ASSERT_TRUE(ann->JoinGame(EntryOf(host, kDemo)));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.texts[54], "Your network address has been banned by the game host");
  EXPECT_EQ(SeatOf(host, "Ann"), -1);
  EXPECT_EQ(Run(*root, "/listbanned"), (std::vector<std::string>{"> listbanned", "Banned addresses:", "127.0.0.1"}));
  EXPECT_EQ(Run(*root, "/unban 127.0.0.1"), (std::vector<std::string>{"> unban 127.0.0.1", "Unbanned 127.0.0.1"}));
  EXPECT_EQ(Run(*root, "/listbanned"), (std::vector<std::string>{"> listbanned", "Banned addresses:"}));
  ann.texts.clear();
  ASSERT_TRUE(Join(ann, host));
  const int annSeat = SeatOf(host, "Ann");

  const std::vector<std::string> connections = Run(*root, "/connections");
  ASSERT_GE(connections.size(), 3u);
  EXPECT_EQ(connections[0], "> connections");
  EXPECT_EQ(connections[1], "address : player # : name");
  EXPECT_TRUE(Has(connections, "127.0.0.1 : /" + std::to_string(annSeat + 1) + " : Ann"));

  // The joiner's chat reaches the host under its name.
  auto annRoot = ProbeRoot();
  annRoot->reactionLinks.session = ann.session.get();
  TypeAndSubmit(*annRoot, "hello host", 148, nowMs);
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return Has(host.chat, "Ann: hello host"); }));

  // The kick: the joiner is told why, its seat goes to the AI.
  EXPECT_EQ(Run(*root, "/kick Ann bye"), (std::vector<std::string>{"> kick Ann bye"}));
  ASSERT_TRUE(PumpUntil({&host, &ann}, [&] { return !ann->LobbyClientOpen(); }));
  EXPECT_EQ(ann.texts[54], "Kicked from server: bye\n");
  EXPECT_EQ(host->PlayerNames()[static_cast<size_t>(annSeat)], "\\AI/");
}

// --- The community chat on ngircd

TEST(ConsoleCommunityChat, ATypedLineReachesTheOtherPlayerAsOneMessage) {
  testing_support::TempDir folder;
  IrcServer server(folder);
  ASSERT_TRUE(server.ready);
  CommunityChat a, b;
  auto rootA = ProbeRoot(), rootB = ProbeRoot();
  rootA->reactionLinks.communityChat = &a;
  rootB->reactionLinks.communityChat = &b;
  // The chat is on (setting 64): the reactions keep the connection.
  rootA->SettingAt(64)->SetIntRaw(1);
  rootB->SettingAt(64)->SetIntRaw(1);
  auto until = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(10000));
    while (std::chrono::steady_clock::now() < deadline) {
      BuiltInReactions::PumpCommunityChat(*rootA);
      BuiltInReactions::PumpCommunityChat(*rootB);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  auto shownA = [&] { return Lines(CommunityChatOutput(*rootA)->ring); };
  auto shownB = [&] { return Lines(CommunityChatOutput(*rootB)->ring); };
  auto both = [&] {
    std::string text = "A:";
    for (const std::string& line : shownA()) text += " [" + line + "]";
    text += "\nB:";
    for (const std::string& line : shownB()) text += " [" + line + "]";
    return text;
  };
  ASSERT_TRUE(a.Connect("127.0.0.1", server.port));
  a.Register("Ann", "Ann");
  a.JoinChannel("#vorlen");
  // Bob comes in only once Ann is in the channel, so that Ann sees him join.
  ASSERT_TRUE(until([&] { return Has(shownA(), "Ann joined"); })) << both();
  ASSERT_TRUE(b.Connect("127.0.0.1", server.port));
  b.Register("Bob", "Bob");
  b.JoinChannel("#vorlen");
  ASSERT_TRUE(until([&] { return Has(shownA(), "Bob joined"); })) << both();

  uint32_t nowMs = 1000;
  rootA->SetSettingBool(151, 0);
  TypeAndSubmit(*rootA, "hi", 150, nowMs);
  EXPECT_EQ(rootA->ConsoleInputLine(), "");
  EXPECT_FALSE(rootA->SettingBool(150));
  EXPECT_TRUE(rootA->SettingBool(151));
  EXPECT_TRUE(Has(shownA(), "> hi"));
  TypeAndSubmit(*rootA, "second", 150, nowMs);  // a marker behind it
  ASSERT_TRUE(until([&] { return Has(shownB(), "Ann: second"); })) << both();
  const std::vector<std::string> lines = shownB();
  const auto hi = std::find(lines.begin(), lines.end(), "Ann: hi");
  ASSERT_NE(hi, lines.end()) << both();
  EXPECT_EQ(*(hi + 1), "Ann: second") << "nothing came between the two messages";
  EXPECT_TRUE(rootB->SettingBool(151));
}

}  // namespace
