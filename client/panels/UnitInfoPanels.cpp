// The unit information windows: facts, bars, lines and their draw lists.
#include "panels/UnitInfoPanels.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "config/Configuration.h"
#include "host/ScenarioSettings.h"
#include "panels/UnitPanelLists.h"
#include "render/Font.h"
#include "session/ClientGame.h"
#include "session/LocalPlayerState.h"
#include "world/ModelDrawing.h"
#include "world/UnitModelSet.h"

namespace panels {

namespace {

constexpr size_t kGaugeTexture = 5;
constexpr size_t kStatusTexture = 3;
constexpr uint16_t kShowNumbers = 256;
constexpr uint8_t kNeutralOwner = 15;

// Returns 0 for NaN (the only value that differs from itself) and clamps anything past the int32
// range to its nearest end before truncating toward zero.
int32_t Saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// printf into a bounded text.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[128];
  // snprintf returns the length the full text would have had, which may exceed the buffer, so the
  // copy below is capped at 127 characters; a negative return (an encoding error) gives an empty
  // string.
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

PanelRgba Rgba(const SkinColour& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

std::string FormatAge(double seconds) {
  // Negative, infinite and NaN inputs become 0 seconds, and huge ones stop at the uint32 maximum
  // so the cast below cannot overflow.
  const double s = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 4294967295.0) : 0.0;
  const auto whole = static_cast<uint32_t>(s);
  // Example: 3725 s gives h 1, m 2, sec 5 and prints "1:02:05"; 125 s gives h 0 and prints "2:05".
  const uint32_t h = whole / 3600, m = whole / 60 % 60, sec = whole % 60;
  if (h == 0) return Format("%u:%02u", m, sec);
  return Format("%u:%02u:%02u", h, m, sec);
}

int32_t WeaponStrength(uint32_t baseDamage, uint32_t randomRange, uint32_t rollCount) {
  const double faces = randomRange;
  // This is the standard deviation of the sum of rollCount uniform dice with randomRange faces.
  // Example: range 6, 2 rolls gives sqrt(2 × 35 / 12) ≈ 2.42, so base 10 yields 12 after
  // truncation. A range of 0 or 1 adds nothing.
  const double spread = faces >= 1.0 ? std::sqrt(static_cast<double>(rollCount) * (faces * faces - 1.0) / 12.0) : 0.0;
  return Saturate(static_cast<double>(baseDamage) + spread);
}

double ActionProgress(double now, const world::UnitRecord& r) {
  const double duration = r.motion.duration, remaining = r.motion.remaining;
  // The action started at updateTime minus the part already done (duration − remaining). Example:
  // duration 100, remaining 40, updateTime 1000 puts the start at 940, so now 990 gives 50 / 100 =
  // 0.5. A duration below 1 divides by 1 instead.
  const double p = (now - (r.motion.updateTime - (duration - remaining))) / std::max(duration, 1.0);
  // A non-finite result counts as finished (1), so no progress bar appears for it.
  return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 1.0;
}

bool ShowsProgressBar(const InterfaceRoot& root, const world::UnitRecord& r, double& p) {
  // p is set before any early return, so callers always read 1 when no bar is shown.
  p = 1.0;
  const UnitModelSet* models = root.commandLinks.models;
  if (!models || !models->GetObjectSubRecordFlag(r.type, r.Action())) return false;
  p = ActionProgress(root.commandLinks.game ? root.commandLinks.game->frameClock : 0.0, r);
  return p < 1.0;
}

bool GatherUnitFacts(const InterfaceRoot& root, UnitFacts& f) {
  // Resets every fact first, so a false return or an unknown type leaves the defaults: empty
  // texts, zero maxima and progress 1.
  f = UnitFacts{};
  const world::UnitTable* units = root.commandLinks.units;
  if (!root.localPlayer || !units) return false;
  const LocalPlayerState& player = *root.localPlayer;
  const uint16_t unit = player.FirstSelectedUnit();
  // Unit id 0 means an empty selection. A selected unit whose record is not present yields no
  // facts either.
  if (unit == 0 || !units->Record(unit).present) return false;
  f.unit = unit;
  f.record = units->Record(unit);
  const world::UnitRecord& r = f.record;
  const uint32_t viewed = player.LocalPlayer();
  const PlayerRow* row = viewed < LocalPlayerState::kPlayers ? &player.rows[viewed] : nullptr;
  // The unit is allied when bit `owner` of the viewer's allianceMask2 is set. Owners of 16 or
  // more, and a viewer index out of range, never count as allied.
  const bool allied = row && r.owner < 16 && ((row->allianceMask2 >> r.owner) & 1u) != 0;
  f.secondIsViewer = r.secondPlayer == viewed;
  f.known = r.owner == viewed || allied || f.secondIsViewer;
  // Owner 15 (kNeutralOwner) also unlocks the gauges, but not the detailed lines.
  f.knownForGauges = f.known || r.owner == kNeutralOwner;
  const Configuration* config = root.Store();
  f.aiDebugging = config && config->AIDebugging != 0;

  // Ages and progress on the game clock; T, the ticks per second, at least 1.
  const ClientGame* game = root.commandLinks.game;
  const double now = game ? game->frameClock : 0.0;
  const ScenarioSettings* scenario = root.commandLinks.scenario;
  // Ticks per second are taken as half the scenario clock rate, and never below 1. Example:
  // ClockRate 60 gives 30, so (now − updateTime) 300 plus age 600 is 900 ticks, or 30 seconds.
  const double tps = std::max(scenario ? static_cast<double>(scenario->ClockRate()) * 0.5 : 1.0, 1.0);
  f.ageSeconds = std::max((now - r.motion.updateTime + r.age) / tps, 0.0);
  if (!std::isfinite(f.ageSeconds)) f.ageSeconds = 0.0;
  f.progress = ActionProgress(now, r);

  if (const TypeCommandTable* table = root.commandSet.TableFor(r.type)) {
    f.hasCommands = true;
    // An order code outside the table leaves orderName empty while hasCommands stays true.
    if (r.orderCode < table->definitions.size()) f.orderName = table->definitions[r.orderCode].name;
  }
  const UnitModelSet* models = root.commandLinks.models;
  const ObjectType* t = models ? models->Type(r.type) : nullptr;
  // Without a type record, the command facts are kept and the call still succeeds, with zero
  // maxima.
  if (!t) return true;
  // Names and labels are cut to 63 characters, and the weapon name below to 31.
  f.name = models->Name(r.type).substr(0, 63);
  f.description = models->Description(r.type);
  f.energyLabel = models->EnergyLabel(r.type).substr(0, 63);
  f.ammunitionLabel = models->AmmunitionLabel(r.type).substr(0, 63);
  f.maxHealth = t->maxHp;
  f.maxEnergy = t->maxEnergy;
  f.maxArmor = t->maxArmor;
  f.maxAmmunition = t->maxAmmo;
  f.typeFlags = t->typeFlags;
  f.capacity = models->Capacity(r.type);
  f.rank = models->Rank(r.type);
  f.sight = models->Sight(r.type);
  f.showsProgress = models->GetObjectSubRecordFlag(r.type, r.Action());
  if (f.capacity != 0) {
    // The scan stops at the table's end index or its slot count, whichever is smaller, so a larger
    // end index never reads past the slots.
    const int32_t end = std::min<int32_t>(units->EndIndex(), static_cast<int32_t>(world::UnitTable::kSlots));
    for (int32_t s = static_cast<int32_t>(units->FirstUnitSlot()); s < end; ++s) {
      const world::UnitRecord& c = units->Record(static_cast<uint16_t>(s));
      // A carried unit's x field is compared with this unit's id, and each match adds that carried
      // unit's carry size to the load.
      if (c.present && c.Carried() && c.x == unit) f.carriedLoad += models->CarrySize(c.type);
    }
  }
  // A weapon slot outside the type's slots falls back to slot 0.
  f.weaponIndex = r.weapon < ObjectType::kWeaponSlots ? r.weapon : 0;
  const uint32_t profile = t->weaponProfiles[f.weaponIndex];
  const TypeProfile& p = models->types.GetProfile(profile);
  f.weaponName = models->WeaponName(profile).substr(0, 31);
  f.weaponRange = static_cast<int16_t>(p.value8);
  // The profile's value1, value2 and value3 are read as base damage, die faces and roll count.
  f.weaponStrength = WeaponStrength(p.value1, p.value2, p.value3);
  f.weaponSplash = p.value11;
  return true;
}

std::vector<GaugeRow> GaugeRows(const UnitFacts& f) {
  std::vector<GaugeRow> rows;
  const world::UnitRecord& r = f.record;
  // Health is the only bar shown for units the viewer does not know.
  if (f.maxHealth > 0) rows.push_back({"Health", {255, 0, 0, 255}, r.health, f.maxHealth, true});
  if (!f.knownForGauges) return rows;
  // Type flag 0x80 hides the energy bar and 0x100 hides the ammunition bar, even when a maximum is
  // set.
  if (f.maxEnergy > 0 && (f.typeFlags & 0x80) == 0)
    rows.push_back({f.energyLabel.empty() ? "Energy" : f.energyLabel, {0, 0, 255, 255}, r.energy, f.maxEnergy, true});
  if (f.maxArmor > 0) rows.push_back({"Armor", {0, 255, 0, 255}, r.armor, f.maxArmor, true});
  if (f.maxAmmunition > 0 && (f.typeFlags & 0x100) == 0)
    rows.push_back({f.ammunitionLabel.empty() ? "Ammo" : f.ammunitionLabel, {255, 255, 0, 255}, r.ammo,
                    f.maxAmmunition, true});
  // The carried load is capped at the int32 maximum before it becomes a bar value.
  if (f.capacity > 0)
    rows.push_back({"Capacity", {0, 128, 128, 255},
                    static_cast<int32_t>(std::min<int64_t>(f.carriedLoad, std::numeric_limits<int32_t>::max())),
                    f.capacity, true});
  // Progress is shown in thousandths against a maximum of 1000. numbers is false, so the order
  // name is drawn instead of the figures.
  if (f.showsProgress && f.progress < 1.0)
    rows.push_back({f.orderName, {210, 210, 210, 255}, Saturate(f.progress * 1000.0), 1000, false});
  return rows;
}

std::vector<std::string> DetailedLines(const UnitFacts& f) {
  std::vector<std::string> lines;
  // A unit the viewer does not know shows no detailed line at all.
  if (!f.known) return lines;
  const world::UnitRecord& r = f.record;
  const bool ai = f.aiDebugging;
  if (f.hasCommands)
    lines.push_back((ai ? Format("Objective %d:", int{r.orderCode}) : std::string("Objective:")) + " " + f.orderName);
  else if (ai)
    lines.push_back(Format("Objective %d:", int{r.orderCode}));
  if (ai) {
    lines.push_back(Format("[ Name: %d ]", int{r.nameNumber}));
    lines.push_back(Format("[ Rank: %d ]", int{f.rank}));
    lines.push_back(Format("[ Visibility: %d ]", int{f.sight}));
    lines.push_back(Format("[ Experience: %d ]", int{r.experience}));
    lines.push_back("[ Age: " + FormatAge(f.ageSeconds) + " ]");
  }
  // The weapon block appears when the weapon has a name, or always when debugging.
  if (!f.weaponName.empty() || ai) {
    lines.push_back((ai ? Format("Weapon %u:", f.weaponIndex) : std::string("Weapon:")) + " " + f.weaponName);
    lines.push_back(Format("  Range: %d", f.weaponRange));
    lines.push_back(Format("  Strength: %d ", f.weaponStrength));
    if (f.weaponSplash != 0) lines.push_back(Format("  Splash Size: %d", f.weaponSplash));
  }
  // Speed step 2 is treated as the baseline, and other steps print their signed offset: step 4
  // prints "Speed: +2" and step 0 prints "Speed: -2".
  if (r.speedStep != 2) lines.push_back(Format("Speed: %+d", int{r.speedStep} - 2));
  if (ai) {
    lines.push_back(Format("[ Unit Number: %d ]", int{f.unit}));
    lines.push_back(Format("[ Status: 0x%X ]", unsigned{r.status}));
    lines.push_back(Format("[ Action Progress: %d / %d ]", int{r.motion.remaining}, int{r.motion.duration}));
    lines.push_back(Format("[ Action Start: %u ]", r.actionStartTick));
    lines.push_back(Format("[ Commander: %u ]", unsigned{r.commander}));
    lines.push_back(Format("[ Action/Event: %d/%d ]", int{r.Action()}, int{r.event}));
    lines.push_back(Format("[ Target|Pos: %u ]", r.target));
  }
  return lines;
}

void AddGaugeBar(PanelDrawList& list, PanelRgba colour, float x, float y, float width, const std::string& label,
                 int32_t value, int32_t maximum, bool numbers, float f, GLuint texture) {
  // Non-finite positions or widths, and a non-positive width, also draw nothing.
  if (maximum <= 0 || !(width > 0.0f) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width)) return;
  // Example: value 30, maximum 120, width 100 gives fraction 0.25, so the fill ends at x + 25. A
  // negative value draws no fill, and one above the maximum fills the whole bar.
  const double fraction = std::clamp(static_cast<double>(value) / static_cast<double>(maximum), 0.0, 1.0);
  PanelQuad empty;
  empty.x0 = x;
  empty.x1 = x + width;
  empty.y0 = y - 1.5f * f;
  empty.y1 = y;
  empty.t0 = 0.0f;
  // The gauge texture's top half (t 0..0.5) is the empty bar and its bottom half is the filled
  // bar.
  empty.t1 = 0.5f;
  empty.texture = texture;
  empty.colour = colour;
  list.quads.push_back(empty);
  PanelQuad full = empty;
  full.x1 = x + static_cast<float>(width * fraction);
  // The fill's s range is cut to the same fraction, so the filled texture is cropped rather than
  // squeezed into the shorter quad.
  full.s1 = static_cast<float>(fraction);
  full.t0 = 0.5f;
  full.t1 = 1.0f;
  list.quads.push_back(full);
  const float ty = y - 0.375f * f, centre = x + width / 2, shadow = f / 8;
  // The black pass comes first and is offset by f / 8, so the white text drawn afterwards sits on
  // a drop shadow.
  for (const PanelRgba c : {PanelRgba{0, 0, 0, 255}, kWhite}) {
    const float d = c[0] == 0 ? shadow : 0.0f;
    if (numbers) {
      // The value text, marked by the fifth field, and the "/maximum" text share the centre point,
      // so together they read "value/maximum" around the centre.
      PanelText v{centre + d, ty + d, Format("%d", value), c, true};
      PanelText m{centre + d, ty + d, Format("/%d", maximum), c};
      list.texts.push_back(std::move(v));
      list.texts.push_back(std::move(m));
    } else {
      PanelText t{centre + d, ty + d, label, c};
      t.centred = true;
      list.texts.push_back(std::move(t));
    }
  }
}

// --- The windows

float UI_UnitInfoBase::FontHeight() const {
  // A positive fixedFontHeight overrides the font. With neither set, the height is 0.
  if (fixedFontHeight > 0.0f) return fixedFontHeight;
  const render::Font* font = root_.FontAt(0);
  return font ? font->Size() : 0.0f;
}

void UI_UnitInfoBase::Draw(float x, float y, float width, float height) {
  PanelDrawList list;
  BuildDrawList(x, y, width, height, list);
  DrawPanelListWithUnitIcons(list, root_.commandLinks.units, root_.commandLinks.models, root_.FontAt(0),
                             PanelPlayerColours(root_));
}

void UI_UnitClickable::OnLeftButtonDown(bool /*doubleClick*/) {
  if (!root_.localPlayer) return;
  const uint16_t unit = root_.localPlayer->FirstSelectedUnit();
  if (unit == 0) return;
  // The press goes to the game view as a click on the unit, and then the view moves to the unit.
  root_.GameViewLeftButtonDown(unit);
  root_.LookAtUnit(unit);
}

void UI_UnitClickable::OnLeftButtonUp() {
  if (root_.localPlayer && root_.localPlayer->FirstSelectedUnit() != 0)
    root_.GameViewLeftButtonUp(root_.localPlayer->FirstSelectedUnit());
}

void UI_UnitClickable::OnRightButtonDown() {
  if (root_.localPlayer && root_.localPlayer->FirstSelectedUnit() != 0)
    root_.GameViewRightButtonDown(root_.localPlayer->FirstSelectedUnit());
}

void UI_UnitInfo::BuildDrawList(float x, float y, float /*width*/, float /*height*/, PanelDrawList& list) {
  list.Clear();
  UnitFacts facts;
  if (!GatherUnitFacts(root_, facts)) return;
  const float f = FontHeight();
  const world::UnitRecord& r = facts.record;
  PanelQuad icon;
  icon.x0 = x;
  icon.y0 = y;
  icon.x1 = x + 3 * f;
  icon.y1 = y + 3 * f;
  // Button −2 − id marks this quad as a unit icon for DrawPanelListWithUnitIcons to draw the
  // unit's model. Example: unit 7 gives −9.
  icon.button = -2 - static_cast<int32_t>(facts.unit);
  list.quads.push_back(icon);
  const PanelRgba text = Rgba(root_.WindowTextColour());
  list.texts.push_back({x + 3 * f, y + f, facts.name, text});
  if ((r.status & 0x0E) != 0 || facts.secondIsViewer) {
    auto mark = [&](int part, int k) {
      PanelQuad q;
      q.x0 = x + 3 * f + static_cast<float>(k) * f;
      q.x1 = q.x0 + f;
      q.y0 = y + 1.25f * f;
      q.y1 = q.y0 + f;
      // Each mark takes one quarter of the status texture: part 1 uses s 0..0.25 and part 4 uses
      // 0.75..1. Slot k fixes its x position, so marks keep their places even when earlier bits
      // are clear.
      q.s0 = 0.25f * static_cast<float>(part - 1);
      q.s1 = q.s0 + 0.25f;
      q.texture = root_.TextureName(kStatusTexture);
      list.quads.push_back(q);
    };
    if (r.status & 8) mark(1, 0);
    if (r.status & 4) mark(2, 1);
    if (r.status & 2) mark(3, 2);
    if (facts.secondIsViewer) mark(4, 3);
  }
  // Status bit 1 prints "Cloaked" on its own line, whether or not any mark is drawn.
  if (r.status & 1) list.texts.push_back({x + 8 * f, y + 2.25f * f, "Cloaked", text});
}

void UI_UnitGauges::BuildDrawList(float x, float y, float width, float /*height*/, PanelDrawList& list) {
  list.Clear();
  UnitFacts facts;
  if (!GatherUnitFacts(root_, facts)) return;
  const float f = FontHeight();
  const bool numbers = root_.SettingBool(kShowNumbers);
  const GLuint texture = root_.TextureName(kGaugeTexture);
  float bottom = y + 1.7f * f;
  bool first = true;
  for (const GaugeRow& row : GaugeRows(facts)) {
    // A bar after the first is placed 1.7 font heights lower, or 2 font heights when it is a label
    // bar such as the progress row.
    if (!first) bottom += row.numbers ? 1.7f * f : 2.0f * f;
    first = false;
    // Numbers are shown only when the row allows them and setting 256 is on. Otherwise the row's
    // label is centred on the bar.
    AddGaugeBar(list, row.colour, x, bottom, width, row.label, row.value, row.maximum, row.numbers && numbers, f,
                texture);
  }
}

void UI_UnitDetailedInfo::BuildDrawList(float x, float y, float /*width*/, float /*height*/, PanelDrawList& list) {
  list.Clear();
  UnitFacts facts;
  if (!GatherUnitFacts(root_, facts)) return;
  const float f = FontHeight();
  const PanelRgba text = Rgba(root_.WindowTextColour());
  float baseline = y + f;
  for (std::string& line : DetailedLines(facts)) {
    // Lines are moved out of the temporary vector and placed one font height apart, starting one
    // font height below y.
    list.texts.push_back({x, baseline, std::move(line), text});
    baseline += f;
  }
}

void UI_UnitDescription::BuildDrawList(float x, float y, float width, float /*height*/, PanelDrawList& list) {
  list.Clear();
  UnitFacts facts;
  if (!GatherUnitFacts(root_, facts) || facts.description.empty()) return;
  const float f = FontHeight();
  // A zero font height or a zero width would give the wrapper nothing to lay out, so nothing is
  // added.
  if (!(f > 0.0f) || !(width > 0.0f)) return;
  PanelText t{x, y + f, facts.description, Rgba(root_.WindowTextColour())};
  t.wrapWidth = width;
  t.lineStep = f;
  list.texts.push_back(std::move(t));
}

}  // namespace panels
