// Model records and the texture table, filled from model files and texture sets: textures
// and vertex buffers on the GL side, tracks, footprint and offsets on the CPU side.
#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/ModelFile.h"
#include "sim/FootprintModel.h"

class ByteReader;

namespace render {

struct GLMeshFrame {
  GLuint positions = 0;
  GLuint normals = 0;
  GLuint tangents = 0;
};

// A key-frame mesh in vertex buffers: one texture-coordinate buffer, three per frame.
struct GLMesh {
  uint32_t vertexCount = 0;
  uint32_t drawnVertexCount = 0;  // whole triangles only
  GLuint uv = 0;
  std::vector<GLMeshFrame> frames;
  void Release();
};

struct BillboardImage {
  GLuint main = 0;
  GLuint team = 0;
  GLuint bump = 0;
  GLuint fourth = 0;
  int32_t height = 0;  // A; the textures are A x m high
  int32_t width = 0;   // B
  uint8_t teamFlag = 0;
  uint8_t bumpFlag = 0;
  uint8_t unreadFlag = 0;
  uint8_t rotationMask = 0;  // the entry's kind
};

// The material textures of a mesh model, in the order the unit effects set them.
enum MaterialTexture : size_t {
  kMaterialMain = 0,
  kMaterialTeamColour,
  kMaterialCamouflage,
  kMaterialAlpha,
  kMaterialSurface,
  kMaterialSpecular,
  kMaterialGloss,
  kMaterialCount
};

struct TextureTableEntry {
  std::string name;
  GLuint main = 0;
  GLuint alpha = 0;
  GLuint emission = 0;
  int32_t alphaChannels = 0;     // kept: 3 or 4 is full colour, 1 alpha only
  int32_t emissionChannels = 0;
  GLuint surface = 0;
  GLuint specular = 0;
  GLuint gloss = 0;
  GLMesh mesh;
};

class TextureTable {
 public:
  std::vector<TextureTableEntry> entries;

  // Index of the first entry with this name (byte-wise; entries without a name skipped);
  // -1 when none.
  int32_t FindByName(const std::string& name) const;
  const TextureTableEntry* Find(const std::string& name) const;
  // Deletes every GL object and empties the table.
  void Release();
};

struct ModelRecord {
  bool loaded = false;  // also the has-model flag
  uint32_t head = 0;
  FootprintModel footprint;  // height, size, cell count and the eight masks
  uint8_t kind = 0;          // 1 key-frame mesh, 0 billboard
  std::vector<BillboardImage> billboards;
  GLuint iconTexture = 0;
  GLuint iconTeamTexture = 0;
  int32_t iconHeight = 0;
  int32_t iconWidth = 0;
  std::array<GLuint, kMaterialCount> material{};
  GLMesh mesh;
  // Texture-table indices of the projectile meshes named at the file's end; -1 when absent.
  std::vector<int32_t> projectileMeshes;
  std::vector<AnimationTrack> tracks;
  std::array<float, 3> originOffset{};

  // Deletes every GL object; a second call does nothing.
  void Release();
};

// Loads a model file into a released record. "." loads nothing and succeeds; so does a file
// that cannot be opened. A short or damaged file gives an error text naming the path and the
// part, leaves the record unloaded and no GL object behind. Needs a current context with
// the entry points loaded.
std::string LoadModelFile(ModelRecord& record, const std::string& path, const TextureTable& table);

// Reads the class file's texture list from the stream and loads each named texture set from
// `folder` into the table. An empty or unopenable file gives a named entry without textures.
// A short list or a damaged set gives an error text; the table is then released.
std::string LoadModelTextures(ByteReader& stream, TextureTable& table, const std::string& folder);

}  // namespace render
