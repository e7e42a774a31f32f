// Child processes: what the child inherits, its arguments, stopping and reaping.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>

#include "TestSupport.h"
#include "sys/Clock.h"
#include "sys/Process.h"

namespace {

std::set<std::string> OpenDescriptors(pid_t pid) {
  std::set<std::string> names;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

std::string StatusLine(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

bool ProcEntryExists(pid_t pid) {
  struct stat info {};
  return stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
}

// Waits (bounded) for the child to end by itself; true when it did.
bool WaitForEnd(sys::ProcessInfo& child, int& status) {
  uint32_t start = sys::MonotonicMs();
  while (sys::ProcessRunning(child, &status)) {
    if (sys::MonotonicMs() - start > 10000) return false;
    sys::SleepMs(5);
  }
  return true;
}

TEST(StartProcess, ChildHoldsOnlyTheStandardDescriptorsAndDefaultSignals) {
  testing_support::TempDir folder;
  // A file and a listening socket of the parent, neither marked close-on-exec.
  int file = open((folder / "held.txt").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(file, 0);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  // A blocked and an ignored signal in the parent.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignore {}, previousAction {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &previousAction), 0);

  sys::ProcessInfo child;
  bool started = sys::StartProcess("/bin/sleep", {"20"}, child);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGUSR2, &previousAction, nullptr);
  ASSERT_TRUE(started);
  ASSERT_GT(child.pid, 0);
  pid_t pid = child.pid;

  // The spawn returns once the program runs; the program's own start-up may hold a file open
  // for a moment (the C library's locale data), so wait a bounded time for it to settle. An
  // inherited descriptor never goes away and still fails.
  const std::set<std::string> standard{"0", "1", "2"};
  std::set<std::string> open = OpenDescriptors(pid);
  for (int i = 0; i < 200 && open != standard; ++i) {
    sys::SleepMs(10);
    open = OpenDescriptors(pid);
  }
  EXPECT_EQ(open, standard);
  // Signals 1-31; the C library keeps two real-time signals of its own.
  EXPECT_EQ(std::stoull(StatusLine(pid, "SigBlk"), nullptr, 16) & 0x7FFFFFFFull, 0u);
  EXPECT_EQ(std::stoull(StatusLine(pid, "SigIgn"), nullptr, 16) & 0x7FFFFFFFull, 0u);
  EXPECT_TRUE(sys::ProcessRunning(child));

  sys::StopProcess(child);
  EXPECT_EQ(child.pid, 0);
  EXPECT_FALSE(ProcEntryExists(pid));  // killed and reaped
  close(listener);
  close(file);
}

TEST(StartProcess, ArgumentsWithBlanksAndQuotesArriveUnchanged) {
  testing_support::TempDir folder;
  const std::vector<std::string> passed = {"C:/Program Files/Vorlen/levels/my level.tsc", "\"quoted profile\"",
                                           "it's", "", "tab\there", "-1"};
  std::vector<std::string> arguments = {"-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0\"",
                                        folder / "out.txt"};
  arguments.insert(arguments.end(), passed.begin(), passed.end());
  sys::ProcessInfo child;
  ASSERT_TRUE(sys::StartProcess("/bin/sh", arguments, child));
  int status = -1;
  ASSERT_TRUE(WaitForEnd(child, status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string expected;
  for (const std::string& argument : passed) expected += "[" + argument + "]\n";
  EXPECT_EQ(testing_support::ReadFile(folder / "out.txt"), expected);
}

TEST(StopProcess, AfterTheChildEndedAndAgainAfterItWasReaped) {
  sys::ProcessInfo child;
  ASSERT_TRUE(sys::StartProcess("/bin/true", {}, child));
  pid_t pid = child.pid;
  // Ended by itself but not reaped: stopping still reaps it.
  for (int tries = 0; tries < 1000 && StatusLine(pid, "State").find('Z') == std::string::npos; ++tries)
    sys::SleepMs(2);
  sys::StopProcess(child);
  EXPECT_EQ(child.pid, 0);
  EXPECT_FALSE(ProcEntryExists(pid));
  // The pid is forgotten: a second stop signals nothing (nothing to reap either).
  sys::StopProcess(child);
  EXPECT_EQ(child.pid, 0);
  EXPECT_FALSE(sys::ProcessRunning(child));
}

TEST(StopProcess, ReapedByPollingThenStoppedDoesNothing) {
  sys::ProcessInfo child;
  ASSERT_TRUE(sys::StartProcess("/bin/sh", {"-c", "exit 7"}, child));
  int status = -1;
  ASSERT_TRUE(WaitForEnd(child, status));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(child.pid, 0);
  sys::StopProcess(child);
  EXPECT_EQ(child.pid, 0);
}

TEST(StartProcess, MissingProgramIsRefused) {
  sys::ProcessInfo child;
  EXPECT_FALSE(sys::StartProcess("/nonexistent/Tidewarden", {"x"}, child));
  EXPECT_EQ(child.pid, 0);
  sys::StopProcess(child);
}

}  // namespace
