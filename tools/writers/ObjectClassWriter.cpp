/*
 * Serializes an OcsFile into one byte vector in a fixed order: a magic, two header words, the name
 * table, model references, named entries, profiles and type slots, each list behind its count.
 * Type slots nest damage entries, effect lists and actions, and actions nest conditions and
 * effects; the helpers above write these depth-first. A shared `fits` flag collects any count too
 * large for its u16 field. Encoding still runs to the end, and only the final check turns such a
 * failure into an empty result, which WriteObjectClassFile then declines to save.
 */
#include "writers/ObjectClassWriter.h"

#include <cstring>

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {
namespace {

// A u16 count; a count that does not fit clears `fits` (the file is then not written).
void Count16(ByteWriter& out, size_t count, bool& fits) {
  // The truncated count is still written so the rest of the stream keeps its shape. For example,
  // 70,000 entries write 4,464 and clear `fits`, and the caller then discards the bytes.
  if (count > 0xFFFF) fits = false;
  out.U16(static_cast<uint16_t>(count));
}

void WriteEffects(ByteWriter& out, const std::vector<OcsEffect>& effects, bool& fits) {
  Count16(out, effects.size(), fits);
  // Each effect takes 14 bytes: i8, u8, i16, f32, u32 and i16.
  for (const OcsEffect& e : effects) out.I8(e.kind).U8(e.onSelf).I16(e.parameter).F32(e.probability).U32(e.value).I16(e.op);
}

void WriteAction(ByteWriter& out, const OcsAction& a, bool& fits) {
  out.U16(a.slot);
  out.FixedText(a.name, 32);
  out.U16(a.flags);
  for (uint16_t v : a.values) out.U16(v);
  out.U8(a.byte1).U8(a.chain).U16(a.value9).U16(a.value10);
  Count16(out, a.conditions.size(), fits);
  for (const OcsCondition& c : a.conditions) out.I16(c.attribute).U16(c.comparison).U32(c.value);
  WriteEffects(out, a.effects, fits);
}

void WriteType(ByteWriter& out, const OcsType& t, bool& fits) {
  out.I16(t.footprintModel);
  out.Text16(t.text);
  out.U16(t.value2).U32(t.value3);
  out.U16(t.maxHp).U16(t.maxEnergy).U16(t.maxArmor).U16(t.maxAmmo);
  out.U16(t.value4).U16(t.value5).U32(t.value6).U16(t.value7);
  out.U16(t.maxSlope).U16(t.viewConeAngle).U32(t.value8);
  out.FixedText(t.shortTextA, 16).FixedText(t.shortTextB, 16);
  for (uint32_t p : t.weaponProfiles) out.U32(p);
  Count16(out, t.damage.size(), fits);
  for (const OcsDamage& d : t.damage) out.U16(d.profile).U16(d.op).F32(d.factor);
  out.U16(t.typeFlags).U8(t.directionMask).U8(t.directionValue);
  for (uint16_t v : t.trailing) out.U16(v);
  WriteEffects(out, t.stopEffects, fits);
  WriteEffects(out, t.timeJumpEffects, fits);
  // The action count is a u32 with no limit check, unlike the u16 counts elsewhere.
  out.U32(static_cast<uint32_t>(t.actions.size()));
  out.I16(t.lastAction);
  for (const OcsAction& a : t.actions) WriteAction(out, a, fits);
}

}  // namespace

uint32_t FloatBits(float value) {
  uint32_t bits;
  // memcpy copies the float's bit pattern without breaking aliasing rules; 1.0f gives 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::vector<uint8_t> EncodeObjectClassFile(const OcsFile& f) {
  ByteWriter out;
  bool fits = true;
  out.Raw("COCS", 5);
  out.U32(f.value1).U32(f.value2);
  Count16(out, f.names.size(), fits);
  for (const OcsName& n : f.names) out.Text8(n.kept).Text8(n.other);
  Count16(out, f.models.size(), fits);
  for (const OcsModelRef& m : f.models) out.U16(m.value).Text8(m.fileName);
  Count16(out, f.namedEntries.size(), fits);
  for (const OcsNamedEntry& e : f.namedEntries) {
    out.Text8(e.name);
    if (!e.name.empty()) out.U16(e.value1).U8(e.value2).U32(e.value3);
  }
  // Profiles use a signed 16-bit count, so more than 32,767 fails here at once rather than through
  // `fits`.
  if (f.profiles.size() > 0x7FFF) return {};
  out.I16(static_cast<int16_t>(f.profiles.size()));
  for (const OcsProfile& p : f.profiles) {
    out.FixedText(p.name, 32);
    out.U16(p.value1).U16(p.value2).U16(p.value3).U8(p.value4).F32(p.value5).F32(p.value6);
    out.U16(p.value7).U16(p.value8).U8(p.value9).U8(p.value10).U8(p.value11).U8(p.value12);
  }
  Count16(out, f.types.size(), fits);
  for (const OcsType& t : f.types) {
    out.FixedText(t.name, 32);
    if (!t.name.empty()) WriteType(out, t, fits);
  }
  if (!fits || !out.Ok()) return {};
  return out.Take();
}

bool WriteObjectClassFile(const std::string& path, const OcsFile& file) {
  std::vector<uint8_t> bytes = EncodeObjectClassFile(file);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
