// vorlen-assemble: turns an AI script's assembly text into its bytecode file, or with -d a
// bytecode file back into text.
//
//   vorlen-assemble SOURCE.txt OUTPUT        assemble
//   vorlen-assemble -d BYTECODE [OUTPUT]     disassemble (to standard output without OUTPUT)
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sys/Files.h"
#include "writers/ScriptAssemblyText.h"
#include "writers/ScriptDisassembler.h"
#include "writers/WriterFiles.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vorlen-assemble SOURCE OUTPUT\n"
               "       vorlen-assemble -d BYTECODE [OUTPUT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool disassemble = argc >= 2 && std::string_view(argv[1]) == "-d";
  if (disassemble ? (argc != 3 && argc != 4) : argc != 3) return Usage();
  const std::string input = argv[disassemble ? 2 : 1];

  std::string bytes;
  if (!sys::ReadWholeFile(input, bytes)) {
    std::fprintf(stderr, "vorlen-assemble: cannot read %s\n", input.c_str());
    return 1;
  }

  if (disassemble) {
    const std::vector<uint8_t> code(bytes.begin(), bytes.end());
    const std::string text = content::DisassembleScript(code);
    if (argc == 3) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!content::SaveBytes(argv[3], std::vector<uint8_t>(text.begin(), text.end()))) {
      std::fprintf(stderr, "vorlen-assemble: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }

  std::vector<uint8_t> code;
  std::string error;
  if (!content::AssembleScriptText(bytes, code, error)) {
    std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (!content::SaveBytes(argv[2], code)) {
    std::fprintf(stderr, "vorlen-assemble: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
