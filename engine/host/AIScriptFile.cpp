/*
 * Reads the command file and the AI script file, which share one layout: a header, a list of
 * script names, then blocks each made of a type number and a full type command table.
 * ReadCommandFile keeps each block's whole table under its type. ReadAIScriptSet keeps only each
 * objective definition's button value as a script index, then loads every named script and the
 * global script through the given reader. Cut input fails with an error naming the part being
 * read; types or script indices out of range are noted in dropped and skipped. The output is
 * written only on success.
 */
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
// Both minimums count an empty text as its single length byte: 56 and 19 bytes.
constexpr size_t kFurtherEntryMinBytes = 1 + 4 + 1 + 4 + 1 + 1 + 1 + 6;

// An empty name or a failed read gives a default Script. Otherwise size keeps the unpadded length
// and the code gets kCodePadding zero bytes appended.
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

// Reads the header and the script list; false when cut.
bool ReadScriptList(ByteReader& in, std::vector<std::string>& names) {
  // Five bytes and two u32 values of the header are read past and not kept.
  in.Skip(5);
  in.U32();
  in.U32();
  const uint16_t scriptCount = in.U16();
  if (!CountFits(in, scriptCount, 1)) return false;
  names.resize(scriptCount);
  for (std::string& name : names) name = filetext::Terminated(in.Text8());
  // Reads past the end are caught by this one check of the reader's state.
  return in.Ok();
}

constexpr size_t kBlockMinBytes = 2 + AIScriptSet::kObjectives * kCommandEntryMinBytes + kFurtherEntries * kFurtherEntryMinBytes;

}  // namespace

// With a null table the block is parsed only to move past it. On failure, the entries read before
// it stay filled.
bool ReadTypeCommandBlock(ByteReader& in, TypeCommandTable* table) {
  for (size_t k = 0; k < TypeCommandTable::kDefinitions; ++k) {
    CommandDefinition definition;
    definition.button = in.U32();
    definition.name = in.FixedText(32);
    definition.label = filetext::Terminated(in.Text8());
    for (uint16_t& value : definition.values) value = in.U16();
    definition.level = in.U8();
    definition.slotLink = in.I8();
    definition.targetMode = in.U8();
    // A slot link below -1 or at kSlots and above becomes kNoSlot; -1 itself is kept.
    if (definition.slotLink < -1 || definition.slotLink >= static_cast<int>(TypeCommandTable::kSlots))
      definition.slotLink = CommandDefinition::kNoSlot;
    if (in.Failed()) return false;
    if (table) table->definitions[k] = std::move(definition);
  }
  for (size_t k = 0; k < TypeCommandTable::kSlots; ++k) {
    CommandSlot slot;
    slot.definition = in.U8();
    if (slot.definition >= TypeCommandTable::kDefinitions) slot.definition = CommandSlot::kEmpty;
    const uint32_t count = in.U32();
    // Each condition takes 8 bytes: i16, i16 and i32.
    if (!CountFits(in, count, 8)) return false;
    if (table) slot.conditions.resize(count);
    for (uint32_t c = 0; c < count; ++c) {
      CommandCondition condition;
      condition.operand = in.I16();
      condition.comparison = in.I16();
      condition.value = in.I32();
      if (table) slot.conditions[c] = condition;
    }
    slot.kind = in.U8();
    slot.parameter = in.U32();
    slot.kindBit = in.U8();
    slot.hotKeyName = filetext::Terminated(in.Text8());
    slot.flags = in.U8();
    slot.delay = in.U16();
    slot.travelCost = in.U16();
    slot.sound = in.U16();
    if (in.Failed()) return false;
    if (table) table->slots[k] = std::move(slot);
  }
  return true;
}

// Drops the last four characters: "fire.bmp" gives "fire"; an entry of four characters or fewer
// gives an empty string.
std::string CommandIconBaseName(const std::string& entry) {
  return entry.size() > 4 ? entry.substr(0, entry.size() - 4) : std::string();
}

bool ReadCommandFile(std::span<const uint8_t> bytes, uint32_t typeCount, CommandFileContent& out, std::string& error) {
  ByteReader in(bytes);
  CommandFileContent content;
  auto tooShort = [&](const char* part) {
    error = std::string("command file too short (in the ") + part + ")";
    return false;
  };
  if (!ReadScriptList(in, content.buttonNames)) return tooShort("script list");
  content.types.resize(typeCount);
  const uint16_t blockCount = in.U16();
  if (!CountFits(in, blockCount, kBlockMinBytes)) return tooShort("command table");
  for (uint16_t b = 0; b < blockCount; ++b) {
    const uint16_t type = in.U16();
    auto table = std::make_unique<TypeCommandTable>();
    // The block is read before its type is checked, so an out-of-range block is still consumed and
    // the reader stays aligned.
    if (!ReadTypeCommandBlock(in, table.get())) return tooShort("command table");
    if (type >= typeCount) {
      content.dropped.push_back("command block for type " + std::to_string(type) + " beyond the type table");
      continue;
    }
    // Types without a block stay null; a repeated type replaces the earlier table.
    content.types[type] = std::move(table);
  }
  // Bytes after the last block are not checked here; bytesRead shows where parsing stopped.
  content.bytesRead = in.Position();
  out = std::move(content);
  return true;
}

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

  std::vector<std::string> names;
  if (!ReadScriptList(in, names)) return tooShort("script list");
  const size_t scriptCount = names.size();

  // One entry per type and objective, at type x kObjectives + objective, all starting as
  // kNoScript.
  set.commandTable.assign(static_cast<size_t>(set.typeCount) * AIScriptSet::kObjectives, AIScriptSet::kNoScript);
  // The last index belongs to the global script pushed after the named ones: 3 names give indices
  // 0 to 3, with 3 the global script.
  const uint32_t tableSize = static_cast<uint32_t>(scriptCount) + 1;

  uint16_t blockCount = in.U16();
  if (!CountFits(in, blockCount, kBlockMinBytes))
    return tooShort("command table");
  // One block is reused for every type; each read overwrites its definitions and slots.
  TypeCommandTable block;
  for (uint16_t b = 0; b < blockCount; ++b) {
    uint16_t type = in.U16();
    bool typeKnown = type < set.typeCount;
    if (!typeKnown) set.dropped.push_back("command block for type " + std::to_string(type) + " beyond the type table");
    if (!ReadTypeCommandBlock(in, &block)) return tooShort("command table");
    if (!typeKnown) continue;
    for (uint32_t objective = 0; objective < AIScriptSet::kObjectives; ++objective) {
      const uint32_t script = block.definitions[objective].button;
      // kNoScript is kept even though it may be larger than the table size.
      if (script != AIScriptSet::kNoScript && script >= tableSize) {
        set.dropped.push_back("type " + std::to_string(type) + " objective " + std::to_string(objective) +
                              ": script " + std::to_string(script) + " beyond the script table");
        continue;
      }
      set.commandTable[static_cast<size_t>(type) * AIScriptSet::kObjectives + objective] = script;
    }
    if (in.Failed()) return tooShort("command table");
  }

  // Bytes after the last command block belong to nothing the reader knows.
  if (in.Remaining() > 0) set.dropped.push_back(std::to_string(in.Remaining()) + " bytes after the command table");

  // The scripts are read only once the file itself is known to be whole.
  set.scripts.reserve(tableSize);
  // The scripts keep the order of the names, so a script index addresses this vector directly.
  for (const std::string& name : names) set.scripts.push_back(LoadScript(readScript, name));
  set.scripts.push_back(LoadScript(readScript, parameters.globalScriptFileName));

  out = std::move(set);
  return true;
}

bool LoadAIScriptSet(const std::string& path, const std::string& scriptFolder, const AIScriptSetParameters& parameters,
                     AIScriptSet& out, std::string& error) {
  // Script names are resolved inside the script folder; the set file itself is read through
  // LoadFile.
  const ScriptFileReader reader = [&](const std::string& name, std::vector<uint8_t>& code) {
    return sys::ReadWholeFile(filetext::Resolve(scriptFolder, name), code);
  };
  return filetext::LoadFile(path, "AI script file", error, [&](std::span<const uint8_t> bytes) {
    return ReadAIScriptSet(bytes, reader, parameters, out, error);
  });
}
