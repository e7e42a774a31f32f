// Campaign files and pictures for the profile tests, written with our own writers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "writers/CampaignWriter.h"
#include "writers/ImageWriter.h"

namespace profiletest {

// A w x h picture blob: colour (3 channels) or mask (1 channel) filled with `value` per
// channel plus the texel index, so different pictures differ.
inline std::vector<uint8_t> PictureBlob(int w, int h, int channels, uint8_t value) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * channels));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(value + i / static_cast<size_t>(channels));
  return content::MakeImageBlob(content::BlobFormat::Png, w, h, channels, pixels);
}

// Campaign c with `levels` levels "c<c>l<l>", files "campaign/c<c>l<l>.tsc" and check
// values 1000 c + l and 2000 + l.
inline content::CampaignEntry Campaign(int c, int levels) {
  content::CampaignEntry campaign;
  for (auto& picture : campaign.pictures) {
    picture.colour = PictureBlob(4, 4, 3, static_cast<uint8_t>(10 * c));
    picture.mask = PictureBlob(4, 4, 1, 100);
  }
  for (int l = 0; l < levels; ++l) {
    const std::string name = "c" + std::to_string(c) + "l" + std::to_string(l);
    campaign.levels.push_back({name, "campaign/" + name + ".tsc", static_cast<uint32_t>(1000 * c + l),
                               static_cast<uint32_t>(2000 + l)});
  }
  return campaign;
}

// Two campaigns: three levels and one.
inline std::vector<uint8_t> TwoCampaigns() {
  const std::vector<content::CampaignEntry> campaigns = {Campaign(0, 3), Campaign(1, 1)};
  return content::EncodeCampaignFile(campaigns);
}

}  // namespace profiletest
