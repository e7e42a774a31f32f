/*
 * Encodes raw pixel buffers to PNG, JPEG or TGA in memory through stb_image_write's callback
 * writers. Each encoder checks its input with Valid and returns an empty vector on bad input or
 * encoder failure. The Write functions treat empty as failure before saving. MakeImageBlob
 * prefixes a format byte, AppendBlobBlock frames a blob with its length, and WriteColorAlphaPair
 * splits RGBA into two PNG files.
 */
#include "writers/ImageWriter.h"

#include <stb/stb_image_write.h>

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {
namespace {

// Callback for the stb writers: context is the output vector, and each chunk the encoder emits is
// appended in order.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

bool Valid(int width, int height, int channels, std::span<const uint8_t> pixels) {
  // The buffer may be longer than needed, since only the first width x height x channels bytes are
  // read; for example, 2 x 3 x 4 needs at least 24.
  return width > 0 && height > 0 && channels >= 1 && channels <= 4 &&
         pixels.size() >= size_t(width) * size_t(height) * size_t(channels);
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, int channels, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out;
  if (!Valid(width, height, channels, pixels)) return out;
  // The stride is one tightly packed row of width x channels bytes; a failed encode clears any
  // partial output so callers see empty.
  if (!stbi_write_png_to_func(Append, &out, width, height, channels, pixels.data(), width * channels)) out.clear();
  return out;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, int channels, std::span<const uint8_t> pixels, int quality) {
  std::vector<uint8_t> out;
  if (!Valid(width, height, channels, pixels)) return out;
  if (!stbi_write_jpg_to_func(Append, &out, width, height, channels, pixels.data(), quality)) out.clear();
  return out;
}

std::vector<uint8_t> EncodeTga(int width, int height, int channels, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> out;
  if (!Valid(width, height, channels, pixels)) return out;
  if (!stbi_write_tga_to_func(Append, &out, width, height, channels, pixels.data())) out.clear();
  return out;
}

std::vector<uint8_t> MakeImageBlob(BlobFormat format, int width, int height, int channels,
                                   std::span<const uint8_t> pixels) {
  // Any format other than Png is encoded as JPEG at the default quality of 95.
  std::vector<uint8_t> encoded = format == BlobFormat::Png ? EncodePng(width, height, channels, pixels)
                                                           : EncodeJpeg(width, height, channels, pixels);
  if (encoded.empty()) return encoded;
  // The blob's first byte is 1 for PNG or 2 for JPEG, followed by the encoded file.
  encoded.insert(encoded.begin(), static_cast<uint8_t>(format));
  return encoded;
}

void AppendBlobBlock(std::vector<uint8_t>& out, std::span<const uint8_t> blob) {
  ByteWriter w(out);
  w.U32(static_cast<uint32_t>(blob.size()));
  w.Raw(blob);
}

bool WritePng(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> bytes = EncodePng(width, height, channels, pixels);
  return !bytes.empty() && SaveBytes(path, bytes);
}

bool WriteJpeg(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> bytes = EncodeJpeg(width, height, channels, pixels);
  return !bytes.empty() && SaveBytes(path, bytes);
}

bool WriteTga(const std::string& path, int width, int height, int channels, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> bytes = EncodeTga(width, height, channels, pixels);
  return !bytes.empty() && SaveBytes(path, bytes);
}

bool WriteColorAlphaPair(const std::string& base, int width, int height, std::span<const uint8_t> rgba) {
  if (!Valid(width, height, 4, rgba)) return false;
  const size_t count = size_t(width) * size_t(height);
  std::vector<uint8_t> rgb(count * 3);
  std::vector<uint8_t> alpha(count);
  // Pixel i sits at i x 4 in the RGBA buffer; its colour goes to i x 3 and its alpha to i.
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
    alpha[i] = rgba[i * 4 + 3];
  }
  // The alpha file is written only when the colour file succeeded.
  return WritePng(base + "-rgb.png", width, height, 3, rgb) && WritePng(base + "-a.png", width, height, 1, alpha);
}

}  // namespace content
