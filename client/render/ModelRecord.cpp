// Uploading parsed model files and texture sets, and releasing what was uploaded.
#include "render/ModelRecord.h"

#include "bytes/ByteReader.h"
#include "platform/GLExtensions.h"
#include "render/GLUpload.h"
#include "sys/Files.h"

namespace render {
namespace {

// Returns the name unchanged when the folder is empty or the name starts with '/'. Otherwise it
// adds a slash only when the folder lacks one, so both ("data", "a.set") and ("data/", "a.set")
// give "data/a.set". The empty check comes first because back() on an empty folder is undefined.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Both counts are written before anything is uploaded, so a mesh with no vertices still records
// its zeros and succeeds without creating a buffer. On failure it returns false and leaves every
// buffer already made in `mesh`, so the caller's Release can delete them.
bool UploadMesh(const MeshData& data, GLMesh& mesh) {
  mesh.vertexCount = data.vertexCount;
  mesh.drawnVertexCount = data.DrawnVertexCount();
  if (data.vertexCount == 0) return true;
  mesh.uv = UploadStaticBuffer(data.uv);
  if (mesh.uv == 0) return false;
  // Frames are sized before any upload so that each buffer is stored in `mesh` as soon as it
  // exists. A failure part way through then leaves nothing unreachable for GLMesh::Release.
  mesh.frames.resize(data.frames.size());
  for (size_t f = 0; f < data.frames.size(); ++f) {
    GLMeshFrame& frame = mesh.frames[f];
    frame.positions = UploadStaticBuffer(data.frames[f].positions);
    frame.normals = UploadStaticBuffer(data.frames[f].normals);
    frame.tangents = UploadStaticBuffer(data.frames[f].tangents);
    // All three uploads run before the check, so every buffer made for this frame is already
    // stored in `frame` when the function returns.
    if (!frame.positions || !frame.normals || !frame.tangents) return false;
  }
  return true;
}

// A picture that is present but was not made (too large for this adapter) fails the load.
bool Upload(const Image& image, GLenum internalFormat, GLuint& texture) {
  texture = UploadImage(image, internalFormat);
  // An empty image succeeds whatever UploadImage returned, so optional pictures may be absent.
  return image.Empty() || texture != 0;
}

bool UploadEntry(const TextureEntryPixels& entry, BillboardImage& image) {
  image.height = entry.a;
  image.width = entry.b;
  // The low three flag bits are split out; for example, flags 5 gives teamFlag 1, bumpFlag 0 and
  // unreadFlag 1.
  image.teamFlag = entry.flags & 1;
  image.bumpFlag = (entry.flags >> 1) & 1;
  image.unreadFlag = (entry.flags >> 2) & 1;
  image.rotationMask = entry.kind;
  const auto make = [&](const std::vector<uint8_t>& pixels, int32_t channels, GLenum format, GLuint& texture) {
    // A missing picture leaves its texture at 0 and does not fail the entry.
    if (pixels.empty()) return true;
    texture = UploadTexture(pixels, entry.width, entry.height, channels, format);
    return texture != 0;
  };
  // The && chain stops at the first texture that cannot be made, and textures made before it stay
  // in `image` for Release. The fourth picture has one channel and uses the alpha format.
  return make(entry.colour, 4, GL_RGBA, image.main) && make(entry.team, 4, GL_RGBA, image.team) &&
         make(entry.bump, 4, GL_RGBA, image.bump) && make(entry.fourth, 1, platform::TextureFormatAlpha, image.fourth);
}

}  // namespace

void GLMesh::Release() {
  DeleteBuffer(uv);
  for (GLMeshFrame& f : frames) {
    DeleteBuffer(f.positions);
    DeleteBuffer(f.normals);
    DeleteBuffer(f.tangents);
  }
  frames.clear();
  vertexCount = drawnVertexCount = 0;
}

// This is a linear scan in which the first match wins. Unnamed entries are skipped, so an empty
// `name` always gives -1.
int32_t TextureTable::FindByName(const std::string& name) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].name.empty() && entries[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const TextureTableEntry* TextureTable::Find(const std::string& name) const {
  const int32_t index = FindByName(name);
  // The pointer points into `entries` and is only good until the table is released or refilled.
  return index < 0 ? nullptr : &entries[static_cast<size_t>(index)];
}

void TextureTable::Release() {
  for (TextureTableEntry& e : entries) {
    for (GLuint* t : {&e.main, &e.alpha, &e.emission, &e.surface, &e.specular, &e.gloss}) DeleteTexture(*t);
    e.mesh.Release();
  }
  entries.clear();
}

void ModelRecord::Release() {
  for (BillboardImage& b : billboards) {
    for (GLuint* t : {&b.main, &b.team, &b.bump, &b.fourth}) DeleteTexture(*t);
  }
  DeleteTexture(iconTexture);
  DeleteTexture(iconTeamTexture);
  for (GLuint& t : material) DeleteTexture(t);
  mesh.Release();
  *this = ModelRecord{};
}

std::string LoadModelFile(ModelRecord& record, const std::string& path, const TextureTable& table) {
  // The record is released first, so every early return below, including a file that cannot be
  // read, leaves it empty.
  record.Release();
  if (path == "." || path.ends_with("/.")) return {};
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) return {};
  ModelFileData data;
  ModelLimits limits;
  // The adapter's texture size limit goes to the parser, which can then reject oversized pictures.
  limits.maxTextureSize = MaxTextureSize();
  std::string error;
  if (!ParseModelFile(bytes, data, limits, error)) return path + ": " + error;

  // The model is built in a local record and moved into `record` only on success, so a failed load
  // never exposes half-made GL objects.
  ModelRecord loaded;
  loaded.head = data.head;
  loaded.footprint = std::move(data.footprint);
  loaded.kind = data.kind;
  loaded.tracks = std::move(data.tracks);
  loaded.originOffset = data.originOffset;
  bool ok = true;
  if (data.kind == 0) {
    loaded.billboards.resize(data.entries.size());
    // Because `ok` is part of the loop condition, the loop stops at the first failed entry. The
    // message counts from 1, so index 2 is reported as "texture entry 3".
    for (size_t i = 0; ok && i < data.entries.size(); ++i) {
      ok = UploadEntry(data.entries[i], loaded.billboards[i]);
      if (!ok) error = "texture entry " + std::to_string(i + 1) + " could not be made";
    }
  } else {
    const Image& icon = data.textures[kIconColour];
    // The icon size is recorded even when the icon picture is empty.
    loaded.iconHeight = icon.height;
    loaded.iconWidth = icon.width;
    // Icon and material textures in block order.
    const std::array<std::pair<size_t, GLuint*>, 9> targets{{
        {kIconColour, &loaded.iconTexture},
        {kIconTeam, &loaded.iconTeamTexture},
        {kMain, &loaded.material[kMaterialMain]},
        {kTeamColour, &loaded.material[kMaterialTeamColour]},
        {kCamouflage, &loaded.material[kMaterialCamouflage]},
        {kAlpha, &loaded.material[kMaterialAlpha]},
        {kSurface, &loaded.material[kMaterialSurface]},
        {kSpecular, &loaded.material[kMaterialSpecular]},
        {kGloss, &loaded.material[kMaterialGloss]},
    }};
    for (const auto& [block, texture] : targets) {
      Image& image = data.textures[block];
      // The icon team picture is white with its grey as alpha.
      if (block == kIconTeam && !image.Empty()) {
        // Each grey byte becomes four bytes: white RGB, with the grey as alpha. For example, grey
        // 128 becomes 255, 255, 255, 128.
        std::vector<uint8_t> rgba(image.pixels.size() * 4, 255);
        for (size_t i = 0; i < image.pixels.size(); ++i) rgba[i * 4 + 3] = image.pixels[i];
        image.pixels = std::move(rgba);
        image.channels = 4;
      }
      // The GL format follows the channel count: 1 is alpha, 3 is RGB, and anything else is RGBA.
      const GLenum format = image.channels == 1   ? platform::TextureFormatAlpha
                            : image.channels == 3 ? platform::TextureFormatRGB
                                                  : GLenum(GL_RGBA);
      if (!Upload(image, format, *texture)) {
        ok = false;
        error = "picture block for texture " + std::to_string(block + 1) + " could not be made";
        break;
      }
    }
    // The mesh is uploaded only when every picture was made.
    if (ok && !UploadMesh(data.mesh, loaded.mesh)) {
      ok = false;
      error = "mesh could not be put into vertex buffers";
    }
    // Names are looked up in `table` at load time and unknown names store -1. The texture table
    // must therefore be filled before models are loaded, or every index is -1.
    for (const std::string& name : data.projectileMeshNames) loaded.projectileMeshes.push_back(table.FindByName(name));
  }
  if (!ok) {
    // This deletes whatever was made before the failure. `record` is still the released one from
    // the start.
    loaded.Release();
    return path + ": " + error;
  }
  loaded.loaded = true;
  record = std::move(loaded);
  return {};
}

// The table is released first and then filled entry by entry from the list. An entry with no file
// name, or with an unreadable or empty file, keeps only its name. A parse or upload failure in any
// set releases the whole table, including entries loaded before it.
std::string LoadModelTextures(ByteReader& stream, TextureTable& table, const std::string& folder) {
  table.Release();
  std::vector<TextureListEntry> list;
  std::string error;
  if (!ReadTextureList(stream, list, error)) return "texture list: " + error;
  table.entries.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    TextureTableEntry& entry = table.entries[i];
    entry.name = list[i].name;
    if (list[i].file.empty()) continue;
    const std::string path = Joined(folder, list[i].file);
    std::vector<uint8_t> bytes;
    if (!sys::ReadWholeFile(path, bytes) || bytes.empty()) continue;
    TextureSetData set;
    bool ok = ParseTextureSet(bytes, set, error);
    if (ok) {
      const auto format = [](const Image& image) {
        return image.channels == 1 ? platform::TextureFormatAlpha
               : image.channels == 3 ? platform::TextureFormatRGB
                                     : GLenum(GL_RGBA);
      };
      entry.alphaChannels = set.textures[kSetAlpha].channels;
      entry.emissionChannels = set.textures[kSetEmission].channels;
      // The main picture is always uploaded as RGB, the surface as RGBA, and specular and gloss as
      // alpha. Alpha and emission follow their channel counts. The chain stops at the first
      // failure, and the mesh comes last.
      ok = Upload(set.textures[kSetMain], platform::TextureFormatRGB, entry.main) &&
           Upload(set.textures[kSetAlpha], format(set.textures[kSetAlpha]), entry.alpha) &&
           Upload(set.textures[kSetEmission], format(set.textures[kSetEmission]), entry.emission) &&
           Upload(set.textures[kSetSurface], GL_RGBA, entry.surface) &&
           Upload(set.textures[kSetSpecular], platform::TextureFormatAlpha, entry.specular) &&
           Upload(set.textures[kSetGloss], platform::TextureFormatAlpha, entry.gloss) && UploadMesh(set.mesh, entry.mesh);
      if (!ok) error = "its pictures or mesh could not be made";
    }
    if (!ok) {
      // Earlier, successfully loaded entries are deleted too, so the table is either complete or
      // empty.
      table.Release();
      return path + ": " + error;
    }
  }
  return {};
}

}  // namespace render
