/*
 * Builds a PCX picture: a 128-byte header followed by run-length coded scanlines, with one line
 * per plane for each row.
 */
#include "writers/PcxWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodePcx(int width, int height, int planes, std::span<const uint8_t> pixels) {
  if (width < 1 || height < 1 || width > 65535 || height > 65536 || (planes != 1 && planes != 3) ||
      pixels.size() < size_t(width) * size_t(height) * size_t(planes))
    return {};
  ByteWriter out;
  out.U8(10).U8(5).U8(1).U8(8);                                         // maker, version, coding, bits
  // The picture window is given as inclusive corners, hence width-1 and height-1.
  out.U16(0).U16(0).U16(static_cast<uint16_t>(width - 1)).U16(static_cast<uint16_t>(height - 1));
  out.U16(72).U16(72).Zeros(48).U8(0).U8(static_cast<uint8_t>(planes));
  out.U16(static_cast<uint16_t>(width)).U16(1).Zeros(58);
  const size_t w = size_t(width);
  std::vector<uint8_t> line(w);
  for (size_t y = 0; y < size_t(height); ++y) {
    for (size_t p = 0; p < size_t(planes); ++p) {
      for (size_t x = 0; x < w; ++x) line[x] = pixels[(y * w + x) * size_t(planes) + p];
      for (size_t x = 0; x < w;) {
        size_t run = 1;
        while (x + run < w && run < 63 && line[x + run] == line[x]) ++run;
        // The run count sits in the low six bits of a 0xC0-marked byte, which caps runs at 63. A
        // lone byte of 0xC0 or more still needs a count of 1 so a reader does not take it for a
        // marker. For example, 5,5,5,0xC8,7 gives C3 05, C1 C8, 07.
        if (run > 1 || line[x] >= 0xC0) out.U8(static_cast<uint8_t>(0xC0 | run));
        out.U8(line[x]);
        x += run;
      }
    }
  }
  return out.Take();
}

bool WritePcx(const std::string& path, int width, int height, int planes, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> bytes = EncodePcx(width, height, planes, pixels);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
