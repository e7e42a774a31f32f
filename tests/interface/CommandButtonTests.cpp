// The command buttons without GL: the command file as both readers see it, every condition
// operand and comparison over fixed records, the rebuild from the selection, the presses and
// the records they queue, the cost check and the time estimates.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "CommandTestWorld.h"
#include "PastOrderScenario.h"
#include "bytes/ByteWriter.h"
#include "host/AIScriptFile.h"
#include "host/ScenarioSettings.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "platform/Keys.h"
#include "session/LocalPlayerState.h"

using commandtest::AddSlot;
using commandtest::FixedWorld;
using commandtest::Unit;

namespace {

content::UiaFile SmallFile(size_t buttons = 4) {
  content::UiaFile file;
  for (size_t i = 0; i < buttons; ++i) file.scripts.push_back("order" + std::to_string(i) + ".bin");
  return file;
}

CommandFileContent Read(const content::UiaFile& file, uint32_t typeCount) {
  const std::vector<uint8_t> bytes = content::EncodeAIScriptFile(file);
  CommandFileContent out;
  std::string error;
  EXPECT_TRUE(ReadCommandFile(bytes, typeCount, out, error)) << error;
  return out;
}

commands::CommandSet SetOf(const content::UiaFile& file, uint32_t typeCount) {
  commands::CommandSet set;
  set.Take(Read(file, typeCount));
  return set;
}

}  // namespace

// --- The file

TEST(CommandFile, ButtonsComeFromTheScriptListAndTablesFromTheBlocks) {
  content::UiaFile file;
  file.scripts = {"hunt.bin", "a.bn", "stop.bin", ""};
  content::UiaTypeBlock block;
  block.type = 1;
  AddSlot(block, 0, 2, 2, 1, 1, "S").sound = 7;
  block.commands[2].name = "Stop";
  block.commands[2].label = "Stay";
  block.commands[2].level = 9;
  block.commands[2].slotLink = 0;
  block.commands[2].targetMode = 3;
  AddSlot(block, 1, 3, 1, 6, 20);      // kind bit 20: no bit
  block.slots[2].definition = 200;     // definition 200: empty
  block.commands[5].slotLink = 60;     // link 60: none
  file.types = {block};
  content::UiaTypeBlock beyond;
  beyond.type = 9;
  file.types.push_back(beyond);

  commands::CommandSet set = SetOf(file, 4);
  ASSERT_EQ(set.buttons.size(), 4u);
  // The entry less its last four characters; four characters or fewer: no icon.
  EXPECT_EQ(set.iconNames, (std::vector<std::string>{"hunt", "", "stop", ""}));
  ASSERT_EQ(set.types.size(), 4u);
  EXPECT_EQ(set.types[0], nullptr);
  ASSERT_NE(set.types[1], nullptr);
  const TypeCommandTable& t = *set.types[1];
  EXPECT_EQ(t.definitions[2].button, 2u);
  EXPECT_EQ(t.definitions[2].name, "Stop");
  EXPECT_EQ(t.definitions[2].label, "Stay");
  EXPECT_EQ(t.definitions[2].level, 9);
  EXPECT_EQ(t.definitions[2].slotLink, 0);
  EXPECT_EQ(t.definitions[2].targetMode, 3);
  EXPECT_EQ(t.slots[0].hotKeyName, "S");
  EXPECT_EQ(t.slots[0].hotKey, 0) << "resolved only by the hot-key reaction";
  EXPECT_EQ(t.slots[0].sound, 7);
  EXPECT_EQ(t.slots[1].KindMask(), 0);
  EXPECT_EQ(t.slots[2].definition, CommandSlot::kEmpty);
  EXPECT_EQ(t.definitions[5].slotLink, -1);
  // The block for type 9 lies beyond the four types: read and dropped.
  EXPECT_EQ(set.types.size(), 4u);
}

// The engine's reader and the client's accept the same files and stop on the same byte.
TEST(CommandFile, BothReadersAcceptTheSameBytes) {
  content::UiaFile file = SmallFile(3);
  content::UiaTypeBlock block;
  AddSlot(block, 0, 1, 1, 1, 0, "H").conditions = {{11, 2, 0}, {29, 0, 1}};
  block.commands[1].label = "a label";
  file.types = {block, block};
  file.types[1].type = 2;
  std::vector<uint8_t> whole = content::EncodeAIScriptFile(file);
  whole.insert(whole.end(), {1, 2, 3});  // trailing bytes belong to nothing
  for (size_t cut : {whole.size(), whole.size() - 3, whole.size() - 4, whole.size() / 2, size_t{20}, size_t{3}}) {
    const std::span<const uint8_t> bytes(whole.data(), cut);
    CommandFileContent client;
    std::string clientError, engineError;
    const bool clientOk = ReadCommandFile(bytes, 3, client, clientError);
    AIScriptSetParameters p;
    p.typeCount = 3;
    AIScriptSet engine;
    const bool engineOk =
        ReadAIScriptSet(bytes, [](const std::string&, std::vector<uint8_t>&) { return false; }, p, engine, engineError);
    EXPECT_EQ(clientOk, engineOk) << cut;
    if (clientOk && engineOk) {
      const size_t left = cut - client.bytesRead;
      EXPECT_EQ(left, cut >= whole.size() - 3 ? cut - (whole.size() - 3) : 0u) << cut;
      const bool engineSawRest = !engine.dropped.empty() && engine.dropped.back().find("after the command table") != std::string::npos;
      EXPECT_EQ(engineSawRest, left > 0) << cut;
    }
  }
}

TEST(CommandFile, CountsAreCheckedAgainstTheBytesLeft) {
  content::UiaFile file = SmallFile(1);
  content::UiaTypeBlock block;
  AddSlot(block, 0, 1, 0, 1, 0).conditions = {{11, 2, 0}};
  file.types = {block};
  std::vector<uint8_t> bytes = content::EncodeAIScriptFile(file);
  // Header, one name "order0.bin", the block count, the type, 64 definitions of 56 bytes
  // (empty labels), then slot 0's definition byte and its condition count.
  const size_t countAt = 13 + 2 + 11 + 2 + 2 + 64 * 56 + 1;
  ASSERT_EQ(bytes[countAt], 1);
  for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 2u}) {
    std::vector<uint8_t> patched = bytes;
    for (int i = 0; i < 4; ++i) patched[countAt + i] = static_cast<uint8_t>(count >> (8 * i));
    CommandFileContent out;
    std::string error;
    EXPECT_FALSE(ReadCommandFile(patched, 1, out, error)) << count;
    EXPECT_NE(error.find("too short"), std::string::npos);
    EXPECT_TRUE(out.buttonNames.empty());
  }
  // A block count the file cannot hold.
  std::vector<uint8_t> blocks = bytes;
  blocks[13 + 2 + 11] = 0xFF;
  CommandFileContent out;
  std::string error;
  EXPECT_FALSE(ReadCommandFile(blocks, 1, out, error));
}

// --- Conditions

namespace {

struct ConditionCase {
  const char* label;
  int16_t operand, comparison;
  int32_t value;
  bool holds;
};

class CommandConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    world::UnitRecord u = Unit(2, 0, 2, 3);
    u.health = 100;
    u.energy = 50;
    u.status = 0x104;
    u.hitLayer = 3;
    u.armor = 4;
    u.moveMarker = 5;
    u.ammo = 60;
    u.commander = 77;
    u.experience = 9;
    u.orderCode = 12;
    u.target = 40u << 8;
    u.level = 0;
    u.motion.updateTime = 100.0;
    u.motion.duration = 10;
    u.motion.remaining = 10;
    world.units[kId] = u;
    PlayerRow& row = world.rows[2];
    row.resource1 = INT_MIN;
    row.resource2 = 0xFFFFFFFFu;
    row.resource3 = INT_MAX;
    row.resource4 = 44;
    row.value4 = 45;
    row.state = 6;
    row.flags = 0x80000000u;
    row.value1 = 8;
    world.viewValues[2] = 27;
    world.selectionCount = 3;
    world.page = 2;
    world.clock = 105.0;
  }
  bool Holds(int16_t operand, int16_t comparison, int32_t value) const {
    CommandSlot slot;
    slot.definition = 1;
    slot.conditions = {{operand, comparison, value}};
    return commands::CheckCommandConditions(slot, kId, world);
  }
  static constexpr uint16_t kId = 40;
  FixedWorld world;
};

}  // namespace

TEST_F(CommandConditions, OperandsAndComparisons) {
  const uint32_t onMap = 5 | (7u << 12);  // (5, 7) level 0: d = 3² + 4² = 25
  const std::vector<ConditionCase> cases{
      {"operand 0 fails", 0, 0, 0, false},
      {"resource 1 = INT_MIN", 1, 0, INT_MIN, true},
      {"INT_MIN < 0", 1, 3, 0, true},
      {"INT_MIN mod -1 is 0", 1, 10, -1, true},
      {"mod 0 fails", 1, 10, 0, false},
      {"resource 2 reads -1", 2, 0, -1, true},
      {"resource 3 INT_MAX not above itself", 3, 2, INT_MAX, false},
      {"INT_MAX >= INT_MAX", 3, 4, INT_MAX, true},
      {"value 5 = resource 4", 4, 0, 44, true},
      {"value 4", 5, 0, 45, true},
      {"state", 6, 0, 6, true},
      {"flags as a signed value", 7, 3, 0, true},
      {"value 1", 8, 0, 8, true},
      {"type", 9, 0, 0, true},
      {"owner", 10, 0, 2, true},
      {"health = 100", 11, 0, 100, true},
      {"health != 100", 11, 1, 100, false},
      {"health > 99", 11, 2, 99, true},
      {"health < 101", 11, 3, 101, true},
      {"health <= 99", 11, 5, 99, false},
      {"energy", 12, 0, 50, true},
      {"status AND 4", 13, 6, 4, true},
      {"status AND 8 = 0", 13, 7, 8, true},
      {"status AND 0", 13, 6, 0, false},
      {"second extra value", 14, 0, 3, true},
      {"armor", 15, 0, 4, true},
      {"first extra value", 16, 0, 5, true},
      {"ammo", 17, 0, 60, true},
      {"commander", 18, 0, 77, true},
      {"experience", 19, 0, 9, true},
      {"action", 20, 0, world::kActionIdle, true},
      {"not carried", 21, 0, 0, true},
      {"order code", 22, 0, 12, true},
      {"target", 23, 0, 40 << 8, true},
      {"level", 24, 0, 0, true},
      {"ticks left: half of 10", 25, 0, 5, true},
      {"duration", 26, 0, 10, true},
      {"view value of the owner", 27, 0, 27, true},
      {"selection size", 28, 0, 3, true},
      {"command page", 29, 0, 2, true},
      {"operand 30 reads 0", 30, 0, 0, true},
      {"operand -1 reads 0", -1, 0, 0, true},
      {"id in bits 8..23", 23, 11, 8, true},
      {"v 40 shifts by 8", 23, 11, 40, true},
      {"v 32 shifts by 0", 23, 11, 32, false},
      {"v 31", 23, 11, 31, false},
      {"comparison 12 holds", 11, 12, 0, true},
      {"comparison -1 holds", 11, -1, 0, true},
  };
  for (const ConditionCase& c : cases) EXPECT_EQ(Holds(c.operand, c.comparison, c.value), c.holds) << c.label;

  // Distances: the target field holds the position.
  struct Distance {
    const char* label;
    uint32_t position;
    int16_t comparison;
    int32_t value;
    bool holds;
  };
  const std::vector<Distance> distances{
      {"25 <= 5²", onMap, 8, 5, true},
      {"25 > 4²", onMap, 8, 4, false},
      {"far: 25 > 4²", onMap, 9, 4, true},
      {"far: 25 not > 5²", onMap, 9, 5, false},
      {"v² in 64 bits", onMap, 8, INT_MIN, true},
      {"INT_MAX²", onMap, 9, INT_MAX, false},
      {"v = 0 at 25", onMap, 8, 0, false},
      {"no position", commands::kNoPosition, 8, 1000, false},
      {"no position, far", commands::kNoPosition, 9, 0, false},
      {"off the map (x 40)", 40 | (7u << 12), 8, 1000, false},
      {"off the map, far", 40 | (7u << 12), 9, 0, false},
      {"level 3 beyond the map's 2", 2 | (3u << 12) | (3u << 24), 9, 0, false},
      {"one level up: dz 2", 2 | (3u << 12) | (1u << 24), 8, 2, true},
      {"one level up: not within 1", 2 | (3u << 12) | (1u << 24), 8, 1, false},
  };
  for (const Distance& c : distances) {
    world.units[kId].target = c.position;
    EXPECT_EQ(Holds(23, c.comparison, c.value), c.holds) << c.label;
  }
  world.withMap = false;
  world.units[kId].target = onMap;
  EXPECT_FALSE(Holds(23, 8, 100)) << "no map: every position is off it";
}

TEST_F(CommandConditions, RadiusCarriedOwnerAndDurationEdges) {
  // Type 1 has radius 1: the centre is (3, 4), so (5, 7) lies at 2² + 3² = 13.
  world.units[kId].type = 1;
  world.units[kId].target = 5 | (7u << 12);
  EXPECT_TRUE(Holds(23, 8, 4));  // 13 <= 16
  EXPECT_FALSE(Holds(23, 8, 3)); // 13 > 9
  // A unit off the map (carried) reads no height either.
  world.units[kId].level = world::kCarriedLevel;
  EXPECT_TRUE(Holds(21, 0, 1));
  EXPECT_FALSE(Holds(23, 8, 1000));
  // Duration 0: progress divides by 1 and is cut to 1.
  world.units[kId].motion.duration = 0;
  world.units[kId].motion.remaining = 0;
  EXPECT_TRUE(Holds(25, 0, 0));
  // Ahead of the action's start: progress 0, the whole duration left.
  world.units[kId].motion.duration = 10;
  world.units[kId].motion.remaining = 10;
  world.clock = 50.0;
  EXPECT_TRUE(Holds(25, 0, 10));
  // Owner 15 fails every slot, even one without conditions.
  CommandSlot empty;
  empty.definition = 1;
  EXPECT_TRUE(commands::CheckCommandConditions(empty, kId, world));
  world.units[kId].owner = 15;
  EXPECT_FALSE(commands::CheckCommandConditions(empty, kId, world));
}

// --- Rebuild

namespace {

class CommandRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    world.units[40] = Unit(0, 0);
    world.units[41] = Unit(0, 1);
    world.units[42] = Unit(1, 0);
    world.units[42].secondPlayer = 1;
  }
  FixedWorld world;
};

}  // namespace

TEST_F(CommandRebuild, TableCases) {
  content::UiaFile file = SmallFile(4);
  content::UiaTypeBlock a, b;
  a.type = 0;
  b.type = 1;
  // Button 1: kind 2 on type 0, kind 4 on type 1.
  AddSlot(a, 0, 1, 1, 2, 7, "A").delay = 3;
  AddSlot(b, 0, 1, 1, 4, 5, "A").delay = 9;
  // Button 2: kind 0 with parameter 3 on type 0 and 4 on type 1, same key and flags.
  AddSlot(a, 1, 2, 2, 0, 1, "B", 3);
  AddSlot(b, 1, 2, 2, 0, 2, "B", 4);
  // Button 3: kind 1 on both, merged: masks joined, levels min, delays and costs max.
  AddSlot(a, 2, 3, 3, 1, 3, "C").travelCost = 2;
  a.commands[3].level = 7;
  AddSlot(b, 2, 3, 3, 1, 4, "C").travelCost = 5;
  b.commands[3].level = 4;
  file.types = {a, b};
  commands::CommandSet set = SetOf(file, 2);
  const std::vector<uint16_t> both{40, 41};
  set.Rebuild(both, 0, world);
  // Hot keys are not resolved: all 0, so they merge.
  EXPECT_EQ(set.buttons[0].available, 0) << "entry 0 is never rebuilt";
  EXPECT_EQ(set.buttons[1].available, 1);
  EXPECT_EQ(set.buttons[1].kind, 2u) << "the first unit's kind";
  EXPECT_EQ(set.buttons[1].kindMask, 1 << 7);
  EXPECT_EQ(set.buttons[1].delay, 3);
  EXPECT_EQ(set.buttons[2].available, 1);
  EXPECT_EQ(set.buttons[2].parameter, 3u);
  EXPECT_EQ(set.buttons[2].kindMask, 1 << 1) << "kind 0 with another parameter is not merged";
  EXPECT_EQ(set.buttons[3].available, 1);
  EXPECT_EQ(set.buttons[3].kindMask, (1 << 3) | (1 << 4));
  EXPECT_EQ(set.buttons[3].mergedLevel, 4);
  EXPECT_EQ(set.buttons[3].travelCost, 5);
  EXPECT_EQ(set.buttons[3].available, 1);

  // A unit whose action code is 0, a foreign unit, nothing selected.
  world.units[41].motion.state = 0;
  set.Rebuild(both, 0, world);
  EXPECT_EQ(set.buttons[1].available, 0);
  world.units[41].motion.state = world::kActionIdle;
  const std::vector<uint16_t> foreign{40, 42};
  set.Rebuild(foreign, 0, world);
  for (const commands::CommandButton& button : set.buttons) EXPECT_EQ(button.available, 0);
  // ... unless the local player is its second player.
  world.units[42].secondPlayer = 0;
  set.Rebuild(foreign, 0, world);
  EXPECT_EQ(set.buttons[1].available, 1);
  set.Rebuild({}, 0, world);
  for (const commands::CommandButton& button : set.buttons) EXPECT_EQ(button.available, 0);

  // A unit of a type without a table makes every button unavailable.
  world.units[43] = Unit(0, 3);
  const std::vector<uint16_t> withUnknown{40, 43};
  set.Rebuild(withUnknown, 0, world);
  for (const commands::CommandButton& button : set.buttons) EXPECT_EQ(button.available, 0);
}

TEST_F(CommandRebuild, ButtonsBeyondTheTableAndTablesOfOneButton) {
  content::UiaFile file = SmallFile(1);
  content::UiaTypeBlock a;
  AddSlot(a, 0, 1, 0, 1, 0);
  AddSlot(a, 1, 2, 5, 1, 1);  // button 5 of a one-button table
  file.types = {a};
  commands::CommandSet set = SetOf(file, 1);
  const std::vector<uint16_t> one{40};
  set.Rebuild(one, 0, world);
  ASSERT_EQ(set.buttons.size(), 1u);
  EXPECT_EQ(set.buttons[0].available, 0) << "a table of fewer than two buttons offers none";
}

// --- Estimates

TEST_F(CommandRebuild, QueuedOrdersTimeAndEstimate) {
  content::UiaFile file = SmallFile(3);
  content::UiaTypeBlock a;
  // Definition 1: a move (slot kind 6, position); definition 2: an attack (mode 3, a unit).
  AddSlot(a, 0, 1, 1, 6, 6).travelCost = 4;
  a.slots[0].delay = 2;
  a.commands[1].slotLink = 0;
  AddSlot(a, 1, 2, 2, 2, 7).travelCost = 1;
  a.slots[1].delay = 10;
  a.commands[2].slotLink = 1;
  a.commands[2].targetMode = 3;
  file.types = {a, a};
  file.types[1].type = 1;
  commands::CommandSet set = SetOf(file, 2);

  world::UnitRecord& u = world.units[40];
  u.x = 2;
  u.y = 3;
  u.worldPosition = {3.0f, 0.0f, 2.0f};
  u.orderCode = 1;
  u.orderTarget = 6 | (3u << 12);  // 4 cells: 2 + 16
  u.queuedCount = 9;               // more than five: five are read
  u.queuedCodes = {2, 1, 0, 1, 1};
  u.queuedTargets = {41, 6 | (7u << 12), 0, 6 | (7u << 12), 6 | (7u << 12)};
  world::UnitRecord& other = world.units[41];
  other.x = 8;
  other.y = 3;  // type 1: centre (9, 4), 3 + 1 cells from (6, 3): 10 + 4
  int32_t x = 0, y = 0;
  // 18 + 14 + (to (6, 7): 3 + 3 cells = 2 + 24) + 0 (code 0 has no slot) + 2 + 2.
  EXPECT_EQ(set.UnitQueuedOrdersTime(40, x, y, world), 18 + 14 + 26 + 0 + 2 + 2);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 7);
  // A target unit that is carried adds nothing.
  other.level = world::kCarriedLevel;
  EXPECT_EQ(set.UnitQueuedOrdersTime(40, x, y, world), 18 + 0 + (2 + 4 * 4) + 2 + 2);
  other.level = 0;

  // The estimate: no button gives the base.
  commands::CommandSet::Estimate e;
  const std::vector<uint16_t> one{40};
  EXPECT_EQ(set.EstimateCommandTime(1000, e, one, world), 1000u);
  set.Rebuild(one, 0, world);
  e.button = 1;
  e.overView = true;
  e.cellX = 12;
  e.cellY = 3;
  // delay 2 + 4 x 10 cells.
  EXPECT_EQ(set.EstimateCommandTime(1000, e, one, world), 1042u);
  e.queued = true;  // behind the orders (62 ticks), from (6, 7): 6 + 4 cells
  EXPECT_EQ(set.EstimateCommandTime(1000, e, one, world), 1000u + 2 + 62 + 40);
  // Sums run in 64 bits and stop at the cap.
  set.buttons[1].travelCost = 65535;
  e.cellX = 4000;
  e.queued = false;
  EXPECT_EQ(set.EstimateCommandTime(0x0FFFF000u, e, one, world), commands::kTimeCap);
  // Flag bit 1: from the unit's target time when later.
  set.buttons[1].travelCost = 0;
  set.buttons[1].flags = commands::kFlagAfterTarget;
  u.target = 5000;
  EXPECT_EQ(set.EstimateCommandTime(1000, e, one, world), 5002u);
}

// --- The root: presses, records, cost check

namespace {

std::vector<uint8_t> PlayerBlockBytes(double energy, uint32_t present, uint32_t own) {
  ByteWriter out;
  out.U8(0).F64(energy).U32(present).U32(own).U32(present);  // players 0 and 1
  for (uint32_t b = 0; b < 8; ++b) out.U32(0xFFFFFFFFu);
  out.Raw(std::vector<uint8_t>{3, 1, 7, 0x21, 0x04, 0x42, 0x84});
  out.U16(0).U16(0).U16(3).U8(255);
  out.F32(0.0f);
  return out.Take();
}

class RootCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinFile skin;
    skin.designWidth = 800;
    skin.designHeight = 600;
    skin.settingCount = 700;
    skin.definitions.push_back({600, 1, "stopkey"});
    root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
    root->BuildFromSkin(skin, nullptr);
    root->inGame = true;
    root->localPlayer = &player;
    root->commandWorld = &world;
    world.units[40] = Unit(0, 0);
    world.units[41] = Unit(0, 0);
    world.units[41].level = 1;
  }
  void Load(const content::UiaFile& file, uint32_t typeCount = 1) {
    std::string error;
    ASSERT_TRUE(root->LoadCommandFile(content::EncodeAIScriptFile(file), "", typeCount, false, error)) << error;
  }
  void Select(std::initializer_list<uint16_t> units) {
    player.ClearSelection();
    for (uint16_t id : units) player.AddToSelection(id);
    world.selectionCount = player.SelectionCount();
    root->UpdateCommandButtons();
  }
  std::vector<PlayerCommand> Sent() {
    std::vector<PlayerCommand> sent(player.SentCommands().begin() + static_cast<long>(seen), player.SentCommands().end());
    seen = player.SentCommands().size();
    return sent;
  }
  static PlayerCommand Record(uint32_t kind, uint32_t value, uint16_t target, uint8_t small, uint8_t a = 0,
                              uint8_t b = 0) {
    return PlayerCommand{kind, value, target, small, a, b};
  }

  LocalPlayerState player{2, 0, 0};
  FixedWorld world;
  std::unique_ptr<InterfaceRoot> root;
  size_t seen = 0;
};

}  // namespace

TEST_F(RootCommands, HotKeysResolveAndPressOncePerKeyDown) {
  content::UiaFile file = SmallFile(4);
  content::UiaTypeBlock a;
  AddSlot(a, 0, 1, 1, 1, 0, "H");
  AddSlot(a, 1, 2, 2, 1, 1, "$stopkey");
  AddSlot(a, 2, 3, 3, 0, 2, "H", 99).flags = commands::kFlagShift;
  file.types = {a};
  Load(file);
  root->SetSettingString(600, "S");
  root->ResolveCommandHotkeys();
  const uint8_t h = platform::ParseKeyName("H"), s = platform::ParseKeyName("S");
  Select({40, 41});
  EXPECT_FALSE(root->PressCommandHotkey(false, 0));
  EXPECT_TRUE(root->PressCommandHotkey(false, s));
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(3, 0, 40, 2), Record(3, 0, 41, 2)}));
  EXPECT_TRUE(root->PressCommandHotkey(true, h));
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(2, 99, 40, 3), Record(2, 99, 41, 3)}));
  root->commandModifiers = {true, false};
  EXPECT_TRUE(root->PressCommandHotkey(false, h));
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(3, 0, 40, 1, 1), Record(3, 0, 41, 1, 1)}));
  // Frames after the press send nothing more.
  for (int frame = 0; frame < 10; ++frame) {
    root->UpdateCommandButtons();
    root->ApplySettingChanges(1000 + 16 * frame);
    player.SendQueuedCommands();
  }
  EXPECT_TRUE(Sent().empty());
  // An empty "$" setting leaves the key unresolved.
  root->SetSettingString(600, "");
  root->commandSet.types[0]->slots[1].hotKey = 0;
  root->ResolveCommandHotkeys();
  EXPECT_EQ(root->commandSet.types[0]->slots[1].hotKey, 0);
}

TEST_F(RootCommands, TargetsKeepLevelOnlyOnKindSixAndPagesRebuild) {
  content::UiaFile file = SmallFile(5);
  content::UiaTypeBlock a;
  AddSlot(a, 0, 1, 1, 6, 6);
  AddSlot(a, 1, 2, 2, 2, 7);
  // Button 3: a page button to page 2; button 4 needs page 2, and so does button 0.
  AddSlot(a, 2, 3, 3, 1, 1, "", 2).flags = commands::kFlagPage;
  AddSlot(a, 3, 4, 4, 1, 2).conditions = {{29, 0, 2}};
  AddSlot(a, 4, 5, 0, 1, 3).conditions = {{29, 0, 2}};
  file.types = {a};
  Load(file);
  Select({40, 41});
  const uint32_t cell = 5 | (6u << 12);
  root->PressCommandButton(1);
  EXPECT_TRUE(root->targeting);
  EXPECT_EQ(root->pendingCommandKind, 6);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(root->IssueCommandByKind(6, cell, true));
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(2, cell, 40, 1), Record(2, cell | (1u << 24), 41, 1)}));
  EXPECT_TRUE(root->IssueCommandByKind(7, cell, true));
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(2, cell, 40, 2), Record(2, cell, 41, 2)}));
  EXPECT_FALSE(root->IssueCommandByKind(5, cell, false));
  EXPECT_FALSE(root->IssueCommandByKind(20, cell, false));
  EXPECT_TRUE(Sent().empty());

  // The page button sets 31, which rebuilds at once; operand 29 sees the new page.
  root->commandWorld = nullptr;  // the root's own world reads setting 31
  world::UnitTable table(16, 16, 2, 2, nullptr, &player, ScenarioSetupBlock{});
  table.Record(40) = world.units[40];
  table.Record(41) = world.units[41];
  root->commandLinks.units = &table;
  root->UpdateCommandButtons();
  EXPECT_EQ(root->commandSet.buttons[3].available, 1);
  EXPECT_EQ(root->commandSet.buttons[4].available, 0);
  root->PressCommandButton(3);
  EXPECT_EQ(root->SettingAt(31)->GetInt(), 2);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(root->commandSet.buttons[4].available, 1) << "rebuilt with the new page";
  // Entry 0 is never rebuilt, whatever its slots say.
  EXPECT_EQ(root->commandSet.buttons[0].available, 0);
  root->commandLinks.units = nullptr;
}

TEST_F(RootCommands, SelectionSizeSettings) {
  Load(SmallFile(2));
  root->SetSettingBool(267, 1);  // the hovered command's setting: the rebuild leaves it
  Select({});
  for (uint16_t n : {264, 265, 266}) EXPECT_FALSE(root->SettingBool(n)) << n;
  EXPECT_TRUE(root->SettingBool(267));
  Select({40});
  EXPECT_TRUE(root->SettingBool(264));
  EXPECT_FALSE(root->SettingBool(265)) << "no unit model set";
  EXPECT_FALSE(root->SettingBool(266));
  Select({40, 41});
  EXPECT_FALSE(root->SettingBool(264));
  EXPECT_TRUE(root->SettingBool(266));
}

TEST_F(RootCommands, CostCheckAndTimeCommands) {
  content::UiaFile file = SmallFile(2);
  content::UiaTypeBlock a;
  AddSlot(a, 0, 1, 1, 1, 0, "H");
  file.types = {a};
  Load(file);
  ScenarioSettings scenario = PastOrderScenario(10);
  root->commandLinks.scenario = &scenario;
  Select({40, 41});
  // 100 ticks behind the present in a window of 500: f = 500 / 400 = 1.25; n = 2, c = 10.
  // As the engine pays, a cost that takes the last of the energy is refused too.
  const double limit = 1.25 * 2 * 10;
  bool paused = false;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(limit, 500, 400), 0.0, paused));
  // Each refusal, of a unit command and of a time command, says why on the console.
  ASSERT_NE(ConsoleOutput(*root), nullptr);
  const TextRing& console = ConsoleOutput(*root)->ring;
  const size_t linesBefore = console.CurrentLine();
  root->PressCommandButton(1);
  root->SendTimeCommand(300);
  EXPECT_TRUE(Sent().empty()) << "exactly f x n x c: dropped";
  ASSERT_EQ(console.CurrentLine(), linesBefore + 2);
  EXPECT_EQ(console.Line(linesBefore), "Not enough energy for this command");
  EXPECT_EQ(console.Line(linesBefore + 1), "Not enough energy for this command");
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(limit + 0.01, 500, 400), 0.0, paused));
  root->PressCommandButton(1);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(console.CurrentLine(), linesBefore + 2) << "an order that is paid for says nothing";
  // Time commands: one per selected unit, one more for a focused unit; setting 47 blocks
  // unit commands only. Each is paid at the earlier of its time and the viewed tick (300:
  // 200 ticks back, f = 500 / 300).
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(100.0, 500, 400), 0.0, paused));
  root->SendTimeCommand(300);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(5, 300, 40, 0), Record(5, 300, 41, 0)}));
  player.SelectOne(41);
  root->SendTimeCommand(301);
  EXPECT_EQ(Sent(), (std::vector<PlayerCommand>{Record(5, 301, 41, 0)}));
  // A focus below the unit slots (2 P + 2 = 6) holds a player, not a unit.
  player.SelectOne(5);
  root->SendTimeCommand(302);
  EXPECT_TRUE(Sent().empty());
  // No energy maximum: no energy either, so the engine takes no command in the past; in the
  // present commands are free.
  scenario.players[0].energyMaximum = 0;
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(0.0, 500, 400), 0.0, paused));
  Select({40});
  root->PressCommandButton(1);
  EXPECT_TRUE(Sent().empty());
  ASSERT_TRUE(player.ApplyPlayerUpdate(PlayerBlockBytes(0.0, 500, 500), 0.0, paused));
  root->PressCommandButton(1);
  EXPECT_EQ(Sent().size(), 1u);
  root->SetSettingBool(47, 1);
  root->PressCommandButton(1);
  EXPECT_TRUE(Sent().empty());
  root->commandLinks.scenario = nullptr;
}

TEST_F(RootCommands, UnreadableFileGivesNoButtons) {
  std::string error;
  const std::vector<uint8_t> cut{'C', 'U', 'I', 'A', 0, 1};
  EXPECT_FALSE(root->LoadCommandFile(cut, "", 1, false, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(root->commandSet.buttons.empty());
  Select({40});
  EXPECT_FALSE(root->PressCommandHotkey(false, platform::ParseKeyName("H")));
  EXPECT_FALSE(root->IssueCommandByKind(6, 0, false));
  EXPECT_FALSE(root->LoadCommandFilePath("/nonexistent/x.uia", "", 1, false, error));
  EXPECT_NE(error.find("x.uia"), std::string::npos);
}
