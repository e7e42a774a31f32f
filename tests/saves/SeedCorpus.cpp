// Writes the seed corpora of the replay and saved state fuzz targets: the sample files and
// a few damaged forms of them.
#include <cstdio>
#include <string>
#include <vector>

#include "SaveSamples.h"
#include "TestSupport.h"

using testing_support::PutSeed;

// Takes exactly one argument, the corpus root. Any other count prints usage and exits with 2,
// which keeps it apart from the 1 returned when a seed fails to write.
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
  ok &= PutSeed(replays, "sample.rrp", replayBytes);
  // The same replay without its last 3 bytes, so the reader also starts from a file that ends part
  // way through.
  ok &= PutSeed(replays, "cut.rrp", std::vector<uint8_t>(replayBytes.begin(), replayBytes.end() - 3));
  // Only the header is copied and the rest of the replay stays default, which gives a file that is
  // a header and nothing more.
  ReplayFile empty;
  empty.header = replay.header;
  ok &= PutSeed(replays, "empty.rrp", savesamples::ReplayBytes(empty));

  const std::string states = root + "/fuzz_saved_state_reader";
  const std::vector<uint8_t> state = savesamples::SavedStateBytes();
  ok &= PutSeed(states, "sample.sts", state);
  ok &= PutSeed(states, "cut.sts", std::vector<uint8_t>(state.begin(), state.end() - 100));
  std::vector<uint8_t> longer = state;
  longer.push_back(0);
  ok &= PutSeed(states, "longer.sts", longer);
  // Every PutSeed result is folded into ok, so all seeds are still tried and a single failed write
  // makes the run return 1.
  return ok ? 0 : 1;
}
