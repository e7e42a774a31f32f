// Runs the built-in reactions over arbitrary setting values and types (texts, NaN, huge
// numbers) on a GL-free root with a game but no engine link or session: every setting stays
// readable, nothing is sent, and the request stays one of the known codes.
//
// Input: records of [u8 slot, u8 type, u8 frame] + 4 value bytes (a text: u8 length, then
// its bytes). The slot picks a number of the list (or, from 250 up, a neighbouring setting
// the reactions read: 73, 75, 77, 112, 113, 207).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "interface/BuiltInReactions.h"
#include "interface/InterfaceRoot.h"
#include "session/ClientGame.h"
#include "session/PendingRequest.h"

namespace {

uint16_t SettingOfSlot(uint8_t slot) {
  static const uint16_t kRead[] = {73, 75, 77, 112, 113, 207};
  if (slot >= 250) return kRead[(slot - 250) % 6];
  const auto& order = BuiltInReactions::Order();
  return order[slot % order.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<ClientGame> game = ClientGame::CreateEmptyLevel();
  game->LocalPlayer() = LocalPlayerState{};
  SkinFile skin;
  skin.designWidth = 400;
  skin.designHeight = 300;
  InterfaceRoot root(800, 600, "fuzz.skn", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.inGame = true;
  root.localPlayer = &game->LocalPlayer();
  root.reactionLinks.game = game.get();
  root.reactionLinks.chosenPlayer = size > 0 ? static_cast<int8_t>(data[0]) : -1;
  root.setCursorPosition = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= 800 || y >= 600) __builtin_trap();
  };
  PendingRequest = RequestCode::kNone;

  size_t at = 1;
  uint32_t now = 0xFFFFFF00u;
  uint8_t frame = 0;
  while (at + 3 <= size) {
    const uint16_t number = SettingOfSlot(data[at]);
    const uint8_t type = data[at + 1];
    const uint8_t recordFrame = data[at + 2];
    at += 3;
    // A new frame number runs the frame so far.
    if (recordFrame != frame) {
      frame = recordFrame;
      root.settingsChanged = true;
      root.ApplySettingChanges(now);
      now += 33;
    }
    Setting* setting = root.SettingAt(number);
    if (!setting) __builtin_trap();
    if ((type & 3) == 2) {
      if (at >= size) break;
      const size_t length = std::min<size_t>(data[at], size - at - 1);
      setting->SetStringRaw(std::string(reinterpret_cast<const char*>(data + at + 1), length));
      at += 1 + length;
      continue;
    }
    if (at + 4 > size) break;
    uint32_t bits = 0;
    std::memcpy(&bits, data + at, 4);
    at += 4;
    if ((type & 3) == 0) {
      setting->SetIntRaw(static_cast<int32_t>(bits));
    } else if ((type & 3) == 1) {
      float value = 0.0f;
      std::memcpy(&value, &bits, 4);
      setting->SetFloatRaw(value);
    } else {
      setting->SetTypeRaw(static_cast<uint8_t>(bits));  // a type byte a skin may store
    }
  }
  root.settingsChanged = true;
  root.ApplySettingChanges(now);

  for (size_t n = 0; n < root.SettingCount(); ++n) {
    Setting* setting = root.SettingAt(n);
    setting->GetBool();
    setting->GetInt();
    setting->GetFloat();
    if (setting->Type() <= Setting::kString && !setting->GetString() && setting->Type() != Setting::kString)
      __builtin_trap();
  }
  if (PendingRequest < RequestCode::kNone || PendingRequest > RequestCode::kQuit) __builtin_trap();
  if (!game->LocalPlayer().SentCommands().empty()) __builtin_trap();
  if (root.captureMode < 0 || root.captureMode > 3) __builtin_trap();
  PendingRequest = RequestCode::kNone;
  return 0;
}
