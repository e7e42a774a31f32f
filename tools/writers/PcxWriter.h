// Writer of PCX pictures with 8 bits per sample, run-length coded, of 1 or 3 planes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

// `pixels`: width x height x planes bytes, channels interleaved (grey, or red, green, blue);
// written as per-scanline plane lines. Empty on bad input.
std::vector<uint8_t> EncodePcx(int width, int height, int planes, std::span<const uint8_t> pixels);
bool WritePcx(const std::string& path, int width, int height, int planes, std::span<const uint8_t> pixels);

}  // namespace content
