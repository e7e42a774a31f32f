// Folds the dump's text into its FNV-1a hash line by line.
#include "TimelineHashing.h"

#include <cinttypes>
#include <cstdio>

namespace simtest {

namespace {

struct Fnv {
  uint64_t hash = 0xcbf29ce484222325ull;
  void Add(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash ^= static_cast<uint8_t>(text[i]);
      hash *= 0x100000001b3ull;
    }
  }
  void AddChar(char c) { Add(&c, 1); }
  // `value` in decimal, as "%u" writes it.
  void AddDecimal(uint32_t value) {
    char digits[10];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) AddChar(digits[--n]);
  }
  // `value` as "%08x" writes it: eight lower-case hexadecimal digits.
  void AddHex8(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char hex[8];
    for (int i = 7; i >= 0; --i, value >>= 4) hex[i] = kDigits[value & 15u];
    Add(hex, 8);
  }
};

}  // namespace

uint64_t StreamedTimelineHash(const sim::WorldTimeline& world) {
  Fnv fnv;
  char line[256];
  // The header and the object lines are few: formatted exactly as the dump formats them.
  int used = std::snprintf(line, sizeof line,
                           "world players %" PRIu32 " mark %" PRIu32 " start %" PRIu32 " period %" PRIu32
                           " horizon %" PRIu32 " window %" PRIu32 "\n",
                           world.PlayerCount(), world.HighWaterMark(), world.Start(), world.Period(),
                           world.Horizon(), world.Window());
  fnv.Add(line, static_cast<size_t>(used));
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    if (world.Head(object) == sim::kNoSlot) continue;
    used = std::snprintf(line, sizeof line,
                         "object %" PRIu32 " unit %u source %u created %" PRIu32 " arrival %" PRIu32
                         " age_origin %" PRIu32 "\n",
                         object, unsigned{world.UnitNumber(object)}, unsigned{world.SourceObject(object)},
                         world.CreationTick(object), world.ArrivalTick(object), world.AgeOrigin(object));
    fnv.Add(line, static_cast<size_t>(used));
    // One line per version: "  tick kind" and the words 2-15 as " %08x".
    for (sim::SlotRef at = world.Head(object); at != sim::kNoSlot; at = world.Next(at)) {
      const sim::TimelineRecord& v = world.Version(at);
      fnv.Add("  ", 2);
      fnv.AddDecimal(v.Tick());
      fnv.AddChar(' ');
      fnv.AddDecimal(v.KindNumber());
      for (int word = 2; word < 16; ++word) {
        fnv.AddChar(' ');
        fnv.AddHex8(v.words[word]);
      }
      fnv.AddChar('\n');
    }
  }
  return fnv.hash;
}

}  // namespace simtest
