// The scenario settings the tests of orders in the past price against: two players, a
// horizon of 60 s at 10 ticks a second (a changeable window of 500 ticks), and player 0's
// energy maximum as given.
#pragma once
#include <cstdint>

#include "host/ScenarioSettings.h"

inline ScenarioSettings PastOrderScenario(uint32_t energyMaximum) {
  ScenarioSettings scenario;
  scenario.horizon = 60;
  scenario.headerValue10 = 10;
  scenario.ticksPerSecond = 10.0f;
  scenario.environmentValue = 1;
  scenario.players[0].present = 1;
  scenario.players[1].present = 1;
  scenario.players[0].energyMaximum = energyMaximum;
  return scenario;
}
