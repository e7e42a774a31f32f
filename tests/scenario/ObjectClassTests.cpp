// The object class file: types, profiles, actions, conditions and effects read back as
// written; bad entries are read past and dropped; counts never outrun the file.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "SampleContent.h"
#include "TestSupport.h"
#include "host/FootprintModelFile.h"
#include "host/ObjectClassFile.h"

using testing_support::TempDir;

namespace {

// Models by name without files: "." unused, anything else a 1 x 1 model.
bool FakeModel(const std::string& name, FootprintModel& model, std::string&) {
  // Starts from a default model so nothing from an earlier call remains. For "." it returns true
  // with the model left unused.
  model = FootprintModel{};
  if (name == ".") return true;
  model.used = true;
  const uint8_t one[1] = {1};
  model.SetBaseMask(1, one);
  return true;
}

bool Read(const content::OcsFile& file, ObjectTypeTable& table, std::string& error) {
  // The 77 is passed through and comes back as the table's typeTableValue.
  return ReadObjectTypeTable(content::EncodeObjectClassFile(file), FakeModel, 77, table, error);
}

void ExpectSameEffects(const std::vector<content::OcsEffect>& w, const std::vector<ActionEffect>& r) {
  ASSERT_EQ(r.size(), w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(r[i].kind, w[i].kind);
    EXPECT_EQ(r[i].onSelf, w[i].onSelf);
    EXPECT_EQ(r[i].parameter, w[i].parameter);
    EXPECT_EQ(r[i].probability, w[i].probability);
    EXPECT_EQ(r[i].value, w[i].value);
    EXPECT_EQ(r[i].op, w[i].op);
  }
}

void ExpectSameAction(const content::OcsAction& w, const CustomAction& r) {
  // Only the low 9 bits of the written flags are kept.
  EXPECT_EQ(r.flags, w.flags & 0x1FF);
  // values[0] is the base duration, values[1] to values[6] are three pairs of class ranges, and
  // values[7] is the reach. All but the reach are read as signed 16-bit.
  EXPECT_EQ(r.baseDuration, static_cast<int16_t>(w.values[0]));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(r.classRanges[k][0], static_cast<int16_t>(w.values[1 + 2 * k]));
    EXPECT_EQ(r.classRanges[k][1], static_cast<int16_t>(w.values[2 + 2 * k]));
  }
  EXPECT_EQ(r.reach, w.values[7]);
  // byte1 is read back as a signed byte, the vertical reach.
  EXPECT_EQ(r.verticalReach, static_cast<int8_t>(w.byte1));
  EXPECT_EQ(r.value9, w.value9);
  EXPECT_EQ(r.value10, w.value10);
  ASSERT_EQ(r.conditions.size(), w.conditions.size());
  for (size_t i = 0; i < w.conditions.size(); ++i) {
    EXPECT_EQ(r.conditions[i].attribute, w.conditions[i].attribute);
    EXPECT_EQ(r.conditions[i].comparison, w.conditions[i].comparison);
    EXPECT_EQ(r.conditions[i].value, w.conditions[i].value);
  }
  ExpectSameEffects(w.effects, r.effects);
}

}  // namespace

TEST(ObjectClassFile, WriterOutputReadsBackWithRealModelFiles) {
  TempDir dir;
  content::OcsFile written = samples::ObjectClasses();
  ASSERT_TRUE(content::WriteFootprintModelFile(dir / "foot.mdl", samples::Footprint()));
  ASSERT_TRUE(content::WriteObjectClassFile(dir / "classes.ocs", written));
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(LoadObjectTypeTable(dir / "classes.ocs", dir.Path(), 77, table, error)) << error;

  // Two names and two models. The empty second name leaves type slot 1 empty, and model 1 is the
  // unused one.
  EXPECT_EQ(table.names, (std::vector<std::string>{"soldier", ""}));
  ASSERT_EQ(table.footprintModels.size(), 2u);
  EXPECT_TRUE(table.footprintModels[0].used);
  EXPECT_TRUE(std::ranges::equal(table.footprintModels[0].Mask(0), samples::Footprint().mask));
  EXPECT_FALSE(table.footprintModels[1].used);
  EXPECT_EQ(table.namedEntryCount, 2u);
  EXPECT_EQ(table.typeTableValue, 77);
  ASSERT_EQ(table.profiles.size(), 2u);
  EXPECT_EQ(table.profiles[0].value5, 5.5f);
  EXPECT_EQ(table.profiles[0].value6, -6.0f);
  EXPECT_EQ(table.profiles[0].value7, 77);
  EXPECT_EQ(table.profiles[0].value12, 12);
  EXPECT_EQ(table.profiles[1].value7, 3);
  // Three type slots, but only two defined types.
  ASSERT_EQ(table.types.size(), 3u);
  EXPECT_EQ(table.definedTypes, 2);
  EXPECT_EQ(table.Find(1), nullptr);  // empty name: empty slot, still counted
  EXPECT_EQ(table.Find(3), nullptr);
  EXPECT_TRUE(table.dropped.empty());

  const content::OcsType& ws = written.types[0];
  const ObjectType* soldier = table.Find(0);
  ASSERT_NE(soldier, nullptr);
  EXPECT_EQ(soldier->footprintModel, 0);
  EXPECT_EQ(soldier->text, "A soldier");
  EXPECT_EQ(soldier->value2, ws.value2);
  EXPECT_EQ(soldier->value3, ws.value3);
  EXPECT_EQ(soldier->maxHp, 100);
  EXPECT_EQ(soldier->maxEnergy, 50);
  EXPECT_EQ(soldier->maxArmor, 3);
  EXPECT_EQ(soldier->maxAmmo, 20);
  EXPECT_EQ(soldier->value4, 255);
  EXPECT_EQ(soldier->value5, ws.value5);
  EXPECT_EQ(soldier->value6, ws.value6);
  EXPECT_EQ(soldier->value7, ws.value7);
  EXPECT_EQ(soldier->maxSlope, 40);
  EXPECT_NEAR(soldier->viewConeCosine, 0.0f, 1e-6f);  // 180 degrees: cos(90)
  EXPECT_EQ(soldier->value8, ws.value8);
  // Profile indexes at or above the profile count become 0.
  EXPECT_EQ(soldier->weaponProfiles, (std::array<uint32_t, 4>{0, 1, 0, 0}));
  ASSERT_EQ(soldier->damage.size(), 2u);
  EXPECT_EQ(soldier->damage[0], (DamageEntry{0, 3, 0.5f}));
  EXPECT_EQ(soldier->typeFlags, 0x0405);
  // The direction mask is the byte complement of 2.
  EXPECT_EQ(soldier->directionMask, static_cast<uint8_t>(~2));
  EXPECT_EQ(soldier->directionValue, 5);
  ExpectSameEffects(ws.stopEffects, soldier->stopEffects);
  EXPECT_TRUE(soldier->timeJumpEffects.empty());
  ASSERT_EQ(soldier->actions.size(), 3u);
  EXPECT_EQ(soldier->actions[0], CustomAction{});  // not defined: all zero
  ExpectSameAction(ws.actions[0], soldier->actions[1]);
  ExpectSameAction(ws.actions[1], soldier->actions[2]);
  // Flag 8 is the highest bit the 0x1FF mask keeps, so flag 9 is always false.
  EXPECT_TRUE(soldier->actions[1].HasFlag(8));
  EXPECT_FALSE(soldier->actions[1].HasFlag(9));
  EXPECT_EQ(soldier->firstChainedAction, CustomAction::kNoChain);

  const ObjectType* tank = table.Find(2);
  ASSERT_NE(tank, nullptr);
  // The tank uses the unused model and keeps a maxHp of -1.
  EXPECT_EQ(tank->footprintModel, 1);
  EXPECT_EQ(tank->text, "");
  EXPECT_EQ(tank->maxHp, -1);
  // A last action index of 9 gives ten action slots, 0 to 9.
  ASSERT_EQ(tank->actions.size(), 10u);
  // Chained actions 2, 5 and 9 link upwards; the type keeps the lowest.
  EXPECT_EQ(tank->firstChainedAction, 2);
  EXPECT_EQ(tank->actions[2].chain, 5);
  EXPECT_EQ(tank->actions[5].chain, 9);
  EXPECT_EQ(tank->actions[9].chain, CustomAction::kNoChain);
  // Action 3 is not in the chain and keeps chain 0; only the last chained action holds kNoChain.
  EXPECT_EQ(tank->actions[3].chain, 0);
  ExpectSameAction(written.types[2].actions[3], tank->actions[3]);
}

TEST(ObjectClassFile, NoProfilesGiveTheDefaultProfile) {
  content::OcsFile f = samples::ObjectClasses();
  // With the profile list empty, the reader supplies one default profile.
  f.profiles.clear();
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(Read(f, table, error)) << error;
  ASSERT_EQ(table.profiles.size(), 1u);
  EXPECT_EQ(table.profiles[0], TypeProfile{});
  EXPECT_EQ(table.profiles[0].value7, 1);
  // Index 1 is now at or above the profile count of 1, so every weapon profile index becomes 0.
  EXPECT_EQ(table.Find(0)->weaponProfiles, (std::array<uint32_t, 4>{0, 0, 0, 0}));
  // The damage entry that named profile 1 is removed, leaving one of the soldier's two.
  EXPECT_TRUE(table.Find(0)->damage.size() == 1u);  // the entry for profile 1 is gone
}

// spoil changes the first type before encoding, and reason is a fragment that the drop message
// must contain.
struct BadTypeCase {
  const char* name;
  void (*spoil)(content::OcsType&);
  const char* reason;
};

class ObjectClassBadType : public ::testing::TestWithParam<BadTypeCase> {};

// The bad type is dropped, and the type after it is still read in step.
TEST_P(ObjectClassBadType, IsConsumedAndDropped) {
  content::OcsFile f = samples::ObjectClasses();
  GetParam().spoil(f.types[0]);
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(Read(f, table, error)) << error;
  EXPECT_EQ(table.Find(0), nullptr);
  EXPECT_EQ(table.definedTypes, 1);
  ASSERT_NE(table.Find(2), nullptr);
  // The tank after the bad type still has chain start 2, so all of the bad type's bytes were
  // consumed.
  EXPECT_EQ(table.Find(2)->firstChainedAction, 2);
  ASSERT_EQ(table.dropped.size(), 1u);
  EXPECT_NE(table.dropped[0].find(GetParam().reason), std::string::npos) << table.dropped[0];
}

// The four cases: index 2 equals the model count of 2, -1 is below 0, 64 gives 65 actions, and -2
// is below -1, the value that means no actions.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectClassBadType,
    ::testing::Values(BadTypeCase{"FootprintIndexAtModelCount", [](content::OcsType& t) { t.footprintModel = 2; },
                                  "footprint model index 2"},
                      BadTypeCase{"NegativeFootprintIndex", [](content::OcsType& t) { t.footprintModel = -1; },
                                  "footprint model index -1"},
                      BadTypeCase{"SixtyFiveActions", [](content::OcsType& t) { t.lastAction = 64; }, "last action index 64"},
                      BadTypeCase{"LastActionBelowMinusOne", [](content::OcsType& t) { t.lastAction = -2; },
                                  "last action index -2"}),
    [](const ::testing::TestParamInfo<BadTypeCase>& info) { return std::string(info.param.name); });

TEST(ObjectClassFile, ActionDefinitionBeyondTheLastIndexIsDroppedAndTheTypeKept) {
  content::OcsFile f = samples::ObjectClasses();
  f.types[2].lastAction = 5;  // the definition for slot 9 has no slot
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(Read(f, table, error)) << error;
  const ObjectType* tank = table.Find(2);
  ASSERT_NE(tank, nullptr);
  // The type keeps slots 0 to 5.
  ASSERT_EQ(tank->actions.size(), 6u);
  EXPECT_EQ(tank->actions[2].chain, 5);
  // Action 5 linked to 9, which is gone, so the chain now ends at 5.
  EXPECT_EQ(tank->actions[5].chain, CustomAction::kNoChain);
  ExpectSameAction(f.types[2].actions[3], tank->actions[3]);
  ASSERT_EQ(table.dropped.size(), 1u);
  // The drop message names the action index.
  EXPECT_NE(table.dropped[0].find("action 9"), std::string::npos) << table.dropped[0];
}

TEST(ObjectClassFile, FootprintQueriesOfTheTable) {
  content::OcsFile f = samples::ObjectClasses();
  // "three" and "four" get full 3 x 3 and 4 x 4 masks and "." stays unused. Type 0 keeps model 0,
  // and type 2 now uses model 2, "four".
  f.models = {{1, "three"}, {2, "."}, {3, "four"}};
  f.types[2].footprintModel = 2;
  auto models = [](const std::string& name, FootprintModel& model, std::string&) {
    model = FootprintModel{};
    if (name == ".") return true;
    uint8_t n = name == "three" ? 3 : 4;
    model.used = true;
    model.SetBaseMask(n, std::vector<uint8_t>(static_cast<size_t>(n) * n, 1));
    return true;
  };
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(ReadObjectTypeTable(content::EncodeObjectClassFile(f), models, 0, table, error)) << error;
  // HalfExtent is (side - 1) / 2 in integer division: 1 for side 3, and also 1 for side 4.
  EXPECT_EQ(table.HalfExtent(0), 1);
  EXPECT_FALSE(table.HasEvenSide(0));
  EXPECT_EQ(table.HalfExtent(2), 1);  // (4 - 1) / 2
  EXPECT_TRUE(table.HasEvenSide(2));
  // An empty type slot reports extent 0 and an even side.
  EXPECT_EQ(table.HalfExtent(1), 0);  // empty slot
  EXPECT_TRUE(table.HasEvenSide(1));
  // A type number past the table gives no model.
  EXPECT_EQ(table.ModelOf(7), nullptr);
  f.types[2].footprintModel = 1;  // the unused "." model
  // Read again into the same table, this time with type 2 on model 1.
  ASSERT_TRUE(ReadObjectTypeTable(content::EncodeObjectClassFile(f), models, 0, table, error)) << error;
  EXPECT_EQ(table.ModelOf(2), nullptr);
  EXPECT_EQ(table.HalfExtent(2), 0);
}

TEST(ObjectClassFile, NoActionsAtAll) {
  content::OcsFile f = samples::ObjectClasses();
  // A last action index of -1 means the type has no actions.
  f.types[0].lastAction = -1;
  f.types[0].actions.clear();
  ObjectTypeTable table;
  std::string error;
  ASSERT_TRUE(Read(f, table, error)) << error;
  ASSERT_NE(table.Find(0), nullptr);
  EXPECT_TRUE(table.Find(0)->actions.empty());
  EXPECT_EQ(table.Find(0)->firstChainedAction, CustomAction::kNoChain);
}

TEST(ObjectClassFile, NegativeProfileCountIsRefused) {
  std::vector<uint8_t> bytes = content::EncodeObjectClassFile(samples::ObjectClasses());
  // The profile count follows the header, names, models and named entries.
  content::OcsFile head = samples::ObjectClasses();
  head.profiles.clear();
  head.types.clear();
  size_t at = content::EncodeObjectClassFile(head).size() - 4;
  ASSERT_EQ(bytes[at], 2);
  // Two 0xFF bytes make the count read as negative, and the read fails with a message.
  bytes[at] = 0xFF;
  bytes[at + 1] = 0xFF;
  ObjectTypeTable table;
  std::string error;
  EXPECT_FALSE(ReadObjectTypeTable(bytes, FakeModel, 0, table, error));
  EXPECT_NE(error.find("negative profile count"), std::string::npos) << error;
}

TEST(ObjectClassFile, CountsLargerThanTheFileAreRefusedAtOnce) {
  content::OcsFile f = samples::ObjectClasses();
  // One type with no actions, so the file ends with that type's action definition count and last
  // action index.
  f.types.resize(1);
  f.types[0].actions.clear();
  f.types[0].lastAction = -1;
  std::vector<uint8_t> bytes = content::EncodeObjectClassFile(f);
  // The action definition count is the last u32 before the i16 last action index.
  size_t at = bytes.size() - 6;
  // A count of 0xFFFFFFFF, far more entries than the bytes left can hold.
  for (int k = 0; k < 4; ++k) bytes[at + k] = 0xFF;
  ObjectTypeTable table;
  std::string error;
  EXPECT_FALSE(ReadObjectTypeTable(bytes, FakeModel, 0, table, error));
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
}

TEST(ObjectClassFile, DamagedModelFileFailsTheLoad) {
  TempDir dir;
  std::vector<uint8_t> model = content::EncodeFootprintModel(samples::Footprint());
  // Cut to 12 bytes, shorter than the model file's header, so loading the class file that names it
  // fails.
  model.resize(12);
  testing_support::WriteFile(dir / "foot.mdl", model);
  ASSERT_TRUE(content::WriteObjectClassFile(dir / "classes.ocs", samples::ObjectClasses()));
  ObjectTypeTable table;
  std::string error;
  EXPECT_FALSE(LoadObjectTypeTable(dir / "classes.ocs", dir.Path(), 0, table, error));
  // The error names the model file.
  EXPECT_NE(error.find("foot.mdl"), std::string::npos) << error;
}
