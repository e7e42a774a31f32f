/*
 * Writes the scenario settings as one fixed sequence: magic and version, header values, two
 * 256-byte file names, fifteen player blocks, then the environment and setup arrays. No array
 * counts are stored, so readers rely on the array sizes, and reordering any write changes the
 * format.
 */
#include "writers/ScnWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeScn(const ScnFile& f) {
  ByteWriter out;
  // Five bytes, exactly the magic's letters, with no terminator.
  out.Raw("CHSCN", 5);
  out.U32(f.version);
  out.U32(f.headerValue1).U32(f.jumpCooldown).F32(f.ticksPerSecond).U32(f.scriptTableSize1).U32(f.scriptTableSize2);
  out.U32(f.extraUpdaterCount).F32(f.updaterFactor).U32(f.timelineLength).U32(f.horizon).U32(f.headerValue10);
  out.U32(f.headerValue11).U32(f.newObjectMarkingTime).U32(f.window);
  out.U16(f.typeTableValue);
  out.FixedText(f.scenarioFileName, 256);
  out.FixedText(f.globalScriptFileName, 256);
  out.U16(f.headerValue12);
  // All 15 player blocks are written whether present or not.
  for (const ScnPlayer& p : f.players) {
    out.U8(p.present);
    for (uint8_t b : p.playerBytes) out.U8(b);
    out.FixedText(p.label, 64);
    out.Text16(p.description);
    out.FixedText(p.fileName, 256);
    out.U32(p.power).U32(p.materials).U32(p.reserveSoldiers).U32(p.rareMaterials);
    out.U16(p.allyMask).U16(p.resourceValueB);
    out.U32(p.cust1).U32(p.cust2);
    for (uint16_t v : p.cust3to7) out.U16(v);
    out.U16(p.resourceFlags).U16(p.viewValue);
    out.U32(p.energyStart).F32(p.energyRate).U32(p.energyMaximum);
    for (uint16_t v : p.playerValues) out.U16(v);
  }
  for (float v : f.environment) out.F32(v);
  out.U16(f.environmentValue);
  for (uint8_t b : f.flagBytes) out.U8(b);
  for (uint8_t b : f.setupBytes) out.U8(b);
  for (uint32_t v : f.setupValues) out.U32(v);
  for (int8_t b : f.setupSignedBytes) out.I8(b);
  // Failure shows only through the writer's state; there is no per-field check here.
  if (!out.Ok()) return {};
  return out.Take();
}

bool WriteScnFile(const std::string& path, const ScnFile& file) {
  std::vector<uint8_t> bytes = EncodeScn(file);
  return !bytes.empty() && SaveBytes(path, bytes);
}

}  // namespace content
