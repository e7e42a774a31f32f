// Finding a skin's built-in windows in a built interface root, for tests that read the
// shipped skins.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"

namespace skin_windows {

// The window whose definition is the built-in statement of `id`, or 0.
inline size_t BuiltInWindowIndex(const InterfaceRoot& root, uint32_t id) {
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at == WindowRecord::kNone || size_t{at} + 1 >= root.Script().size()) continue;
    if (root.Script()[at] == 18 && root.Script()[at + 1] == id) return i;
  }
  return 0;
}

// The window whose definition is a text statement (opcodes 19 and 20) showing `text`, or 0.
inline size_t TextWindowIndex(const InterfaceRoot& root, std::string_view text) {
  const std::vector<uint8_t>& script = root.Script();
  for (size_t i = 1; i < root.WindowCount(); ++i) {
    const uint32_t at = root.Window(i).definition;
    if (at == WindowRecord::kNone || size_t{at} + 4 > script.size()) continue;
    if (script[at] != 19 && script[at] != 20) continue;
    const size_t n = script[at + 2] | (size_t{script[at + 3]} << 8);
    if (size_t{at} + 4 + n > script.size()) continue;
    if (std::string_view(reinterpret_cast<const char*>(script.data()) + at + 4, n) == text) return i;
  }
  return 0;
}

// The built skin at `path` in a root of w x h without its graphics (no GL context needed);
// null, with the reason reported as a failure, when the skin does not load.
inline std::unique_ptr<InterfaceRoot> SkinRootWithoutGraphics(const std::string& path, int32_t w = 1280,
                                                              int32_t h = 1024) {
  SkinFile skin;
  std::string error;
  if (!LoadSkinFile(path, skin, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  auto root = std::make_unique<InterfaceRoot>(w, h, path, 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, nullptr);
  return root;
}

// A root over an empty 800 x 600 skin of 700 settings and no script, without graphics (its
// cursor is never moved): for tests that give it their own links and read its settings by
// number.
inline std::unique_ptr<InterfaceRoot> EmptyRoot() {
  SkinFile skin;
  skin.designWidth = 800;
  skin.designHeight = 600;
  skin.settingCount = 700;
  auto root = std::make_unique<InterfaceRoot>(800, 600, "probe.skn", 0, 0, 1.0f, skin.settingCount);
  root->BuildFromSkin(skin, nullptr);
  root->setCursorPosition = [](int32_t, int32_t) {};
  return root;
}

// The same root in a game.
inline std::unique_ptr<InterfaceRoot> EmptyGameRoot() {
  auto root = EmptyRoot();
  root->inGame = true;
  return root;
}

}  // namespace skin_windows
