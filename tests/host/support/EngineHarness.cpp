// EngineHarness: the loopback rendering client for the engine's tests.
#include "EngineHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "sys/Files.h"

// Launch copies this process's environment through it before overriding a few entries for the
// engine.
extern char** environ;

namespace engine_harness {

namespace {

using Clock = std::chrono::steady_clock;

// An absolute end point for the polling loops below, taken once so a loop's total wait is bounded
// however often it polls.
Clock::time_point Deadline(int timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

// A 1 ms sleep between polls, so the loops neither spin the processor nor wait long after data
// arrives.
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

// The checks run in order, so an ended status with a signal prints the signal and never the unset
// exit code of -1.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (!status.ended) return out << "still running";
  if (status.signal != 0) return out << "ended by signal " << status.signal;
  return out << "exited with code " << status.exitCode;
}

std::string DefaultEnginePath() { return ENGINE_HARNESS_DEFAULT_ENGINE; }

// Everything the engine looks for is prepared before any launch: the user-data folders under the
// temporary home, an empty configuration that the engine completes with defaults, and a listening
// link, so Launch can pass the link's port at once.
EngineHarness::EngineHarness() {
  sys::MakeDirectories(UserDataFolder() + "/profiles");
  sys::MakeDirectories(UserDataFolder() + "/replays");
  sys::MakeDirectories(work_.Path() + "/Vorlen_LocalUserData/profiles");
  WriteConfiguration("");
  // The engine's server port, for its command line.
  enginePort_ = testing_support::FreePort();
  link_.Listen(false, 0, 1, true);
}

// Kills and reaps the engine, so no engine process outlives the harness.
EngineHarness::~EngineHarness() { Kill(); }

void EngineHarness::WriteConfiguration(const std::string& lines) {
  testing_support::WriteFile(UserDataFolder() + "/configuration.ini", lines);
}

bool EngineHarness::Launch(const EngineLaunch& launch) {
  uint16_t clientPort = launch.clientPort ? *launch.clientPort : link_.Port();
  // The quote characters become part of the path and profile arguments, since posix_spawn passes
  // argv without a shell; each quoted string is still a single argument.
  arguments_ = {"\"" + launch.scenarioPath + "\"",   std::to_string(launch.playerMask),
                std::to_string(enginePort_),         std::to_string(clientPort),
                std::to_string(launch.campaignIndex), std::to_string(launch.levelIndex),
                "\"" + launch.profile + "\""};

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    // Entries are split at the first '=', so values holding '=' stay whole; entries without '='
    // are dropped.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // HOME and the documents folder point into the temporary home, so the engine's user data lands
  // where UserDataFolder looks; launch.env is applied last and overrides any of these.
  env.erase("XDG_CONFIG_HOME");
  env["HOME"] = home_.Path();
  env["XDG_DOCUMENTS_DIR"] = home_.Path() + "/Documents";
  for (const auto& [key, value] : launch.env) env[key] = value;
  std::vector<std::string> envTexts;
  for (const auto& [key, value] : env) envTexts.push_back(key + "=" + value);
  std::vector<char*> envp;
  // The pointers point into envTexts, which must stay alive and unchanged until posix_spawn has
  // returned.
  for (std::string& text : envTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argTexts = {launch.engine};
  argTexts.insert(argTexts.end(), arguments_.begin(), arguments_.end());
  std::vector<char*> argv;
  for (std::string& text : argTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::string logPath = work_.Path() + "/engine-output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work_.Path().c_str());
  // The order matters: fd 1 is opened on the log first, then fd 2 is duplicated from it, so stdout
  // and stderr share one appended log in the work folder.
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid_, launch.engine.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves pid_ at -1, so WaitExit and Kill then do nothing.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool EngineHarness::AcceptLink(int timeoutMs) {
  if (linkAccepted_) return true;
  auto deadline = Deadline(timeoutMs);
  std::vector<uint8_t> scratch(64);
  // Only an accepted connection ends the wait; any other poll event is ignored until the deadline.
  while (Clock::now() < deadline) {
    TcpServer::ReceiveWindow window{scratch.data(), 0, scratch.size()};
    size_t length = 0;
    int index = -1;
    SocketEvent event = link_.Poll({&window, 1}, length, index);
    if (event == SocketAccepted) {
      linkAccepted_ = true;
      return true;
    }
    Nap();
  }
  return false;
}

// Reads in 256-byte chunks, so pending_ can hold more than `wanted`; the surplus stays for the
// next reader. On failure the bytes already read also stay in pending_.
bool EngineHarness::FillPending(size_t wanted, int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::vector<uint8_t> buffer(256);
  while (pending_.size() < wanted) {
    if (!linkAccepted_ || !link_.IsOpen() || Clock::now() >= deadline) return false;
    size_t length = 0;
    SocketEvent event = link_.Receive(buffer, length);
    if (event == SocketData) {
      pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      continue;
    }
    if (event == SocketClosed) return false;
    Nap();
  }
  return true;
}

std::vector<uint16_t> EngineHarness::ReadProgressWords(int timeoutMs) {
  std::vector<uint16_t> words;
  auto deadline = Deadline(timeoutMs);
  while (true) {
    // After the deadline `left` is clamped to 0; FillPending still succeeds when two bytes are
    // already pending, so buffered words are handed out even late.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (!FillPending(2, std::max(left, 0))) return words;
    // Words are little-endian: bytes 0x34 then 0x12 give 0x1234. Both 0xFFFF and 0 end the read
    // and are kept as its last word.
    uint16_t word = static_cast<uint16_t>(pending_[0] | (pending_[1] << 8));
    pending_.erase(pending_.begin(), pending_.begin() + 2);
    words.push_back(word);
    if (word == 0xFFFF || word == 0) return words;
  }
}

bool EngineHarness::ReadKeyBlock(std::vector<uint8_t>& block, int timeoutMs) {
  if (!FillPending(60, timeoutMs)) return false;
  block.assign(pending_.begin(), pending_.begin() + 60);
  pending_.erase(pending_.begin(), pending_.begin() + 60);
  return true;
}

// Data that arrives while waiting is kept in pending_, so UnreadLinkBytes still counts it
// afterwards.
bool EngineHarness::WaitLinkClosed(int timeoutMs) {
  auto deadline = Deadline(timeoutMs);
  std::vector<uint8_t> buffer(256);
  while (Clock::now() < deadline) {
    if (!link_.IsOpen()) return true;
    size_t length = 0;
    SocketEvent event = link_.Receive(buffer, length);
    if (event == SocketClosed) return true;
    if (event == SocketData) {
      pending_.insert(pending_.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
      continue;
    }
    Nap();
  }
  return false;
}

void EngineHarness::SendOnLink(const std::vector<uint8_t>& bytes) {
  // Before the link is accepted the bytes are dropped without an error.
  if (linkAccepted_) link_.SendToClient(0, bytes.data(), bytes.size());
}

void EngineHarness::CloseLink() {
  link_.CloseAll();
  // Resetting the flag makes AcceptLink wait for a new connection.
  linkAccepted_ = false;
}

ExitStatus EngineHarness::WaitExit(int timeoutMs) {
  ExitStatus status;
  if (pid_ < 0) return status;
  auto deadline = Deadline(timeoutMs);
  while (true) {
    int raw = 0;
    // WNOHANG keeps this a poll, so the deadline can end the wait; after a signal exitCode stays
    // -1.
    pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      status.ended = true;
      if (WIFEXITED(raw)) status.exitCode = WEXITSTATUS(raw);
      if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
      return status;
    }
    if (done < 0 || Clock::now() >= deadline) return status;
    Nap();
  }
}

void EngineHarness::Kill() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  // The blocking wait reaps the killed process, so no zombie remains.
  waitpid(pid_, &raw, 0);
  pid_ = -1;
}

std::string EngineHarness::EngineOutput() const {
  std::string path = work_.Path() + "/engine-output.txt";
  return sys::FileExists(path) ? testing_support::ReadFile(path) : std::string();
}

std::string EngineHarness::Join(MessageClient& client, uint32_t player, uint32_t key,
                                const GameFilesDescription& description, const std::string& name, int timeoutMs) {
  // Messages left over from an earlier join of this client are dropped.
  early_.erase(&client);
  if (!client.Connect("localhost", enginePort_, 5632, name, &description, nullptr, player, key))
    return client.ErrorText();
  auto deadline = Deadline(timeoutMs);
  while (Clock::now() < deadline) {
    ClientMessage message;
    int event = client.Poll(message);
    if (event == MessageClient::Message)
      early_[&client].push_back({message.kind, message.parameter, {message.data.begin(), message.data.end()}});
    if (client.State() == ClientJoined) return {};
    if (event == MessageClient::Closed || event == MessageClient::ReadError) return client.ErrorText();
    // The wait sleeps only when the poll had nothing, so messages in a row are read without delay.
    if (event == MessageClient::Nothing) Nap();
  }
  return "join timed out";
}

std::string EngineHarness::JoinWhileServing(MessageClient& client, uint32_t player, uint32_t key,
                                            const GameFilesDescription& description, const std::string& name,
                                            const std::function<void()>& serve) {
  // The joiner thread writes `error` before setting `done`, and join() orders that write before
  // the read on return.
  std::atomic<bool> done{false};
  std::string error;
  std::thread joiner([&] {
    error = Join(client, player, key, description, name);
    done = true;
  });
  while (!done) {
    serve();
    Nap();
  }
  joiner.join();
  return error;
}

std::optional<ReceivedMessage> EngineHarness::ReadMessage(MessageClient& client, int timeoutMs) {
  // Messages kept during the join come first, oldest first.
  if (auto early = early_.find(&client); early != early_.end() && !early->second.empty()) {
    ReceivedMessage first = std::move(early->second.front());
    early->second.pop_front();
    return first;
  }
  // One poll at least, also when this thread got the processor back only after the deadline.
  auto deadline = Deadline(timeoutMs);
  for (;;) {
    ClientMessage message;
    int event = client.Poll(message);
    if (event == MessageClient::Message)
      return ReceivedMessage{message.kind, message.parameter, {message.data.begin(), message.data.end()}};
    // A closed client or a read error ends the wait at once, like the deadline.
    if (event != MessageClient::Nothing || Clock::now() >= deadline) return std::nullopt;
    Nap();
  }
}

}  // namespace engine_harness
