// Arbitrary typing, console lines and ring texts on a GL-free root: in a game without an
// engine link, in a lobby, and as the host of a lobby on loopback. The input line never
// grows past 510 characters and every ring line stays within its 1,024 bytes.
//
// Input: a mode byte (0 game, 1 lobby, 2 host), a byte of player names present (bits 0-6
// of players 0-6, named "p<n>"), then operations: [u8 op] and its bytes:
//   0 c: type c; 1: Backspace; 2: Enter (reaction 148); 3 n bytes: run a line of n bytes;
//   4 t n bytes: append to the console output with tag t; 5 n bytes: append to the community
//   chat output; 6 b: settings 146 and 147 from bits 0 and 1; 7: clear the output (183).
// A length n is one byte, times 8 when its top bit is set (up to 1,016 bytes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "interface/ConsoleCommands.h"
#include "interface/ConsoleWindows.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/GameSession.h"
#include "session/PendingRequest.h"

namespace {

GameSession& Host() {
  static GameSession* host = [] {
    GameSessionSettings settings;
    settings.gameServerPort = 0;
    settings.gameQueryPort = 0;
    auto* session = new GameSession(settings, 0);
    session->HostGame("", std::string(VORLEN_DEMO_FOLDER) + "/demo.tsc", "Fuzz", false);
    return session;
  }();
  return *host;
}

void CheckRing(const TextRing& ring) {
  for (size_t i = 0; i < TextRing::kLineCount; ++i)
    if (ring.Line(i).size() > TextRing::kLineWidth) __builtin_trap();
  if (ring.WritePosition() >= TextRing::kSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  static GameSession lobby(GameSessionSettings{}, 0);
  GameSession& host = Host();
  TcpServer& bans = host.LobbyServer().Tcp();
  while (bans.GetBanCount() > 0) bans.Unban(bans.GetBanEntry(0));
  game->LocalPlayer() = LocalPlayerState(15, 0);
  for (int p = 0; p < 7; ++p)
    if ((data[1] >> p) & 1) game->LocalPlayer().displayNames[static_cast<size_t>(p)] = "p" + std::to_string(p);
  game->LocalPlayer().rows[0].value6 = data[1];
  game->LocalPlayer().rows[0].allianceMask1 = static_cast<uint16_t>(data[1] << 1);
  game->paused = (data[1] & 0x80) != 0;

  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  skin.settingCount = 600;
  InterfaceRoot root(800, 600, "fuzz.skn", 0, 0, 1.0f, skin.settingCount);
  root.BuildFromSkin(skin, nullptr);
  const uint8_t mode = data[0] % 3;
  root.inGame = mode == 0;
  if (mode == 0) root.reactionLinks.game = game.get();
  root.reactionLinks.session = mode == 2 ? &host : &lobby;
  PendingRequest = RequestCode::kNone;
  UI_ConsolePlayerTaggedOutput* output = ConsoleOutput(root);
  UI_CommunityChatOutput* chat = CommunityChatOutput(root);
  if (!output || !chat) __builtin_trap();

  size_t at = 2;
  uint32_t now = 1000;
  auto length = [&]() -> size_t {
    if (at >= size) return 0;
    const uint8_t n = data[at++];
    return n & 0x80 ? size_t{n & 0x7Fu} * 8 : n;
  };
  auto take = [&](size_t n) {
    n = std::min(n, size - at);
    std::string bytes(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return bytes;
  };
  while (at < size) {
    const uint8_t op = data[at++] % 8;
    switch (op) {
      case 0:
        if (at < size) root.ConsoleTypeCharacter(data[at++]);
        break;
      case 1: root.ConsoleDeleteLastCharacter(); break;
      case 2:
        root.SetSettingBool(148, 1);
        root.ApplySettingChanges(now += 16);
        break;
      case 3: Console::ExecuteLine(root, take(length())); break;
      case 4: {
        const uint8_t tag = at < size ? data[at++] : 255;
        output->AppendText(take(length()), tag);
        break;
      }
      case 5: chat->AppendText(take(length())); break;
      case 6:
        if (at < size) {
          root.SetSettingBool(146, data[at] & 1);
          root.SetSettingBool(147, (data[at] >> 1) & 1);
          ++at;
        }
        break;
      default:
        root.SetSettingBool(183, 1);
        root.ApplySettingChanges(now += 16);
        break;
    }
    if (root.ConsoleInputLine().size() > Console::kInputCapacity - 2) __builtin_trap();
  }
  CheckRing(output->ring);
  CheckRing(chat->ring);
  PendingRequest = RequestCode::kNone;
  return 0;
}
