// vorlen-skinc: compiles a readable skin source into the ".skn" file the client reads, turns
// any readable skin back into source, or lists what the client would mend in a skin.
//
//   vorlen-skinc SOURCE OUTPUT        compile (warnings to standard error)
//   vorlen-skinc -d SKIN [OUTPUT]     decompile (to standard output without OUTPUT)
//   vorlen-skinc --check SKIN         list what the client would mend or refuse
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "interface/SkinFile.h"
#include "platform/Keys.h"
#include "sys/Files.h"
#include "writers/SkinCompiler.h"
#include "writers/SkinWriter.h"
#include "writers/WriterFiles.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vorlen-skinc SOURCE OUTPUT\n"
               "       vorlen-skinc -d SKIN [OUTPUT]\n"
               "       vorlen-skinc --check SKIN\n");
  return 2;
}

// A name the client's key table knows (other names bind their first character).
bool IsKeyName(std::string_view name) {
  if (name.size() <= 1) return true;
  const auto first = static_cast<uint8_t>(name[0]);
  const uint8_t upper = (first >= 'a' && first <= 'z') ? static_cast<uint8_t>(first - 'a' + 'A') : first;
  return platform::ParseKeyName(name) != upper;
}

bool ReadSkin(const std::string& path, SkinFile& skin) {
  std::string error;
  if (!LoadSkinFile(path, skin, error)) {
    std::fprintf(stderr, "vorlen-skinc: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];

  if (mode == "--check") {
    if (argc != 3) return Usage();
    SkinFile skin;
    if (!ReadSkin(argv[2], skin)) return 1;
    for (const std::string& note : content::CheckSkin(skin)) std::printf("%s: %s\n", argv[2], note.c_str());
    return 0;
  }

  if (mode == "-d") {
    if (argc != 3 && argc != 4) return Usage();
    SkinFile skin;
    if (!ReadSkin(argv[2], skin)) return 1;
    const std::string text = content::DecompileSkin(skin);
    if (argc == 3) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (!content::SaveBytes(argv[3], std::vector<uint8_t>(text.begin(), text.end()))) {
      std::fprintf(stderr, "vorlen-skinc: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }

  if (argc != 3) return Usage();
  std::string source;
  if (!sys::ReadWholeFile(argv[1], source)) {
    std::fprintf(stderr, "vorlen-skinc: cannot read %s\n", argv[1]);
    return 1;
  }
  content::SkinCompileOptions options;
  options.readFile = [](const std::string& path, std::string& text) { return sys::ReadWholeFile(path, text); };
  options.isKeyName = IsKeyName;
  SkinFile skin;
  content::SkinDiagnostics diagnostics;
  const bool compiled = content::CompileSkinSource(source, argv[1], options, skin, diagnostics);
  for (const std::string& warning : diagnostics.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  for (const std::string& error : diagnostics.errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!compiled) return 1;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!content::WriteSkinFile(skin, bytes, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!content::SaveBytes(argv[2], bytes)) {
    std::fprintf(stderr, "vorlen-skinc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
