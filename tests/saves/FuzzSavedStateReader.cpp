// Fuzz target: the saved state reader, head and body, into the sample game's world; a
// state it takes must leave a world whose chains can all be walked and written again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "SaveSamples.h"
#include "host/SavedStateFile.h"
#include "sim/TimelineDump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  GameFilesDescription files;
  std::string error;
  // The client's head reader, with the campaign and level behind the entries.
  uint16_t campaign = 0, level = 0;
  GameFilesDescription clientFiles;
  const bool clientHead = ReadSavedStateHead(bytes, "fuzz.sts", clientFiles, campaign, level, error);
  if (!ReadSavedStateHead(bytes, "fuzz.sts", files, error)) return 0;
  if (clientHead && clientFiles != files) __builtin_trap();
  // A refused state leaves the world as it was, so one loaded world serves until a state is
  // taken.
  static std::unique_ptr<simtest::TestWorld> world;
  if (!world) world = savesamples::FreshWorld();
  // The reader of the file (slots straight into the pool) must do exactly what the reader of
  // bytes does: the input goes through it too, from a file in memory, into a second world.
  static std::unique_ptr<simtest::TestWorld> fileWorld;
  if (!fileWorld) fileWorld = savesamples::FreshWorld();
  static const int file = memfd_create("fuzz.sts", MFD_CLOEXEC);
  if (file < 0 || ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
    __builtin_trap();
  SavedGameState game;
  const bool read = ReadSavedStateBody(bytes, savesamples::kExtraUpdaters, world->world, game, error);
  SavedGameState fileGame;
  std::string fileError;
  const bool fileRead = ReadSavedStateFile("/proc/self/fd/" + std::to_string(file), savesamples::kExtraUpdaters,
                                           fileWorld->world, fileGame, fileError);
  if (read != fileRead || (!read && error != fileError) || !(game == fileGame) ||
      sim::TimelineHash(world->world) != sim::TimelineHash(fileWorld->world))
    __builtin_trap();
  if (fileRead) fileWorld.reset();
  if (!read) return 0;
  sim::TimelineHash(world->world);
  std::vector<uint8_t> again;
  EncodeSavedState(files, game, world->world, again, error);
  world->world.TrimHistory(world->world.Start() + 100);
  world.reset();
  return 0;
}
