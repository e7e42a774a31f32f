// The game files that the link test engine serves, shared with the tests that join it.
#pragma once
#include "net/GameFilesDescription.h"

inline GameFilesDescription LinkTestDescription() {
  GameFilesDescription description;
  description.path = "maps/test.tsc";
  const char* names[] = {"test.map", "test.til", "test.ocf", "test.olo", "test.ais", "test.scn"};
  for (int slot = 0; slot < GameFilesDescription::kSlotCount; ++slot) {
    description.entries[static_cast<size_t>(slot)].name = names[slot];
    description.entries[static_cast<size_t>(slot)].check = {uint32_t(slot), 2u * slot + 1, 0xC0FFEEu};
  }
  return description;
}

// What the test engine sends a player that joined: the pause state (kind 39) and one world
// update of kLinkTestBatchItems three-byte items (kind 66), all with parameter
// kLinkTestTick.
constexpr uint8_t kLinkTestPauseKind = 39;
constexpr uint8_t kLinkTestBatchKind = 66;
constexpr uint32_t kLinkTestTick = 7;
constexpr int kLinkTestBatchItems = 300;
