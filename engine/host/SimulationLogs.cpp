// The unit and resource logs: one line per object, its fields as the version stores them.
#include "host/SimulationLogs.h"

#include "sim/UnitFields.h"
#include "sim/WorldTimeline.h"

namespace {

uint32_t Bits(uint32_t word, unsigned first, unsigned width) {
  // Masks `width` bits starting at bit `first`; a width of 32 takes the whole word because 1u <<
  // 32 is undefined. E.g. Bits(w, 24, 5) keeps bits 24 to 28.
  return (word >> first) & (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u);
}

}  // namespace

std::string UnitLogLine(const LoggedUpdater& updater, uint32_t object, const sim::TimelineRecord& v) {
  using namespace sim;
  const auto& w = v.words;
  char line[512];
  // The fixed 512-byte buffer makes snprintf cut an over-long line rather than overflow it. The
  // updater id is printed with %p, and x, y and the 5-bit field from word 4 are cast to int.
  std::snprintf(line, sizeof line,
                "%u,%p,%0.3f,%d,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d,%d,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n",
                updater.tick, updater.id, updater.speed, static_cast<int>(object),
                static_cast<unsigned>(unit::owner.Bits(v)), static_cast<unsigned>(unit::class_.Bits(v)), v.Tick(),
                v.KindNumber(), static_cast<unsigned>(unit::action.Bits(v)),
                static_cast<unsigned>(unit::objective.Bits(v)), static_cast<unsigned>(unit::objparams.Bits(v)), w[5],
                static_cast<unsigned>(unit::hp.Bits(v)), static_cast<unsigned>(unit::ai_service_time.Bits(v)),
                static_cast<unsigned>(unit::service_timeout.Bits(v)), static_cast<int>(unit::x.Bits(v)),
                static_cast<int>(unit::y.Bits(v)), static_cast<int>(Bits(w[4], 24, 5)),
                static_cast<unsigned>(unit::rotation.Bits(v)), static_cast<unsigned>(unit::commander.Bits(v)),
                static_cast<unsigned>(unit::energy.Bits(v)), static_cast<unsigned>(unit::armor.Bits(v)),
                static_cast<unsigned>(unit::ammo.Bits(v)), static_cast<unsigned>(unit::status.Bits(v)),
                static_cast<unsigned>(unit::speed.Bits(v)), static_cast<unsigned>(unit::experience.Bits(v)),
                static_cast<unsigned>(unit::weapon.Bits(v)), static_cast<unsigned>(unit::second_owner.Bits(v)));
  return line;
}

std::string ResourceLogLine(const LoggedUpdater& updater, uint32_t object, const sim::TimelineRecord& v) {
  using namespace sim;
  const auto& w = v.words;
  char line[512];
  // Power is taken through Read and printed signed; the other fields are raw bit ranges printed
  // unsigned.
  std::snprintf(line, sizeof line, "%u,%p,%0.3f,%d,%u,%d,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n", updater.tick, updater.id,
                updater.speed, static_cast<int>(object), v.Tick(), static_cast<int>(player::power.Read(v)),
                static_cast<unsigned>(player::materials.Bits(v)),
                static_cast<unsigned>(player::reserve_soldiers.Bits(v)),
                static_cast<unsigned>(player::rare_materials.Bits(v)), w[6], w[7], Bits(w[4], 16, 16),
                Bits(w[8], 0, 16), Bits(w[8], 16, 16), Bits(w[9], 0, 16), Bits(w[9], 16, 16));
  return line;
}

// Each log is closed only if Open managed to create it.
SimulationLogs::~SimulationLogs() {
  if (unitLog_ != nullptr) std::fclose(unitLog_);
  if (resourceLog_ != nullptr) std::fclose(resourceLog_);
}

std::FILE* SimulationLogs::Open(std::FILE*& file, const char* name, const char* header) {
  // Opens a log lazily with "wb", so an earlier log of the same name is replaced. The file goes
  // into folder_, or into the working directory when folder_ is empty. The header is written only
  // when the file is created. A failed open returns null, and the next call tries again.
  if (file == nullptr) {
    const std::string path = folder_.empty() ? std::string(name) : folder_ + "/" + name;
    file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) std::fputs(header, file);
  }
  return file;
}

void SimulationLogs::Write(const sim::WorldTimeline& world, const LoggedUpdater& updater) {
  // Both logs are opened before the cursor check, so the files and their headers appear even when
  // the updater has no cursors.
  std::FILE* units = Open(unitLog_, kUnitLogName, kUnitLogHeader);
  std::FILE* resources = Open(resourceLog_, kResourceLogName, kResourceLogHeader);
  if (updater.cursors == nullptr) return;
  const sim::RecordCursors& cursors = *updater.cursors;
  const uint32_t players = world.PlayerCount();
  if (units != nullptr) {
    // Unit objects run from FirstUnitObject up to, but not including, the high-water mark. Objects
    // with no slot under this updater's cursors are skipped.
    for (uint32_t object = world.FirstUnitObject(); object < world.HighWaterMark(); ++object) {
      const sim::SlotRef slot = cursors[object];
      if (slot == sim::kNoSlot) continue;
      std::fputs(UnitLogLine(updater, object, world.Version(slot)).c_str(), units);
    }
    // Flushing after each batch keeps every written line in the file even if the program stops
    // before the destructor runs.
    std::fflush(units);
  }
  if (resources != nullptr) {
    // The resource objects are P + 1 to 2P; with 3 players these are objects 4, 5 and 6.
    for (uint32_t object = players + 1; object <= 2 * players; ++object) {
      const sim::SlotRef slot = cursors[object];
      if (slot == sim::kNoSlot) continue;
      std::fputs(ResourceLogLine(updater, object, world.Version(slot)).c_str(), resources);
    }
    std::fflush(resources);
  }
}
