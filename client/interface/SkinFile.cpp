// The skin file reader: fields front to back, every count and blob size checked against the
// bytes that are left before anything is allocated.
#include "interface/SkinFile.h"

#include <cstring>

#include "bytes/ByteReader.h"
#include "sys/Files.h"

namespace {

// Four bytes in r, g, b, a order; a failed read leaves the reader failed for the caller's later
// Failed() check.
SkinColour ReadColour(ByteReader& reader) {
  SkinColour colour;
  colour.r = reader.U8();
  colour.g = reader.U8();
  colour.b = reader.U8();
  colour.a = reader.U8();
  return colour;
}

// Always returns false, so callers can write `return Fail(...)`. The message names the section
// where the bytes ran out.
bool Fail(std::string& error, const char* what) {
  error = std::string("Skin file ends inside its ") + what + ".";
  return false;
}

// A u32 blob size followed by that many bytes.
bool ReadBlob(ByteReader& reader, std::vector<uint8_t>& out) {
  // The size is compared with Remaining() before Take, so a corrupt size near 4 GiB fails instead
  // of allocating.
  const uint32_t size = reader.U32();
  if (reader.Failed() || size > reader.Remaining()) return false;
  const auto bytes = reader.Take(size);
  out.assign(bytes.begin(), bytes.end());
  return reader.Ok();
}

}  // namespace

// Floats are compared by bit pattern, so a NaN textFactor equals itself and 0.0 differs from -0.0,
// which lets a read-write-read round trip compare exactly.
bool SkinFile::operator==(const SkinFile& other) const {
  auto floatBits = [](float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  };
  return signature == other.signature && reserved == other.reserved && designWidth == other.designWidth &&
         designHeight == other.designHeight && windowTextColour == other.windowTextColour &&
         secondWindowTextColour == other.secondWindowTextColour &&
         floatBits(textFactor) == floatBits(other.textFactor) && unitListFirst == other.unitListFirst &&
         unitListSecond == other.unitListSecond && panelTextColour == other.panelTextColour &&
         timelineFirst == other.timelineFirst && timelineSecond == other.timelineSecond &&
         timelineColour == other.timelineColour && messageCapacity == other.messageCapacity &&
         musicName == other.musicName && animations == other.animations && windowCount == other.windowCount &&
         settingCount == other.settingCount && script == other.script && definitions == other.definitions &&
         parents == other.parents && textures == other.textures && sounds == other.sounds && fonts == other.fonts;
}

bool ReadSkinFile(const uint8_t* data, size_t size, SkinFile& skin, std::string& error) {
  ByteReader reader(data, size);
  // Resets every field so nothing from an earlier read survives. On failure, `skin` keeps whatever
  // was read before the short section.
  skin = SkinFile{};
  reader.Bytes(skin.signature.data(), skin.signature.size());
  skin.reserved = reader.U32();
  skin.designWidth = reader.U16();
  skin.designHeight = reader.U16();
  skin.windowTextColour = ReadColour(reader);
  skin.secondWindowTextColour = ReadColour(reader);
  skin.textFactor = reader.F32();
  skin.unitListFirst = reader.U16();
  skin.unitListSecond = reader.I8();
  skin.panelTextColour = ReadColour(reader);
  skin.timelineFirst = reader.U16();
  skin.timelineSecond = reader.U16();
  skin.timelineColour = ReadColour(reader);
  skin.messageCapacity = reader.U16();
  skin.musicName = reader.Text8();
  // A single Failed() check covers every header read above it.
  if (reader.Failed()) return Fail(error, "header");

  constexpr size_t kFrameBytes = 14;
  // The file stores no animation count; exactly as many animations are read as skin.animations
  // holds after the reset.
  for (SkinSpriteAnimation& animation : skin.animations) {
    animation.periodMs = reader.U32();
    animation.frameCount = reader.I16();
    if (reader.Failed()) return Fail(error, "sprite animations");
    // A negative or zero frameCount reads no frames, while the field itself keeps the stored
    // value, e.g. -3 stays -3 with an empty frames vector.
    const size_t frames = animation.frameCount > 0 ? static_cast<size_t>(animation.frameCount) : 0;
    // 14 bytes per frame: a u32 start and five u16 fields. The check comes before the resize, so
    // the frame reads below cannot run short.
    if (frames * kFrameBytes > reader.Remaining()) return Fail(error, "sprite animation frames");
    animation.frames.resize(frames);
    for (SkinSpriteFrame& frame : animation.frames) {
      frame.startMs = reader.U32();
      frame.texture = reader.U16();
      frame.x = reader.U16();
      frame.y = reader.U16();
      frame.width = reader.U16();
      frame.height = reader.U16();
    }
  }

  skin.windowCount = reader.U16();
  skin.settingCount = reader.U16();
  const uint32_t scriptSize = reader.U32();
  // The Failed() check also covers windowCount and settingCount, read just above.
  if (reader.Failed() || scriptSize > reader.Remaining()) return Fail(error, "script");
  const auto script = reader.Take(scriptSize);
  skin.script.assign(script.begin(), script.end());

  const uint16_t definitionCount = reader.U16();
  // Each definition takes at least 4 bytes.
  if (reader.Failed() || size_t{definitionCount} * 4 > reader.Remaining()) return Fail(error, "setting definitions");
  skin.definitions.resize(definitionCount);
  for (SkinSettingDefinition& definition : skin.definitions) {
    definition.number = reader.U16();
    definition.flags = reader.U8();
    definition.name = reader.Text8();
    if (reader.Failed()) return Fail(error, "setting definitions");
  }

  // Two bytes per parent; windowCount was already known to be good from the script check.
  if (size_t{skin.windowCount} * 2 > reader.Remaining()) return Fail(error, "window parents");
  skin.parents.resize(skin.windowCount);
  for (uint16_t& parent : skin.parents) parent = reader.U16();

  const uint16_t textureCount = reader.U16();
  // Eight bytes is the least a texture can take: two u32 blob sizes with empty blobs. Each blob is
  // checked again as it is read.
  if (reader.Failed() || size_t{textureCount} * 8 > reader.Remaining()) return Fail(error, "textures");
  skin.textures.resize(textureCount);
  for (SkinTextureBlobs& texture : skin.textures)
    if (!ReadBlob(reader, texture.colour) || !ReadBlob(reader, texture.alpha)) return Fail(error, "textures");

  const uint16_t soundCount = reader.U16();
  // Five bytes minimum per sound: the u8 format and the u32 size of an empty blob.
  if (reader.Failed() || size_t{soundCount} * 5 > reader.Remaining()) return Fail(error, "sounds");
  skin.sounds.resize(soundCount);
  for (SkinSound& sound : skin.sounds) {
    sound.format = reader.U8();
    if (!ReadBlob(reader, sound.bytes)) return Fail(error, "sounds");
  }

  const uint8_t fontCount = reader.U8();
  // Three bytes minimum per font: the u16 size and the u8 length of its face name.
  if (reader.Failed() || size_t{fontCount} * 3 > reader.Remaining()) return Fail(error, "fonts");
  skin.fonts.resize(fontCount);
  for (SkinFont& font : skin.fonts) {
    font.size = reader.U16();
    font.face = reader.Text8();
    if (reader.Failed()) return Fail(error, "fonts");
  }
  // Bytes left after the fonts are not rejected.
  return true;
}

bool ReadSkinFile(const std::vector<uint8_t>& bytes, SkinFile& skin, std::string& error) {
  return ReadSkinFile(bytes.data(), bytes.size(), skin, error);
}

// A file that cannot be read gets its own message naming the path. Parse errors come from
// ReadSkinFile unchanged.
bool LoadSkinFile(const std::string& path, SkinFile& skin, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) {
    error = "Could not load skin file " + path + ".";
    return false;
  }
  return ReadSkinFile(bytes, skin, error);
}
