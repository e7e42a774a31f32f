// The record pool's allocation order, exhaustion, freeing, and the single-version tests.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "sim/RecordPool.h"
#include "sim/TimelineRecord.h"
#include "sim/UnitFields.h"

using namespace sim;

namespace {

uint32_t BitmapPopcount(const RecordPool& pool) {
  uint32_t count = 0;
  for (const uint32_t word : pool.Bitmap()) count += static_cast<uint32_t>(std::popcount(word));
  return count;
}

std::vector<uint32_t> Cache(const RecordPool& pool) {
  return {pool.FreeCache().begin(), pool.FreeCache().end()};
}

}  // namespace

TEST(RecordPool, TenSlotPoolHandsOutFourSlotsThenReportsExhaustionUnchanged) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(10));
  EXPECT_EQ(pool.BitmapWordCount(), 1u);
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  for (uint32_t expected = 0; expected < 4; ++expected) EXPECT_EQ(pool.TryAlloc(), expected);
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9}));

  const std::vector<uint32_t> bitmapBefore(pool.Bitmap().begin(), pool.Bitmap().end());
  // No free slot lies above the highest cached one (9): the fifth request fails and the
  // pool is left exactly as it was, however often it is asked.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(pool.TryAlloc(), kNoSlot);
    EXPECT_EQ(pool.UsedCount(), 4u);
    EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(std::vector<uint32_t>(pool.Bitmap().begin(), pool.Bitmap().end()), bitmapBefore);
    EXPECT_EQ(BitmapPopcount(pool), pool.UsedCount());
    EXPECT_FALSE(pool.IsUsed(4));
  }
}

TEST(RecordPool, FreedSlotBelowTheCacheIsHandedOutNext) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(64));
  for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(pool.TryAlloc(), i);
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10}));
  pool.Free(2);
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{2, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pool.UsedCount(), 4u);
  EXPECT_EQ(pool.TryAlloc(), 2u);
  // Slot 10 dropped out of the cache; the refill scan finds it again.
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{5, 6, 7, 8, 9, 10}));
}

TEST(RecordPool, FreeingTwiceOrOutsideThePoolChangesNothing) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(64));
  for (uint32_t i = 0; i < 8; ++i) pool.TryAlloc();
  pool.Free(3);
  const auto cache = Cache(pool);
  const uint32_t used = pool.UsedCount();
  for (const SlotRef slot : {SlotRef{3}, SlotRef{40}, SlotRef{64}, SlotRef{1000}, kNoSlot}) {
    pool.Free(slot);
    EXPECT_EQ(Cache(pool), cache) << slot;
    EXPECT_EQ(pool.UsedCount(), used) << slot;
  }
  EXPECT_EQ(BitmapPopcount(pool), used);
}

TEST(RecordPool, RefillSkipsFullBitmapWords) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(200));
  for (uint32_t i = 0; i < 150; ++i) ASSERT_EQ(pool.TryAlloc(), i);
  // Free two slots in a word that is otherwise full, far below the cache.
  pool.Free(33);
  pool.Free(70);
  EXPECT_EQ(Cache(pool), (std::vector<uint32_t>{33, 70, 150, 151, 152, 153}));
  EXPECT_EQ(pool.TryAlloc(), 33u);
  EXPECT_EQ(pool.TryAlloc(), 70u);
  EXPECT_EQ(pool.TryAlloc(), 150u);
  EXPECT_EQ(BitmapPopcount(pool), pool.UsedCount());
}

TEST(RecordPool, LongRandomSequenceKeepsTheSixLowestFreeSlotsCached) {
  RecordPool pool;
  const uint32_t capacity = 300;
  ASSERT_TRUE(pool.Init(capacity));
  std::vector<bool> used(capacity, false);
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u; };
  for (int step = 0; step < 20000; ++step) {
    if ((next() >> 16) % 3 != 0) {
      const SlotRef slot = pool.TryAlloc();
      if (slot != kNoSlot) {
        ASSERT_FALSE(used[slot]);
        used[slot] = true;
      }
    } else {
      const uint32_t slot = (next() >> 8) % capacity;
      pool.Free(slot);
      used[slot] = false;
    }
    ASSERT_EQ(BitmapPopcount(pool), pool.UsedCount());
    std::vector<uint32_t> lowestFree;
    for (uint32_t i = 0; i < capacity && lowestFree.size() < 6; ++i) {
      if (!used[i]) lowestFree.push_back(i);
    }
    if (lowestFree.size() == 6) {
      ASSERT_EQ(Cache(pool), lowestFree) << "step " << step;
    }
  }
}

TEST(RecordPool, FreshAndFreedSlotsHoldTheFillPattern) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(16));
  const SlotRef slot = pool.TryAlloc();
  EXPECT_EQ(pool.At(slot).words[0], 0xEFEFEFEFu);
  pool.At(slot).words.fill(7);
  pool.Free(slot);
  // A stale reference now reads a version of an unknown kind, not present, with an invalid link.
  const TimelineRecord& stale = pool.Storage()[slot];
  EXPECT_EQ(stale.words[5], 0xEFEFEFEFu);
  EXPECT_FALSE(stale.Present());
  EXPECT_GE(stale.Next(), pool.Capacity());
}

// Reading a pool block over a pool in use: every slot the block leaves free holds the fill
// pattern again, below its span (a slot in use before) and past it, and the used ones hold
// the block's versions.
TEST(RecordPool, ReadingABlockLeavesEveryFreeSlotFilled) {
  RecordPool saved;
  ASSERT_TRUE(saved.Init(512));
  std::vector<SlotRef> kept;
  for (int n = 0; n < 40; ++n) kept.push_back(saved.TryAlloc());
  for (SlotRef slot : kept) saved.At(slot).words.fill(0x11111111u * (slot % 7 + 1));
  for (SlotRef slot : kept) saved.At(slot).SetNext(kNoSlot);
  saved.Free(kept[3]);
  saved.Free(kept[20]);
  ByteWriter out;
  saved.Write(out);

  RecordPool pool;
  ASSERT_TRUE(pool.Init(512));
  for (int n = 0; n < 300; ++n) pool.At(pool.TryAlloc()).words.fill(0x5A5A5A5Au);
  ByteReader in(out.Bytes());
  std::string error;
  ASSERT_TRUE(pool.Read(in, error)) << error;
  EXPECT_EQ(pool.UsedCount(), saved.UsedCount());
  for (SlotRef slot = 0; slot < pool.Capacity(); ++slot) {
    const TimelineRecord& record = pool.Storage()[slot];
    if (pool.IsUsed(slot)) {
      EXPECT_EQ(record.words[5], saved.At(slot).words[5]) << "slot " << slot;
      continue;
    }
    for (uint32_t word : record.words) ASSERT_EQ(word, 0xEFEFEFEFu) << "slot " << slot;
  }
}

// The tick of a linked version as walks read it: from the note taken with the link, and
// from the version itself wherever the same link number came back without a new note (the
// slot freed and handed out again, or the whole pool read from a block).
TEST(RecordPool, ALinkedTickComesFromTheVersionWhereTheNoteIsOld) {
  const auto version = [](RecordPool& pool, SlotRef slot, uint32_t tick, SlotRef next) {
    pool.At(slot) = TimelineRecord{};
    pool.At(slot).SetStamp(tick, RecordKind::Written);
    pool.At(slot).SetNext(next);
  };
  RecordPool pool;
  ASSERT_TRUE(pool.Init(64));
  const SlotRef head = pool.TryAlloc();
  const SlotRef later = pool.TryAlloc();
  const SlotRef last = pool.TryAlloc();
  version(pool, last, 30, kNoSlot);
  version(pool, later, 20, last);
  pool.NoteLink(later);
  version(pool, head, 10, later);
  pool.NoteLink(head);
  EXPECT_EQ(pool.NextTick(head), 20u);
  EXPECT_EQ(pool.NextTick(later), 30u);
  std::string error;
  EXPECT_TRUE(pool.NotesAgree(error)) << error;

  // `head` linked behind `later` takes its note: both link to `last`.
  version(pool, head, 10, last);
  pool.TakeNote(head, later);
  EXPECT_EQ(pool.NextTick(head), 30u);

  // Both ends freed and handed out again, the version at another tick, the same link
  // written whole without a note: the note of the slot's last use does not count.
  version(pool, later, 20, kNoSlot);
  pool.Free(head);
  pool.Free(last);
  ASSERT_EQ(pool.TryAlloc(), head);
  ASSERT_EQ(pool.TryAlloc(), last);
  version(pool, last, 25, kNoSlot);
  version(pool, head, 15, last);
  EXPECT_EQ(pool.NextTick(head), 25u);
  EXPECT_TRUE(pool.NotesAgree(error)) << error;

  // A block read in whose chains link the same slots at other ticks.
  RecordPool saved;
  ASSERT_TRUE(saved.Init(64));
  for (SlotRef slot : {head, later, last}) ASSERT_EQ(saved.TryAlloc(), slot);
  version(saved, head, 11, later);
  version(saved, later, 21, last);
  version(saved, last, 31, kNoSlot);
  version(pool, later, 20, last);
  version(pool, head, 15, later);
  pool.NoteLink(head);
  pool.NoteLink(later);
  EXPECT_EQ(pool.NextTick(head), 20u);
  ByteWriter out;
  saved.Write(out);
  ByteReader in(out.Bytes());
  ASSERT_TRUE(pool.Read(in, error)) << error;
  EXPECT_EQ(pool.NextTick(head), 21u);
  EXPECT_EQ(pool.NextTick(later), 31u);
  EXPECT_TRUE(pool.NotesAgree(error)) << error;
}

TEST(RecordPoolDeathTest, ReadingAFreedSlotStopsCheckedBuilds) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(16));
  const SlotRef slot = pool.TryAlloc();
  pool.Free(slot);
  EXPECT_DEBUG_DEATH((void)pool.At(slot), "not in use");
}

TEST(RecordPoolDeathTest, RunningOutIsOneFatalPath) {
  RecordPool pool;
  ASSERT_TRUE(pool.Init(10));
  for (int i = 0; i < 4; ++i) pool.Alloc();
  EXPECT_EXIT(pool.Alloc(), ::testing::ExitedWithCode(1), "ran out of timeline record slots");
}

TEST(RecordPool, TinyAndOversizedPoolsAreSafe) {
  RecordPool pool;
  for (const uint32_t capacity : {0u, 1u, 6u}) {
    ASSERT_TRUE(pool.Init(capacity));
    EXPECT_EQ(pool.TryAlloc(), kNoSlot) << capacity;
    EXPECT_EQ(pool.UsedCount(), 0u);
  }
  EXPECT_FALSE(pool.Init(RecordPool::kMaxCapacity + 1));
  EXPECT_EQ(pool.Capacity(), 0u);
}

TEST(RecordPool, CapacityFromSettingsSaturates) {
  EXPECT_EQ(RecordPool::CapacityFor(60.0, 10.0), 150000u);
  EXPECT_EQ(RecordPool::CapacityFor(1.5, 3.3), 1237u);  // truncated
  EXPECT_EQ(RecordPool::CapacityFor(-5.0, 10.0), 0u);
  EXPECT_EQ(RecordPool::CapacityFor(std::nan(""), 10.0), 0u);
  EXPECT_EQ(RecordPool::CapacityFor(1e12, 10.0), RecordPool::kMaxCapacity);
  EXPECT_EQ(RecordPool::CapacityFor(std::numeric_limits<double>::infinity(), 1.0), RecordPool::kMaxCapacity);
}

TEST(TimelineRecord, KindCodesReadAsKindNumbers) {
  struct Case {
    uint32_t code;
    unsigned kind;
    bool present;
    bool active;
  };
  const Case cases[] = {
      {0, 0, false, false},  {1, 1, true, false},   {2, 57, true, true},    {3, 58, true, true},
      {4, 59, true, true},   {5, 60, true, false},  {6, 61, false, false},  {7, 62, false, false},
      {8, 63, false, false}, {9, 64, false, false}, {15, 70, false, false},
  };
  for (const Case& c : cases) {
    TimelineRecord v{};
    v.words[0] = (c.code << 28) | 1234u;
    EXPECT_EQ(v.KindNumber(), c.kind) << c.code;
    EXPECT_EQ(v.Tick(), 1234u);
    EXPECT_EQ(TimelineRecord::IsPresent(&v), c.present) << c.code;
    EXPECT_EQ(TimelineRecord::IsActive(&v), c.active) << c.code;
    EXPECT_EQ(CodeFromKind(v.Kind()), c.code);
    TimelineRecord stamped{};
    stamped.SetStamp(99, v.Kind());
    EXPECT_EQ(stamped.words[0] >> 28, c.code);
  }
  EXPECT_FALSE(TimelineRecord::IsPresent(nullptr));
  EXPECT_FALSE(TimelineRecord::IsActive(nullptr));
}

TEST(TimelineRecord, StampKeepsKindAndClampsTicks) {
  TimelineRecord v{};
  v.SetStamp(500, RecordKind::Refreshed);
  v.SetTick(0x12345678u);  // beyond 28 bits: the largest tick, never a wrapped early one
  EXPECT_EQ(v.Tick(), kTickMask);
  EXPECT_EQ(v.Kind(), RecordKind::Refreshed);
}

TEST(TimelineRecord, RestampKeepsWhatIsLeftOfTheDelay) {
  struct Case {
    uint32_t oldTick, delay, newTick, left;
  };
  const Case cases[] = {{100, 30, 120, 10}, {100, 30, 140, 0}, {100, 30, 130, 0}, {100, 1023, 100, 1023},
                        {100, 30, 90, 40},
                        {100, 1023, 50, 1023}};  // never more than the field holds
  for (const Case& c : cases) {
    TimelineRecord v{};
    v.words[2] = 0xFFFF003Fu;  // other word-2 fields set
    v.SetStamp(c.oldTick, RecordKind::Written);
    unit::ai_service_time.Write(v, c.delay);
    v.Restamp(c.newTick);
    EXPECT_EQ(v.Tick(), c.newTick);
    EXPECT_EQ(v.Delay(), c.left) << c.oldTick << "+" << c.delay << "->" << c.newTick;
    EXPECT_EQ(v.words[2] & ~(0x3FFu << 6), 0xFFFF003Fu);
    EXPECT_EQ(v.Kind(), RecordKind::Written);
  }
}

TEST(TimelineRecord, DelayOverAndHolder) {
  TimelineRecord v{};
  v.SetStamp(100, RecordKind::Written);
  unit::ai_service_time.Write(v, 30);
  EXPECT_FALSE(TimelineRecord::IsDelayOver(&v, 129));
  EXPECT_TRUE(TimelineRecord::IsDelayOver(&v, 130));

  unit::x.Write(v, 5);
  unit::y.Write(v, 6);
  unit::z.Write(v, 3);
  EXPECT_EQ(TimelineRecord::GetHolder(&v), 0u);
  unit::SetCarried(v, 0x012345);
  EXPECT_EQ(TimelineRecord::GetHolder(&v), 0x012345u);
  EXPECT_EQ(unit::x.Read(v) | (unit::y.Read(v) << 12), 0x012345);
  EXPECT_EQ(TimelineRecord::GetHolder(nullptr), 0u);
}
