// Fuzz target: the client game's dispatch of engine messages, without GL or sound. The input
// is a sequence of messages, each a kind byte, a u32 header parameter, a u16 length and that
// many payload bytes (cut at the input's end). The local player state must stay within its
// bounds whatever arrives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bytes/ByteReader.h"
#include "session/ClientGame.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every call the dispatch makes, with every text read to its end.
class TouchingOutlet : public ClientGameOutlet {
 public:
  void SetSettingString(uint16_t, std::string_view text) override { Touch(text); }
  void SetNamedSettingString(std::string_view name, std::string_view text) override {
    Touch(name);
    Touch(text);
  }
  void ConsoleLine(std::string_view text, uint8_t) override { Touch(text); }
  void AddUnitMessage(uint16_t, std::string_view text) override { Touch(text); }
  void ApplyWorldUpdate(uint8_t, int, uint32_t, std::span<const uint8_t> data, double) override {
    for (uint8_t b : data) sum += b;
  }
  void Touch(std::string_view text) {
    for (char c : text) sum += static_cast<uint8_t>(c);
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScenarioSettings settings;
  settings.players[0].present = 1;
  settings.players[2].present = 1;
  settings.extraUpdaterCount = 2;
  settings.ticksPerSecond = 10.0f;
  settings.window = 8;
  std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  game->SetTimeSource([] { return 5000u; });
  game->SetScenario(settings, 2);
  TouchingOutlet outlet;
  game->SetOutlet(&outlet);

  ByteReader in(std::span<const uint8_t>(data, size));
  while (in.Remaining() >= 7) {
    const uint8_t kind = in.U8();
    const uint32_t parameter = in.U32();
    const size_t length = std::min<size_t>(in.U16(), in.Remaining());
    game->HandleEngineMessage(kind, parameter, in.Take(length));
  }
  const LocalPlayerState& player = game->LocalPlayer();
  Check(player.SelectionCount() >= 0 && player.SelectionCount() <= LocalPlayerState::kMaxSelection);
  Check(player.Block().playerTimes.size() == 3 && player.Block().extraTimes.size() == 2);
  for (const std::string& name : player.displayNames) Check(name.size() <= 63);
  return 0;
}
