// Model files read into CPU-side records: the footprint head, the animation tracks, then
// either billboard texture entries (run-length planes) or ten embedded picture blocks and a
// key-frame mesh, and the names of the projectile meshes. Also the texture sets named by the
// class file's texture list. Uploading to OpenGL is the caller's (ModelUpload).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/Image.h"
#include "sim/FootprintModel.h"

class ByteReader;

namespace render {

// Floats that follow a key's mask: the sum over its set bits of the widths below.
uint32_t KeyValueCount(uint32_t mask);

struct AnimationKey {
  float time = 0.0f;
  uint16_t frame = 0;
  uint32_t mask = 0;
  std::vector<float> values;  // KeyValueCount(mask) floats
  uint16_t decal = 0xFFFF;    // texture-table index of a ground decal; none in the file
};

struct AnimationTrack {
  std::vector<AnimationKey> keys;            // K1 animation keys
  std::vector<AnimationKey> projectileKeys;  // K2 projectile keys; none when K1 is 0
  uint16_t projectileMesh = 0;
  uint8_t billboardSize = 0;
  uint8_t launchKey = 0;
  uint8_t impactKey = 0;
  uint8_t moveStartKey = 0;
  uint8_t moveEndKey = 0;
  std::array<float, 3> muzzleOffset{};
};

// One model texture entry (a billboard picture) with its decoded planes. In the file: u16 A,
// u16 B, u8 flags, u8 kind, then the run-length planes. The kind gives the multiplier m
// (1: 1, 10: 2, 21/42/85/170: 4, 255: 8; any other: no textures and nothing more read);
// every texture is B wide and A x m high.
struct TextureEntryPixels {
  uint16_t a = 0;
  uint16_t b = 0;
  uint8_t flags = 0;  // bit 0 team texture, bit 1 bump texture, bit 2 fourth (alpha) texture
  uint8_t kind = 0;   // also the rotation mask
  uint32_t multiplier = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> colour;  // RGBA
  std::vector<uint8_t> team;    // RGBA, white with the plane as alpha (flag bit 0)
  std::vector<uint8_t> bump;    // RGBA, alpha 255 (flag bit 1)
  std::vector<uint8_t> fourth;  // one alpha byte per texel (flag bit 2)
};

// Limits that the GL side knows; the defaults serve the tests and tools.
struct ModelLimits {
  uint32_t maxTextureSize = 8192;
};

bool ReadTextureEntry(ByteReader& in, TextureEntryPixels& out, const ModelLimits& limits, std::string& error);

// A key-frame mesh: every three vertices form a triangle; vertices after the last whole one
// are not drawn.
struct MeshFrame {
  std::vector<float> normals;    // 3 per vertex
  std::vector<float> positions;  // 3 per vertex
  std::vector<float> tangents;   // 3 per vertex, computed per triangle
};

struct MeshData {
  uint32_t vertexCount = 0;
  std::vector<float> uv;  // 2 per vertex
  std::vector<MeshFrame> frames;
  uint32_t DrawnVertexCount() const { return vertexCount / 3 * 3; }
};

// u32 frame count F, u32 vertex count V, V uv pairs, then per frame V normals and V
// positions. Counts are checked against the bytes left before anything is allocated. A mesh
// of no vertices has no frames.
bool ReadMesh(ByteReader& in, MeshData& out, std::string& error);
// The tangent of each whole triangle given to its three vertices (trailing vertices get 0).
void ComputeTangents(std::span<const float> positions, std::span<const float> uv, uint32_t vertexCount,
                     std::span<float> tangents);

// The ten picture blocks of the mesh form, decoded as they are uploaded.
enum ModelBlock : size_t {
  kIconColour = 0,  // blocks 1 and 2: RGB with the alpha of block 2
  kIconTeam,        // block 3: alpha
  kMain,            // block 4: RGB
  kTeamColour,      // block 5: alpha
  kCamouflage,      // block 6: alpha
  kAlpha,           // block 7: alpha
  kSurface,         // block 8: height map, kept as an RGBA normal map
  kSpecular,        // block 9: alpha
  kGloss,           // block 10: alpha
  kModelTextureCount
};

struct ModelFileData {
  FootprintModel footprint;  // the head as the engine reads it
  uint32_t head = 0;         // the u32 after the magic
  std::array<float, 3> originOffset{};
  std::vector<AnimationTrack> tracks;
  uint8_t kind = 0;  // 1 key-frame mesh (switch byte 0), 0 billboard
  // Billboard form.
  std::vector<TextureEntryPixels> entries;
  // Mesh form.
  std::array<Image, kModelTextureCount> textures;
  MeshData mesh;
  std::vector<std::string> projectileMeshNames;
};

// Parses a whole model file. False with the part that is short or damaged.
bool ParseModelFile(std::span<const uint8_t> bytes, ModelFileData& out, const ModelLimits& limits,
                    std::string& error);

// A texture set: 5 bytes of head and a u32, then a colour block, an alpha and an emission
// block of the file's own channel count, a height-map block (kept as a normal map), a
// specular and a gloss block, then a key-frame mesh.
enum TextureSetBlock : size_t { kSetMain = 0, kSetAlpha, kSetEmission, kSetSurface, kSetSpecular, kSetGloss, kSetTextureCount };

struct TextureSetData {
  std::array<Image, kSetTextureCount> textures;
  MeshData mesh;
};

bool ParseTextureSet(std::span<const uint8_t> bytes, TextureSetData& out, std::string& error);

// One entry of the class file's texture list: its name and the file of its texture set.
struct TextureListEntry {
  std::string name;
  std::string file;
};
// Reads the list (u16 count; per entry a u8-length name and a u8-length file name).
bool ReadTextureList(ByteReader& in, std::vector<TextureListEntry>& out, std::string& error);

}  // namespace render
