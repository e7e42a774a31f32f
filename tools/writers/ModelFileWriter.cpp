/*
 * Serializes model files and texture sets. EncodeModelFile writes the header, footprint mask,
 * origin offset and tracks. It then writes either the billboard form, which is marker 1 and
 * texture entries coded as run-length planes by Entry and Plane, or the mesh form, which is marker
 * 0, ten blob blocks, the mesh from AppendModelMesh and the projectile mesh names. A key value
 * count that differs from its mask, or a count too large for its field, empties the result, and
 * the Write functions treat that as failure.
 */
#include "writers/ModelFileWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/ImageWriter.h"
#include "writers/MapFileWriter.h"
#include "writers/WriterFiles.h"

namespace content {
namespace {

// Gives the height multiplier m of a texture entry by its kind byte; unknown kinds give 0, and
// Entry then writes only the entry's six-byte head.
uint32_t Multiplier(uint8_t kind) {
  switch (kind) {
    case 1: return 1;
    case 10: return 2;
    case 21: case 42: case 85: case 170: return 4;
    case 255: return 8;
    default: return 0;
  }
}

bool Keys(ByteWriter& out, const std::vector<ModelKey>& keys) {
  for (const ModelKey& k : keys) {
    // A key's float count must match its mask; mask 0b11, for example, asks for 1 + 3 = 4 floats.
    if (k.values.size() != ModelKeyValueCount(k.mask)) return false;
    out.F32(k.time).U16(k.frame).U32(k.mask);
    for (float v : k.values) out.F32(v);
  }
  return true;
}

// One plane taken every `stride` bytes from `offset`, run-length coded.
void Plane(ByteWriter& out, const std::vector<uint8_t>& source, size_t offset, size_t stride, size_t count) {
  std::vector<uint8_t> plane(count);
  // Takes every stride-th byte starting at offset; with offset 2 and stride 4, this takes the
  // third channel of each RGBA texel.
  for (size_t i = 0; i < count; ++i) plane[i] = source[offset + i * stride];
  out.Raw(EncodeRunLength(plane));
}

bool Entry(ByteWriter& out, const ModelTextureEntry& e) {
  out.U16(e.a).U16(e.b).U8(e.flags).U8(e.kind);
  // The texel count is B x A x m; a = 16, b = 32 and kind 10 give 32 x 16 x 2 = 1,024 texels, so
  // rgba must hold 4,096 bytes.
  const size_t texels = size_t(e.b) * e.a * Multiplier(e.kind);
  if (Multiplier(e.kind) == 0 || texels == 0) return true;
  if (e.rgba.size() != texels * 4) return false;
  // RGBA is stored as four separate channel planes, each run-length coded on its own; the team,
  // bump and fourth planes follow only when their flag bits are set.
  for (size_t c = 0; c < 4; ++c) Plane(out, e.rgba, c, 4, texels);
  if (e.flags & 1) {
    if (e.team.size() != texels) return false;
    Plane(out, e.team, 0, 1, texels);
  }
  if (e.flags & 2) {
    if (e.bump.size() != texels * 3) return false;
    for (size_t c = 0; c < 3; ++c) Plane(out, e.bump, c, 3, texels);
  }
  if (e.flags & 4) {
    if (e.fourth.size() != texels) return false;
    Plane(out, e.fourth, 0, 1, texels);
  }
  return true;
}

}  // namespace

size_t ModelKeyValueCount(uint32_t mask) {
  // Floats per mask bit; bits with width 0 add nothing, and bits above 15 are not counted.
  static constexpr uint32_t kWidths[16] = {1, 3, 2, 1, 0, 0, 1, 1, 4, 3, 0, 1, 1, 2, 3, 0};
  size_t count = 0;
  for (uint32_t bit = 0; bit < 16; ++bit) count += (mask >> bit) & 1 ? kWidths[bit] : 0;
  return count;
}

bool AppendModelMesh(std::vector<uint8_t>& bytes, const ModelMesh& mesh) {
  // The vertex count comes from the uv array; an odd uv size fails the next check, because integer
  // division drops the half vertex.
  const size_t vertices = mesh.uv.size() / 2;
  if (mesh.uv.size() != vertices * 2) return false;
  ByteWriter out(bytes);
  out.U32(static_cast<uint32_t>(mesh.frames.size())).U32(static_cast<uint32_t>(vertices));
  for (float v : mesh.uv) out.F32(v);
  for (const ModelMesh::Frame& f : mesh.frames) {
    // Every frame must match the uv vertex count, with three floats per vertex for normals and
    // three for positions.
    if (f.normals.size() != vertices * 3 || f.positions.size() != vertices * 3) return false;
    for (float v : f.normals) out.F32(v);
    for (float v : f.positions) out.F32(v);
  }
  return out.Ok();
}

std::vector<uint8_t> EncodeModelFile(const ModelFileSource& model) {
  // The mask must hold size x size bytes, so size 3 needs 9; the track count, entry count and name
  // count are bounded by their u8 and u16 fields.
  if (model.mask.size() != static_cast<size_t>(model.size) * model.size || model.tracks.size() > 255 ||
      model.entries.size() > 65535 || model.projectileMeshNames.size() > 65535)
    return {};
  std::vector<uint8_t> bytes;
  // The function returns bytes itself, which out writes into, and the blob and mesh helpers below
  // append to that same vector between out's writes.
  ByteWriter out(bytes);
  out.Raw("CMDL", 5);
  out.U32(model.head);
  out.F32(model.height);
  out.U8(model.size);
  out.Raw(model.mask.data(), model.mask.size());
  for (float v : model.originOffset) out.F32(v);
  out.U8(static_cast<uint8_t>(model.tracks.size()));
  for (const ModelTrack& t : model.tracks) {
    if (t.keys.size() > 255 || t.projectileKeys.size() > 255) return {};
    out.Text8(t.name);
    out.U8(static_cast<uint8_t>(t.keys.size())).U8(static_cast<uint8_t>(t.projectileKeys.size()));
    if (!Keys(out, t.keys) || !Keys(out, t.projectileKeys)) return {};
    out.U16(t.projectileMesh).U8(t.billboardSize).U8(t.launchKey).U8(t.impactKey);
    out.U8(t.moveStartKey).U8(t.moveEndKey);
    for (float v : t.muzzleOffset) out.F32(v);
  }
  if (!model.mesh) {
    // Marker 1 selects the billboard form; the 0 written below selects the mesh form.
    out.U8(1);
    out.U16(static_cast<uint16_t>(model.entries.size()));
    for (const ModelTextureEntry& e : model.entries) {
      if (!Entry(out, e)) return {};
    }
    return out.Ok() ? bytes : std::vector<uint8_t>{};
  }
  out.U8(0);
  for (const std::vector<uint8_t>& blob : model.blobs) AppendBlobBlock(bytes, blob);
  if (!AppendModelMesh(bytes, model.frames)) return {};
  out.U16(static_cast<uint16_t>(model.projectileMeshNames.size()));
  for (const std::string& name : model.projectileMeshNames) out.Text8(name);
  return out.Ok() ? bytes : std::vector<uint8_t>{};
}

bool WriteModelFile(const std::string& path, const ModelFileSource& model) {
  std::vector<uint8_t> bytes = EncodeModelFile(model);
  return !bytes.empty() && SaveBytes(path, bytes);
}

std::vector<uint8_t> EncodeTextureSet(const TextureSetSource& set) {
  std::vector<uint8_t> bytes;
  ByteWriter out(bytes);
  out.Raw("CTEX", 5);
  out.U32(1);
  // Six blob blocks follow the magic and version 1, each an empty blob written as length 0; the
  // mesh comes last.
  for (const std::vector<uint8_t>& blob : set.blobs) AppendBlobBlock(bytes, blob);
  if (!AppendModelMesh(bytes, set.mesh)) return {};
  return bytes;
}

bool WriteTextureSet(const std::string& path, const TextureSetSource& set) {
  std::vector<uint8_t> bytes = EncodeTextureSet(set);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
