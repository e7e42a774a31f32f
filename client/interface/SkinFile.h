// A skin file (".skn") as a plain value: what its bytes say, nothing mended. The one reader
// serves the interface root, the skin compiler's decompiler and the fuzz targets; the root
// applies the client's own checks (table sizes, parents, frame textures) when it builds.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SkinColour {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const SkinColour&) const = default;
};

struct SkinSpriteFrame {
  uint32_t startMs = 0;
  uint16_t texture = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SkinSpriteFrame&) const = default;
};

struct SkinSpriteAnimation {
  uint32_t periodMs = 0;
  int16_t frameCount = 0;  // as stored; a negative count has no frames in the file
  std::vector<SkinSpriteFrame> frames;
  bool operator==(const SkinSpriteAnimation&) const = default;
};

struct SkinSettingDefinition {
  uint16_t number = 0;
  uint8_t flags = 0;  // bit 0 named, bit 1 persistent, the others kept as stored
  std::string name;
  bool Named() const { return (flags & 1) != 0; }
  bool Persistent() const { return (flags & 2) != 0; }
  bool operator==(const SkinSettingDefinition&) const = default;
};

struct SkinTextureBlobs {
  std::vector<uint8_t> colour;  // encoded image, first byte 1 = PNG, 2 = JPEG
  std::vector<uint8_t> alpha;
  bool operator==(const SkinTextureBlobs&) const = default;
};

struct SkinSound {
  uint8_t format = 1;  // 0: the sound factory's format 1; other: Ogg Vorbis data
  std::vector<uint8_t> bytes;
  bool operator==(const SkinSound&) const = default;
};

struct SkinFont {
  uint16_t size = 0;
  std::string face;
  bool operator==(const SkinFont&) const = default;
};

struct SkinFile {
  static constexpr size_t kAnimationCount = 20;

  std::array<uint8_t, 5> signature{};
  uint32_t reserved = 0;
  uint16_t designWidth = 0;
  uint16_t designHeight = 0;
  SkinColour windowTextColour;
  SkinColour secondWindowTextColour;
  float textFactor = 0.0f;
  uint16_t unitListFirst = 0;
  int8_t unitListSecond = 0;
  SkinColour panelTextColour;
  uint16_t timelineFirst = 0;
  uint16_t timelineSecond = 0;
  SkinColour timelineColour;
  uint16_t messageCapacity = 0;
  std::string musicName;
  std::array<SkinSpriteAnimation, kAnimationCount> animations;
  uint16_t windowCount = 0;  // besides the root
  uint16_t settingCount = 0;
  std::vector<uint8_t> script;
  std::vector<SkinSettingDefinition> definitions;
  std::vector<uint16_t> parents;  // of windows 1 .. windowCount
  std::vector<SkinTextureBlobs> textures;
  std::vector<SkinSound> sounds;
  std::vector<SkinFont> fonts;

  bool operator==(const SkinFile&) const;
};

// Reads a whole skin. False with a text naming the field when a count or size runs past the
// bytes; `skin` is then partly filled and must not be used.
bool ReadSkinFile(const uint8_t* data, size_t size, SkinFile& skin, std::string& error);
bool ReadSkinFile(const std::vector<uint8_t>& bytes, SkinFile& skin, std::string& error);
// Reads the file at `path`; a file that cannot be read fails with "Could not load skin file <path>.".
bool LoadSkinFile(const std::string& path, SkinFile& skin, std::string& error);
