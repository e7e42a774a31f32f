// Feeds arbitrary bytes to the skin reader; a skin it reads must decompile into a source that
// compiles back to the bytes its writer gives, and must build a root whose script runs.
#include <cstddef>
#include <cstdint>

#include "interface/InterfaceRoot.h"
#include "interface/SkinFile.h"
#include "writers/SkinCompiler.h"
#include "writers/SkinWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SkinFile skin;
  std::string error;
  if (!ReadSkinFile(data, size, skin, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> written;
  if (!content::WriteSkinFile(skin, written, error)) __builtin_trap();
  if (written.size() > size || !std::equal(written.begin(), written.end(), data)) __builtin_trap();

  SkinFile recompiled;
  content::SkinDiagnostics diagnostics;
  if (!content::CompileSkinSource(content::DecompileSkin(skin), "fuzz.txt", {}, recompiled, diagnostics))
    __builtin_trap();
  std::vector<uint8_t> again;
  if (!content::WriteSkinFile(recompiled, again, error) || again != written) __builtin_trap();
  content::CheckSkin(skin);

  InterfaceRoot root(640, 480, "fuzz.skn", 0, 0, 1.0f);
  root.BuildFromSkin(skin, nullptr);
  root.ApplySettingChanges(1);
  root.UpdateMousePosition(320, 200);
  root.ApplySettingChanges(2);
  return 0;
}
