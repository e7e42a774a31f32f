// Writes the seed corpora of the replay and saved state fuzz targets: the sample files and
// a few damaged forms of them.
#include <cstdio>
#include <string>
#include <vector>

#include "SaveSamples.h"
#include "sys/Files.h"

namespace {

bool Put(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  return sys::MakeDirectories(folder) &&
         sys::WriteFileAtomically(folder + "/" + name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: saves_seed_corpus <folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  bool ok = true;

  const std::string replays = root + "/fuzz_replay_reader";
  const ReplayFile replay = savesamples::Replay();
  const std::vector<uint8_t> replayBytes = savesamples::ReplayBytes(replay);
  ok &= Put(replays, "sample.rrp", replayBytes);
  ok &= Put(replays, "cut.rrp", std::vector<uint8_t>(replayBytes.begin(), replayBytes.end() - 3));
  ReplayFile empty;
  empty.header = replay.header;
  ok &= Put(replays, "empty.rrp", savesamples::ReplayBytes(empty));

  const std::string states = root + "/fuzz_saved_state_reader";
  const std::vector<uint8_t> state = savesamples::SavedStateBytes();
  ok &= Put(states, "sample.sts", state);
  ok &= Put(states, "cut.sts", std::vector<uint8_t>(state.begin(), state.end() - 100));
  std::vector<uint8_t> longer = state;
  longer.push_back(0);
  ok &= Put(states, "longer.sts", longer);
  return ok ? 0 : 1;
}
