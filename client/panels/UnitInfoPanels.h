// The unit information windows of the game screen, about the first selected unit:
// `UI_UnitInfo` (id 3: icon, type name, status marks, "Cloaked"), `UI_UnitGauges` (id 4: bars
// for health, energy, armor, ammunition, carried load and the running action),
// `UI_UnitDetailedInfo` (id 5: order, weapon, speed and the debugging lines) and
// `UI_UnitDescription` (id 6: the type's description). What the windows show is gathered
// into `UnitFacts` first, so the lists can be computed from plain values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelDrawList.h"
#include "world/UnitTable.h"

namespace panels {

// What the information windows read of one unit, its type and the viewer.
struct UnitFacts {
  uint16_t unit = 0;
  world::UnitRecord record;
  // Owned by the viewer, owner in the viewer's second alliance mask, or second player the
  // viewer; the gauges also count owner 15.
  bool known = false;
  bool knownForGauges = false;
  bool secondIsViewer = false;
  bool aiDebugging = false;
  // The type (empty texts and zero maxima for an unknown type).
  std::string name, description, energyLabel, ammunitionLabel;
  int32_t maxHealth = 0, maxEnergy = 0, maxArmor = 0, maxAmmunition = 0;
  uint16_t typeFlags = 0;
  int32_t capacity = 0;
  int64_t carriedLoad = 0;
  int16_t rank = 0;
  uint16_t sight = 0;
  // The type's command table and the name of the order the order code selects.
  bool hasCommands = false;
  std::string orderName;
  // The current action asks for a progress bar; the progress 0..1.
  bool showsProgress = false;
  double progress = 1.0;
  // The weapon of the unit's weapon slot.
  uint32_t weaponIndex = 0;
  std::string weaponName;
  int32_t weaponRange = 0;
  int32_t weaponStrength = 0;
  int32_t weaponSplash = 0;
  // Seconds of age, never negative.
  double ageSeconds = 0.0;
};

// The progress 0..1 of the unit's current action on the game clock (1 when it cannot be
// computed): (now - (update time - (duration - remaining))) / max(duration, 1).
double ActionProgress(double now, const world::UnitRecord& r);
// The current action is one the type shows with progress ("shows progress": flag bit 0 of the
// action) and its progress is below 1; the progress in `p`. The unit lists and the gauges
// window share it.
bool ShowsProgressBar(const InterfaceRoot& root, const world::UnitRecord& r, double& p);

// The facts of the root's first selected unit; false with an empty selection or an absent unit.
bool GatherUnitFacts(const InterfaceRoot& root, UnitFacts& facts);

// "m:ss" below an hour, "h:mm:ss" from one hour on (whole seconds, saturated).
std::string FormatAge(double seconds);
// The weapon's strength: base damage plus one spread of its random part (rolls of a uniform
// die of `range` faces: sqrt(rolls x (range^2 - 1) / 12)), saturated to an int.
int32_t WeaponStrength(uint32_t baseDamage, uint32_t randomRange, uint32_t rollCount);

// One bar of the gauges window.
struct GaugeRow {
  std::string label;
  PanelRgba colour;
  int32_t value = 0;
  int32_t maximum = 0;
  bool numbers = true;
};
std::vector<GaugeRow> GaugeRows(const UnitFacts& facts);
// The detailed window's lines, top to bottom; none for a unit the viewer does not know.
std::vector<std::string> DetailedLines(const UnitFacts& facts);

// The shared bar: an empty bar over the width and the filled part (width x value / maximum),
// 1.5 f high with its bottom at y, in the gauge texture; the text 0.375 f above y ("%d/%d"
// with the value ending left of the centre, or the label centred), black offset by f / 8,
// then white. A maximum of 0 or less draws nothing.
void AddGaugeBar(PanelDrawList& list, PanelRgba colour, float x, float y, float width, const std::string& label,
                 int32_t value, int32_t maximum, bool numbers, float f, GLuint texture);

class UI_UnitInfoBase : public UI_BuiltInWindowBase {
 public:
  explicit UI_UnitInfoBase(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  virtual void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) = 0;
  // The font height when the root has no font (tests); 0: the font's.
  float fixedFontHeight = 0.0f;

 protected:
  float FontHeight() const;
  InterfaceRoot& root_;
};

// The two windows whose clicks act on the unit.
class UI_UnitClickable : public UI_UnitInfoBase {
 public:
  using UI_UnitInfoBase::UI_UnitInfoBase;
  void OnLeftButtonDown(bool doubleClick) override;
  void OnLeftButtonUp() override;
  void OnRightButtonDown() override;
};

class UI_UnitInfo : public UI_UnitClickable {
 public:
  using UI_UnitClickable::UI_UnitClickable;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) override;
};

class UI_UnitGauges : public UI_UnitClickable {
 public:
  using UI_UnitClickable::UI_UnitClickable;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) override;
};

class UI_UnitDetailedInfo : public UI_UnitInfoBase {
 public:
  using UI_UnitInfoBase::UI_UnitInfoBase;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) override;
};

class UI_UnitDescription : public UI_UnitInfoBase {
 public:
  using UI_UnitInfoBase::UI_UnitInfoBase;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list) override;
};

}  // namespace panels
