// The campaign file's reader and the campaign pictures' textures.
#include "session/CampaignFile.h"

#include "bytes/ByteReader.h"
#include "render/GLUpload.h"
#include "sys/Files.h"
#include "sys/Text1252.h"

namespace {

constexpr size_t kMagicBytes = 5;
constexpr uint32_t kVersion = 1;
// The smallest level: two empty texts and two check values.
constexpr size_t kSmallestLevel = 1 + 1 + 4 + 4;

// A u32 size and that many bytes; fails the reader when the size passes the bytes left.
std::span<const uint8_t> Blob(ByteReader& in) {
  const uint32_t size = in.U32();
  // A size that could not be read returns an empty span before Take runs, so the failed reader's
  // value is never used as a length.
  if (in.Failed()) return {};
  return in.Take(size);
}

}  // namespace

render::Image DecodeCampaignPicture(std::span<const uint8_t> colour, std::span<const uint8_t> mask) {
  render::Image picture;
  // The colour picture is decoded as three channels; if that fails, the picture is returned empty
  // and the mask is never looked at.
  if (!picture.LoadFromMemory(colour, 3)) {
    picture.Clear();
    return picture;
  }
  render::Image alpha;
  // A mask is used only when it decodes and matches the colour picture's size: a 64 x 32 picture
  // with a 64 x 64 mask gets 2048 bytes of 255 instead.
  if (!alpha.LoadFromMemory(mask, 1) || alpha.width != picture.width || alpha.height != picture.height) {
    // No usable mask: fully opaque.
    alpha.Clear();
    alpha.width = picture.width;
    alpha.height = picture.height;
    alpha.channels = 1;
    alpha.pixels.assign(size_t(picture.width) * size_t(picture.height), 255);
  }
  if (!render::Image::MergeAlpha(picture, alpha)) picture.Clear();
  return picture;
}

bool ReadCampaignFile(std::span<const uint8_t> bytes, CampaignData& out, std::string& error, bool decodePictures) {
  // Cleared first, so every failure return leaves `out` empty rather than holding the caller's old
  // contents.
  out = CampaignData{};
  ByteReader in(bytes);
  // The magic bytes are skipped, not compared; a file too short for them fails at the version read
  // below.
  in.Skip(kMagicBytes);
  const uint32_t version = in.U32();
  if (in.Failed()) {
    error = "the campaign file ends before its version";
    return false;
  }
  if (version != kVersion) {
    error = "the campaign file has version " + std::to_string(version) + ", not 1";
    return false;
  }
  // Campaigns are gathered here and moved into `out` only at the end, so a read that fails partway
  // never hands back some of its campaigns.
  CampaignData data;
  // Each entry starts with a nonzero byte and a zero byte ends the list; `index` counts every
  // entry, dropped ones included, for the error texts.
  for (size_t index = 0;; ++index) {
    const uint8_t more = in.U8();
    if (in.Failed()) {
      error = "the campaign file ends before the end of its campaign list";
      return false;
    }
    if (more == 0) break;
    std::array<std::span<const uint8_t>, 4> blobs;
    // The four blobs are colour and mask for the first picture, then colour and mask for the
    // second. A blob's failure is caught by the check after the level count.
    for (auto& blob : blobs) blob = Blob(in);
    const uint16_t levelCount = in.U16();
    if (in.Failed()) {
      error = "campaign " + std::to_string(index) + ": a picture passes the end of the file";
      return false;
    }
    // Each level takes at least 10 bytes, so 1000 levels need 10000 bytes left. This is checked
    // before `reserve`, so an impossible count never allocates.
    if (size_t{levelCount} * kSmallestLevel > in.Remaining()) {
      error = "campaign " + std::to_string(index) + ": " + std::to_string(levelCount) + " levels do not fit the file";
      return false;
    }
    CampaignRecord record;
    record.levels.reserve(levelCount);
    // The fields are not checked one by one; a level that runs short is caught once, after the
    // loop.
    for (uint16_t l = 0; l < levelCount; ++l) {
      CampaignLevel level;
      level.name = in.Text8();
      level.file = in.Text8();
      level.firstCheck = in.U32();
      level.secondCheck = in.U32();
      record.levels.push_back(std::move(level));
    }
    if (in.Failed()) {
      error = "campaign " + std::to_string(index) + ": its levels pass the end of the file";
      return false;
    }
    // A ninth campaign and later are read past and dropped.
    if (data.campaigns.size() >= CampaignData::kMaxCampaigns) continue;
    if (decodePictures) {
      record.pictures[0].rgba = DecodeCampaignPicture(blobs[0], blobs[1]);
      record.pictures[1].rgba = DecodeCampaignPicture(blobs[2], blobs[3]);
    }
    data.campaigns.push_back(std::move(record));
  }
  out = std::move(data);
  return true;
}

bool LoadCampaignFile(const std::string& path, CampaignData& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    out = CampaignData{};
    error = "cannot read " + sys::TextFromFileName(path);
    return false;
  }
  // Pictures are decoded here, since the default argument applies; a parse error gets the file's
  // name put in front of it.
  if (!ReadCampaignFile(bytes, out, error)) {
    error = sys::TextFromFileName(path) + ": " + error;
    return false;
  }
  return true;
}

bool UploadCampaignTextures(CampaignData& data) {
  bool all = true;
  for (CampaignRecord& record : data.campaigns) {
    for (CampaignPicture& picture : record.pictures) {
      // Pictures already uploaded, and empty ones, are skipped. Because a failed upload leaves
      // `texture` at 0, calling this again retries it.
      if (picture.texture != 0 || picture.rgba.Empty()) continue;
      picture.texture = render::UploadImage(picture.rgba, GL_RGBA8);
      // A failure does not stop the loop; the remaining pictures are still uploaded.
      if (picture.texture == 0) all = false;
    }
  }
  return all;
}

void FreeCampaignTextures(CampaignData& data) {
  for (CampaignRecord& record : data.campaigns) {
    for (CampaignPicture& picture : record.pictures) {
      if (picture.texture == 0) continue;
      GLuint name = picture.texture;
      render::DeleteTexture(name);
      // Zeroed so that a second free skips it, and so that a later upload remakes it from the
      // `rgba` still held.
      picture.texture = 0;
    }
  }
}
