// Helpers for tests: temporary folders, whole files, and child processes with their output.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points HOME at `home`, with no XDG_DOCUMENTS_DIR or XDG_CONFIG_HOME override, for the
// object's lifetime; the earlier values (also of these variables changed meanwhile) come
// back on destruction.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home);
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Makes `home` the home of the programs this test starts: its documents folder holds
// "Vorlen/" with an empty configuration and the profiles and replays folders; HOME and
// XDG_DOCUMENTS_DIR point there and XDG_CONFIG_HOME is unset (not restored afterwards).
void UseProgramHome(const std::string& home);

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Writes one seed file of a fuzz corpus, `folder`/`name`, making the folder first; false on
// failure.
bool PutSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes);

struct ProcessResult {
  int exitCode = -1;   // exit status, or -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // stdout and stderr together
};

struct ProcessOptions {
  std::string workingDirectory;               // empty: the test's own
  std::map<std::string, std::string> env;     // added to (or replacing in) the test's environment
  std::vector<std::string> unsetEnv;          // removed from the environment
  int timeoutMs = 30000;                      // killed after this (a liveness limit: LimitMs)
};

// Runs `program` with `args` and waits for it, collecting its output.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Starts the client `program` in the background, without arguments, from `workingDirectory`:
// HOME is `home`, VORLEN_NO_MESSAGE_BOXES is 1, then the `extraEnv` entries ("NAME=value"), and
// the rest of the test's environment goes along but for HOME, XDG_* and VORLEN_*. `args` follow
// the program's name. Its process id, or -1. The caller waits for it.
pid_t SpawnClient(const std::string& program, const std::string& workingDirectory, const std::string& home,
                  const std::vector<std::string>& args = {}, const std::vector<std::string>& extraEnv = {});

// Names openal-soft's null backend (ALSOFT_DRIVERS=null) for the sound systems this program
// starts. Call it only from a static initializer (before main, while the process has its one
// thread): the GL driver starts threads with the first window, and changing the environment
// beside a thread that may read it is undefined. True when the setting was made.
bool NameNullSoundBackend();

// The arguments a running process was started with (from /proc), empty when it is gone.
std::vector<std::string> ProcessArguments(pid_t pid);

// A TCP port that was free on every IPv4 and IPv6 address a moment ago (0 when none was
// found), for a program that takes its port from its command line or configuration. It lies
// outside the range the system picks ports from by itself, so that no server on port 0 and
// no outgoing connection of another test takes it before the program binds it; it is random,
// so that tests running at the same time seldom try the same one, and no two test processes
// are handed the same one while both live.
uint16_t FreePort();

// A port of 127.0.0.1 that refuses connections while the object lives: bound but never
// listening, so that no other program takes it meanwhile and no connect picks it as its own
// source port (a port just freed could be either). Port 0 when none was bound.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  uint16_t port = 0;

 private:
  int socket_ = -1;
};

// True when a socket this process still holds listens on `port` (IPv4 or IPv6). A connect
// probe would also succeed when another test has since been given the freed port, or when the
// probe's own source port happens to equal it and it connects to itself.
bool ThisProcessListensOn(uint16_t port);
// How many TCP sockets this process holds in the kernel's `state` (as its tables write it:
// "0A" listening, "08" closed by the peer while this end stays open), on local port `port`
// or, with -1, on any port.
int OwnTcpSockets(const char* state, int port = -1);

// While it lives, no file this process writes grows past `bytes`, as on a full disk: a write
// beyond fails (with EFBIG) instead of raising SIGXFSZ. Child processes started meanwhile
// inherit the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t previousSoft_ = 0;
  void (*previousHandler_)(int) = nullptr;
};

// Liveness limits: a wait bounded by them only tells a hang from slow progress, it is never a
// speed check. The factor is 5 in the sanitizer build and with 2 processors or fewer to run on,
// else 1; VORLEN_TIME_FACTOR (a number) multiplies it further on a loaded machine.
double TimeFactor();
// `ms` milliseconds stretched by TimeFactor().
int LimitMs(int ms);

}  // namespace testing_support
