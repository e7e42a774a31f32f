// Runs arbitrary script bytes over a small window table: the first byte gives the window
// count and the window parents, the second the setting count; then the script runs a few
// frames with the mouse moving, buttons pressed and the clock crossing its wrap.
#include <cstddef>
#include <cstdint>

#include "interface/InterfaceRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  SkinFile skin;
  skin.designWidth = static_cast<uint16_t>(data[0] & 0x80 ? 0 : 400);
  skin.designHeight = 300;
  skin.windowCount = data[0] & 7;
  for (uint16_t i = 0; i < skin.windowCount; ++i) skin.parents.push_back(static_cast<uint16_t>((data[0] >> 3) + i) % 9);
  skin.settingCount = static_cast<uint16_t>(data[1] * 4);
  skin.script.assign(data + 2, data + size);

  InterfaceRoot root(data[1] & 1 ? 0 : 800, 600, "fuzz.skn", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.inGame = (data[1] & 2) != 0;
  root.playerNames.resize(data[1] & 3);
  uint32_t now = 0xFFFFFF00u;
  for (int frame = 0; frame < 6; ++frame) {
    root.UpdateMousePosition(frame * 97 % 800 - 5, frame * 61 % 600);
    if (frame == 1) root.OnLeftButtonDown(false);
    if (frame == 3) root.OnLeftButtonUp();
    if (frame == 4) root.OnMiddleButtonDown();
    root.settingsChanged = true;
    root.ApplySettingChanges(now);
    now += 97;
  }
  return 0;
}
