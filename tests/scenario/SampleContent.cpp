/*
 * Builds small in-memory instances of each content file type with the writer structures: scenario
 * settings, object classes, a footprint model, an object layout, script command blocks and TSC
 * entries. Tests encode, write and read these back. Fields get distinct non-zero values, and
 * several sit at or past a limit (0xFF and 0xFFFF words, negative and -1 entries, out-of-range
 * profile indexes), so a reader's clamping, bounds handling or field order shows up in a
 * comparison. The sets agree with one another: layout records use classes 0 and 2, which
 * ObjectClasses defines with slot 1 empty, and Scripts gives command blocks to those same two
 * types.
 */
#include "SampleContent.h"

namespace samples {

content::ScnFile Settings() {
  content::ScnFile f;
  f.headerValue1 = 7;
  f.jumpCooldown = 40;
  f.ticksPerSecond = 12.5f;
  f.scriptTableSize1 = 500;
  f.scriptTableSize2 = 20000;
  f.extraUpdaterCount = 4;
  f.updaterFactor = 1.5f;
  f.timelineLength = 80;   // period 1000 ticks
  f.horizon = 20;
  f.headerValue10 = 11;
  f.headerValue11 = 12;
  f.newObjectMarkingTime = 3;
  // Window 50 stays below the 1000-tick period; a window equal to the period is refused.
  f.window = 50;
  f.typeTableValue = 0x1234;
  f.scenarioFileName = "maps/sample.scn";
  f.globalScriptFileName = "global.bin";
  f.headerValue12 = 0xBEEF;
  // The first player byte, label, power, ally mask, view value and last player value differ per
  // player, so a record read from the wrong position fails the comparison.
  for (int i = 0; i < 15; ++i) {
    content::ScnPlayer& p = f.players[static_cast<size_t>(i)];
    p.present = (i == 0 || i == 2) ? 1 : 0;
    p.playerBytes = {static_cast<uint8_t>(i), 2, 3};
    p.label = "Player " + std::to_string(i);
    // Player 1 gets a zero-length description.
    p.description = i == 1 ? std::string() : "Description of player " + std::to_string(i);
    p.fileName = "profiles/p" + std::to_string(i);
    p.power = 1000u + static_cast<uint32_t>(i);
    p.materials = 2000;
    p.reserveSoldiers = 30;
    p.rareMaterials = 40;
    p.allyMask = static_cast<uint16_t>(1u << i);
    p.resourceValueB = 5;
    p.cust1 = 0x11111111;
    p.cust2 = 0x22222222;
    p.cust3to7 = {3, 4, 5, 6, 7};
    p.resourceFlags = 9;
    p.viewValue = static_cast<uint16_t>(100 + i);
    p.energyStart = 50;
    p.energyRate = 0.25f;
    p.energyMaximum = 500;
    p.playerValues = {1, 2, static_cast<uint16_t>(i)};
  }
  f.environment = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  f.environmentValue = 3;
  f.flagBytes = {1, 0, 1};
  // The unsigned setup bytes include 0, 128 and 255, and the signed ones -15 and -128, so the sign
  // and range of the byte fields are tested.
  f.setupBytes = {0, 128, 255, 1, 2, 3, 90, 180, 10, 20, 30, 0xFF};
  f.setupValues = {0x1234567F, 2, 3, 4};
  f.setupSignedBytes = {-15, 0, 16, 1, 2, 3, 4, 5, 6, 7, -128};
  return f;
}

namespace {

// onSelf, parameter -3 and op 7 are the same for every effect; only kind, probability and value
// vary.
content::OcsEffect Effect(int8_t kind, float probability, uint32_t value) {
  content::OcsEffect e;
  e.kind = kind;
  e.onSelf = 1;
  e.parameter = -3;
  e.probability = probability;
  e.value = value;
  e.op = 7;
  return e;
}

content::OcsAction Action(uint16_t slot, uint8_t chain) {
  content::OcsAction a;
  a.slot = slot;
  a.name = "action " + std::to_string(slot);
  a.flags = 0xFFFF;  // only bits 0-8 are kept
  a.values = {static_cast<uint16_t>(slot * 2), 0, 10, 11, 20, 0xFFFF, 0, 0xFFFF};
  a.byte1 = 0xF0;
  a.chain = chain;
  a.value9 = 9;
  a.value10 = 10;
  // The conditions carry a negative first field and an all-ones last field.
  a.conditions = {{18, 4, 5}, {-1, 6, 0xFFFFFFFF}};
  // The first effect's value holds the bit pattern of 2.5f through FloatBits, and the second holds
  // the plain integer 17.
  a.effects = {Effect(0, 0.5f, content::FloatBits(2.5f)), Effect(36, 1.0f, 17)};
  return a;
}

}  // namespace

content::OcsFile ObjectClasses() {
  content::OcsFile f;
  // The second name pair and the first named entry are empty strings.
  f.names = {{"soldier", "skipped"}, {"", ""}};
  f.models = {{1, "foot.mdl"}, {2, "."}};
  f.namedEntries = {{"", 0, 0, 0}, {"banner", 5, 6, 7}};
  content::OcsProfile rifle;
  rifle.name = "rifle";
  rifle.value1 = 1;
  rifle.value4 = 4;
  rifle.value5 = 5.5f;
  rifle.value6 = -6.0f;
  rifle.value7 = 77;
  rifle.value12 = 12;
  content::OcsProfile legs;
  legs.name = "legs";
  legs.value7 = 3;
  // Two profiles, at indexes 0 and 1. The weapon profile indexes 2 and 0xFFFFFFFF below fall
  // outside them.
  f.profiles = {rifle, legs};

  content::OcsType soldier;
  soldier.name = "soldier";
  soldier.footprintModel = 0;
  soldier.text = "A soldier";
  soldier.value2 = 2;
  soldier.value3 = content::FloatBits(0.75f);
  soldier.maxHp = 100;
  soldier.maxEnergy = 50;
  soldier.maxArmor = 3;
  soldier.maxAmmo = 20;
  soldier.value4 = 300;  // kept as 255
  soldier.value5 = 5;
  soldier.value6 = content::FloatBits(4.0f);
  soldier.value7 = 7;
  soldier.maxSlope = 40;
  soldier.viewConeAngle = 180;
  soldier.value8 = 8;
  soldier.weaponProfiles = {0, 1, 2, 0xFFFFFFFF};  // 2 and above are stored as 0
  soldier.damage = {{0, 3, 0.5f}, {1, 0, 1.0f}};
  soldier.typeFlags = 0x0405;
  soldier.directionMask = 0xFA;  // low 3 bits 2: stored as ~2
  soldier.directionValue = 0xFD;  // stored as 5
  soldier.stopEffects = {Effect(1, 1.0f, 1)};
  soldier.timeJumpEffects = {};
  soldier.lastAction = 2;
  soldier.actions = {Action(1, 0), Action(2, 0)};

  content::OcsType empty;  // empty name: an empty slot

  // The tank copies every soldier field, then overrides its name, model, text, maximum hp, last
  // action and actions.
  content::OcsType tank = soldier;
  tank.name = "tank";
  tank.footprintModel = 1;
  tank.text = "";
  tank.maxHp = 0xFFFF;  // -1 as a signed maximum
  tank.lastAction = 9;
  // Actions 2, 5 and 9 carry chain 1 and action 3 chain 0; lastAction 9 is the highest slot among
  // them.
  tank.actions = {Action(2, 1), Action(5, 1), Action(9, 1), Action(3, 0)};
  f.types = {soldier, empty, tank};
  return f;
}

content::FootprintModelFile Footprint() {
  content::FootprintModelFile m;
  m.head = 3;
  m.height = 2.5f;
  m.size = 3;
  // Three rows of three entries, matching size 3 and read row by row.
  m.mask = {0, 1, 0,
            0, 3, 0,
            0, 2, 2};
  return m;
}

std::vector<content::ColoRecord> Layout() {
  content::ColoRecord a;
  a.number = 1;
  a.x = 10;
  a.y = 20;
  a.layer = 0;
  a.rotation = 3;
  a.cls = 0;
  a.owner = 0;
  // hp 90, energy 40, armor 1 and ammo 10 are under the soldier maxima, so validation changes none
  // of them.
  a.hp = 90;
  a.energy = 40;
  a.status = 0x1FF;
  a.speed = 2;
  a.armor = 1;
  a.weapon = 1;
  a.ammo = 10;
  content::ColoRecord b = a;
  b.number = 2;
  b.cls = 2;
  // With P = 3, owner 2 is the highest owner accepted, since owners must be below P. Commander 1
  // is record a's stored number.
  b.owner = 2;
  b.commander = 1;
  content::ColoRecord c = a;
  c.number = 7;
  // Layer 1 needs a map of at least two layers.
  c.layer = 1;
  c.x = 31;
  return {a, b, c};
}

content::UiaFile Scripts() {
  content::UiaFile f;
  f.scripts = {"stop.bin", "walk.bin"};
  content::UiaTypeBlock soldier;
  soldier.type = 0;
  soldier.commands[0].script = 0;
  soldier.commands[1].script = 1;
  soldier.commands[63].script = 2;  // the global script's entry
  content::UiaTypeBlock tank;
  tank.type = 2;
  tank.commands[5].script = 1;
  f.types = {soldier, tank};
  return f;
}

content::TscEntries Entries() {
  content::TscEntries entries;
  const char* names[6] = {"map.cmap", "tiles.til", "classes.ocs", "layout.olo", "scripts.uia", "settings.scn"};
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].name = names[i];
    // Each byte of the sum equals i + 1; for example, i = 2 gives 0x03030303. Length and extra
    // also differ per entry.
    entries[i].sum = 0x01010101u * static_cast<uint32_t>(i + 1);
    entries[i].length = 100u + static_cast<uint32_t>(i);
    entries[i].extra = static_cast<uint32_t>(i);
  }
  return entries;
}

}  // namespace samples
