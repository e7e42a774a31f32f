#pragma once
// A Debian ngircd on a free loopback port for the community chat tests, and a plain TCP
// connect to it. Header-only; VORLEN_NGIRCD names the server's program.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "sys/Process.h"

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectTo(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
  close(s);
  return -1;
}

// Starts the server with a configuration in `folder` and waits until it accepts; the wait
// ends at once when the server ends (its output goes to the test's), else after a generous
// liveness limit.
class IrcServer {
 public:
  explicit IrcServer(const testing_support::TempDir& folder) : port(testing_support::FreePort()) {
    const std::string conf = folder / "ngircd.conf";
    std::ofstream(conf) << "[Global]\nName = irc.vorlen.test\nInfo = Vorlen test\nListen = 127.0.0.1\nPorts = " << port
                        << "\nMotdPhrase = Hello\n[Limits]\nMaxNickLength = 31\n[Options]\nPAM = no\nIdent = no\n"
                           "DNS = no\n";
    sys::StartProcess(VORLEN_NGIRCD, {"-n", "-f", conf}, process_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(60000));
    while (std::chrono::steady_clock::now() < deadline && sys::ProcessRunning(process_)) {
      const int s = ConnectTo(port);
      if (s >= 0) {
        close(s);
        ready = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~IrcServer() { sys::StopProcess(process_); }
  IrcServer(const IrcServer&) = delete;
  IrcServer& operator=(const IrcServer&) = delete;
  uint16_t port;
  bool ready = false;

 private:
  sys::ProcessInfo process_;
};
