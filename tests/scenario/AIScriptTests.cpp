// The AI script file and its byte-code files: scripts padded with 12 zero bytes, the
// per-type command table, and entries that point nowhere dropped.
#include <gtest/gtest.h>

#include "SampleContent.h"
#include "TestSupport.h"
#include "host/AIScriptFile.h"

using testing_support::TempDir;

namespace {

AIScriptSetParameters Parameters(uint32_t typeCount) {
  AIScriptSetParameters p;
  p.typeCount = typeCount;
  p.nodePoolSize = 500;
  p.cycleLimit = 20000;
  p.globalScriptFileName = "global.bin";
  p.aiDebugging = true;
  return p;
}

bool NoFiles(const std::string&, std::vector<uint8_t>&) { return false; }

}  // namespace

TEST(AIScriptFile, WriterOutputLoadsWithPaddedScriptsAndCommands) {
  TempDir dir;
  std::vector<uint8_t> walk(100);
  for (size_t i = 0; i < walk.size(); ++i) walk[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(content::WriteBytecodeFile(dir / "stop.bin", content::StopScriptBytecode()));
  ASSERT_TRUE(content::WriteBytecodeFile(dir / "walk.bin", walk));
  ASSERT_TRUE(content::WriteAIScriptFile(dir / "scripts.uia", samples::Scripts()));

  AIScriptSet set;
  std::string error;
  ASSERT_TRUE(LoadAIScriptSet(dir / "scripts.uia", dir.Path(), Parameters(3), set, error)) << error;
  ASSERT_EQ(set.scripts.size(), 3u);
  EXPECT_EQ(set.scripts[0].size, 5u);
  EXPECT_EQ(set.scripts[0].code, (std::vector<uint8_t>{0x32, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 100 bytes of code in a buffer of 112 whose last 12 bytes are zero.
  EXPECT_EQ(set.scripts[1].size, 100u);
  ASSERT_EQ(set.scripts[1].code.size(), 112u);
  EXPECT_TRUE(std::equal(walk.begin(), walk.end(), set.scripts[1].code.begin()));
  for (size_t i = 100; i < 112; ++i) EXPECT_EQ(set.scripts[1].code[i], 0);
  // The global script file does not exist: an empty entry.
  EXPECT_EQ(set.scripts[2].size, 0u);
  EXPECT_TRUE(set.scripts[2].code.empty());
  EXPECT_EQ(set.GlobalScript(), &set.scripts[2]);

  EXPECT_EQ(set.CommandFor(0, 0), 0u);
  EXPECT_EQ(set.CommandFor(0, 1), 1u);
  EXPECT_EQ(set.CommandFor(0, 63), 2u);
  EXPECT_EQ(set.CommandFor(0, 2), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(2, 5), 1u);
  for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(set.CommandFor(1, k), AIScriptSet::kNoScript);  // not listed
  EXPECT_EQ(set.CommandFor(3, 0), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(0, 64), AIScriptSet::kNoScript);
  EXPECT_EQ(set.nodePoolSize, 500u);
  EXPECT_EQ(set.cycleLimit, 20000u);
  EXPECT_TRUE(set.aiDebugging);
  EXPECT_TRUE(set.dropped.empty());
}

TEST(AIScriptFile, BlocksForUnknownTypesAndIndexesBeyondTheScriptsAreDropped) {
  content::UiaFile f = samples::Scripts();
  f.types[0].commands[1] = 3;       // 2 scripts + global: 3 is beyond the table
  f.types[0].commands[2] = 0x7FFFFFFF;
  content::UiaTypeBlock stray;
  stray.type = 40;                  // beyond a 3-type table
  stray.commands[0] = 1;
  f.types.insert(f.types.begin() + 1, stray);
  AIScriptSet set;
  std::string error;
  ASSERT_TRUE(ReadAIScriptSet(content::EncodeAIScriptFile(f), NoFiles, Parameters(3), set, error)) << error;
  EXPECT_EQ(set.CommandFor(0, 0), 0u);
  EXPECT_EQ(set.CommandFor(0, 1), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(0, 2), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(2, 5), 1u);  // the block after the stray one is still in step
  EXPECT_EQ(set.dropped.size(), 3u);
}

TEST(AIScriptFile, EmptyNameGivesAnEmptyScript) {
  content::UiaFile f = samples::Scripts();
  f.scripts[0] = "";
  AIScriptSet set;
  std::string error;
  auto any = [](const std::string&, std::vector<uint8_t>& code) {
    code = {1, 2};
    return true;
  };
  ASSERT_TRUE(ReadAIScriptSet(content::EncodeAIScriptFile(f), any, Parameters(3), set, error)) << error;
  EXPECT_EQ(set.scripts[0].size, 0u);
  EXPECT_EQ(set.scripts[1].code.size(), 14u);
}

TEST(AIScriptFile, PairCountBeyondTheFileIsRefused) {
  std::vector<uint8_t> bytes = content::EncodeAIScriptFile(samples::Scripts());
  // The last further entry of the last block: u8, u32 pairs, ... 19 bytes in all.
  size_t at = bytes.size() - 19 + 1;
  for (int k = 0; k < 4; ++k) bytes[at + k] = 0xFF;
  AIScriptSet set;
  std::string error;
  EXPECT_FALSE(ReadAIScriptSet(bytes, NoFiles, Parameters(3), set, error));
  EXPECT_NE(error.find("too short"), std::string::npos);
}
