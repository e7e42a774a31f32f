// Loading a large scenario (a 1,024 x 1,024 map, 10,000 units): time and peak heap, beside
// a plain read of the same files' bytes.
//
// Peak heap is measured by counting every allocation of this program (operator new and
// delete below): the figure is the highest number of bytes in use during one iteration,
// above what was in use when it began.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/GameLoader.h"
#include "sys/Files.h"
#include "writers/AIScriptWriter.h"
#include "writers/FootprintModelWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/ObjectClassWriter.h"
#include "writers/ObjectLayoutWriter.h"
#include "writers/ScnWriter.h"
#include "writers/TileSetWriter.h"
#include "writers/TscWriter.h"

namespace {

// Bytes in use are measured with malloc_usable_size, the allocator's real block size, which can
// exceed the request; Release subtracts the same measure, so the two stay balanced.
std::atomic<size_t> inUse{0};
std::atomic<size_t> peak{0};

void Track(void* p) {
  if (!p) return;
  // fetch_add returns the value from before the addition, so adding the size again gives the total
  // after this allocation.
  const size_t now = inUse.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t seen = peak.load();
  // The peak is raised only while it is lower than now; a failed exchange reloads seen with the
  // current peak, so the loop ends as soon as the peak is already at least now.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void* Allocate(size_t size) {
  // A zero-size request gets one byte for the same reason as in any replaced operator new: the
  // result must be a distinct non-null pointer.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  Track(p);
  return p;
}

void Release(void* p) {
  if (!p) return;
  inUse.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, std::align_val_t align) {
  // aligned_alloc needs a size that is a whole multiple of the alignment, so the size is rounded
  // up. For example, 100 bytes at alignment 64 gives (100 + 63) / 64 * 64 = 128.
  void* p = std::aligned_alloc(static_cast<size_t>(align), (size + static_cast<size_t>(align) - 1) /
                                                               static_cast<size_t>(align) * static_cast<size_t>(align));
  if (!p) throw std::bad_alloc();
  Track(p);
  return p;
}
// The array form forwards to the single-object aligned form, so both are tracked the same way.
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
// Aligned blocks come from aligned_alloc, which std::free releases, so the aligned deletes share
// Release.
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }

namespace {

constexpr uint32_t kSide = 1024;
constexpr uint16_t kUnits = 10000;
const std::array<std::string, 6> kNames = {"big.cmap", "big.til", "big.ocs", "big.olo", "big.uia", "big.scn"};

// Writes the large scenario once into a folder of the temporary directory.
const std::string& ScenarioFolder() {
  // The lambda runs once per process, on the first call, so both benchmarks share one written
  // scenario, and the writing happens before either timed loop.
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when it is set and non-empty; otherwise /tmp.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlen-loader-bench";
    sys::MakeDirectories(dir);

    content::MapFileContent map;
    map.width = map.height = map.storedWidth = map.storedHeight = kSide;
    map.layerCount = 4;
    map.tiles.resize(size_t{kSide} * kSide);
    map.heights.resize(size_t{kSide} * kSide);
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        // Tiles alternate in 64 x 64 blocks: x = 70, y = 10 gives (1 + 0) & 1 = 1. Heights take (x
        // ^ y) & 0x3F, so they range from 0 to 63.
        map.tiles[size_t{y} * kSide + x] = static_cast<uint8_t>((x / 64 + y / 64) & 1);
        map.heights[size_t{y} * kSide + x] = static_cast<uint8_t>((x ^ y) & 0x3F);
      }
    content::SaveMapFile(dir + "/" + kNames[0], map);

    content::TileSetContent tiles;
    tiles.tiles[0][0] = 0xBF;
    tiles.tiles[1][0] = 0xBF;
    content::SaveTileSet(dir + "/" + kNames[1], tiles);

    content::FootprintModelFile model;
    content::WriteFootprintModelFile(dir + "/unit.mdl", model);
    content::OcsFile classes;
    classes.models = {{0, "unit.mdl"}};
    content::OcsType type;
    type.name = "unit";
    type.maxHp = 100;
    type.maxEnergy = 50;
    type.maxArmor = 3;
    type.maxAmmo = 20;
    type.lastAction = 0;
    // The four classes are identical, and the layout's cls = i % 4 refers to them by index 0 to 3.
    classes.types = {type, type, type, type};
    content::WriteObjectClassFile(dir + "/" + kNames[2], classes);

    std::vector<content::ColoRecord> layout;
    // Units sit on a 100-wide grid with spacing 10: i = 250 gives x = 500, y = 20. The largest
    // coordinate is 990, inside the 1,024 map. Owners alternate between 0 and 1, and the numbers
    // run from 1 to 10,000.
    for (uint16_t i = 0; i < kUnits; ++i) {
      content::ColoRecord r;
      r.number = static_cast<uint16_t>(i + 1);
      r.x = static_cast<uint16_t>((i % 100) * 10);
      r.y = static_cast<uint16_t>((i / 100) * 10);
      r.cls = i % 4;
      r.owner = i % 2;
      r.hp = 100;
      layout.push_back(r);
    }
    content::WriteObjectLayoutFile(dir + "/" + kNames[3], layout);

    content::UiaFile scripts;
    scripts.scripts = {"stop.bin"};
    content::WriteAIScriptFile(dir + "/" + kNames[4], scripts);
    content::WriteBytecodeFile(dir + "/stop.bin", content::StopScriptBytecode());

    content::ScnFile settings;  // 10 ticks per second
    settings.timelineLength = 100;  // period 1,000 ticks
    settings.window = 50;           // 20 repeats per object
    settings.globalScriptFileName = "stop.bin";
    settings.players[0].present = settings.players[1].present = 1;
    content::WriteScnFile(dir + "/" + kNames[5], settings);
    // The entry file lists all six names, in the order of kNames.
    content::WriteTscFile(dir + "/big.tsc", kNames);
    return dir;
  }();
  return folder;
}

void ReportPeak(benchmark::State& state, size_t largestPeak) {
  // Peak bytes are reported in MiB, dividing by 1,048,576.
  state.counters["peak_MiB"] = static_cast<double>(largestPeak) / (1024.0 * 1024.0);
}

void BM_LoadLargeScenario(benchmark::State& state) {
  const std::string entry = ScenarioFolder() + "/big.tsc";
  LoadOptions options;
  options.playerMask = 1;
  size_t largestPeak = 0;
  for (auto _ : state) {
    const size_t before = inUse.load();
    // Resetting the peak to the current use at the start of an iteration makes peak minus before
    // the growth within this iteration alone.
    peak.store(before);
    LoadResult result = LoadGameFromEntryFile(entry, options);
    if (!result.Loaded()) state.SkipWithError(result.error.c_str());
    // The largest growth over all iterations is reported, not the average.
    largestPeak = std::max(largestPeak, peak.load() - before);
    // result is destroyed at the end of each iteration, so its memory is freed before the next
    // iteration takes its starting figure.
    benchmark::DoNotOptimize(result.game.get());
  }
  ReportPeak(state, largestPeak);
}
BENCHMARK(BM_LoadLargeScenario)->Unit(benchmark::kMillisecond);

// Baseline: reading the bytes of the same files (the six slots, the model and the script).
void BM_ReadScenarioFiles(benchmark::State& state) {
  // Nine files are read: the six named slots, the model, the script and big.tsc.
  const std::string folder = ScenarioFolder();
  std::vector<std::string> paths;
  for (const std::string& name : kNames) paths.push_back(folder + "/" + name);
  paths.push_back(folder + "/unit.mdl");
  paths.push_back(folder + "/stop.bin");
  paths.push_back(folder + "/big.tsc");
  size_t largestPeak = 0;
  for (auto _ : state) {
    const size_t before = inUse.load();
    peak.store(before);
    // The buffers are created inside the loop, so their bytes count toward this iteration's peak
    // and are freed before the next.
    std::vector<std::vector<uint8_t>> files(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) sys::ReadWholeFile(paths[i], files[i]);
    largestPeak = std::max(largestPeak, peak.load() - before);
    benchmark::DoNotOptimize(files.data());
  }
  ReportPeak(state, largestPeak);
}
BENCHMARK(BM_ReadScenarioFiles)->Unit(benchmark::kMillisecond);

}  // namespace
