// The campaign pictures as textures in a real GL context: colour with the mask as alpha,
// clamped edges, linear magnification, trilinear minification with mipmaps; a picture that
// draws nothing makes no texture; freeing deletes them.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "ProfileTestSupport.h"
#include "session/CampaignFile.h"

namespace {

class CampaignTextures : public gltest::GLTest {};

GLint TextureParameter(GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

TEST_F(CampaignTextures, PicturesBecomeMipmappedRGBATexturesAndAreFreed) {
  std::vector<content::CampaignEntry> campaigns = {profiletest::Campaign(0, 1), profiletest::Campaign(3, 1)};
  campaigns[1].pictures[1].colour.clear();  // draws nothing
  CampaignData data;
  std::string error;
  ASSERT_TRUE(ReadCampaignFile(content::EncodeCampaignFile(campaigns), data, error)) << error;
  ASSERT_TRUE(UploadCampaignTextures(data));
  EXPECT_EQ(data.campaigns[1].pictures[1].texture, 0u);

  const CampaignPicture& picture = data.campaigns[1].pictures[0];
  ASSERT_NE(picture.texture, 0u);
  glBindTexture(GL_TEXTURE_2D, picture.texture);
  std::vector<uint8_t> texels(4 * 4 * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(texels[static_cast<size_t>(i * 4 + 0)], 30 + i);  // campaign 3's colour: 10 x 3 + texel
    EXPECT_EQ(texels[static_cast<size_t>(i * 4 + 1)], 30 + i);
    EXPECT_EQ(texels[static_cast<size_t>(i * 4 + 3)], 100 + i);  // the mask
  }
  EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(TextureParameter(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(TextureParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(TextureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  GLint smallest = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &smallest);
  EXPECT_EQ(smallest, 1);

  const GLuint name = picture.texture;
  FreeCampaignTextures(data);
  EXPECT_EQ(data.campaigns[1].pictures[0].texture, 0u);
  EXPECT_EQ(glIsTexture(name), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
