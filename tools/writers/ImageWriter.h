// Writers of pictures: PNG, JPEG and TGA files, image blobs (a format byte and an encoded
// PNG or JPEG) and colour/alpha pairs. The skin compiler writes its PNG files through here.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

// `pixels` holds width x height x channels bytes (1 to 4 channels). Empty on bad input.
std::vector<uint8_t> EncodePng(int width, int height, int channels, std::span<const uint8_t> pixels);
std::vector<uint8_t> EncodeJpeg(int width, int height, int channels, std::span<const uint8_t> pixels,
                                int quality = 95);
std::vector<uint8_t> EncodeTga(int width, int height, int channels, std::span<const uint8_t> pixels);

enum class BlobFormat : uint8_t { Png = 1, Jpeg = 2 };
// A blob: the format byte and the encoded file.
std::vector<uint8_t> MakeImageBlob(BlobFormat format, int width, int height, int channels,
                                   std::span<const uint8_t> pixels);
// A blob as it is stored in model files and texture sets: u32 length, then the blob. An
// empty blob writes a length of 0 (no picture).
void AppendBlobBlock(std::vector<uint8_t>& out, std::span<const uint8_t> blob);

bool WritePng(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels);
bool WriteJpeg(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels);
bool WriteTga(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels);
// "<base>-rgb.png" (RGB) and "<base>-a.png" (grey) from an RGBA picture.
bool WriteColorAlphaPair(const std::string& base, int width, int height, std::span<const uint8_t> rgba);

}  // namespace content
