// Reading the 48 keys: defaults, completion of missing keys, and the typed conversions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "TestSupport.h"
#include "config/Configuration.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The reference text of a complete configuration.ini, from the file named by CONFIG_GOLDEN_FILE.
std::string Golden() { return ReadFile(CONFIG_GOLDEN_FILE); }

// The golden file with the line of `key` replaced by `line` (or removed when empty).
std::string GoldenWith(const std::string& key, const std::string& line) {
  std::string text = Golden();
  // Only the first "key=" in the golden text is replaced.
  size_t at = text.find(key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  // end is just past the CRLF of that line, so the whole line, including its ending, is cut.
  size_t end = text.find("\r\n", at) + 2;
  text.replace(at, end - at, line.empty() ? "" : line + "\r\n");
  return text;
}

// With no file, ReadFromFolder writes exactly the golden text, holds its 48 entries, and fills
// every typed field with its default.
TEST(ConfigRead, MissingFileGivesTheFull48LineFileAndTheDefaults) {
  TempDir folder;
  Configuration c = Configuration::ReadFromFolder(folder.Path());
  EXPECT_EQ(ReadFile(folder / "configuration.ini"), Golden());
  EXPECT_EQ(c.userDataFolder, folder.Path());
  EXPECT_EQ(c.Entries().size(), 48u);
  EXPECT_TRUE(c.DisplayFullScreen);
  EXPECT_EQ(c.GameQueryPort, 7013);
  EXPECT_EQ(c.EngineServerPort, 7614);
  EXPECT_EQ(c.SendBufferSize, 262144);
  EXPECT_EQ(c.vsync, -1);
  EXPECT_FLOAT_EQ(c.EffectsVolume, 0.85f);
  EXPECT_FLOAT_EQ(c.ListScrollSpeed, 20.0f);
  EXPECT_EQ(c.UnitMessageDisplayTime, 10000);
  EXPECT_EQ(c.PastCommandMessageDisplayTime, 2000);
  EXPECT_EQ(c.TimeoutAccumulationDelay, 60);
  EXPECT_TRUE(c.EnableFogOfWar);
  EXPECT_FALSE(c.LogGameReplayData);
  EXPECT_EQ(c.CustomSkinFile, "");
}

// A file that already has every key is not rewritten, even with an extra comment, an unknown key
// and a changed value; the value itself is read.
TEST(ConfigRead, CompleteFileIsLeftAsItIs) {
  TempDir folder;
  std::string text = "# my settings\r\n" + GoldenWith("Gamma", "Gamma=1.250000") + "MyOwnKey=1\r\n";
  WriteFile(folder / "configuration.ini", text);
  Configuration c = Configuration::ReadFromFolder(folder.Path());
  EXPECT_FLOAT_EQ(c.Gamma, 1.25f);
  EXPECT_EQ(ReadFile(folder / "configuration.ini"), text);
}

TEST(ConfigRead, StartUpRemovesWhatKilledWritersLeftBesideTheFile) {
  TempDir folder;
  WriteFile(folder / "configuration.ini", Golden());
  // A writer that has ended (its pid is free again) left its temporary file behind.
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  int status = 0;
  waitpid(ended, &status, 0);
  const std::string stale = folder / ("configuration.ini.tmp" + std::to_string(ended) + ".1234abcd");
  const std::string live = folder / ("configuration.ini.tmp" + std::to_string(getpid()) + ".1234abcd");
  WriteFile(stale, std::string(1000, 'x'));
  WriteFile(live, "y");
  Configuration::ReadFromFolder(folder.Path());  // a complete file: nothing is written
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live)) << "a running process may be writing it";
  EXPECT_EQ(ReadFile(folder / "configuration.ini"), Golden());
}

// A missing key is appended after every existing line, unknown ones included, with its default in
// "%f" form. The LF endings come back as CRLF.
TEST(ConfigRead, MissingKeyIsAddedAtTheEndWithItsDefault) {
  TempDir folder;
  std::string withoutGamma = "# comment stays first\n" + GoldenWith("Gamma", "") + "Unknown=keep me\n";
  WriteFile(folder / "configuration.ini", withoutGamma);
  Configuration c = Configuration::ReadFromFolder(folder.Path());
  EXPECT_FLOAT_EQ(c.Gamma, 1.0f);
  EXPECT_EQ(ReadFile(folder / "configuration.ini"),
            "# comment stays first\r\n" + GoldenWith("Gamma", "") + "Unknown=keep me\r\nGamma=1.000000\r\n");
}

// The typed fields are filled once, at read. Later Set calls save the file but leave the fields
// alone, and only a fresh read sees the new value.
TEST(ConfigRead, LaterSetsDoNotChangeTheTypedFields) {
  TempDir folder;
  WriteFile(folder / "configuration.ini", GoldenWith("CustomSkinFile", "CustomSkinFile=skins/mine.skn"));
  Configuration c = Configuration::ReadFromFolder(folder.Path());
  EXPECT_EQ(c.CustomSkinFile, "skins/mine.skn");
  c.SetString("CustomSkinFile", "skins/other.skn");
  c.SetInt("vsync", 1);
  EXPECT_EQ(c.CustomSkinFile, "skins/mine.skn");
  EXPECT_EQ(c.vsync, -1);
  EXPECT_EQ(Configuration::ReadFromFolder(folder.Path()).CustomSkinFile, "skins/other.skn");
}

struct EdgeCase {
  const char* name;
  std::string key;   // the key whose golden line is replaced
  std::string line;  // the replacement line
  // check receives the read Configuration and the file text as it stands after the read, which may
  // have been completed.
  std::function<void(const Configuration&, const std::string& savedFile)> check;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ConfigEdgeCaseTest : public ::testing::TestWithParam<EdgeCase> {};

// Each case writes the golden file with one line replaced, then reads it back.
TEST_P(ConfigEdgeCaseTest, ReadsAsTheFileSays) {
  const EdgeCase& e = GetParam();
  TempDir folder;
  WriteFile(folder / "configuration.ini", GoldenWith(e.key, e.line));
  Configuration c = Configuration::ReadFromFolder(folder.Path());
  e.check(c, ReadFile(folder / "configuration.ini"));
}

// Bools are true only when the integer read is 1: " 1 " parses to 1, but 2, "yes" and the clamped
// 4294967297 do not. Ms keys take seconds and convert them through SecondsToMs. 16-bit ports keep
// the low bits, so 70000 becomes 4464 and -1 becomes 0xFFFF. TargetFrameRate is read as an
// integer, so 59.94 gives 59.
INSTANTIATE_TEST_SUITE_P(
    Edges, ConfigEdgeCaseTest,
    ::testing::Values(
        EdgeCase{"RunOfEqualsSkipped", "Gamma", "Gamma==1.5",
                 [](const Configuration& c, const std::string&) { EXPECT_FLOAT_EQ(c.Gamma, 1.5f); }},
        EdgeCase{"BlanksAroundEqualsMakeAnotherKey", "Gamma", "Gamma = 1.5",
                 [](const Configuration& c, const std::string& file) {
                   // "Gamma = 1.5" is stored under the key "Gamma ", so Gamma counts as missing:
                   // it gets its default and a new line, and the odd line stays.
                   EXPECT_FLOAT_EQ(c.Gamma, 1.0f);
                   EXPECT_NE(file.find("Gamma = 1.5\r\n"), std::string::npos);
                   EXPECT_NE(file.find("Gamma=1.000000\r\n"), std::string::npos);
                 }},
        EdgeCase{"BoolTwoIsFalse", "DisplayFullScreen", "DisplayFullScreen=2",
                 [](const Configuration& c, const std::string&) { EXPECT_FALSE(c.DisplayFullScreen); }},
        EdgeCase{"BoolYesIsFalse", "EnableFogOfWar", "EnableFogOfWar=yes",
                 [](const Configuration& c, const std::string&) { EXPECT_FALSE(c.EnableFogOfWar); }},
        EdgeCase{"BoolOneWithBlanksIsTrue", "SmoothLines", "SmoothLines= 1 ",
                 [](const Configuration& c, const std::string&) { EXPECT_TRUE(c.SmoothLines); }},
        EdgeCase{"BoolBeyond32BitsIsFalse", "DepthBlending", "DepthBlending=4294967297",
                 [](const Configuration& c, const std::string&) { EXPECT_FALSE(c.DepthBlending); }},
        EdgeCase{"MsFromTinySeconds", "UnitMessageDisplayTime", "UnitMessageDisplayTime=0.0015",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.UnitMessageDisplayTime, 1); }},
        EdgeCase{"MsFromSeconds", "UnitMessageDisplayTime", "UnitMessageDisplayTime=2.5",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.UnitMessageDisplayTime, 2500); }},
        EdgeCase{"MsInFloatArithmetic", "PastCommandMessageDisplayTime", "PastCommandMessageDisplayTime=0.7",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.PastCommandMessageDisplayTime, 700); }},
        EdgeCase{"MsInfinitySaturates", "UnitMessageDisplayTime", "UnitMessageDisplayTime=inf",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.UnitMessageDisplayTime, kMax); }},
        EdgeCase{"MsHugeNegativeSaturates", "UnitMessageDisplayTime", "UnitMessageDisplayTime=-1e300",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.UnitMessageDisplayTime, kMin); }},
        EdgeCase{"MsNanIsZero", "PastCommandMessageDisplayTime", "PastCommandMessageDisplayTime=nan",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.PastCommandMessageDisplayTime, 0); }},
        EdgeCase{"U16KeepsLow16Bits", "GameQueryPort", "GameQueryPort=70000",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.GameQueryPort, 70000 & 0xFFFF); }},
        EdgeCase{"U16FromMinusOne", "FreePortPoolEnd", "FreePortPoolEnd=-1",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.FreePortPoolEnd, 0xFFFF); }},
        EdgeCase{"IntSaturatesHigh", "SendBufferSize", "SendBufferSize=99999999999",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.SendBufferSize, kMax); }},
        EdgeCase{"IntSaturatesLow", "AIDebugging", "AIDebugging=-99999999999",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.AIDebugging, kMin); }},
        EdgeCase{"IntReadsLeadingDigits", "ShadowMapSize", "ShadowMapSize=1024px",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.ShadowMapSize, 1024); }},
        EdgeCase{"MalformedIntIsZero", "NumLightSources", "NumLightSources=eight",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.NumLightSources, 0); }},
        EdgeCase{"FloatKeyReadAsInteger", "TargetFrameRate", "TargetFrameRate=59.94",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.TargetFrameRate, 59.0f); }},
        EdgeCase{"CommaDecimalReadsLeadingPart", "MusicVolume", "MusicVolume=0,5",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.MusicVolume, 0.0f); }},
        EdgeCase{"FloatExponent", "PlayerInfoUpdateRate", "PlayerInfoUpdateRate=5e-1",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.PlayerInfoUpdateRate, 0.5f); }},
        EdgeCase{"FloatOverflowIsInfinity", "DefaultGlobalTimeRate", "DefaultGlobalTimeRate=1e300",
                 [](const Configuration& c, const std::string&) {
                   // 1e300 fits a double but exceeds the float range, so it becomes float
                   // infinity.
                   EXPECT_EQ(c.DefaultGlobalTimeRate, std::numeric_limits<float>::infinity());
                 }},
        EdgeCase{"TextKeptAsWritten", "CustomSkinFile", "CustomSkinFile= skins/a=b.skn",
                 [](const Configuration& c, const std::string&) { EXPECT_EQ(c.CustomSkinFile, " skins/a=b.skn"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
