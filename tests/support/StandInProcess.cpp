/*
 * Starts a helper server with posix_spawnp and, polling every 10 ms, waits until it writes a
 * positive port to the port file, exits, or the scaled time limit passes. Each outcome leaves
 * either port or failure set. The destructor kills and reaps any process still owned.
 */
#include "StandInProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>

#include "TestSupport.h"
#include "sys/Clock.h"
#include "sys/Files.h"

extern char** environ;

namespace testing_support {

StandInProcess::StandInProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& portFile, int limitMs) {
  const std::string outputFile = portFile + ".output";
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null and stdout and stderr both go to portFile plus ".output", truncated;
  // descriptors from 3 up are closed in the child, so it inherits none of the test's sockets.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // The p variant searches PATH for program; argv points into words, which outlives the call.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    failure = program + " could not be started: " + std::strerror(spawned);
    return;
  }
  pid_ = pid;
  const auto output = [&outputFile] {
    std::string text;
    sys::ReadWholeFile(outputFile, text);
    return text;
  };
  const uint32_t start = sys::MonotonicMs();
  const auto limit = static_cast<uint32_t>(LimitMs(limitMs));
  for (;;) {
    std::ifstream file(portFile);
    // A missing or half-written file reads as no port, so port is reset to 0 and the wait goes on.
    if (file >> port && port > 0) return;
    port = 0;
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid_) {
      // The process is reaped already, so the destructor must neither kill nor wait for it.
      pid_ = -1;
      failure = program + " ended before it wrote its port (" +
                (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "signal " + std::to_string(WTERMSIG(status))) +
                "), its output:\n" + output();
      return;
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond count. On
    // time-out pid_ stays set and the process keeps running until destruction.
    if (sys::MonotonicMs() - start > limit) {
      failure = program + " wrote no port within " + std::to_string(limit) + " ms, its output so far:\n" + output();
      return;
    }
    sys::SleepMs(10);
  }
}

StandInProcess::~StandInProcess() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, so the blocking waitpid returns; it is repeated only when a signal
  // interrupts it.
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace testing_support
