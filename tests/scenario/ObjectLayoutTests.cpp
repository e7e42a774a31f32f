// The object layout file: records read back as written, and the records that must not be
// placed are dropped before they can reach the world.
#include <gtest/gtest.h>

#include "SampleContent.h"
#include "TestSupport.h"
#include "host/ObjectLayout.h"
#include "host/ObjectClassFile.h"

using testing_support::TempDir;

namespace {

// Copies a writer record into the reader's record type field by field, so what the reader produced
// can be compared with EXPECT_EQ against what was written.
ObjectLayoutRecord FromWriter(const content::ColoRecord& w) {
  return {w.number, w.x, w.y, w.layer, w.rotation, w.cls, w.owner, w.hp, w.energy, w.status,
          w.speed, w.armor, w.weapon, w.ammo, w.commander};
}

// Classes 0 and 2 exist, 1 is an empty slot.
ObjectTypeTable Types() {
  ObjectTypeTable table;
  // resize(3) leaves slot 1 default-built, and class 900 in the drop cases lies past these three
  // slots.
  table.types.resize(3);
  ObjectType soldier;
  // The soldier maxima 100, 50, 3 and 20 are the values the lowering test expects hp, energy,
  // armor and ammo to be brought down to.
  soldier.maxHp = 100;
  soldier.maxEnergy = 50;
  soldier.maxArmor = 3;
  soldier.maxAmmo = 20;
  table.types[0] = soldier;
  ObjectType any;
  any.maxHp = -1;  // a negative maximum caps nothing
  any.maxEnergy = -1;
  any.maxArmor = -1;
  any.maxAmmo = -1;
  table.types[2] = any;
  return table;
}

content::ColoRecord Good(uint16_t number) {
  // The first sample record has class 0, owner 0, layer 0 and values under the soldier maxima, so
  // with only its number changed it is placeable for every player and layer count used here.
  content::ColoRecord r = samples::Layout()[0];
  r.number = number;
  return r;
}

}  // namespace

TEST(ObjectLayoutFile, WriterOutputReadsBack) {
  TempDir dir;
  std::vector<content::ColoRecord> written = samples::Layout();
  // Extreme hp and commander values must come back unchanged, so reading does not cap them.
  written[1].hp = 0xFFFF;
  written[2].commander = 0xFFFF;
  ASSERT_TRUE(content::WriteObjectLayoutFile(dir / "layout.olo", written));
  std::vector<ObjectLayoutRecord> read;
  std::string error;
  ASSERT_TRUE(LoadObjectLayout(dir / "layout.olo", read, error)) << error;
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], FromWriter(written[i])) << i;
  // Three records give a file of 15 header bytes plus 23 bytes each, 84 in all.
  EXPECT_EQ(testing_support::ReadBytes(dir / "layout.olo").size(), 15u + 23u * 3);
}

TEST(ObjectLayoutFile, NumbersAreRelativeToTheFirstUnitObject) {
  std::vector<ObjectLayoutRecord> read;
  std::string error;
  ASSERT_TRUE(ReadObjectLayout(content::EncodeObjectLayout(samples::Layout()), read, error));
  std::vector<std::string> dropped;
  std::vector<InitialObject> objects = ValidateObjectLayout(read, Types(), {3, 2}, &dropped);
  EXPECT_TRUE(dropped.empty());
  // With P = 3 a stored number n becomes object n + 2P + 1: 1 becomes 8, 2 becomes 9 and 7 becomes
  // 14. The second record's commander 1 is translated the same way to 8, while commander 0 stays
  // 0.
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0].object, 8u);  // stored 1 with P = 3: 2P + 2
  EXPECT_EQ(objects[0].commander, 0u);
  EXPECT_EQ(objects[1].object, 9u);
  EXPECT_EQ(objects[1].commander, 8u);
  EXPECT_EQ(objects[2].object, 14u);
}

TEST(ObjectLayoutFile, ValuesAboveTheTypeMaximaAreLowered) {
  content::ColoRecord r = Good(1);
  r.hp = 150;
  r.energy = 200;
  r.armor = 3;  // equal: kept
  r.ammo = 255;
  content::ColoRecord free = Good(2);
  free.cls = 2;
  free.hp = 0xFFFF;
  std::vector<ObjectLayoutRecord> records = {FromWriter(r), FromWriter(free)};
  // P = 1 and one layer. Class 0 values above the soldier maxima are lowered rather than the
  // record dropped, and class 2's -1 maxima leave hp 0xFFFF as it is.
  std::vector<InitialObject> objects = ValidateObjectLayout(records, Types(), {1, 1});
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].record.hp, 100);
  EXPECT_EQ(objects[0].record.energy, 50);
  EXPECT_EQ(objects[0].record.armor, 3);
  EXPECT_EQ(objects[0].record.ammo, 20);
  EXPECT_EQ(objects[1].record.hp, 0xFFFF);
}

// One bad record. The name becomes the test-name suffix, and reason must appear in the single drop
// message.
struct DropCase {
  const char* name;
  content::ColoRecord record;
  const char* reason;
};

class ObjectLayoutDrop : public ::testing::TestWithParam<DropCase> {};

// P = 2, a map of 2 layers, object 6 (stored 1) already placed by the first record.
TEST_P(ObjectLayoutDrop, RecordIsDroppedAndTheOthersKept) {
  // The bad record sits between two good ones, so the test shows validation continues after a
  // drop. With P = 2, stored 1 and 3 become objects 6 and 8.
  std::vector<ObjectLayoutRecord> records = {FromWriter(Good(1)), FromWriter(GetParam().record), FromWriter(Good(3))};
  std::vector<std::string> dropped;
  std::vector<InitialObject> objects = ValidateObjectLayout(records, Types(), {2, 2}, &dropped);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].object, 6u);
  EXPECT_EQ(objects[1].object, 8u);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].find(GetParam().reason), std::string::npos) << dropped[0];
}

// Starts from the good record numbered 2 and applies one change, so each case breaks one rule.
DropCase With(const char* name, const char* reason, void (*change)(content::ColoRecord&)) {
  content::ColoRecord r = Good(2);
  change(r);
  return {name, r, reason};
}

// 65531 + 5 = 65536 is one past the highest object. Number 1 repeats the first record, so the
// later record is the one dropped. Owner 2 equals P and layer 2 equals the layer count, so both
// must be strictly below them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectLayoutDrop,
    ::testing::Values(
        With("NumberZeroIsTheWorldObject", "world object", [](content::ColoRecord& r) { r.number = 0; }),
        With("ObjectAbove65535", "above 65535", [](content::ColoRecord& r) { r.number = 65531; }),
        With("DuplicateNumber", "given twice", [](content::ColoRecord& r) { r.number = 1; }),
        With("EmptyClassSlot", "unknown class 1", [](content::ColoRecord& r) { r.cls = 1; }),
        With("ClassBeyondTable", "unknown class 900", [](content::ColoRecord& r) { r.cls = 900; }),
        With("OwnerAtPlayerCount", "owner 2", [](content::ColoRecord& r) { r.owner = 2; }),
        With("OwnerNoneMarker", "owner 255", [](content::ColoRecord& r) { r.owner = 255; }),
        With("LayerAtLayerCount", "layer 2", [](content::ColoRecord& r) { r.layer = 2; })),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

TEST(ObjectLayoutFile, HighestObjectNumberIsKeptAndCommanderBeyondItBecomesNone) {
  content::ColoRecord last = Good(65530);  // 65530 + 5 = 65535 with P = 2
  last.commander = 65531;
  // With P = 2 the commander 65531 maps to 65536, which cannot exist, so it becomes 0 while the
  // object itself is kept.
  std::vector<InitialObject> objects = ValidateObjectLayout({FromWriter(last)}, Types(), {2, 1});
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].object, 65535u);
  EXPECT_EQ(objects[0].commander, 0u);
}

TEST(ObjectLayoutFile, WrongMagicAndShortFilesAreRefused) {
  std::vector<uint8_t> bytes = content::EncodeObjectLayout(samples::Layout());
  // Seeded with one record, so the final check shows that both failed reads leave the output as it
  // was.
  std::vector<ObjectLayoutRecord> read = {ObjectLayoutRecord{}};
  std::string error;
  std::vector<uint8_t> wrong = bytes;
  // Only the first magic byte changes, and the error must name the expected COLO magic.
  wrong[0] = 'X';
  EXPECT_FALSE(ReadObjectLayout(wrong, read, error));
  EXPECT_NE(error.find("COLO"), std::string::npos);
  // Dropping the last byte cuts the final record short.
  std::vector<uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(ReadObjectLayout(shortFile, read, error));
  EXPECT_NE(error.find("too short"), std::string::npos);
  EXPECT_EQ(read.size(), 1u);  // untouched
}
