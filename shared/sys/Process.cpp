/*
 * Starts a child through posix_spawnp with a clean descriptor and signal state, polls it without
 * blocking, and kills and reaps it; ProcessInfo's pid, zeroed once reaped, is the state the three
 * share.
 */
#include "sys/Process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace sys {

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments, ProcessInfo& info) {
  info.pid = 0;
  std::vector<std::string> argText;
  argText.reserve(arguments.size() + 1);
  argText.push_back(program);
  argText.insert(argText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into argText's strings, so argText must outlive the spawn call; argv[0] is the
  // program text itself.
  for (std::string& text : argText) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // Nothing of ours beyond the standard descriptors: no sockets, no open files.
  int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t allSignals, noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  // A failure of any setup step skips the remaining steps and the spawn, but both objects are
  // still destroyed below.
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attributes, &allSignals);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &noSignals);
  if (rc == 0) rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  // environ passes the current environment; posix_spawnp searches PATH when program has no slash.
  if (rc == 0) rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  info.pid = pid;
  return true;
}

bool ProcessRunning(ProcessInfo& info, int* status) {
  if (info.pid <= 0) return false;
  int waitStatus = 0;
  pid_t done;
  do {
    done = waitpid(info.pid, &waitStatus, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return true;
  // A waitpid error such as ECHILD leaves status untouched yet still clears the pid below.
  if (done == info.pid && status) *status = waitStatus;
  info.pid = 0;  // reaped, or no longer ours to wait for
  return false;
}

void StopProcess(ProcessInfo& info) {
  if (info.pid <= 0) return;
  // An ended but unreaped child still holds its pid, so the signal cannot reach another.
  kill(info.pid, SIGKILL);
  int waitStatus = 0;
  // Blocks until the killed child is reaped, retrying when a signal interrupts the wait.
  while (waitpid(info.pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  info.pid = 0;
}

}  // namespace sys
