// Model files and texture sets uploaded under a real GL context: buffers and textures read
// back against what the writers were given.
#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "bytes/ByteReader.h"
#include "bytes/ByteWriter.h"
#include "platform/GLExtensions.h"
#include "render/ModelRecord.h"
#include "writers/ImageWriter.h"
#include "writers/ModelFileWriter.h"

namespace {

// ModelGL adds nothing of its own to gltest::GLTest.
class ModelGL : public gltest::GLTest {};

// Reads the first `floats` floats of a buffer object back through the ARB buffer calls. The vector
// is prefilled with -99 so floats the read leaves unwritten show as mismatches rather than as
// zeros that could match. The buffer is unbound afterwards so later GL calls find none bound.
std::vector<float> ReadBuffer(GLuint buffer, size_t floats) {
  std::vector<float> values(floats, -99.0f);
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
  gl::glGetBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, static_cast<GLsizeiptrARB>(floats * sizeof(float)), values.data());
  gl::glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  return values;
}

// The texels of level 0 in the given format, rows packed.
std::vector<uint8_t> ReadTexture(GLuint texture, GLenum format, int channels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  std::vector<uint8_t> texels(size_t(w) * size_t(h) * size_t(channels));
  // Packing of 1 keeps rows unpadded: a row of 3 RGB texels is 9 bytes and would otherwise be
  // padded to 12, overrunning `texels`, which holds exactly w * h * channels bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

// Byte i is (i * 29 + seed * 7 + 3) mod 256; for seed 1 that gives 10, 39, 68... Because 29 is
// odd, the bytes repeat only every 256 entries, and different seeds shift every byte, so images of
// one size still differ.
std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 29 + seed * 7 + 3);
  return p;
}

// Two frames of two triangles and one vertex after them.
content::ModelMesh TwoFrames() {
  content::ModelMesh m;
  // Fourteen floats: one uv pair for each of the seven vertices.
  m.uv = {0, 0, 0, 1, 1, 0, 0.5f, 0.5f, 0.25f, 0.75f, 1, 1, 0.1f, 0.2f};
  for (int f = 0; f < 2; ++f) {
    content::ModelMesh::Frame frame;
    for (size_t v = 0; v < 7; ++v) {
      frame.normals.insert(frame.normals.end(), {0.0f, 0.0f, 1.0f});
      // Vertex v of frame f stands at (v + f, 2v, f), so the two frames' positions differ.
      frame.positions.insert(frame.positions.end(), {float(v) + f, float(v * 2), float(f)});
    }
    // The first triangle: (0,0,0) (2,0,0) (0,3,0), whose tangent is (0,1,0) with these uv.
    std::copy_n(std::initializer_list<float>{0, 0, 0, 2, 0, 0, 0, 3, 0}.begin(), 9, frame.positions.begin());
    m.frames.push_back(frame);
  }
  return m;
}

TEST_F(ModelGL, BuffersHoldTheWrittenVerticesAndTangents) {
  content::ModelFileSource s;
  s.mesh = true;
  s.frames = TwoFrames();
  // "shot" is looked up in the table below, and "absent" has no entry there.
  s.projectileMeshNames = {"shot", "absent"};
  ASSERT_TRUE(content::WriteModelFile("m.mdl", s));
  render::TextureTable table;
  table.entries.resize(2);
  // Only entry 1 is named, so the index the name resolves to has to be 1, not 0.
  table.entries[1].name = "shot";
  render::ModelRecord record;
  // An empty string is the loader's success.
  ASSERT_EQ(render::LoadModelFile(record, "m.mdl", table), "");
  ASSERT_TRUE(record.loaded);
  EXPECT_EQ(record.kind, 1);
  EXPECT_EQ(record.mesh.vertexCount, 7u);
  // Six drawn vertices are the two triangles; the seventh vertex follows them and is not drawn.
  EXPECT_EQ(record.mesh.drawnVertexCount, 6u);
  EXPECT_EQ(ReadBuffer(record.mesh.uv, 14), s.frames.uv);
  ASSERT_EQ(record.mesh.frames.size(), 2u);
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(ReadBuffer(record.mesh.frames[f].positions, 21), s.frames.frames[f].positions) << f;
    EXPECT_EQ(ReadBuffer(record.mesh.frames[f].normals, 21), s.frames.frames[f].normals) << f;
    const std::vector<float> tangents = ReadBuffer(record.mesh.frames[f].tangents, 21);
    // Only the first triangle's three vertices have their tangent checked; the others depend on uv
    // values not set up for a known answer.
    for (size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(std::vector<float>(tangents.begin() + long(v * 3), tangents.begin() + long(v * 3 + 3)),
                (std::vector<float>{0, 1, 0}))
          << "frame " << f << " vertex " << v;
    }
  }
  // The index of "shot" in the table, and -1 for the name the table lacks.
  EXPECT_EQ(record.projectileMeshes, (std::vector<int32_t>{1, -1}));
  record.Release();
  // A second Release must be harmless: the state after it is checked as after one.
  record.Release();
  EXPECT_FALSE(record.loaded);
  EXPECT_EQ(record.mesh.uv, 0u);
}

TEST_F(ModelGL, TexturesReadBackAsTheWrittenPixels) {
  content::ModelFileSource s;
  s.mesh = true;
  s.frames = TwoFrames();
  // Widths of 3 and 5 texels: rows that are not a multiple of four bytes.
  const std::vector<uint8_t> iconRgb = Pattern(3 * 2 * 3, 1);
  const std::vector<uint8_t> iconAlpha = Pattern(3 * 2, 2);
  const std::vector<uint8_t> main = Pattern(5 * 3 * 3, 3);
  const std::vector<uint8_t> gloss = Pattern(5 * 1, 4);
  s.blobs[0] = content::MakeImageBlob(content::BlobFormat::Png, 3, 2, 3, iconRgb);
  s.blobs[1] = content::MakeImageBlob(content::BlobFormat::Png, 3, 2, 1, iconAlpha);
  s.blobs[3] = content::MakeImageBlob(content::BlobFormat::Png, 5, 3, 3, main);
  // Blocks 0 and 1 become the icon, 3 the main material and 9 the gloss; the camouflage block is
  // never set.
  s.blobs[9] = content::MakeImageBlob(content::BlobFormat::Png, 5, 1, 1, gloss);
  ASSERT_TRUE(content::WriteModelFile("t.mdl", s));
  render::ModelRecord record;
  ASSERT_EQ(render::LoadModelFile(record, "t.mdl", render::TextureTable{}), "");
  EXPECT_EQ(record.iconWidth, 3);
  EXPECT_EQ(record.iconHeight, 2);
  std::vector<uint8_t> icon;
  // The icon texture joins the two blocks: each of the six texels takes its three RGB bytes from
  // iconRgb and its alpha from iconAlpha.
  for (size_t i = 0; i < 6; ++i) icon.insert(icon.end(), {iconRgb[i * 3], iconRgb[i * 3 + 1], iconRgb[i * 3 + 2], iconAlpha[i]});
  EXPECT_EQ(ReadTexture(record.iconTexture, GL_RGBA, 4), icon);
  EXPECT_EQ(ReadTexture(record.material[render::kMaterialMain], GL_RGB, 3), main);
  EXPECT_EQ(ReadTexture(record.material[render::kMaterialGloss], GL_ALPHA, 1), gloss);
  EXPECT_EQ(record.material[render::kMaterialCamouflage], 0u) << "an empty block makes no texture";
  record.Release();
}

TEST_F(ModelGL, BillboardEntriesBecomeTheirTextures) {
  content::ModelFileSource s;
  content::ModelTextureEntry e;
  e.a = 1;
  e.b = 3;
  e.kind = 10;  // 3 x 2 texels
  e.flags = 5;  // team and fourth
  e.rgba = Pattern(3 * 2 * 4, 5);
  e.team = Pattern(6, 6);
  e.fourth = Pattern(6, 7);
  s.entries = {e};
  ASSERT_TRUE(content::WriteModelFile("b.mdl", s));
  render::ModelRecord record;
  ASSERT_EQ(render::LoadModelFile(record, "b.mdl", render::TextureTable{}), "");
  EXPECT_EQ(record.kind, 0);
  ASSERT_EQ(record.billboards.size(), 1u);
  const render::BillboardImage& b = record.billboards[0];
  // The expected size follows the entry's fields a (1) and b (3), not the 3 x 2 texels of its
  // images.
  EXPECT_EQ(b.height, 1);
  EXPECT_EQ(b.width, 3);
  // Flags 5 is binary 101: team set, bump clear and the third flag set, as the expectations read
  // it.
  EXPECT_EQ(b.teamFlag, 1);
  EXPECT_EQ(b.bumpFlag, 0);
  EXPECT_EQ(b.unreadFlag, 1);
  EXPECT_EQ(b.rotationMask, 10);
  EXPECT_EQ(ReadTexture(b.main, GL_RGBA, 4), e.rgba);
  std::vector<uint8_t> team;
  // The team texture is built from the single-channel team bytes: each becomes the alpha of a
  // white texel.
  for (uint8_t a : e.team) team.insert(team.end(), {255, 255, 255, a});
  EXPECT_EQ(ReadTexture(b.team, GL_RGBA, 4), team);
  EXPECT_EQ(ReadTexture(b.fourth, GL_ALPHA, 1), e.fourth);
  // No bump texture is made while its flag is clear.
  EXPECT_EQ(b.bump, 0u);
  record.Release();
}

TEST_F(ModelGL, NoModelMissingFileAndDamagedFiles) {
  render::ModelRecord record;
  // Neither the path "." nor a missing file counts as an error; both leave the record unloaded.
  EXPECT_EQ(render::LoadModelFile(record, ".", {}), "");
  EXPECT_FALSE(record.loaded);
  EXPECT_EQ(render::LoadModelFile(record, "missing.mdl", {}), "");
  EXPECT_FALSE(record.loaded);

  content::ModelFileSource s;
  s.mesh = true;
  s.frames = TwoFrames();
  s.blobs[3] = content::MakeImageBlob(content::BlobFormat::Png, 2, 2, 3, Pattern(12, 1));
  const std::vector<uint8_t> bytes = content::EncodeModelFile(s);
  // A name taken before the loads; the names just above it are probed afterwards for textures or
  // buffers left by refused loads.
  GLuint before = 0;
  glGenTextures(1, &before);
  // Prefixes of 0, 7, 14... bytes up to the whole length minus at least one; even an empty file is
  // refused, and the error must name the file followed by ": ".
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    testing_support::WriteFile("cut.mdl", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    const std::string error = render::LoadModelFile(record, "cut.mdl", {});
    ASSERT_NE(error.find("cut.mdl: "), std::string::npos) << cut << ": " << error;
    ASSERT_FALSE(record.loaded) << cut;
  }
  // Nothing was made for the refused files.
  for (GLuint name = before + 1; name < before + 64; ++name) {
    EXPECT_FALSE(glIsTexture(name)) << name;
    EXPECT_FALSE(gl::glIsBufferARB(name)) << name;
  }
  // Deleting the marker name leaves no texture of the test behind.
  glDeleteTextures(1, &before);
}

TEST_F(ModelGL, TextureListLoadsSetsAndNamesEntriesWithoutFiles) {
  content::TextureSetSource set;
  const std::vector<uint8_t> main = Pattern(3 * 3 * 3, 8);
  const std::vector<uint8_t> emission = Pattern(3 * 1 * 4, 9);
  set.blobs[0] = content::MakeImageBlob(content::BlobFormat::Png, 3, 3, 3, main);
  set.blobs[2] = content::MakeImageBlob(content::BlobFormat::Png, 3, 1, 4, emission);
  set.mesh = TwoFrames();
  ASSERT_TRUE(content::WriteTextureSet("shot.tex", set));
  // A set file of zero bytes.
  testing_support::WriteFile("empty.tex", std::string());
  std::vector<uint8_t> stream;
  {
    ByteWriter w(stream);
    // A count of four, then name and path pairs; "bare" is given an empty path.
    w.U16(4).Text8("shot").Text8("shot.tex").Text8("empty").Text8("empty.tex").Text8("gone").Text8("gone.tex");
    w.Text8("bare").Text8("");
  }
  ByteReader reader(stream);
  render::TextureTable table;
  ASSERT_EQ(render::LoadModelTextures(reader, table, "."), "");
  // Entries whose files are empty, missing or unnamed still get a slot, with no textures or mesh.
  ASSERT_EQ(table.entries.size(), 4u);
  const render::TextureTableEntry* shot = table.Find("shot");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ReadTexture(shot->main, GL_RGB, 3), main);
  EXPECT_EQ(shot->emissionChannels, 4);
  EXPECT_EQ(ReadTexture(shot->emission, GL_RGBA, 4), emission);
  // The set has no block for alpha, so no alpha texture is made.
  EXPECT_EQ(shot->alpha, 0u);
  EXPECT_EQ(shot->mesh.vertexCount, 7u);
  EXPECT_EQ(ReadBuffer(shot->mesh.frames[1].positions, 21), set.mesh.frames[1].positions);
  for (const char* name : {"empty", "gone", "bare"}) {
    const render::TextureTableEntry* e = table.Find(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->main, 0u) << name;
    EXPECT_EQ(e->mesh.uv, 0u) << name;
  }
  // FindByName gives -1 for a name not in the table.
  EXPECT_EQ(table.FindByName("none"), -1);

  // A damaged set fails the list with its path and leaves the table empty.
  std::vector<uint8_t> damaged = content::EncodeTextureSet(set);
  // Cutting five bytes from the end damages the set.
  damaged.resize(damaged.size() - 5);
  testing_support::WriteFile("shot.tex", damaged);
  // The same stream, read again from its start.
  ByteReader again(stream);
  const std::string error = render::LoadModelTextures(again, table, ".");
  EXPECT_NE(error.find("shot.tex"), std::string::npos) << error;
  // The entries loaded by the earlier call are gone too, not only the failed one.
  EXPECT_TRUE(table.entries.empty());
  table.Release();
}

}  // namespace
