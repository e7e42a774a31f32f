// Writer of model files in both forms: billboard texture entries (run-length planes) or ten
// picture blocks and a key-frame mesh. A footprint model file is the billboard form with no
// entries and no tracks. Also the texture sets that the class file's texture list names.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

// The floats a key carries for its mask bits (bit 0: 1, 1: 3, 2: 2, 3: 1, 6: 1, 7: 1, 8: 4,
// 9: 3, 11: 1, 12: 1, 13: 2, 14: 3).
size_t ModelKeyValueCount(uint32_t mask);

struct ModelKey {
  float time = 0.0f;
  uint16_t frame = 0;
  uint32_t mask = 0;
  std::vector<float> values;  // as many as the mask's bits ask for
};

struct ModelTrack {
  std::string name;
  std::vector<ModelKey> keys;            // K1
  std::vector<ModelKey> projectileKeys;  // K2
  uint16_t projectileMesh = 0;
  uint8_t billboardSize = 0;
  uint8_t launchKey = 0xFF;
  uint8_t impactKey = 0xFF;
  uint8_t moveStartKey = 0;
  uint8_t moveEndKey = 0xFF;
  std::array<float, 3> muzzleOffset{};
};

// One billboard picture: B wide, A x m high (m from the kind), RGBA texels row by row, and the
// optional planes the flags ask for.
struct ModelTextureEntry {
  uint16_t a = 0;
  uint16_t b = 0;
  uint8_t flags = 0;
  uint8_t kind = 1;
  std::vector<uint8_t> rgba;    // B x A x m x 4
  std::vector<uint8_t> team;    // B x A x m (flag bit 0)
  std::vector<uint8_t> bump;    // B x A x m x 3 (flag bit 1)
  std::vector<uint8_t> fourth;  // B x A x m (flag bit 2)
};

struct ModelMesh {
  std::vector<float> uv;  // 2 per vertex
  struct Frame {
    std::vector<float> normals;    // 3 per vertex
    std::vector<float> positions;  // 3 per vertex
  };
  std::vector<Frame> frames;
};

struct ModelFileSource {
  uint32_t head = 1;
  float height = 1.0f;
  uint8_t size = 1;
  std::vector<uint8_t> mask{1};
  std::array<float, 3> originOffset{};
  std::vector<ModelTrack> tracks;
  bool mesh = false;  // false: billboard form
  std::vector<ModelTextureEntry> entries;
  std::array<std::vector<uint8_t>, 10> blobs;  // mesh form: blob bytes (MakeImageBlob), empty = none
  ModelMesh frames;
  std::vector<std::string> projectileMeshNames;
};

// The file's bytes; empty when a size or count does not fit its field or a key's values do
// not match its mask.
std::vector<uint8_t> EncodeModelFile(const ModelFileSource& model);
bool WriteModelFile(const std::string& path, const ModelFileSource& model);

// Appends a mesh (u32 frames, u32 vertices, uv, then per frame normals and positions).
bool AppendModelMesh(std::vector<uint8_t>& out, const ModelMesh& mesh);

struct TextureSetSource {
  std::array<std::vector<uint8_t>, 6> blobs;  // main, alpha, emission, surface, specular, gloss
  ModelMesh mesh;
};
std::vector<uint8_t> EncodeTextureSet(const TextureSetSource& set);
bool WriteTextureSet(const std::string& path, const TextureSetSource& set);

}  // namespace content
