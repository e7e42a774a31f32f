// Parsing model files and texture sets; every count is checked against the bytes left before
// anything is allocated for it.
#include "render/ModelFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "bytes/ByteReader.h"
#include "sim/RunLength.h"

namespace render {
namespace {

// Each entry is the float count for one mask bit. For example, mask 0x0005 sets bits 0 and 2,
// giving 1 + 2 = 3 floats, and mask 0x0101 gives 1 + 4 = 5.
constexpr uint32_t kKeyValueWidths[16] = {1, 3, 2, 1, 0, 0, 1, 1, 4, 3, 0, 1, 1, 2, 3, 0};
// The smallest key in the file: time, u16 frame, u32 mask.
constexpr uint64_t kKeyHeadSize = 10;

// n little-endian floats in one copy (the count was checked against the bytes left).
void ReadFloats(ByteReader& in, std::vector<float>& out, size_t n) {
  // out is sized from the bytes actually returned, not from n, so the copy never writes past out.
  std::span<const uint8_t> bytes = in.Take(n * 4);
  out.resize(bytes.size() / 4);
  // On a little-endian host the file's bytes are copied directly. Otherwise each float is read
  // through a reader over the span.
  if constexpr (std::endian::native == std::endian::little) {
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  } else {
    ByteReader values(bytes);
    for (float& v : out) v = values.F32();
  }
}

// Short always returns false, so callers can write return Short(...) or in.Ok() || Short(...).
bool Short(std::string& error, const std::string& part) {
  error = "the file ends inside its " + part;
  return false;
}

bool ReadKeys(ByteReader& in, uint32_t count, std::vector<AnimationKey>* out, std::string& error) {
  // Every key takes at least 10 bytes. For example, 1,000 keys need 10,000 bytes left before
  // anything is reserved.
  if (uint64_t{count} * kKeyHeadSize > in.Remaining()) return Short(error, "animation keys");
  if (out) out->reserve(count);
  for (uint32_t k = 0; k < count; ++k) {
    AnimationKey key;
    key.time = in.F32();
    key.frame = in.U16();
    key.mask = in.U32();
    const uint32_t values = KeyValueCount(key.mask);
    // The value count comes from the mask just read and is checked before the resize.
    if (in.Failed() || uint64_t{values} * 4 > in.Remaining()) return Short(error, "animation keys");
    key.values.resize(values);
    for (float& v : key.values) v = in.F32();
    // With out null the keys are still read, so the reader moves past them.
    if (out) out->push_back(std::move(key));
  }
  return in.Ok() || Short(error, "animation keys");
}

bool ReadTracks(ByteReader& in, std::vector<AnimationTrack>& tracks, std::string& error) {
  // The count is a u8, so at most 255 tracks are made before any of them is read.
  const uint8_t count = in.U8();
  if (in.Failed()) return Short(error, "animation list");
  tracks.resize(count);
  for (AnimationTrack& track : tracks) {
    // The name is a u8 length followed by that many bytes.
    in.Skip(in.U8());  // the track's name is not kept
    const uint8_t k1 = in.U8();
    const uint8_t k2 = in.U8();
    if (in.Failed()) return Short(error, "animation list");
    if (!ReadKeys(in, k1, &track.keys, error)) return false;
    // Projectile keys exist only beside animation keys; otherwise they are read and dropped.
    if (!ReadKeys(in, k2, k1 != 0 ? &track.projectileKeys : nullptr, error)) return false;
    // These fixed fields are checked once, by the Failed test after all of them.
    track.projectileMesh = in.U16();
    track.billboardSize = in.U8();
    track.launchKey = in.U8();
    track.impactKey = in.U8();
    track.moveStartKey = in.U8();
    track.moveEndKey = in.U8();
    for (float& v : track.muzzleOffset) v = in.F32();
    if (in.Failed()) return Short(error, "animation list");
  }
  return true;
}

uint32_t KindMultiplier(uint8_t kind) {
  switch (kind) {
    case 1: return 1;
    case 10: return 2;
    case 21: case 42: case 85: case 170: return 4;
    case 255: return 8;
    default: return 0;
  }
}

// Decodes one picture block as `channels`; an empty block or one that does not decode leaves
// the image empty. False only when the block runs past the end of the file.
bool ReadBlock(ByteReader& in, Image& image, int32_t channels) {
  // The decoder's result is ignored: a block that fails to decode only leaves the image empty.
  // Only the stream state decides the return.
  image.LoadFromStream(in, channels);
  return in.Ok();
}

void IntoNormalMap(Image& image) {
  if (image.Empty()) return;
  // An empty image stays empty. Otherwise the one-channel heights become four channels per texel.
  image.pixels = HeightToNormalMap(image.pixels, image.width, image.height);
  image.channels = 4;
}

}  // namespace

// Only mask bits 0 to 15 count; higher bits add nothing.
uint32_t KeyValueCount(uint32_t mask) {
  uint32_t count = 0;
  for (uint32_t bit = 0; bit < 16; ++bit) {
    if (mask & (1u << bit)) count += kKeyValueWidths[bit];
  }
  return count;
}

bool ReadTextureEntry(ByteReader& in, TextureEntryPixels& out, const ModelLimits& limits, std::string& error) {
  // out is reset first, so a failed read leaves no planes from an earlier entry.
  out = TextureEntryPixels{};
  out.a = in.U16();
  out.b = in.U16();
  out.flags = in.U8();
  out.kind = in.U8();
  if (in.Failed()) return Short(error, "texture entry");
  out.multiplier = KindMultiplier(out.kind);
  // An unknown kind returns true after only the six head bytes, with no planes.
  if (out.multiplier == 0) return true;
  const uint64_t width = out.b;
  // For example, a = 16 with kind 21 (multiplier 4) gives a height of 64, and b gives the width.
  const uint64_t height = uint64_t{out.a} * out.multiplier;
  if (width > limits.maxTextureSize || height > limits.maxTextureSize) {
    error = "texture entry of " + std::to_string(width) + " x " + std::to_string(height) +
            " is larger than the largest texture (" + std::to_string(limits.maxTextureSize) + ")";
    // The reader is also put in a failed state, so the caller's later reads stop.
    in.Fail();
    return false;
  }
  const uint64_t texels = width * height;
  // The plane count is 4 for colour, plus 1 for team, 3 for bump and 1 for the fourth plane. Flags
  // 3, for example, give 8 planes. Each plane needs at least MinimumEncodedSize(texels) bytes, so
  // the buffer is allocated only when the bytes left can hold them all.
  const uint64_t planes = 4 + ((out.flags & 1) ? 1 : 0) + ((out.flags & 2) ? 3 : 0) + ((out.flags & 4) ? 1 : 0);
  if (planes * RunLength::MinimumEncodedSize(texels) > in.Remaining()) return Short(error, "texture entry");
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  // A zero a or b gives zero texels: true, with empty planes and nothing more read.
  if (texels == 0) return true;
  std::vector<uint8_t> buffer(texels * 4);
  // Plane c fills byte c of every 4-byte texel (stride 4), interleaving R, G, B and A.
  for (size_t c = 0; c < 4; ++c) {
    if (!RunLength::ReadRunLengthBytes(in, std::span<uint8_t>(buffer).subspan(c), 4, texels))
      return Short(error, "texture entry");
  }
  // The colour is copied out, so the buffer can be reused for the team and bump textures.
  out.colour = buffer;
  if (out.flags & 1) {
    // The team texture is white, with its one plane as alpha.
    std::fill(buffer.begin(), buffer.end(), 255);
    if (!RunLength::ReadRunLengthBytes(in, std::span<uint8_t>(buffer).subspan(3), 4, texels))
      return Short(error, "texture entry");
    out.team = buffer;
  }
  if (out.flags & 2) {
    // The bump texture takes three planes as RGB, and its alpha stays 255.
    std::fill(buffer.begin(), buffer.end(), 255);
    for (size_t c = 0; c < 3; ++c) {
      if (!RunLength::ReadRunLengthBytes(in, std::span<uint8_t>(buffer).subspan(c), 4, texels))
        return Short(error, "texture entry");
    }
    out.bump = buffer;
  }
  if (out.flags & 4) {
    // The fourth plane has one byte per texel, stride 1.
    out.fourth.resize(texels);
    if (!RunLength::ReadRunLengthBytes(in, out.fourth, 1, texels)) return Short(error, "texture entry");
  }
  return true;
}

void ComputeTangents(std::span<const float> positions, std::span<const float> uv, uint32_t vertexCount,
                     std::span<float> tangents) {
  const size_t n = vertexCount;
  // Spans shorter than the vertex count leave tangents untouched.
  if (positions.size() < n * 3 || uv.size() < n * 2 || tangents.size() < n * 3) return;
  // For example, 8 vertices give 6 in whole triangles, and the tangents of vertices 6 and 7 are
  // set to 0.
  const size_t whole = n / 3 * 3;
  // Vertices after the last whole triangle get no tangent.
  std::fill(tangents.begin() + static_cast<std::ptrdiff_t>(whole * 3), tangents.begin() + static_cast<std::ptrdiff_t>(n * 3), 0.0f);
  const float* p = positions.data();
  const float* st = uv.data();
  float* out = tangents.data();
  for (size_t t = 0; t < whole; t += 3, p += 9, st += 6, out += 9) {
    const float e1x = p[3] - p[0], e1y = p[4] - p[1], e1z = p[5] - p[2];
    const float e2x = p[6] - p[0], e2y = p[7] - p[1], e2z = p[8] - p[2];
    const float ds1 = st[2] - st[0], dt1 = st[3] - st[1];
    const float ds2 = st[4] - st[0], dt2 = st[5] - st[1];
    // d is the determinant of the uv edges. Degenerate uv gives d 0, then r 0, then a zero-length
    // tangent that is written as 0.
    const float d = ds1 * dt2 - dt1 * ds2;
    const float r = d == 0.0f ? 0.0f : 1.0f / d;
    float x = r * (dt2 * e1x - dt1 * e2x);
    float y = r * (dt2 * e1y - dt1 * e2y);
    float z = r * (dt2 * e1z - dt1 * e2z);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length >= 0.0001f) {
      x /= length;
      y /= length;
      z /= length;
    } else {
      x = y = z = 0.0f;
    }
    // Each of the three vertices of a triangle gets the same tangent.
    out[0] = out[3] = out[6] = x;
    out[1] = out[4] = out[7] = y;
    out[2] = out[5] = out[8] = z;
  }
}

bool ReadMesh(ByteReader& in, MeshData& out, std::string& error) {
  out = MeshData{};
  const uint32_t frames = in.U32();
  const uint32_t vertices = in.U32();
  if (in.Failed()) return Short(error, "mesh");
  // A frame holds 6 floats per vertex (normal and position), which makes 24 bytes.
  const uint64_t uvBytes = uint64_t{vertices} * 8;
  const uint64_t frameBytes = uint64_t{vertices} * 24;
  if (uvBytes > in.Remaining()) return Short(error, "mesh");
  // Dividing instead of multiplying avoids overflow. For example, V = 100 with 10,000 bytes left
  // gives uvBytes 800 and frameBytes 2,400, so at most (10,000 - 800) / 2,400 = 3 frames.
  if (vertices != 0 && frames > (in.Remaining() - uvBytes) / frameBytes) return Short(error, "mesh");
  out.vertexCount = vertices;
  ReadFloats(in, out.uv, size_t{vertices} * 2);
  // With no vertices the frame count is ignored, no frame is read, and frames stays empty.
  if (vertices == 0) return in.Ok() || Short(error, "mesh");
  out.frames.resize(frames);
  for (MeshFrame& frame : out.frames) {
    ReadFloats(in, frame.normals, size_t{vertices} * 3);
    ReadFloats(in, frame.positions, size_t{vertices} * 3);
    frame.tangents.resize(size_t{vertices} * 3);
    // Tangents are computed per frame from that frame's positions and the shared uv.
    ComputeTangents(frame.positions, out.uv, vertices, frame.tangents);
  }
  return in.Ok() || Short(error, "mesh");
}

bool ParseModelFile(std::span<const uint8_t> bytes, ModelFileData& out, const ModelLimits& limits,
                    std::string& error) {
  out = ModelFileData{};
  ByteReader in(bytes);
  // The footprint is read first from the main reader, which then continues after it.
  if (!out.footprint.Read(in, error)) return false;
  {
    // A second reader takes the u32 at byte 5 on its own, without moving the main reader.
    ByteReader head(bytes);
    head.Skip(5);
    out.head = head.U32();
  }
  for (float& v : out.originOffset) v = in.F32();
  if (in.Failed()) return Short(error, "origin offset");
  if (!ReadTracks(in, out.tracks, error)) return false;
  const uint8_t form = in.U8();
  if (in.Failed()) return Short(error, "form byte");
  // Form byte 0 means the mesh form (kind 1). Any other value means billboard entries, after which
  // the function returns with no mesh and no projectile names.
  out.kind = form == 0 ? 1 : 0;
  if (form != 0) {
    const uint16_t count = in.U16();
    // An entry takes at least its six head bytes.
    if (in.Failed() || uint64_t{count} * 6 > in.Remaining()) return Short(error, "texture entries");
    out.entries.resize(count);
    for (TextureEntryPixels& entry : out.entries) {
      if (!ReadTextureEntry(in, entry, limits, error)) return false;
    }
    return true;
  }
  static constexpr std::array<int32_t, 10> kBlockChannels = {3, 1, 1, 3, 1, 1, 1, 1, 1, 1};
  Image alpha;
  for (size_t block = 0; block < kBlockChannels.size(); ++block) {
    // Block 2 is the alpha of block 1; the others fill the textures from the second on.
    Image& image = block == 0 ? out.textures[kIconColour] : block == 1 ? alpha : out.textures[block - 1];
    if (!ReadBlock(in, image, kBlockChannels[block])) return Short(error, "picture block " + std::to_string(block + 1));
  }
  // The merge fails when the alpha is empty or of another size. A non-empty icon then gets an
  // alpha of 255 at its own size instead.
  if (!Image::MergeAlpha(out.textures[kIconColour], alpha) && !out.textures[kIconColour].Empty()) {
    // Without a matching alpha block the icon is opaque.
    Image opaque;
    opaque.Clear();
    Image& colour = out.textures[kIconColour];
    opaque.width = colour.width;
    opaque.height = colour.height;
    opaque.channels = 1;
    opaque.pixels.assign(size_t(colour.width) * size_t(colour.height), 255);
    Image::MergeAlpha(colour, opaque);
  }
  // The surface block is converted only after all ten blocks are read.
  IntoNormalMap(out.textures[kSurface]);
  if (!ReadMesh(in, out.mesh, error)) return false;
  const uint16_t names = in.U16();
  // Each name takes at least its length byte, so the count cannot exceed the bytes left.
  if (in.Failed() || names > in.Remaining()) return Short(error, "projectile mesh names");
  out.projectileMeshNames.reserve(names);
  for (uint16_t i = 0; i < names; ++i) out.projectileMeshNames.push_back(in.Text8());
  return in.Ok() || Short(error, "projectile mesh names");
}

bool ParseTextureSet(std::span<const uint8_t> bytes, TextureSetData& out, std::string& error) {
  out = TextureSetData{};
  ByteReader in(bytes);
  // The 5 head bytes and the u32 are read and not kept.
  in.Skip(5);
  in.U32();
  if (in.Failed()) return Short(error, "head");
  // A channel count of 0 keeps each file's own count, used here for the alpha and emission blocks.
  static constexpr std::array<int32_t, kSetTextureCount> kChannels = {3, 0, 0, 1, 1, 1};
  for (size_t block = 0; block < kSetTextureCount; ++block) {
    if (!ReadBlock(in, out.textures[block], kChannels[block]))
      return Short(error, "picture block " + std::to_string(block + 1));
  }
  IntoNormalMap(out.textures[kSetSurface]);
  // The texture set ends with its mesh; unlike the model file, no projectile names follow.
  return ReadMesh(in, out.mesh, error);
}

bool ReadTextureList(ByteReader& in, std::vector<TextureListEntry>& out, std::string& error) {
  out.clear();
  const uint16_t count = in.U16();
  // Each entry takes at least two length bytes, so the count is checked before the resize.
  if (in.Failed() || uint64_t{count} * 2 > in.Remaining()) return Short(error, "texture list");
  out.resize(count);
  for (TextureListEntry& entry : out) {
    entry.name = in.Text8();
    entry.file = in.Text8();
  }
  // Failed text reads are caught once here, after every entry.
  return in.Ok() || Short(error, "texture list");
}

}  // namespace render
