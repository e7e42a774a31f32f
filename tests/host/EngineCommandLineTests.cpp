// The engine's command line, as the client writes it and as people type it.
#include <gtest/gtest.h>

#include "host/EngineCommandLine.h"

namespace {

struct Case {
  const char* text;
  EngineCommandLine::Outcome outcome;
  const char* path;
  int32_t seed;
  bool restart;
  uint16_t mask;
  uint16_t enginePort;
  uint16_t clientPort;
  int32_t campaign;
  int32_t level;
  const char* profile;  // nullptr: none
};

using O = EngineCommandLine::Outcome;

const Case kCases[] = {
    // As the client writes it.
    {"\"maps/a.scn\" 5 7614 7613 -1 -1 \"default\"", O::Run, "maps/a.scn", 0, false, 5, 7614, 7613, -1, -1, "default"},
    // Seed and restart directly after the closing quote.
    {"\"maps/a.scn\" S42 R 1", O::Run, "maps/a.scn", 42, true, 1, 7614, 0, -1, -1, nullptr},
    {"\"maps/a.scn\"", O::Run, "maps/a.scn", 0, false, 0, 7614, 0, -1, -1, nullptr},
    {"\"maps/a.scn\" S0 3", O::Run, "maps/a.scn", 0, false, 3, 7614, 0, -1, -1, nullptr},
    // A campaign index without a level index.
    {"\"a.tsc\" 1 7000 7001 2", O::Run, "a.tsc", 0, false, 1, 7000, 7001, 2, -1, nullptr},
    {"\"a.tsc\" 1 7000 7001 2 4 \"Jo Ann\"", O::Run, "a.tsc", 0, false, 1, 7000, 7001, 2, 4, "Jo Ann"},
    // Options are case-sensitive and need exactly one blank; otherwise the letter is where a
    // number should be, reads as 0 and stops the reading of every later number there.
    {"\"a.tsc\" s42 1", O::Run, "a.tsc", 0, false, 0, 0, 0, 0, 0, nullptr},
    {"\"a.tsc\"  S42 1", O::Run, "a.tsc", 0, false, 0, 0, 0, 0, 0, nullptr},
    // The restart option only right after the path or the seed.
    {"\"a.tsc\" 1 R", O::Run, "a.tsc", 0, false, 1, 0, 0, 0, 0, nullptr},
    // A network game's mask keeps bit 15; values are kept as 16 bits.
    {"\"a.tsc\" 32771 7614 7613 -1 -1 \"default\"", O::Run, "a.tsc", 0, false, 0x8003, 7614, 7613, -1, -1, "default"},
    {"\"a.tsc\" 65537", O::Run, "a.tsc", 0, false, 1, 7614, 0, -1, -1, nullptr},
    // A path with blanks survives because the client quotes it.
    {"\"/home/me/My Games/a b.tsc\" 1 7614 7613 -1 -1 \"default\"", O::Run, "/home/me/My Games/a b.tsc", 0, false, 1,
     7614, 7613, -1, -1, "default"},
    // A profile name without its closing quote stays absent.
    {"\"a.tsc\" 1 7614 7613 -1 -1 \"default", O::Run, "a.tsc", 0, false, 1, 7614, 7613, -1, -1, nullptr},
    {"", O::ExitNoQuote, "", 0, false, 0, 7614, 0, -1, -1, nullptr},
    {"maps/a.scn 5", O::ExitNoQuote, "", 0, false, 0, 7614, 0, -1, -1, nullptr},
    {"\"maps/a.scn 5 7614", O::ExitUnclosedPath, "", 0, false, 0, 7614, 0, -1, -1, nullptr},
    // A huge seed saturates instead of wrapping.
    {"\"a\" S99999999999", O::Run, "a", INT32_MAX, false, 0, 7614, 0, -1, -1, nullptr},
};

}  // namespace

TEST(EngineCommandLine, ParsesEveryCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EngineCommandLine line = EngineCommandLine::Parse(c.text);
    EXPECT_EQ(line.outcome, c.outcome);
    if (c.outcome != O::Run) continue;
    EXPECT_EQ(line.scenarioPath, c.path);
    EXPECT_EQ(line.seed, c.seed);
    EXPECT_EQ(line.restart, c.restart);
    EXPECT_EQ(line.playerMask, c.mask);
    EXPECT_EQ(line.enginePort, c.enginePort);
    EXPECT_EQ(line.clientPort, c.clientPort);
    EXPECT_EQ(line.campaignIndex, c.campaign);
    EXPECT_EQ(line.levelIndex, c.level);
    if (c.profile) {
      ASSERT_TRUE(line.profileName.has_value());
      EXPECT_EQ(*line.profileName, c.profile);
    } else {
      EXPECT_FALSE(line.profileName.has_value());
    }
  }
}

TEST(EngineCommandLine, ArgumentsAreJoinedWithSingleBlanks) {
  // The client passes the quoted path and profile as single arguments.
  const char* argv[] = {"Tidewarden", "\"/tmp/x y/a.tsc\"", "1", "7614", "7613", "-1", "-1", "\"default\""};
  EngineCommandLine line = EngineCommandLine::FromArguments(8, argv);
  EXPECT_EQ(line.scenarioPath, "/tmp/x y/a.tsc");
  EXPECT_EQ(line.clientPort, 7613);
  EXPECT_EQ(line.profileName.value_or(""), "default");
  EXPECT_FALSE(line.IsNetworkGame());
}
