// Feeds arbitrary joins, departures and messages of the players (command batches, chat,
// pause requests, save requests, time rates, unknown kinds) to the frame step of one game on
// the demo scenario, with main-loop passes in between, on an injected clock.
//
// Input: records of u8 event (low 2 bits: 0 message, 1 join, 2 leave, 3 pass), u8 player,
// u8 kind, u8 length, then that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "host/EngineGame.h"

namespace {

uint32_t g_now = 1000;

EngineGame& Game() {
  static EngineGame* game = [] {
    static std::string folder;
    char pattern[] = "/tmp/vorlen-fuzz-frame-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made != nullptr ? made : "/tmp";
    Configuration configuration;
    configuration.userDataFolder = folder;
    configuration.LogGameReplayData = false;
    EngineCommandLine line;
    line.scenarioPath = std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc";
    line.playerMask = 0x8003;
    line.enginePort = 0;
    line.clientPort = 0;
    auto* g = new EngineGame(line, configuration,
                             EngineClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; }), [](int) {});
    if (!g->Ready()) __builtin_trap();
    g->StartClock();
    g->Pause();
    return g;
  }();
  return *game;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineGame& game = Game();
  std::span<const uint8_t> in(data, size);
  int passes = 0;
  while (in.size() >= 4 && passes < 64) {
    const uint8_t event = in[0] & 3;
    const int player = in[1] % 4;  // players 2 and 3 lie outside the demo's two
    const uint8_t kind = in[2];
    const size_t length = std::min<size_t>(in[3], in.size() - 4);
    ServerMessage message;
    message.player = player;
    message.kind = kind;
    message.data = in.subspan(4, length);
    in = in.subspan(4 + length);
    switch (event) {
      case 0: game.Receive(MessageServer::Message, message); break;
      case 1: game.Receive(MessageServer::Joined, message); break;
      case 2: game.Receive(MessageServer::Left, message); break;
      default:
        g_now += kind;
        game.Pass();
        ++passes;
        break;
    }
  }
  return 0;
}
