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

// FNV-1a, folded a piece of text at a time.
struct TextHash {
  uint64_t hash = 0xcbf29ce484222325ull;
  void Add(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      hash ^= static_cast<uint8_t>(text[i]);
      hash *= 0x100000001b3ull;
    }
  }
};

// Text appended to a string.
struct TextOut {
  std::string& out;
  void Add(const char* text, size_t length) { out.append(text, length); }
};

// `value` as "%u" writes it.
template <typename Sink>
void AddDecimal(Sink& sink, uint32_t value) {
  char digits[10];
  size_t n = 10;
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  sink.Add(digits + n, 10 - n);
}

// The dump's text, a line at a time into `sink`. The version lines, nearly all of the text,
// are formatted without printf: a large world's dump is megabytes, and tests hash worlds
// after every step.
template <typename Sink>
void WriteDump(const WorldTimeline& world, Sink& sink) {
  char line[256];
  sink.Add(line, HeaderLine(world, line));
  for (uint32_t object = 0; object < world.HighWaterMark(); ++object) {
    if (world.Head(object) == kNoSlot) continue;
    sink.Add(line, ObjectLine(world, object, line));
    for (SlotRef at = world.Head(object); at != kNoSlot; at = world.Next(at)) {
      const TimelineRecord& v = world.Version(at);
      sink.Add("  ", 2);
      AddDecimal(sink, v.Tick());
      sink.Add(" ", 1);
      AddDecimal(sink, v.KindNumber());
      // Each payload word as " %08x" writes it.
      static constexpr char kDigits[] = "0123456789abcdef";
      char words[14 * 9 + 1];
      char* to = words;
      for (int word = 2; word < 16; ++word) {
        *to++ = ' ';
        uint32_t value = v.words[word];
        for (int i = 7; i >= 0; --i, value >>= 4) to[i] = kDigits[value & 15u];
        to += 8;
      }
      *to++ = '\n';
      sink.Add(words, static_cast<size_t>(to - words));
    }
  }
}

}  // namespace

std::string DumpTimeline(const WorldTimeline& world) {
  std::string out;
  TextOut sink{out};
  WriteDump(world, sink);
  return out;
}

uint64_t HashText(const std::string& text) {
  TextHash hash;
  hash.Add(text.data(), text.size());
  return hash.hash;
}

// The hash of the dump's text, folded in as each line is made instead of after the whole
// text is built.
uint64_t TimelineHash(const WorldTimeline& world) {
  TextHash hash;
  WriteDump(world, hash);
  return hash.hash;
}

}  // namespace sim
