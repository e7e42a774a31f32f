// The unit model set: definition files written by the content writer and read through the
// engine's reader and the client's additions; weapons, empty slots, chains, model slots,
// sounds on openal-soft's loopback device, and the run-wide cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "SoundFixtures.h"
#include "TestSupport.h"
#include "bytes/ByteWriter.h"
#include "host/ObjectClassFile.h"
#include "sound/SoundSystem.h"
#include "render/ModelFile.h"
#include "world/GameMap.h"
#include "world/ModelQueues.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/ObjectClassWriter.h"

using testing_support::TempDir;

namespace {

UnitModelSetOptions NoUploads() {
  UnitModelSetOptions options;
  options.uploads = false;
  return options;
}

content::OcsType SoldierType() {
  content::OcsType t;
  t.name = "Soldier";
  t.footprintModel = 1;
  t.text = "A soldier on foot.";
  t.value2 = static_cast<uint16_t>(-3);  // rank
  t.value3 = 0x00070009;                 // sight 9 in the low 16 bits
  t.maxHp = 100;
  t.maxEnergy = 50;
  t.value7 = 4;  // capacity
  t.shortTextA = "Stamina";
  t.shortTextB = "Cartridges of a long name";
  t.trailing = {7, static_cast<uint16_t>(-12), 300};
  t.weaponProfiles = {1, 9, 0, 0};
  t.lastAction = 9;
  for (uint16_t slot : {2, 5, 9}) {
    content::OcsAction a;
    a.slot = slot;
    a.name = "Action " + std::to_string(slot);
    a.chain = 1;
    a.flags = slot == 5 ? 1 : 0;
    t.actions.push_back(a);
  }
  return t;
}

content::OcsFile DefinitionFile() {
  content::OcsFile f;
  f.value1 = 1234;  // the revision
  f.names = {{"stone", "stone.tex"}, {"empty", ""}};
  // The u16 before each model name is ignored: the slot is the list position.
  f.models = {{7, "."}, {0, "soldier.mdl"}};
  f.namedEntries = {{"a.ogg", 0, 0, 0}, {"", 0, 0, 0}, {"c.ogg", 0, 0, 0},
                    {"step.ogg", static_cast<uint16_t>(-1), 1, content::FloatBits(2.5f)}};
  content::OcsProfile rifle;
  rifle.name = "Rifle";
  content::OcsProfile cannon;
  cannon.name = "Cannon";
  f.profiles = {rifle, cannon};
  content::OcsType empty;  // slot 0 empty: only its 32-byte name
  f.types = {empty, SoldierType()};
  return f;
}

content::FootprintModelFile SoldierModel() {
  content::FootprintModelFile m;
  m.height = 1.75f;
  m.size = 3;
  m.mask = {0, 1, 0, 1, 1, 1, 0, 1, 0};
  return m;
}

UnitModelSet::FileSource Files() {
  return [](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    if (path == "f/soldier.mdl") return content::EncodeFootprintModel(SoldierModel());
    return std::nullopt;
  };
}

TEST(UnitModelSet, ReadsWhatTheEngineReadsAndWhatItSkips) {
  const std::vector<uint8_t> bytes = content::EncodeObjectClassFile(DefinitionFile());
  ASSERT_FALSE(bytes.empty());
  std::string error;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::LoadBytes(bytes, "f", 5, NoUploads(), error, Files());
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->revision, 1234u);
  EXPECT_EQ(set->gameValue, 5);
  ASSERT_EQ(set->extras.textures.size(), 2u);
  EXPECT_EQ(set->extras.textures[0].name, "stone");
  EXPECT_EQ(set->extras.textures[0].file, "stone.tex");
  // Model slots by position.
  ASSERT_EQ(set->models.size(), 2u);
  EXPECT_FALSE(set->models[0].loaded);
  EXPECT_TRUE(set->models[1].loaded);
  EXPECT_FLOAT_EQ(set->models[1].footprint.height, 1.75f);
  // Type fields.
  EXPECT_EQ(set->Type(0), nullptr);  // the empty slot took 32 bytes only
  ASSERT_NE(set->Type(1), nullptr);
  EXPECT_EQ(set->Name(1), "Soldier");
  EXPECT_EQ(set->Description(1), "A soldier on foot.");
  EXPECT_EQ(set->Rank(1), -3);
  EXPECT_EQ(set->Sight(1), 9);
  EXPECT_EQ(set->SightHeight(1), 7);
  EXPECT_FALSE(set->SeesOverTerrain(1));
  EXPECT_EQ(set->SightHeight(0), 0);
  EXPECT_EQ(set->Capacity(1), 4);
  EXPECT_EQ(set->EnergyLabel(1), "Stamina");
  EXPECT_EQ(set->AmmunitionLabel(1), "Cartridges of a");  // 16 bytes, the last one a NUL
  EXPECT_EQ(set->IdleTrack(1), 7);
  EXPECT_EQ(set->RingRadius(1), -12);
  EXPECT_EQ(set->LoopPeriod(1), 300);
  EXPECT_EQ(set->CarrySize(1), 5u);
  EXPECT_EQ(set->GetObjectTypeRadius(1), 1);
  EXPECT_FLOAT_EQ(set->GetObjectTypeWord(1), 1.75f);
  EXPECT_EQ(set->GetObjectTypeRadius(0), 0);
  // Weapons: slot indices past the count become 0.
  EXPECT_EQ(set->Type(1)->weaponProfiles, (std::array<uint32_t, 4>{1, 0, 0, 0}));
  EXPECT_EQ(set->WeaponName(1), "Cannon");
  // Chains 2 -> 5 -> 9 -> none, the first 2; names and progress flags by action.
  const ObjectType& type = *set->Type(1);
  EXPECT_EQ(type.firstChainedAction, 2);
  EXPECT_EQ(type.actions[2].chain, 5);
  EXPECT_EQ(type.actions[5].chain, 9);
  EXPECT_EQ(type.actions[9].chain, 0xFF);
  EXPECT_EQ(set->ActionName(1, 5), "Action 5");
  EXPECT_EQ(set->ActionName(1, 4), "");
  EXPECT_TRUE(set->GetObjectSubRecordFlag(1, 5));
  EXPECT_FALSE(set->GetObjectSubRecordFlag(1, 2));
  EXPECT_FALSE(set->GetObjectSubRecordFlag(1, 40));
  // Sound entries.
  ASSERT_EQ(set->extras.sounds.size(), 4u);
  EXPECT_EQ(set->extras.sounds[1].file, "");
  EXPECT_EQ(set->extras.sounds[3].loop, -1);
  EXPECT_EQ(set->extras.sounds[3].positional, 1);
  EXPECT_FLOAT_EQ(set->extras.sounds[3].referenceDistance, 2.5f);

  // The engine reads the same file to the same table.
  ObjectTypeTable engine;
  const FootprintModelLoader loader = [](const std::string& name, FootprintModel& model, std::string& why) {
    if (name == "soldier.mdl") return model.Read(content::EncodeFootprintModel(SoldierModel()), why);
    model = FootprintModel{};
    return true;
  };
  ASSERT_TRUE(ReadObjectTypeTable(bytes, loader, 5, engine, error)) << error;
  EXPECT_EQ(engine.types, set->types.types);
  EXPECT_EQ(engine.profiles, set->types.profiles);
  EXPECT_EQ(engine.footprintModels, set->types.footprintModels);
}

// What the fog asks of a type: eye height = its model's height, sight depth = the signed high
// half of its sight value, flag 0x400 = sees over terrain.
TEST(UnitModelSet, FogTermsOfTheTypes) {
  content::OcsFile f = DefinitionFile();
  content::OcsType scout = SoldierType();
  scout.name = "Scout";
  scout.value3 = 0xFFFE0004u;  // sight 4, sight height -2
  scout.typeFlags = 0x400;
  f.types.push_back(scout);
  std::string error;
  std::unique_ptr<UnitModelSet> set =
      UnitModelSet::LoadBytes(content::EncodeObjectClassFile(f), "f", 0, NoUploads(), error, Files());
  ASSERT_TRUE(set) << error;
  const world::ModelSetUnitTypes types(*set);
  struct Case {
    uint32_t slot;
    uint16_t sight;
    float eye, depth;
    bool over;
  };
  for (const Case& c : {Case{1, 9, 1.75f, 7.0f, false}, Case{2, 4, 1.75f, -2.0f, true}}) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(types.SightRadius(c.slot), c.sight);
    EXPECT_FLOAT_EQ(types.EyeHeight(c.slot), c.eye);
    EXPECT_FLOAT_EQ(types.SightDepth(c.slot), c.depth);
    EXPECT_EQ(types.SeesOverTerrain(c.slot), c.over);
  }
}

TEST(UnitModelSet, WeaponCounts) {
  content::OcsFile f = DefinitionFile();
  f.profiles.clear();
  std::string error;
  std::unique_ptr<UnitModelSet> set =
      UnitModelSet::LoadBytes(content::EncodeObjectClassFile(f), "f", 0, NoUploads(), error, Files());
  ASSERT_TRUE(set) << error;
  ASSERT_EQ(set->types.profiles.size(), 1u);
  EXPECT_EQ(set->types.profiles[0].value7, 1);
  EXPECT_EQ(set->WeaponName(0), "none");

  // A negative weapon count: patch the i16 after the named entries.
  std::vector<uint8_t> bytes = content::EncodeObjectClassFile(f);
  content::OcsFile head = f;
  head.types.clear();
  const size_t countAt = content::EncodeObjectClassFile(head).size() - 2 - 2;  // before the type count
  ASSERT_EQ(bytes[countAt], 0);
  bytes[countAt] = 0xFF;
  bytes[countAt + 1] = 0xFF;
  EXPECT_FALSE(UnitModelSet::LoadBytes(bytes, "f", 0, NoUploads(), error, Files()));
  EXPECT_NE(error.find("negative"), std::string::npos);
}

TEST(UnitModelSet, EveryCutIsRefusedAsByTheEngine) {
  const std::vector<uint8_t> bytes = content::EncodeObjectClassFile(DefinitionFile());
  const FootprintModelLoader loader = [](const std::string&, FootprintModel& model, std::string&) {
    model = FootprintModel{};
    return true;
  };
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::span<const uint8_t> part(bytes.data(), cut);
    std::string error;
    ObjectTypeTable engine;
    const bool engineRead = ReadObjectTypeTable(part, loader, 0, engine, error);
    EXPECT_EQ(static_cast<bool>(UnitModelSet::LoadBytes(part, "f", 0, NoUploads(), error, Files())), engineRead) << cut;
  }
}

// The definition file with its sounds (entry 1 "a.ogg", entry 4 "step.ogg") written to a
// folder, and a sound system on the loopback device for the set to register them in.
class UnitModelSetSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_test::Save(dir.Path() + "/step.ogg", sound_test::ToneOgg(4410, {0.5}));
    sound_test::Save(dir.Path() + "/a.ogg", sound_test::ToneOgg(4410, {0.5}));
    content::OcsFile f = DefinitionFile();
    f.models = {{0, "."}};
    f.types[1].footprintModel = 0;
    testing_support::WriteFile(dir.Path() + "/units.ocs", content::EncodeObjectClassFile(f));
    ASSERT_EQ(system.Init(loopback.device, loopback.attributes.data()), 0);
    options.sound = &system;
  }
  void TearDown() override { system.Shutdown(); }

  TempDir dir;
  sound_test::Loopback loopback;
  sound::SoundSystem system;
  UnitModelSetOptions options = NoUploads();
  std::string error;
};

TEST_F(UnitModelSetSounds, SoundsAreRegisteredByEntryIndex) {
  {
    std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(dir.Path() + "/units.ocs", dir.Path(), 0, options, error);
    ASSERT_TRUE(set) << error;
    const sound::Sound* step = system.SoundAt(4);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->loop, -1);
    EXPECT_TRUE(step->positional);
    EXPECT_FLOAT_EQ(step->referenceDistance, 2.5f);
    EXPECT_NE(system.SoundAt(1), nullptr);
    EXPECT_EQ(system.SoundAt(2), nullptr);  // an empty entry
    EXPECT_EQ(system.SoundAt(3), nullptr);  // a file that is not there
    EXPECT_EQ(set->SoundCount(), 4);
  }
  // Freeing the set releases its ids.
  EXPECT_EQ(system.SoundAt(4), nullptr);
  EXPECT_EQ(system.SoundAt(1), nullptr);
}

// A sound file that is not there plays silent wherever it is played; the player reads one line
// that names it when the set loads, and none when the silent sound is played.
TEST_F(UnitModelSetSounds, AMissingSoundFileIsSaidOnceWhenTheSetLoads) {
  testing::internal::CaptureStderr();
  std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(dir.Path() + "/units.ocs", dir.Path(), 0, options, error);
  for (int i = 0; i < 3; ++i) system.PlaySound(9, 3, 0, true, {}, {});
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(said, "Vorlen: sound 3 (" + dir.Path() +
                      "/c.ogg) does not load (missing, or not Ogg Vorbis); it stays silent\n");
  EXPECT_EQ(system.VoiceOnChannel(9), -1);
}

TEST(UnitModelSet, SoundIdsAboveTheTableAreSkipped) {
  content::OcsFile f = DefinitionFile();
  f.models = {{0, "."}};
  f.types[1].footprintModel = 0;
  f.namedEntries.assign(2100, content::OcsNamedEntry{"x.ogg", 0, 0, 0});
  std::string error;
  std::unique_ptr<UnitModelSet> set =
      UnitModelSet::LoadBytes(content::EncodeObjectClassFile(f), "f", 0, NoUploads(), error, Files());
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->extras.sounds.size(), 2100u);
  EXPECT_EQ(set->SoundCount(), UnitModelSet::kHighestSoundId);
}

TEST(UnitModelSet, TheCacheKeysOnThePathAndTheContents) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() + "/a");
  std::filesystem::create_directories(dir.Path() + "/b");
  content::OcsFile f = DefinitionFile();
  f.models = {{0, "."}};
  f.types[1].footprintModel = 0;
  testing_support::WriteFile(dir.Path() + "/a/units.ocs", content::EncodeObjectClassFile(f));
  f.value1 = 99;
  testing_support::WriteFile(dir.Path() + "/b/units.ocs", content::EncodeObjectClassFile(f));

  std::string error;
  auto map = GameMap::LoadBytes(content::WriteMapFile([] {
                                  content::MapFileContent m;
                                  m.width = m.height = m.storedWidth = m.storedHeight = 2;
                                  m.tiles.assign(4, 1);
                                  m.heights.assign(4, 0);
                                  return m;
                                }()),
                                error);
  ASSERT_TRUE(map) << error;
  uint32_t revision = 0;
  UnitModelSet* first = UnitModelSet::GetOrLoad(dir.Path() + "/a/units.ocs", dir.Path() + "/a", map.get(), 0,
                                                NoUploads(), revision, error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(revision, 1234u);
  EXPECT_EQ(first->map, map.get());
  revision = 0;
  EXPECT_EQ(UnitModelSet::GetOrLoad(dir.Path() + "/a/units.ocs", dir.Path() + "/a", map.get(), 0, NoUploads(),
                                    revision, error),
            first);
  EXPECT_EQ(revision, 1234u);
  // The map dies: the cached set no longer points at it.
  map.reset();
  EXPECT_EQ(UnitModelSet::Cached()->map, nullptr);
  // The same name in another folder is another set.
  UnitModelSet* second = UnitModelSet::GetOrLoad(dir.Path() + "/b/units.ocs", dir.Path() + "/b", nullptr, 0,
                                                 NoUploads(), revision, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(revision, 99u);
  EXPECT_EQ(UnitModelSet::Cached(), second);
  UnitModelSet::FreeCached();
  EXPECT_EQ(UnitModelSet::Cached(), nullptr);
}

// The menu between two games of one level gives its own sounds the ids from 1 up and frees them
// as it goes; the cached set taken again for the second game has its sounds in its ids again.
TEST_F(UnitModelSetSounds, ACachedSetTakenAgainHasItsSoundsBack) {
  sound_test::Save(dir.Path() + "/click.ogg", sound_test::ToneOgg(441, {0.5}));
  uint32_t revision = 0;
  UnitModelSet* first =
      UnitModelSet::GetOrLoad(dir.Path() + "/units.ocs", dir.Path(), nullptr, 0, options, revision, error);
  ASSERT_TRUE(first) << error;
  // The menu's sounds take ids 1 and 2 and are freed with it.
  ASSERT_EQ(system.LoadSound(1, 0, dir.Path() + "/click.ogg", 9.0f, false), 1);
  ASSERT_EQ(system.LoadSound(2, 0, dir.Path() + "/click.ogg", 9.0f, false), 2);
  system.ReleaseSounds(1, 2);

  ASSERT_EQ(UnitModelSet::GetOrLoad(dir.Path() + "/units.ocs", dir.Path(), nullptr, 0, options, revision, error),
            first);
  const sound::Sound* a = system.SoundAt(1);
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->referenceDistance, 0.0f);
  const sound::Sound* step = system.SoundAt(4);
  ASSERT_NE(step, nullptr);
  EXPECT_FLOAT_EQ(step->referenceDistance, 2.5f);
  EXPECT_EQ(system.SoundAt(2), nullptr);  // the file's empty entry stays empty
  // The set's first sound plays again, at the listener.
  system.PlaySound(7, 1, 0, true, {}, {});
  const std::vector<float> out = loopback.Render(2048);
  float peak = 0.0f;
  for (float sample : out) peak = std::max(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.2f);
  UnitModelSet::FreeCached();
  EXPECT_EQ(system.SoundAt(1), nullptr);
}

// What the selection asks of a unit's state: whether its action shows progress (flag bit 0).
// Being in the chain of automatic actions does not count, or a box would drop the demo's units
// while they fire and march.
TEST(UnitModelSet, AStateIsFlaggedForTheSelectionByItsProgressFlagNotItsChain) {
  const std::vector<uint8_t> bytes = content::EncodeObjectClassFile(DefinitionFile());
  std::string error;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::LoadBytes(bytes, "f", 5, NoUploads(), error, Files());
  ASSERT_TRUE(set) << error;
  const world::ModelSetUnitTypes types(*set);
  struct Case {
    uint32_t type, state;
    bool flagged;
  };
  for (const Case& c : {Case{1, 2, false},    // chained, no progress flag
                        Case{1, 5, true},     // chained, with the progress flag
                        Case{1, 9, false},    // the chain's last
                        Case{1, 3, false},    // a gap between the file's actions
                        Case{1, 200, false},  // past the type's actions
                        Case{0, 5, false}}) { // the empty type slot
    EXPECT_EQ(types.StateFlagged(c.type, c.state), c.flagged) << c.type << " " << c.state;
  }

  // The demo's types: none of the actions its units spend their time in counts.
  const std::string folder = VORLEN_DEMO_LEVELS;
  std::unique_ptr<UnitModelSet> demo = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, NoUploads(), error);
  ASSERT_TRUE(demo) << error;
  const world::ModelSetUnitTypes demoTypes(*demo);
  int chained = 0;
  for (uint32_t t = 0; t < demo->types.types.size(); ++t) {
    const ObjectType* type = demo->Type(t);
    ASSERT_NE(type, nullptr) << t;
    for (uint32_t a = 0; a < type->actions.size(); ++a) {
      chained += type->actions[a].chain != 0 ? 1 : 0;
      EXPECT_FALSE(demoTypes.StateFlagged(t, a)) << demo->Name(t) << " action " << a;
    }
  }
  EXPECT_GT(chained, 0) << "the demo's units fire and march by chained actions";
}

// The demo's rifleman, a billboard that leans back from its foot line, stands with its feet
// across the middle of its cell, where the cell's selection marker lies: the quad drawn from
// the unit's drawing position (the footprint's middle), turned as it is drawn (-45 degrees
// about x), has its lower edge on the ground of that middle row and spans the cell's width.
TEST(UnitModelSet, TheDemoRiflemanStandsOnTheMiddleOfItsCell) {
  const std::string folder = VORLEN_DEMO_LEVELS;
  std::string error;
  std::unique_ptr<UnitModelSet> demo = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, NoUploads(), error);
  ASSERT_TRUE(demo) << error;
  ASSERT_EQ(demo->Name(0), "Red Rifleman");
  const int32_t index = demo->Type(0)->footprintModel;
  ASSERT_GE(index, 0);
  ASSERT_LT(static_cast<size_t>(index), demo->models.size());
  ASSERT_TRUE(demo->models[static_cast<size_t>(index)].loaded);
  // The model file as the drawing reads it (a set without uploads keeps only the footprints).
  render::ModelFileData model;
  ASSERT_TRUE(render::ParseModelFile(testing_support::ReadBytes(folder + "/small.mdl"), model, {}, error)) << error;
  ASSERT_EQ(model.footprint, demo->models[static_cast<size_t>(index)].footprint) << "the type's model";
  EXPECT_EQ(model.kind, 0) << "a billboard";
  const float n = model.footprint.side;
  constexpr float kX = 5.0f, kY = 7.0f, kGround = 0.25f;
  const world::BillboardQuad quad =
      world::BillboardQuadFor({kY + n / 2, kGround, kX + n / 2}, model.originOffset, n, 16, 8, world::BillboardFrame{});
  ASSERT_TRUE(quad.draw);
  const float root2 = std::sqrt(2.0f);
  for (size_t corner : {size_t{0}, size_t{3}}) {  // the lower edge
    const std::array<float, 3>& c = quad.corners[corner];
    EXPECT_NEAR((c[1] + c[2]) / root2, kGround, 1e-4f) << corner;      // height
    EXPECT_NEAR((c[2] - c[1]) / root2, kY + n / 2, 1e-4f) << corner;  // map row
  }
  EXPECT_NEAR(quad.corners[0][0], kX + n, 1e-4f);
  EXPECT_NEAR(quad.corners[3][0], kX, 1e-4f);
}

// The demo the build writes beside the programs: its types with their models (from
// data/models) and labels, and its sounds (from data/sounds) in the sound system.
TEST(UnitModelSet, TheDemoDefinitionsComeWithModelsAndSounds) {
  const std::string folder = VORLEN_DEMO_LEVELS;
  sound_test::Loopback loopback;
  sound::SoundSystem system;
  ASSERT_EQ(system.Init(loopback.device, loopback.attributes.data()), 0);
  UnitModelSetOptions options = NoUploads();
  options.sound = &system;
  std::string error;
  std::unique_ptr<UnitModelSet> set = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, options, error);
  ASSERT_TRUE(set) << error;
  ASSERT_EQ(set->models.size(), 2u);
  EXPECT_TRUE(set->models[0].loaded);
  EXPECT_TRUE(set->models[1].loaded);
  EXPECT_EQ(set->Name(0), "Red Rifleman");
  EXPECT_EQ(set->EnergyLabel(0), "Energy");
  EXPECT_EQ(set->AmmunitionLabel(0), "Ammunition");
  EXPECT_EQ(set->SoundCount(), 3);
  for (int id = 1; id <= 3; ++id) {
    const sound::Sound* sound = system.SoundAt(id);
    ASSERT_NE(sound, nullptr) << id;
    EXPECT_TRUE(sound->positional);
  }
  set.reset();
  system.Shutdown();
}

}  // namespace

// The demo's units are heard: each action that fires, steps or falls names the sound file of
// that kind in the set's sound entries, and standing and turning stay silent.
TEST(UnitModelSet, TheDemosActionsNameTheirSounds) {
  const std::string folder = VORLEN_DEMO_LEVELS;
  std::string error;
  std::unique_ptr<UnitModelSet> demo = UnitModelSet::Load(folder + "/demo.ocs", folder, 0, NoUploads(), error);
  ASSERT_TRUE(demo) << error;
  const world::ModelSetUnitTypes types(*demo);
  const auto fileOf = [&](uint32_t type, uint32_t action) -> std::string {
    const int id = types.ActionSound(type, action);
    if (id < 1 || static_cast<size_t>(id) > demo->extras.sounds.size()) return "";
    return demo->extras.sounds[static_cast<size_t>(id - 1)].file;
  };
  ASSERT_FALSE(demo->types.types.empty());
  for (uint32_t t = 0; t < demo->types.types.size(); ++t) {
    const ObjectType* type = demo->Type(t);
    ASSERT_NE(type, nullptr) << t;
    ASSERT_EQ(type->actions.size(), 10u) << demo->Name(t);
    // The demo's action slots: 0 stand, 1 fall, 2 fire, 3 march, 4-7 the four steps, 8 attack,
    // 9 turn.
    for (uint32_t a = 0; a < type->actions.size(); ++a) {
      std::string expected;
      if (a == 2 || a == 8) expected = "rifle-shot.ogg";
      if (a == 3 || (a >= 4 && a <= 7)) expected = "walker-step.ogg";
      if (a == 1) expected = "unit-down.ogg";
      EXPECT_EQ(fileOf(t, a), expected) << demo->Name(t) << " action " << a;
    }
  }
}
