// Feeds arbitrary text to the skin compiler; a source it compiles must decompile into one that
// compiles to the same bytes. Includes are served only for the client's settings file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/Files.h"
#include "writers/SkinCompiler.h"
#include "writers/SkinWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  content::SkinCompileOptions options;
  options.readFile = [](const std::string& path, std::string& text) {
    const std::string_view wanted = "client-settings.txt";
    if (path.size() < wanted.size() || path.compare(path.size() - wanted.size(), wanted.size(), wanted) != 0)
      return false;
    return sys::ReadWholeFile(std::string(VORLEN_SKIN_SOURCES) + "/client-settings.txt", text);
  };
  SkinFile skin;
  content::SkinDiagnostics diagnostics;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!content::CompileSkinSource(text, "fuzz.txt", options, skin, diagnostics)) {
    if (diagnostics.errors.empty()) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!content::WriteSkinFile(skin, bytes, error)) return 0;  // a field overflows: refused by the writer
  SkinFile again;
  content::SkinDiagnostics second;
  if (!content::CompileSkinSource(content::DecompileSkin(skin), "decompiled.txt", {}, again, second)) __builtin_trap();
  std::vector<uint8_t> recompiled;
  if (!content::WriteSkinFile(again, recompiled, error) || recompiled != bytes) __builtin_trap();
  return 0;
}
