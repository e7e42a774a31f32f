/*
 * Shared helpers for tests that touch the file system, the environment, child processes and
 * network ports. Temporary folders, homes and file-size limits are scoped objects that undo their
 * change on destruction. Child processes are spawned with posix_spawn, and their output is
 * collected through a pipe under a time limit. Time limits pass through LimitMs, which scales them
 * by TimeFactor. FreePort checks both address families and then takes a per-user file lock held by
 * the process-wide reservations object, so parallel test processes are not handed the same port.
 */
#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <random>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/Clock.h"
#include "sys/Files.h"

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp rewrites the six X in place, so it needs this
  // writable, terminated copy of the pattern.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorlen-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

// Removes the folder and everything the test left in it.
TempDir::~TempDir() { sys::RemoveTree(path_); }

void UseProgramHome(const std::string& home) {
  // The document folders and an empty configuration exist before HOME and the documents folder
  // point at them; any inherited XDG_CONFIG_HOME is removed.
  sys::MakeDirectories(home + "/Documents/Vorlen/profiles");
  sys::MakeDirectories(home + "/Documents/Vorlen/replays");
  WriteFile(home + "/Documents/Vorlen/configuration.ini", "");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

// Names the sound library's null driver through ALSOFT_DRIVERS; true when setenv succeeded.
bool NameNullSoundBackend() { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }

ScopedHome::ScopedHome(const std::string& home) {
  // Each of the three variables is saved along with whether it was set at all, so the destructor
  // can tell an empty value from an absent one.
  for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  unsetenv("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", home.c_str(), 1);
}

ScopedHome::~ScopedHome() {
  // Restores each saved variable, and unsets the ones that were absent.
  for (const auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Throws rather than returning an error, so a test that cannot write its input stops at once.
  if (!f) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::string ReadFile(const std::string& path) {
  std::string text;
  if (!sys::ReadWholeFile(path, text)) throw std::runtime_error("cannot read " + path);
  return text;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!sys::ReadWholeFile(path, bytes)) throw std::runtime_error("cannot read " + path);
  return bytes;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // The child's environment is the parent's, minus options.unsetEnv, plus options.env, which wins
  // over both. With PATH inherited, unsetEnv {"HOME"} and env {"LANG": "C"}, the child gets PATH
  // and LANG but no HOME.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& name : options.unsetEnv) env.erase(name);
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argText{program};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argText) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps the pipe out of the child, except on descriptors 1 and 2, where dup2 places
  // the write end and clears the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  // The folder change applies only in the child; the test's own current folder is untouched.
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program must be a path.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so read sees end of file as soon as the child and
  // everything that inherited its output are gone.
  close(pipeFds[1]);
  ProcessResult result;
  if (rc != 0) {
    close(pipeFds[0]);
    result.output = "spawn failed: " + std::string(std::strerror(rc));
    return result;
  }
  uint32_t start = sys::MonotonicMs();
  bool killed = false;
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    // The 100 ms poll time-out lets the time limit be checked even while the child is silent.
    int ready = poll(&p, 1, 100);
    if (ready > 0) {
      char chunk[4096];
      ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
      if (got > 0) {
        result.output.append(chunk, static_cast<size_t>(got));
        continue;
      }
      if (got == 0) break;
      if (errno != EINTR && errno != EAGAIN) break;
    }
    // Past the scaled limit the child is killed once. The loop keeps reading until the pipe
    // closes, so the output written up to the kill is kept. With timeoutMs 10000 and a factor of
    // 5, the kill comes after 50 s.
    if (!killed && sys::MonotonicMs() - start > static_cast<uint32_t>(LimitMs(options.timeoutMs))) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only one of exitCode and signal is set, depending on how the child ended; the other keeps its
  // default.
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

bool PutSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  // False when the folder cannot be made or the atomic write fails.
  return sys::MakeDirectories(folder) &&
         sys::WriteFileAtomically(folder + "/" + name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

pid_t SpawnClient(const std::string& program, const std::string& workingDirectory, const std::string& home,
                  const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  // HOME and the message-box flag come first, then extraEnv, then the parent's variables except
  // HOME and every XDG_ and VORLEN_ one, so no inherited value can override them.
  std::vector<std::string> env = {"HOME=" + home, "VORLEN_NO_MESSAGE_BOXES=1"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("VORLEN_", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string start = std::filesystem::current_path().string();
  // With no file actions the child takes the parent's current folder, so the parent switches to
  // workingDirectory just for the spawn and back straight after; current_path throws when the
  // folder cannot be entered.
  std::filesystem::current_path(workingDirectory);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  std::filesystem::current_path(start);
  // -1 when the spawn fails; reaping the child is left to the caller.
  return spawned == 0 ? pid : -1;
}

std::vector<std::string> ProcessArguments(pid_t pid) {
  std::string bytes;
  std::vector<std::string> arguments;
  // Each argument in cmdline ends with a NUL; bytes after the last NUL are not returned, and an
  // unreadable file gives an empty list.
  if (!sys::ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline", bytes)) return arguments;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    arguments.push_back(bytes.substr(start, end - start));
  return arguments;
}

double TimeFactor() {
  double factor = 1.0;
#if defined(__SANITIZE_ADDRESS__)
  factor = 5.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  factor = 5.0;
#endif
#endif
  // The processors this process may run on: a run pinned to two of many has what a machine
  // of two has.
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
  // Few processors replace the sanitizer factor rather than multiply it, so either case alone, or
  // both, gives 5.
  if (processors <= 2) factor = 5.0;
  // The variable multiplies the result; zero, negative or unparseable values are ignored. A
  // sanitizer build on 8 processors with it at 2 gives 10; a plain build on 2 processors with it
  // at 3 gives 15.
  if (const char* extra = std::getenv("VORLEN_TIME_FACTOR")) {
    const double value = std::atof(extra);
    if (value > 0.0) factor *= value;
  }
  return factor;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // Ignoring SIGXFSZ makes a write past the limit fail instead of ending the process; only the
  // soft limit is lowered, and the hard one is kept.
  previousHandler_ = signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  previousSoft_ = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Restores the saved soft limit first, then the previous SIGXFSZ handler.
FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previousSoft_);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previousHandler_);
}

// LimitMs(60000) under a factor of 5 gives 300000.
int LimitMs(int ms) { return static_cast<int>(ms * TimeFactor()); }

namespace {

// True when a TCP socket of `family` binds `port` on the family's every address (IPv6 on its
// own, without IPv4). An IPv6 that the machine lacks counts as free.
bool Bindable(int family, uint16_t port) {
  const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Failing to make an IPv6 socket means the machine lacks that family, which counts as free;
  // failing for IPv4 counts as taken.
  if (s < 0) return family == AF_INET6;
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else {
    int on = 1;
    // V6ONLY keeps the IPv6 bind from also claiming IPv4, so each family is tested on its own.
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  }
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0;
  // An IPv6 bind refused because the address or family is absent counts as free; errno is read
  // before close can change it.
  const bool noFamily = !bound && family == AF_INET6 && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT);
  close(s);
  return bound || noFamily;
}

// The ports handed to this process, each taken until the process ends: a byte of a file every
// test process of this user shares, locked at the port's offset. A port that was free a
// moment ago stays free until the program it is meant for binds it, which can be seconds
// later (an engine opens its server after loading its scenario); meanwhile a test beside
// this one could otherwise be handed the same port. The system drops the locks when the
// process ends, however it ends. One descriptor holds them all, opened before any test
// runs, so that a test counting its descriptors does not see it come.
class PortReservations {
 public:
  PortReservations() { Open(); }
  // False when another process holds the port or this one was handed it already.
  bool Reserve(uint16_t port) {
    // A child made by fork shares its parent's descriptor, and with it the parent's locks:
    // it takes its own.
    if (owner_ != getpid()) Open();
    // Locks taken through one open file description never conflict with each other, so locking the
    // same port again here would succeed; this set is what refuses it.
    if (handed_.count(port)) return false;
    if (file_ >= 0) {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = port;
      lock.l_len = 1;
      // F_OFD_SETLK does not wait, so a lock another process holds fails at once. When the lock
      // file could not be opened, ports are reserved only within this process.
      if (fcntl(file_, F_OFD_SETLK, &lock) != 0) return false;
    }
    handed_.insert(port);
    return true;
  }

 private:
  void Open() {
    owner_ = getpid();
    const std::string path = "/tmp/vorlen-test-ports-" + std::to_string(getuid()) + ".lock";
    // The file's content is never written, only single bytes locked. O_CLOEXEC keeps the
    // descriptor out of spawned programs, so their lifetimes do not extend the locks.
    file_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }

  int file_ = -1;
  pid_t owner_ = 0;
  std::set<uint16_t> handed_;
};

// Built during static initialisation, so the lock file is open before any test runs.
PortReservations reservations;

bool ReservePort(uint16_t port) { return reservations.Reserve(port); }

}  // namespace

RefusingPort::RefusingPort() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binds port 0 on loopback without listening, so the system picks a port that refuses
  // connections while the object lives; port is set only when bind and getsockname both succeed.
  if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (socket_ >= 0) close(socket_);
}

uint16_t FreePort() {
  // The range the system picks ports from for bind(0) and outgoing connections.
  long low = 32768, high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    // Falls back to the default range when the file's two numbers cannot be read.
    if (std::fscanf(range, "%ld %ld", &low, &high) != 2) low = 32768, high = 60999;
    std::fclose(range);
  }
  // Candidates lie below the system's range, so no bind(0) or outgoing connection takes them
  // meanwhile; if fewer than 2000 fit there, the span above the range is used. A range of 32768 to
  // 60999 gives 20000 to 32767; a range starting at 21000 gives 61000 to 65535.
  long first = 20000, last = low - 1;
  if (last - first < 2000) first = high + 1, last = 65535;
  // Mixing in the process id makes parallel test processes draw different sequences; being static,
  // later calls continue the same sequence.
  static std::mt19937 random(std::random_device{}() ^ static_cast<uint32_t>(getpid()));
  if (last - first >= 2000) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      const auto port = static_cast<uint16_t>(std::uniform_int_distribution<long>(first, last)(random));
      // A port counts only when it binds on both families and its lock was taken.
      if (Bindable(AF_INET, port) && Bindable(AF_INET6, port) && ReservePort(port)) return port;
    }
  }
  // No such range here: a port the system picks, free on both families a moment ago.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    // Binding port 0 lets the system choose; getsockname reads back which port it chose.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port = ntohs(address.sin_port);
    close(s);
    // The IPv4 socket is closed before the IPv6 check and the reservation, so the port is free
    // again for the program it is meant for.
    if (port != 0 && Bindable(AF_INET6, port) && ReservePort(port)) return port;
  }
  return 0;
}

int OwnTcpSockets(const char* state, int port) {
  std::set<std::string> ownSockets;
  // Collects the link targets of this process's descriptors; a socket shows up as socket:[inode].
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      char target[128] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0) ownSockets.insert(std::string(target, size_t(n)));
    }
    closedir(dir);
  }
  int count = 0;
  // The tables list every TCP socket of the network namespace; matching inodes keeps only this
  // process's own.
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, socketState, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> socketState >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      // The state is compared as the table's hex code; the local address ends in the port, in hex,
      // after its last colon.
      if (socketState != state || colon == std::string::npos) continue;
      // A negative port matches any port.
      if (port >= 0 && std::stoul(local.substr(colon + 1), nullptr, 16) != static_cast<unsigned long>(port)) continue;
      if (ownSockets.count("socket:[" + inode + "]") != 0) ++count;
    }
  }
  return count;
}

// 0A is the tables' code for a listening socket.
bool ThisProcessListensOn(uint16_t port) { return OwnTcpSockets("0A", port) > 0; }

}  // namespace testing_support
