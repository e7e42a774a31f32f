// The level editor's flags; while one exists the level editor is open.
#pragma once
#include <array>
#include <cstdint>

struct LevelEditorState {
  std::array<uint8_t, 3> flags{};
};
