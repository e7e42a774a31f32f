#include "writers/AIScriptWriter.h"

#include "bytes/ByteWriter.h"
#include "writers/WriterFiles.h"

namespace content {

std::vector<uint8_t> EncodeAIScriptFile(const UiaFile& file) {
  if (file.scripts.size() > 0xFFFF || file.types.size() > 0xFFFF) return {};
  ByteWriter out;
  out.Raw("CUIA", 5);
  out.U32(1).U32(1);
  out.U16(static_cast<uint16_t>(file.scripts.size()));
  for (const std::string& name : file.scripts) out.Text8(name);
  out.U16(static_cast<uint16_t>(file.types.size()));
  for (const UiaTypeBlock& block : file.types) {
    out.U16(block.type);
    for (uint32_t script : block.commands) {
      out.U32(script);
      out.Zeros(32);     // name
      out.U8(0);         // description text
      out.Zeros(8 * 2);  // costs
      out.Zeros(3);
    }
    for (int k = 0; k < 48; ++k) {
      out.U8(0).U32(0);  // no pairs
      out.U8(0).U32(0).U8(0);
      out.U8(0);         // empty text
      out.U8(0).U16(0).U16(0).U16(0);
    }
  }
  if (!out.Ok()) return {};
  return out.Take();
}

bool WriteAIScriptFile(const std::string& path, const UiaFile& file) {
  std::vector<uint8_t> bytes = EncodeAIScriptFile(file);
  return !bytes.empty() && SaveBytes(path, bytes);
}

std::vector<uint8_t> StopScriptBytecode() {
  // 0x32: jump to code start + offset; an offset at the code end ends the run normally.
  return {0x32, 0x05, 0x00, 0x00, 0x00};
}

bool WriteBytecodeFile(const std::string& path, const std::vector<uint8_t>& code) { return SaveBytes(path, code); }

}  // namespace content
