// Pictures: search order by base name, colour and alpha pairs, blobs, PCX and normal maps.
// Every file is written by our own writers; expected pixels come from the written inputs.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "render/Image.h"
#include "writers/ImageWriter.h"
#include "writers/PcxWriter.h"

using render::Image;
using testing_support::TempDir;

namespace {

// A w x h picture of `channels` channels whose bytes follow a simple pattern.
std::vector<uint8_t> Pattern(int w, int h, int channels, int seed = 0) {
  // Byte i is i x 37 + seed x 11 + 5, cut to 8 bits, so neighbouring bytes differ and any channel
  // mix-up shows; seed 0 starts 5, 42, 79 and seed 2 starts 27.
  std::vector<uint8_t> p(size_t(w) * h * channels);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 37 + seed * 11 + 5);
  return p;
}

std::vector<uint8_t> Solid(int w, int h, std::vector<uint8_t> colour) {
  // The colour's length sets the channel count: {250, 10, 10} repeated over 8 x 8 pixels gives 192
  // bytes.
  std::vector<uint8_t> p;
  for (int i = 0; i < w * h; ++i) p.insert(p.end(), colour.begin(), colour.end());
  return p;
}

TEST(Image, JpegWinsOverPngOfTheSameBase) {
  TempDir dir;
  ASSERT_TRUE(content::WriteJpeg(dir / "pic.jpg", 8, 8, 3, Solid(8, 8, {250, 10, 10})));
  ASSERT_TRUE(content::WritePng(dir / "pic.png", 8, 8, 3, Solid(8, 8, {10, 10, 250})));
  Image image;
  // Both files share the base name pic, and the red check shows the JPEG was taken. The bounds are
  // loose (over 200, under 60) because JPEG is lossy.
  ASSERT_TRUE(image.LoadByBaseName(dir / "pic", 3));
  ASSERT_EQ(image.channels, 3);
  EXPECT_GT(image.pixels[0], 200) << "the red JPEG";
  EXPECT_LT(image.pixels[2], 60);
}

TEST(Image, PngAndTgaDecodeExactlyWithRequestedOrOwnChannels) {
  TempDir dir;
  const std::vector<uint8_t> rgba = Pattern(5, 3, 4);
  ASSERT_TRUE(content::WritePng(dir / "a.png", 5, 3, 4, rgba));
  ASSERT_TRUE(content::WriteTga(dir / "b.tga", 5, 3, 4, rgba));
  for (const char* base : {"a", "b"}) {
    Image image;
    // Channel count 0 asks for the file's own count, which is 4 here.
    ASSERT_TRUE(image.LoadByBaseName(dir / base, 0)) << base;
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.channels, 4) << "the file's own count";
    EXPECT_EQ(image.pixels, rgba) << base;
    ASSERT_TRUE(image.LoadByBaseName(dir / base, 3));
    ASSERT_EQ(image.pixels.size(), 5u * 3 * 3);
    // With 3 channels requested, alpha is dropped: pixel i's green sits at i x 3 + 1 in the result
    // and at i x 4 + 1 in the RGBA input, for the 15 = 5 x 3 pixels.
    for (size_t i = 0; i < 15; ++i) ASSERT_EQ(image.pixels[i * 3 + 1], rgba[i * 4 + 1]) << i;
  }
  Image missing;
  // A base name with no file behind it gives false and leaves the image empty.
  EXPECT_FALSE(missing.LoadByBaseName(dir / "none", 3));
  EXPECT_TRUE(missing.Empty());
}

TEST(Image, OversizedPictureIsRefusedBeforeDecoding) {
  TempDir dir;
  // 8193 is one past the largest accepted side. The 8192-wide edge.png still loads, and the memory
  // path refuses the same width, so the limit holds for both files and blobs.
  const std::vector<uint8_t> wide(8193, 7);
  ASSERT_TRUE(content::WritePng(dir / "wide.png", 8193, 1, 1, wide));
  ASSERT_TRUE(content::WritePng(dir / "edge.png", 8192, 1, 1, wide));
  Image image;
  EXPECT_FALSE(image.LoadByBaseName(dir / "wide", 1));
  EXPECT_TRUE(image.LoadByBaseName(dir / "edge", 1));
  EXPECT_FALSE(image.LoadFromMemory(content::MakeImageBlob(content::BlobFormat::Png, 8193, 1, 1, wide), 1));
}

TEST(Image, ColorAlphaPairTakesAlphaOfTheSameSizeOnly) {
  TempDir dir;
  const std::vector<uint8_t> rgba = Pattern(4, 2, 4);
  // The writer splits RGBA into a colour file and an alpha file, and loading the pair must rebuild
  // the same four channels.
  ASSERT_TRUE(content::WriteColorAlphaPair(dir / "pair", 4, 2, rgba));
  Image image;
  ASSERT_TRUE(image.LoadColorAlphaPair(dir / "pair"));
  EXPECT_EQ(image.channels, 4);
  EXPECT_EQ(image.pixels, rgba);

  ASSERT_TRUE(content::WritePng(dir / "odd-rgb.png", 4, 2, 3, Pattern(4, 2, 3)));
  // The alpha is 3 wide against a colour 4 wide, so it is ignored. The load still succeeds, and
  // each of the 8 pixels gets alpha 255.
  ASSERT_TRUE(content::WritePng(dir / "odd-a.png", 3, 2, 1, Pattern(3, 2, 1)));
  ASSERT_TRUE(image.LoadColorAlphaPair(dir / "odd"));
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(image.pixels[i * 4 + 3], 255) << i;
  EXPECT_FALSE(image.LoadColorAlphaPair(dir / "absent"));
}

TEST(Image, BlobsCarryTheirFormatsSignature) {
  const std::vector<uint8_t> rgb = Pattern(3, 2, 3);
  Image image;
  // A blob's first byte tags its format, 1 for PNG and 2 for JPEG as used here. The PNG decodes
  // exactly; the lossy JPEG only has its width checked.
  ASSERT_TRUE(image.LoadFromMemory(content::MakeImageBlob(content::BlobFormat::Png, 3, 2, 3, rgb), 3));
  EXPECT_EQ(image.pixels, rgb);
  ASSERT_TRUE(image.LoadFromMemory(content::MakeImageBlob(content::BlobFormat::Jpeg, 3, 2, 3, rgb), 3));
  EXPECT_EQ(image.width, 3);

  std::vector<uint8_t> png = content::MakeImageBlob(content::BlobFormat::Png, 3, 2, 3, rgb);
  std::vector<uint8_t> jpeg = content::MakeImageBlob(content::BlobFormat::Jpeg, 3, 2, 3, rgb);
  // The tag and the data's signature must agree: PNG bytes tagged 2, JPEG bytes tagged 1, and tag
  // 3 are all refused.
  std::vector<uint8_t> swapped = png;
  swapped[0] = 2;  // a PNG called a JPEG
  EXPECT_FALSE(image.LoadFromMemory(swapped, 3));
  swapped = jpeg;
  swapped[0] = 1;
  EXPECT_FALSE(image.LoadFromMemory(swapped, 3));
  swapped[0] = 3;
  EXPECT_FALSE(image.LoadFromMemory(swapped, 3));
  EXPECT_FALSE(image.LoadFromMemory(std::vector<uint8_t>{1}, 3)) << "under 2 bytes";
  EXPECT_FALSE(image.LoadFromMemory({}, 3));
  // The failed loads leave the image empty, even though earlier loads into it succeeded.
  EXPECT_TRUE(image.Empty());
}

// A PNG whose image data chunk declares far more bytes than the picture holds is refused
// before the decoder reserves that length (it grew its buffer to 1.3 GB for a 79-byte
// picture); a whole PNG, one with bytes after its end chunk, and other formats still pass.
TEST(Image, PngChunkPassingTheEndIsRefusedBeforeDecoding) {
  const std::vector<uint8_t> rgb = Pattern(3, 2, 3);
  const std::vector<uint8_t> blob = content::MakeImageBlob(content::BlobFormat::Png, 3, 2, 3, rgb);
  // subspan(1) drops the blob's format byte, leaving the bare PNG.
  const std::span<const uint8_t> png = std::span(blob).subspan(1);
  // The chunk after the 8-byte signature and the 25-byte header chunk is the image data.
  ASSERT_GE(png.size(), 8u + 25 + 8);
  // The 8-byte signature plus the 25-byte header chunk (length, type, 13 data bytes, check sum)
  // put the next chunk's 4-byte length at 33..36 and its type at 37..40.
  ASSERT_TRUE(std::equal(png.begin() + 37, png.begin() + 41, "IDAT"));
  EXPECT_TRUE(render::PngChunksFit(png));

  struct Case {
    const char* what;
    uint32_t dataLength;  // written over the image data chunk's length
    size_t cut;           // bytes kept (0: all)
    bool fits;
  };
  // PNG stores chunk lengths big-endian.
  const uint32_t own = uint32_t{png[33]} << 24 | uint32_t{png[34]} << 16 | uint32_t{png[35]} << 8 | png[36];
  // png.size() - 41 counts every byte after the chunk type, so adding 1 declares a chunk that ends
  // one byte past the file. Cut 45 keeps only 4 bytes of image data. The last case lacks two bytes
  // of the final check sum and is still expected to fit.
  const Case cases[] = {
      {"whole", own, 0, true},
      {"a gigabyte declared", 0x50000016u, 0, false},
      {"one byte more than there is", static_cast<uint32_t>(png.size() - 41 + 1), 0, false},
      {"cut inside the image data", own, 45, false},
      {"cut before the end chunk's check sum", own, png.size() - 2, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(png.begin(), png.end());
    // Writes dataLength big-endian over bytes 33..36, with i = 0 taking bits 24..31.
    for (int i = 0; i < 4; ++i) bytes[33 + i] = static_cast<uint8_t>(c.dataLength >> (24 - 8 * i));
    if (c.cut != 0) bytes.resize(c.cut);
    EXPECT_EQ(render::PngChunksFit(bytes), c.fits) << c.what;
    // Only the refused cases go on to test both load paths.
    if (c.fits) continue;
    std::vector<uint8_t> asBlob{1};
    asBlob.insert(asBlob.end(), bytes.begin(), bytes.end());
    Image image;
    EXPECT_FALSE(image.LoadFromMemory(asBlob, 3)) << c.what;
    // The same bytes read from a file must also fail and leave the image empty.
    testing_support::WriteFile(dir / "bad.png", bytes);
    EXPECT_FALSE(image.LoadFile(dir / "bad.png", 3)) << c.what;
    EXPECT_TRUE(image.Empty());
  }

  std::vector<uint8_t> trailing(png.begin(), png.end());
  // A fake chunk after the end chunk declares a huge length. It is never read, so both the check
  // and the full load pass.
  trailing.insert(trailing.end(), {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'});
  EXPECT_TRUE(render::PngChunksFit(trailing)) << "what follows the end chunk is not read";
  testing_support::WriteFile(dir / "trailing.png", trailing);
  Image image;
  ASSERT_TRUE(image.LoadFile(dir / "trailing.png", 3));
  EXPECT_EQ(image.pixels, rgb);
  // Bytes without the PNG signature pass the check, which leaves them to the other decoders.
  EXPECT_TRUE(render::PngChunksFit(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0, 0, 0, 0, 0, 0x7F})) << "not a PNG";
}

TEST(Image, StreamBlobOfLengthZeroOrPastTheEndGivesFalse) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  // A length of 0 followed by one stray byte.
  w.U32(0).U8(9);
  ByteReader empty(bytes);
  Image image;
  // A zero-length blob is refused without failing the reader, which stops right after the 4-byte
  // length and leaves the 9 unread.
  EXPECT_FALSE(image.LoadFromStream(empty, 3));
  EXPECT_TRUE(empty.Ok());
  EXPECT_EQ(empty.Position(), 4u) << "nothing after the length is read";

  const std::vector<uint8_t> blob = content::MakeImageBlob(content::BlobFormat::Png, 2, 2, 1, Pattern(2, 2, 1));
  std::vector<uint8_t> stream;
  // AppendBlobBlock puts the blob behind its length, the form LoadFromStream reads.
  content::AppendBlobBlock(stream, blob);
  ByteReader whole(stream);
  ASSERT_TRUE(image.LoadFromStream(whole, 1));
  EXPECT_TRUE(whole.AtEnd());
  // Every shorter prefix, from 0 bytes up to one short of the whole, is refused and leaves the
  // reader failed.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    ByteReader r(stream.data(), cut);
    EXPECT_FALSE(image.LoadFromStream(r, 1)) << cut;
    EXPECT_TRUE(r.Failed()) << cut;
  }
}

TEST(Image, MergeAlphaNeedsThreeChannelsAndOneSize) {
  Image colour;
  colour.width = 2;
  colour.height = 1;
  colour.channels = 3;
  colour.pixels = {1, 2, 3, 4, 5, 6};
  Image alpha;
  alpha.width = 2;
  alpha.height = 1;
  alpha.channels = 1;
  alpha.pixels = {7, 8};
  // Each RGB triple gets one alpha byte after it: pixel 0 becomes 1, 2, 3, 7 and pixel 1 becomes
  // 4, 5, 6, 8.
  ASSERT_TRUE(Image::MergeAlpha(colour, alpha));
  EXPECT_EQ(colour.pixels, (std::vector<uint8_t>{1, 2, 3, 7, 4, 5, 6, 8}));
  EXPECT_FALSE(Image::MergeAlpha(colour, alpha)) << "already 4 channels";
  EXPECT_EQ(colour.channels, 4);
}

TEST(Image, HeightToNormalMapWrapsAroundTheEdges) {
  // 4 x 1 heights 0, 64, 128, 192: nx = (h(x+1) - h(x-1)) x 0.05 / 128, nz = 2/4 + 2/1.
  const std::vector<uint8_t> heights{0, 64, 128, 192};
  // At x = 0 the left neighbour wraps to h(3) = 192, so nx = (64 - 192) x 0.05 / 128 = -0.05 and
  // lands at 125, just under the flat 128. At x = 1, (128 - 0) gives +0.05, hence 130. The fourth
  // byte keeps the height.
  const std::vector<uint8_t> normals = render::HeightToNormalMap(heights, 4, 1);
  ASSERT_EQ(normals.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(normals.begin(), normals.begin() + 4), (std::vector<uint8_t>{125, 128, 254, 0}));
  EXPECT_EQ(std::vector<uint8_t>(normals.begin() + 4, normals.begin() + 8), (std::vector<uint8_t>{130, 128, 254, 64}));
  // A single pixel is its own neighbour on every side, so it is flat (128, 128, 255) and keeps 77
  // as alpha.
  const std::vector<uint8_t> one = render::HeightToNormalMap(std::vector<uint8_t>{77}, 1, 1);
  EXPECT_EQ(one, (std::vector<uint8_t>{128, 128, 255, 77}));
  // Width 0, or fewer heights than width x height, gives an empty result.
  EXPECT_TRUE(render::HeightToNormalMap(heights, 0, 1).empty());
  EXPECT_TRUE(render::HeightToNormalMap(heights, 4, 2).empty()) << "too few heights";
}

// ---- PCX ---------------------------------------------------------------------------------

TEST(Pcx, OneAndThreePlanesRoundTripThroughTheSearchOrder) {
  TempDir dir;
  const std::vector<uint8_t> grey = Pattern(70, 3, 1);  // lines longer than one run of 63
  const std::vector<uint8_t> rgb = Pattern(5, 4, 3, 2);
  ASSERT_TRUE(content::WritePcx(dir / "grey.pcx", 70, 3, 1, grey));
  ASSERT_TRUE(content::WritePcx(dir / "colour-b.pcx", 5, 4, 3, rgb));
  Image image;
  ASSERT_TRUE(image.LoadByBaseName(dir / "grey", 1));
  EXPECT_EQ(image.width, 70);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.pixels, grey);
  // Base name colour with 3 channels is expected to find colour-b.pcx.
  ASSERT_TRUE(image.LoadByBaseName(dir / "colour", 3));
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(image.pixels, rgb);
  EXPECT_FALSE(image.LoadByBaseName(dir / "grey", 4)) << "no PCX for 4 channels";
}

TEST(Pcx, RunByteC0ConsumesItsValueAndWritesNothing) {
  std::vector<uint8_t> bytes = content::EncodePcx(3, 1, 1, std::vector<uint8_t>{1, 2, 3});
  bytes.resize(128);
  // The 128-byte header is kept and the pixel data replaced. 0xC0 is a run of count 0, so its
  // value 0x55 is consumed and nothing is written. 0xC2 then repeats 9 twice, and 4 is a literal,
  // giving 9, 9, 4.
  bytes.insert(bytes.end(), {0xC0, 0x55, 0xC2, 9, 4});
  Image image;
  ASSERT_TRUE(render::DecodePcx(bytes, 1, image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{9, 9, 4}));
}

TEST(Pcx, CutFilesAreRefusedInTheHeaderAndZeroFilledAfterIt) {
  const std::vector<uint8_t> rgb = Pattern(6, 5, 3);
  const std::vector<uint8_t> bytes = content::EncodePcx(6, 5, 3, rgb);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    Image image;
    const bool ok = render::DecodePcx(std::span(bytes).first(cut), 3, image);
    // Any cut inside the 128-byte header fails. Any cut after it succeeds with a full-size
    // picture.
    ASSERT_EQ(ok, cut >= 128) << cut;
    if (!ok) continue;
    ASSERT_EQ(image.pixels.size(), rgb.size());
  }
  // A file ending right after its header is all zeros.
  Image image;
  ASSERT_TRUE(render::DecodePcx(std::span(bytes).first(128), 3, image));
  for (uint8_t v : image.pixels) ASSERT_EQ(v, 0);
}

TEST(Pcx, SizeBelowOneOrAbove8192IsRefused) {
  std::vector<uint8_t> bytes = content::EncodePcx(2, 2, 1, std::vector<uint8_t>{1, 2, 3, 4});
  const auto patch = [&](size_t at, uint16_t v) {
    // Returns a copy with a little-endian 16-bit value written at a header offset.
    std::vector<uint8_t> b = bytes;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  Image image;
  EXPECT_TRUE(render::DecodePcx(bytes, 1, image));
  // Offset 66 holds bytes per line; 0 and 8193 fall outside 1..8192.
  EXPECT_FALSE(render::DecodePcx(patch(66, 0), 1, image)) << "no bytes per line";
  EXPECT_FALSE(render::DecodePcx(patch(66, 8193), 1, image));
  std::vector<uint8_t> upside = patch(6, 5);  // Ymin 5 above Ymax 1
  EXPECT_FALSE(render::DecodePcx(upside, 1, image));
  std::vector<uint8_t> tall = patch(10, 8192);  // Ymax 8192: 8,193 rows
  EXPECT_FALSE(render::DecodePcx(tall, 1, image));
  // The failed decodes clear the image that the first call filled.
  EXPECT_TRUE(image.Empty());
}

TEST(Pcx, ColorAlphaPairWithAlphaOfAnotherSizeGives255) {
  TempDir dir;
  const std::vector<uint8_t> rgb = Pattern(3, 2, 3);
  ASSERT_TRUE(content::WritePcx(dir / "p-rgb.pcx", 3, 2, 3, rgb));
  // p has an alpha of matching size, q has an alpha 2 wide against a colour 3 wide, and r has no
  // alpha file.
  ASSERT_TRUE(content::WritePcx(dir / "p-a.pcx", 3, 2, 1, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(content::WritePcx(dir / "q-rgb.pcx", 3, 2, 3, rgb));
  ASSERT_TRUE(content::WritePcx(dir / "q-a.pcx", 2, 2, 1, std::vector<uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(content::WritePcx(dir / "r-rgb.pcx", 3, 2, 3, rgb));
  Image image;
  // No PNG or JPEG pair: the colour-and-alpha loader falls back to the PCX pair.
  ASSERT_TRUE(image.LoadColorAlphaPair(dir / "p"));
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(image.pixels[i * 4 + 0], rgb[i * 3 + 0]);
    EXPECT_EQ(image.pixels[i * 4 + 3], i + 1);
  }
  // A mismatched alpha and a missing alpha both still load, with every texel at alpha 255.
  for (const char* base : {"q", "r"}) {
    ASSERT_TRUE(render::LoadPcxColorAlphaPair(dir / base, image)) << base;
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(image.pixels[i * 4 + 3], 255) << base;
  }
}

}  // namespace
