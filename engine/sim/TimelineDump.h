// A canonical text dump of a world timeline and its hash, for determinism checks and debugging.
//
// The dump lists the time frame, then every object below the high-water mark that has a
// chain, in object order: its bookkeeping (unit number, source, creation and arrival ticks,
// age origin) and each version in chain order as tick, kind and payload words 2-15. Slot
// numbers and links are left out, so two runs that build the same chains in different pool
// slots dump alike.
#pragma once
#include <cstdint>
#include <string>

#include "sim/WorldTimeline.h"

namespace sim {

std::string DumpTimeline(const WorldTimeline& world);
// 64-bit FNV-1a of the dump.
uint64_t TimelineHash(const WorldTimeline& world);
uint64_t HashText(const std::string& text);

}  // namespace sim
