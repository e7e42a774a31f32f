// Writer of the campaign file (".cpg"): up to eight campaigns, each with two pictures (a
// colour blob and a mask blob, in the skin's blob form) and its levels, each level with the
// two check values of its scenario entry file.
//
// Layout, little-endian: 5 magic bytes, u32 version (1); per campaign a u8 1, the two
// pictures (u32 size and bytes of the colour blob, u32 size and bytes of the mask blob; size
// 0: none), u16 level count and the levels (u8 length and the name, u8 length and the file
// name, u32 first and second check value); a u8 0 ends the list.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace content {

inline constexpr std::array<uint8_t, 5> kCampaignMagic = {'V', 'C', 'P', 'G', 0};

struct CampaignPictureBlobs {
  std::vector<uint8_t> colour;  // format byte and encoded picture (empty: none)
  std::vector<uint8_t> mask;
};

struct CampaignLevelEntry {
  std::string name;  // at most 255 bytes
  std::string file;  // at most 255 bytes
  uint32_t firstCheck = 0;
  uint32_t secondCheck = 0;
};

struct CampaignEntry {
  std::array<CampaignPictureBlobs, 2> pictures;
  std::vector<CampaignLevelEntry> levels;  // at most 65,535
};

// The file's bytes; empty when a text or the level count does not fit its field.
std::vector<uint8_t> EncodeCampaignFile(std::span<const CampaignEntry> campaigns, uint32_t version = 1);
bool WriteCampaignFile(const std::string& path, std::span<const CampaignEntry> campaigns);

// The level's check values taken from its entry file (ComputeFileCheckValues: the sum and the
// length); false when the file cannot be read.
bool SetLevelCheckValues(CampaignLevelEntry& level, const std::string& entryFilePath);

}  // namespace content
