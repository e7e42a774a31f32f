// Picture decoding: stb_image for PNG, JPEG and TGA, our own PCX reader, blobs and pairs.
#include "render/Image.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <span>

#include "bytes/ByteReader.h"
#include "sys/Files.h"

namespace render {
namespace {

// The bytes that start PNG data; PngChunksFit and LoadFromMemory compare the first eight bytes
// against them.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// LoadFromMemory requires a JPEG blob's data to begin with these three bytes before it decodes.
constexpr uint8_t kJpegSignature[3] = {0xFF, 0xD8, 0xFF};

// Sides from 1 to kMaxSide inclusive pass. The check runs on the header's sizes before stb decodes
// any pixels, and again on the decoded sizes.
bool SizeAllowed(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= Image::kMaxSide && height <= Image::kMaxSide;
}

// This deleter frees the decoder's buffer through stbi_image_free on every return path, including
// Install's early false.
struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};
using StbPixels = std::unique_ptr<stbi_uc, StbFree>;

// Copies the decoder's pixels into the image; the image takes the file's own channel count
// when none was asked for.
bool Install(Image& image, StbPixels pixels, int32_t width, int32_t height, int32_t fileChannels, int32_t wanted) {
  // A null buffer (stb failed) or a size out of range installs nothing; every caller has cleared
  // the image first.
  if (!pixels || !SizeAllowed(width, height)) return false;
  // stb returns `wanted` channels per pixel when it is 1 to 4, and the file's own count when it is
  // 0, so the copy length must make the same choice. For example, a 10x10 RGB file asked for 4
  // channels gives 400 bytes.
  const int32_t channels = wanted == 0 ? fileChannels : wanted;
  if (channels < 1 || channels > 4) return false;
  const size_t size = size_t(width) * size_t(height) * size_t(channels);
  image.pixels.assign(pixels.get(), pixels.get() + size);
  image.width = width;
  image.height = height;
  image.channels = channels;
  return true;
}

bool ValidWanted(int32_t wanted) { return wanted >= 0 && wanted <= 4; }

// Decodes from memory, asking the size first.
bool DecodeBytes(std::span<const uint8_t> bytes, int32_t wanted, Image& image) {
  // stb takes an int length; anything that large is far above the side limit anyway.
  if (bytes.size() > size_t(INT32_MAX) || !PngChunksFit(bytes)) return false;
  const auto length = static_cast<int>(bytes.size());
  int w = 0, h = 0, n = 0;
  // Reading the header first rejects a picture whose declared sides exceed the limit before stb
  // allocates its pixels.
  if (!stbi_info_from_memory(bytes.data(), length, &w, &h, &n) || !SizeAllowed(w, h)) return false;
  StbPixels pixels(stbi_load_from_memory(bytes.data(), length, &w, &h, &n, wanted));
  return Install(image, std::move(pixels), w, h, n, wanted);
}

std::string Suffixed(const std::string& base, const char* suffix) { return base + suffix; }

// Decodes a whole file read into memory, checked as any other bytes.
bool LoadOpenFile(const std::string& path, int32_t wanted, Image& image) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) return false;
  return DecodeBytes(bytes, wanted, image);
}

}  // namespace

// stb grows its buffer for a PNG's image data to the length a chunk declares before it reads
// the chunk, so a few bytes declaring a gigabyte made it allocate one. Every chunk up to the
// end chunk must be read whole for a PNG to decode, so one that declares more bytes than are
// left could never decode.
bool PngChunksFit(std::span<const uint8_t> bytes) {
  // Bytes that are not PNG pass unchecked, and stb decides whether they decode.
  if (bytes.size() < 8 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin())) return true;
  const auto be32 = [&bytes](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  // Chunks start after the eight-byte signature. Each has a four-byte big-endian length, a
  // four-byte type, its data and a four-byte check sum.
  size_t at = 8;
  // With fewer than 8 bytes left, the truncated stream is left to stb to reject.
  while (bytes.size() - at >= 8) {
    const uint32_t length = be32(at);
    // Reaching the end chunk stops the walk with success; anything after it is not examined.
    if (std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                   "IEND"))
      return true;
    at += 8;
    // Trace: a first chunk of 13 bytes moves at from 8 to 16 and needs 13 bytes left. At then
    // moves to 29, and past the check sum to 33, where the next chunk's header is read.
    if (length > bytes.size() - at) return false;
    at += length;
    if (bytes.size() - at < 4) return true;
    at += 4;  // the chunk's check sum
  }
  return true;
}

// shrink_to_fit releases the buffer, so a cleared image holds no pixel memory.
void Image::Clear() {
  height = width = channels = 0;
  pixels.clear();
  pixels.shrink_to_fit();
}

bool Image::LoadFile(const std::string& path, int32_t wantedChannels) {
  Clear();
  // Channel counts outside 0 to 4 are rejected before any file is touched; 0 keeps the file's own
  // count.
  if (!ValidWanted(wantedChannels)) return false;
  return LoadOpenFile(path, wantedChannels, *this);
}

bool Image::LoadByBaseName(const std::string& base, int32_t wantedChannels) {
  Clear();
  if (!ValidWanted(wantedChannels)) return false;
  // The first suffix that decodes wins, so a base with both a .jpg and a .png loads the .jpg.
  for (const char* suffix : {".jpg", ".png", ".tga"}) {
    if (LoadOpenFile(Suffixed(base, suffix), wantedChannels, *this)) return true;
  }
  // PCX is tried only for one channel (base.pcx, one plane) or three (base-b.pcx, three planes);
  // any other count, including 0 and 4, fails here.
  if (wantedChannels == 1) return LoadPcxImage(Suffixed(base, ".pcx"), *this);
  if (wantedChannels == 3) return LoadPcxImageB(base, *this);
  return false;
}

bool Image::LoadColorAlphaPair(const std::string& base) {
  Clear();
  Image colour;
  // Colour is always decoded as four channels so its alpha byte can be written in place. With
  // neither -rgb file present, the whole pair comes from PCX files instead.
  if (!LoadOpenFile(Suffixed(base, "-rgb.jpg"), 4, colour) && !LoadOpenFile(Suffixed(base, "-rgb.png"), 4, colour)) {
    return LoadPcxColorAlphaPair(base, *this);
  }
  Image alpha;
  // The alpha file may be in a different format from the colour file; the .jpg is tried first.
  const bool hasAlpha =
      LoadOpenFile(Suffixed(base, "-a.jpg"), 1, alpha) || LoadOpenFile(Suffixed(base, "-a.png"), 1, alpha);
  const bool sameSize = hasAlpha && alpha.width == colour.width && alpha.height == colour.height;
  const size_t count = size_t(colour.width) * size_t(colour.height);
  // An alpha picture that is missing or a different size makes the result opaque: every alpha byte
  // is 255.
  for (size_t i = 0; i < count; ++i) colour.pixels[i * 4 + 3] = sameSize ? alpha.pixels[i] : 255;
  *this = std::move(colour);
  return true;
}

bool Image::LoadFromMemory(std::span<const uint8_t> blob, int32_t wantedChannels) {
  Clear();
  // A blob needs a tag byte and at least one byte of data behind it.
  if (!ValidWanted(wantedChannels) || blob.size() < 2) return false;
  std::span<const uint8_t> encoded = blob.subspan(1);
  std::span<const uint8_t> signature;
  if (blob[0] == kPng) {
    signature = kPngSignature;
  } else if (blob[0] == kJpeg) {
    signature = kJpegSignature;
  } else {
    return false;
  }
  // The data after the tag must start with the tagged format's signature, so a tag naming one
  // format on data of the other fails without decoding.
  if (encoded.size() < signature.size() || !std::equal(signature.begin(), signature.end(), encoded.begin()))
    return false;
  return DecodeBytes(encoded, wantedChannels, *this);
}

bool Image::LoadFromStream(ByteReader& stream, int32_t wantedChannels) {
  Clear();
  const uint32_t length = stream.U32();
  // A zero length, or a reader that fails while reading the length, leaves the image empty and
  // gives false.
  if (stream.Failed() || length == 0) return false;
  std::span<const uint8_t> blob = stream.Take(length);
  if (stream.Failed()) return false;
  return LoadFromMemory(blob, wantedChannels);
}

bool Image::MergeAlpha(Image& colour, const Image& alpha) {
  // Only a 3-channel colour and a 1-channel alpha of equal size merge; on any false return the
  // colour is unchanged.
  if (colour.Empty() || colour.channels != 3 || alpha.Empty() || alpha.channels != 1 ||
      colour.width != alpha.width || colour.height != alpha.height)
    return false;
  const size_t count = size_t(colour.width) * size_t(colour.height);
  // This rejects pixel buffers that are shorter than their sides claim.
  if (colour.pixels.size() < count * 3 || alpha.pixels.size() < count) return false;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    rgba[i * 4 + 0] = colour.pixels[i * 3 + 0];
    rgba[i * 4 + 1] = colour.pixels[i * 3 + 1];
    rgba[i * 4 + 2] = colour.pixels[i * 3 + 2];
    rgba[i * 4 + 3] = alpha.pixels[i];
  }
  colour.pixels = std::move(rgba);
  colour.channels = 4;
  return true;
}

std::vector<uint8_t> HeightToNormalMap(std::span<const uint8_t> heights, int32_t width, int32_t height) {
  // Bad sides or too few heights give an empty vector.
  if (width < 1 || height < 1 || heights.size() < size_t(width) * size_t(height)) return {};
  const size_t w = size_t(width);
  const size_t h = size_t(height);
  std::vector<uint8_t> out(w * h * 4);
  const auto at = [&](size_t x, size_t y) { return double(heights[y * w + x]); };
  // z depends only on the sides: 256x256 gives 2/256 + 2/256 = 0.015625. Smaller pictures get a
  // larger z, so the same height step gives a flatter normal.
  const float nz = static_cast<float>(2.0 / width + 2.0 / height);
  for (size_t y = 0; y < h; ++y) {
    // Neighbours wrap around the edges: row 0 reads the last row as the one above, and the last
    // column reads column 0 as its right neighbour.
    const size_t up = (y + h - 1) % h;
    const size_t down = (y + 1) % h;
    for (size_t x = 0; x < w; ++x) {
      const size_t left = (x + w - 1) % w;
      const size_t right = (x + 1) % w;
      // Slope example: a right neighbour 128 above the left one gives 128 * 0.05 / 128 = 0.05
      // before normalising.
      float nx = static_cast<float>((at(right, y) - at(left, y)) * 0.05 * (1.0 / 128.0));
      float ny = static_cast<float>((at(x, down) - at(x, up)) * 0.05 * (1.0 / 128.0));
      float z = nz;
      const float length = std::sqrt(nx * nx + ny * ny + z * z);
      if (std::fabs(length) < 0.0001f) {
        nx = ny = z = 0.0f;
      } else {
        nx /= length;
        ny /= length;
        z /= length;
      }
      uint8_t* p = &out[(y * w + x) * 4];
      // This maps -1..1 to 1..255: a flat spot, with normal (0, 0, 1), stores 128, 128, 255.
      p[0] = static_cast<uint8_t>(static_cast<int>(nx * 127.0f + 128.0f));
      p[1] = static_cast<uint8_t>(static_cast<int>(ny * 127.0f + 128.0f));
      p[2] = static_cast<uint8_t>(static_cast<int>(z * 127.0f + 128.0f));
      // The alpha byte keeps the original height.
      p[3] = heights[y * w + x];
    }
  }
  return out;
}

bool DecodePcx(std::span<const uint8_t> bytes, int32_t planes, Image& out) {
  out.Clear();
  // The PCX header is 128 bytes, and only one or three planes are decoded.
  if ((planes != 1 && planes != 3) || bytes.size() < 128) return false;
  ByteReader header(bytes.first(128));
  // Only three header fields are read: yMin at offset 6, yMax at 10 and bytes per line at 66. The
  // width is the bytes per line, not the x range.
  header.Seek(6);
  const uint16_t yMin = header.U16();
  header.Seek(10);
  const uint16_t yMax = header.U16();
  header.Seek(66);
  const uint16_t bytesPerLine = header.U16();
  // For example, yMin 0 and yMax 63 give 64 rows; a yMax below yMin gives 0 or less, which
  // SizeAllowed rejects.
  const int32_t height = int32_t(yMax) - int32_t(yMin) + 1;
  const int32_t width = bytesPerLine;
  if (!SizeAllowed(width, height)) return false;

  // The samples in file order: per scanline, `planes` lines of `width` bytes.
  const size_t total = size_t(width) * size_t(height) * size_t(planes);
  std::vector<uint8_t> samples(total, 0);
  size_t filled = 0;
  size_t pos = 128;
  // Run-length data: a byte of 0xC0 or above carries a count in its low six bits, and the next
  // byte is the value; any other byte is one literal sample. Runs are clipped to what is left to
  // fill, a count byte at the very end stops decoding, and samples the data never reaches stay 0.
  while (filled < total && pos < bytes.size()) {
    const uint8_t b = bytes[pos++];
    size_t run = 1;
    uint8_t value = b;
    // For example, 0xC5 then 0x10 gives five samples of 0x10.
    if (b >= 0xC0) {
      if (pos >= bytes.size()) break;
      run = b & 0x3F;
      value = bytes[pos++];
    }
    run = std::min(run, total - filled);
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
    filled += run;
  }

  if (planes == 1) {
    out.pixels = std::move(samples);
  } else {
    out.pixels.assign(total, 0);
    const size_t w = size_t(width);
    for (size_t y = 0; y < size_t(height); ++y) {
      // Each scanline holds its red line, then its green line, then its blue line. With a width of
      // 4, pixel 1 takes line bytes 1, 5 and 9.
      const uint8_t* line = &samples[y * w * 3];
      uint8_t* row = &out.pixels[y * w * 3];
      for (size_t x = 0; x < w; ++x) {
        row[x * 3 + 0] = line[x];
        row[x * 3 + 1] = line[w + x];
        row[x * 3 + 2] = line[2 * w + x];
      }
    }
  }
  out.width = width;
  out.height = height;
  out.channels = planes;
  return true;
}

namespace {
bool LoadPcxFile(const std::string& path, int32_t planes, Image& out) {
  out.Clear();
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) return false;
  return DecodePcx(bytes, planes, out);
}
}  // namespace

bool LoadPcxImage(const std::string& path, Image& out) { return LoadPcxFile(path, 1, out); }

bool LoadPcxImageB(const std::string& base, Image& out) { return LoadPcxFile(base + "-b.pcx", 3, out); }

bool LoadPcxColorAlphaPair(const std::string& base, Image& out) {
  Image colour;
  // If the colour file fails, out is cleared and the result is false.
  if (!LoadPcxFile(base + "-rgb.pcx", 3, colour)) {
    out.Clear();
    return false;
  }
  Image alpha;
  // An alpha file that is missing or a different size leaves every alpha byte at 255.
  const bool sameSize =
      LoadPcxFile(base + "-a.pcx", 1, alpha) && alpha.width == colour.width && alpha.height == colour.height;
  const size_t count = size_t(colour.width) * size_t(colour.height);
  // out is cleared only after both files have been read.
  out.Clear();
  out.pixels.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    out.pixels[i * 4 + 0] = colour.pixels[i * 3 + 0];
    out.pixels[i * 4 + 1] = colour.pixels[i * 3 + 1];
    out.pixels[i * 4 + 2] = colour.pixels[i * 3 + 2];
    out.pixels[i * 4 + 3] = sameSize ? alpha.pixels[i] : 255;
  }
  out.width = colour.width;
  out.height = colour.height;
  out.channels = 4;
  return true;
}

}  // namespace render
