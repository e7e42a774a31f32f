// The player panels of the game screen: `UI_Resources` (id 18, the viewed player's resources
// as icons with amounts) and `UI_ChronoEnergy` (id 20, the chrono-energy gauge with the cost
// of the pending time command laid over it).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelDrawList.h"

struct PlayerRow;
class LocalPlayerState;

namespace panels {

// The resources in the order they are shown: resource 1, value 2, value 5, value 3 (resources
// 1, 2, 4, 3), as signed amounts.
std::array<int32_t, 4> ShownResources(const PlayerRow& row);

class UI_Resources : public UI_BuiltInWindowBase {
 public:
  explicit UI_Resources(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);
  // Set the first time an amount is positive (the first resource: non-zero); never cleared.
  std::array<uint8_t, 4> seen{};

 private:
  InterfaceRoot& root_;
};

// The gauge's parts: the fill to e x W, and either the part about to be spent ((e - c) to e)
// or the missing part (e to c, only while c < 1). Fractions of the inner width.
struct ChronoGauge {
  double e = 0.0;          // energy over the command cost value, at most 1 (1 for a value of 0)
  double c = 0.0;          // the pending cost in gauge units
  bool unaffordable = false;  // setting 280
  bool beyondGauge = false;   // setting 281
};
ChronoGauge ComputeChronoGauge(double energy, double costValue, double cost);

class UI_ChronoEnergy : public UI_BuiltInWindowBase {
 public:
  explicit UI_ChronoEnergy(InterfaceRoot& root) : root_(root) {}
  void Draw(float x, float y, float width, float height) override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);

 private:
  InterfaceRoot& root_;
};

}  // namespace panels

namespace panels {

// The allies panel's line for player p as the viewed player sees it:
// "<name>: <standing><sharing> <[DISCONNECTED]>".
std::string AlliesLine(const LocalPlayerState& player, uint32_t p);
// The players the allies panel lists: named ones other than the viewed player, in order.
std::vector<uint32_t> ListedPlayers(const LocalPlayerState& player);
// "Timeouts Left: %d" (signed), empty at 65535; "timeout taken. m:ss remaining", with no
// time for a pause without time-out and 0:00 for a time from 0x80000000 on.
std::string TimeoutsLine(uint16_t timeoutsLeft);
std::string TimeoutTakenLine(uint32_t remainingMs);

class UI_Allies : public UI_BuiltInWindowBase {
 public:
  explicit UI_Allies(InterfaceRoot& root) : root_(root) {}
  void OnLeftButtonDown(bool doubleClick) override;
  void Draw(float x, float y, float width, float height) override;
  // Down to the last listed player's row, however many players the skin's rectangle holds.
  float HitHeight(float height) const override;
  // Over a listed player's line where it runs on past the panel's right edge.
  bool HitsBeyondRightEdge(double x, double y) const override;
  void BuildDrawList(float x, float y, float width, float height, PanelDrawList& list);
  // The row under the mouse (1 for the first listed player), -1 for none.
  int32_t RowAtMouse() const;
  WindowRect rect;
  // The line height when the root has no font (tests); 0: the font's.
  float fixedLineHeight = 0.0f;

 private:
  float LineHeight() const;
  // The row at a design point (1 for the first listed player), -1 for none: a row takes the
  // mouse across the panel's width and on along its drawn line.
  int32_t RowAt(double x, double y) const;
  InterfaceRoot& root_;
};

}  // namespace panels
