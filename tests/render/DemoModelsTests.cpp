// The demo's models and shot texture set, built from the text in data/models.
#include <gtest/gtest.h>

#include <algorithm>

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
  EXPECT_EQ(written, (std::vector<std::string>{"large.mdl", "projectile.tex", "rock.mdl", "small.mdl", "tree.mdl"}));
  struct Expected {
    const char* file;
    float height;
    uint8_t side;
    uint8_t kind;
    size_t tracks;
  };
  for (const Expected& e : {Expected{"small.mdl", 0.3f, 1, 0, 3}, Expected{"large.mdl", 0.6f, 3, 1, 3},
                            Expected{"tree.mdl", 3.0f, 1, 1, 1}, Expected{"rock.mdl", 1.0f, 2, 1, 1}}) {
    SCOPED_TRACE(e.file);
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(dir / e.file);
    render::ModelFileData m;
    ASSERT_TRUE(render::ParseModelFile(bytes, m, {}, error)) << e.file << ": " << error;
    EXPECT_EQ(m.kind, e.kind);
    // The engine reads the same footprint as from the footprint-only file it had before.
    content::FootprintModelFile footprint;
    footprint.height = e.height;
    footprint.size = e.side;
    footprint.mask.assign(size_t{e.side} * e.side, 1);
    FootprintModel before;
    FootprintModel after;
    ASSERT_TRUE(before.Read(content::EncodeFootprintModel(footprint), error));
    ASSERT_TRUE(after.Read(std::span<const uint8_t>(bytes), error)) << error;
    EXPECT_EQ(after, before);
    ASSERT_EQ(m.tracks.size(), e.tracks);
    for (const render::AnimationTrack& t : m.tracks)
      for (const render::AnimationKey& k : t.keys) EXPECT_LT(k.frame, e.kind == 1 ? m.mesh.frames.size() : m.entries.size());
  }
  // The rifleman: a strip of eight facings and a one-frame shot; walk and fire tracks.
  {
    render::ModelFileData m;
    ASSERT_TRUE(render::ParseModelFile(testing_support::ReadBytes(dir / "small.mdl"), m, {}, error)) << error;
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].kind, 255);
    EXPECT_EQ(m.entries[0].multiplier, 8u);
    EXPECT_EQ(m.entries[0].height, 16u * 8u);
    EXPECT_EQ(m.entries[0].width, 8u);
    EXPECT_FALSE(m.entries[0].team.empty()) << "team band";
    EXPECT_EQ(m.entries[1].multiplier, 1u);
    EXPECT_EQ(m.tracks[1].launchKey, 1);
    EXPECT_EQ(m.tracks[1].impactKey, 2);
    ASSERT_EQ(m.tracks[1].projectileKeys.size(), 1u);
    EXPECT_EQ(m.tracks[1].projectileKeys[0].frame, 1) << "the shot's picture";
    EXPECT_EQ(m.tracks[2].moveEndKey, 2);
  }
  // The walker: four frames, a four-key walk with its move keys and a lamp, the cannon.
  {
    render::ModelFileData m;
    ASSERT_TRUE(render::ParseModelFile(testing_support::ReadBytes(dir / "large.mdl"), m, {}, error)) << error;
    EXPECT_EQ(m.mesh.vertexCount, 36u);
    EXPECT_EQ(m.mesh.frames.size(), 4u);
    EXPECT_EQ(m.textures[render::kIconColour].channels, 4);
    EXPECT_FALSE(m.textures[render::kIconTeam].Empty()) << "team mask";
    EXPECT_FALSE(m.textures[render::kTeamColour].Empty());
    EXPECT_FALSE(m.textures[render::kMain].Empty());
    EXPECT_EQ(m.projectileMeshNames, (std::vector<std::string>{"shot"}));
    const render::AnimationTrack& fire = m.tracks[1];
    EXPECT_EQ(fire.launchKey, 1);
    EXPECT_EQ(fire.impactKey, 2);
    EXPECT_EQ(fire.projectileMesh, 0);
    EXPECT_EQ(fire.projectileKeys.size(), 1u);
    const render::AnimationTrack& walk = m.tracks[2];
    ASSERT_EQ(walk.keys.size(), 5u);
    EXPECT_EQ(walk.moveStartKey, 0);
    EXPECT_EQ(walk.moveEndKey, 3);
    EXPECT_EQ(walk.keys[2].mask, 6u) << "the lamp: colour and radii";
  }
  render::TextureSetData set;
  ASSERT_TRUE(render::ParseTextureSet(testing_support::ReadBytes(dir / "projectile.tex"), set, error)) << error;
  EXPECT_EQ(set.mesh.vertexCount, 36u);
  EXPECT_FALSE(set.textures[render::kSetMain].Empty());
  EXPECT_FALSE(set.textures[render::kSetEmission].Empty());
}

// The world draws a model lowered by half its footprint side, lifted by its origin's second
// value (models are stored with z up): every mesh model's lowest point, in its first frame,
// lands on the ground it stands on. (The walker sank by half its height, and a rock placed
// in the editor sank below the ground and was never seen.)
TEST(DemoModels, MeshModelsStandOnTheGround) {
  testing_support::TempDir dir;
  std::vector<std::string> written;
  std::string error;
  ASSERT_TRUE(modeltext::WriteModelsFromFolder(VORLEN_DATA_MODELS, dir.Path(), written, error)) << error;
  for (const char* file : {"large.mdl", "tree.mdl", "rock.mdl"}) {
    SCOPED_TRACE(file);
    render::ModelFileData m;
    ASSERT_TRUE(render::ParseModelFile(testing_support::ReadBytes(dir / file), m, {}, error)) << error;
    ASSERT_EQ(m.kind, 1);
    ASSERT_FALSE(m.mesh.frames.empty());
    const std::vector<float>& positions = m.mesh.frames[0].positions;
    ASSERT_GE(positions.size(), 3u);
    float lowest = positions[2];
    for (size_t i = 2; i < positions.size(); i += 3) lowest = std::min(lowest, positions[i]);
    const float drawnBottom = lowest + m.originOffset[1] - static_cast<float>(m.footprint.side) / 2.0f;
    EXPECT_NEAR(drawnBottom, 0.0f, 1e-5f);
  }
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
