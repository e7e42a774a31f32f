// A stand-in engine for the link's tests: it starts like the engine (command line,
// configuration, link back, keys, progress words of a scenario, message server) without a
// game, then serves joins and watches the link until the client closes it.
//
// LINK_TEST_PLAYERS sets the player count (default 4); LINK_TEST_DELAY_MS waits after the
// first progress word, so that a test can close the link while the engine still sends.
#include <cstdlib>
#include <string>

#include "LinkTestDescription.h"
#include "config/Configuration.h"
#include "host/EngineCommandLine.h"
#include "host/EngineLink.h"
#include "host/EngineServer.h"
#include "sys/Clock.h"

namespace {

int EnvNumber(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  EngineCommandLine line = EngineCommandLine::FromArguments(argc, argv);
  if (line.outcome != EngineCommandLine::Outcome::Run) return 0;
  Configuration configuration = Configuration::Read();
  int playerCount = EnvNumber("LINK_TEST_PLAYERS", 4);

  EngineLink link;
  PlayerKeyTable keys{};
  link.Start(line.clientPort, keys);
  link.SendProgress(ProgressKeysMade);
  if (int delay = EnvNumber("LINK_TEST_DELAY_MS", 0); delay > 0) sys::SleepMs(static_cast<uint32_t>(delay));
  for (uint16_t word : {ProgressLoader1, ProgressLoader2, ProgressLoader3, ProgressLoader4, ProgressLoader5,
                        ProgressLoader6, ProgressLoader7})
    link.SendProgress(word);

  MessageServer server;
  GameFilesDescription description = LinkTestDescription();
  EngineServerSetup setup;
  setup.port = line.enginePort;
  setup.playerCount = playerCount;
  setup.description = &description;
  setup.keys = keys;
  setup.sendBufferSize = configuration.SendBufferSize;
  setup.networkGame = line.IsNetworkGame();
  if (!OpenEngineServer(server, setup)) return 1;
  link.SendProgress(ProgressServerOpen);
  link.SendLoaded(keys, playerCount);

  SlotBatch batch(server);
  for (;;) {
    if (line.clientPort != 0) link.ReceiveAndDiscard();
    ServerMessage message;
    for (int event; (event = server.Poll(message)) != MessageServer::Nothing;) {
      if (event != MessageServer::Joined) continue;
      const uint8_t notPaused = 0;
      server.SendToSlot(message.player, kLinkTestPauseKind, {&notPaused, 1}, kLinkTestTick);
      batch.Start(message.player, kLinkTestBatchKind, kLinkTestTick);
      for (int item = 0; item < kLinkTestBatchItems; ++item) {
        const uint8_t bytes[3] = {static_cast<uint8_t>(item), static_cast<uint8_t>(item >> 8), 0xAB};
        batch.Append(bytes);
      }
      batch.Finish();
    }
    sys::SleepMs(2);
  }
}
