// Saved states read straight from their file (the slots into the pool's storage, a run at a
// time) against the reader of bytes in memory: the same worlds, the same refusals with the
// same texts, on the sample game damaged in many ways and on random worlds of many versions,
// read into fresh pools and into pools that read before (their spare storage reused).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "SaveSamples.h"
#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/SavedStateFile.h"
#include "sim/RecordPool.h"
#include "sim/TimelineDump.h"
#include "sim/WorldTimeline.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr uint32_t E = savesamples::kExtraUpdaters;

struct Outcome {
  bool read = false;
  std::string error;
  SavedGameState game;
  uint64_t hash = 0;
};

// A file in memory (a disk file rewritten thousands of times waits on the disk).
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("state.sts", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // Replaces the contents; the path to read them by.
  std::string Put(const std::vector<uint8_t>& bytes) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(ftruncate(fd_, 0), 0);
    EXPECT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

// Reads `bytes` into a fresh sample world through both readers.
void ExpectBothReadersAgree(const std::vector<uint8_t>& bytes, MemoryFile& file, const std::string& what) {
  const std::string path = file.Put(bytes);
  Outcome fromBytes;
  Outcome fromFile;
  // A refused read leaves its world as loaded, so the two worlds serve until one is taken.
  static std::unique_ptr<simtest::TestWorld> a;
  static std::unique_ptr<simtest::TestWorld> b;
  static uint64_t fresh = 0;
  if (!a || !b) {
    a = savesamples::FreshWorld();
    b = savesamples::FreshWorld();
    fresh = sim::TimelineHash(a->world);
  }
  fromBytes.read = ReadSavedStateBody(bytes, E, a->world, fromBytes.game, fromBytes.error);
  fromFile.read = ReadSavedStateFile(path, E, b->world, fromFile.game, fromFile.error);
  EXPECT_EQ(fromFile.read, fromBytes.read) << what;
  EXPECT_EQ(fromFile.error, fromBytes.error) << what;
  EXPECT_EQ(fromFile.game, fromBytes.game) << what;
  EXPECT_EQ(sim::TimelineHash(b->world), sim::TimelineHash(a->world)) << what;
  EXPECT_EQ(b->pool.UsedCount(), a->pool.UsedCount()) << what;
  if (!fromFile.read) {
    EXPECT_EQ(sim::TimelineHash(b->world), fresh) << what;
  }
  if (fromBytes.read || fromFile.read) {
    a.reset();
    b.reset();
  }
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

// Every free slot of a pool holds the fill bytes.
void ExpectFreeSlotsFilled(const sim::RecordPool& pool, const std::string& what) {
  const std::span<const sim::TimelineRecord> storage = pool.Storage();
  for (uint32_t slot = 0; slot < pool.Capacity(); ++slot) {
    if (pool.IsUsed(slot)) continue;
    for (const uint32_t word : storage[slot].words) ASSERT_EQ(word, 0xEFEFEFEFu) << what << " slot " << slot;
  }
}

}  // namespace

TEST(SavedStateFileRead, SampleGameCutAndDamagedReadsAsFromBytes) {
  MemoryFile path;
  const std::vector<uint8_t> good = savesamples::SavedStateBytes();
  ExpectBothReadersAgree(good, path, "as saved");
  // Cuts: every 7th byte over the chain heads, the pool block and the tables before the
  // script variables, every byte of the last 300, every 61st elsewhere.
  const size_t variablesAt = good.size() - 4 * kScriptVariableCount;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const bool pool = cut + 9000 > variablesAt && cut <= variablesAt && cut % 7 == 0;
    if (!pool && cut + 300 <= good.size() && cut % 61 != 0) continue;
    ExpectBothReadersAgree(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), path,
                           "cut at " + std::to_string(cut));
  }
  // Single bytes changed, all over the file; and bytes past its end.
  std::mt19937 random(46);
  for (int n = 0; n < 400; ++n) {
    std::vector<uint8_t> bytes = good;
    const size_t at = random() % bytes.size();
    bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
    ExpectBothReadersAgree(bytes, path, "byte " + std::to_string(at) + " changed");
  }
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 100, 7);
  ExpectBothReadersAgree(longer, path, "bytes past the end");
}

TEST(SavedStateFileRead, ChainFaultsAreRefusedWithTheWalksText) {
  MemoryFile file;
  const std::vector<uint8_t> good = savesamples::SavedStateBytes();
  auto sample = savesamples::World();
  sim::WorldTimeline& world = sample->world;
  // Find the slots' offset in the file from the stored link of the first unit's head.
  const sim::SlotRef head = world.Head(sample->units[0]);
  const sim::SlotRef second = world.Next(head);
  ASSERT_NE(second, sim::kNoSlot);
  size_t slotsAt = 0;
  for (size_t at = 0; at + 64 * size_t{head} + 8 <= good.size(); ++at) {
    ByteReader in(good);
    in.Seek(at + 64 * size_t{head});
    const uint32_t stamp = in.U32();
    const uint32_t link = in.U32();
    if (stamp == world.Version(head).words[0] && link == second * 64 && good.size() > at + 64 * size_t{second} &&
        std::memcmp(good.data() + at + 64 * size_t{head} + 8, world.Version(head).words.data() + 2, 56) == 0) {
      slotsAt = at;
      break;
    }
  }
  ASSERT_NE(slotsAt, 0u);
  const auto linkAt = [slotsAt](sim::SlotRef slot) { return slotsAt + 64 * size_t{slot} + 4; };
  sim::SlotRef last = head;
  while (world.Next(last) != sim::kNoSlot) last = world.Next(last);
  const sim::SlotRef otherHead = world.Head(world.GlobalObject());
  struct Case {
    const char* what;
    sim::SlotRef slot;
    uint32_t link;
    bool refused;
  };
  const Case cases[] = {
      {"loops back to its head", last, head * 64, true},
      {"loops onto itself", last, last * 64, true},
      {"runs into another chain", last, otherHead * 64, true},
      // Two links to one version, but one from a version no chain reaches any more: no fault
      // (the walk of the chains never meets it).
      {"skips a version", head, world.Next(second) * 64, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, linkAt(c.slot), c.link);
    ExpectBothReadersAgree(bytes, file, c.what);
    auto fresh = savesamples::FreshWorld();
    SavedGameState out;
    std::string error;
    EXPECT_EQ(ReadSavedStateFile(file.Put(bytes), E, fresh->world, out, error), !c.refused) << c.what;
    if (c.refused) {
      EXPECT_NE(error.find("chain of object"), std::string::npos) << c.what << ": " << error;
    }
  }
}

namespace {

constexpr uint32_t kRandomPlayers = 2;

struct RandomGame {
  sim::RecordPool pool;
  sim::WorldTimeline world;
};

std::unique_ptr<RandomGame> EmptyGame(uint32_t capacity) {
  auto game = std::make_unique<RandomGame>();
  if (!game->pool.Init(capacity) || !game->world.Setup(100000, 50000, game->pool, kRandomPlayers, 10)) return nullptr;
  return game;
}

// A world whose chains take turns in allocating (so they interleave in the pool), with
// versions freed again (holes) and, when `orphans`, used versions on no chain that link into
// chains (a saved state keeps them; they are no fault).
std::unique_ptr<RandomGame> RandomWorld(uint32_t seed, uint32_t capacity, uint32_t objects, uint32_t versions,
                                        bool orphans) {
  auto game = EmptyGame(capacity);
  if (!game) return nullptr;
  std::mt19937 random(seed);
  std::vector<sim::SlotRef> lastOf(objects, sim::kNoSlot);
  std::vector<sim::SlotRef> all;
  for (uint32_t n = 0; n < versions; ++n) {
    const uint32_t object = random() % objects;
    const sim::SlotRef slot = game->pool.Alloc();
    sim::TimelineRecord& r = game->pool.At(slot);
    for (uint32_t w = 0; w < 16; ++w) r.words[w] = static_cast<uint32_t>(random());
    r.SetStamp(n, sim::RecordKind::Written);
    r.SetNext(sim::kNoSlot);
    if (lastOf[object] == sim::kNoSlot) {
      game->world.SetHead(object, slot);
    } else {
      game->world.LinkAfter(lastOf[object], slot);
    }
    lastOf[object] = slot;
    all.push_back(slot);
    // Now and then a hole: a version taken and given back.
    if (random() % 7 == 0) game->pool.Free(game->pool.Alloc());
    if (orphans && random() % 97 == 0) {
      const sim::SlotRef orphan = game->pool.Alloc();
      game->pool.At(orphan).words.fill(0x0D0D0D0Du);
      game->pool.At(orphan).SetNext(all[random() % all.size()]);
    }
  }
  return game;
}

std::vector<uint8_t> Encode(const RandomGame& game) {
  SavedGameState state;
  state.present.entries.resize(kRandomPlayers + 1);
  state.playerUpdaters.assign(kRandomPlayers, state.present);
  state.views.resize(kRandomPlayers);
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeSavedState(GameFilesDescription{}, state, game.world, bytes, error)) << error;
  return bytes;
}

// Where the pool's slots start in `encoded`, the saved state of `game`: the bitmap, the free
// cache, the chain heads and the script variables follow them to the end.
size_t SlotsAt(const std::vector<uint8_t>& encoded, const RandomGame& game) {
  return encoded.size() - 4 * size_t{game.pool.BitmapWordCount()} - 24 - size_t{game.world.HighWaterMark()} * 16 -
         4 * kScriptVariableCount - 64 * size_t{game.pool.SlotSpan()};
}

// The pool's first free slot and its last used one (the pool holds both).
sim::SlotRef FirstFreeSlot(const sim::RecordPool& pool) {
  sim::SlotRef slot = 0;
  while (pool.IsUsed(slot)) ++slot;
  return slot;
}
sim::SlotRef LastUsedSlot(const sim::RecordPool& pool) {
  sim::SlotRef slot = pool.SlotSpan();
  while (!pool.IsUsed(--slot)) {
  }
  return slot;
}

void ExpectSameWorld(const RandomGame& read, const RandomGame& saved, const std::string& what) {
  ASSERT_EQ(read.pool.UsedCount(), saved.pool.UsedCount()) << what;
  ASSERT_EQ(read.world.HighWaterMark(), saved.world.HighWaterMark()) << what;
  for (uint32_t slot = 0; slot < saved.pool.Capacity(); ++slot) {
    ASSERT_EQ(read.pool.IsUsed(slot), saved.pool.IsUsed(slot)) << what << " slot " << slot;
    if (saved.pool.IsUsed(slot)) {
      ASSERT_EQ(read.pool.At(slot).words, saved.pool.At(slot).words) << what << " slot " << slot;
    }
  }
  for (uint32_t object = 0; object < saved.world.HighWaterMark(); ++object) {
    ASSERT_EQ(read.world.Head(object), saved.world.Head(object)) << what << " object " << object;
  }
  EXPECT_EQ(read.pool.FreeCache(), saved.pool.FreeCache()) << what;
  ExpectFreeSlotsFilled(read.pool, what);
}

}  // namespace

// Several runs of slots, files longer than the part read before the slots, chains
// interleaved, holes and orphan versions; each world read from its file into a fresh pool,
// then into the same pool again after a larger world (the spare storage then holds versions
// past the span, which must read as free).
TEST(SavedStateFileRead, RandomWorldsReadAlikeIntoFreshAndReusedPools) {
  TempDir dir;
  constexpr uint32_t kCapacity = 60000;
  struct Case {
    uint32_t seed, objects, versions;
    bool orphans;
  };
  const Case cases[] = {
      {1, 40, 30000, false}, {2, 400, 45000, true}, {3, 7, 9000, true}, {4, 2000, 20000, true}, {5, 9, 100, false},
  };
  auto big = RandomWorld(99, kCapacity, 300, 50000, true);
  ASSERT_TRUE(big);
  const std::string bigPath = dir / "big.sts";
  WriteFile(bigPath, Encode(*big));
  for (const Case& c : cases) {
    const std::string what = "seed " + std::to_string(c.seed);
    auto saved = RandomWorld(c.seed, kCapacity, c.objects, c.versions, c.orphans);
    ASSERT_TRUE(saved);
    const std::vector<uint8_t> bytes = Encode(*saved);
    const std::string path = dir / (std::to_string(c.seed) + ".sts");
    WriteFile(path, bytes);

    auto fromBytes = EmptyGame(kCapacity);
    auto fromFile = EmptyGame(kCapacity);
    SavedGameState a;
    SavedGameState b;
    std::string error;
    ASSERT_TRUE(ReadSavedStateBody(bytes, 0, fromBytes->world, a, error)) << what << ": " << error;
    ASSERT_TRUE(ReadSavedStateFile(path, 0, fromFile->world, b, error)) << what << ": " << error;
    EXPECT_EQ(a, b) << what;
    ExpectSameWorld(*fromBytes, *saved, what + " from bytes");
    ExpectSameWorld(*fromFile, *saved, what + " from its file");
    EXPECT_TRUE(fromFile->pool.HasSpare());

    // Into the same pool after the larger world: the spare is reused.
    ASSERT_TRUE(ReadSavedStateFile(bigPath, 0, fromFile->world, b, error)) << error;
    ASSERT_TRUE(ReadSavedStateFile(path, 0, fromFile->world, b, error)) << what << ": " << error;
    ExpectSameWorld(*fromFile, *saved, what + " read again after a larger world");
    // Both go on alike.
    for (int n = 0; n < 200; ++n) {
      const sim::SlotRef slot = fromFile->pool.TryAlloc();
      ASSERT_EQ(slot, saved->pool.TryAlloc()) << what;
      if (slot == sim::kNoSlot) break;
      EXPECT_EQ(fromFile->pool.At(slot).words[7], 0xEFEFEFEFu) << what;
    }
    fromFile->pool.ReleaseSpare();
    EXPECT_FALSE(fromFile->pool.HasSpare());
  }
}

// A refused read leaves the pool, and a spare it had, fit for the next read.
TEST(SavedStateFileRead, RefusedReadIntoAReusedPoolChangesNothing) {
  TempDir dir;
  constexpr uint32_t kCapacity = 30000;
  auto first = RandomWorld(7, kCapacity, 50, 20000, false);
  auto second = RandomWorld(8, kCapacity, 50, 25000, false);
  ASSERT_TRUE(first && second);
  const std::string firstPath = dir / "first.sts";
  const std::string badPath = dir / "bad.sts";
  WriteFile(firstPath, Encode(*first));
  std::vector<uint8_t> bad = Encode(*second);
  auto game = EmptyGame(kCapacity);
  SavedGameState out;
  std::string error;
  ASSERT_TRUE(ReadSavedStateFile(firstPath, 0, game->world, out, error)) << error;
  ASSERT_TRUE(ReadSavedStateFile(firstPath, 0, game->world, out, error)) << error;
  const uint64_t before = sim::TimelineHash(game->world);
  // A link at the very end of the slots names a free slot: found after every run was read.
  const sim::SlotRef lastUsed = LastUsedSlot(second->pool);
  const sim::SlotRef freeSlot = FirstFreeSlot(second->pool);
  const size_t slotsAt = SlotsAt(bad, *second);
  PutU32(bad, slotsAt + 64 * size_t{lastUsed} + 4, freeSlot * 64);
  WriteFile(badPath, bad);
  EXPECT_FALSE(ReadSavedStateFile(badPath, 0, game->world, out, error));
  EXPECT_EQ(error, "version in slot " + std::to_string(lastUsed) + " links outside the used slots (offset " +
                       std::to_string(freeSlot * 64) + ")");
  EXPECT_EQ(sim::TimelineHash(game->world), before);
  ExpectFreeSlotsFilled(game->pool, "after the refused read");
  EXPECT_FALSE(ReadSavedStateFile(dir / "missing.sts", 0, game->world, out, error));
  EXPECT_EQ(error, "cannot read the saved state " + (dir / "missing.sts"));
  // Named by its letters (the game's text) where the file's name is UTF-8 beyond ASCII.
  EXPECT_FALSE(ReadSavedStateFile(dir / "K\xc3\xb6ln.sts", 0, game->world, out, error));
  EXPECT_EQ(error, "cannot read the saved state " + (dir / "K\xf6ln.sts"));
  ASSERT_TRUE(ReadSavedStateFile(firstPath, 0, game->world, out, error)) << error;
  ExpectSameWorld(*game, *first, "read after the refusal");
}

// A bad link in any run of slots (the first, one in the middle, the last), read into a pool
// whose spare storage holds a larger world: refused with the text the reader of bytes gives,
// the world as it was, and the spare, written up to the faulty run, still serving the reads
// that follow.
TEST(SavedStateFileRead, LinkFaultsInAnyRunLeaveAReusedPoolAsItWas) {
  TempDir dir;
  constexpr uint32_t kCapacity = 40000;
  auto small = RandomWorld(21, kCapacity, 40, 12000, false);
  auto large = RandomWorld(22, kCapacity, 40, 34000, true);
  ASSERT_TRUE(small && large);
  const uint32_t span = large->pool.SlotSpan();
  ASSERT_GT(span, 4 * 8192u);  // five runs of 8,192 slots
  const std::string smallPath = dir / "small.sts";
  const std::string largePath = dir / "large.sts";
  const std::vector<uint8_t> good = Encode(*large);
  WriteFile(smallPath, Encode(*small));
  WriteFile(largePath, good);
  const size_t slotsAt = SlotsAt(good, *large);
  // The first used slot at or after `from`.
  const auto usedFrom = [&](uint32_t from) {
    while (!large->pool.IsUsed(from)) ++from;
    return from;
  };
  const sim::SlotRef freeSlot = FirstFreeSlot(large->pool);
  const sim::SlotRef lastUsed = LastUsedSlot(large->pool);
  const uint32_t someUsed = usedFrom(100);
  struct Case {
    const char* what;
    uint32_t slot;
    uint32_t offset;
  };
  const Case cases[] = {
      {"to a free slot, in the first run", usedFrom(10), freeSlot * 64},
      {"not a whole slot, in a middle run", usedFrom(span / 2), someUsed * 64 + 4},
      {"past the span, in a middle run", usedFrom(8192 + 17), span * 64},
      {"far past the pool, in the last run", usedFrom(span - 40), 0xFFFFFFC0u},
      {"not a whole slot, on the last used slot", lastUsed, someUsed * 64 + 63},
  };
  auto game = EmptyGame(kCapacity);
  auto fromBytes = EmptyGame(kCapacity);
  ASSERT_TRUE(game && fromBytes);
  SavedGameState out;
  std::string error;
  for (const Case& c : cases) {
    // The large world, then the small one: the spare holds the large world's versions.
    ASSERT_TRUE(ReadSavedStateFile(largePath, 0, game->world, out, error)) << error;
    ASSERT_TRUE(ReadSavedStateFile(smallPath, 0, game->world, out, error)) << error;
    ASSERT_TRUE(game->pool.HasSpare());
    const uint64_t before = sim::TimelineHash(game->world);
    std::vector<uint8_t> bad = good;
    PutU32(bad, slotsAt + 64 * size_t{c.slot} + 4, c.offset);
    const std::string badPath = dir / "bad.sts";
    WriteFile(badPath, bad);
    error.clear();
    EXPECT_FALSE(ReadSavedStateFile(badPath, 0, game->world, out, error)) << c.what;
    EXPECT_EQ(error, "version in slot " + std::to_string(c.slot) + " links outside the used slots (offset " +
                         std::to_string(c.offset) + ")")
        << c.what;
    std::string bytesError;
    EXPECT_FALSE(ReadSavedStateBody(bad, 0, fromBytes->world, out, bytesError)) << c.what;
    EXPECT_EQ(bytesError, error) << c.what;
    EXPECT_EQ(sim::TimelineHash(game->world), before) << c.what;
    ExpectSameWorld(*game, *small, std::string("after the refusal of a link ") + c.what);
    EXPECT_TRUE(game->pool.HasSpare()) << c.what;
    // The spare the refusal wrote into serves the next reads.
    ASSERT_TRUE(ReadSavedStateFile(largePath, 0, game->world, out, error)) << c.what << ": " << error;
    ExpectSameWorld(*game, *large, std::string("large world after the refusal of a link ") + c.what);
    ASSERT_TRUE(ReadSavedStateFile(smallPath, 0, game->world, out, error)) << c.what << ": " << error;
    ExpectSameWorld(*game, *small, std::string("small world after the refusal of a link ") + c.what);
  }
}

namespace {

// The pool of a read world against the pool that was saved: the same used slots with the
// same versions, the same free cache, every free slot the fill bytes.
void ExpectSamePool(const sim::RecordPool& read, const sim::RecordPool& saved, const std::string& what) {
  ASSERT_EQ(read.UsedCount(), saved.UsedCount()) << what;
  for (uint32_t slot = 0; slot < saved.Capacity(); ++slot) {
    ASSERT_EQ(read.IsUsed(slot), saved.IsUsed(slot)) << what << " slot " << slot;
    if (saved.IsUsed(slot)) {
      ASSERT_EQ(read.At(slot).words, saved.At(slot).words) << what << " slot " << slot;
    }
  }
  EXPECT_EQ(read.FreeCache(), saved.FreeCache()) << what;
  ExpectFreeSlotsFilled(read, what);
}

}  // namespace

// The slots stop coming part way (a file cut by another program while it loads): the read
// is refused as cut short, the pool keeps what it held, and its spare storage, overwritten
// up to the failed run, still serves the reads that follow.
TEST(SavedStateFileRead, SlotsThatStopComingChangeNothing) {
  constexpr uint32_t kCapacity = 60000;
  auto small = RandomWorld(31, kCapacity, 60, 15000, true);
  auto large = RandomWorld(32, kCapacity, 60, 45000, true);
  ASSERT_TRUE(small && large);
  sim::RecordPool pool;
  ASSERT_TRUE(pool.Init(kCapacity));
  // Reads the pool block of `from` as the file reader does: the sizes, the bitmap and the
  // cache from bytes, the slots from a source that fails on the run holding slot `failAt`
  // after writing that run whole.
  const auto read = [&pool](const sim::RecordPool& from, uint32_t failAt, std::string& error) {
    std::vector<uint8_t> block;
    ByteWriter out(block);
    from.WriteHead(out);
    from.WriteTail(out);
    ByteReader in(block);
    sim::PoolSlotSource source;
    source.available = size_t{from.SlotSpan()} * sim::RecordPool::kSlotSize;
    source.read = [&from, failAt](uint32_t first, uint32_t count, uint8_t* into) {
      from.WriteSlots(first, count, into);
      return failAt >= first + count;
    };
    sim::RecordPoolImage image;
    if (!pool.Parse(in, image, error, &source)) return false;
    pool.Adopt(std::move(image));
    return true;
  };
  constexpr uint32_t kNever = 0xFFFFFFFFu;
  std::string error;
  const uint32_t largeSpan = large->pool.SlotSpan();
  ASSERT_GT(largeSpan, small->pool.SlotSpan());
  struct Case {
    const char* what;
    uint32_t failAt;
  };
  const Case cases[] = {
      {"in the first run", 0},
      {"in a middle run", largeSpan / 2},
      {"in the last run", largeSpan - 1},
  };
  for (const Case& c : cases) {
    // Both storages hold the small world, so the spare knows of no versions past its span.
    ASSERT_TRUE(read(small->pool, kNever, error)) << error;
    ASSERT_TRUE(read(small->pool, kNever, error)) << error;
    ASSERT_TRUE(pool.HasSpare());
    error.clear();
    EXPECT_FALSE(read(large->pool, c.failAt, error)) << c.what;
    EXPECT_EQ(error, "record pool block cut short") << c.what;
    ExpectSamePool(pool, small->pool, std::string("after a failure ") + c.what);
    EXPECT_TRUE(pool.HasSpare()) << c.what;
    // The small world read into the spare the failure overwrote, then both again in turn.
    ASSERT_TRUE(read(small->pool, kNever, error)) << c.what << ": " << error;
    ExpectSamePool(pool, small->pool, std::string("small world after a failure ") + c.what);
    ASSERT_TRUE(read(large->pool, kNever, error)) << c.what << ": " << error;
    ExpectSamePool(pool, large->pool, std::string("large world after a failure ") + c.what);
    ASSERT_TRUE(read(small->pool, kNever, error)) << c.what << ": " << error;
    ExpectSamePool(pool, small->pool, std::string("small world again after a failure ") + c.what);
  }
}

TEST(SavedStateFileRead, HeadFromTheFile) {
  TempDir dir;
  const std::string path = dir / "game.sts";
  WriteFile(path, savesamples::SavedStateBytes());
  GameFilesDescription files;
  std::string error;
  ASSERT_TRUE(ReadSavedStateHeadFromFile(path, files, error)) << error;
  GameFilesDescription expected = savesamples::Files();
  expected.path = path;
  EXPECT_EQ(files, expected);
  WriteFile(path, std::string("CSTS"));
  EXPECT_FALSE(ReadSavedStateHeadFromFile(path, files, error));
  EXPECT_FALSE(ReadSavedStateHeadFromFile(dir / "missing.sts", files, error));
  EXPECT_FALSE(ReadSavedStateHeadFromFile(dir.Path(), files, error));  // a folder
}

// The head and the body come from the file as it was opened: a save renamed over the path
// between the two reads (as every save is written) does not mix two games.
TEST(SavedStateFileRead, BodyComesFromTheFileWhoseHeadWasRead) {
  TempDir dir;
  constexpr uint32_t kCapacity = 30000;
  auto first = RandomWorld(11, kCapacity, 50, 20000, false);
  auto second = RandomWorld(12, kCapacity, 50, 25000, false);
  ASSERT_TRUE(first && second);
  const std::string path = dir / "game.sts";
  const std::string other = dir / "other.sts";
  WriteFile(path, Encode(*first));
  WriteFile(other, Encode(*second));
  const SavedStateSource source(path);
  ASSERT_GE(source.Size(), 0);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  auto game = EmptyGame(kCapacity);
  SavedGameState out;
  std::string error;
  ASSERT_TRUE(ReadSavedStateFile(source, 0, game->world, out, error)) << error;
  ExpectSameWorld(*game, *first, "the file as opened");
  ASSERT_TRUE(ReadSavedStateFile(path, 0, game->world, out, error)) << error;
  ExpectSameWorld(*game, *second, "the path now");
}
