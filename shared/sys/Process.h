// Child processes the client starts (the engine) and stops.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace sys {

struct ProcessInfo {
  pid_t pid = 0;  // 0: no child (never started, or reaped and forgotten)
};

// Starts `program` (a path, or a name looked up in PATH) with one argv entry per argument,
// so blanks and quotes inside an argument arrive unchanged. The child keeps only
// descriptors 0-2, has every signal at its default action and none blocked, and shares the
// current environment and folder. False (and pid 0) when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments, ProcessInfo& info);

// Without waiting: true while the child runs. Once it has ended it is reaped, its exit
// status (as waitpid gives it) stored in `status` when given, and its pid forgotten.
bool ProcessRunning(ProcessInfo& info, int* status = nullptr);

// Kills the child (SIGKILL) and reaps it, then forgets the pid; also right when the child
// has already ended by itself. Nothing when there is no child.
void StopProcess(ProcessInfo& info);

}  // namespace sys
