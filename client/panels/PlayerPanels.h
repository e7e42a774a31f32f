// The player panels of the game screen: `UI_Resources` (id 18, the viewed player's resources
// as icons with amounts) and `UI_ChronoEnergy` (id 20, the chrono-energy gauge with the cost
// of the pending time command laid over it).
#pragma once
#include <array>
#include <cstdint>

#include "interface/InterfaceRoot.h"
#include "panels/UnitPanelDrawList.h"

struct PlayerRow;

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
