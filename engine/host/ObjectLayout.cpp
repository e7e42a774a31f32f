/*
 * Parses stored layout records and turns them into units ready to place. ReadObjectLayout checks
 * the magic and that the record count fits. ValidateObjectLayout then maps each record's relative
 * numbers to absolute ones, drops records that cannot go into the world, and caps four values at
 * the type's maxima.
 */
#include "host/ObjectLayout.h"

#include <cstring>

#include "bytes/ByteReader.h"
#include "host/FileText.h"

namespace {

constexpr uint32_t kLastObject = 65535;

// The placed value when it is above the type's maximum, compared as the stored unsigned
// number against the signed maximum taken as unsigned (a negative maximum caps nothing).
template <typename T>
T CapToMaximum(T value, int16_t maximum) {
  // A negative maximum becomes a huge unsigned limit and caps nothing, since -1 turns into
  // 4294967295. With a maximum of 100, a stored hp of 150 becomes 100.
  uint32_t limit = static_cast<uint32_t>(static_cast<int32_t>(maximum));
  return static_cast<uint32_t>(value) > limit ? static_cast<T>(maximum) : value;
}

}  // namespace

bool ReadObjectLayout(std::span<const uint8_t> bytes, std::vector<ObjectLayoutRecord>& records, std::string& error) {
  ByteReader in(bytes);
  std::span<const uint8_t> magic = in.Take(5);
  // The emptiness test comes first, so memcmp never reads from an empty span.
  if (magic.empty() || std::memcmp(magic.data(), kObjectLayoutMagic, 5) != 0) {
    error = "not an object layout file (magic \"COLO\" expected)";
    return false;
  }
  // Two u32 after the magic are read past.
  in.U32();
  in.U32();
  uint16_t count = in.U16();
  if (!filetext::CountFits(in, count, kObjectLayoutRecordBytes)) {
    error = "object layout file too short for its " + std::to_string(count) + " records";
    return false;
  }
  // Records go into a local vector and are moved in only on success, so `records` is left as it
  // was on any refusal. Each record takes 23 bytes, matching the fields read below.
  std::vector<ObjectLayoutRecord> read(count);
  for (ObjectLayoutRecord& r : read) {
    r.number = in.U16();
    r.x = in.U16();
    r.y = in.U16();
    r.layer = in.U16();
    r.rotation = in.U8();
    r.cls = in.U16();
    r.owner = in.U8();
    r.hp = in.U16();
    r.energy = in.U8();
    r.status = in.U16();
    r.speed = in.U8();
    r.armor = in.U8();
    r.weapon = in.U8();
    r.ammo = in.U8();
    r.commander = in.U16();
  }
  records = std::move(read);
  return true;
}

bool LoadObjectLayout(const std::string& path, std::vector<ObjectLayoutRecord>& records, std::string& error) {
  return filetext::LoadFile(path, "object layout file", error,
                            [&](std::span<const uint8_t> bytes) { return ReadObjectLayout(bytes, records, error); });
}

std::vector<InitialObject> ValidateObjectLayout(const std::vector<ObjectLayoutRecord>& records, const ObjectTypeTable& types,
                                                const ObjectLayoutCheck& check, std::vector<std::string>* dropped) {
  std::vector<InitialObject> objects;
  std::vector<bool> taken(kLastObject + 1, false);
  // With P = 4 the base is 9, so a stored number 3 becomes object 12. A negative P counts as 0,
  // giving a base of 1.
  const uint32_t firstUnitBase = 2u * static_cast<uint32_t>(check.playerCount < 0 ? 0 : check.playerCount) + 1u;
  auto drop = [&](size_t index, const std::string& why) {
    if (dropped) dropped->push_back("object record " + std::to_string(index) + ": " + why);
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const ObjectLayoutRecord& r = records[i];
    uint32_t object = r.number + firstUnitBase;
    // Stored number 0 would be the world object itself.
    if (r.number == 0) { drop(i, "number 0 names the world object"); continue; }
    if (object > kLastObject) { drop(i, "object number " + std::to_string(object) + " above 65535"); continue; }
    if (taken[object]) { drop(i, "object number " + std::to_string(object) + " given twice"); continue; }
    const ObjectType* type = types.Find(r.cls);
    if (!type) { drop(i, "unknown class " + std::to_string(r.cls)); continue; }
    // The owner is promoted to int and compared with P, so with P of 0 or below every record is
    // dropped here.
    if (r.owner >= check.playerCount) { drop(i, "owner " + std::to_string(r.owner) + " is not a player"); continue; }
    if (r.layer >= check.mapLayerCount) { drop(i, "layer " + std::to_string(r.layer) + " above the map"); continue; }
    // A number is marked taken only after every check passes, so a dropped record leaves its
    // number free for a later record.
    taken[object] = true;
    InitialObject placed;
    placed.object = object;
    placed.record = r;
    placed.record.hp = CapToMaximum(r.hp, type->maxHp);
    placed.record.energy = CapToMaximum(r.energy, type->maxEnergy);
    placed.record.armor = CapToMaximum(r.armor, type->maxArmor);
    placed.record.ammo = CapToMaximum(r.ammo, type->maxAmmo);
    // Commander 0 stays 0. Any other commander is shifted by the same base and becomes 0 past
    // 65535.
    uint32_t commander = r.commander == 0 ? 0 : r.commander + firstUnitBase;
    placed.commander = commander > kLastObject ? 0 : commander;
    objects.push_back(placed);
  }
  return objects;
}
