// Random assembly text through the text front end; whatever it accepts must disassemble
// and reassemble to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "writers/ScriptAssemblyText.h"
#include "writers/ScriptDisassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> code;
  std::string error;
  if (!content::AssembleScriptText(source, code, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> again;
  if (!content::AssembleScriptText(content::DisassembleScript(code), again, error) || again != code) std::abort();
  return 0;
}
