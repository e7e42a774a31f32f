// POSIX implementation of the socket families.
//
// Index: address helpers, socket options, DatagramSocket, TcpConnect and TcpConnection,
// TcpServer (Listen, Accept, Poll, Receive, sends and closes), the ban list.
#include "net/Sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "sys/Clock.h"

namespace {

// Errors that mean "nothing happened this time", never "closed".
bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int PollTimeoutMs(long seconds, long microseconds) {
  long long ms = static_cast<long long>(std::max(0L, seconds)) * 1000 + std::max(0L, microseconds) / 1000;
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head) freeaddrinfo(head);
  }
};

bool Resolve(const char* host, uint16_t port, int socketType, bool passive, AddressList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  std::string service = std::to_string(port);
  return getaddrinfo(host, service.c_str(), &hints, &out.head) == 0;
}

// A socket of the address's family; IPv6 sockets carry only IPv6 so that both families
// can bind the same port and IPv4 peers are reported as plain IPv4 texts.
int OpenSocket(const addrinfo& address) {
  int s = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
  if (s < 0) return -1;
  if (address.ai_family == AF_INET6) {
    int on = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return s;
}

void SetPort(sockaddr* address, uint16_t port) {
  if (address->sa_family == AF_INET) reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(port);
  if (address->sa_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(port);
}

uint16_t BoundPort(int s) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

PeerAddress NumericAddress(const sockaddr* address, socklen_t size) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  PeerAddress peer;
  if (getnameinfo(address, size, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    peer.host = host;
    peer.port = static_cast<uint16_t>(std::strtoul(service, nullptr, 10));
  }
  return peer;
}

// Waits up to `timeoutMs` for data on one connected socket and receives it. SocketClosed
// (the peer left or the connection broke) leaves closing the socket to the caller.
SocketEvent WaitAndReceive(int socket, int timeoutMs, std::span<uint8_t> buffer, size_t& length) {
  length = 0;
  pollfd p{socket, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? SocketNothing : SocketError;
  if (ready == 0 || buffer.empty()) return SocketNothing;
  ssize_t got = recv(socket, buffer.data(), buffer.size(), 0);
  if (got > 0) {
    length = static_cast<size_t>(got);
    return SocketData;
  }
  if (got < 0 && Transient(errno)) return SocketNothing;
  return SocketClosed;
}

// Binds one socket per address of `addresses` to `port`; with port 0 the first bound socket
// picks the port and the others follow it, and `port` becomes the pick. An address whose
// family is unusable here is left out. `followerTaken`: a later address found the picked
// port held by another socket of its family. A given port that another socket holds on any
// of the addresses binds none: a peer reaching that address would meet the other program.
std::vector<int> BindEach(const addrinfo* addresses, uint16_t& port, bool& followerTaken) {
  std::vector<int> bound;
  followerTaken = false;
  const bool picking = port == 0;
  for (const addrinfo* a = addresses; a; a = a->ai_next) {
    int s = OpenSocket(*a);
    if (s < 0) continue;
    SetSocketReuseAddress(s);
    SetPort(a->ai_addr, port);  // also clears an earlier pick's port
    if (bind(s, a->ai_addr, a->ai_addrlen) != 0) {
      const bool taken = errno == EADDRINUSE;
      close(s);
      if (taken && !picking) {
        for (int b : bound) close(b);
        bound.clear();
        return bound;
      }
      if (taken && !bound.empty()) followerTaken = true;
      continue;
    }
    if (port == 0) port = BoundPort(s);
    bound.push_back(s);
  }
  return bound;
}

void CloseEach(std::vector<int>& sockets) {
  for (int s : sockets) close(s);
  sockets.clear();
}

// Binds one socket per resolved address: every local address, or with `loopbackOnly` the
// loopback addresses (127.0.0.1 and ::1). With port 0 the system picks a port free in the
// first address's family, and every other address must have it too: a pick another family
// holds (say, ::1 free but 127.0.0.1 taken by another program) is held aside and the system
// asked again, so that a server on a picked port is reachable on all of its addresses.
std::vector<int> BindAll(uint16_t& port, int socketType, int backlog, bool loopbackOnly = false) {
  constexpr int kPicks = 64;
  std::vector<int> bound;
  AddressList addresses;
  if (!Resolve(nullptr, port, socketType, !loopbackOnly, addresses)) return bound;
  const uint16_t asked = port;
  std::vector<int> refused;  // earlier picks: kept bound so that the system offers new ones
  for (int pick = 0; pick < kPicks; ++pick) {
    port = asked;
    bool followerTaken = false;
    bound = BindEach(addresses.head, port, followerTaken);
    if (!followerTaken || pick + 1 == kPicks) break;
    // Without the reuse flag a held pick conflicts with every later bind to it.
    const int off = 0;
    for (int s : bound) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);
    refused.insert(refused.end(), bound.begin(), bound.end());
    bound.clear();
  }
  CloseEach(refused);
  if (socketType == SOCK_STREAM) {
    std::vector<int> listening;
    for (int s : bound) {
      if (listen(s, backlog) == 0)
        listening.push_back(s);
      else
        close(s);
    }
    bound.swap(listening);
  }
  if (bound.empty()) port = asked;
  return bound;
}

}  // namespace

bool SetSocketNonBlocking(int socket) {
  int flags = fcntl(socket, F_GETFL, 0);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetSocketNoDelay(int socket) {
  int on = 1;
  return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool SetSocketReuseAddress(int socket) {
  int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

// ---- DatagramSocket ----

bool DatagramSocket::Bind(uint16_t port) {
  Close();
  buffer_.assign(kBufferSize, 0);
  sockets_ = BindAll(port, SOCK_DGRAM, 0);
  if (sockets_.empty()) {
    Close();
    return false;
  }
  port_ = port;
  open_ = true;
  openTime_ = sys::MonotonicMs();
  return true;
}

bool DatagramSocket::SendTo(std::string_view host, std::span<const uint8_t, kDatagramSize> data, uint16_t port) {
  if (!open_) return false;
  AddressList addresses;
  if (!Resolve(std::string(host).c_str(), port, SOCK_DGRAM, false, addresses) || !addresses.head) return false;
  const addrinfo& target = *addresses.head;
  bool sent = false;
  for (int s : sockets_) {
    if (sendto(s, data.data(), data.size(), MSG_NOSIGNAL, target.ai_addr, target.ai_addrlen) == static_cast<ssize_t>(data.size()))
      sent = true;
  }
  return sent;
}

bool DatagramSocket::Receive(std::span<const uint8_t>& data, PeerAddress& sender) {
  data = {};
  if (!open_) return true;
  std::vector<pollfd> polled;
  for (int s : sockets_) polled.push_back({s, POLLIN, 0});
  int ready = poll(polled.data(), polled.size(), 0);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  for (const pollfd& p : polled) {
    if (!(p.revents & (POLLIN | POLLERR))) continue;
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    ssize_t got = recvfrom(p.fd, buffer_.data(), buffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) return Transient(errno);
    data = std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(got));
    sender = NumericAddress(reinterpret_cast<sockaddr*>(&from), fromSize);
    return true;
  }
  return true;
}

void DatagramSocket::Close() {
  for (int s : sockets_) close(s);
  sockets_.clear();
  open_ = false;
}

// ---- TcpConnection ----

bool TcpConnect(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking) {
  connection.Close();
  connection.timeoutSeconds = 0;
  connection.timeoutMicroseconds = 0;
  AddressList addresses;
  if (!Resolve(std::string(host).c_str(), port, SOCK_STREAM, false, addresses)) return false;
  for (addrinfo* a = addresses.head; a; a = a->ai_next) {
    int s = OpenSocket(*a);
    if (s < 0) continue;
    int rc;
    do rc = connect(s, a->ai_addr, a->ai_addrlen);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(s);
      continue;
    }
    SetSocketNoDelay(s);
    if (nonBlocking) SetSocketNonBlocking(s);
    SetSocketReuseAddress(s);
    connection.socket_ = s;
    connection.connected_ = true;
    return true;
  }
  return false;
}

namespace {

// Opens a non-blocking socket for the address and starts connecting: the socket when the
// connect finished or runs, -1 (errno telling why) when it failed at once.
int StartConnect(const sockaddr* address, socklen_t size, bool& done) {
  int s = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  if (address->sa_family == AF_INET6) {
    int on = 1;
    setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  int rc;
  do rc = connect(s, address, size);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    done = true;
    return s;
  }
  if (errno == EINPROGRESS) {
    done = false;
    return s;
  }
  const int why = errno;
  close(s);
  errno = why;
  return -1;
}

void FinishConnectedSocket(int s, bool nonBlocking) {
  SetSocketNoDelay(s);
  if (!nonBlocking) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags >= 0) fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  }
  SetSocketReuseAddress(s);
}

}  // namespace

// Tries the pending addresses in order until one connects or runs.
static int StartNextAddress(TcpConnection& connection, int& socketOut, bool& connecting,
                            std::vector<std::vector<uint8_t>>& pending) {
  while (!pending.empty()) {
    std::vector<uint8_t> address = std::move(pending.front());
    pending.erase(pending.begin());
    bool done = false;
    int s = StartConnect(reinterpret_cast<const sockaddr*>(address.data()), static_cast<socklen_t>(address.size()), done);
    if (s < 0) continue;
    socketOut = s;
    connecting = !done;
    return done ? ConnectDone : ConnectPending;
  }
  (void)connection;
  return ConnectFailed;
}

int TcpConnectStart(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking) {
  connection.Close();
  connection.timeoutSeconds = 0;
  connection.timeoutMicroseconds = 0;
  connection.wantNonBlocking_ = nonBlocking;
  AddressList addresses;
  if (!Resolve(std::string(host).c_str(), port, SOCK_STREAM, false, addresses)) return ConnectFailed;
  for (addrinfo* a = addresses.head; a; a = a->ai_next) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(a->ai_addr);
    connection.pendingAddresses_.emplace_back(raw, raw + a->ai_addrlen);
  }
  int result = StartNextAddress(connection, connection.socket_, connection.connecting_, connection.pendingAddresses_);
  if (result == ConnectDone) {
    FinishConnectedSocket(connection.socket_, nonBlocking);
    connection.connected_ = true;
    connection.pendingAddresses_.clear();
  }
  return result;
}

int TcpConnectPoll(TcpConnection& connection, int waitMs) {
  if (connection.connected_) return ConnectDone;
  if (!connection.connecting_ || connection.socket_ < 0) return ConnectFailed;
  pollfd waiting{connection.socket_, POLLOUT, 0};
  int ready = poll(&waiting, 1, std::max(0, waitMs));
  if (ready == 0) return ConnectPending;
  if (ready < 0) return errno == EINTR ? ConnectPending : ConnectFailed;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(connection.socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == 0) {
    connection.connecting_ = false;
    connection.connected_ = true;
    connection.pendingAddresses_.clear();
    FinishConnectedSocket(connection.socket_, connection.wantNonBlocking_);
    return ConnectDone;
  }
  close(connection.socket_);
  connection.socket_ = -1;
  connection.connecting_ = false;
  int result = StartNextAddress(connection, connection.socket_, connection.connecting_, connection.pendingAddresses_);
  if (result == ConnectDone) {
    connection.connected_ = true;
    connection.pendingAddresses_.clear();
    FinishConnectedSocket(connection.socket_, connection.wantNonBlocking_);
  }
  return result;
}

bool TcpConnect(TcpConnection& connection, std::string_view host, uint16_t port, bool nonBlocking, int timeoutMs) {
  int result = TcpConnectStart(connection, host, port, nonBlocking);
  const uint32_t start = sys::MonotonicMs();
  while (result == ConnectPending) {
    const uint32_t spent = sys::MonotonicMs() - start;
    if (spent >= static_cast<uint32_t>(std::max(0, timeoutMs))) break;
    result = TcpConnectPoll(connection, static_cast<int>(static_cast<uint32_t>(timeoutMs) - spent));
  }
  if (result != ConnectDone) connection.Close();
  return result == ConnectDone;
}

PortProbe ProbeTcpPort(std::string_view host, uint16_t port, int timeoutMs) {
  AddressList addresses;
  if (!Resolve(std::string(host).c_str(), port, SOCK_STREAM, false, addresses)) return PortProbe::NoAnswer;
  const uint32_t start = sys::MonotonicMs();
  int tried = 0;
  int refused = 0;
  for (addrinfo* a = addresses.head; a; a = a->ai_next) {
    ++tried;
    bool done = false;
    const int s = StartConnect(a->ai_addr, a->ai_addrlen, done);
    int error = s < 0 ? errno : 0;
    if (s >= 0 && !done) {
      error = ETIMEDOUT;
      for (;;) {
        const uint32_t spent = sys::MonotonicMs() - start;
        if (spent >= static_cast<uint32_t>(std::max(0, timeoutMs))) break;
        pollfd waiting{s, POLLOUT, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(static_cast<uint32_t>(timeoutMs) - spent));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        socklen_t size = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        break;
      }
    }
    if (s >= 0) close(s);
    if (error == 0) return PortProbe::Listening;
    if (error == ECONNREFUSED) ++refused;
  }
  return tried > 0 && refused == tried ? PortProbe::Refused : PortProbe::NoAnswer;
}

long TcpConnection::Send(const void* data, size_t length) {
  if (!connected_) return 0;
  ssize_t sent = send(socket_, data, length, MSG_NOSIGNAL);
  if (sent < 0) return Transient(errno) ? 0 : -1;
  return static_cast<long>(sent);
}

SocketEvent TcpConnection::Receive(std::span<uint8_t> buffer, size_t& length) {
  length = 0;
  if (!connected_) return SocketClosed;
  SocketEvent event = WaitAndReceive(socket_, PollTimeoutMs(timeoutSeconds, timeoutMicroseconds), buffer, length);
  if (event == SocketClosed) Close();
  return event;
}

void TcpConnection::Close() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  connected_ = false;
  connecting_ = false;
  pendingAddresses_.clear();
}

// ---- TcpServer ----

bool TcpServer::Listen(bool nonBlocking, uint16_t port, int capacity, bool loopbackOnly, int backlog) {
  CloseAll();
  if (capacity <= 0) return false;
  noDelay_ = true;
  nonBlocking_ = nonBlocking;
  timeoutSeconds = 0;
  listeners_ = BindAll(port, SOCK_STREAM, backlog > 0 ? backlog : capacity, loopbackOnly);
  if (listeners_.empty()) return false;
  // A connection that vanishes between poll and accept must not block the program.
  for (int s : listeners_) SetSocketNonBlocking(s);
  port_ = port;
  clients_.assign(static_cast<size_t>(capacity), ClientRecord{});
  open_ = true;
  return true;
}

SocketEvent TcpServer::Accept(int listener, int& index) {
  sockaddr_storage from{};
  socklen_t fromSize = sizeof from;
  int s = accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromSize, SOCK_CLOEXEC);
  if (s < 0) {
    // A connection that broke while it waited is gone from the queue; the others may follow.
    return errno == ECONNABORTED || errno == EPROTO || errno == EINTR ? SocketClosed : SocketNothing;
  }
  PeerAddress peer = NumericAddress(reinterpret_cast<sockaddr*>(&from), fromSize);
  bool banned = IsBanned(peer.host);
  auto freeRecord = std::find_if(clients_.begin(), clients_.end(), [](const ClientRecord& r) { return !r.inUse; });
  int slot = freeRecord == clients_.end() ? -1 : static_cast<int>(freeRecord - clients_.begin());
  if (slot < 0 && !banned && makeRoom) slot = makeRoom(makeRoomContext);
  if (!ValidIndex(slot) || clients_[static_cast<size_t>(slot)].inUse) {
    close(s);
    return SocketClosed;
  }
  ClientRecord& record = clients_[static_cast<size_t>(slot)];
  record.inUse = true;
  record.socket = s;
  record.peerPort = peer.port;
  record.peerAddress = peer.host;
  if (noDelay_) SetSocketNoDelay(s);
  if (nonBlocking_) SetSocketNonBlocking(s);
  SetSocketReuseAddress(s);
  index = slot;
  return banned ? SocketAcceptedBanned : SocketAccepted;
}

SocketEvent TcpServer::Poll(std::span<const ReceiveWindow> windows, size_t& length, int& index) {
  length = 0;
  index = -1;
  if (!open_) return SocketNothing;
  std::vector<pollfd>& polled = polled_;
  std::vector<int>& recordOf = recordOf_;
  polled.clear();
  recordOf.clear();
  for (int s : listeners_) {
    polled.push_back({s, POLLIN, 0});
    recordOf.push_back(-1);
  }
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (!clients_[i].inUse) continue;
    polled.push_back({clients_[i].socket, POLLIN, 0});
    recordOf.push_back(static_cast<int>(i));
  }
  int ready = poll(polled.data(), polled.size(), PollTimeoutMs(timeoutSeconds, 0));
  if (ready < 0) return errno == EINTR ? SocketNothing : SocketError;
  if (ready == 0) return SocketNothing;

  // Every pending connection is taken off the listeners' queues: those without a record
  // are closed here and now, the first that gets one is reported. A flood that arrives
  // faster than it is closed cannot hold the call: at most one full queue is closed per
  // listener and call.
  for (size_t k = 0; k < polled.size(); ++k) {
    if (recordOf[k] >= 0 || !(polled[k].revents & POLLIN)) continue;
    for (int closed = 0; closed < SOMAXCONN; ++closed) {
      SocketEvent accepted = Accept(polled[k].fd, index);
      if (accepted == SocketAccepted || accepted == SocketAcceptedBanned) return accepted;
      if (accepted == SocketNothing) break;
    }
  }
  index = -1;

  for (size_t k = 0; k < polled.size(); ++k) {
    int record = recordOf[k];
    if (record < 0 || polled[k].revents == 0) continue;
    size_t r = static_cast<size_t>(record);
    if (r >= windows.size()) continue;
    const ReceiveWindow& window = windows[r];
    // A full window would make recv return 0, which reads as a close.
    if (window.buffer == nullptr || window.used >= window.size) continue;
    ssize_t got = recv(clients_[r].socket, window.buffer + window.used, window.size - window.used, 0);
    index = record;
    if (got > 0) {
      length = static_cast<size_t>(got);
      return SocketData;
    }
    if (got < 0 && Transient(errno)) {
      index = -1;
      continue;
    }
    CloseClient(record);
    return SocketClosed;
  }
  return SocketNothing;
}

SocketEvent TcpServer::Receive(std::span<uint8_t> buffer, size_t& length) {
  length = 0;
  if (!open_) return SocketClosed;
  auto peer = std::find_if(clients_.begin(), clients_.end(), [](const ClientRecord& r) { return r.inUse; });
  if (peer == clients_.end()) return SocketNothing;
  SocketEvent event = WaitAndReceive(peer->socket, PollTimeoutMs(timeoutSeconds, 0), buffer, length);
  if (event == SocketClosed) CloseAll();
  return event;
}

long TcpServer::SendToClient(int index, const void* data, size_t length) {
  if (!ValidIndex(index) || !clients_[static_cast<size_t>(index)].inUse) return 0;
  ssize_t sent = send(clients_[static_cast<size_t>(index)].socket, data, length, MSG_NOSIGNAL);
  if (sent < 0) return Transient(errno) ? 0 : -1;
  return static_cast<long>(sent);
}

bool TcpServer::PeerHasClosed(int index) const {
  if (!ValidIndex(index) || !clients_[static_cast<size_t>(index)].inUse) return false;
  uint8_t byte = 0;
  return recv(clients_[static_cast<size_t>(index)].socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void TcpServer::CloseClient(int index) {
  if (!ValidIndex(index)) return;
  ClientRecord& record = clients_[static_cast<size_t>(index)];
  if (!record.inUse) return;
  close(record.socket);
  record.socket = -1;
  record.inUse = false;
}

std::string TcpServer::GetClientAddress(int index) const {
  if (!ValidIndex(index) || !clients_[static_cast<size_t>(index)].inUse) return {};
  return clients_[static_cast<size_t>(index)].peerAddress;
}

void TcpServer::CloseAll() {
  if (!open_) return;
  for (int s : listeners_) close(s);
  listeners_.clear();
  for (size_t i = 0; i < clients_.size(); ++i) CloseClient(static_cast<int>(i));
  clients_.clear();
  open_ = false;
}

void TcpServer::Ban(std::string_view address) {
  Unban(address);
  if (bans_.size() < static_cast<size_t>(kMaxBans)) bans_.emplace_back(address);
}

void TcpServer::Unban(std::string_view address) {
  std::erase_if(bans_, [&](const std::string& entry) { return entry == address; });
}

bool TcpServer::IsBanned(std::string_view address) const {
  return std::find(bans_.begin(), bans_.end(), address) != bans_.end();
}

std::string TcpServer::GetBanEntry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= bans_.size()) return {};
  return bans_[static_cast<size_t>(index)].substr(0, kMaxBanText);
}
