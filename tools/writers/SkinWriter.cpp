// The skin file writer, field by field in the reader's order.
#include "writers/SkinWriter.h"

#include "bytes/ByteWriter.h"

namespace content {
namespace {

// Writes the four channels in red, green, blue, alpha order, one byte each.
void Colour(ByteWriter& writer, const SkinColour& colour) {
  writer.U8(colour.r).U8(colour.g).U8(colour.b).U8(colour.a);
}

}  // namespace

// Every size check runs before `out` is touched, so a rejected skin leaves `out` as the caller
// passed it. Each `return error = ..., false` sets the text and then returns false through the
// comma operator.
bool WriteSkinFile(const SkinFile& skin, std::vector<uint8_t>& out, std::string& error) {
  if (skin.musicName.size() > 255) return error = "music name longer than 255 bytes", false;
  if (skin.definitions.size() > 0xFFFF) return error = "more than 65535 setting definitions", false;
  // Parents are written one per window with no count of their own, so the list must hold exactly
  // `windowCount` entries.
  if (skin.parents.size() != skin.windowCount) return error = "window parents do not match the window count", false;
  if (skin.textures.size() > 0xFFFF || skin.sounds.size() > 0xFFFF) return error = "too many textures or sounds", false;
  if (skin.fonts.size() > 255) return error = "more than 255 fonts", false;
  for (const SkinSettingDefinition& d : skin.definitions)
    if (d.name.size() > 255) return error = "setting name longer than 255 bytes: " + d.name.substr(0, 32), false;
  // `frameCount` is signed; a negative count must come with no frames, so -1 requires an empty
  // list and 3 requires three.
  for (const SkinSpriteAnimation& a : skin.animations)
    if (a.frames.size() != static_cast<size_t>(a.frameCount > 0 ? a.frameCount : 0))
      return error = "an animation's frame count does not match its frames", false;
  for (const SkinFont& f : skin.fonts)
    if (f.face.size() > 255) return error = "font face name longer than 255 bytes", false;

  out.clear();
  ByteWriter writer(out);
  // The signature goes out as raw bytes with no length prefix.
  writer.Raw(skin.signature.data(), skin.signature.size());
  writer.U32(skin.reserved).U16(skin.designWidth).U16(skin.designHeight);
  Colour(writer, skin.windowTextColour);
  Colour(writer, skin.secondWindowTextColour);
  writer.F32(skin.textFactor).U16(skin.unitListFirst).I8(skin.unitListSecond);
  Colour(writer, skin.panelTextColour);
  writer.U16(skin.timelineFirst).U16(skin.timelineSecond);
  Colour(writer, skin.timelineColour);
  writer.U16(skin.messageCapacity).Text8(skin.musicName);
  // No animation count is written; each animation is its period and frame count, then 14 bytes per
  // frame (a u32 start and five u16 fields).
  for (const SkinSpriteAnimation& animation : skin.animations) {
    writer.U32(animation.periodMs).I16(animation.frameCount);
    for (const SkinSpriteFrame& frame : animation.frames)
      writer.U32(frame.startMs).U16(frame.texture).U16(frame.x).U16(frame.y).U16(frame.width).U16(frame.height);
  }
  // The script's length goes out as a u32 just before its bytes.
  writer.U16(skin.windowCount).U16(skin.settingCount).U32(static_cast<uint32_t>(skin.script.size()));
  writer.Raw(skin.script.data(), skin.script.size());
  // The checks above keep this count and the texture, sound and font counts within their fields,
  // so the narrowing casts do not wrap.
  writer.U16(static_cast<uint16_t>(skin.definitions.size()));
  for (const SkinSettingDefinition& d : skin.definitions) writer.U16(d.number).U8(d.flags).Text8(d.name);
  for (uint16_t parent : skin.parents) writer.U16(parent);
  writer.U16(static_cast<uint16_t>(skin.textures.size()));
  for (const SkinTextureBlobs& t : skin.textures) {
    writer.U32(static_cast<uint32_t>(t.colour.size())).Raw(t.colour.data(), t.colour.size());
    writer.U32(static_cast<uint32_t>(t.alpha.size())).Raw(t.alpha.data(), t.alpha.size());
  }
  writer.U16(static_cast<uint16_t>(skin.sounds.size()));
  for (const SkinSound& s : skin.sounds)
    writer.U8(s.format).U32(static_cast<uint32_t>(s.bytes.size())).Raw(s.bytes.data(), s.bytes.size());
  writer.U8(static_cast<uint8_t>(skin.fonts.size()));
  for (const SkinFont& f : skin.fonts) writer.U16(f.size).Text8(f.face);
  // Failures inside the chained writes are reported only through `Ok()`.
  if (!writer.Ok()) return error = "skin could not be written", false;
  return true;
}

}  // namespace content
