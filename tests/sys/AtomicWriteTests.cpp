// Atomic whole-file writes against writers killed at any moment: the target is always one
// whole version, and what killed writers leave behind goes with the next write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "sys/Files.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr size_t kFileSize = 4 << 20;

// Version `v` of the file: its number, then a fill byte of its own, so a mix of two
// versions, a hole or a short file never passes for one.
uint8_t FillOf(uint32_t v) { return static_cast<uint8_t>(1 + v % 251); }

// Written into `bytes`, whose storage is reused: under the sanitizers each fresh 4 MB string
// costs a thousand page faults. (The killed writer makes each version afresh: the spread of
// the kill moments is measured on such writes.)
void PutVersion(uint32_t v, std::string& bytes) {
  bytes.assign(kFileSize, static_cast<char>(FillOf(v)));
  std::memcpy(bytes.data(), &v, sizeof v);
}

std::string Version(uint32_t v) {
  std::string bytes;
  PutVersion(v, bytes);
  return bytes;
}

// The version a file holds, or -1 when it is not exactly one version: the right size, and
// every byte after the number its fill byte (each byte equal to the next, the first of them
// the fill), compared in place.
int64_t VersionOf(const std::string& bytes) {
  if (bytes.size() != kFileSize) return -1;
  uint32_t v = 0;
  std::memcpy(&v, bytes.data(), sizeof v);
  const char* fill = bytes.data() + sizeof v;
  const size_t fillBytes = kFileSize - sizeof v;
  const bool whole = fill[0] == static_cast<char>(FillOf(v)) && std::memcmp(fill, fill + 1, fillBytes - 1) == 0;
  return whole ? v : -1;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// The pid of a process that has ended and been reaped.
pid_t EndedPid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// What the writing child reports through its pipe, one record per step.
struct Report {
  uint32_t version;
  uint32_t done;  // 0: about to write the version; 1: the write returned true
};

[[noreturn]] void WriteVersionsUntilKilled(const std::string& path, uint32_t first, int pipe) {
  for (uint32_t v = first;; ++v) {
    const std::string bytes = Version(v);
    Report started{v, 0};
    if (write(pipe, &started, sizeof started) != sizeof started) _exit(2);
    if (!sys::WriteFileAtomically(path, bytes)) _exit(3);
    Report done{v, 1};
    if (write(pipe, &done, sizeof done) != sizeof done) _exit(2);
  }
}

// A scratch folder in memory (/dev/shm) when there is one: a killed process leaves the same
// files on every file system, and without waiting for the disk the hundred trials take
// seconds, not a minute.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern = sys::IsDirectory("/dev/shm") && access("/dev/shm", W_OK) == 0 ? "/dev/shm/vorlen-test-XXXXXX" : "";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!pattern.empty() && mkdtemp(buffer.data())) path_ = buffer.data();
  }
  ~MemoryFolder() {
    if (!path_.empty()) sys::RemoveTree(path_);
  }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  const std::string& Path() const { return path_.empty() ? disk_.Path() : path_; }
  std::string operator/(const std::string& name) const { return Path() + "/" + name; }

 private:
  std::string path_;
  TempDir disk_;
};

TEST(AtomicWrite, WriterKilledAtRandomMomentsLeavesAWholeVersionAndNoTemporaryAfterTheNextWrite) {
  MemoryFolder dir;
  const std::string path = dir / "state.sts";
  uint32_t current = 1;
  ASSERT_TRUE(sys::WriteFileAtomically(path, Version(current)));

  // Kill moments spread over about three writes: before, during and after the rename. One
  // write's time is the fastest of three.
  long oneWriteUs = 1000000;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sys::WriteFileAtomically(path, Version(++current)));
    const auto took = std::chrono::steady_clock::now() - start;
    oneWriteUs = std::min<long>(oneWriteUs, std::chrono::duration_cast<std::chrono::microseconds>(took).count());
  }
  const long spreadUs = std::clamp<long>(3 * oneWriteUs, 2000, 60000);

  std::mt19937 random(47);
  std::string next;  // the version the parent writes after each trial
  int leftBehind = 0;
  int killedMidWrite = 0;
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      WriteVersionsUntilKilled(path, current + 1, fds[1]);
    }
    close(fds[1]);
    // The clock starts when the child is about to write its first version.
    Report report{};
    pollfd ready{fds[0], POLLIN, 0};
    const bool began = poll(&ready, 1, 10000) == 1 && read(fds[0], &report, sizeof report) == sizeof report;
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<long>(0, spreadUs)(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(began) << "the writer did not start";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    // The versions the child began and finished.
    int64_t started = report.version, finished = -1;
    while (read(fds[0], &report, sizeof report) == sizeof report) (report.done ? finished : started) = report.version;
    close(fds[0]);

    std::string bytes;
    ASSERT_TRUE(sys::ReadWholeFile(path, bytes));
    const int64_t seen = VersionOf(bytes);
    ASSERT_NE(seen, -1) << "the file is not one whole version";
    // The newest version whose write returned, or the one being written when the rename had
    // happened already; never an older one.
    const int64_t expectedOld = finished >= 0 ? finished : current;
    ASSERT_TRUE(seen == expectedOld || seen == started) << seen << " after " << started << "/" << finished;
    if (started > finished) ++killedMidWrite;
    if (Entries(dir.Path()).size() > 1) ++leftBehind;
    current = static_cast<uint32_t>(seen);

    PutVersion(++current, next);
    ASSERT_TRUE(sys::WriteFileAtomically(path, next));
    ASSERT_EQ(Entries(dir.Path()), std::vector<std::string>{"state.sts"}) << "a temporary file was left";
  }
  // The trials did hit writes in progress, and those left their temporary files until the
  // next write.
  RecordProperty("killed_mid_write", killedMidWrite);
  RecordProperty("left_a_temporary", leftBehind);
  EXPECT_GT(killedMidWrite, 0);
  EXPECT_GT(leftBehind, 0);
}

TEST(AtomicWrite, NextWriteRemovesOnlyTheTemporariesOfEndedWriters) {
  TempDir dir;
  const std::string dead = std::to_string(EndedPid());
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {"configuration.ini.tmp" + dead + ".0a1b2c3d", true},   // a killed writer of this file
      {"Autosave_x.sts.tmp" + dead + ".ffffffff", true},      // a killed writer of another file
      {"profile.tmp" + dead + ".00000000", true},             // a killed folder copy (a folder)
      {"configuration.ini.tmp" + self + ".0a1b2c3d", false},  // this process may be writing it
      {"configuration.ini.tmp" + parent + ".0a1b2c3d", false},  // a running process
      {"notes.tmp" + dead + ".0a1b2c3", false},              // seven hex digits
      {"notes.tmp" + dead + ".0a1b2c3g", false},             // not hexadecimal
      {"notes.tmpx.0a1b2c3d", false},                        // no pid
      {"notes.tmp.0a1b2c3d", false},
      {".tmp" + dead + ".0a1b2c3d", false},                  // no name before the mark
      {"notes.txt", false},
  };
  for (const Case& c : cases) {
    if (c.name.rfind("profile", 0) == 0) {
      ASSERT_TRUE(sys::MakeDirectories(dir / c.name + "/sub"));
      WriteFile(dir / c.name + "/sub/f", "x");
    } else {
      WriteFile(dir / c.name, "x");
    }
  }
  ASSERT_TRUE(sys::WriteFileAtomically(dir / "configuration.ini", "A=1\r\n"));
  for (const Case& c : cases) EXPECT_EQ(sys::FileExists(dir / c.name), !c.removed) << c.name;
  EXPECT_EQ(testing_support::ReadFile(dir / "configuration.ini"), "A=1\r\n");
}

}  // namespace
