// The world hash of sim::TimelineHash, worked out as the dump's text is produced.
//
// sim::TimelineHash builds the whole dump text, then hashes it: for a large world that is
// megabytes of text, formatted word by word, for every hash. Tests that compare two worlds
// after each of hundreds of steps take this one instead: the same 64-bit value, with each
// line of the dump formatted into a small buffer and folded into the hash at once.
#pragma once
#include <cstdint>

#include "sim/WorldTimeline.h"

namespace simtest {

uint64_t StreamedTimelineHash(const sim::WorldTimeline& world);

}  // namespace simtest
