// The AI script file and its byte-code files: scripts padded with 12 zero bytes, the
// per-type command table, and entries that point nowhere dropped.
#include <gtest/gtest.h>

#include "SampleContent.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "host/AIScriptFile.h"

using testing_support::TempDir;

namespace {

// typeCount sets how many type rows the command table has. With 3 types, CommandFor(3, k) gives
// kNoScript.
AIScriptSetParameters Parameters(uint32_t typeCount) {
  AIScriptSetParameters p;
  p.typeCount = typeCount;
  p.nodePoolSize = 500;
  p.cycleLimit = 20000;
  p.globalScriptFileName = "global.bin";
  p.aiDebugging = true;
  return p;
}

// A loader that never finds a file, so every named script loads as an empty entry.
bool NoFiles(const std::string&, std::vector<uint8_t>&) { return false; }

}  // namespace

TEST(AIScriptFile, WriterOutputLoadsWithPaddedScriptsAndCommands) {
  TempDir dir;
  std::vector<uint8_t> walk(100);
  // Bytes 1 to 100, none of them zero, so the 12 zero padding bytes can be told apart from the
  // code.
  for (size_t i = 0; i < walk.size(); ++i) walk[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(content::WriteBytecodeFile(dir / "stop.bin", content::StopScriptBytecode()));
  ASSERT_TRUE(content::WriteBytecodeFile(dir / "walk.bin", walk));
  ASSERT_TRUE(content::WriteAIScriptFile(dir / "scripts.uia", samples::Scripts()));

  AIScriptSet set;
  std::string error;
  // Script files are looked up in the folder passed as the second argument.
  ASSERT_TRUE(LoadAIScriptSet(dir / "scripts.uia", dir.Path(), Parameters(3), set, error)) << error;
  ASSERT_EQ(set.scripts.size(), 3u);
  EXPECT_EQ(set.scripts[0].size, 5u);
  // The stop script is 5 bytes, so its buffer is 5 + 12 = 17 bytes.
  EXPECT_EQ(set.scripts[0].code, (std::vector<uint8_t>{0x32, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 100 bytes of code in a buffer of 112 whose last 12 bytes are zero.
  EXPECT_EQ(set.scripts[1].size, 100u);
  ASSERT_EQ(set.scripts[1].code.size(), 112u);
  EXPECT_TRUE(std::equal(walk.begin(), walk.end(), set.scripts[1].code.begin()));
  for (size_t i = 100; i < 112; ++i) EXPECT_EQ(set.scripts[1].code[i], 0);
  // The global script file does not exist: an empty entry.
  EXPECT_EQ(set.scripts[2].size, 0u);
  EXPECT_TRUE(set.scripts[2].code.empty());
  // The global script is the entry after the listed scripts, here index 2.
  EXPECT_EQ(set.GlobalScript(), &set.scripts[2]);

  // Each type has 64 command slots, 0 to 63. Slot 64 is out of range and gives kNoScript.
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
  f.types[0].commands[1].script = 3;       // 2 scripts + global: 3 is beyond the table
  f.types[0].commands[2].script = 0x7FFFFFFF;
  content::UiaTypeBlock stray;
  stray.type = 40;                  // beyond a 3-type table
  stray.commands[0].script = 1;
  // The stray block sits between the two listed blocks, so the reader must read past its whole
  // body to stay aligned.
  f.types.insert(f.types.begin() + 1, stray);
  AIScriptSet set;
  std::string error;
  ASSERT_TRUE(ReadAIScriptSet(content::EncodeAIScriptFile(f), NoFiles, Parameters(3), set, error)) << error;
  EXPECT_EQ(set.CommandFor(0, 0), 0u);
  EXPECT_EQ(set.CommandFor(0, 1), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(0, 2), AIScriptSet::kNoScript);
  EXPECT_EQ(set.CommandFor(2, 5), 1u);  // the block after the stray one is still in step
  // Three drops: the two out-of-range script indexes and the block for type 40.
  EXPECT_EQ(set.dropped.size(), 3u);
}

TEST(AIScriptFile, EmptyNameGivesAnEmptyScript) {
  content::UiaFile f = samples::Scripts();
  f.scripts[0] = "";
  AIScriptSet set;
  std::string error;
  // A loader that succeeds for any name with two bytes of code, so only the empty name decides
  // what script 0 becomes.
  auto any = [](const std::string&, std::vector<uint8_t>& code) {
    code = {1, 2};
    return true;
  };
  ASSERT_TRUE(ReadAIScriptSet(content::EncodeAIScriptFile(f), any, Parameters(3), set, error)) << error;
  EXPECT_EQ(set.scripts[0].size, 0u);
  // Script 1 still loads: 2 bytes of code plus 12 of padding is 14.
  EXPECT_EQ(set.scripts[1].code.size(), 14u);
}

TEST(AIScriptFile, PairCountBeyondTheFileIsRefused) {
  std::vector<uint8_t> bytes = content::EncodeAIScriptFile(samples::Scripts());
  // The last further entry of the last block: u8, u32 pairs, ... 19 bytes in all.
  size_t at = bytes.size() - 19 + 1;
  // Sets all four bytes of the u32 pair count to 0xFF, a count far larger than the bytes that
  // remain.
  for (int k = 0; k < 4; ++k) bytes[at + k] = 0xFF;
  AIScriptSet set;
  std::string error;
  EXPECT_FALSE(ReadAIScriptSet(bytes, NoFiles, Parameters(3), set, error));
  // The whole read fails here, unlike out-of-range indexes, which are only dropped.
  EXPECT_NE(error.find("too short"), std::string::npos);
}

// The writer lays out a type's definitions and slots field by field; a slot left alone is
// empty (0xFF), never a definition-0 slot of kind 0.
TEST(AIScriptFile, DefinitionsAndSlotsAreWrittenFieldByField) {
  content::UiaFile f;
  f.scripts = {"a.bin"};
  content::UiaTypeBlock block;
  block.type = 3;
  content::UiaCommand& move = block.commands[3];
  move.script = 0;
  move.name = "Move";
  move.label = "Walk to a cell";
  move.values = {1, 2, 3, 4, 5, 6, 7, 8};
  move.level = 9;
  move.slotLink = 2;
  move.targetMode = 2;
  block.commands[4].name = std::string(40, 'n');  // cut to 31 bytes and a terminator
  content::UiaSlot& slot = block.slots[2];
  slot.definition = 3;
  slot.conditions = {{22, 1, -5}};
  slot.kind = 6;
  slot.parameter = 0x01020304;
  slot.kindBit = 6;
  slot.hotKey = "M";
  slot.flags = 2;
  slot.delay = 7;
  slot.travelCost = 4;
  slot.sound = 11;
  f.types = {block};
  const std::vector<uint8_t> bytes = content::EncodeAIScriptFile(f);
  ASSERT_FALSE(bytes.empty());

  ByteReader in(bytes);
  const auto magic = in.Take(5);
  // The file starts with "CUIA" and a zero byte; the next 8 bytes are not checked.
  EXPECT_EQ(std::string(magic.begin(), magic.end()), std::string("CUIA") + '\0');
  in.Skip(8);
  ASSERT_EQ(in.U16(), 1);
  EXPECT_EQ(in.Text8(), "a.bin");
  ASSERT_EQ(in.U16(), 1);
  EXPECT_EQ(in.U16(), 3);
  // Each of the 64 commands is a u32 script index, a 32-byte name, a length-prefixed label, eight
  // u16 values and three bytes: level, link and mode.
  for (uint32_t k = 0; k < 64; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(in.U32(), k == 3 ? 0u : content::kNoScript);
    const auto nameBytes = in.Take(32);
    const std::string name(nameBytes.begin(), nameBytes.end());
    const std::string label = in.Text8();
    std::array<uint16_t, 8> values{};
    for (uint16_t& v : values) v = in.U16();
    const uint8_t level = in.U8(), link = in.U8(), mode = in.U8();
    if (k == 3) {
      EXPECT_EQ(name, std::string("Move") + std::string(28, '\0'));
      EXPECT_EQ(label, "Walk to a cell");
      EXPECT_EQ(values, (std::array<uint16_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
      EXPECT_EQ(level, 9);
      EXPECT_EQ(link, 2);
      EXPECT_EQ(mode, 2);
    } else {
      // An unset command writes level 255, link 0xFF and mode 0. The 40-character name at slot 4
      // is cut to 31 bytes plus a terminator.
      EXPECT_EQ(name, k == 4 ? std::string(31, 'n') + '\0' : std::string(32, '\0'));
      EXPECT_EQ(level, 255);
      EXPECT_EQ(link, 0xFF);
      EXPECT_EQ(mode, 0);
    }
  }
  // Then come 48 slots. Each is a definition byte and a u32 condition count, each condition as
  // u16, u16 and i32, then kind, parameter, kind bit, hot key text, flags and three u16 values.
  for (uint32_t s = 0; s < 48; ++s) {
    SCOPED_TRACE(s);
    const uint8_t definition = in.U8();
    const uint32_t count = in.U32();
    if (s != 2) {
      EXPECT_EQ(definition, 0xFF);
      EXPECT_EQ(count, 0u);
      // An empty slot has no conditions. This skips kind, parameter and kind bit; the skip after
      // the empty hot key covers flags and the three u16 values.
      in.Skip(1 + 4 + 1);
      EXPECT_EQ(in.Text8(), "");
      in.Skip(1 + 6);
      continue;
    }
    EXPECT_EQ(definition, 3);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(in.U16(), 22);
    EXPECT_EQ(in.U16(), 1);
    EXPECT_EQ(static_cast<int32_t>(in.U32()), -5);
    EXPECT_EQ(in.U8(), 6);
    EXPECT_EQ(in.U32(), 0x01020304u);
    EXPECT_EQ(in.U8(), 6);
    EXPECT_EQ(in.Text8(), "M");
    EXPECT_EQ(in.U8(), 2);
    EXPECT_EQ(in.U16(), 7);
    EXPECT_EQ(in.U16(), 4);
    EXPECT_EQ(in.U16(), 11);
  }
  EXPECT_TRUE(in.Ok());
  // No bytes are left over, so the layout above covers the whole file.
  EXPECT_EQ(in.Remaining(), 0u);

  // The engine reads the same bytes to their end.
  AIScriptSet set;
  std::string error;
  // Four types here, since the only block is for type 3.
  ASSERT_TRUE(ReadAIScriptSet(bytes, NoFiles, Parameters(4), set, error)) << error;
  EXPECT_EQ(set.CommandFor(3, 3), 0u);
  EXPECT_TRUE(set.dropped.empty());
}

TEST(AIScriptFile, BytesAfterTheLastBlockAreNoted) {
  std::vector<uint8_t> bytes = content::EncodeAIScriptFile(samples::Scripts());
  bytes.push_back(0);
  bytes.push_back(0);
  AIScriptSet set;
  std::string error;
  ASSERT_TRUE(ReadAIScriptSet(bytes, NoFiles, Parameters(3), set, error)) << error;
  // Trailing bytes do not fail the read. They are reported once in dropped, with their count.
  ASSERT_EQ(set.dropped.size(), 1u);
  EXPECT_EQ(set.dropped[0], "2 bytes after the command table");
}
