// Model files and texture sets read into CPU-side records: golden bytes of both forms, the
// mesh and its tangents, texture-entry planes, and files cut or damaged anywhere.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "render/ModelFile.h"
#include "writers/FootprintModelWriter.h"
#include "writers/ImageWriter.h"
#include "writers/ModelFileWriter.h"

using testing_support::TempDir;

namespace {

// Little-endian bytes written by hand, independent of the writers.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Copies the float's bits unchanged and writes them low byte first.
  Bytes& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
  // Writes exactly n bytes, so text("CMDL", 5) also writes the string's terminating zero.
  Bytes& text(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(static_cast<uint8_t>(s[i]));
    return *this;
  }
};

// The head, origin offset and one track with one animation key and one projectile key.
Bytes HeadAndTrack() {
  Bytes g;
  g.text("CMDL", 5).u32(1).f32(1.0f).u8(1).u8(1);   // magic, head, height, N, mask
  g.f32(0.0f).f32(0.5f).f32(0.0f);                   // origin offset
  g.u8(1).u8(1).text("a", 1).u8(1).u8(1);            // one track "a", K1 = 1, K2 = 1
  // Mask 1 calls for one value (see the KeyValueCount cases), hence the single 0.25. The
  // projectile key's mask 0 calls for none.
  g.f32(0.0f).u16(0).u32(1).f32(0.25f);              // key: time, frame, mask bit 0, jitter
  g.f32(0.5f).u16(1).u32(0);                         // projectile key without values
  g.u16(0).u8(2).u8(0).u8(1).u8(0).u8(0xFF);         // mesh, size, launch, impact, move keys
  g.f32(0.0f).f32(0.0f).f32(0.0f);                   // muzzle offset
  return g;
}

content::ModelFileSource HeadAndTrackSource() {
  // The same content as HeadAndTrack in writer form. Keys are {time, frame, mask, values}.
  content::ModelFileSource s;
  s.originOffset = {0.0f, 0.5f, 0.0f};
  content::ModelTrack t;
  t.name = "a";
  t.keys = {{0.0f, 0, 1, {0.25f}}};
  t.projectileKeys = {{0.5f, 1, 0, {}}};
  t.billboardSize = 2;
  t.launchKey = 0;
  t.impactKey = 1;
  t.moveStartKey = 0;
  t.moveEndKey = 0xFF;
  s.tracks = {t};
  return s;
}

// One triangle (0,0,0) (2,0,0) (0,3,0) with uv (0,0) (0,1) (1,0), normals up.
content::ModelMesh Triangle() {
  content::ModelMesh m;
  m.uv = {0, 0, 0, 1, 1, 0};
  // Each frame is {normals, positions}, three floats per vertex, in the same order the golden
  // writes them.
  m.frames = {{{0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 2, 0, 0, 0, 3, 0}}};
  return m;
}

std::vector<uint8_t> MeshGolden() {
  Bytes g = HeadAndTrack();
  g.u8(0);                                           // mesh form
  for (int i = 0; i < 10; ++i) g.u32(0);             // no pictures
  g.u32(1).u32(3);                                   // one frame, three vertices
  for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f}) g.f32(v);
  for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) g.f32(v);
  for (float v : {0.f, 0.f, 0.f, 2.f, 0.f, 0.f, 0.f, 3.f, 0.f}) g.f32(v);
  // A u16 count, then each name as an 8-bit length and its characters.
  g.u16(1).u8(4).text("shot", 4);                    // one projectile mesh name
  return g.b;
}

std::vector<uint8_t> BillboardGolden() {
  Bytes g = HeadAndTrack();
  g.u8(1).u16(1);                                    // texture-entry form, one entry
  // As the parse tests show, width comes from B and height from A times the kind's multiplier.
  // Kind 1 gives 2 x 1 here, kind 10 gives 2 x 2, and kind 255 gives 2 x 2,400.
  g.u16(1).u16(2).u8(0).u8(1);                       // A 1, B 2, no flags, kind 1
  for (uint8_t c : {10, 20, 30, 40}) g.u8(0x82).u8(c).u8(c);  // four planes of two literals
  return g.b;
}

bool Parse(const std::vector<uint8_t>& bytes, render::ModelFileData& out, std::string& error) {
  // Parses with the default limits.
  return render::ParseModelFile(bytes, out, render::ModelLimits{}, error);
}

TEST(ModelFile, GoldenBytesOfTheMeshForm) {
  content::ModelFileSource s = HeadAndTrackSource();
  s.mesh = true;
  s.frames = Triangle();
  s.projectileMeshNames = {"shot"};
  // The writer must reproduce the hand-written bytes exactly, so the writer and the golden bytes
  // cannot drift apart.
  EXPECT_EQ(content::EncodeModelFile(s), MeshGolden());

  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(MeshGolden(), m, error)) << error;
  EXPECT_EQ(m.kind, 1);
  EXPECT_EQ(m.head, 1u);
  EXPECT_EQ(m.footprint.side, 1);
  EXPECT_FLOAT_EQ(m.footprint.height, 1.0f);
  EXPECT_EQ(m.originOffset, (std::array<float, 3>{0.0f, 0.5f, 0.0f}));
  ASSERT_EQ(m.tracks.size(), 1u);
  const render::AnimationTrack& t = m.tracks[0];
  ASSERT_EQ(t.keys.size(), 1u);
  EXPECT_EQ(t.keys[0].mask, 1u);
  EXPECT_EQ(t.keys[0].values, (std::vector<float>{0.25f}));
  // The file carries no decal, and the parser fills in 0xFFFF.
  EXPECT_EQ(t.keys[0].decal, 0xFFFF);
  ASSERT_EQ(t.projectileKeys.size(), 1u);
  EXPECT_EQ(t.projectileKeys[0].frame, 1);
  EXPECT_EQ(t.billboardSize, 2);
  EXPECT_EQ(t.impactKey, 1);
  EXPECT_EQ(t.moveEndKey, 0xFF);
  EXPECT_EQ(m.mesh.vertexCount, 3u);
  ASSERT_EQ(m.mesh.frames.size(), 1u);
  EXPECT_EQ(m.mesh.uv, (std::vector<float>{0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(m.mesh.frames[0].positions, (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 3, 0}));
  // u rises only along the edge to (0, 3, 0), so each vertex's tangent is the unit y axis.
  EXPECT_EQ(m.mesh.frames[0].tangents, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
  EXPECT_EQ(m.projectileMeshNames, (std::vector<std::string>{"shot"}));
  // With no picture blocks, every texture stays empty.
  for (const render::Image& image : m.textures) EXPECT_TRUE(image.Empty());
}

TEST(ModelFile, GoldenBytesOfTheBillboardForm) {
  content::ModelFileSource s = HeadAndTrackSource();
  content::ModelTextureEntry e;
  e.a = 1;
  e.b = 2;
  e.kind = 1;
  e.rgba = {10, 20, 30, 40, 10, 20, 30, 40};
  s.entries = {e};
  EXPECT_EQ(content::EncodeModelFile(s), BillboardGolden());

  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(BillboardGolden(), m, error)) << error;
  EXPECT_EQ(m.kind, 0);
  ASSERT_EQ(m.entries.size(), 1u);
  EXPECT_EQ(m.entries[0].width, 2u);
  EXPECT_EQ(m.entries[0].height, 1u);
  // Planes are stored one channel at a time. Plane 0 holds the red of both texels (10, 10), and
  // the parser interleaves the planes back into RGBA.
  EXPECT_EQ(m.entries[0].colour, e.rgba);
  EXPECT_TRUE(m.entries[0].team.empty());
}

TEST(ModelFile, FootprintWriterIsTheFootprintOnlyCase) {
  content::FootprintModelFile f;
  f.head = 7;
  f.height = 2.5f;
  f.size = 2;
  f.mask = {1, 0, 1, 1};
  content::ModelFileSource s;
  s.head = 7;
  s.height = 2.5f;
  s.size = 2;
  s.mask = f.mask;
  // The footprint writer and the general writer, given only head, height, size and mask, must give
  // the same bytes.
  EXPECT_EQ(content::EncodeFootprintModel(f), content::EncodeModelFile(s));
  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(content::EncodeFootprintModel(f), m, error)) << error;
  EXPECT_EQ(m.kind, 0);
  EXPECT_TRUE(m.entries.empty());
  // Mask {1, 0, 1, 1} has three set cells in the 2 x 2 footprint.
  EXPECT_EQ(m.footprint.cellCount, 3);
}

TEST(ModelFile, EveryCutOfEitherFormIsRefusedWithItsPart) {
  for (const std::vector<uint8_t>& whole : {MeshGolden(), BillboardGolden()}) {
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      render::ModelFileData m;
      std::string error;
      // Every proper prefix of either golden is refused with a non-empty message.
      ASSERT_FALSE(Parse(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), m, error)) << cut;
      EXPECT_FALSE(error.empty()) << cut;
    }
  }
  render::ModelFileData m;
  std::string error;
  std::vector<uint8_t> cut = MeshGolden();
  // The names take 7 bytes and the positions 36, so dropping 60 bytes cuts into the normals, and
  // the message names the mesh.
  cut.resize(cut.size() - 60);
  ASSERT_FALSE(Parse(cut, m, error));
  EXPECT_NE(error.find("mesh"), std::string::npos) << error;
}

TEST(ModelFile, WrongMagicIsRefused) {
  std::vector<uint8_t> bytes = MeshGolden();
  bytes[0] = 'X';
  render::ModelFileData m;
  std::string error;
  EXPECT_FALSE(Parse(bytes, m, error));
  EXPECT_NE(error.find("magic"), std::string::npos) << error;
}

TEST(ModelFile, ProjectileKeysAreReadAndDroppedWithoutAnimationKeys) {
  content::ModelFileSource s = HeadAndTrackSource();
  s.tracks[0].keys.clear();
  // The first projectile key has mask 0x2, which calls for three values.
  s.tracks[0].projectileKeys = {{0.5f, 1, 0x2, {1, 2, 3}}, {0.7f, 2, 0, {}}};
  s.mesh = true;
  s.frames = Triangle();
  render::ModelFileData m;
  std::string error;
  // With no animation keys, the projectile keys are read to step past them but not kept, and the
  // mesh after them must still parse.
  ASSERT_TRUE(Parse(content::EncodeModelFile(s), m, error)) << error;
  EXPECT_TRUE(m.tracks[0].keys.empty());
  EXPECT_TRUE(m.tracks[0].projectileKeys.empty());
  EXPECT_EQ(m.mesh.vertexCount, 3u) << "what follows the dropped keys is read in place";
}

TEST(ModelFile, KeyValueCountsFollowTheMaskBits) {
  struct Case {
    uint32_t mask;
    uint32_t values;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{4, 2}, Case{8, 1}, Case{0x30, 0}, Case{0x40, 1},
                        Case{0x80, 1}, Case{0x100, 4}, Case{0x200, 3}, Case{0x400, 0}, Case{0x800, 1},
                        Case{0x1000, 1}, Case{0x2000, 2}, Case{0x4000, 3}, Case{0xFFFF8000, 0}, Case{0x7FCF, 23}}) {
    // Bits 0x10, 0x20 and 0x400, and every bit from 0x8000 up, add no values. 0x7FCF sets each bit
    // below 0x8000 except 0x10 and 0x20, so it sums 1+3+2+1+1+1+4+3+0+1+1+2+3 = 23.
    EXPECT_EQ(render::KeyValueCount(c.mask), c.values) << std::hex << c.mask;
  }
}

TEST(ModelFile, CountsAreCheckedBeforeAllocating) {
  // A mesh that claims 2^32 - 1 vertices, and one that claims 2^32 - 1 frames.
  for (auto [frames, vertices] : {std::pair<uint32_t, uint32_t>{1, 0xFFFFFFFF}, {0xFFFFFFFF, 3}}) {
    Bytes g = HeadAndTrack();
    g.u8(0);
    for (int i = 0; i < 10; ++i) g.u32(0);
    g.u32(frames).u32(vertices);
    // Only 256 zero bytes follow the counts, so the claimed sizes are refused with a message
    // naming the mesh.
    for (int i = 0; i < 64; ++i) g.u32(0);
    render::ModelFileData m;
    std::string error;
    EXPECT_FALSE(Parse(g.b, m, error));
    EXPECT_NE(error.find("mesh"), std::string::npos) << error;
  }
  // 65,535 texture entries announced in a few bytes.
  Bytes g = HeadAndTrack();
  // A count of 0xFFFF followed by only four bytes.
  g.u8(1).u16(0xFFFF).u32(0);
  render::ModelFileData m;
  std::string error;
  EXPECT_FALSE(Parse(g.b, m, error));
}

TEST(ModelFile, TextureEntryLargerThanTheLargestTextureIsRefused) {
  Bytes g = HeadAndTrack();
  g.u8(1).u16(1).u16(300).u16(2).u8(0).u8(255);  // 2 wide, 300 x 8 = 2,400 high
  // Four planes of 40 two-byte pairs each are enough for the 4096 limit to parse the whole entry.
  for (int i = 0; i < 4 * 40; ++i) g.u8(127).u8(0);
  render::ModelFileData m;
  std::string error;
  render::ModelLimits limits;
  limits.maxTextureSize = 2048;
  EXPECT_FALSE(render::ParseModelFile(g.b, m, limits, error));
  // The message quotes the limit that was broken.
  EXPECT_NE(error.find("2048"), std::string::npos) << error;
  limits.maxTextureSize = 4096;
  EXPECT_TRUE(render::ParseModelFile(g.b, m, limits, error)) << error;
  EXPECT_EQ(m.entries[0].height, 2400u);
}

TEST(ModelFile, TextureEntryPlanesFillTheirTextures) {
  content::ModelFileSource s;
  content::ModelTextureEntry e;
  e.a = 1;
  e.b = 2;
  e.kind = 10;  // m = 2: 2 x 2 texels
  e.flags = 7;
  for (uint8_t i = 0; i < 16; ++i) e.rgba.push_back(i);
  // Besides colour, this entry carries team, bump and fourth planes.
  e.team = {50, 51, 52, 53};
  for (uint8_t i = 0; i < 12; ++i) e.bump.push_back(static_cast<uint8_t>(100 + i));
  e.fourth = {7, 8, 9, 10};
  content::ModelTextureEntry unknown;
  unknown.a = 3;
  unknown.b = 3;
  unknown.kind = 0;  // no multiplier: nothing more read
  s.entries = {e, unknown};
  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(content::EncodeModelFile(s), m, error)) << error;
  ASSERT_EQ(m.entries.size(), 2u);
  const render::TextureEntryPixels& p = m.entries[0];
  EXPECT_EQ(p.multiplier, 2u);
  EXPECT_EQ(p.width, 2u);
  EXPECT_EQ(p.height, 2u);
  EXPECT_EQ(p.colour, e.rgba);
  // Team comes as one byte per texel, widened to white RGBA with the byte as alpha.
  EXPECT_EQ(p.team, (std::vector<uint8_t>{255, 255, 255, 50, 255, 255, 255, 51, 255, 255, 255, 52, 255, 255, 255, 53}));
  // Bump comes as three bytes per texel, with alpha 255 added.
  EXPECT_EQ(p.bump, (std::vector<uint8_t>{100, 101, 102, 255, 103, 104, 105, 255, 106, 107, 108, 255, 109, 110, 111, 255}));
  EXPECT_EQ(p.fourth, e.fourth);
  // Kind 0 has no multiplier, so its entry keeps multiplier 0 and no pixels.
  EXPECT_EQ(m.entries[1].multiplier, 0u);
  EXPECT_TRUE(m.entries[1].colour.empty());
}

TEST(ModelFile, VerticesAfterTheLastWholeTriangleAreNotDrawn) {
  content::ModelFileSource s;
  s.mesh = true;
  s.frames = Triangle();
  s.frames.uv.insert(s.frames.uv.end(), {0.5f, 0.5f});
  s.frames.frames[0].normals.insert(s.frames.frames[0].normals.end(), {0, 0, 1});
  s.frames.frames[0].positions.insert(s.frames.frames[0].positions.end(), {9, 9, 9});
  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(content::EncodeModelFile(s), m, error)) << error;
  // A fourth vertex raises vertexCount to 4, but only whole triangles are drawn, so 3. The loose
  // vertex's tangent stays zero.
  EXPECT_EQ(m.mesh.vertexCount, 4u);
  EXPECT_EQ(m.mesh.DrawnVertexCount(), 3u);
  const std::vector<float>& tangents = m.mesh.frames[0].tangents;
  EXPECT_EQ(std::vector<float>(tangents.begin() + 9, tangents.end()), (std::vector<float>{0, 0, 0}));
}

TEST(ModelFile, PictureBlocksAreDecodedAsTheyAreUploaded) {
  content::ModelFileSource s;
  s.mesh = true;
  s.frames = Triangle();
  const auto blob = [](int channels, uint8_t value) {
    // A 2 x 2 PNG filled with a single value.
    return content::MakeImageBlob(content::BlobFormat::Png, 2, 2, channels,
                                  std::vector<uint8_t>(size_t(4) * channels, value));
  };
  s.blobs[0] = blob(3, 10);   // icon colour
  s.blobs[1] = blob(1, 20);   // its alpha
  s.blobs[2] = blob(1, 30);   // icon team
  s.blobs[3] = blob(3, 40);   // main
  s.blobs[7] = blob(1, 50);   // height map
  render::ModelFileData m;
  std::string error;
  ASSERT_TRUE(Parse(content::EncodeModelFile(s), m, error)) << error;
  // The icon colour and its alpha block are merged into one RGBA texture.
  EXPECT_EQ(m.textures[render::kIconColour].pixels, (std::vector<uint8_t>{10, 10, 10, 20, 10, 10, 10, 20, 10, 10, 10, 20, 10, 10, 10, 20}));
  EXPECT_EQ(m.textures[render::kIconTeam].channels, 1);
  EXPECT_EQ(m.textures[render::kMain].channels, 3);
  EXPECT_EQ(m.textures[render::kSurface].channels, 4);
  // The height map in block 7 ends up as alpha of the four-channel surface texture. Gloss had no
  // block and stays empty.
  EXPECT_EQ(m.textures[render::kSurface].pixels[3], 50) << "the height kept as alpha";
  EXPECT_TRUE(m.textures[render::kGloss].Empty());
}

// ---- Texture sets ------------------------------------------------------------------------

TEST(TextureSet, ReadsItsBlocksWithTheirChannelCountsAndItsMesh) {
  content::TextureSetSource s;
  s.blobs[0] = content::MakeImageBlob(content::BlobFormat::Png, 1, 1, 3, std::vector<uint8_t>{1, 2, 3});
  s.blobs[1] = content::MakeImageBlob(content::BlobFormat::Png, 1, 1, 4, std::vector<uint8_t>{4, 5, 6, 7});
  s.blobs[2] = content::MakeImageBlob(content::BlobFormat::Png, 1, 1, 1, std::vector<uint8_t>{8});
  s.mesh = Triangle();
  const std::vector<uint8_t> bytes = content::EncodeTextureSet(s);
  render::TextureSetData set;
  std::string error;
  ASSERT_TRUE(render::ParseTextureSet(bytes, set, error)) << error;
  EXPECT_EQ(set.textures[render::kSetMain].pixels, (std::vector<uint8_t>{1, 2, 3}));
  // Each block keeps its own channel count (3, 4 and 1), and a slot with no block stays empty.
  EXPECT_EQ(set.textures[render::kSetAlpha].channels, 4) << "the file's own count";
  EXPECT_EQ(set.textures[render::kSetEmission].channels, 1);
  EXPECT_TRUE(set.textures[render::kSetSurface].Empty());
  EXPECT_EQ(set.mesh.vertexCount, 3u);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Every proper prefix of the set is refused.
    ASSERT_FALSE(render::ParseTextureSet(std::span(bytes).first(cut), set, error)) << cut;
  }
}

TEST(TextureSet, ListHasTwoCountedTextsPerEntry) {
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  // A count of 2, then each entry's name and file as 8-bit-length texts. An empty text is allowed.
  w.U16(2).Text8("shot").Text8("shot.tex").Text8("Red").Text8("");
  std::vector<render::TextureListEntry> list;
  std::string error;
  ByteReader r(bytes);
  ASSERT_TRUE(render::ReadTextureList(r, list, error)) << error;
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].file, "shot.tex");
  EXPECT_EQ(list[1].name, "Red");
  EXPECT_EQ(list[1].file, "");
  // The last byte is the zero length of the empty file name, and without it the list is refused.
  ByteReader cut(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(render::ReadTextureList(cut, list, error));
}

}  // namespace
