// The diagnostic dump that AI scripts ask for: the state one updater holds, appended to
// "unit_log.csv" (one line per unit) and "resource_log.csv" (one line per player).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/TimelineRecord.h"

namespace sim {
class RecordCursors;
class WorldTimeline;
}  // namespace sim

inline constexpr char kUnitLogName[] = "unit_log.csv";
inline constexpr char kResourceLogName[] = "resource_log.csv";
inline constexpr char kUnitLogHeader[] =
    "time,updater,update_speed,unit,owner,class,timestamp,event,action,objective,objparams,ap,hp,ai_service_time,"
    "service_timeout,x,y,z,rotation,commander,energy,armor,ammo,status,speed,experience,weapon,second_owner\n";
inline constexpr char kResourceLogHeader[] =
    "time,updater,update_speed,unit,timestamp,power,materials,reserve_soldiers,rare_materials,cust1,cust2,cust3,"
    "cust4,cust5,cust6,cust7\n";

// What the logs print of the updater being dumped.
struct LoggedUpdater {
  uint32_t tick = 0;                 // its current tick
  const void* id = nullptr;          // printed with "%p"
  double speed = 0.0;                // its speed (fixed at construction), three decimals
  const sim::RecordCursors* cursors = nullptr;  // its version in force per object
};

// One unit line or player line, with its line feed.
std::string UnitLogLine(const LoggedUpdater& updater, uint32_t object, const sim::TimelineRecord& version);
std::string ResourceLogLine(const LoggedUpdater& updater, uint32_t object, const sim::TimelineRecord& version);

// The two log files, opened (truncating) at the first dump of a run and kept open to the
// end of the process. A file that cannot be created loses its lines without report; the
// next dump tries to open it again.
class SimulationLogs {
 public:
  // `folder`: where the files go; empty means the working directory.
  explicit SimulationLogs(std::string folder = {}) : folder_(std::move(folder)) {}
  ~SimulationLogs();
  SimulationLogs(const SimulationLogs&) = delete;
  SimulationLogs& operator=(const SimulationLogs&) = delete;

  // Appends one line per unit (objects 2P + 2 up to the mark - 1) and one per player state
  // (objects P + 1 to 2P) whose version in force in the updater exists, and flushes both.
  void Write(const sim::WorldTimeline& world, const LoggedUpdater& updater);

 private:
  std::FILE* Open(std::FILE*& file, const char* name, const char* header);

  std::string folder_;
  std::FILE* unitLog_ = nullptr;
  std::FILE* resourceLog_ = nullptr;
};
