// Saved state files: the writer, and the reader that checks everything before it changes
// the world.
//
// Index: shared pieces (eight-value order, updater blocks); EncodeSavedState and
// WriteSavedState; ReadSavedStateHead; ReadSavedStateBody.
#include "host/SavedStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "host/ScenarioEntryFile.h"
#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

namespace {

// Running entries and history samples store their eight values in this order.
constexpr std::array<int, 8> kStoredFieldOrder{0, 1, 2, 3, 6, 5, 4, 7};

// Writes the eight values in kStoredFieldOrder, 32 bytes per sample; stored position 4 holds field
// 6 and position 6 holds field 4, so a file written with the plain order would swap those two
// values on reading.
void WriteSample(const sim::HistorySample& sample, ByteWriter& out) {
  for (const int field : kStoredFieldOrder) out.I32(sample.f[field]);
}

// Reads with the same table as WriteSample, so each stored value returns to the field it came
// from.
sim::HistorySample ReadSample(ByteReader& in) {
  sim::HistorySample sample;
  for (const int field : kStoredFieldOrder) sample.f[field] = in.I32();
  return sample;
}

// An updater block is 12 bytes (tick and speed factor) and then 32 bytes per entry. The entry
// count is not stored, so the reader must be given the same count (players + 1) that the writer
// used.
void WriteUpdater(const SavedUpdater& updater, ByteWriter& out) {
  out.U32(updater.tick).F64(updater.speedFactor);
  for (const sim::HistorySample& entry : updater.entries) WriteSample(entry, out);
}

// Stops taking samples as soon as the reader fails, so a cut file does not fill `entryCount`
// samples. It still returns true then; the caller finds the cut through in.Failed(). Only a speed
// factor that was fully read and is not finite is refused here.
bool ReadUpdater(ByteReader& in, uint32_t entryCount, SavedUpdater& updater, std::string& error) {
  updater.tick = in.U32();
  updater.speedFactor = in.F64();
  updater.entries.clear();
  for (uint32_t e = 0; e < entryCount && in.Ok(); ++e) updater.entries.push_back(ReadSample(in));
  if (in.Ok() && !std::isfinite(updater.speedFactor)) {
    error = "updater with an impossible speed factor";
    return false;
  }
  return true;
}

}  // namespace

// --- writing

namespace {

// Everything before the pool's slots (`head`, ending with the pool block's sizes) and
// everything after them (`tail`, from the pool's bitmap on): the slots themselves, nearly the
// whole file, go between them as the pool writes them.
bool EncodeAroundSlots(const GameFilesDescription& files, const SavedGameState& game, const sim::WorldTimeline& world,
                       std::vector<uint8_t>& head, std::vector<uint8_t>& tail, std::string& error) {
  // Every per-player list must have one element per player, and every entry list players + 1
  // elements. With 4 players that is 4 updaters and views, and 5 entries in each updater and in
  // the world's histories; the reader rebuilds the same shape from the player count alone.
  const uint32_t players = world.PlayerCount();
  const uint32_t entryCount = players + 1;
  bool fits = game.playerUpdaters.size() == players && game.views.size() == players &&
              game.scriptVariables.size() == kScriptVariableCount && game.present.entries.size() == entryCount &&
              world.PlayerHistories().size() == entryCount;
  for (const SavedUpdater& updater : game.playerUpdaters) fits = fits && updater.entries.size() == entryCount;
  for (const SavedUpdater& updater : game.extraUpdaters) fits = fits && updater.entries.size() == entryCount;
  if (!fits) {
    error = "saved game state does not fit a world of " + std::to_string(players) + " players";
    return false;
  }

  // The per-object tables below are written for objects 0 to mark - 1.
  const uint32_t mark = world.HighWaterMark();
  head.clear();
  head.reserve(size_t{mark} * 4 + (entryCount * 160 + (entryCount + 1 + game.extraUpdaters.size()) * entryCount) * 32 +
               4096);
  ByteWriter w(head);
  // Layout order from here to the end of `tail` must match ReadBody exactly, since nothing in the
  // file marks where one part ends.
  w.Raw(kSavedStateMagic, 5).U32(kSavedStateVersion);
  for (const GameFilesDescription::Entry& entry : files.entries) {
    w.Text8(entry.name);
    for (const uint32_t check : entry.check) w.U32(check);
  }
  // Checked right away so that a name too long for Text8's one-byte length is reported as such,
  // not as a state too large.
  if (!w.Ok()) {
    error = "a scenario file name is longer than 255 bytes";
    return false;
  }
  w.U16(game.campaignIndex).U16(game.levelIndex).U32(game.randomSeed);
  WriteUpdater(game.present, w);
  for (const SavedUpdater& updater : game.playerUpdaters) WriteUpdater(updater, w);
  for (const SavedUpdater& updater : game.extraUpdaters) WriteUpdater(updater, w);
  for (const sim::PlayerHistory& history : world.PlayerHistories()) {
    for (const sim::HistorySample& sample : history.samples) WriteSample(sample, w);
  }
  for (const SavedView& view : game.views) {
    for (const uint32_t tick : view.bookmarks) w.U32(tick);
  }
  // The order is elapsed time and then the timeline start, read back in that order at 604–605.
  w.U32(game.elapsedMs).U32(world.Start());
  for (const SavedView& view : game.views) {
    w.U8(view.inGame ? 1 : 0).FixedText(view.name, kSavedViewNameWidth).F64(view.energy).F64(view.energySpent);
  }

  // Chain heads are stored as byte offsets into the slots (slot 3 is stored as 3 × kSlotSize), and
  // kNoStoredOffset marks an object with no chain. ReadBody divides back and refuses offsets that
  // are not whole slots.
  w.U32(mark);
  for (uint32_t object = 0; object < mark; ++object) {
    const sim::SlotRef slotHead = world.Head(object);
    w.U32(slotHead == sim::kNoSlot ? kNoStoredOffset : slotHead * sim::RecordPool::kSlotSize);
  }
  // The pool writes only its block's sizes here; its slots go between `head` and `tail`, filled by
  // the callers.
  world.Pool().WriteHead(w);

  tail.clear();
  tail.reserve(size_t{mark} * 16 + size_t{world.Pool().BitmapWordCount()} * 4 + kScriptVariableCount * 4 + 64);
  ByteWriter t(tail);
  world.Pool().WriteTail(t);
  for (uint32_t object = 0; object < mark; ++object) t.U32(world.AgeOrigin(object));
  for (uint32_t object = 0; object < mark; ++object) t.U32(world.ArrivalTick(object));
  for (uint32_t object = 0; object < mark; ++object) t.U32(world.CreationTick(object));
  for (uint32_t object = 0; object < mark; ++object) t.U16(world.UnitNumber(object));
  for (uint32_t object = 0; object < mark; ++object) t.U16(world.SourceObject(object));
  for (const int32_t value : game.scriptVariables) t.I32(value);
  // One check covers both writers, since any failed write leaves its writer not Ok.
  if (!w.Ok() || !t.Ok()) {
    error = "saved state too large";
    return false;
  }
  return true;
}

}  // namespace

// Builds the whole file in one buffer: head, then the pool's SlotSpan × kSlotSize slot bytes
// written straight into place, then tail. `out` is replaced only on success.
bool EncodeSavedState(const GameFilesDescription& files, const SavedGameState& game, const sim::WorldTimeline& world,
                      std::vector<uint8_t>& out, std::string& error) {
  std::vector<uint8_t> head;
  std::vector<uint8_t> tail;
  if (!EncodeAroundSlots(files, game, world, head, tail, error)) return false;
  const sim::RecordPool& pool = world.Pool();
  const size_t slotBytes = size_t{pool.SlotSpan()} * sim::RecordPool::kSlotSize;
  std::vector<uint8_t> bytes(head.size() + slotBytes + tail.size());
  std::memcpy(bytes.data(), head.data(), head.size());
  pool.WriteSlots(0, pool.SlotSpan(), bytes.data() + head.size());
  std::memcpy(bytes.data() + head.size() + slotBytes, tail.data(), tail.size());
  out = std::move(bytes);
  return true;
}

// Produces the same bytes as EncodeSavedState, but streams them.
bool WriteSavedState(const std::string& path, const GameFilesDescription& files, const SavedGameState& game,
                     const sim::WorldTimeline& world, std::string& error) {
  std::vector<uint8_t> head;
  std::vector<uint8_t> tail;
  if (!EncodeAroundSlots(files, game, world, head, tail, error)) return false;
  // The slots go out through one small buffer, a run at a time, so the file is never built
  // whole in memory.
  const sim::RecordPool& pool = world.Pool();
  const uint32_t span = pool.SlotSpan();
  constexpr uint32_t kRun = 4096;
  // Holds min(4096, span) slots. With span 10,000 the runs are 4,096, 4,096 and 1,808 slots; with
  // span 0 the buffer is empty and Part::Slots is skipped at 488.
  std::vector<uint8_t> run(std::min<size_t>(kRun, span) * sim::RecordPool::kSlotSize);
  uint32_t next = 0;
  enum class Part { Head, Slots, Tail, Done } part = Part::Head;
  // Called repeatedly by WriteFileAtomically, each call setting the next piece; false once the
  // tail has been given. Slot pieces reuse `run`, so each piece must be consumed before the next
  // call overwrites it.
  const auto pieces = [&](std::string_view& piece) {
    switch (part) {
      case Part::Head:
        piece = {reinterpret_cast<const char*>(head.data()), head.size()};
        part = span > 0 ? Part::Slots : Part::Tail;
        return true;
      case Part::Slots: {
        const uint32_t count = std::min(kRun, span - next);
        pool.WriteSlots(next, count, run.data());
        piece = {reinterpret_cast<const char*>(run.data()), size_t{count} * sim::RecordPool::kSlotSize};
        next += count;
        if (next == span) part = Part::Tail;
        return true;
      }
      case Part::Tail:
        piece = {reinterpret_cast<const char*>(tail.data()), tail.size()};
        part = Part::Done;
        return true;
      case Part::Done:
        break;
    }
    return false;
  };
  // Any failure in writing the pieces gives this one message, with the path shown as game text.
  if (!sys::WriteFileAtomically(path, pieces)) {
    error = "cannot write the saved state " + sys::TextFromFileName(path);
    return false;
  }
  return true;
}

// --- reading

namespace {

// A file shorter than five bytes gives an empty span and is refused with the magic error. The rest
// of the head is read by ReadGameFilesEntries, shared with the saved player table.
bool ReadHead(ByteReader& in, const std::string& path, GameFilesDescription& out, std::string& error) {
  const std::span<const uint8_t> magic = in.Take(5);
  if (magic.empty() || std::memcmp(magic.data(), kSavedStateMagic, 5) != 0) {
    error = "not a saved state (magic \"CSTS\" expected)";
    return false;
  }
  return ReadGameFilesEntries(in, path, out, error);
}

}  // namespace

// Only the file entries; nothing after them is read.
bool ReadSavedStateHead(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                        std::string& error) {
  ByteReader in(bytes);
  return ReadHead(in, path, out, error);
}

// Reads into locals and assigns the outputs only after campaign and level were read, so on failure
// every output is left as it was.
bool ReadSavedStateHead(std::span<const uint8_t> bytes, const std::string& path, GameFilesDescription& out,
                        uint16_t& campaignIndex, uint16_t& levelIndex, std::string& error) {
  ByteReader in(bytes);
  GameFilesDescription files;
  if (!ReadHead(in, path, files, error)) return false;
  const uint16_t campaign = in.U16();
  const uint16_t level = in.U16();
  if (in.Failed()) {
    error = "saved state ends before its campaign and level";
    return false;
  }
  out = std::move(files);
  campaignIndex = campaign;
  levelIndex = level;
  return true;
}

namespace {

// Reads the pool block at the reader's position into an image (and may move the reader on to
// other bytes: those that follow the block's slots).
using PoolBlockReader = std::function<bool(ByteReader& in, sim::RecordPoolImage& image, std::string& error)>;

// The body from `bytes`, which hold the file up to at least its pool block's sizes; `beyond`
// more bytes of the file follow them, which `readPool` reaches.
bool ReadBody(std::span<const uint8_t> bytes, uint64_t beyond, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
              SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads,
              const PoolBlockReader& readPool) {
  // The pool is filled here, outside the world: what waits on the world is worked out first.
  world.BeforeChange(0);
  // `remaining` counts the bytes left in `bytes` plus `beyond`, and counts 0 once the reader has
  // failed, so the size checks below also refuse after a cut.
  ByteReader in(bytes);
  const auto remaining = [&in, beyond] { return in.Failed() ? 0 : in.Remaining() + beyond; };
  GameFilesDescription files;
  // The file entries are only checked here; the body does not keep them.
  if (!ReadHead(in, {}, files, error)) return false;

  const uint32_t players = world.PlayerCount();
  const uint32_t entryCount = players + 1;
  const auto cut = [&error] {
    error = "saved state cut short";
    return false;
  };
  // Every updater block is at least 12 bytes: a count beyond what the file holds is refused
  // before anything is allocated for it.
  if (extraUpdaterCount > remaining() / 12) return cut();

  // Everything is read into locals (`game`, `histories`, `tables`, `image`). `out` and the world
  // change only at the end, once all checks have passed.
  SavedGameState game;
  game.campaignIndex = in.U16();
  game.levelIndex = in.U16();
  game.randomSeed = in.U32();
  if (!ReadUpdater(in, entryCount, game.present, error)) return false;
  game.playerUpdaters.resize(players);
  for (SavedUpdater& updater : game.playerUpdaters) {
    if (!ReadUpdater(in, entryCount, updater, error)) return false;
  }
  game.extraUpdaters.resize(extraUpdaterCount);
  for (SavedUpdater& updater : game.extraUpdaters) {
    if (!ReadUpdater(in, entryCount, updater, error)) return false;
  }
  if (in.Failed()) return cut();

  // Each history is sized by Init and then filled with 32-byte samples, in the order they were
  // written at 419–421.
  std::vector<sim::PlayerHistory> histories(entryCount);
  for (sim::PlayerHistory& history : histories) {
    history.Init();
    for (sim::HistorySample& sample : history.samples) sample = ReadSample(in);
  }
  game.views.resize(players);
  for (SavedView& view : game.views) {
    for (uint32_t& tick : view.bookmarks) tick = in.U32();
  }
  game.elapsedMs = in.U32();
  const uint32_t timelineStart = in.U32();
  for (SavedView& view : game.views) {
    view.inGame = (in.U8() & 1u) != 0;
    view.name = in.FixedText(kSavedViewNameWidth);
    view.energy = in.F64();
    view.energySpent = in.F64();
    // Tested only when the read succeeded, so a cut view is reported as cut, not as an impossible
    // value.
    if (in.Ok() && !(std::isfinite(view.energy) && std::isfinite(view.energySpent))) {
      error = "view with an impossible energy value";
      return false;
    }
  }

  sim::WorldObjectTables tables;
  // Checked before the bounds, so a cut file is not reported as a bad mark.
  const uint32_t mark = in.U32();
  if (in.Failed()) return cut();
  // With 4 players the mark must be at least 9; the upper bound keeps the tables within the
  // world's object numbers.
  if (mark < 2 * players + 1 || mark > sim::WorldTimeline::kObjectNumbers) {
    error = "saved high-water mark " + std::to_string(mark) + " outside 2P + 1 to 65,536";
    return false;
  }
  // Heads, three u32 tables and two u16 tables, each one entry per object below the mark.
  if (remaining() < uint64_t{mark} * (4 + 12 + 4)) return cut();
  tables.highWaterMark = mark;
  tables.heads.resize(mark);
  sim::RecordPool& pool = world.Pool();
  // A head must start a slot within the pool's capacity, not only within the slots the file
  // stores; ChainsAreSound checks the chains against the image read next.
  const uint64_t poolBytes = uint64_t{pool.Capacity()} * sim::RecordPool::kSlotSize;
  for (uint32_t object = 0; object < mark; ++object) {
    const uint32_t offset = in.U32();
    if (offset == kNoStoredOffset) {
      tables.heads[object] = sim::kNoSlot;
      continue;
    }
    if (offset % sim::RecordPool::kSlotSize != 0 || offset >= poolBytes) {
      error = "chain head of object " + std::to_string(object) + " outside the pool (offset " +
              std::to_string(offset) + ")";
      return false;
    }
    tables.heads[object] = offset / sim::RecordPool::kSlotSize;
  }
  // Runs once the chain heads have passed their checks and before the pool block is read.
  if (afterChainHeads) afterChainHeads();

  sim::RecordPoolImage image;
  // `readPool` may replace `in` with a reader over other bytes; everything after this point reads
  // from it.
  if (!readPool(in, image, error)) return false;
  if (!image.ChainsAreSound(tables.heads, error)) return false;

  // Each table is sized to the mark and filled in file order, the same order as the writer's loops
  // at 441–445.
  const auto readTable = [mark](auto& table, auto read) {
    table.resize(mark);
    for (auto& value : table) value = read();
  };
  readTable(tables.ageOrigin, [&in] { return in.U32(); });
  readTable(tables.arrivalTick, [&in] { return in.U32(); });
  readTable(tables.creationTick, [&in] { return in.U32(); });
  readTable(tables.unitNumber, [&in] { return in.U16(); });
  readTable(tables.sourceObject, [&in] { return in.U16(); });
  for (int32_t& value : game.scriptVariables) value = in.I32();
  if (in.Failed()) return cut();
  // Trailing bytes are refused. After a file read `in` covers everything after the slots, so this
  // checks the whole file.
  if (!in.AtEnd()) {
    error = "saved state has " + std::to_string(in.Remaining()) + " bytes past its end";
    return false;
  }

  // Everything is checked: take it over.
  pool.Adopt(std::move(image));
  world.RestoreObjectTables(std::move(tables));
  world.SetStart(timelineStart);
  std::copy(histories.begin(), histories.end(), world.PlayerHistories().begin());
  out = std::move(game);
  return true;
}

// Reads `size` bytes at `offset`, or fails.
bool ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

// The whole file is in memory (`beyond` is 0), and the pool parses its slots straight from the
// reader.
bool ReadSavedStateBody(std::span<const uint8_t> bytes, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads) {
  sim::RecordPool& pool = world.Pool();
  return ReadBody(bytes, 0, extraUpdaterCount, world, out, error, afterChainHeads,
                  [&pool](ByteReader& in, sim::RecordPoolImage& image, std::string& error) {
                    return pool.Parse(in, image, error);
                  });
}

// When open fails `fd_` is -1, which Size reports as -1 and the readers turn into their "cannot
// read" error.
SavedStateSource::SavedStateSource(std::string path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), O_RDONLY | O_CLOEXEC)) {}

SavedStateSource::~SavedStateSource() {
  if (fd_ >= 0) ::close(fd_);
}

// -1 unless the descriptor is open, fstat succeeds and the file is a regular file.
int64_t SavedStateSource::Size() const {
  struct stat info {};
  return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}

// The temporary source closes its file when the call returns.
bool ReadSavedStateHeadFromFile(const std::string& path, GameFilesDescription& out, std::string& error) {
  return ReadSavedStateHeadFromFile(SavedStateSource(path), out, error);
}

bool ReadSavedStateFile(const std::string& path, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads) {
  return ReadSavedStateFile(SavedStateSource(path), extraUpdaterCount, world, out, error, afterChainHeads);
}

bool ReadSavedStateHeadFromFile(const SavedStateSource& file, GameFilesDescription& out, std::string& error) {
  const std::string& path = file.Path();
  const int64_t size = file.Size();
  // Magic, version and six entries of at most 1 + 255 + 12 bytes.
  std::vector<uint8_t> head(static_cast<size_t>(std::clamp<int64_t>(size, 0, 5 + 4 + 6 * 268)));
  if (size < 0 || !ReadAt(file.Descriptor(), head.data(), head.size(), 0)) {
    error = "cannot read the saved state " + sys::TextFromFileName(path);
    return false;
  }
  return ReadSavedStateHead(head, path, out, error);
}

bool ReadSavedStateFile(const SavedStateSource& file, uint32_t extraUpdaterCount, sim::WorldTimeline& world,
                        SavedGameState& out, std::string& error, const std::function<void()>& afterChainHeads) {
  const std::string& path = file.Path();
  const int64_t size = file.Size();
  const auto unreadable = [&] {
    error = "cannot read the saved state " + sys::TextFromFileName(path);
    return false;
  };
  if (size < 0) return unreadable();
  // Everything before the pool's slots lies within this many bytes: the head, updaters,
  // histories and views (well within 64 KiB beside the updaters and histories) and at most
  // 65,536 chain heads.
  const uint64_t players = world.PlayerCount();
  // With P players and E extra updaters: 64 KiB for the small parts, (1 + P + E) updater blocks of
  // 12 + (P + 1) × 32 bytes, P + 1 histories of kSampleCount 32-byte samples, and 4 bytes for each
  // possible chain head.
  const uint64_t frameBound = 65536 + (1 + players + extraUpdaterCount) * (12 + (players + 1) * 32) +
                              (players + 1) * sim::PlayerHistory::kSampleCount * 32 +
                              uint64_t{sim::WorldTimeline::kObjectNumbers} * 4;
  // Read over at once, so not zeroed first.
  const size_t frontSize = static_cast<size_t>(std::min<uint64_t>(frameBound, static_cast<uint64_t>(size)));
  const std::unique_ptr<uint8_t[]> frontBytes = std::make_unique_for_overwrite<uint8_t[]>(frontSize);
  const std::span<const uint8_t> front(frontBytes.get(), frontSize);
  if (!ReadAt(file.Descriptor(), frontBytes.get(), frontSize, 0)) return unreadable();

  // At the pool block: its sizes and everything after its slots are read into `rest`, which
  // the body goes on with; the slots are read by the pool, a run at a time, into its
  // staging buffer, and copied from there into its storage as they are checked.
  sim::RecordPool& pool = world.Pool();
  std::vector<uint8_t> rest;
  bool readFailed = false;
  // Runs at the pool block. Its 24 bytes of sizes lie in `front`. The u32 at bytes 20–23 of the
  // sizes times kSlotSize gives where the slots end, and the file from there to its end is read
  // into `rest` behind a copy of the sizes.
  const auto readPool = [&](ByteReader& in, sim::RecordPoolImage& image, std::string& error) {
    const uint64_t sizesAt = in.Position();
    constexpr size_t kSizes = 24;
    const uint64_t slotsAt = sizesAt + kSizes;
    // Sizes that do not fit within `front` are handed to Parse on the cut reader, which reports
    // the cut.
    if (slotsAt > front.size()) return pool.Parse(in, image, error);  // cut short within its sizes
    // A copy is used to peek at the sizes without moving `in`.
    ByteReader sizes(in);
    sizes.Skip(20);
    const uint64_t slotsEnd = slotsAt + uint64_t{sizes.U32()} * sim::RecordPool::kSlotSize;
    // When the stored slot count reaches past the end of the file, no tail is read and `rest`
    // holds only the sizes.
    const uint64_t after = slotsEnd <= static_cast<uint64_t>(size) ? static_cast<uint64_t>(size) - slotsEnd : 0;
    rest.resize(kSizes + static_cast<size_t>(after));
    std::memcpy(rest.data(), front.data() + sizesAt, kSizes);
    if (after > 0 && !ReadAt(file.Descriptor(), rest.data() + kSizes, static_cast<size_t>(after), slotsEnd)) {
      readFailed = true;
      return false;
    }
    sim::PoolSlotSource slots;
    // Every byte from the first slot to the end of the file; the slots and tail share this figure.
    slots.available = static_cast<size_t>(static_cast<uint64_t>(size) - slotsAt);
    // Reads `count` slots at their place in the file. A system read failure is noted in
    // `readFailed` so that it is reported as unreadable, whatever error Parse gives for it.
    slots.read = [&](uint32_t first, uint32_t count, uint8_t* into) {
      const bool read = ReadAt(file.Descriptor(), into, size_t{count} * sim::RecordPool::kSlotSize,
                               slotsAt + uint64_t{first} * sim::RecordPool::kSlotSize);
      readFailed = readFailed || !read;
      return read;
    };
    in = ByteReader(rest);
    return pool.Parse(in, image, error, &slots);
  };
  // `beyond` is what the file holds past `front`, so ReadBody's size checks count the whole file.
  const bool read = ReadBody(front, static_cast<uint64_t>(size) - front.size(), extraUpdaterCount, world, out, error,
                             afterChainHeads, readPool);
  // A failed system read takes precedence over whatever error the body reported after it.
  if (readFailed) return unreadable();
  return read;
}
