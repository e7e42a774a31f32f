// Finding a skin's built-in windows in a built interface root, for tests that read the
// shipped skins.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interface/InterfaceRoot.h"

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

}  // namespace skin_windows
