// The campaign file as the client reads it: up to eight campaigns, each with two pictures
// (colour with its mask as alpha) and its levels' names, files and check values. Reading
// decodes the pictures; textures are made separately, while a GL context is current.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "render/Image.h"

struct CampaignLevel {
  std::string name;
  std::string file;
  uint32_t firstCheck = 0;
  uint32_t secondCheck = 0;
};

struct CampaignPicture {
  // RGBA (the mask as alpha, 255 where there is no usable mask); empty when the colour
  // picture is absent, undecodable or above the picture size limit: it draws nothing.
  render::Image rgba;
  uint32_t texture = 0;  // GL name once uploaded
};

struct CampaignRecord {
  std::array<CampaignPicture, 2> pictures;
  std::vector<CampaignLevel> levels;
};

struct CampaignData {
  static constexpr size_t kMaxCampaigns = 8;
  std::vector<CampaignRecord> campaigns;  // at most kMaxCampaigns; later ones are dropped
};

// Reads a campaign file's bytes. False with a reason in `error` for a version other than 1,
// a count or size beyond the bytes left, or a file that ends before its closing byte.
// `decodePictures` false leaves every picture empty (for readers that only need levels).
bool ReadCampaignFile(std::span<const uint8_t> bytes, CampaignData& out, std::string& error,
                      bool decodePictures = true);
bool LoadCampaignFile(const std::string& path, CampaignData& out, std::string& error);

// Turns the colour and mask blobs into the picture's RGBA image as described above.
render::Image DecodeCampaignPicture(std::span<const uint8_t> colour, std::span<const uint8_t> mask);

// Uploads each picture that has pixels as a texture (edges clamped, linear magnification,
// trilinear minification with mipmaps); a GL context must be current. False when one failed.
bool UploadCampaignTextures(CampaignData& data);
// Deletes the textures made; a GL context must be current when any was made.
void FreeCampaignTextures(CampaignData& data);
