// The menus' file lists: order, the levels folder, a profile's saved games, typed save
// names and the save requests on the engine link.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "net/MessageClient.h"
#include "session/FileList.h"
#include "sys/Files.h"

namespace {

using testing_support::WriteFile;

std::vector<std::string> Names(const FileList& list) {
  std::vector<std::string> names;
  for (const FileListEntry& e : list.Entries()) names.push_back(e.name);
  return names;
}

TEST(FileListOrder, CaseInsensitiveEmptyFirstEqualOnesByTheirBytes) {
  FileList list;
  list.SetEntries("f", {{"b", "x"}, {"B", "x"}, {"", "tsc"}, {"a", "x"}, {"C", "x"}, {"_", "x"}, {"Ab", "x"}});
  // "_" (0x5F) sorts before letters once they are lowered (0x61 and up).
  EXPECT_EQ(Names(list), (std::vector<std::string>{"", "_", "a", "Ab", "B", "b", "C"}));
}

// Accented letters sort with their base letters, in either case: "\xc9mile" before "Zo\xeb",
// not after every ASCII name.
TEST(FileListOrder, AccentedNamesSortWithTheirBaseLetters) {
  FileList list;
  list.SetEntries("f", {{"Zo\xeb", "plr"}, {"\xc9mile", "plr"}, {"Fritz", "plr"}, {"\xe9lise", "plr"}, {"Ed", "plr"}});
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Ed", "\xe9lise", "\xc9mile", "Fritz", "Zo\xeb"}));
}

TEST(LevelListScan, ListsScenariosSavesAndReplaysWithTheirExtensionsApart) {
  testing_support::TempDir start;
  const std::string levels = start / "levels";
  sys::MakeDirectories(levels + "/folder.tsc");
  for (const char* file : {"B.tsc", "a.rrp", "c.sts", "d.txt"}) WriteFile(levels + "/" + file, std::string("x"));
  LevelList list(levels);
  EXPECT_EQ(Names(list.List()), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(list.List().Entries()[0].extension, "rrp");
  list.Select(0);
  EXPECT_EQ(list.SelectedPath(), levels + "/a.rrp");
  list.Select(3);
  EXPECT_EQ(list.SelectedPath(), "");
  list.Select(2);
  EXPECT_EQ(list.SelectedPath(), levels + "/c.sts");
  list.Select(-1);
  EXPECT_EQ(list.SelectedPath(), "");
  EXPECT_STREQ(LevelList::kFolder, "./levels");
}

TEST(SavedStates, AProfilesSavesAreThoseEndingInItsNameWithSomethingBefore) {
  testing_support::TempDir profiles;
  for (const char* file : {"first.ann.sts", "Autosave_2026.12.12_10.00.00_demo.ann.sts", ".ann.sts", "x.bann.sts",
                           "ann.sts", "x.ann.plr", "y.default.sts"})
    WriteFile(profiles / file, std::string("x"));
  SavedStateList list;
  list.Refresh(profiles.Path(), "ann");
  EXPECT_EQ(Names(list.List()), (std::vector<std::string>{"Autosave_2026.12.12_10.00.00_demo", "first"}));
  list.SelectPath(1);
  EXPECT_EQ(list.SelectedPath(), profiles / "first.ann.sts");
  const std::vector<uint8_t> over = list.SaveOverPayload(1);
  EXPECT_EQ(std::string(over.begin(), over.end()), profiles / "first.ann.sts" + std::string(1, '\0'));
  EXPECT_TRUE(list.SaveOverPayload(2).empty());

  EXPECT_TRUE(list.DeleteEntry(1));
  EXPECT_FALSE(sys::FileExists(profiles / "first.ann.sts"));
  EXPECT_EQ(list.SelectedPath(), "");
  EXPECT_EQ(list.List().Count(), 1u);
  EXPECT_FALSE(list.DeleteEntry(5));

  list.Refresh(profiles.Path(), "");
  EXPECT_EQ(Names(list.List()), std::vector<std::string>{"y"});
}

// "y.J.Smith.sts" ends in ".Smith.sts" too, but while a profile "J.Smith" exists it is that
// profile's save; without such a profile "z.A.Smith.sts" is Smith's save "z.A".
TEST(SavedStates, ASaveOfAProfileWhoseNameEndsInAnothersIsOnlyInItsOwnList) {
  testing_support::TempDir profiles;
  for (const char* file : {"Smith.plr", "J.Smith.plr", "x.Smith.sts", "y.J.Smith.sts", "z.A.Smith.sts"})
    WriteFile(profiles / file, std::string("x"));
  SavedStateList list;
  list.Refresh(profiles.Path(), "Smith");
  EXPECT_EQ(Names(list.List()), (std::vector<std::string>{"x", "z.A"}));
  list.Refresh(profiles.Path(), "J.Smith");
  EXPECT_EQ(Names(list.List()), std::vector<std::string>{"y"});
}

TEST(SavedStates, TypedNamesBecomeSafeFileNameParts) {
  struct Case {
    std::string typed, expected;
  };
  const Case cases[] = {
      {"first try!", "first try_"},
      {"../../etc/x", "______etc_x"},
      {"", "save"},
      {"a.b\\c\"d\x01", "a_b_c_d_"},
      {"Save-2_ok", "Save-2_ok"},
      {std::string(70, 'z'), std::string(63, 'z')},
      // Letters beyond ASCII (Windows-1252 bytes, as typed) stay; signs among those bytes go.
      {"\xe9t\xe9", "\xe9t\xe9"},
      {"Schlacht bei K\xf6ln", "Schlacht bei K\xf6ln"},
      {"\xd8" "deg\xe5rd \xe7" "a", "\xd8" "deg\xe5rd \xe7" "a"},
      {"\x8c\x9cuvre \x8a\x9a\x8e\x9e\x9f\xff\xc0", "\x8c\x9cuvre \x8a\x9a\x8e\x9e\x9f\xff\xc0"},
      {"2\xd7" "3\xf7" "4 \xa9\x80\x85\xa0", "2_3_4 ____"},
      // The line end that Enter leaves at the end of the name line.
      {"Zweite\r", "Zweite"},
      {"Zweite\n", "Zweite"},
      {"Zweite\r\n", "Zweite"},
      {"\r", "save"},
      {"a\rb", "a_b"},
      {std::string(63, 'z') + "\r", std::string(63, 'z')},
      // Blanks around a name are no part of it; those inside it stay.
      {" one ", "one"},
      {"one  \r", "one"},
      {"   ", "save"},
      {"  the ridge  ", "the ridge"},
      {"  " + std::string(63, 'z') + "  ", std::string(63, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveNameFromInput(c.typed), c.expected) << c.typed;
  SavedStateList list;
  list.Refresh("/home/u/Vorlen/profiles", "ann");
  const std::vector<uint8_t> payload = list.SavePayload("first try!");
  EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string("/home/u/Vorlen/profiles/first try_.ann.sts") + '\0');
}

// The file names of a folder as the disk holds them, byte for byte.
std::vector<std::string> RawNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save named with letters beyond ASCII (typed as Windows-1252) reaches the disk under its
// letters in UTF-8, as every program on the system reads file names, and is listed back as
// typed.
TEST(SavedStates, ASaveNamedWithAccentedLettersIsWrittenInUtf8AndListedAsTyped) {
  testing_support::TempDir profiles;
  WriteFile(profiles / "J\xc3\xbcrgen.plr", std::string("x"));
  SavedStateList list;
  list.Refresh(profiles.Path(), "J\xfcrgen");
  const std::string typed = "Schlacht bei K\xf6ln\r";
  EXPECT_EQ(list.SavePath(typed), profiles / "Schlacht bei K\xc3\xb6ln.J\xc3\xbcrgen.sts");
  WriteFile(list.SavePath(typed), std::string("x"));  // as the engine writes it
  EXPECT_EQ(RawNames(profiles.Path()),
            (std::vector<std::string>{"J\xc3\xbcrgen.plr", "Schlacht bei K\xc3\xb6ln.J\xc3\xbcrgen.sts"}));
  list.Refresh(profiles.Path(), "J\xfcrgen");
  EXPECT_EQ(Names(list.List()), std::vector<std::string>{"Schlacht bei K\xf6ln"});
  EXPECT_TRUE(list.AskBeforeReplacing(typed));
}

// Saves an earlier build wrote under Windows-1252 file names stay in their profile's list,
// are opened, written over under their own name (not doubled by a UTF-8 twin) and deleted.
TEST(SavedStates, SavesUnderAnEarlierBuildsWindows1252NamesStayReachable) {
  testing_support::TempDir profiles;
  WriteFile(profiles / "J\xfcrgen.plr", std::string("x"));
  WriteFile(profiles / "alt K\xf6ln.J\xfcrgen.sts", std::string("old"));
  WriteFile(profiles / "neu \xc3\x9c" "ber.J\xc3\xbcrgen.sts", std::string("new"));
  SavedStateList list;
  list.Refresh(profiles.Path(), "J\xfcrgen");
  ASSERT_EQ(Names(list.List()), (std::vector<std::string>{"alt K\xf6ln", "neu \xdc" "ber"}));
  list.SelectPath(0);
  EXPECT_EQ(list.SelectedPath(), profiles / "alt K\xf6ln.J\xfcrgen.sts");
  std::string bytes;
  EXPECT_TRUE(sys::ReadWholeFile(list.SelectedPath(), bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(list.SavePath("alt K\xf6ln"), profiles / "alt K\xf6ln.J\xfcrgen.sts");
  EXPECT_TRUE(list.AskBeforeReplacing("alt K\xf6ln"));
  EXPECT_TRUE(list.DeleteEntry(0));
  EXPECT_TRUE(list.DeleteEntry(0));
  EXPECT_EQ(RawNames(profiles.Path()), std::vector<std::string>{"J\xfcrgen.plr"});
}

// Levels, saves and replays in the levels folder under either kind of name show their
// letters and open under the name the disk has.
TEST(LevelListScan, NamesInUtf8AndInAnEarlierBuildsWindows1252ShowTheSameLettersAndOpen) {
  testing_support::TempDir start;
  const std::string levels = start / "levels";
  sys::MakeDirectories(levels);
  for (const char* file : {"\xc3\x96" "dland.tsc", "K\xf6ln.sts", "Zo\xc3\xab.rrp", "Aachen.tsc"})
    WriteFile(levels + "/" + file, std::string("x"));
  LevelList list(levels);
  EXPECT_EQ(Names(list.List()), (std::vector<std::string>{"Aachen", "K\xf6ln", "\xd6" "dland", "Zo\xeb"}));
  list.Select(2);
  EXPECT_EQ(list.SelectedPath(), levels + "/\xc3\x96" "dland.tsc");
  list.Select(1);
  EXPECT_EQ(list.SelectedPath(), levels + "/K\xf6ln.sts");
  EXPECT_TRUE(sys::FileExists(list.SelectedPath()));
}

// Files named by hand with letters Windows-1252 lacks (Cyrillic, an emoji) show a "?" for
// each such letter and still open under their own names; two that show alike stay two.
TEST(LevelListScan, NamesBeyondWindows1252ShowQuestionMarksAndStillOpen) {
  testing_support::TempDir start;
  const std::string levels = start / "levels";
  sys::MakeDirectories(levels);
  const std::vector<std::string> files = {"\xd0\x9c\xd0\xb8\xd1\x80.tsc", "\xd0\x94\xd0\xbe\xd0\xbc.tsc",
                                          "\xf0\x9f\x90\x89.rrp"};
  for (const std::string& file : files) WriteFile(levels + "/" + file, file);
  LevelList list(levels);
  EXPECT_EQ(Names(list.List()), (std::vector<std::string>{"?", "???", "???"}));
  std::vector<std::string> opened;
  for (int32_t i = 0; i < 3; ++i) {
    list.Select(i);
    opened.push_back(testing_support::ReadFile(list.SelectedPath()));
  }
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> expected = files;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

TEST(StripScenarioName, CutsTheFolderAndTheScenarioEnding) {
  const std::pair<std::string, std::string> cases[] = {
      {"./levels/demo.tsc", "demo"}, {"a/b/save.x.sts", "save.x"}, {"replay.rrp", "replay.rrp"}, {"plain", "plain"},
      {"dir/", ""}};
  for (auto [in, out] : cases) {
    StripScenarioFileName(in);
    EXPECT_EQ(in, out);
  }
}

// A loopback listener that reads the client's framed messages: 7-byte headers (u32
// session, u16 total length, u8 kind) and payloads.
class RawEngineEnd {
 public:
  RawEngineEnd() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawEngineEnd() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }
  bool Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return false;
    peer_ = ::accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }
  // Greets and admits `client` as the engine's server does (Welcome, then JoinAccepted), and
  // polls it until it has joined: a client sends nothing else before.
  bool Admit(MessageClient& client) {
    std::vector<uint8_t> frames;
    for (const auto& [kind, payload] : {std::pair<uint8_t, std::vector<uint8_t>>{KindWelcome, {1, 0, 0, 0}},
                                        std::pair<uint8_t, std::vector<uint8_t>>{KindJoinAccepted, {}}}) {
      ByteWriter out;
      out.U32(1).U16(static_cast<uint16_t>(kServerHeaderSize + payload.size())).U8(kind).U32(0);
      frames.insert(frames.end(), out.Bytes().begin(), out.Bytes().end());
      frames.insert(frames.end(), payload.begin(), payload.end());
    }
    if (::send(peer_, frames.data(), frames.size(), 0) != static_cast<ssize_t>(frames.size())) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (client.State() != ClientJoined && client.IsConnected() && std::chrono::steady_clock::now() < deadline) {
      ClientMessage message;
      client.Poll(message);
    }
    return client.State() == ClientJoined;
  }
  // The kinds and payloads of the messages that arrive within a short while.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Messages(size_t wanted) {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> messages;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (messages.size() < wanted && std::chrono::steady_clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      uint8_t buffer[4096];
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
      while (bytes.size() >= 7) {
        ByteReader in(bytes);
        in.U32();
        const uint16_t total = in.U16();
        const uint8_t kind = in.U8();
        if (total < 7 || bytes.size() < total) break;
        if (kind != KindJoin) messages.emplace_back(kind, std::vector<uint8_t>(bytes.begin() + 7, bytes.begin() + total));
        bytes.erase(bytes.begin(), bytes.begin() + total);
      }
    }
    return messages;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

TEST(SaveRequests, ARunningGameIsPausedFirstAPausedOneOnlySaves) {
  SavedStateList list;
  list.Refresh("/profiles", "ann");
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    RawEngineEnd engine;
    MessageClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", engine.Port(), MessageClient::kMinSendBuffer, "ann", nullptr, nullptr, 0, 0));
    ASSERT_TRUE(engine.Accept());
    ASSERT_TRUE(engine.Admit(client));
    ASSERT_TRUE(list.RequestSave(client, "first try!", paused));
    const auto messages = engine.Messages(paused ? 1 : 2);
    std::vector<uint8_t> kinds;
    for (const auto& m : messages) kinds.push_back(m.first);
    EXPECT_EQ(kinds, paused ? std::vector<uint8_t>{40} : (std::vector<uint8_t>{38, 40}));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(std::string(messages.back().second.begin(), messages.back().second.end()),
              std::string("/profiles/first try_.ann.sts") + '\0');
  }
}

}  // namespace
