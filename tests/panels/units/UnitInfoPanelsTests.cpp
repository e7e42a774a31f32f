// The unit information windows: the facts a viewer may read (own, allied, second player,
// neutral, enemy), the bars and lines the table names, the age and strength figures,
// the shared bar's quads and texts, and the windows' lists over a GL-free root; the game skin's
// details window, which takes the mouse only while a unit is selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SkinWindows.h"
#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "panels/UnitInfoPanels.h"
#include "session/LocalPlayerState.h"
#include "world/UnitTable.h"

namespace {

using panels::UnitFacts;

// Collects the gauge rows' labels in their drawn order, so a test compares both which bars show
// and how they are ordered.
std::vector<std::string> Labels(const UnitFacts& f) {
  std::vector<std::string> labels;
  for (const auto& row : panels::GaugeRows(f)) labels.push_back(row.label);
  return labels;
}

// A unit whose facts give every bar: all four maxima and the capacity are positive, it has a
// command table with a progress-shown order at a quarter done, and a named weapon. `known` sets
// both `known` and `knownForGauges`, so one flag gives the fully seen or the unseen case.
UnitFacts Soldier(bool known) {
  UnitFacts f;
  f.unit = 20;
  f.known = known;
  f.knownForGauges = known;
  f.maxHealth = 10;
  f.maxEnergy = 5;
  f.maxArmor = 3;
  f.maxAmmunition = 8;
  f.capacity = 4;
  f.hasCommands = true;
  f.orderName = "Hunt";
  f.showsProgress = true;
  f.progress = 0.25;
  f.weaponName = "Rifle";
  f.weaponRange = 6;
  f.weaponStrength = 7;
  f.record.speedStep = 2;
  f.record.health = 8;
  return f;
}

// Even with AI debugging on, a unit the viewer does not know shows only its health bar and no
// detailed line.
TEST(UnitInfoFacts, EnemyShowsHealthOnly) {
  UnitFacts enemy = Soldier(false);
  enemy.aiDebugging = true;
  EXPECT_EQ(Labels(enemy), std::vector<std::string>{"Health"});
  EXPECT_TRUE(panels::DetailedLines(enemy).empty());
  // The neutral owner's units show every bar, but no detailed line.
  enemy.knownForGauges = true;
  EXPECT_EQ(Labels(enemy), (std::vector<std::string>{"Health", "Energy", "Armor", "Ammo", "Capacity", "Hunt"}));
  EXPECT_TRUE(panels::DetailedLines(enemy).empty());
}

TEST(UnitInfoFacts, BarsByTypeFlagsLabelsAndMaxima) {
  struct Case {
    uint16_t flags;
    int32_t maxHealth, maxEnergy;
    std::string energyLabel;
    double progress;
    std::vector<std::string> labels;
  };
  // Flag 0x80 drops Energy and 0x100 drops Ammo, and an energy label renames the Energy bar. A
  // health maximum of 0 or less drops Health. The order's bar goes at progress 1.0 but stays at
  // 0.999.
  for (const Case& c : {Case{0x80, 10, 5, "", 0.25, {"Health", "Armor", "Ammo", "Capacity", "Hunt"}},
                        Case{0x100, 10, 5, "Mana", 0.25, {"Health", "Mana", "Armor", "Capacity", "Hunt"}},
                        Case{0x180, 0, 0, "", 1.0, {"Armor", "Capacity"}},
                        Case{0x180, -4, -1, "", 0.999, {"Armor", "Capacity", "Hunt"}}}) {
    UnitFacts f = Soldier(true);
    f.typeFlags = c.flags;
    f.maxHealth = c.maxHealth;
    f.maxEnergy = c.maxEnergy;
    f.energyLabel = c.energyLabel;
    f.progress = c.progress;
    EXPECT_EQ(Labels(f), c.labels) << std::hex << c.flags << " " << c.maxHealth;
  }
  // The action row carries its progress scaled to 1000 (0.25 gives 250 of 1000) without numbers;
  // the first row, health, is opaque red.
  UnitFacts f = Soldier(true);
  const auto rows = panels::GaugeRows(f);
  EXPECT_EQ(rows.back().value, 250);
  EXPECT_EQ(rows.back().maximum, 1000);
  EXPECT_FALSE(rows.back().numbers);
  EXPECT_EQ(rows.front().colour, (panels::PanelRgba{255, 0, 0, 255}));
}

TEST(UnitInfoFacts, DetailedLinesTable) {
  struct Case {
    double age;
    uint8_t speed;
    bool ai;
    std::vector<std::string> present, absent;
  };
  // Speed step 2 is the zero point: step 3 reads "+1", step 0 reads "-2", and step 2 gives no
  // speed line. With debugging, the age, the unit number and the numbered "Objective 0"/"Weapon 0"
  // lines appear; without it, only the unnumbered objective and weapon lines show. A zero splash
  // size prints no line.
  for (const Case& c : {
           Case{3700, 2, true, {"[ Age: 1:01:40 ]", "Objective 0: Hunt", "Weapon 0: Rifle"}, {"Speed: +0"}},
           Case{59, 3, true, {"[ Age: 0:59 ]", "Speed: +1", "[ Unit Number: 20 ]"}, {}},
           Case{59, 2, false, {"Objective: Hunt", "Weapon: Rifle", "  Range: 6", "  Strength: 7 "},
                {"[ Age: 0:59 ]", "Speed: +0"}},
           Case{0, 0, false, {"Speed: -2"}, {"  Splash Size: 0"}},
       }) {
    UnitFacts f = Soldier(true);
    f.ageSeconds = c.age;
    f.record.speedStep = c.speed;
    f.aiDebugging = c.ai;
    const auto lines = panels::DetailedLines(f);
    for (const auto& want : c.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
    for (const auto& not_ : c.absent) EXPECT_EQ(std::find(lines.begin(), lines.end(), not_), lines.end()) << not_;
  }
  // No weapon name and no debugging: no weapon lines; no table: no objective.
  UnitFacts f = Soldier(true);
  f.weaponName.clear();
  f.hasCommands = false;
  EXPECT_TRUE(panels::DetailedLines(f).empty());
  // With debugging, the objective line is still written, with an empty name.
  f.aiDebugging = true;
  EXPECT_EQ(panels::DetailedLines(f).front(), "Objective 0:");
}

// Ages of an hour or more read h:mm:ss and shorter ones m:ss. Negative and NaN ages give 0:00.
// 1e30 stops at 4294967295 seconds, which is 1193046 h 28 min 15 s. Strength with a zero second
// argument is the first; all-maximum inputs clamp to the largest int32.
TEST(UnitInfoFacts, AgesAndStrengthSaturate) {
  EXPECT_EQ(panels::FormatAge(3700), "1:01:40");
  EXPECT_EQ(panels::FormatAge(59), "0:59");
  EXPECT_EQ(panels::FormatAge(-5), "0:00");
  EXPECT_EQ(panels::FormatAge(1e30), "1193046:28:15");
  EXPECT_EQ(panels::FormatAge(std::nan("")), "0:00");
  EXPECT_EQ(panels::WeaponStrength(5, 0, 3), 5);
  EXPECT_EQ(panels::WeaponStrength(5, 7, 1), 7);  // sqrt((49 - 1) / 12) = 2
  EXPECT_EQ(panels::WeaponStrength(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 2147483647);
}

TEST(UnitInfoFacts, ActionProgressOnTheGameClock) {
  struct Case {
    double now, update;
    uint16_t remaining, duration;
    double p;
  };
  // Progress is (duration - remaining + now - update) / duration, clamped to 0..1. The first case
  // gives (10 - 10 + 5) / 10 = 0.5 and the second (10 - 4 + 0) / 10 = 0.6. A time before the
  // update, or remaining above duration, gives 0. A long-past time gives 1, and so does a NaN
  // clock.
  for (const Case c : {Case{105, 100, 10, 10, 0.5}, Case{100, 100, 4, 10, 0.6}, Case{100.5, 100, 0, 0, 0.5},
                       Case{90, 100, 10, 10, 0.0}, Case{200, 100, 10, 10, 1.0}, Case{std::nan(""), 100, 1, 2, 1.0},
                       Case{100, 100, 20, 10, 0.0}}) {
    world::UnitRecord r;
    r.motion.updateTime = c.update;
    r.motion.remaining = c.remaining;
    r.motion.duration = c.duration;
    EXPECT_DOUBLE_EQ(panels::ActionProgress(c.now, r), c.p) << c.now << " " << c.remaining << "/" << c.duration;
  }
}

TEST(GaugeBar, QuadsAndTexts) {
  panels::PanelDrawList list;
  // The arguments are colour, left x 10, bottom y 100, width 200, label, value 8, maximum 10,
  // numbers on, font height 16 and texture 7. The background quad spans the whole width on the
  // texture's top half. The fill quad covers 8/10 of 200 on its bottom half.
  panels::AddGaugeBar(list, {1, 2, 3, 4}, 10, 100, 200, "Health", 8, 10, true, 16, 7);
  ASSERT_EQ(list.quads.size(), 2u);
  EXPECT_FLOAT_EQ(list.quads[0].y0, 100 - 24);
  EXPECT_FLOAT_EQ(list.quads[0].y1, 100);
  EXPECT_FLOAT_EQ(list.quads[0].x1, 210);
  EXPECT_FLOAT_EQ(list.quads[0].t1, 0.5f);
  EXPECT_FLOAT_EQ(list.quads[1].x1, 10 + 160);
  EXPECT_FLOAT_EQ(list.quads[1].t0, 0.5f);
  EXPECT_EQ(list.quads[1].texture, 7u);
  // The value sits right-aligned just right of the bar's middle (110), and "/maximum" starts at
  // the middle. Each text is drawn first in black, then in white.
  ASSERT_EQ(list.texts.size(), 4u);  // black then white, value and "/maximum"
  EXPECT_EQ(list.texts[0].text, "8");
  EXPECT_TRUE(list.texts[0].rightAligned);
  EXPECT_FLOAT_EQ(list.texts[0].x, 110 + 2);
  EXPECT_EQ(list.texts[0].colour, (panels::PanelRgba{0, 0, 0, 255}));
  EXPECT_EQ(list.texts[3].text, "/10");
  EXPECT_FLOAT_EQ(list.texts[3].x, 110);
  EXPECT_FLOAT_EQ(list.texts[3].y, 100 - 6);
  list.Clear();
  // With numbers off, the label is drawn centred instead, again as a black and then a white text.
  panels::AddGaugeBar(list, {1, 2, 3, 4}, 10, 100, 200, "Health", 8, 10, false, 16, 7);
  ASSERT_EQ(list.texts.size(), 2u);
  EXPECT_TRUE(list.texts[1].centred);
  EXPECT_EQ(list.texts[1].text, "Health");
  // A maximum of 0 or less draws nothing; values beyond it fill the bar, below 0 empty it.
  for (int32_t maximum : {0, -5}) {
    list.Clear();
    panels::AddGaugeBar(list, {1, 2, 3, 4}, 0, 0, 100, "x", 1, maximum, true, 16, 0);
    EXPECT_TRUE(list.quads.empty() && list.texts.empty());
  }
  list.Clear();
  panels::AddGaugeBar(list, {1, 2, 3, 4}, 0, 0, 100, "x", 30, 10, true, 16, 0);
  EXPECT_FLOAT_EQ(list.quads[1].x1, 100);
  list.Clear();
  panels::AddGaugeBar(list, {1, 2, 3, 4}, 0, 0, 100, "x", -3, 10, true, 16, 0);
  EXPECT_FLOAT_EQ(list.quads[1].x1, 0);
}

class InfoWindows : public ::testing::Test {
 protected:
  // A GL-free root over a bare 400 x 300 skin with 700 settings, three seats with seat 0 viewing,
  // in game, and linked to the unit table.
  InfoWindows()
      : root(400, 300, "probe.skn", 0, 0, 1.0f, 700),
        player(3, 0),
        units(16, 16, 1, 3, nullptr, nullptr, ScenarioSetupBlock{}) {
    SkinFile skin;
    skin.designWidth = 400;
    skin.designHeight = 300;
    skin.settingCount = 700;
    root.BuildFromSkin(skin, nullptr);
    root.inGame = true;
    root.localPlayer = &player;
    root.commandLinks.units = &units;
  }
  // Places unit 20 with the given owner, second player and status, at speed step 3, and makes it
  // the only selected unit.
  void Select(uint8_t owner, uint8_t second, uint16_t status = 0) {
    world::UnitRecord r;
    r.present = true;
    r.detailed = true;
    r.owner = owner;
    r.secondPlayer = second;
    r.status = status;
    r.speedStep = 3;
    units.PlaceRecord(20, r);
    player.ClearSelection();
    player.AddToSelection(20);
  }
  InterfaceRoot root;
  LocalPlayerState player;
  world::UnitTable units;
};

TEST_F(InfoWindows, WhoTheViewerKnows) {
  struct Case {
    uint8_t owner, second;
    uint16_t mask2;
    bool known, gauges;
  };
  // The cases cover: own unit; another owner's unit; another owner allied by mask bit 0x2; the
  // same owner with bit 0x1, which does not count; the viewer as the second player; and owner 15,
  // whose units show bars but not other facts.
  for (const Case c : {Case{0, 9, 0, true, true}, Case{1, 9, 0, false, false}, Case{1, 9, 0x2, true, true},
                       Case{1, 9, 0x1, false, false}, Case{1, 0, 0, true, true}, Case{15, 9, 0, false, true}}) {
    Select(c.owner, c.second);
    player.rows[0].allianceMask2 = c.mask2;
    UnitFacts f;
    ASSERT_TRUE(panels::GatherUnitFacts(root, f));
    EXPECT_EQ(f.known, c.known) << int{c.owner} << " " << int{c.second} << " " << c.mask2;
    EXPECT_EQ(f.knownForGauges, c.gauges) << int{c.owner} << " " << int{c.second} << " " << c.mask2;
  }
  // With nothing selected there are no facts to gather, and the call reports false.
  player.ClearSelection();
  UnitFacts f;
  EXPECT_FALSE(panels::GatherUnitFacts(root, f));
}

TEST_F(InfoWindows, ListsFollowTheSelection) {
  panels::UI_UnitInfo info(root);
  panels::UI_UnitDetailedInfo details(root);
  panels::UI_UnitDescription description(root);
  panels::UI_UnitGauges gauges(root);
  for (panels::UI_UnitInfoBase* w : std::initializer_list<panels::UI_UnitInfoBase*>{&info, &details, &description, &gauges})
    w->fixedFontHeight = 10;
  panels::PanelDrawList list;
  // Nothing selected: every window draws nothing.
  for (panels::UI_UnitInfoBase* w : std::initializer_list<panels::UI_UnitInfoBase*>{&info, &details, &description, &gauges}) {
    w->BuildDrawList(0, 0, 200, 100, list);
    EXPECT_TRUE(list.quads.empty() && list.texts.empty());
  }
  // Own unit, status 8 | 2 | 1, second player the viewer: icon, marks 1, 3, 4 and "Cloaked".
  Select(0, 0, 0x0B);
  info.BuildDrawList(10, 20, 200, 100, list);
  ASSERT_EQ(list.quads.size(), 4u);
  // The icon's button value encodes the unit as -2 - id. Each status mark takes its own slot and a
  // quarter of the mark texture, so mark 1 sits at 40, mark 3 at 60 and mark 4 at 70, with the
  // gaps left empty.
  EXPECT_EQ(list.quads[0].button, -2 - 20);
  EXPECT_FLOAT_EQ(list.quads[0].x1 - list.quads[0].x0, 30);
  EXPECT_FLOAT_EQ(list.quads[1].s0, 0.0f);
  EXPECT_FLOAT_EQ(list.quads[1].x0, 40);
  EXPECT_FLOAT_EQ(list.quads[2].s0, 0.5f);
  EXPECT_FLOAT_EQ(list.quads[2].x0, 60);
  EXPECT_FLOAT_EQ(list.quads[3].s0, 0.75f);
  EXPECT_FLOAT_EQ(list.quads[3].x0, 70);
  ASSERT_EQ(list.texts.size(), 2u);
  EXPECT_EQ(list.texts[1].text, "Cloaked");
  EXPECT_FLOAT_EQ(list.texts[1].x, 90);
  // The placed record has no weapon or command table, so the speed step alone gives a line, one
  // font height below the top (20 + 10).
  details.BuildDrawList(10, 20, 200, 100, list);
  ASSERT_EQ(list.texts.size(), 1u);
  EXPECT_EQ(list.texts[0].text, "Speed: +1");
  EXPECT_FLOAT_EQ(list.texts[0].y, 30);
  // An enemy's unit: no detailed line.
  Select(1, 2);
  details.BuildDrawList(10, 20, 200, 100, list);
  EXPECT_TRUE(list.texts.empty());
}

}  // namespace

// The game skin sizes the details window (over the game view, above the panel) only while a
// unit is selected: it draws nothing without one, and an empty one would take the view's
// clicks, drag boxes and right-click orders over its rectangle.
TEST(UnitDetailsGameSkin, WindowTakesTheMouseOnlyWhileAUnitIsSelected) {
  const std::string path = std::string(VORLEN_BUILT_SKINS) + "/game.skn";
  const std::unique_ptr<InterfaceRoot> built = skin_windows::SkinRootWithoutGraphics(path);
  ASSERT_TRUE(built);
  InterfaceRoot& root = *built;
  // A setting change is flagged first so that each apply reruns the window statements with the new
  // selection settings.
  const auto run = [&] {
    root.settingsChanged = true;
    root.ApplySettingChanges(1000);
  };
  run();  // the window statements are read by the first run
  const auto builtIn = [&](uint32_t id) { return skin_windows::BuiltInWindowIndex(root, id); };
  const size_t view = builtIn(1), details = builtIn(5);
  ASSERT_NE(view, 0u) << "the game skin has no game view";
  ASSERT_NE(details, 0u) << "the game skin has no unit details window";
  // Inside the rectangle the window takes while it shows (design units 610..830 from the left,
  // 300..204 above the bottom) and below the console's output, in screen pixels.
  root.mouseX = 720 * 1280 / root.DesignWidth();
  root.mouseY = (root.DesignHeight() - 220) * 1024 / root.DesignHeight();
  // Settings 264 and 266: one unit selected, two or more.
  struct Case {
    bool one, many;
  };
  // The last case clears the selection again, so the window must also let go of the mouse after
  // having shown.
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    root.SetSettingBool(264, c.one ? 1 : 0);
    root.SetSettingBool(266, c.many ? 1 : 0);
    run();
    const bool selected = c.one || c.many;
    EXPECT_EQ(root.HitTestWindows(), selected ? details : view) << "one " << c.one << ", many " << c.many;
    if (selected) {
      const WindowRect shown = root.GetWindowRect(details);
      EXPECT_FLOAT_EQ(shown.width, 220.0f);
      EXPECT_FLOAT_EQ(shown.height, 96.0f);
    }
  }
}
