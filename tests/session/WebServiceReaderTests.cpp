// MD5, the portable hash, the HTTP reply reader (fed whole and split at every byte) and the
// game list's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session/WebServiceHash.h"
#include "session/WebServiceReply.h"

using namespace WebService;

namespace {

// Writes each digest byte as two lowercase hex digits in order, so a 16-byte hash gives the 32
// characters of the listed digests; the 3-byte buffer holds the two digits plus the terminator
// snprintf writes.
std::string HexOf(const Md5Hash& hash) {
  std::string out;
  char digits[3];
  for (const uint8_t b : hash) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

TEST(Md5Test, Rfc1321Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Each text is hashed in one call, and it is streamed into the failure message so a mismatch
  // names its vector.
  for (const auto& [text, digest] : cases) EXPECT_EQ(HexOf(Md5OfString(text)), digest) << text;
}

TEST(Md5Test, PiecesGiveTheWholeDigest) {
  const std::string text(300, 'x');
  // The split points sit at and around the 64-byte block edge (55 and 56 next to where the
  // padding's length field starts, 63 to 65 across the edge, 128 after two full blocks), so the
  // partial block buffered by the first Update must carry over into the second.
  for (size_t split : {1u, 55u, 56u, 63u, 64u, 65u, 128u}) {
    Md5 md5;
    md5.Update(text.data(), split);
    md5.Update(text.data() + split, text.size() - split);
    Md5Hash digest;
    md5.Final(digest);
    EXPECT_EQ(digest, Md5OfString(text)) << split;
  }
}

// The hash written out here from its definition, on the tested MD5.
std::string ExpectedCrypt(const std::string& password, const std::string& setting) {
  // A character's position in this 64-character alphabet is its 6-bit value, used both for the
  // round count and for the output digits.
  static const std::string alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The fourth character gives the base-2 log of the round count: '9' is at index 11, so 2,048
  // rounds, the count the slicing test below relies on.
  const size_t n = alphabet.find(setting[3]);
  // The salt is the 8 characters after the count character, hashed ahead of the password.
  Md5Hash h = Md5OfString(setting.substr(4, 8) + password);
  // Each round hashes the previous 16-byte digest as raw bytes followed by the password.
  for (uint64_t i = 0; i < (uint64_t{1} << n); ++i) h = Md5OfString(std::string(h.begin(), h.end()) + password);
  // 16 bytes as 6-bit groups, low bits first: 128 bits in 22 characters.
  std::string out = setting.substr(0, 12);
  // 22 groups of 6 bits is 132 bits; the last group has only bits 126 and 127 of the digest, the
  // four above them are left zero by the at < 128 test.
  for (int k = 0; k < 22; ++k) {
    int value = 0;
    for (int bit = 0; bit < 6; ++bit) {
      const int at = k * 6 + bit;
      // Bit `at` is bit at % 8 of byte at / 8, so the lowest bits of byte 0 become the first
      // character.
      if (at < 128 && (h[static_cast<size_t>(at / 8)] >> (at % 8)) & 1) value |= 1 << bit;
    }
    out += alphabet[static_cast<size_t>(value)];
  }
  return out;
}

// The cases cover an empty password, a byte above 127 and a salt made only of the alphabet's first
// character.
TEST(PortableHashTest, CryptMatchesItsDefinition) {
  const std::pair<std::string, std::string> cases[] = {
      {"test12345", "$H$7abcdefgh"}, {"", "$H$8saltsalt"}, {"p\xe4ss word", "$H$9IQRaTwmf"}, {"x", "$H$7........"}};
  for (const auto& [password, setting] : cases) {
    EXPECT_EQ(PortableHash::Crypt(password, setting), ExpectedCrypt(password, setting)) << setting;
    // 12 setting characters plus 22 digest characters make 34.
    EXPECT_EQ(PortableHash::Crypt(password, setting).size(), 34u);
  }
}

TEST(PortableHashTest, SlicesGiveTheSameResult) {
  PortableHash::CryptJob job("secret", "$H$9abcdefgh");
  int steps = 0;
  while (!job.Step(100)) ++steps;
  // The loop counts only the calls that return false: 20 slices of 100 give 2,000 rounds, and the
  // 21st call, which does the last 48, returns true.
  EXPECT_EQ(steps, 20);  // "9" is 11: 2,048 rounds in slices of 100
  EXPECT_EQ(job.Result(), PortableHash::Crypt("secret", "$H$9abcdefgh"));
}

// Besides counts out of range, each of these is refused: a prefix other than "$H$", a salt shorter
// than 8 characters, an empty or prefix-only setting, and a count character outside the alphabet.
TEST(PortableHashTest, RefusedSettingsGiveAStar) {
  // "4" is 6 and "T" is 31: counts outside 7..30.
  for (const char* setting : {"$H$4abcdefgh", "$H$Tabcdefgh", "$P$9abcdefgh", "$H$9abc", "", "$H$", "$H$!abcdefgh"})
    EXPECT_EQ(PortableHash::Crypt("pw", setting), "*") << setting;
}

// --- HTTP replies

struct ReplyCase {
  // Streamed into failure messages to name the case.
  const char* name;
  // The whole reply as the peer sends it, header and body.
  std::string bytes;
  bool closeAfter;  // the peer closes after the bytes
  // The state expected once every byte is fed and, for closeAfter, Finish has been called.
  HttpReplyReader::State state;
  // The body expected afterwards; each failing case expects it empty.
  std::string body;
};

// "A;x=1" is the hex length 10 with an extension that is skipped, matching the 10 bytes of ",
// world!!!"; 100001 hex is 1,048,577, one byte over 1 MiB; the 17-digit length does not fit 64
// bits, and wrapped it would read as 5 and accept "hello", so it must fail.
std::vector<ReplyCase> ReplyCases() {
  return {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, HttpReplyReader::State::kComplete, "hello"},
      {"sized extra ignored", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhello", false,
       HttpReplyReader::State::kComplete, "he"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;x=1\r\n, world!!!\r\n0\r\n\r\n",
       false, HttpReplyReader::State::kComplete, "hello, world!!!"},
      {"chunked trailer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nA: b\r\n\r\n", false,
       HttpReplyReader::State::kComplete, "x"},
      {"to close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, HttpReplyReader::State::kComplete, "all of it"},
      {"empty sized", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, HttpReplyReader::State::kComplete, ""},
      {"status 500", "HTTP/1.1 500 Internal\r\nContent-Length: 2\r\n\r\nOK", false, HttpReplyReader::State::kFailed, ""},
      {"no status", "HTTQ/1.1 200 OK\r\n\r\n", false, HttpReplyReader::State::kFailed, ""},
      {"sized cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true, HttpReplyReader::State::kFailed, ""},
      {"chunked cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
       HttpReplyReader::State::kFailed, ""},
      {"chunk length not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false,
       HttpReplyReader::State::kFailed, ""},
      {"chunk longer than its data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
       false, HttpReplyReader::State::kFailed, ""},
      {"chunk over 1 MiB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", false,
       HttpReplyReader::State::kFailed, ""},
      {"chunk length wraps", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000005\r\nhello\r\n", false,
       HttpReplyReader::State::kFailed, ""},
      {"sized over 1 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", false, HttpReplyReader::State::kFailed,
       ""},
      {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, HttpReplyReader::State::kFailed, ""},
      {"header cut short", "HTTP/1.1 200 OK\r\nContent-Len", true, HttpReplyReader::State::kFailed, ""},
  };
}

// Each reply is fed as two pieces split at every offset, including an empty first or last piece,
// and then one byte per call, so the result must not depend on where reads end.
TEST(HttpReplyReaderTest, WholeAndSplitAtEveryByte) {
  for (const ReplyCase& c : ReplyCases()) {
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
      HttpReplyReader reader;
      reader.Feed(std::string_view(c.bytes).substr(0, split));
      reader.Feed(std::string_view(c.bytes).substr(split));
      // Finish tells the reader the peer has closed; a body read to the close is complete only
      // then, and a sized or chunked body still short at that point fails.
      if (c.closeAfter) reader.Finish();
      // ASSERT stops at the first wrong state, before the body of that run is compared.
      ASSERT_EQ(reader.GetState(), c.state) << c.name << " split " << split;
      EXPECT_EQ(reader.Body(), c.body) << c.name;
    }
    HttpReplyReader bytewise;
    for (const char ch : c.bytes) bytewise.Feed(std::string_view(&ch, 1));
    if (c.closeAfter) bytewise.Finish();
    EXPECT_EQ(bytewise.GetState(), c.state) << c.name << " byte by byte";
  }
}

// 256 blocks of 4,096 bytes is exactly 1,048,576, still accepted; the next byte goes past the cap.
TEST(HttpReplyReaderTest, BodyToTheCloseIsCappedAt1MiB) {
  HttpReplyReader reader;
  // No length header and no chunking, so the body runs until the close.
  reader.Feed("HTTP/1.1 200 OK\r\n\r\n");
  const std::string block(4096, 'x');
  for (int i = 0; i < 256; ++i) ASSERT_EQ(reader.Feed(block), HttpReplyReader::State::kBody);
  EXPECT_EQ(reader.Feed("y"), HttpReplyReader::State::kFailed);
}

// A body without the closing zero-length chunk, or with an empty length line, gives nullopt rather
// than a partial result.
TEST(DecodeChunksTest, WholeBody) {
  EXPECT_EQ(DecodeChunks("3\r\nabc\r\n0\r\n\r\n"), "abc");
  EXPECT_EQ(DecodeChunks("3\r\nabc\r\n"), std::nullopt);
  EXPECT_EQ(DecodeChunks("\r\n"), std::nullopt);
}

// --- The game list

TEST(GameListTest, FieldsOfALine) {
  // Fields run gameId, players, seats, scenario, host, name, private, game port, query port,
  // extra1, in-progress, extra2, then everything left; the second line has empty extra fields, an
  // empty rest and ends in "\r\n".
  std::string body =
      "g1\\2\\4\\levels/demo.tsc\\10.0.0.5\\My game\\1\\7014\\7013\\a\\0\\b\\rest\\with\\slashes\n"
      "g2\\99999999999\\-99999999999\\x\\h\\n\\0\\70000\\-5\\\\1\\\\\r\n";
  const std::vector<GameListEntry> list = ParseGameList(body);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].gameId, "g1");
  EXPECT_EQ(list[0].players, 2);
  EXPECT_EQ(list[0].seats, 4);
  EXPECT_EQ(list[0].scenarioFile, "levels/demo.tsc");
  EXPECT_EQ(list[0].hostAddress, "10.0.0.5");
  EXPECT_EQ(list[0].gameName, "My game");
  EXPECT_EQ(list[0].privateFlag, 1);
  EXPECT_EQ(list[0].gamePort, 7014);
  EXPECT_EQ(list[0].queryPort, 7013);
  EXPECT_EQ(list[0].extra1, "a");
  EXPECT_EQ(list[0].extra2, "b");
  EXPECT_EQ(list[0].rest, "rest\\with\\slashes");
  // No ping has been measured yet for a parsed entry.
  EXPECT_EQ(list[0].pingMs, -1);
  // Numbers saturate, ports stay inside u16.
  EXPECT_EQ(list[1].players, INT32_MAX);
  EXPECT_EQ(list[1].seats, INT32_MIN);
  EXPECT_EQ(list[1].gamePort, 65535);
  EXPECT_EQ(list[1].queryPort, 0);
  EXPECT_EQ(list[1].inProgress, 1);
  EXPECT_EQ(list[1].rest, "");
}

TEST(GameListTest, ALineCutShortEndsTheList) {
  // The second line has only four fields.
  std::string body = "g1\\1\\2\\s\\h\\n\\0\\0\\0\\a\\0\\b\\r\ng2\\1\\2\\s\ng3\\1\\2\\s\\h\\n\\0\\0\\0\\a\\0\\b\\r\n";
  size_t position = 0;
  ASSERT_TRUE(ParseGameListEntry(body, position));
  EXPECT_FALSE(ParseGameListEntry(body, position));
  // A line cut short clears the body, so the third, whole line is never read.
  EXPECT_TRUE(body.empty());
  EXPECT_FALSE(ParseGameListEntry(body, position));
}

TEST(GameListTest, TextsCutAndEntriesCapped) {
  const std::string longText(1000, 'n');
  std::string body;
  // 5,000 lines with 1,000-character game names exceed both the entry cap and the text cap.
  for (int i = 0; i < 5000; ++i) body += "g\\1\\2\\s\\h\\" + longText + "\\0\\0\\0\\a\\0\\b\\r\n";
  const std::vector<GameListEntry> list = ParseGameList(body);
  ASSERT_EQ(list.size(), kMaxListEntries);
  EXPECT_EQ(list[0].gameName.size(), kMaxListText);
}

TEST(GameListTest, Columns) {
  GameListEntry entry;
  entry.scenarioFile = "levels/sub\\A very long scenario name that goes on and on.tsc";
  entry.gameName = std::string(40, 'g');
  // With ping -1 the column shows "-", otherwise the number; a nonzero privateFlag (3 here)
  // appends " (private)", and inProgress replaces the whole text.
  EXPECT_EQ(PingText(entry), "-");
  entry.pingMs = 42;
  EXPECT_EQ(PingText(entry), "42");
  entry.privateFlag = 3;
  EXPECT_EQ(PingText(entry), "42 (private)");
  entry.pingMs = -1;
  EXPECT_EQ(PingText(entry), "- (private)");
  entry.inProgress = 1;
  EXPECT_EQ(PingText(entry), "in-progress");
  // The part after the last '/' or '\\' is shown, cut with "..." when long (38 characters kept
  // here).
  EXPECT_EQ(ScenarioText(entry), "A very long scenario name that goes on...");
  EXPECT_EQ(GameNameText(entry), std::string(31, 'g'));
  entry.scenarioFile = "levels/demo.tsc";
  // The directory and the ".tsc" ending are dropped.
  EXPECT_EQ(ScenarioText(entry), "demo");
}

}  // namespace
