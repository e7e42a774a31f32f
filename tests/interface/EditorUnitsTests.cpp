// The level editor's placed units: the demo's object list read into the unit table and
// written back byte-equal, and the records the engine refuses left off the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/LocalPlayerState.h"
#include "world/GameMap.h"
#include "world/UnitModelSet.h"
#include "world/UnitTable.h"
#include "writers/ObjectLayoutWriter.h"

namespace {

// All three demo files the fixture and tests read (demo.tsc, demo.ocs, demo.olo) come from this
// folder, which the build supplies through VORLEN_LEVELS_FOLDER.
const std::string kLevels = VORLEN_LEVELS_FOLDER;
const std::string kDemo = kLevels + "/demo.tsc";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector rather
// than an error, which the tests catch with ASSERT_FALSE(file.empty()) or with a failed load.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EditorUnits : public ::testing::Test {
 protected:
  // The steps run in dependency order. The game opens the scenario, and the session supplies its
  // player count and setup. The map supplies width, height and level count, and the model set
  // supplies the unit types. The table is built last from all of them. Each ASSERT_TRUE ends SetUp
  // early, so a test never runs with a null member.
  void SetUp() override {
    std::string error;
    game = ClientGame::Open(kDemo, false, false, error, true);
    ASSERT_TRUE(game) << error;
    session.SetScenarioFile(kDemo);
    game->SetScenario(session.Scenario(), 0);
    players = static_cast<uint32_t>(session.Scenario().PlayerCount());
    const auto& entries = game->Files().entries;
    map = GameMap::LoadScenarioMap(game->Folder(), entries[GameFilesDescription::MapFile].name,
                                   entries[GameFilesDescription::TileSet].name, false, error);
    ASSERT_TRUE(map) << error;
    UnitModelSetOptions options;
    options.uploads = false;
    models = UnitModelSet::Load(kLevels + "/demo.ocs", kLevels, 0, options, error);
    ASSERT_TRUE(models) << error;
    // The table keeps a raw pointer to types, and types wraps *models. The members are declared
    // models, types, table, so they are destroyed in reverse and the table always goes before what
    // it points at.
    types = std::make_unique<world::ModelSetUnitTypes>(*models);
    table = std::make_unique<world::UnitTable>(map->Width(), map->Height(), map->LevelCount(), players, types.get(),
                                               &game->LocalPlayer(), session.Scenario().setup);
  }

  // Walks every id from the first unit slot to the top of the 16-bit range, not just to EndIndex.
  // A unit anywhere in that range is therefore counted. The counter is uint32_t so that the bound
  // 65536 can be reached without wrapping.
  int PresentUnits() const {
    int count = 0;
    for (uint32_t s = table->FirstUnitSlot(); s < 65536; ++s) count += table->Record(static_cast<uint16_t>(s)).present;
    return count;
  }

  GameSession session{0};
  std::unique_ptr<ClientGame> game;
  uint32_t players = 0;
  std::unique_ptr<GameMap> map;
  std::unique_ptr<UnitModelSet> models;
  std::unique_ptr<world::ModelSetUnitTypes> types;
  std::unique_ptr<world::UnitTable> table;
};

TEST_F(EditorUnits, DemoListSavesByteEqual) {
  const std::vector<uint8_t> file = ReadAll(kLevels + "/demo.olo");
  ASSERT_FALSE(file.empty());
  std::string error;
  ASSERT_TRUE(table->LoadPlacedUnits(file, models->types, error)) << error;
  EXPECT_EQ(PresentUnits(), 16);
  // The table must write back the exact bytes it read, so any field the loader drops or normalises
  // fails here.
  EXPECT_EQ(table->ObjectListBytes(), file);
  // Every unit stands idle where the file puts it, and the unit tree finds it there.
  for (uint32_t s = table->FirstUnitSlot(); s < static_cast<uint32_t>(table->EndIndex()); ++s) {
    const world::UnitRecord& r = table->Record(static_cast<uint16_t>(s));
    if (!r.present) continue;
    EXPECT_EQ(r.Action(), world::kActionIdle);
    // The spatial lookup at the record's own cell and level must return this very slot.
    EXPECT_EQ(table->FindUnitAtPoint(r.x, r.y, r.level), s) << "slot " << s;
  }
}

TEST_F(EditorUnits, RefusedRecordsStayOffTheTable) {
  ASSERT_GE(players, 1u);
  ASSERT_FALSE(models->types.types.empty());
  uint16_t type = 0;
  while (type < models->types.types.size() && !models->types.types[type]) ++type;
  ASSERT_LT(type, models->types.types.size());
  const int16_t maxHp = models->types.types[type]->maxHp;
  struct Case {
    const char* name;
    content::ColoRecord record;
    bool kept;
  };
  auto base = [&](uint16_t number) {
    content::ColoRecord r;
    r.number = number;
    r.x = 4;
    r.y = 5;
    r.cls = type;
    r.hp = static_cast<uint16_t>(maxHp);
    return r;
  };
  std::vector<Case> cases = {{"plain", base(1), true}};
  // Number 0 is refused. Every other case uses a number of 1 or more.
  cases.push_back({"world object", base(0), false});
  {
    Case c{"owner beyond the players", base(2), false};
    c.record.owner = static_cast<uint8_t>(players);
    cases.push_back(c);
  }
  {
    Case c{"unknown class", base(3), false};
    c.record.cls = 60000;
    cases.push_back(c);
  }
  {
    Case c{"level beyond the map", base(4), false};
    c.record.layer = static_cast<uint16_t>(map->LevelCount());
    cases.push_back(c);
  }
  {
    Case c{"cell beyond the map", base(5), false};
    c.record.x = static_cast<uint16_t>(map->Width());
    cases.push_back(c);
  }
  {
    // This repeats number 1 from "plain". The first record stays on the table and this one is
    // dropped, so slot 1 + base0 still shows the plain record's health.
    Case c{"same number again", base(1), false};
    cases.push_back(c);
  }
  {
    Case c{"health above the maximum", base(6), true};
    c.record.hp = 0xFFFF;
    cases.push_back(c);
  }
  std::vector<content::ColoRecord> list;
  for (const Case& c : cases) list.push_back(c.record);
  std::string error;
  // The list as a whole must load; the faulty records are skipped one by one rather than failing
  // the load.
  ASSERT_TRUE(table->LoadPlacedUnits(content::EncodeObjectLayout(list), models->types, error)) << error;
  // Record number n lands in slot n + base0. With 2 players base0 is 5, so number 1 sits in slot
  // 6.
  const uint32_t base0 = 2 * players + 1;
  // Only "plain" and "health above the maximum" are kept.
  EXPECT_EQ(PresentUnits(), 2);
  for (const Case& c : cases) {
    if (!c.kept) continue;
    const world::UnitRecord& r = table->Record(static_cast<uint16_t>(c.record.number + base0));
    EXPECT_TRUE(r.present) << c.name;
    EXPECT_EQ(r.health, static_cast<uint16_t>(maxHp)) << c.name;
  }
}

TEST_F(EditorUnits, RefusedFileChangesNothing) {
  std::string error;
  ASSERT_TRUE(table->LoadPlacedUnits(ReadAll(kLevels + "/demo.olo"), models->types, error)) << error;
  std::vector<uint8_t> wrongMagic = ReadAll(kLevels + "/demo.olo");
  // Three refusals are checked after a good load: a changed first byte, a file one byte short, and
  // no bytes at all. After each, the 16 demo units must still be there and the error must be
  // filled.
  wrongMagic[0] = 'X';
  std::vector<uint8_t> truncated = ReadAll(kLevels + "/demo.olo");
  truncated.resize(truncated.size() - 1);
  for (const std::vector<uint8_t>& bad : {wrongMagic, truncated, std::vector<uint8_t>{}}) {
    error.clear();
    EXPECT_FALSE(table->LoadPlacedUnits(bad, models->types, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(PresentUnits(), 16);
  }
  EXPECT_FALSE(table->LoadPlacedUnitsFile(kLevels + "/no-such.olo", models->types, error));
}

// The demo places every eighth unit a walker among the riflemen, so unit ids alone interleave
// the kinds; a sorted selection lists a kind together (riflemen, then walkers), each kind by id.
TEST_F(EditorUnits, ASortedSelectionListsEachKindTogether) {
  std::string error;
  ASSERT_TRUE(table->LoadPlacedUnitsFile(kLevels + "/demo.olo", models->types, error)) << error;
  LocalPlayerState& player = game->LocalPlayer();
  // The player needs the table to read unit types while sorting. It is unset at the end because
  // the table is destroyed before game.
  player.SetUnitLookup(table.get());
  std::vector<uint16_t> own;
  for (uint32_t s = table->FirstUnitSlot(); s < static_cast<uint32_t>(table->EndIndex()); ++s) {
    const world::UnitRecord& r = table->Record(static_cast<uint16_t>(s));
    if (r.present && r.owner == player.LocalPlayer()) own.push_back(static_cast<uint16_t>(s));
  }
  const auto isWalker = [&](uint16_t id) { return table->Record(id).type >= 2; };
  ASSERT_TRUE(std::any_of(own.begin(), own.end(), isWalker));
  ASSERT_TRUE(std::any_of(own.begin(), own.end(), [&](uint16_t id) { return !isWalker(id); }));
  // A rifleman stands after a walker in id order: the case a plain id sort gets wrong.
  const auto firstWalker = std::find_if(own.begin(), own.end(), isWalker);
  ASSERT_TRUE(std::any_of(firstWalker, own.end(), [&](uint16_t id) { return !isWalker(id); }));

  std::vector<uint16_t> expected = own;
  // Riflemen come first and walkers after, and stable_partition keeps id order within each kind.
  // That is the listing SortSelection must produce.
  std::stable_partition(expected.begin(), expected.end(), [&](uint16_t id) { return !isWalker(id); });
  // Adding in id order and in reverse must both end in the same listing, so the sort cannot rely
  // on insertion order.
  for (const bool reversed : {false, true}) {
    player.ClearSelection();
    if (reversed)
      for (auto it = own.rbegin(); it != own.rend(); ++it) player.AddToSelection(*it);
    else
      for (uint16_t id : own) player.AddToSelection(id);
    player.SortSelection();
    std::vector<uint16_t> listed;
    for (int32_t i = 0; i < player.SelectionCount(); ++i) listed.push_back(player.SelectedUnit(i));
    EXPECT_EQ(listed, expected) << (reversed ? "added in reverse" : "added in id order");
  }
  player.SetUnitLookup(nullptr);
}

}  // namespace
