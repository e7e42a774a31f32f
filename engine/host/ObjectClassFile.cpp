// Index: size guards, tables of conditions and effects, action definitions, one type,
// the whole file.
#include "host/ObjectClassFile.h"

#include <cmath>

#include "bytes/ByteReader.h"
#include "host/FileText.h"
#include "host/FootprintModelFile.h"

namespace {

constexpr size_t kTypeNameWidth = 32;
// The bytes ReadProfile takes for one profile: a 32-byte name, three u16, a u8, two f32, two u16
// and four u8, 55 in all. It is used only to check that the count fits before reading.
constexpr size_t kProfileBytes = 32 + 2 + 2 + 2 + 1 + 4 + 4 + 2 + 2 + 1 + 1 + 1 + 1;
constexpr size_t kConditionBytes = 8;
constexpr size_t kEffectBytes = 1 + 1 + 2 + 4 + 4 + 2;
constexpr size_t kDamageBytes = 8;
// Only a floor of 62 bytes per definition for the count check, since the conditions and effects
// that follow each definition add more.
constexpr size_t kActionDefinitionMinBytes = 2 + 32 + 2 + 8 * 2 + 1 + 1 + 2 * 2 + 2 + 2;

using filetext::CountFits;

// A u16 count and that many entries of `each` bytes, each read by `readOne`; empty (and the
// reader failed) when the file cannot hold them.
template <typename Entry, typename ReadOne>
std::vector<Entry> ReadCounted(ByteReader& in, size_t each, ReadOne readOne) {
  std::vector<Entry> entries;
  const uint16_t count = in.U16();
  if (!CountFits(in, count, each)) return entries;
  entries.resize(count);
  for (Entry& entry : entries) readOne(entry);
  return entries;
}

std::vector<ActionCondition> ReadConditions(ByteReader& in) {
  return ReadCounted<ActionCondition>(in, kConditionBytes, [&in](ActionCondition& c) {
    c.attribute = in.I16();
    c.comparison = in.U16();
    c.value = in.U32();
  });
}

std::vector<ActionEffect> ReadEffects(ByteReader& in) {
  return ReadCounted<ActionEffect>(in, kEffectBytes, [&in](ActionEffect& e) {
    e.kind = in.I8();
    e.onSelf = in.U8();
    e.parameter = in.I16();
    e.probability = in.F32();
    e.value = in.U32();
    e.op = in.I16();
  });
}

// Reads one action definition; returns its slot number.
uint16_t ReadActionDefinition(ByteReader& in, CustomAction& action, std::string& name) {
  uint16_t slot = in.U16();
  name = filetext::FixedField(in, 32);
  action.flags = static_cast<uint16_t>(in.U16() & 0x1FF);
  action.baseDuration = in.I16();
  for (auto& range : action.classRanges) {
    range[0] = in.I16();
    range[1] = in.I16();
  }
  action.reach = in.U16();
  action.verticalReach = in.I8();
  action.chain = in.U8();
  action.value9 = in.U16();
  action.value10 = in.U16();
  action.conditions = ReadConditions(in);
  action.effects = ReadEffects(in);
  return slot;
}

TypeProfile ReadProfile(ByteReader& in, std::string& name) {
  TypeProfile p;
  name = filetext::FixedField(in, 32);
  p.value1 = in.U16();
  p.value2 = in.U16();
  p.value3 = in.U16();
  p.value4 = in.U8();
  p.value5 = in.F32();
  p.value6 = in.F32();
  p.value7 = in.U16();
  p.value8 = in.U16();
  p.value9 = in.U8();
  p.value10 = in.U8();
  p.value11 = in.U8();
  p.value12 = in.U8();
  return p;
}

// Links each chained action to the next higher one and keeps the lowest.
void LinkChain(ObjectType& type) {
  // Walks from the last slot down, so each chained action gets the index of the nearest chained
  // one above it, and the highest gets kNoChain. The stored chain byte is only tested for zero,
  // and its value is then replaced. With chain set in slots 1 and 3 of five, slot 3 gets kNoChain,
  // slot 1 gets 3 and firstChainedAction is 1. With none set, firstChainedAction stays kNoChain.
  uint8_t next = CustomAction::kNoChain;
  for (size_t i = type.actions.size(); i-- > 0;) {
    if (type.actions[i].chain == 0) continue;
    type.actions[i].chain = next;
    next = static_cast<uint8_t>(i);
  }
  type.firstChainedAction = next;
}

// Reads one type record. Returns false when the record is consumed but must be dropped
// (the reason in `why`); the caller tells a short file from the reader's state. Action
// definitions for slots the type does not have are noted in `droppedActions`.
bool ReadType(ByteReader& in, const ObjectTypeTable& table, ObjectType& type, std::string& why,
              std::vector<uint16_t>& droppedActions, ObjectClassExtras::TypeExtras& extras) {
  // A bad index clears `keep`, but reading goes on, so the whole record is consumed and the next
  // type starts on its own first byte.
  bool keep = true;
  type.footprintModel = in.I16();
  if (type.footprintModel < 0 || static_cast<size_t>(type.footprintModel) >= table.footprintModels.size()) {
    why = "footprint model index " + std::to_string(type.footprintModel) + " out of range";
    keep = false;
  }
  type.text = filetext::Terminated(in.Text16());
  type.value2 = in.U16();
  type.value3 = in.U32();
  type.maxHp = in.I16();
  type.maxEnergy = in.I16();
  type.maxArmor = in.I16();
  type.maxAmmo = in.I16();
  uint16_t value4 = in.U16();
  // Stored values of 255 and above are held at 255.
  type.value4 = value4 >= 255 ? 255 : value4;
  type.value5 = in.U16();
  type.value6 = in.U32();
  type.value7 = in.U16();
  type.maxSlope = in.U16();
  uint16_t viewConeAngle = in.U16();
  // Keeps the cosine of half the scaled angle, not the angle itself: a stored 0 gives 1.0.
  type.viewConeCosine = static_cast<float>(std::cos(viewConeAngle * 0.017453292519943295 * 0.5));
  type.value8 = in.U32();
  extras.shortTextA = filetext::FixedField(in, 16);
  extras.shortTextB = filetext::FixedField(in, 16);
  for (uint32_t& profile : type.weaponProfiles) {
    profile = in.U32();
    // An index past the profile table falls back to profile 0, which exists even when the file
    // lists no profiles.
    if (profile >= table.profiles.size()) profile = 0;
  }
  uint16_t damageCount = in.U16();
  // When the count cannot fit, no entry is read, and the reader's failed state makes the caller
  // refuse the file.
  if (CountFits(in, damageCount, kDamageBytes)) {
    for (uint16_t i = 0; i < damageCount; ++i) {
      DamageEntry d;
      d.profile = in.U16();
      d.op = in.U16();
      d.factor = in.F32();
      // An entry for a profile the table does not have could never apply.
      if (d.profile < table.profiles.size()) type.damage.push_back(d);
    }
  }
  type.typeFlags = in.U16();
  // The mask is the complement of the low three bits: a byte of 5 gives 0xFA, while directionValue
  // below keeps 5.
  type.directionMask = static_cast<uint8_t>(~(in.U8() & 7));
  type.directionValue = static_cast<uint8_t>(in.U8() & 7);
  for (uint16_t& value : extras.trailing) value = in.U16();
  type.stopEffects = ReadEffects(in);
  type.timeJumpEffects = ReadEffects(in);
  uint32_t definitions = in.U32();
  int16_t lastAction = in.I16();
  // Valid values run from -1, meaning no action slots, to kMaxActions - 1. A footprint reason
  // found earlier stays the reported one.
  if (lastAction < -1 || lastAction >= ObjectType::kMaxActions) {
    if (keep) why = "last action index " + std::to_string(lastAction) + " out of range";
    keep = false;
  } else {
    type.actions.resize(static_cast<size_t>(lastAction + 1));
    extras.actionNames.resize(type.actions.size());
  }
  // Returns before any definition is read; the failed reader tells the caller the file is short.
  if (!CountFits(in, definitions, kActionDefinitionMinBytes)) return false;
  for (uint32_t i = 0; i < definitions && in.Ok(); ++i) {
    CustomAction action;
    std::string name;
    uint16_t slot = ReadActionDefinition(in, action, name);
    // A definition for a slot the type does not have is read past and left out.
    if (slot < type.actions.size()) {
      type.actions[slot] = std::move(action);
      extras.actionNames[slot] = std::move(name);
    } else if (in.Ok()) {
      droppedActions.push_back(slot);
    }
  }
  // Chains are linked only for a kept type, after all its definitions are in place.
  if (!keep) return false;
  LinkChain(type);
  return true;
}

}  // namespace

bool ReadObjectTypeTable(std::span<const uint8_t> bytes, const FootprintModelLoader& loadModel, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error, ObjectClassExtras* extrasOut) {
  ByteReader in(bytes);
  ObjectTypeTable table;
  ObjectClassExtras extras;
  table.typeTableValue = typeTableValue;
  auto tooShort = [&](const char* part) {
    error = std::string("object class file too short (in the ") + part + ")";
    return false;
  };

  // Steps over the five leading bytes. Of the two u32 after them, only the first is kept.
  in.Skip(5);
  extras.revision = in.U32();
  in.U32();

  uint16_t nameCount = in.U16();
  // Two bytes per name is only the pre-check's floor; the failure test after the loop catches a
  // table that still ends early.
  if (!CountFits(in, nameCount, 2)) return tooShort("name table");
  for (uint16_t i = 0; i < nameCount; ++i) {
    table.names.push_back(filetext::Terminated(in.Text8()));
    extras.textures.push_back({table.names.back(), in.Text8()});
  }
  if (in.Failed()) return tooShort("name table");

  uint16_t modelCount = in.U16();
  if (!CountFits(in, modelCount, 3)) return tooShort("footprint models");
  table.footprintModels.resize(modelCount);
  for (FootprintModel& model : table.footprintModels) {
    // Each model entry leads with a u16 that is read past. A model the loader refuses ends the
    // read with the loader's own error.
    in.U16();
    std::string name = in.Text8();
    if (in.Failed()) return tooShort("footprint models");
    extras.modelNames.push_back(name);
    if (!loadModel(name, model, error)) return false;
  }

  uint16_t namedEntries = in.U16();
  if (!CountFits(in, namedEntries, 1)) return tooShort("named entries");
  table.namedEntryCount = namedEntries;
  for (uint16_t i = 0; i < namedEntries && in.Ok(); ++i) {
    ObjectClassExtras::SoundEntry& sound = extras.sounds.emplace_back();
    uint8_t length = in.U8();
    // An entry with a zero length byte keeps an empty file name and reads no loop, position or
    // distance.
    if (length == 0) continue;
    std::span<const uint8_t> file = in.Take(length);
    sound.file.assign(file.begin(), file.end());
    sound.loop = in.I16();
    sound.positional = in.U8();
    sound.referenceDistance = in.F32();
  }
  if (in.Failed()) return tooShort("named entries");

  int16_t profileCount = in.I16();
  if (in.Failed()) return tooShort("profiles");
  // The count is signed, so a negative value is refused outright instead of being taken as a huge
  // unsigned count.
  if (profileCount < 0) {
    error = "object class file: negative profile count " + std::to_string(profileCount);
    return false;
  }
  if (!CountFits(in, static_cast<uint64_t>(profileCount), kProfileBytes)) return tooShort("profiles");
  // The default profile is replaced only when the file lists some. With a count of 0 the table
  // still holds one profile, so index 0 stays valid.
  if (profileCount > 0) table.profiles.clear();
  for (int16_t i = 0; i < profileCount; ++i) table.profiles.push_back(ReadProfile(in, extras.profileNames.emplace_back()));

  uint16_t typeCount = in.U16();
  if (!CountFits(in, typeCount, kTypeNameWidth)) return tooShort("types");
  table.types.resize(typeCount);
  extras.types.resize(typeCount);
  for (uint16_t slot = 0; slot < typeCount; ++slot) {
    std::span<const uint8_t> name = in.Take(kTypeNameWidth);
    if (in.Failed()) return tooShort("types");
    // A slot whose name starts with a zero byte is empty: nothing more is read for it, and its
    // table slot and extras stay default.
    if (name[0] == 0) continue;
    ObjectType type;
    std::string why;
    std::vector<uint16_t> droppedActions;
    ObjectClassExtras::TypeExtras typeExtras;
    // The field's last byte is cut off before the text is terminated.
    typeExtras.name = filetext::Terminated(std::string(name.begin(), name.end() - 1));  // a terminated 32-byte field
    bool keep = ReadType(in, table, type, why, droppedActions, typeExtras);
    if (in.Failed()) return tooShort("types");
    // A dropped type leaves its slot empty. Its out-of-range actions are not listed, since the
    // whole type is gone.
    if (!keep) {
      table.dropped.push_back("type " + std::to_string(slot) + ": " + why);
      continue;
    }
    for (uint16_t action : droppedActions)
      table.dropped.push_back("type " + std::to_string(slot) + ": action " + std::to_string(action) + " beyond its last action");
    table.types[slot] = std::move(type);
    extras.types[slot] = std::move(typeExtras);
    ++table.definedTypes;
  }

  // `out` and the extras are written only here, so every early return leaves them as they were.
  out = std::move(table);
  if (extrasOut) *extrasOut = std::move(extras);
  return true;
}

bool LoadObjectTypeTable(const std::string& path, const std::string& modelFolder, uint16_t typeTableValue,
                         ObjectTypeTable& out, std::string& error) {
  const FootprintModelLoader loader = [&](const std::string& name, FootprintModel& model, std::string& why) {
    return LoadFootprintModel(modelFolder, name, model, why);
  };
  return filetext::LoadFile(path, "object class file", error, [&](std::span<const uint8_t> bytes) {
    return ReadObjectTypeTable(bytes, loader, typeTableValue, out, error);
  });
}
