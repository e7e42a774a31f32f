// Saved state throughput for a pool of one million slots, beside the floors any saved state
// write or read stands on: the same bytes written atomically (write, fsync, rename), the same
// file read into a reused buffer, and a plain copy of the file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/SavedStateFile.h"
#include "sim/RecordPool.h"
#include "sim/WorldTimeline.h"
#include "sys/Files.h"

namespace {

constexpr uint32_t kSlots = 1000000;
constexpr uint32_t kPlayers = 2;
constexpr uint32_t kUnits = 1000;

struct BenchGame {
  sim::RecordPool pool;
  sim::WorldTimeline world;
  SavedGameState state;
};

// A world whose pool is nine-tenths full: every object with a long chain.
std::unique_ptr<BenchGame> MakeGame(bool fill) {
  auto game = std::make_unique<BenchGame>();
  if (!game->pool.Init(kSlots) || !game->world.Setup(100000, 50000, game->pool, kPlayers, 10)) return nullptr;
  if (fill) {
    const uint32_t objects = 2 * kPlayers + 2 + kUnits;
    const uint32_t perObject = kSlots / 10 * 9 / objects;
    for (uint32_t object = 0; object < objects; ++object) {
      sim::SlotRef previous = sim::kNoSlot;
      for (uint32_t v = 0; v < perObject; ++v) {
        const sim::SlotRef slot = game->pool.Alloc();
        sim::TimelineRecord& r = game->pool.At(slot);
        for (uint32_t w = 0; w < 16; ++w) r.words[w] = object * 131 + v * 7 + w;
        r.SetStamp(v * 10, sim::RecordKind::Written);
        r.SetNext(sim::kNoSlot);
        if (previous == sim::kNoSlot) {
          game->world.SetHead(object, slot);
        } else {
          game->world.LinkAfter(previous, slot);
        }
        previous = slot;
      }
    }
  }
  SavedGameState& s = game->state;
  s.present.entries.resize(kPlayers + 1);
  s.playerUpdaters.assign(kPlayers, s.present);
  s.views.resize(kPlayers);
  return game;
}

struct Files {
  std::string folder;
  Files() {
    char pattern[] = "/tmp/saves_bench_XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  }
  ~Files() { sys::RemoveTree(folder); }
};

Files& TempFiles() {
  static Files files;
  return files;
}

BenchGame& Saved() {
  static std::unique_ptr<BenchGame> game = MakeGame(true);
  return *game;
}

const std::string& SavedPath() {
  static const std::string path = [] {
    const std::string p = TempFiles().folder + "/bench.sts";
    std::string error;
    WriteSavedState(p, GameFilesDescription{}, Saved().state, Saved().world, error);
    return p;
  }();
  return path;
}

void BM_SavedStateWrite(benchmark::State& state) {
  BenchGame& game = Saved();
  const std::string path = TempFiles().folder + "/write.sts";
  std::string error;
  for (auto _ : state) {
    if (!WriteSavedState(path, GameFilesDescription{}, game.state, game.world, error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SavedStateWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The saved state read as the engine reads it: the head, then the body from the same open
// file, the pool's slots through its staging buffer into its storage. The loaded game is
// kept across reads, as the baseline keeps its buffer: each read goes into the storage the
// previous one replaced. One read before the timing touches that storage once, as the
// baseline's buffer is touched when it is made.
bool ReadAsTheEngine(const std::string& path, BenchGame& loaded, std::string& error) {
  const SavedStateSource file(path);
  GameFilesDescription files;
  SavedGameState game;
  return ReadSavedStateHeadFromFile(file, files, error) && ReadSavedStateFile(file, 0, loaded.world, game, error);
}

void BM_SavedStateRead(benchmark::State& state) {
  const std::string& path = SavedPath();
  auto loaded = MakeGame(false);
  std::string error;
  const auto read = [&] { return ReadAsTheEngine(path, *loaded, error); };
  if (!read() || !read()) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    if (!read()) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SavedStateRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from the whole file read into a reused buffer first (the reader of bytes in memory).
void BM_SavedStateReadFromBytes(benchmark::State& state) {
  const std::string& path = SavedPath();
  auto loaded = MakeGame(false);
  std::string error;
  std::vector<uint8_t> bytes;
  const auto read = [&] {
    GameFilesDescription files;
    SavedGameState game;
    return sys::ReadWholeFile(path, bytes) && ReadSavedStateHead(bytes, path, files, error) &&
           ReadSavedStateBody(bytes, 0, loaded->world, game, error);
  };
  if (!read() || !read()) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    if (!read()) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_SavedStateReadFromBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: a plain copy of a file of the same size.
void BM_PlainFileCopy(benchmark::State& state) {
  const std::string& path = SavedPath();
  const std::string copy = TempFiles().folder + "/copy.bin";
  for (auto _ : state) {
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline of the write: the saved state's bytes written to a new file, synced and renamed
// over the old one.
bool WriteAtomically(const std::vector<uint8_t>& bytes, const std::string& path) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return done == bytes.size() && synced && std::rename(temporary.c_str(), path.c_str()) == 0;
}

void BM_AtomicWriteBaseline(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(SavedPath(), bytes)) return state.SkipWithError("no saved state to copy");
  const std::string path = TempFiles().folder + "/atomic.bin";
  for (auto _ : state) {
    if (!WriteAtomically(bytes, path)) return state.SkipWithError("cannot write");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_AtomicWriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file at `path` read whole into `buffer` (of its size).
bool ReadIntoBuffer(const std::string& path, std::vector<uint8_t>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  return done == buffer.size();
}

// Baseline of the read: the saved state's file read whole into one buffer kept across reads.
void BM_ReadIntoReusedBufferBaseline(benchmark::State& state) {
  const std::string& path = SavedPath();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::filesystem::file_size(path)));
  for (auto _ : state) {
    if (!ReadIntoBuffer(path, buffer)) return state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_ReadIntoReusedBufferBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long `work` takes, or -1 when it fails.
template <typename Work>
double MillisecondsOf(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  const bool done = work();
  return done ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() : -1.0;
}

double Median(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// `turns` rounds of the baseline and then the measured work; the medians of both go into the
// counters `baseline_ms` and `name`, and `share` = baseline / measured, in percent.
template <typename Baseline, typename Measured>
void InTurns(benchmark::State& state, int turns, const char* name, const Baseline& baseline, const Measured& measured) {
  std::vector<double> times;
  std::vector<double> baselines;
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      baselines.push_back(MillisecondsOf(baseline));
      times.push_back(MillisecondsOf(measured));
      if (baselines.back() < 0 || times.back() < 0) return state.SkipWithError("a run failed");
    }
  }
  const double time = Median(times);
  const double base = Median(baselines);
  state.counters[name] = time;
  state.counters["baseline_ms"] = base;
  state.counters["share"] = 100.0 * base / time;
}

// The read and its baseline taken in turns, 60 of each, on a machine shared with other work
// (whose load shifts between two separately timed benchmarks): the medians of both and the
// read's speed as a share of the baseline's (`share` = baseline / read, in percent).
void BM_SavedStateReadBesideBaseline(benchmark::State& state) {
  const std::string& path = SavedPath();
  auto loaded = MakeGame(false);
  std::string error;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::filesystem::file_size(path)));
  if (!ReadAsTheEngine(path, *loaded, error) || !ReadAsTheEngine(path, *loaded, error))
    return state.SkipWithError(error.c_str());
  InTurns(state, 60, "read_ms", [&] { return ReadIntoBuffer(path, buffer); },
          [&] { return ReadAsTheEngine(path, *loaded, error); });
}
BENCHMARK(BM_SavedStateReadBesideBaseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the read's time goes beside its baseline, with no check and no saved state format:
// the file read in runs of 8,192 slots (512 KiB, the engine's run) either into a reused
// staging buffer and copied from there into a large buffer (`staged_ms`, the engine's copies
// without its checks), or straight into the large buffer (`direct_ms`, a single copy; the
// pass that would then put each run into the pool's form is left out). The system's copy
// is slower when the target lies at another offset within its page than the file's bytes
// (`direct_512_ms`: 512 bytes further on; the pool's slots lie at such offsets, fixed by the
// file's layout; `direct_behind_ms`: 64 bytes short of the file's offset). `direct_pass_ms`
// is the single copy at the baseline's offset followed, run by run, by the least pass that
// putting slots into the pool's form needs: the second word of every 64 bytes read and
// rewritten (a byte offset made a slot number); `direct_check_ms` the same pass reading the
// word only, as a check of links kept in the file's form would. `fused_stream_<KiB>_ms` reads
// runs of 32 to 512 KiB into a small staging buffer and copies each record from there into
// the large buffer in the same pass that rewrites its link, with streaming stores that do
// not fetch the large buffer's lines first (as the engine's read now does);
// `fused_plain_512_ms` the same with plain stores. Each against the baseline in turns, 60 of
// each; `share` is that of the staged copies.
enum class RunPass { kNone, kRewrite, kCheck };
bool ReadInRuns(const std::string& path, uint8_t* staging, uint8_t* into, size_t size, RunPass pass = RunPass::kNone) {
  constexpr size_t kRunBytes = size_t{8192} * sim::RecordPool::kSlotSize;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const size_t length = std::min(kRunBytes, size - done);
    uint8_t* const target = staging != nullptr ? staging : into + done;
    const ssize_t n = ::pread(fd, target, length, static_cast<off_t>(done));
    if (n <= 0) break;
    if (staging != nullptr) std::memcpy(into + done, staging, static_cast<size_t>(n));
    uint32_t odd = 0;
    for (size_t at = done + 4; pass != RunPass::kNone && at + 4 <= done + static_cast<size_t>(n);
         at += sim::RecordPool::kSlotSize) {
      uint32_t link;
      std::memcpy(&link, into + at, 4);
      if (pass == RunPass::kCheck) {
        odd |= link != kNoStoredOffset ? link % sim::RecordPool::kSlotSize : 0;
        continue;
      }
      if (link != kNoStoredOffset) link /= sim::RecordPool::kSlotSize;
      std::memcpy(into + at, &link, 4);
    }
    benchmark::DoNotOptimize(odd);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  benchmark::DoNotOptimize(into);
  return done == size;
}

// One 64-byte record from `from` to `to` with its second word replaced by `link`, stored
// past the cache where the target has SSE2 (the target's lines are not read first).
inline void StreamRecord(const uint8_t* from, uint32_t link, uint8_t* to, bool streaming) {
#if defined(__SSE2__)
  if (streaming) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    first = _mm_insert_epi16(_mm_insert_epi16(first, static_cast<int>(link & 0xFFFF), 2), static_cast<int>(link >> 16), 3);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to), first);
    for (int k = 1; k < 4; ++k)
      _mm_stream_si128(reinterpret_cast<__m128i*>(to) + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from) + k));
    return;
  }
#endif
  (void)streaming;
  std::memcpy(to, from, 64);
  std::memcpy(to + 4, &link, 4);
}

// The file read in runs of `runBytes` into a small reused staging buffer, then copied from
// there into `into` (64-byte aligned) in the same pass that rewrites each record's link, as
// the pool's form needs: with streaming stores or plain ones (see BM_ReadInRunsBesideBaseline).
bool ReadFused(const std::string& path, uint8_t* staging, uint8_t* into, size_t size, size_t runBytes, bool streaming) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const size_t length = std::min(runBytes, size - done);
    const ssize_t n = ::pread(fd, staging, length, static_cast<off_t>(done));
    if (n <= 0) break;
    const size_t whole = static_cast<size_t>(n) / 64 * 64;
    for (size_t at = 0; at < whole; at += 64) {
      uint32_t link;
      std::memcpy(&link, staging + at + 4, 4);
      if (link != kNoStoredOffset) link /= sim::RecordPool::kSlotSize;
      StreamRecord(staging + at, link, into + done + at, streaming);
    }
    std::memcpy(into + done + whole, staging + whole, static_cast<size_t>(n) - whole);
    done += static_cast<size_t>(n);
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
  ::close(fd);
  benchmark::DoNotOptimize(into);
  return done == size;
}

void BM_ReadInRunsBesideBaseline(benchmark::State& state) {
  const std::string& path = SavedPath();
  const size_t size = static_cast<size_t>(std::filesystem::file_size(path));
  std::vector<uint8_t> buffer(size);
  // Page-aligned, so that the targets' offsets within a page are known: 16 (as the
  // baseline's buffer), 512, and 64 bytes short of a page.
  constexpr size_t kPage = 4096;
  const std::unique_ptr<uint8_t, decltype(&std::free)> large(
      static_cast<uint8_t*>(std::aligned_alloc(kPage, (size + 2 * kPage) / kPage * kPage)), &std::free);
  if (!large) return state.SkipWithError("no memory");
  std::memset(large.get(), 0, size + kPage);
  std::vector<uint8_t> staging(size_t{8192} * sim::RecordPool::kSlotSize);
  std::vector<double> baselines;
  std::vector<double> staged;
  std::vector<double> direct;
  std::vector<double> shifted;
  std::vector<double> behind;
  std::vector<double> passed;
  std::vector<double> checked;
  // The fused copy and pass: (run KiB, streaming stores).
  const std::vector<std::pair<size_t, bool>> fused{{32, true},  {64, true},  {128, true},
                                                   {256, true}, {512, true}, {512, false}};
  std::vector<uint8_t> fusedStaging(size_t{512} << 10);
  std::vector<std::vector<double>> fusedTimes(fused.size());
  for (auto _ : state) {
    for (int turn = 0; turn < 60; ++turn) {
      baselines.push_back(MillisecondsOf([&] { return ReadIntoBuffer(path, buffer); }));
      staged.push_back(MillisecondsOf([&] { return ReadInRuns(path, staging.data(), large.get() + 16, size); }));
      direct.push_back(MillisecondsOf([&] { return ReadInRuns(path, nullptr, large.get() + 16, size); }));
      shifted.push_back(MillisecondsOf([&] { return ReadInRuns(path, nullptr, large.get() + 512, size); }));
      behind.push_back(MillisecondsOf([&] { return ReadInRuns(path, nullptr, large.get() + kPage - 64, size); }));
      passed.push_back(
          MillisecondsOf([&] { return ReadInRuns(path, nullptr, large.get() + 16, size, RunPass::kRewrite); }));
      checked.push_back(
          MillisecondsOf([&] { return ReadInRuns(path, nullptr, large.get() + 16, size, RunPass::kCheck); }));
      for (size_t v = 0; v < fused.size(); ++v) {
        const auto [kib, streaming] = fused[v];
        fusedTimes[v].push_back(MillisecondsOf(
            [&] { return ReadFused(path, fusedStaging.data(), large.get() + 64, size, kib << 10, streaming); }));
        if (fusedTimes[v].back() < 0) return state.SkipWithError("a run failed");
      }
      for (const auto* times : {&baselines, &staged, &direct, &shifted, &behind, &passed, &checked})
        if (times->back() < 0) return state.SkipWithError("a run failed");
    }
  }
  const double base = Median(baselines);
  state.counters["baseline_ms"] = base;
  state.counters["staged_ms"] = Median(staged);
  state.counters["direct_ms"] = Median(direct);
  state.counters["direct_512_ms"] = Median(shifted);
  state.counters["direct_behind_ms"] = Median(behind);
  state.counters["direct_pass_ms"] = Median(passed);
  state.counters["direct_check_ms"] = Median(checked);
  for (size_t v = 0; v < fused.size(); ++v)
    state.counters[(fused[v].second ? "fused_stream_" : "fused_plain_") + std::to_string(fused[v].first) + "_ms"] =
        Median(fusedTimes[v]);
  state.counters["share"] = 100.0 * base / Median(staged);
}
BENCHMARK(BM_ReadInRunsBesideBaseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for the write, 15 of each in turns (both wait on the disk).
void BM_SavedStateWriteBesideBaseline(benchmark::State& state) {
  BenchGame& game = Saved();
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(SavedPath(), bytes)) return state.SkipWithError("no saved state to copy");
  const std::string path = TempFiles().folder + "/write.sts";
  const std::string atomic = TempFiles().folder + "/atomic.bin";
  std::string error;
  InTurns(state, 15, "write_ms", [&] { return WriteAtomically(bytes, atomic); },
          [&] { return WriteSavedState(path, GameFilesDescription{}, game.state, game.world, error); });
}
BENCHMARK(BM_SavedStateWriteBesideBaseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
