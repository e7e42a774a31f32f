#include "host/AIScriptFile.h"

#include "bytes/ByteReader.h"
#include "host/FileText.h"
#include "sys/Files.h"

namespace {

using filetext::CountFits;

constexpr uint32_t kFurtherEntries = 48;
// The smallest command entry (u32, 32-byte name, empty text, eight u16, three u8) and the
// smallest further entry (u8, u32 0, u8, u32, u8, empty text, u8, three u16).
constexpr size_t kCommandEntryMinBytes = 4 + 32 + 1 + 16 + 3;
constexpr size_t kFurtherEntryMinBytes = 1 + 4 + 1 + 4 + 1 + 1 + 1 + 6;

AIScriptSet::Script LoadScript(const ScriptFileReader& readScript, const std::string& name) {
  AIScriptSet::Script script;
  std::vector<uint8_t> content;
  if (name.empty() || !readScript(name, content)) return script;
  // Script offsets are 32-bit; a file that large cannot be a script.
  if (content.size() > UINT32_MAX - AIScriptSet::kCodePadding) return script;
  script.size = static_cast<uint32_t>(content.size());
  content.resize(content.size() + AIScriptSet::kCodePadding, 0);
  script.code = std::move(content);
  return script;
}

}  // namespace

bool ReadAIScriptSet(std::span<const uint8_t> bytes, const ScriptFileReader& readScript,
                     const AIScriptSetParameters& parameters, AIScriptSet& out, std::string& error) {
  ByteReader in(bytes);
  AIScriptSet set;
  set.typeCount = parameters.typeCount;
  set.nodePoolSize = parameters.nodePoolSize;
  set.cycleLimit = parameters.cycleLimit;
  set.aiDebugging = parameters.aiDebugging;
  auto tooShort = [&](const char* part) {
    error = std::string("AI script file too short (in the ") + part + ")";
    return false;
  };

  in.Skip(5);
  in.U32();
  in.U32();
  uint16_t scriptCount = in.U16();
  if (!CountFits(in, scriptCount, 1)) return tooShort("script list");
  std::vector<std::string> names(scriptCount);
  for (std::string& name : names) name = filetext::Terminated(in.Text8());
  if (in.Failed()) return tooShort("script list");

  set.commandTable.assign(static_cast<size_t>(set.typeCount) * AIScriptSet::kObjectives, AIScriptSet::kNoScript);
  const uint32_t tableSize = static_cast<uint32_t>(scriptCount) + 1;

  uint16_t blockCount = in.U16();
  if (!CountFits(in, blockCount, 2 + AIScriptSet::kObjectives * kCommandEntryMinBytes + kFurtherEntries * kFurtherEntryMinBytes))
    return tooShort("command table");
  for (uint16_t b = 0; b < blockCount; ++b) {
    uint16_t type = in.U16();
    bool typeKnown = type < set.typeCount;
    if (!typeKnown) set.dropped.push_back("command block for type " + std::to_string(type) + " beyond the type table");
    for (uint32_t objective = 0; objective < AIScriptSet::kObjectives; ++objective) {
      uint32_t script = in.U32();
      in.Skip(32);
      in.Text8();
      in.Skip(8 * 2 + 3);
      if (!typeKnown) continue;
      if (script != AIScriptSet::kNoScript && script >= tableSize) {
        set.dropped.push_back("type " + std::to_string(type) + " objective " + std::to_string(objective) +
                              ": script " + std::to_string(script) + " beyond the script table");
        continue;
      }
      set.commandTable[static_cast<size_t>(type) * AIScriptSet::kObjectives + objective] = script;
    }
    for (uint32_t k = 0; k < kFurtherEntries && in.Ok(); ++k) {
      in.U8();
      uint32_t pairs = in.U32();
      if (!CountFits(in, pairs, 8)) break;
      in.Skip(static_cast<size_t>(pairs) * 8);
      in.U8();
      in.U32();
      in.U8();
      in.Text8();
      in.U8();
      in.Skip(3 * 2);
    }
    if (in.Failed()) return tooShort("command table");
  }

  // Bytes after the last command block belong to nothing the reader knows.
  if (in.Remaining() > 0) set.dropped.push_back(std::to_string(in.Remaining()) + " bytes after the command table");

  // The scripts are read only once the file itself is known to be whole.
  set.scripts.reserve(tableSize);
  for (const std::string& name : names) set.scripts.push_back(LoadScript(readScript, name));
  set.scripts.push_back(LoadScript(readScript, parameters.globalScriptFileName));

  out = std::move(set);
  return true;
}

bool LoadAIScriptSet(const std::string& path, const std::string& scriptFolder, const AIScriptSetParameters& parameters,
                     AIScriptSet& out, std::string& error) {
  const ScriptFileReader reader = [&](const std::string& name, std::vector<uint8_t>& code) {
    return sys::ReadWholeFile(filetext::Resolve(scriptFolder, name), code);
  };
  return filetext::LoadFile(path, "AI script file", error, [&](std::span<const uint8_t> bytes) {
    return ReadAIScriptSet(bytes, reader, parameters, out, error);
  });
}
