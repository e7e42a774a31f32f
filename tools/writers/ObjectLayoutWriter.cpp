/*
 * Encodes the starting units as the COLO magic, two constant u32 ones, a u16 record count and one
 * fixed 23-byte record per unit, written in field order.
 */
#include "writers/ObjectLayoutWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeObjectLayout(const std::vector<ColoRecord>& records) {
  // Checked first because the count is stored as a u16.
  if (records.size() > 0xFFFF) return {};
  ByteWriter out;
  out.Raw("COLO", 5);
  out.U32(1).U32(1);
  out.U16(static_cast<uint16_t>(records.size()));
  for (const ColoRecord& r : records) {
    out.U16(r.number).U16(r.x).U16(r.y).U16(r.layer).U8(r.rotation).U16(r.cls).U8(r.owner);
    out.U16(r.hp).U8(r.energy).U16(r.status).U8(r.speed).U8(r.armor).U8(r.weapon).U8(r.ammo).U16(r.commander);
  }
  return out.Take();
}

bool WriteObjectLayoutFile(const std::string& path, const std::vector<ColoRecord>& records) {
  std::vector<uint8_t> bytes = EncodeObjectLayout(records);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
