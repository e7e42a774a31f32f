// An outgoing TCP connection that never blocks the frame: the name resolves with
// getaddrinfo_a and the connect runs non-blocking; Poll advances both. The web service and
// the community chat use it, each with its own time-out.
#pragma once
#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class WebServiceConnection {
 public:
  enum class State { kIdle, kResolving, kConnecting, kConnected, kFailed, kClosed };

  WebServiceConnection();
  ~WebServiceConnection();
  WebServiceConnection(const WebServiceConnection&) = delete;
  WebServiceConnection& operator=(const WebServiceConnection&) = delete;

  // Starts resolving and connecting; `now` is the caller's clock in ms, the connect fails
  // after `timeoutMs`. False (and kFailed) when nothing could be started.
  bool Begin(std::string_view host, uint16_t port, uint32_t now, uint32_t timeoutMs);
  // Advances the resolve and connect; returns the state.
  State Poll(uint32_t now);
  // Sends what the socket takes now; the bytes it took, or -1 on a broken connection.
  long Send(std::string_view bytes);
  // Reads at most `size` bytes: the count, 0 when nothing waits, -1 when the peer closed or
  // the connection broke (state kClosed).
  long Receive(char* buffer, size_t size);
  void Close();

  State GetState() const { return state_; }

 private:
  bool TryNextAddress();

 public:
  struct Resolve;

 private:
  State state_ = State::kIdle;
  std::unique_ptr<Resolve> resolve_;
  addrinfo* addresses_ = nullptr;
  addrinfo* next_ = nullptr;
  int socket_ = -1;
  uint16_t port_ = 0;
  uint32_t start_ = 0;
  uint32_t timeoutMs_ = 0;
};
