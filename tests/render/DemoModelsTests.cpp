// The demo's models and shot texture set, built from the text in data/models.
#include <gtest/gtest.h>

#include "ModelText.h"
#include "TestSupport.h"
#include "render/ModelFile.h"
#include "sim/FootprintModel.h"
#include "writers/FootprintModelWriter.h"

namespace {

TEST(DemoModels, MeshModelsWithTheFootprintHeadOfTheDemo) {
  testing_support::TempDir dir;
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(modeltext::WriteModelsFromFolder(VORLEN_DATA_MODELS, dir.Path(), written, error)) << error;
  EXPECT_EQ(written, (std::vector<std::string>{"large.mdl", "projectile.tex", "small.mdl"}));
  struct Expected {
    const char* file;
    float height;
    uint8_t side;
  };
  for (const Expected& e : {Expected{"small.mdl", 1.0f, 1}, Expected{"large.mdl", 2.0f, 3}}) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(dir / e.file);
    render::ModelFileData m;
    ASSERT_TRUE(render::ParseModelFile(bytes, m, {}, error)) << e.file << ": " << error;
    EXPECT_EQ(m.kind, 1) << e.file;
    // The engine reads the same footprint as from the footprint-only file it had before.
    content::FootprintModelFile footprint;
    footprint.height = e.height;
    footprint.size = e.side;
    footprint.mask.assign(size_t{e.side} * e.side, 1);
    FootprintModel before;
    FootprintModel after;
    ASSERT_TRUE(before.Read(content::EncodeFootprintModel(footprint), error));
    ASSERT_TRUE(after.Read(std::span<const uint8_t>(bytes), error)) << error;
    EXPECT_EQ(after, before) << e.file;
    ASSERT_EQ(m.tracks.size(), 2u) << e.file;
    EXPECT_EQ(m.tracks[0].keys.size(), 3u);
    EXPECT_EQ(m.tracks[1].projectileKeys.size(), 1u);
    EXPECT_EQ(m.tracks[1].launchKey, 1);
    EXPECT_EQ(m.tracks[1].impactKey, 2);
    EXPECT_EQ(m.mesh.vertexCount, 36u);
    EXPECT_EQ(m.mesh.frames.size(), 2u);
    EXPECT_EQ(m.textures[render::kIconColour].channels, 4);
    EXPECT_FALSE(m.textures[render::kIconTeam].Empty()) << "team mask";
    EXPECT_FALSE(m.textures[render::kTeamColour].Empty());
    EXPECT_FALSE(m.textures[render::kMain].Empty());
    EXPECT_EQ(m.projectileMeshNames, (std::vector<std::string>{"shot"}));
  }
  render::TextureSetData set;
  ASSERT_TRUE(render::ParseTextureSet(testing_support::ReadBytes(dir / "projectile.tex"), set, error)) << error;
  EXPECT_EQ(set.mesh.vertexCount, 36u);
  EXPECT_FALSE(set.textures[render::kSetMain].Empty());
  EXPECT_FALSE(set.textures[render::kSetEmission].Empty());
}

TEST(DemoModels, BadLinesAreReportedWithTheirNumber) {
  modeltext::ModelText m;
  std::string error;
  EXPECT_FALSE(modeltext::ParseModelText("file a.mdl\nbox 1 1\n", m, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(modeltext::ParseModelText("file a.mdl\nfootprint 2\n1 1\n1\n", m, error));
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  EXPECT_FALSE(modeltext::ParseModelText("box 1 1 1\n", m, error)) << "no file name";
}

}  // namespace
