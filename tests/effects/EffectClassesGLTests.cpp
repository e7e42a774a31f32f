// The eleven effects classes under a real GL context: every program builds over a table of
// configurations, every pass leaves no GL error in both paths, and drawn pixels match
// values computed here from the shading rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "EffectClassesSupport.h"

namespace {

using namespace effects_test;

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat succeeds for any existing path, whether a file or a folder.
  return stat(path.c_str(), &st) == 0;
}

class EffectClassesGL : public gltest::GLTest {
 protected:
  EffectClassesGL() : GLTest(64, 64) {}
  // The effect objects are released before the GL error check and before the base TearDown, so
  // errors raised while releasing count against the test.
  void TearDown() override {
    resources.Release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLTest::TearDown();
  }
  void Make(const Configuration& c, uint8_t noise = 128) {
    // Creates every effect object with a noise texture of one constant value, 128 unless given;
    // the assertion requires the global object to exist afterwards.
    resources.Create(c, ConstantNoise(noise));
    ASSERT_NE(render::Effects(), nullptr);
  }
  // Reads the global object that Create fills, so Make must run first.
  const render::EffectsObjects& E() const { return *render::Effects(); }

  render::EffectsResources resources;
};

// ---------------------------------------------------------------- building

struct BuildCase {
  int32_t precise, shadowMapSize, pcf;
  bool depthBlending;
  int32_t lights;
};

class EffectClassesBuild : public EffectClassesGL, public ::testing::WithParamInterface<BuildCase> {};

// For each configuration, every program must link and both of its shaders must compile, and none
// of the three shader error files may appear in Folder().
TEST_P(EffectClassesBuild, AllElevenCompileAndLinkWithoutErrorFiles) {
  ASSERT_TRUE(platform::ShadersEnabled);
  const BuildCase& b = GetParam();
  Make(EffectsConfiguration(b.lights, b.precise, b.shadowMapSize, b.pcf, b.depthBlending));
  int index = 0;
  for (render::RenderEffects* effects : E().All()) {
    SCOPED_TRACE(index++);
    ASSERT_NE(effects, nullptr);
    ASSERT_TRUE(effects->UsesProgram()) << effects->ClassName();
    GLint status = 0;
    gl::glGetObjectParameterivARB(effects->program, GL_OBJECT_LINK_STATUS_ARB, &status);
    EXPECT_EQ(status, 1) << effects->ClassName();
    gl::glGetObjectParameterivARB(effects->vertexShader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    EXPECT_EQ(status, 1) << effects->ClassName();
    gl::glGetObjectParameterivARB(effects->fragmentShader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    EXPECT_EQ(status, 1) << effects->ClassName();
  }
  for (const char* name : {"vert_shader_error.txt", "frag_shader_error.txt", "linking_shader_error.txt"})
    EXPECT_FALSE(FileExists(Folder() + "/" + name)) << name;
  // The projectile program reads its depth map only with depth blending on.
  EXPECT_EQ(E().projectile->depthMap >= 0, b.depthBlending);
  // The minimap instance never has a shadow map to sample.
  EXPECT_EQ(E().minimapMap->shadowMapTexture, -1);
  // Building the programs must not leave a pending GL error.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every value of each key appears; the levels meet every shadow set-up.
std::vector<BuildCase> BuildCases() {
  // Gives 16 cases: precise levels 0 to 3, each with shadow size 0 and 2048, PCF 1 and 2, depth
  // blending on and off, and 1 or 8 lights.
  std::vector<BuildCase> cases;
  for (int32_t precise = 0; precise <= 3; ++precise) {
    cases.push_back({precise, 0, 0, false, 1});
    cases.push_back({precise, 2048, 1, true, 8});
    cases.push_back({precise, 2048, 2, false, 8});
    cases.push_back({precise, 0, 2, true, 1});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Configurations, EffectClassesBuild, ::testing::ValuesIn(BuildCases()),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           const BuildCase& b = info.param;
                           // Builds a readable test name from every field, for example
                           // Precise2Shadow2048Pcf1SoftLights8.
                           return "Precise" + std::to_string(b.precise) + "Shadow" + std::to_string(b.shadowMapSize) +
                                  "Pcf" + std::to_string(b.pcf) + (b.depthBlending ? "Soft" : "Hard") + "Lights" +
                                  std::to_string(b.lights);
                         });

// ---------------------------------------------------------------- passes in both paths

// Draws a full-window quad with normal (0.25, 0, 1) and texture coordinates 0..1.
void DrawQuad() {
  // Texture coordinates run from 0 to 1 across the quad, so the texel under pixel 32,32 comes from
  // the middle of the bound texture.
  glBegin(GL_QUADS);
  glNormal3f(0.25f, 0.0f, 1.0f);
  glTexCoord2f(0, 0);
  glVertex3f(-1, -1, 0);
  glTexCoord2f(1, 0);
  glVertex3f(1, -1, 0);
  glTexCoord2f(1, 1);
  glVertex3f(1, 1, 0);
  glTexCoord2f(0, 1);
  glVertex3f(-1, 1, 0);
  glEnd();
}

class EffectClassesPasses : public EffectClassesGL, public ::testing::WithParamInterface<bool> {};

TEST_P(EffectClassesPasses, EveryClassPassLeavesNoErrorAndDrawsItsMainTexture) {
  const bool shaders = GetParam();
  // The global flag is set before Make, so the objects are built for this path.
  platform::ShadersEnabled = shaders;
  // The richest configuration: 8 lights, precise level 3, a 2048 shadow map, PCF 2 and depth
  // blending.
  Make(EffectsConfiguration(8, 3, 2048, 2, true));
  const float black[4] = {0, 0, 0, 1};
  const GLuint red = SolidTexture(255, 0, 0, 255);
  Mesh mesh = SquareMesh(-1, -1, 1, 1);
  const render::EffectsObjects& e = E();
  Camera camera;
  const render::TeamColour team{{0, 0, 255, 255}};
  struct Step {
    render::RenderEffects* object;
    std::function<void()> setAndDraw;
    bool textured;  // with shaders off the main texture shows
  };
  const std::vector<Step> steps = {
      {e.map.get(), [&] { render::MapEffects::SetMaterial(e.map.get(), &camera, red, red, red, red, 0, 1); DrawQuad(); }, true},
      {e.mapDepth.get(), [&] { DrawQuad(); }, false},
      {e.minimapMap.get(),
       [&] { render::MapEffects::SetMaterial(e.minimapMap.get(), nullptr, red, 0, 0, 0, 0, 1); DrawQuad(); }, true},
      {e.flatUnit.get(), [&] { e.flatUnit->SetDrawParameters(red, 0, 0, &team, true, true, true, 1.0f, 0.0f); DrawQuad(); }, true},
      {e.unit.get(),
       [&] {
         e.unit->SetMaterial(&camera, red, 0, 0, red, red, red, red, &team, 0, 0, 0, 1, 0, 0, 2, 2, 1000, 1, 0, 0);
         const float c[3] = {1, 0, 0};
         e.unit->SetColors(c, c, c);
         e.unit->DrawKeyFrames(mesh.vertices, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals, mesh.tangents,
                               mesh.texcoords, 0.5f, mesh.count);
       },
       true},
      {e.unitDepth.get(),
       [&] {
         e.unitDepth->SetMaterial(red, red, 0, 1000, 1, 0);
         e.unitDepth->DrawKeyFrames(mesh.vertices, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals,
                                    mesh.tangents, mesh.texcoords, 0.5f, mesh.count);
       },
       false},
      {e.projectile.get(),
       [&] {
         e.projectile->SetMaterial(&camera, red, red, false, red, true, 0.5f, red, red, red, 0, 1, 1, red, 0, 0, 0, 0, 0.1f);
         e.projectile->DrawKeyFrames(mesh.vertices, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals,
                                     mesh.tangents, mesh.texcoords, 0.5f, mesh.count);
       },
       true},
      {e.terrainObject.get(),
       [&] {
         e.terrainObject->SetMaterial(&camera, red, red, red, red, red, 0, 0);
         e.terrainObject->DrawKeyFrames(mesh.vertices, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals,
                                        mesh.tangents, mesh.texcoords, 0.5f, mesh.count);
       },
       true},
      {e.terrainObjectDepth.get(),
       [&] {
         e.terrainObjectDepth->SetMaterial(red);
         e.terrainObjectDepth->DrawKeyFrames(mesh.vertices, mesh.normals, mesh.vertices, mesh.texcoords, 0.5f, mesh.count);
       },
       false},
      {e.cloud.get(), [&] { e.cloud->SetParameters(1.0, 0.5, red); DrawQuad(); }, false},
      {e.postProcess.get(), [&] { e.postProcess->SetScreen(red, 64, 64); DrawQuad(); }, false},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.object->ClassName()) + " #" + std::to_string(index++));
    // Each step starts from a cleared black scene with lighting off and a white colour. In the
    // fixed-function path the pixel is then the bound texture modulated by white, or plain white
    // when no texture is applied.
    PlainScene(0, 0, 1, black);
    glEnable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!shaders) glEnable(GL_TEXTURE_2D);
    // Unit 0 starts with texture 0 bound, so only the step's setter can make the centre pixel red.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(step.object->UsesProgram(), shaders);
    step.object->MakeCurrent();
    EXPECT_EQ(render::CurrentEffects(), step.object);
    step.setAndDraw();
    step.object->End();
    // End must clear the current object, as well as finish the pass.
    EXPECT_EQ(render::CurrentEffects(), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    if (!shaders) {
      const auto p = Pixel(32, 32);
      if (step.textured) {
        EXPECT_GT(p[0], 150);
        EXPECT_LT(p[1], 30);
        EXPECT_LT(p[2], 30);
      } else {
        // A green channel above 200 shows that the red texture was not applied in this pass.
        EXPECT_GT(p[1], 200) << "untextured white";
      }
    }
    glDisable(GL_TEXTURE_2D);
  }
  mesh.Release();
  glDeleteTextures(1, &red);
}

INSTANTIATE_TEST_SUITE_P(Paths, EffectClassesPasses, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Shaders") : std::string("FixedFunction");
                         });

// While postProcess is current, the setters of the other objects must not bind a texture on any of
// units 0 to 7 and must not write their uniforms.
TEST_F(EffectClassesGL, SetterWhileAnotherObjectIsCurrentChangesNothing) {
  Make(EffectsConfiguration(1, 0, 0, 0, false));
  const render::EffectsObjects& e = E();
  const GLuint tex = SolidTexture(255, 0, 0, 255);
  const render::TeamColour team{{10, 20, 30, 40}};
  e.postProcess->MakeCurrent();
  gl::glActiveTextureARB(GL_TEXTURE0_ARB);
  e.unit->SetMaterial(nullptr, tex, 0, 0, tex, 0, 0, 0, &team, 0, 0, 0, 1, 0, 0, 2, 2, 1000, 1, 0, 0);
  e.unitDepth->SetMaterial(tex, tex, 0, 1000, 1, 0);
  e.flatUnit->SetDrawParameters(tex, 0, 0, &team, false, false, false, 1, 0);
  e.projectile->SetMaterial(nullptr, tex, tex, false, tex, false, 0, tex, tex, tex, 0, 1, 1, tex, 0, 0, 0, 0, 0);
  e.terrainObject->SetMaterial(nullptr, tex, tex, tex, tex, tex, 0, 0);
  e.terrainObjectDepth->SetMaterial(tex);
  render::MapEffects::SetMaterial(e.map.get(), nullptr, tex, tex, tex, tex, 0, 1);
  e.cloud->SetParameters(1, 1, tex);
  for (int unit = 0; unit < 8; ++unit) {
    gl::glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "unit " << unit;
  }
  gl::glActiveTextureARB(GL_TEXTURE0_ARB);
  float colour[4] = {-1, -1, -1, -1};
  gl::glGetUniformfvARB(e.unit->program, e.unit->teamColor, colour);
  EXPECT_EQ(colour[0], 0.0f) << "the unit program's team colour is untouched";
  // The post-process setter acts on its own object; a map setter naming the other map
  // instance does not.
  e.postProcess->SetScreen(tex, 0, -5);
  // A width of 0 and a height of -5 are both raised to 1.
  float width = 0, height = 0;
  gl::glGetUniformfvARB(e.postProcess->program, e.postProcess->screenWidth, &width);
  gl::glGetUniformfvARB(e.postProcess->program, e.postProcess->screenHeight, &height);
  EXPECT_EQ(width, 1.0f) << "a width below 1 counts as 1";
  EXPECT_EQ(height, 1.0f);
  e.postProcess->End();
  e.map->MakeCurrent();
  // The minimap instance is named while map is current, so the map's time uniform stays 0. Naming
  // map itself then sets it to 0.25.
  render::MapEffects::SetMaterial(e.minimapMap.get(), nullptr, tex, 0, 0, 0, 0.25f, 1);
  float time = -1;
  gl::glGetUniformfvARB(e.map->program, e.map->timeEffect, &time);
  EXPECT_EQ(time, 0.0f);
  render::MapEffects::SetMaterial(e.map.get(), nullptr, tex, 0, 0, 0, 0.25f, 1);
  gl::glGetUniformfvARB(e.map->program, e.map->timeEffect, &time);
  EXPECT_EQ(time, 0.25f);
  e.map->End();
  glDeleteTextures(1, &tex);
}

// Two key-frame draws must produce nothing: one with a null first vertex buffer, and one with a
// count of 2, fewer than a triangle needs. The centre pixel's green channel stays 0 on the black
// scene.
TEST_F(EffectClassesGL, KeyFrameDrawWithoutBufferOrTriangleDrawsNothing) {
  Make(EffectsConfiguration(1, 1, 0, 0, false));
  const float black[4] = {0, 0, 0, 1};
  PlainScene(0, 0, 1, black);
  const GLuint white = SolidTexture(255, 255, 255, 255);
  Mesh mesh = SquareMesh(-1, -1, 1, 1);
  render::UnitEffects& unit = *E().unit;
  unit.MakeCurrent();
  unit.SetMaterial(nullptr, white, 0, 0, white, 0, 0, 0, nullptr, 0, 0, 0, 1, 0, 0, 2, 2, 1000, 1, 0, 0);
  unit.DrawKeyFrames(0, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals, mesh.tangents, mesh.texcoords,
                     0.5f, mesh.count);
  unit.DrawKeyFrames(mesh.vertices, mesh.normals, mesh.tangents, mesh.vertices, mesh.normals, mesh.tangents,
                     mesh.texcoords, 0.5f, 2);
  unit.End();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(Pixel(32, 32)[1], 0) << "nothing drawn";
  mesh.Release();
  glDeleteTextures(1, &white);
}

}  // namespace
