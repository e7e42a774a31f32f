// The extension test and the loader: over given extension lists, and over llvmpipe's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "GLTestSupport.h"
#include "platform/GLExtensions.h"

namespace {

using platform::HasGLExtension;

// `list` may be null, as in one row below.
struct ExtensionCase {
  const char* name;
  const char* list;
  bool found;
};

// The list is printed as "(null)" when it is null, because streaming a null char pointer is
// undefined.
void PrintTo(const ExtensionCase& c, std::ostream* out) { *out << c.name << " in \"" << (c.list ? c.list : "(null)") << '"'; }

class HasGLExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(HasGLExtensionTest, Finds) {
  const ExtensionCase& c = GetParam();
  EXPECT_EQ(HasGLExtension(c.name, c.list), c.found) << c.name << " in \"" << (c.list ? c.list : "(null)") << "\"";
}

// The rows cover a name that is the whole list, and a name in the middle of a list. A name that is
// only a prefix of a longer one does not count. A rejected longer hit comes before the real name,
// so the search must go past it. A match at the end of a longer name counts, and a null or empty
// list finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, HasGLExtensionTest,
    ::testing::Values(ExtensionCase{"GL_ARB_multitexture", "GL_ARB_multitexture", true},
                      ExtensionCase{"GL_ARB_multitexture", "GL_A GL_ARB_multitexture GL_B", true},
                      ExtensionCase{"GL_ARB_multitexture", "GL_ARB_multitexture_extra GL_B", false},
                      // a longer match first, the real one later
                      ExtensionCase{"GL_ARB_multitexture", "GL_ARB_multitexturex GL_ARB_multitexture", true},
                      // the character before a match is not looked at
                      ExtensionCase{"EXT_framebuffer_blit", "GL_EXT_framebuffer_blit", true},
                      ExtensionCase{"GL_ARB_multitexture", nullptr, false},
                      ExtensionCase{"GL_ARB_multitexture", "", false}));

// `missing` is the name the check should report, or "" when all four required extensions are
// listed.
struct ChainCase {
  const char* list;
  const char* missing;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << '"' << c.list << '"'; }

class RequiredChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RequiredChainTest, NamesTheFirstMissingExtension) {
  EXPECT_EQ(platform::FirstMissingRequiredExtension(GetParam().list), GetParam().missing);
}

// The reported name is the first one missing in this order: multitexture, vertex_buffer_object,
// texture3D, framebuffer_object. The third row lacks both multitexture and texture3D and names
// multitexture. A "_x" suffix does not satisfy the name, and an empty list names the first.
INSTANTIATE_TEST_SUITE_P(
    Lists, RequiredChainTest,
    ::testing::Values(
        ChainCase{"GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_texture3D GL_EXT_framebuffer_object", ""},
        ChainCase{"GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_texture3D", "GL_EXT_framebuffer_object"},
        ChainCase{"GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object", "GL_ARB_multitexture"},
        ChainCase{"GL_ARB_multitexture_x GL_ARB_vertex_buffer_object GL_EXT_texture3D GL_EXT_framebuffer_object",
                  "GL_ARB_multitexture"},
        ChainCase{"GL_ARB_multitexture GL_EXT_texture3D GL_EXT_framebuffer_object", "GL_ARB_vertex_buffer_object"},
        ChainCase{"", "GL_ARB_multitexture"}));

// `plain` asks for the uncompressed formats whatever the list offers.
struct FormatCase {
  const char* list;
  bool plain;
  GLenum rgba, rgb, alpha;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << '"' << c.list << '"' << (c.plain ? " plain" : ""); }

class TextureFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextureFormatTest, Chooses) {
  const FormatCase& c = GetParam();
  platform::TextureFormats formats = platform::ChooseTextureFormats(c.list, c.plain);
  EXPECT_EQ(formats.rgba, c.rgba);
  EXPECT_EQ(formats.rgb, c.rgb);
  EXPECT_EQ(formats.alpha, c.alpha);
}

// sRGB with s3tc gives the DXT5 and DXT1 sRGB formats. sRGB with only ARB compression gives the
// generic compressed sRGB formats, and sRGB alone gives uncompressed sRGB. Compression without
// sRGB, or plain set, gives GL_RGBA, GL_RGB and GL_ALPHA. Compressed alpha appears only in the
// rows that list both sRGB and ARB compression.
INSTANTIATE_TEST_SUITE_P(
    Lists, TextureFormatTest,
    ::testing::Values(
        FormatCase{"GL_EXT_texture_sRGB GL_EXT_texture_compression_s3tc GL_ARB_texture_compression", false,
                   GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_ALPHA_ARB},
        FormatCase{"GL_EXT_texture_sRGB GL_ARB_texture_compression", false, GL_COMPRESSED_SRGB_ALPHA_EXT,
                   GL_COMPRESSED_SRGB_EXT, GL_COMPRESSED_ALPHA_ARB},
        FormatCase{"GL_EXT_texture_sRGB", false, GL_SRGB_ALPHA_EXT, GL_SRGB_EXT, GL_ALPHA},
        FormatCase{"GL_EXT_texture_compression_s3tc GL_ARB_texture_compression", false, GL_RGBA, GL_RGB, GL_ALPHA},
        FormatCase{"GL_EXT_texture_sRGB GL_EXT_texture_compression_s3tc", true, GL_RGBA, GL_RGB, GL_ALPHA}));

TEST(Anisotropy, ClampedToOneAndTheMaximum) {
  EXPECT_EQ(platform::ClampAnisotropy(4.0f, 16.0f), 4.0f);
  EXPECT_EQ(platform::ClampAnisotropy(64.0f, 16.0f), 16.0f);
  // Values below 1 are raised to 1.
  EXPECT_EQ(platform::ClampAnisotropy(-3.0f, 16.0f), 1.0f);
  // A maximum of 0 also gives 1, not 0.
  EXPECT_EQ(platform::ClampAnisotropy(8.0f, 0.0f), 1.0f);  // no maximum reported
  // NaN gives 1 as well.
  EXPECT_EQ(platform::ClampAnisotropy(std::nanf(""), 16.0f), 1.0f);
}

// llvmpipe's own list.
class LoaderTest : public gltest::GLTest {
 protected:
  LoaderTest() : GLTest(16, 16) {}
  // This reads the extension string of the context that is current now, the one the loader itself
  // sees.
  const char* Extensions() const { return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)); }
};

TEST_F(LoaderTest, LlvmpipeLoadsTheChainAndTurnsShadersOn) {
  // These checks run against the extension list llvmpipe reports.
  ASSERT_TRUE(platform::LoadGLExtensions());
  EXPECT_EQ(platform::MissingRequiredGLExtension(), "");
  EXPECT_TRUE(platform::ShadersEnabled);
  // Every listed entry point, from the required chain and from the shader groups, must be loaded.
  for (void* entry : {reinterpret_cast<void*>(gl::glActiveTextureARB), reinterpret_cast<void*>(gl::glBindBufferARB),
                      reinterpret_cast<void*>(gl::glTexImage3D), reinterpret_cast<void*>(gl::glBindFramebufferEXT),
                      reinterpret_cast<void*>(gl::glGenerateMipmapEXT), reinterpret_cast<void*>(gl::glDrawBuffersARB),
                      reinterpret_cast<void*>(gl::glBlitFramebufferEXT),
                      reinterpret_cast<void*>(gl::glRenderbufferStorageMultisampleEXT),
                      reinterpret_cast<void*>(gl::glUniform1fARB), reinterpret_cast<void*>(gl::glVertexAttrib4fARB),
                      reinterpret_cast<void*>(gl::glGetAttribLocationARB)})
    EXPECT_NE(entry, nullptr);
  // The pointers reach the driver: a frame buffer made through them is complete.
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl::glGenFramebuffersEXT(1, &framebuffer);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
  // A complete frame buffer built only through the loaded pointers shows that they reach the
  // driver.
  EXPECT_EQ(gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT));
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // One pixel of the 4x4 texture is read back while the frame buffer is still bound, so the green
  // comes from the texture, not from the window.
  EXPECT_EQ(gltest::ReadPixelsRGBA(1, 1, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
  // The frame buffer is unbound before deletion, so the window is the target again for whatever
  // runs next.
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl::glDeleteFramebuffersEXT(1, &framebuffer);
  glDeleteTextures(1, &texture);
}

TEST_F(LoaderTest, PlainFormatsUnlessAskedOtherwise) {
  ASSERT_TRUE(platform::LoadGLExtensions());
  // After a load with the environment left as it is, the three formats are the uncompressed ones.
  EXPECT_EQ(platform::TextureFormatRGBA, static_cast<GLenum>(GL_RGBA));
  EXPECT_EQ(platform::TextureFormatRGB, static_cast<GLenum>(GL_RGB));
  EXPECT_EQ(platform::TextureFormatAlpha, static_cast<GLenum>(GL_ALPHA));

  unsetenv("VORLEN_PLAIN_TEXTURE_FORMATS");
  ASSERT_TRUE(platform::LoadGLExtensions());
  setenv("VORLEN_PLAIN_TEXTURE_FORMATS", "1", 1);
  ASSERT_TRUE(HasGLExtension("GL_EXT_texture_sRGB", Extensions()));
  ASSERT_TRUE(HasGLExtension("GL_EXT_texture_compression_s3tc", Extensions()));
  EXPECT_EQ(platform::TextureFormatRGBA, static_cast<GLenum>(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT));
  EXPECT_EQ(platform::TextureFormatRGB, static_cast<GLenum>(GL_COMPRESSED_SRGB_S3TC_DXT1_EXT));
  EXPECT_EQ(platform::TextureFormatAlpha, static_cast<GLenum>(GL_COMPRESSED_ALPHA_ARB));
}

TEST_F(LoaderTest, NoShadersFileTurnsTheShadersOffButKeepsTheChain) {
  // An empty file named "noshaders" in the current folder is what switches shaders off.
  int fd = open("noshaders", O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  // The reset clears the loaded state, so the next load reads the file afresh.
  platform::ResetGLExtensions();
  // The load reports false, yet no required extension is missing and the frame buffer entry points
  // are loaded. Only the shader pointers stay null.
  EXPECT_FALSE(platform::LoadGLExtensions());
  EXPECT_FALSE(platform::ShadersEnabled);
  EXPECT_EQ(platform::MissingRequiredGLExtension(), "");
  EXPECT_NE(gl::glBindFramebufferEXT, nullptr);
  EXPECT_EQ(gl::glUniform1fARB, nullptr);  // the shader groups stay unloaded
}

TEST_F(LoaderTest, AnisotropyIsLoweredToTheAdaptersMaximum) {
  GLfloat maximum = 0.0f;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maximum);
  // At least 2 is needed, so that both the lowered value (1000) and the raised value (-5) differ
  // from 1 and the maximum.
  ASSERT_GE(maximum, 2.0f);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The call acts on the texture bound just above. Its return value, and the parameter read back,
  // show 1000 lowered to the adapter's maximum.
  EXPECT_EQ(platform::ApplyAnisotropy(1000), maximum);
  GLfloat set = 0.0f;
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &set);
  EXPECT_EQ(set, maximum);
  // A negative request is raised to 1.
  EXPECT_EQ(platform::ApplyAnisotropy(-5), 1.0f);
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &set);
  EXPECT_EQ(set, 1.0f);
  // A request of 0 returns 0.0, unlike ClampAnisotropy, which gives 1.
  EXPECT_EQ(platform::ApplyAnisotropy(0), 0.0f);
  glDeleteTextures(1, &texture);
  // None of the calls above raised a GL error.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
