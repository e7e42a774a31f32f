// The campaign file's writer.
#include "writers/CampaignWriter.h"

#include "bytes/ByteWriter.h"
#include "sys/Files.h"
#include "writers/TscWriter.h"

namespace content {
namespace {

// A blob goes out as its u32 length and then its bytes; an empty blob writes length 0, which the
// layout reads as no picture.
void PutBlob(ByteWriter& out, const std::vector<uint8_t>& blob) {
  out.U32(static_cast<uint32_t>(blob.size())).Raw(blob);
}

}  // namespace

std::vector<uint8_t> EncodeCampaignFile(std::span<const CampaignEntry> campaigns, uint32_t version) {
  ByteWriter out;
  out.Raw(kCampaignMagic).U32(version);
  for (const CampaignEntry& campaign : campaigns) {
    // The level count is a u16 field, so one campaign with more than 65,535 levels empties the
    // whole file.
    if (campaign.levels.size() > 0xFFFF) return {};
    // Each campaign opens with a u8 1 and the list ends with the u8 0 below, so the file needs no
    // campaign count.
    out.U8(1);
    for (const CampaignPictureBlobs& picture : campaign.pictures) {
      PutBlob(out, picture.colour);
      PutBlob(out, picture.mask);
    }
    out.U16(static_cast<uint16_t>(campaign.levels.size()));
    for (const CampaignLevelEntry& level : campaign.levels)
      out.Text8(level.name).Text8(level.file).U32(level.firstCheck).U32(level.secondCheck);
  }
  out.U8(0);
  if (!out.Ok()) return {};
  return out.Take();
}

bool WriteCampaignFile(const std::string& path, std::span<const CampaignEntry> campaigns) {
  // Uses the default version 1; an empty result is the encoder's failure signal, so nothing is
  // written then.
  const std::vector<uint8_t> bytes = EncodeCampaignFile(campaigns);
  if (bytes.empty()) return false;
  return sys::WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool SetLevelCheckValues(CampaignLevelEntry& level, const std::string& entryFilePath) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(entryFilePath, bytes)) return false;
  // The sum and the length are computed over the entry file's raw bytes as read.
  const FileCheckValues values = ComputeFileCheckValues(bytes);
  level.firstCheck = values.sum;
  level.secondCheck = values.length;
  return true;
}

}  // namespace content
