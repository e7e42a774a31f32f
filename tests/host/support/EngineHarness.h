// A stand-in for the rendering client, over loopback: a temporary home with its
// configuration.ini, the listening end of the engine link, the engine process started with
// the client's seven arguments, the progress words and key block it sends, and a join to
// its message server.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "net/GameFilesDescription.h"
#include "net/MessageClient.h"
#include "net/MessageServer.h"
#include "net/Sockets.h"

namespace engine_harness {

// The Tidewarden program of this build.
std::string DefaultEnginePath();

struct EngineLaunch {
  std::string engine = DefaultEnginePath();
  std::string scenarioPath = "maps/test.tsc";
  uint16_t playerMask = 1;
  int campaignIndex = -1;
  int levelIndex = -1;
  std::string profile = "default";
  // The link port on the command line; unset: the harness's own listening port.
  std::optional<uint16_t> clientPort;
  std::map<std::string, std::string> env;  // extra environment of the engine
};

struct ExitStatus {
  bool ended = false;  // false: still running when the wait gave up
  int exitCode = -1;   // when it exited
  int signal = 0;      // when a signal ended it
  bool operator==(const ExitStatus&) const = default;
};

// An engine that ended by itself with `exitCode`, not by a signal.
inline ExitStatus ExitedWith(int exitCode) { return ExitStatus{true, exitCode, 0}; }
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// A message read from the engine's server, copied out of the client's buffer.
struct ReceivedMessage {
  uint8_t kind = 0;
  uint32_t parameter = 0;
  std::vector<uint8_t> data;
};

// The waits below are liveness limits: by default 10 s, longer in the sanitizer build
// (testing_support::LimitMs). A time given by the caller is kept as it is.
class EngineHarness {
 public:
  EngineHarness();
  ~EngineHarness();
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  const std::string& Home() const { return home_.Path(); }
  std::string UserDataFolder() const { return home_.Path() + "/Documents/Vorlen"; }
  // The engine's working folder (holds an installed default user-data folder).
  const std::string& WorkFolder() const { return work_.Path(); }
  // Rewrites configuration.ini with the given lines ("Key=value\n"...); the engine completes
  // the rest with defaults.
  void WriteConfiguration(const std::string& lines);

  // The port for the engine's server, chosen at construction (testing_support::FreePort).
  uint16_t EnginePort() const { return enginePort_; }
  // For a server opened in this process on a port it chose itself (port 0): joins go there.
  void UseEnginePort(uint16_t port) { enginePort_ = port; }
  // The port the harness listens on for the engine link.
  uint16_t LinkPort() const { return link_.Port(); }

  // Starts the engine with "path" mask enginePort clientPort campaign level "profile",
  // the quoted path and profile each one argument. False when the spawn failed.
  bool Launch(const EngineLaunch& launch);
  const std::vector<std::string>& Arguments() const { return arguments_; }
  pid_t Pid() const { return pid_; }

  // Waits for the engine's connection on the link.
  bool AcceptLink(int timeoutMs = testing_support::LimitMs(10000));
  // Reads progress words until 0xFFFF (included), the link's close or the time-out.
  std::vector<uint16_t> ReadProgressWords(int timeoutMs = testing_support::LimitMs(10000));
  // Reads the 60 bytes of the key block.
  bool ReadKeyBlock(std::vector<uint8_t>& block, int timeoutMs = testing_support::LimitMs(10000));
  // True when the engine closed the link (or it broke) within the time.
  bool WaitLinkClosed(int timeoutMs = testing_support::LimitMs(10000));
  // Bytes received on the link so far beyond what the readers took.
  size_t UnreadLinkBytes() const { return pending_.size(); }
  void SendOnLink(const std::vector<uint8_t>& bytes);
  void CloseLink();

  ExitStatus WaitExit(int timeoutMs = testing_support::LimitMs(10000));
  // Ends the engine (SIGKILL) when it still runs, and reaps it.
  void Kill();
  // The engine's stdout and stderr so far.
  std::string EngineOutput() const;

  // Connects the client to the engine's server and joins with the player number and key.
  // Empty text on acceptance, else the server's error text (or the client's own).
  // Messages that follow the acceptance at once are kept for ReadMessage.
  std::string Join(MessageClient& client, uint32_t player, uint32_t key, const GameFilesDescription& description,
                   const std::string& name = "tester", int timeoutMs = testing_support::LimitMs(10000));
  // Join with the join on a thread of its own, while `serve` (a pass of a game in this
  // process, a poll of its server) runs here about once a millisecond until the join ends.
  std::string JoinWhileServing(MessageClient& client, uint32_t player, uint32_t key,
                               const GameFilesDescription& description, const std::string& name,
                               const std::function<void()>& serve);
  // The next program message from the engine's server, within the time.
  std::optional<ReceivedMessage> ReadMessage(MessageClient& client, int timeoutMs = testing_support::LimitMs(10000));

 private:
  bool FillPending(size_t wanted, int timeoutMs);

  // Messages that arrived while a join completed, handed out first by ReadMessage.
  std::map<const MessageClient*, std::deque<ReceivedMessage>> early_;

  testing_support::TempDir home_;
  testing_support::TempDir work_;
  TcpServer link_;
  bool linkAccepted_ = false;
  std::vector<uint8_t> pending_;
  uint16_t enginePort_ = 0;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
};

}  // namespace engine_harness
