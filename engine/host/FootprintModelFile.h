// Reading the footprint part of a model file: a 5-byte head and a u32 (not checked), the
// height (f32), the size N (u8) and mask 0 (N x N bytes, row by row). The meshes and images
// after it are the client's and are not read.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "host/FileText.h"
#include "sim/FootprintModel.h"

// The name that stands for "no model".
inline constexpr char kNoModelName[] = ".";

// Fills `out` (used, with all eight masks) from a model file image. A file too short for
// its mask is refused: `out` is unchanged and `error` says why.
bool ReadFootprintModel(std::span<const uint8_t> bytes, FootprintModel& out, std::string& error);

// Loads the model named `name` (resolved against `folder`) through `read` (empty: from the
// file system). The name "." and a file that cannot be opened give an unused model and
// succeed; a damaged file fails, its path in `error`.
bool LoadFootprintModel(const std::string& folder, const std::string& name, FootprintModel& out, std::string& error,
                        const filetext::BytesReader& read = {});
