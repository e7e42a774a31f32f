/*
 * Serializes the AI script file in memory and saves it, and supplies the byte-code file helpers.
 * EncodeAIScriptFile writes the header, the script names, then each type block's 64 commands
 * followed by its 48 slots. Any failure yields an empty vector, which WriteAIScriptFile treats as
 * an error.
 */
#include "writers/AIScriptWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeAIScriptFile(const UiaFile& file) {
  // The counts go out as u16 fields, so more than 65,535 scripts or types are refused rather than
  // wrapped.
  if (file.scripts.size() > 0xFFFF || file.types.size() > 0xFFFF) return {};
  ByteWriter out;
  // The literal is five bytes including its terminating zero, so the magic is the four letters and
  // a zero byte.
  out.Raw("CUIA", 5);
  out.U32(1).U32(1);
  out.U16(static_cast<uint16_t>(file.scripts.size()));
  for (const std::string& name : file.scripts) out.Text8(name);
  out.U16(static_cast<uint16_t>(file.types.size()));
  for (const UiaTypeBlock& block : file.types) {
    out.U16(block.type);
    for (const UiaCommand& command : block.commands) {
      out.U32(command.script);
      // The name is a terminated text in 32 bytes.
      std::array<uint8_t, 32> name{};
      // The test i + 1 < 32 copies at most 31 bytes and leaves the zeroed last byte as the
      // terminator; a 40-byte name keeps bytes 0 to 30.
      for (size_t i = 0; i < command.name.size() && i + 1 < name.size(); ++i) name[i] = static_cast<uint8_t>(command.name[i]);
      out.Raw(name.data(), name.size());
      out.Text8(command.label);
      for (uint16_t value : command.values) out.U16(value);
      out.U8(command.level).U8(static_cast<uint8_t>(command.slotLink)).U8(command.targetMode);
    }
    for (const UiaSlot& slot : block.slots) {
      if (slot.conditions.size() > 0xFFFF) return {};
      out.U8(slot.definition);
      out.U32(static_cast<uint32_t>(slot.conditions.size()));
      for (const UiaCondition& c : slot.conditions)
        out.U16(static_cast<uint16_t>(c.operand)).U16(static_cast<uint16_t>(c.comparison)).U32(static_cast<uint32_t>(c.value));
      out.U8(slot.kind).U32(slot.parameter).U8(slot.kindBit);
      out.Text8(slot.hotKey);
      out.U8(slot.flags).U16(slot.delay).U16(slot.travelCost).U16(slot.sound);
    }
  }
  // Every field goes through ByteWriter, so a single write it flags as failed drops the whole
  // file.
  if (!out.Ok()) return {};
  return out.Take();
}

bool WriteAIScriptFile(const std::string& path, const UiaFile& file) {
  std::vector<uint8_t> bytes = EncodeAIScriptFile(file);
  return !bytes.empty() && SaveBytes(path, bytes);
}

// Five bytes: the opcode, then offset 5 as a little-endian u32, which is the code's own length.
std::vector<uint8_t> StopScriptBytecode() {
  // 0x32: jump to code start + offset; an offset at the code end ends the run normally.
  return {0x32, 0x05, 0x00, 0x00, 0x00};
}

bool WriteBytecodeFile(const std::string& path, const std::vector<uint8_t>& code) { return SaveBytes(path, code); }

}  // namespace content
