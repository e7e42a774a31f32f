// The three socket families over POSIX sockets: UDP datagrams (`DatagramSocket`), outgoing
// TCP connections (`TcpConnection` with `TcpConnect`) and listening TCP endpoints with a ban
// list (`TcpServer`). Everything is polled with poll(); a receive waits at most the
// object's own time-out (zero by default), so all of it runs on the program's one thread.
#pragma once
#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The result of every poll and receive.
enum SocketEvent : int {
  SocketNothing = 0,      // nothing happened (no data waiting)
  SocketData = 1,         // data received (its length is returned beside it)
  SocketAccepted = 2,     // a new connection was accepted
  SocketAcceptedBanned = 3,  // a new connection was accepted from a banned address
  SocketClosed = 4,       // the connection was closed by the peer or broke
  SocketError = 5,        // poll failed, or no socket of the set was ready
};

// Each sets the one option; false when the system refuses.
bool SetSocketNonBlocking(int socket);
bool SetSocketNoDelay(int socket);
bool SetSocketReuseAddress(int socket);

// Numeric host text and port of a socket address ("127.0.0.1", "::1").
struct PeerAddress {
  std::string host;
  uint16_t port = 0;
};

class DatagramSocket {
 public:
  static constexpr size_t kBufferSize = 16384;
  static constexpr size_t kDatagramSize = 16;

  DatagramSocket() = default;
  ~DatagramSocket() { Close(); }
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;

  // Binds a UDP socket on every local address of the port; true when at least one bound.
  // Port 0 picks a free port (the same one for every address when possible).
  bool Bind(uint16_t port);
  // Sends the 16 bytes to host and port from every bound socket; true when one send worked.
  bool SendTo(std::string_view host, std::span<const uint8_t, kDatagramSize> data, uint16_t port);
  // Not open, or nothing waiting: true with an empty `data`. A poll or receive failure:
  // false. Otherwise true with the datagram (valid until the next call) and its sender.
  bool Receive(std::span<const uint8_t>& data, PeerAddress& sender);
  void Close();

  bool IsOpen() const { return open_; }
  uint16_t Port() const { return port_; }
  uint32_t OpenTime() const { return openTime_; }

 private:
  std::vector<uint8_t> buffer_;
  bool open_ = false;
  uint16_t port_ = 0;
  std::vector<int> sockets_;
  uint32_t openTime_ = 0;
};

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // The bytes that send accepted; 0 when not connected or when the socket would block;
  // -1 on a socket error (the connection stays until a receive sees it closed).
  long Send(const void* data, size_t length);
  // Receives at most `buffer.size()` bytes, waiting up to the receive time-out.
  // SocketData with `length` set, SocketNothing with length 0, SocketClosed (the connection
  // is closed) or SocketError (poll failed).
  SocketEvent Receive(std::span<uint8_t> buffer, size_t& length);
  void Close();

  bool IsConnected() const { return connected_; }
  int NativeSocket() const { return socket_; }

  int timeoutSeconds = 0;
  int timeoutMicroseconds = 0;

 private:
  friend bool TcpConnect(TcpConnection&, std::string_view, uint16_t, bool);
  friend int TcpConnectStart(TcpConnection&, std::string_view, uint16_t, bool);
  friend int TcpConnectPoll(TcpConnection&, int);
  int socket_ = -1;
  bool connected_ = false;
  // A connect in progress: the mode the socket takes once connected, and the addresses
  // still to try after the current one (raw socket addresses).
  bool connecting_ = false;
  bool wantNonBlocking_ = false;
  std::vector<std::vector<uint8_t>> pendingAddresses_;
};

// Resolves host (any family) and connects to the first address that accepts; sets
// TCP_NODELAY, SO_REUSEADDR and, when asked, non-blocking mode. Clears the time-out.
bool TcpConnect(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking);

// A connect that never waits, for callers that poll it from their frame.
enum ConnectProgress : int { ConnectFailed = -1, ConnectPending = 0, ConnectDone = 1 };
// Starts connecting to the first address of host; ConnectDone when it connected at once,
// ConnectPending while the handshake runs, ConnectFailed when no address could be tried.
int TcpConnectStart(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking);
// Waits up to `waitMs` for the pending connect; an address that fails hands over to the
// next one. Once done the socket has the options TcpConnect gives.
int TcpConnectPoll(TcpConnection& connection, int waitMs);
// TcpConnect that gives up after `timeoutMs` (an address that never answers).
bool TcpConnect(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking, int timeoutMs);

// Whether a program still listens on host:port, asked by connecting and closing again at
// once: Listening when an address of the host accepted, Refused when every address was
// refused (the host answered that nothing listens there), NoAnswer otherwise (the name does
// not resolve, the host stayed silent for `timeoutMs`, the network is unreachable).
enum class PortProbe : int { Listening, Refused, NoAnswer };
PortProbe ProbeTcpPort(std::string_view host, uint16_t port, int timeoutMs);

class TcpServer {
 public:
  static constexpr int kMaxBans = 1024;
  static constexpr size_t kMaxBanText = 510;

  struct ClientRecord {
    bool inUse = false;
    int socket = -1;
    uint16_t peerPort = 0;
    std::string peerAddress;  // kept after the record is freed until it is reused
  };

  // The receive window of each client record for Poll: data of record i lands at
  // buffers[i] + used[i], at most size[i] - used[i] bytes.
  struct ReceiveWindow {
    uint8_t* buffer = nullptr;
    size_t used = 0;
    size_t size = 0;
  };

  TcpServer() = default;
  ~TcpServer() { CloseAll(); }
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Listens on every local address of the port with `capacity` client records. The kernel
  // queues up to `backlog` connections for accepting (0: as many as there are records).
  // Listening sockets are always non-blocking; `nonBlocking` applies to accepted ones. Port 0
  // picks a free port, shared by every address where possible. With `loopbackOnly` only
  // 127.0.0.1 and ::1 listen (a game that is not played over a network).
  bool Listen(bool nonBlocking, uint16_t port, int capacity, bool loopbackOnly = false, int backlog = 0);

  // Waits up to `timeoutSeconds` for one event. SocketAccepted / SocketAcceptedBanned give
  // the new record's index; SocketData gives the record and the received length;
  // SocketClosed gives the record, which is freed. A full server closes the new connection
  // unless `makeRoom` (when set) frees a record for it; a banned peer never makes room. The
  // connections that are closed for want of a record do not end the call: every pending
  // connection of every listener is accepted until one takes a record.
  SocketEvent Poll(std::span<const ReceiveWindow> windows, size_t& length, int& index);
  // Reads the first client record (the single peer of the engine link), waiting up to
  // `timeoutSeconds`; a closed or broken peer closes the whole server.
  SocketEvent Receive(std::span<uint8_t> buffer, size_t& length);

  long SendToClient(int index, const void* data, size_t length);
  void CloseClient(int index);
  // True when the record's peer has closed its end and nothing it sent before is left to
  // read: the record only waits for the poll that reports it closed.
  bool PeerHasClosed(int index) const;
  // The record's numeric address, or an empty text when the record is not in use.
  std::string GetClientAddress(int index) const;
  void CloseAll();

  void Ban(std::string_view address);
  void Unban(std::string_view address);
  bool IsBanned(std::string_view address) const;
  int GetBanCount() const { return static_cast<int>(bans_.size()); }
  // The entry cut to 510 characters; empty for an index out of range.
  std::string GetBanEntry(int index) const;

  bool IsOpen() const { return open_; }
  uint16_t Port() const { return port_; }
  int Capacity() const { return static_cast<int>(clients_.size()); }
  const ClientRecord& Client(int index) const { return clients_.at(static_cast<size_t>(index)); }

  int timeoutSeconds = 0;
  // Asked when every record is in use and a connection arrives: returns the index of a
  // record it freed (with CloseClient) or -1 to refuse the newcomer.
  int (*makeRoom)(void* context) = nullptr;
  void* makeRoomContext = nullptr;

 private:
  bool ValidIndex(int index) const { return index >= 0 && static_cast<size_t>(index) < clients_.size(); }
  // Accepts one pending connection: SocketAccepted(Banned) with a record, SocketClosed when
  // it was closed for want of a record, SocketNothing when none is pending.
  SocketEvent Accept(int listener, int& index);

  std::vector<int> listeners_;
  std::vector<ClientRecord> clients_;
  bool open_ = false;
  bool noDelay_ = true;
  bool nonBlocking_ = false;
  uint16_t port_ = 0;
  std::vector<std::string> bans_;
  // Poll's scratch tables, kept to spare an allocation per call.
  std::vector<pollfd> polled_;
  std::vector<int> recordOf_;
};
