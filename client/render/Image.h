// Decoded pictures: files found by base name, colour and alpha pairs, blobs inside package
// and model files, PCX files, and height maps turned into normal maps. Nothing here touches
// OpenGL; the callers upload the pixels.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ByteReader;

namespace render {

struct Image {
  // No side of a decoded picture may be larger; a bigger one is refused before decoding.
  static constexpr int32_t kMaxSide = 8192;
  // Blob format bytes.
  static constexpr uint8_t kPng = 1;
  static constexpr uint8_t kJpeg = 2;

  int32_t height = 0;
  int32_t width = 0;
  int32_t channels = 0;         // 1 grey or alpha, 2 grey and alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // rows from the first decoded one, channels interleaved

  bool Empty() const { return pixels.empty(); }
  void Clear();

  // One picture file decoded with the requested channel count (0: the file's own). The
  // size is asked first, so an oversized picture is refused without decoding it.
  bool LoadFile(const std::string& path, int32_t wantedChannels);
  // "<base>.jpg", else ".png", else ".tga", else the PCX readers (1 channel: "<base>.pcx";
  // 3 channels: "<base>-b.pcx").
  bool LoadByBaseName(const std::string& base, int32_t wantedChannels);
  // "<base>-rgb.jpg|png" as 4 channels with "<base>-a.jpg|png" as its alpha when both have
  // one size (else alpha 255); else the PCX pair. Always 4 channels.
  bool LoadColorAlphaPair(const std::string& base);
  // A blob: a format byte (1 PNG, 2 JPEG) and an encoded file carrying that format's
  // signature. Fewer than 2 bytes, another format byte or a missing signature is refused.
  bool LoadFromMemory(std::span<const uint8_t> blob, int32_t wantedChannels);
  // A u32 length and that many bytes of blob; a length of 0 or one past the bytes left gives
  // false (the reader fails on the latter, having read nothing of the blob).
  bool LoadFromStream(ByteReader& stream, int32_t wantedChannels);

  // Makes a 4-channel image of a 3-channel colour image and a 1-channel alpha image of the
  // same size. False and nothing changed otherwise.
  static bool MergeAlpha(Image& colour, const Image& alpha);
};

// False for PNG bytes (with their signature) one of whose chunks before the end chunk declares
// more bytes than follow it: they cannot decode, and are refused before the decoder would
// reserve the declared length. True for anything else, which the decoder judges.
bool PngChunksFit(std::span<const uint8_t> bytes);

// A one-channel height map as an RGBA normal map (R, G, B the normal, A the height); empty
// for a size below 1 or a buffer smaller than width x height.
std::vector<uint8_t> HeightToNormalMap(std::span<const uint8_t> heights, int32_t width, int32_t height);

// PCX pictures, 8 bits per sample, run-length coded. `planes` is 1 (one channel) or 3 (red,
// green and blue lines per scanline, giving 3 channels). A file cut short after its
// 128-byte header is read as far as it goes and the rest is 0; a shorter one, a size below 1
// or above 8,192 per side is refused.
bool DecodePcx(std::span<const uint8_t> bytes, int32_t planes, Image& out);
bool LoadPcxImage(const std::string& path, Image& out);
bool LoadPcxImageB(const std::string& base, Image& out);
// "<base>-rgb.pcx" with "<base>-a.pcx" as alpha; alpha 255 when that file is missing,
// damaged or of another size.
bool LoadPcxColorAlphaPair(const std::string& base, Image& out);

}  // namespace render
