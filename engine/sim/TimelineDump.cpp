// Canonical dump of a world timeline.
#include "sim/TimelineDump.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {

// The dump's first line, and the line that opens an object's versions, into `line`; their lengths.
size_t HeaderLine(const WorldTimeline& world, char (&line)[256]) {
  const int used = std::snprintf(line, sizeof line,
                                 "world players %" PRIu32 " mark %" PRIu32 " start %" PRIu32 " period %" PRIu32
                                 " horizon %" PRIu32 " window %" PRIu32 "\n",
                                 world.PlayerCount(), world.HighWaterMark(), world.Start(), world.Period(),
                                 world.Horizon(), world.Window());
  return static_cast<size_t>(used);
}
size_t ObjectLine(const WorldTimeline& world, uint32_t object, char (&line)[256]) {
  const int used = std::snprintf(line, sizeof line,
                                 "object %" PRIu32 " unit %u source %u created %" PRIu32 " arrival %" PRIu32
                                 " age_origin %" PRIu32 "\n",
                                 object, unsigned{world.UnitNumber(object)}, unsigned{world.SourceObject(object)},
                                 world.CreationTick(object), world.ArrivalTick(object), world.AgeOrigin(object));
  return static_cast<size_t>(used);
}

}  // namespace

std::string DumpTimeline(const WorldTimeline& world) {
  std::string out;
  char line[256];
  out.append(line, HeaderLine(world, line));
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    if (world.Head(object) == kNoSlot) continue;
    out.append(line, ObjectLine(world, object, line));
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

namespace {

// FNV-1a, folded a piece of text at a time.
struct TextHash {
  uint64_t hash = 0xcbf29ce484222325ull;
  void Add(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash ^= static_cast<uint8_t>(text[i]);
      hash *= 0x100000001b3ull;
    }
  }
  void AddChar(char c) { Add(&c, 1); }
  // `value` as "%u" writes it.
  void AddDecimal(uint32_t value) {
    char digits[10];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) AddChar(digits[--n]);
  }
  // `value` as "%08x" writes it.
  void AddHex8(uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char hex[8];
    for (int i = 7; i >= 0; --i, value >>= 4) hex[i] = kDigits[value & 15u];
    Add(hex, 8);
  }
};

}  // namespace

uint64_t HashText(const std::string& text) {
  TextHash hash;
  hash.Add(text.data(), text.size());
  return hash.hash;
}

// The hash of DumpTimeline's text, folded in as each line is produced instead of after the
// whole text is built: a large world's dump is megabytes of text, and tests hash worlds after
// every step. The version lines, nearly all of the text, are formatted without printf.
uint64_t TimelineHash(const WorldTimeline& world) {
  TextHash hash;
  char line[256];
  hash.Add(line, HeaderLine(world, line));
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    if (world.Head(object) == kNoSlot) continue;
    hash.Add(line, ObjectLine(world, object, line));
    for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) {
      const TimelineRecord& v = world.Version(at);
      hash.Add("  ", 2);
      hash.AddDecimal(v.Tick());
      hash.AddChar(' ');
      hash.AddDecimal(v.KindNumber());
      for (int word = 2; word < 16; ++word) {
        hash.AddChar(' ');
        hash.AddHex8(v.words[word]);
      }
      hash.AddChar('\n');
    }
  }
  return hash.hash;
}

}  // namespace sim
