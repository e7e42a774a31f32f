// The level editor's flags; while one exists the level editor is open.
#pragma once
#include <array>
#include <cstdint>

#include "sys/Rand15.h"

struct LevelEditorState {
  // A left-button stroke is running; a right-button stroke is running; the grid display is on.
  std::array<uint8_t, 3> flags{};
  // The brush's draws (density and random rotations).
  sys::Rand15 draws{1};
  // The ground or its objects changed since the minimap's terrain picture was drawn: the
  // picture is drawn again when the stroke ends.
  bool terrainChanged = false;
};
