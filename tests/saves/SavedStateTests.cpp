// Saved states: round trips through real files into a freshly loaded world, the stored
// layout (updater blocks, chain heads as byte offsets, slot spans), every cut and each bad
// field refused with the world left untouched, and saves that never destroy the old file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "SaveSamples.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/SavedStateFile.h"
#include "sim/TimelineDump.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Short aliases for the sample's player count and extra updater count, which the layout arithmetic
// below uses throughout.
constexpr uint32_t P = savesamples::kPlayers;
constexpr uint32_t E = savesamples::kExtraUpdaters;

// Reads through ByteReader rather than by hand, so the value is decoded in the same byte order the
// save code writes.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  ByteReader in(bytes);
  in.Seek(at);
  return in.U32();
}
// Encodes through ByteWriter, then copies the bytes in place, so a patched field has exactly the
// writer's encoding. The caller must keep at + 4 within the vector; memcpy does no bounds check.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  std::vector<uint8_t> le(4);
  ByteWriter(le.data(), 4).U32(value);
  std::memcpy(bytes.data() + at, le.data(), 4);
}
void PutF64(std::vector<uint8_t>& bytes, size_t at, double value) {
  std::vector<uint8_t> le(8);
  ByteWriter(le.data(), 8).F64(value);
  std::memcpy(bytes.data() + at, le.data(), 8);
}

// Where the parts of a saved state of the sample game lie.
struct Layout {
  size_t updatersAt, viewsAt, markAt, headsAt, poolAt, slotsAt, bitmapAt, cacheAt, tablesAt, end;
  uint32_t mark, span;
};

// Walks the sections in stored order, adding each one's size to the running offset, so any size
// misjudged here shifts every later field and the end check in the layout test fails.
Layout LayoutOf(const std::vector<uint8_t>& bytes) {
  Layout l{};
  size_t at = 5 + 4;
  // Each file entry takes one byte before its name and twelve after it.
  for (const auto& entry : savesamples::Files().entries) at += 1 + entry.name.size() + 12;
  l.updatersAt = at + 2 + 2 + 4;
  // A block is a 4-byte tick, an 8-byte speed factor and P + 1 entries of 32 bytes. With two
  // players that is 12 + 96 = 108 bytes.
  const size_t block = 4 + 8 + (P + 1) * 32;
  at = l.updatersAt + (1 + P + E) * block;
  // A fixed-size section that depends only on P, skipped whole.
  at += (P + 1) * 160 * 32 + P * 8 * 4 + 4 + 4;
  l.viewsAt = at;
  // Each player view is a flag byte, a 64-byte name, then two 8-byte fields.
  l.markAt = at + P * (1 + 64 + 8 + 8);
  l.mark = U32At(bytes, l.markAt);
  l.headsAt = l.markAt + 4;
  // One 4-byte head per object below the mark, then the pool header of six words, with the span as
  // the last of them at +20.
  l.poolAt = l.headsAt + 4 * size_t{l.mark};
  l.span = U32At(bytes, l.poolAt + 20);
  l.slotsAt = l.poolAt + 24;
  // Only span slots of 64 bytes are stored, not the whole capacity. The bitmap still covers the
  // capacity, and the free cache is six words.
  l.bitmapAt = l.slotsAt + 64 * size_t{l.span};
  l.cacheAt = l.bitmapAt + 4 * ((savesamples::kPoolCapacity + 31) / 32);
  l.tablesAt = l.cacheAt + 24;
  l.end = l.tablesAt + size_t{l.mark} * (12 + 4) + 4 * kScriptVariableCount;
  return l;
}

}  // namespace

TEST(SavedState, RoundTripThroughARealFileRestoresTheWorldAndTheGame) {
  TempDir dir;
  auto saved = savesamples::World();
  ASSERT_TRUE(saved);
  const SavedGameState game = savesamples::GameState();
  std::string error;
  ASSERT_TRUE(WriteSavedState(dir / "game.sts", savesamples::Files(), game, saved->world, error)) << error;
  const std::vector<uint8_t> bytes = ReadBytes(dir / "game.sts");

  GameFilesDescription files;
  ASSERT_TRUE(ReadSavedStateHead(bytes, dir / "game.sts", files, error)) << error;
  GameFilesDescription expectedFiles = savesamples::Files();
  expectedFiles.path = dir / "game.sts";
  EXPECT_EQ(files, expectedFiles);

  auto loaded = savesamples::FreshWorld();
  ASSERT_TRUE(loaded);
  SavedGameState read;
  int progress = 0;
  // The extra updater count passed in must match the save. For this sample the progress callback
  // runs exactly once.
  ASSERT_TRUE(ReadSavedStateBody(bytes, E, loaded->world, read, error, [&progress] { ++progress; })) << error;
  EXPECT_EQ(progress, 1);
  EXPECT_EQ(read, game);
  EXPECT_EQ(sim::DumpTimeline(loaded->world), sim::DumpTimeline(saved->world));
  EXPECT_EQ(loaded->world.Start(), 3u);
  EXPECT_EQ(loaded->world.HighWaterMark(), saved->world.HighWaterMark());
  for (uint32_t object = 0; object < saved->world.HighWaterMark(); ++object) {
    EXPECT_EQ(loaded->world.Head(object), saved->world.Head(object)) << object;
    EXPECT_EQ(loaded->world.UnitNumber(object), saved->world.UnitNumber(object)) << object;
    EXPECT_EQ(loaded->world.SourceObject(object), saved->world.SourceObject(object)) << object;
    EXPECT_EQ(loaded->world.ArrivalTick(object), saved->world.ArrivalTick(object)) << object;
  }
  for (uint32_t number = 0; number < 64; ++number) {
    EXPECT_EQ(loaded->world.UnitNumberUses(number), saved->world.UnitNumberUses(number)) << number;
  }
  // The bound is inclusive, so P + 1 histories are compared, one more than the players.
  for (uint32_t p = 0; p <= P; ++p) {
    for (uint32_t s = 0; s < sim::PlayerHistory::kSampleCount; ++s) {
      EXPECT_EQ(loaded->world.PlayerHistories()[p].samples[s].f, saved->world.PlayerHistories()[p].samples[s].f);
    }
  }

  // Saved again from the loaded game: the same bytes.
  std::vector<uint8_t> again;
  // Encoding the state just read, together with the loaded world, must give the file's bytes
  // again, so nothing is lost or reordered in a round trip.
  ASSERT_TRUE(EncodeSavedState(savesamples::Files(), read, loaded->world, again, error)) << error;
  EXPECT_EQ(again, bytes);

  // Both worlds go on alike: the same free slots, the same trimming.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(loaded->pool.TryAlloc(), saved->pool.TryAlloc());
  loaded->world.TrimHistory(50);
  saved->world.TrimHistory(50);
  EXPECT_EQ(sim::TimelineHash(loaded->world), sim::TimelineHash(saved->world));
}

TEST(SavedState, LayoutOfTwoPlayersAndThreeExtraUpdaters) {
  auto world = savesamples::World();
  const std::vector<uint8_t> bytes = savesamples::SavedStateBytes();
  const Layout l = LayoutOf(bytes);
  // The end matching the size confirms every section size LayoutOf assumes.
  EXPECT_EQ(l.end, bytes.size());
  // Six updater blocks (present, two players, three extra), each with three entries of 32
  // bytes, in the stored field order 0, 1, 2, 3, 6, 5, 4, 7.
  const SavedGameState game = savesamples::GameState();
  const size_t block = 12 + 3 * 32;
  const SavedUpdater& lastExtra = game.extraUpdaters[2];
  // Block index 5 is the third extra updater. Its tick is the block's first word.
  const size_t lastBlock = l.updatersAt + 5 * block;
  EXPECT_EQ(U32At(bytes, lastBlock), lastExtra.tick);
  const size_t entry = lastBlock + 12;
  // Word 4 of the entry is the fifth stored field, which in the stored order 0, 1, 2, 3, 6, 5, 4
  // is field 6, and word 6 holds field 4.
  EXPECT_EQ(U32At(bytes, entry + 4 * 4), static_cast<uint32_t>(lastExtra.entries[0].f[6]));
  EXPECT_EQ(U32At(bytes, entry + 6 * 4), static_cast<uint32_t>(lastExtra.entries[0].f[4]));

  // The global object's first version is in slot 5: written as 320. A freed unit: none.
  ASSERT_EQ(world->world.Head(world->world.GlobalObject()), 5u);
  // Heads are stored as byte offsets into the slot area, so slot 5 becomes 5 × 64 = 320.
  EXPECT_EQ(U32At(bytes, l.headsAt + 4 * world->world.GlobalObject()), 320u);
  EXPECT_EQ(U32At(bytes, l.headsAt + 4 * world->units[1]), kNoStoredOffset);
  // Links are byte offsets too: the first unit's head links its next version.
  const sim::SlotRef head = world->world.Head(world->units[0]);
  // The link is the second word of a slot, stored as the next slot number times 64.
  EXPECT_EQ(U32At(bytes, l.slotsAt + 64 * size_t{head} + 4), world->world.Next(head) * 64);

  auto loaded = savesamples::FreshWorld();
  SavedGameState read;
  std::string error;
  ASSERT_TRUE(ReadSavedStateBody(bytes, E, loaded->world, read, error)) << error;
  // Loading turns kNoStoredOffset back into kNoSlot, and offset 320 back into slot 5.
  EXPECT_EQ(loaded->world.Head(world->units[1]), sim::kNoSlot);
  EXPECT_EQ(loaded->world.Head(world->world.GlobalObject()), 5u);
}

TEST(SavedState, SlotSpanFollowsTheLastUsedBitmapWord) {
  // A pool block written by hand: its used bitmap decides the span.
  const auto block = [](uint32_t capacity, std::vector<uint32_t> usedSlots) {
    // Span rule: 32 times one more than the last nonzero bitmap word, clamped to the capacity.
    // With no bit set, last stays 0 and the span is 32.
    const uint32_t words = (capacity + 31) / 32;
    std::vector<uint32_t> bitmap(words, 0);
    for (const uint32_t slot : usedSlots) bitmap[slot / 32] |= 1u << (slot % 32);
    uint32_t last = 0;
    for (uint32_t w = 0; w < words; ++w) {
      if (bitmap[w] != 0) last = w;
    }
    const uint32_t span = std::min(32 * (last + 1), capacity);
    ByteWriter out;
    // Header words in stored order: slot size 64, capacity, bitmap word count, cache length 6,
    // used count, span.
    out.U32(64).U32(capacity).U32(words).U32(6).U32(static_cast<uint32_t>(usedSlots.size())).U32(span);
    // Used slots hold their number; free ones the fill pattern, and every free slot's link
    // is stored as none.
    for (uint32_t slot = 0; slot < span; ++slot) {
      const bool used = (bitmap[slot / 32] >> (slot % 32) & 1u) != 0;
      for (int w = 0; w < 16; ++w) out.U32(w == 1 ? kNoStoredOffset : used ? slot : 0xEFEFEFEFu);
    }
    for (const uint32_t word : bitmap) out.U32(word);
    // The cache lists the first six free slots in ascending order. The loop needs at least six
    // free slots, and every case has them.
    uint32_t cached = 0;
    for (int k = 0; k < 6; ++cached) {
      if ((bitmap[cached / 32] >> (cached % 32) & 1u) == 0) {
        out.U32(cached);
        ++k;
      }
    }
    return out.Take();
  };
  struct Case {
    uint32_t capacity;
    std::vector<uint32_t> used;
    uint32_t span;
  };
  // Traced: slot 40 is in word 1, giving a span of 64. No slots gives 32. Slot 99 is in word 3, so
  // 128 is clamped to 100. Slots 0 and 31 are in word 0, giving 32. Slot 32 gives 64.
  const Case cases[] = {{256, {40}, 64}, {256, {}, 32}, {100, {99}, 100}, {256, {0, 31}, 32}, {256, {32}, 64}};
  for (const Case& c : cases) {
    sim::RecordPool pool;
    ASSERT_TRUE(pool.Init(c.capacity));
    const std::vector<uint8_t> bytes = block(c.capacity, c.used);
    ByteReader in(bytes);
    std::string error;
    ASSERT_TRUE(pool.Read(in, error)) << error;
    // Read must consume the block exactly, with nothing left over.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(pool.SlotSpan(), c.span) << c.capacity;
    EXPECT_EQ(pool.UsedCount(), c.used.size());
    for (const uint32_t slot : c.used) EXPECT_EQ(pool.At(slot).words[5], slot);
    ByteWriter again;
    pool.Write(again);
    // Writing the pool again must reproduce the hand-built block byte for byte, including the free
    // slots' fill and none links.
    EXPECT_EQ(again.Bytes(), bytes);
  }
}

TEST(SavedState, ElapsedTimeWhilePausedIsThePauseStart) {
  // Paused, the result is the second argument minus the fourth, whatever the third: 5000 − 1000 =
  // 4000. Running, it is the third minus the fourth: 9999 − 1000 = 8999.
  EXPECT_EQ(SavedElapsedMs(true, 5000, 9999, 1000), 4000u);
  EXPECT_EQ(SavedElapsedMs(true, 5000, 123456, 1000), 4000u);
  EXPECT_EQ(SavedElapsedMs(false, 5000, 9999, 1000), 8999u);
  // The millisecond clock wraps.
  EXPECT_EQ(SavedElapsedMs(false, 0, 10, 0xFFFFFFF0u), 26u);
}

TEST(SavedState, EveryCutIsRefusedAndLeavesTheWorldAsLoaded) {
  const std::vector<uint8_t> bytes = savesamples::SavedStateBytes();
  auto world = savesamples::FreshWorld();
  const uint64_t before = sim::TimelineHash(world->world);
  const uint32_t usedBefore = world->pool.UsedCount();
  // One world is reused for every prefix, so any partial change left by a failed read would build
  // up and show. The seed sentinel 99 shows the output is not touched. The hash is compared only
  // on every 1024th cut.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SavedGameState out;
    out.randomSeed = 99;
    std::string error;
    ASSERT_FALSE(ReadSavedStateBody(std::span(bytes).first(cut), E, world->world, out, error)) << cut;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out.randomSeed, 99u);
    EXPECT_EQ(world->pool.UsedCount(), usedBefore);
    if (cut % 1024 == 0) {
      EXPECT_EQ(sim::TimelineHash(world->world), before) << cut;
    }
  }
  GameFilesDescription files;
  std::string error;
  // The head ends 8 bytes before the updater blocks, so the 2 + 2 + 4 bytes LayoutOf skips belong
  // to the body. Every shorter prefix must fail, and exactly this length must succeed.
  const size_t headSize = LayoutOf(bytes).updatersAt - 8;
  for (size_t cut = 0; cut < headSize; ++cut) {
    EXPECT_FALSE(ReadSavedStateHead(std::span(bytes).first(cut), "x.sts", files, error)) << cut;
  }
  EXPECT_TRUE(ReadSavedStateHead(std::span(bytes).first(headSize), "x.sts", files, error));
}

TEST(SavedState, BadFieldsAreRefused) {
  const std::vector<uint8_t> good = savesamples::SavedStateBytes();
  const Layout l = LayoutOf(good);
  auto sample = savesamples::World();
  const uint32_t global = sample->world.GlobalObject();
  const uint32_t firstUnit = sample->units[0];
  const sim::SlotRef unitHead = sample->world.Head(firstUnit);
  const auto headAt = [&l](uint32_t object) { return l.headsAt + 4 * size_t{object}; };
  const auto linkAt = [&l](uint32_t slot) { return l.slotsAt + 64 * size_t{slot} + 4; };
  // A slot below the span that is not in use.
  uint32_t freeSlot = 0;
  while (sample->pool.IsUsed(freeSlot)) ++freeSlot;
  // The free slot must lie below the span, so that case is refused for pointing at a free slot
  // rather than for being past the span.
  ASSERT_LT(freeSlot, l.span);
  const double nan = std::numeric_limits<double>::quiet_NaN();

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case breaks one field of a good save. The 108 in the second speed-factor case is one
  // block, reaching the second updater. Offset 65 is the first view's energy, after its flag byte
  // and 64-byte name. Mark one lower shortens the heads and shifts every later section. Setting
  // slot 5's link to 320 points it at itself.
  const std::vector<Case> cases = {
      {"mark above 65,536", [&](auto& b) { PutU32(b, l.markAt, 65537); }},
      {"mark far above", [&](auto& b) { PutU32(b, l.markAt, 0xFFFFFFFFu); }},
      {"mark below the player objects", [&](auto& b) { PutU32(b, l.markAt, 2 * P); }},
      {"mark one lower", [&](auto& b) { PutU32(b, l.markAt, l.mark - 1); }},
      {"head not a multiple of 64", [&](auto& b) { PutU32(b, headAt(global), 321); }},
      {"head past the pool", [&](auto& b) { PutU32(b, headAt(global), savesamples::kPoolCapacity * 64); }},
      {"head far past the pool", [&](auto& b) { PutU32(b, headAt(global), 0xFFFFFFC0u); }},
      {"head on a free slot", [&](auto& b) { PutU32(b, headAt(global), freeSlot * 64); }},
      {"head on a slot past the span", [&](auto& b) { PutU32(b, headAt(global), (l.span + 1) * 64); }},
      {"two chains share a version", [&](auto& b) { PutU32(b, headAt(global), unitHead * 64); }},
      {"chain loops onto itself", [&](auto& b) { PutU32(b, linkAt(5), 320); }},
      {"chain loops back to its head", [&](auto& b) {
         // Walks to the last version of the first unit's chain, so its link can be pointed back at
         // the chain's head.
         sim::SlotRef last = unitHead;
         while (sample->world.Next(last) != sim::kNoSlot) last = sample->world.Next(last);
         PutU32(b, linkAt(last), unitHead * 64);
       }},
      {"link not a multiple of 64", [&](auto& b) { PutU32(b, linkAt(5), 65); }},
      {"link to a free slot", [&](auto& b) { PutU32(b, linkAt(5), freeSlot * 64); }},
      {"link past the pool", [&](auto& b) { PutU32(b, linkAt(5), 0x7FFFFFC0u); }},
      {"slot size", [&](auto& b) { PutU32(b, l.poolAt, 32); }},
      {"capacity", [&](auto& b) { PutU32(b, l.poolAt + 4, savesamples::kPoolCapacity * 2); }},
      {"bitmap word count", [&](auto& b) { PutU32(b, l.poolAt + 8, 1000000); }},
      {"cache length", [&](auto& b) { PutU32(b, l.poolAt + 12, 7); }},
      {"used count", [&](auto& b) { PutU32(b, l.poolAt + 16, U32At(b, l.poolAt + 16) + 1); }},
      {"span above the capacity", [&](auto& b) { PutU32(b, l.poolAt + 20, savesamples::kPoolCapacity + 32); }},
      {"span shorter than the bitmap", [&](auto& b) { PutU32(b, l.poolAt + 20, l.span - 32); }},
      {"bitmap marks a slot past the stored span", [&](auto& b) {
         PutU32(b, l.bitmapAt + 4 * 7, 1);  // slot 224: past the span
       }},
      {"cache names a used slot", [&](auto& b) { PutU32(b, l.cacheAt, 0); }},
      {"cache out of order", [&](auto& b) { PutU32(b, l.cacheAt + 4, U32At(b, l.cacheAt)); }},
      {"cache past the pool", [&](auto& b) { PutU32(b, l.cacheAt + 20, 1u << 30); }},
      {"a byte past the end", [&](auto& b) { b.push_back(0); }},
      {"speed factor not a number", [&](auto& b) { PutF64(b, l.updatersAt + 4, nan); }},
      {"infinite speed factor", [&](auto& b) { PutF64(b, l.updatersAt + 4 + 108, HUGE_VAL); }},
      {"energy not a number", [&](auto& b) { PutF64(b, l.viewsAt + 65, nan); }},
  };
  // Each case gets a fresh world. On failure the world's hash is unchanged and the output still
  // equals a default state, so nothing is filled in partway.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    auto world = savesamples::FreshWorld();
    const uint64_t before = sim::TimelineHash(world->world);
    SavedGameState out;
    std::string error;
    EXPECT_FALSE(ReadSavedStateBody(bytes, E, world->world, out, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(sim::TimelineHash(world->world), before) << c.what;
    EXPECT_EQ(out, SavedGameState{}) << c.what;
  }
}

TEST(SavedState, MarkOf65536IsNotRefusedForItself) {
  std::vector<uint8_t> bytes = savesamples::SavedStateBytes();
  // 65,536 passes the mark limit, so the limit is inclusive. The heads then need 4 × 65,536 bytes,
  // which the save does not have.
  PutU32(bytes, LayoutOf(bytes).markAt, 65536);
  auto world = savesamples::FreshWorld();
  SavedGameState out;
  std::string error;
  EXPECT_FALSE(ReadSavedStateBody(bytes, E, world->world, out, error));
  EXPECT_EQ(error.find("mark"), std::string::npos) << error;  // refused as too short instead
}

TEST(SavedState, ReadIntoAnotherGameIsRefused) {
  const std::vector<uint8_t> bytes = savesamples::SavedStateBytes();
  struct Case {
    const char* what;
    simtest::ScenarioBuilder builder;
    uint32_t extras;
  };
  // The save fits only a world with the same pool capacity and player count, and only the extra
  // updater count it was written with. A count of 0xFFFFFFFF must be refused like the others.
  const Case cases[] = {
      {"other pool capacity", simtest::ScenarioBuilder().Players(P).PoolCapacity(512), E},
      {"other player count", simtest::ScenarioBuilder().Players(3).PoolCapacity(savesamples::kPoolCapacity), E},
      {"fewer extra updaters", simtest::ScenarioBuilder().Players(P).PoolCapacity(savesamples::kPoolCapacity), E - 1},
      {"more extra updaters", simtest::ScenarioBuilder().Players(P).PoolCapacity(savesamples::kPoolCapacity), E + 1},
      {"huge extra updater count", simtest::ScenarioBuilder().Players(P).PoolCapacity(savesamples::kPoolCapacity),
       0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    auto world = c.builder.Build();
    ASSERT_TRUE(world);
    SavedGameState out;
    std::string error;
    EXPECT_FALSE(ReadSavedStateBody(bytes, c.extras, world->world, out, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  GameFilesDescription files;
  std::string error;
  std::vector<uint8_t> tsc = bytes;
  // Replacing the first four bytes is enough for the head reader to refuse the save.
  std::memcpy(tsc.data(), "CTSC", 4);
  EXPECT_FALSE(ReadSavedStateHead(tsc, "x", files, error));
}

TEST(SavedState, SaveReplacesTheOldFileWholeAndAFailedSaveKeepsIt) {
  TempDir dir;
  const std::string path = dir / "slot.sts";
  WriteFile(path, std::string("previous save"));
  auto world = savesamples::World();
  SavedGameState game = savesamples::GameState();
  std::string error;
  ASSERT_TRUE(WriteSavedState(path, savesamples::Files(), game, world->world, error)) << error;
  // The successful save leaves exactly the encoded bytes, with nothing of the old content
  // remaining.
  EXPECT_EQ(ReadBytes(path), savesamples::SavedStateBytes());

  const std::vector<uint8_t> kept = ReadBytes(path);
  // Three failing saves follow: one view short of the players, a 256-character file name, and a
  // folder that does not exist. After all of them the file must still hold the earlier save.
  SavedGameState unfit = game;
  unfit.views.pop_back();
  EXPECT_FALSE(WriteSavedState(path, savesamples::Files(), unfit, world->world, error));
  EXPECT_FALSE(error.empty());
  GameFilesDescription longName = savesamples::Files();
  longName.entries[2].name = std::string(256, 'n');
  EXPECT_FALSE(WriteSavedState(path, longName, game, world->world, error));
  EXPECT_FALSE(WriteSavedState(dir / "no/such/folder/x.sts", savesamples::Files(), game, world->world, error));
  EXPECT_EQ(ReadBytes(path), kept);
}

TEST(SavedState, ViewNamesAreStoredInSixtyFourBytesTerminated) {
  auto world = savesamples::World();
  SavedGameState game = savesamples::GameState();
  game.views[0].name = std::string(80, 'z');
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodeSavedState(savesamples::Files(), game, world->world, bytes, error));
  const Layout l = LayoutOf(bytes);
  // An 80-character name is cut to 63 characters, and the last byte of the 64-byte field is zero.
  EXPECT_EQ(bytes[l.viewsAt + 1 + 63], 0);
  auto loaded = savesamples::FreshWorld();
  SavedGameState read;
  ASSERT_TRUE(ReadSavedStateBody(bytes, E, loaded->world, read, error)) << error;
  EXPECT_EQ(read.views[0].name, std::string(63, 'z'));
  // The in-game flag is bit 0 of its byte.
  bytes[l.viewsAt] = 0xFE;
  auto again = savesamples::FreshWorld();
  ASSERT_TRUE(ReadSavedStateBody(bytes, E, again->world, read, error)) << error;
  EXPECT_FALSE(read.views[0].inGame);
}
