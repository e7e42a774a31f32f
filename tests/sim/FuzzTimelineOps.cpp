// Runs byte-chosen sequences of timeline operations (creating objects and versions, spawning,
// discarding re-simulated ticks, trimming, freeing, commands) on a small world and stops at
// the first broken invariant: every used slot is linked in exactly one chain, the bitmap
// count equals the used count, chains are ordered by tick, every slot's note in date holds
// its linked version's tick, no updater cursor points to a freed slot or into another
// object's chain, and every entry a cursor table keeps holds what its slot's version holds.
// The kept entries span every object number (65,536 a table), so they are checked every 32nd
// operation and after the last, not after each: checked after each, a long input took seconds
// and ran into the fuzzer's time limit. A kept entry that goes wrong mostly stays wrong
// until its object keeps another, so the sparser check still finds it.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"

using namespace sim;

namespace {

constexpr uint32_t kPlayers = 2;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "timeline invariant broken: %s\n", what);
  std::abort();
}

struct Fuzzer {
  RecordPool pool;
  WorldTimeline world;
  std::vector<uint8_t> input;
  size_t at = 0;

  uint32_t Byte() { return at < input.size() ? input[at++] : 0; }

  SlotRef NewVersion(uint32_t tick, RecordKind kind) {
    const SlotRef slot = pool.TryAlloc();
    if (slot == kNoSlot) return kNoSlot;
    pool.At(slot) = TimelineRecord{};
    pool.At(slot).SetStamp(tick, kind);
    pool.At(slot).SetNext(kNoSlot);
    return slot;
  }

  // A version at `tick` behind every version not later than it (none before the head).
  SlotRef AddVersion(uint32_t object, uint32_t tick, RecordKind kind) {
    SlotRef previous = world.Head(object);
    if (previous == kNoSlot || world.Version(previous).Tick() > tick) return kNoSlot;
    while (world.Next(previous) != kNoSlot && world.Version(world.Next(previous)).Tick() <= tick) {
      previous = world.Next(previous);
    }
    const SlotRef slot = pool.TryAlloc();
    if (slot == kNoSlot) return kNoSlot;
    pool.At(slot) = world.Version(previous);
    pool.At(slot).SetStamp(tick, kind);
    world.LinkAfter(previous, slot);
    return slot;
  }

  uint32_t AnyObject() { return Byte() % (world.HighWaterMark() + 1); }

  void Check(const std::vector<RecordCursors*>& tables, bool kept) {
    uint32_t linked = 0;
    std::vector<uint32_t> owner(pool.Capacity(), 0xFFFFFFFFu);
    for (uint32_t n = 0; n < world.HighWaterMark(); ++n) {
      uint32_t tick = 0;
      for (SlotRef s = world.Head(n); s != kNoSlot; s = world.Next(s)) {
        if (!pool.IsUsed(s)) Broken("a chain links a free slot");
        if (owner[s] != 0xFFFFFFFFu) Broken("a slot is linked twice");
        owner[s] = n;
        if (world.Version(s).Tick() < tick) Broken("a chain is out of tick order");
        tick = world.Version(s).Tick();
        ++linked;
      }
    }
    if (linked != pool.UsedCount()) Broken("used slots not linked in any chain");
    uint32_t bits = 0;
    for (const uint32_t w : pool.Bitmap()) bits += static_cast<uint32_t>(std::popcount(w));
    if (bits != pool.UsedCount()) Broken("bitmap count differs from the used count");
    if (std::string error; !pool.NotesAgree(error)) Broken("a slot's note of its linked version's tick is wrong");
    if (world.HighWaterMark() > WorldTimeline::kMaxHighWaterMark) Broken("high-water mark past the tables");
    for (const RecordCursors* table : tables) {
      for (uint32_t n = 0; n < world.HighWaterMark(); ++n) {
        const SlotRef c = (*table)[n];
        if (c != kNoSlot && (!pool.IsUsed(c) || owner[c] != n)) Broken("a cursor points to a freed or foreign slot");
      }
      if (std::string error; kept && !table->KeptAgree(pool, error))
        Broken("a kept entry differs from its slot's version");
    }
  }

  void Run() {
    if (!pool.Init(600) || !world.Setup(400, 200, pool, kPlayers, 1 + Byte() % 16)) return;
    for (uint32_t n = 0; n <= 2 * kPlayers + 1; ++n) world.SetHead(n, NewVersion(0, RecordKind::Pending));
    RecordCursors first(world);
    RecordCursors second(world);
    std::vector<RecordCursors*> tables{&first, &second};
    for (uint32_t done = 1; at < input.size(); ++done) {
      const uint32_t op = Byte() % 10;
      const uint32_t tick = Byte() * 2;
      switch (op) {
        case 0: {  // a unit with optional repeats
          const int32_t n = world.CreateObject(Byte() % 8, tick, tick, (Byte() & 1) != 0, Byte());
          if (n >= 0 && world.Head(static_cast<uint32_t>(n)) == kNoSlot) {
            const SlotRef head = NewVersion(tick, RecordKind::Pending);
            if (head == kNoSlot) break;
            world.SetHead(static_cast<uint32_t>(n), head);
            const uint64_t end = uint64_t{world.Start()} + world.Period();
            const uint64_t copies = end > tick ? (end - tick) / world.Window() : 0;
            if ((Byte() & 1) != 0 && copies + 16 < pool.Capacity() - pool.UsedCount()) world.InsertRepeats(head, 1.0);
          } else if (n >= 0) {
            // A head rewritten in place: its kept entries are forgotten first.
            world.ForgetKept(static_cast<uint32_t>(n));
            world.Version(world.Head(static_cast<uint32_t>(n))).SetKind(RecordKind::Pending);
          }
          break;
        }
        case 1: {
          static constexpr RecordKind kinds[] = {RecordKind::Pending, RecordKind::Vanishing, RecordKind::Spawned,
                                                 RecordKind::Refreshed, RecordKind::Written, RecordKind::TimeJump,
                                                 RecordKind::Removed, RecordKind::Ended, RecordKind::Repeat};
          const uint32_t object = AnyObject();
          const SlotRef v = AddVersion(object, tick, kinds[Byte() % 9]);
          if (v != kNoSlot) world.Version(v).words[2] = Byte() | (Byte() << 8) | (Byte() << 16) | (Byte() << 24);
          break;
        }
        case 2: {  // point a cursor at some version of an object, and keep what a search reads of it
          const uint32_t object = AnyObject();
          RecordCursors& table = *tables[Byte() & 1];
          table[object] = world.VersionInForce(object, tick);
          table.KeptEntries();
          table.KeepAtCursor(object, pool);
          break;
        }
        case 3: {
          const uint32_t object = AnyObject();
          if (object <= kPlayers) break;  // unit chains only
          RecordCursors& table = *tables[Byte() & 1];
          world.DiscardVersionsAt(tick, object, table[object]);
          break;
        }
        case 4: world.DiscardGeneratedAt(1 + Byte() % kPlayers, tick); break;
        case 5: world.TrimHistory(tick); break;
        case 6: {
          const uint32_t object = AnyObject();
          if (object > 2 * kPlayers + 1) world.FreeObject(object);
          break;
        }
        case 7: world.DropCommandsFor(AnyObject()); break;
        case 8: {
          const SlotRef v = AddVersion(1 + Byte() % kPlayers, tick, (Byte() & 1) ? RecordKind::UnitCommand
                                                                                  : RecordKind::RelationCommand);
          if (v != kNoSlot) world.Version(v).words[2] = AnyObject() | ((Byte() & 1) << 24);
          break;
        }
        case 9: world.SetStart(tick); break;
      }
      Check(tables, done % 32 == 0 || at >= input.size());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzzer fuzzer;
  fuzzer.input.assign(data, data + size);
  fuzzer.Run();
  return 0;
}
