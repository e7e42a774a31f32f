// A helper server process for tests, started and waited for until it listens.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// A helper server process (a stand-in for a service) that writes the port it listens on into
// a file once it listens, its output going to a file beside that one. The constructor waits
// for the port; it stops at once when the process ends before writing it, with the process's
// output in `failure`, and otherwise after a generous liveness limit. The process is killed
// and reaped on destruction.
class StandInProcess {
 public:
  StandInProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& portFile,
                 int limitMs = 60000);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  int port = 0;         // 0 until the process wrote its port
  std::string failure;  // why there is no port: how the process ended and what it wrote, or the time-out

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
