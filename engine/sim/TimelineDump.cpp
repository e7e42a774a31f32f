// Canonical dump of a world timeline.
#include "sim/TimelineDump.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

std::string DumpTimeline(const WorldTimeline& world) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "world players %" PRIu32 " mark %" PRIu32 " start %" PRIu32 " period %" PRIu32
                " horizon %" PRIu32 " window %" PRIu32 "\n",
                world.PlayerCount(), world.HighWaterMark(), world.Start(), world.Period(), world.Horizon(),
                world.Window());
  out += line;
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    if (world.Head(object) == kNoSlot) continue;
    std::snprintf(line, sizeof line,
                  "object %" PRIu32 " unit %u source %u created %" PRIu32 " arrival %" PRIu32 " age_origin %" PRIu32
                  "\n",
                  object, unsigned{world.UnitNumber(object)}, unsigned{world.SourceObject(object)},
                  world.CreationTick(object), world.ArrivalTick(object), world.AgeOrigin(object));
    out += line;
    for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) {
      const TimelineRecord& v = world.Version(at);
      int used = std::snprintf(line, sizeof line, "  %" PRIu32 " %u", v.Tick(), v.KindNumber());
      for (int word = 2; word < 16; ++word) {
        used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), " %08" PRIx32, v.words[word]);
      }
      out += line;
      out += '\n';
    }
  }
  return out;
}

uint64_t HashText(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

uint64_t TimelineHash(const WorldTimeline& world) { return HashText(DumpTimeline(world)); }

}  // namespace sim
