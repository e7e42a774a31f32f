// Polled name resolution and connect for the web service and the community chat.
#include "session/WebServiceConnection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// The strings the request points into live here, so this record must stay put while getaddrinfo_a
// works on it; `list` is the one-entry array that call takes, and `started` tells Close whether
// there is a lookup to cancel.
struct WebServiceConnection::Resolve {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};
  gaicb* list[1] = {&request};
  bool started = false;
};

namespace {

// Resolves given up while still running: their records must outlive them, and waiting for
// them would stall the frame. Each Close frees those that have finished meanwhile.
std::vector<std::unique_ptr<WebServiceConnection::Resolve>>& Abandoned() {
  // A function-local static that lives for the whole process; an entry leaves only when a later
  // Close finds that gai_error no longer reports EAI_INPROGRESS for it.
  static std::vector<std::unique_ptr<WebServiceConnection::Resolve>> abandoned;
  return abandoned;
}

}  // namespace

WebServiceConnection::WebServiceConnection() = default;
WebServiceConnection::~WebServiceConnection() { Close(); }

// Close runs first so any earlier lookup, socket and address list are dropped. The state is set to
// kFailed before the checks, so every early false return leaves kFailed.
bool WebServiceConnection::Begin(std::string_view host, uint16_t port, uint32_t now, uint32_t timeoutMs) {
  Close();
  start_ = now;
  timeoutMs_ = timeoutMs;
  port_ = port;
  state_ = State::kFailed;
  // An embedded NUL would cut the name short once it is handed on through c_str(), and port 0
  // cannot be connected to.
  if (host.empty() || host.find('\0') != std::string_view::npos || port == 0) return false;
  resolve_ = std::make_unique<Resolve>();
  resolve_->host.assign(host);
  resolve_->service = std::to_string(port);
  resolve_->hints.ai_family = AF_UNSPEC;
  resolve_->hints.ai_socktype = SOCK_STREAM;
  resolve_->request.ar_name = resolve_->host.c_str();
  resolve_->request.ar_service = resolve_->service.c_str();
  resolve_->request.ar_request = &resolve_->hints;
  // With GAI_NOWAIT the call returns at once and Poll reads the outcome with gai_error. When
  // queuing fails, nothing refers to the record, so resetting it is enough.
  if (getaddrinfo_a(GAI_NOWAIT, resolve_->list, 1, nullptr) != 0) {
    resolve_.reset();
    return false;
  }
  resolve_->started = true;
  state_ = State::kResolving;
  return true;
}

// Each call resumes at `next_`, which moves on before the attempt, so a later failed connect
// continues with the following address. An address whose socket or connect fails at once is
// skipped. A connect that returns EINPROGRESS still counts as started. TCP_NODELAY sends small
// requests without waiting.
bool WebServiceConnection::TryNextAddress() {
  while (next_) {
    const addrinfo* address = next_;
    next_ = next_->ai_next;
    const int s = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
      socket_ = s;
      return true;
    }
    close(s);
  }
  return false;
}

WebServiceConnection::State WebServiceConnection::Poll(uint32_t now) {
  // The unsigned subtraction wraps, so elapsed time stays right when the ms clock wraps: start
  // 4294967000 and now 704 give 1000. The time-out counts from Begin across the resolve and every
  // address tried.
  const bool late = static_cast<uint32_t>(now - start_) >= timeoutMs_;
  if (state_ == State::kResolving) {
    const int status = gai_error(&resolve_->request);
    if (status == EAI_INPROGRESS) {
      if (late) Close(), state_ = State::kFailed;
      return state_;
    }
    if (status != 0) {
      Close();
      state_ = State::kFailed;
      return state_;
    }
    // The list moves into `addresses_` and `ar_result` is cleared, so Close frees it only once.
    addresses_ = resolve_->request.ar_result;
    resolve_->request.ar_result = nullptr;
    next_ = addresses_;
    // No return here, so a finished resolve is checked for a connect in this same Poll.
    state_ = TryNextAddress() ? State::kConnecting : State::kFailed;
  }
  if (state_ == State::kConnecting) {
    // A zero time-out only looks. Writable means the connect has ended, and SO_ERROR tells whether
    // it succeeded.
    pollfd entry{socket_, POLLOUT, 0};
    if (poll(&entry, 1, 0) > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) {
        state_ = State::kConnected;
        return state_;
      }
      close(socket_);
      socket_ = -1;
      if (!TryNextAddress()) {
        Close();
        state_ = State::kFailed;
      }
    } else if (late) {
      Close();
      state_ = State::kFailed;
    }
  }
  return state_;
}

long WebServiceConnection::Send(std::string_view bytes) {
  if (state_ != State::kConnected) return -1;
  if (bytes.empty()) return 0;
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial count
  // is returned, and the caller sends the rest later.
  const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<long>(sent);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

long WebServiceConnection::Receive(char* buffer, size_t size) {
  if (state_ != State::kConnected) return -1;
  // A return of 0 is an orderly close by the peer and is handled like an error: kClosed and -1.
  const ssize_t got = recv(socket_, buffer, size, 0);
  if (got > 0) return static_cast<long>(got);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  Close();
  state_ = State::kClosed;
  return -1;
}

// When gai_cancel reports EAI_NOTCANCELED the lookup is still writing into the record, so it is
// parked in Abandoned rather than freed. Otherwise any result it left is freed with it.
void WebServiceConnection::Close() {
  auto& abandoned = Abandoned();
  if (resolve_) {
    if (resolve_->started && gai_cancel(&resolve_->request) == EAI_NOTCANCELED) {
      abandoned.push_back(std::move(resolve_));
    } else {
      if (resolve_->request.ar_result) freeaddrinfo(resolve_->request.ar_result);
      resolve_.reset();
    }
  }
  std::erase_if(abandoned, [](std::unique_ptr<Resolve>& resolve) {
    if (gai_error(&resolve->request) == EAI_INPROGRESS) return false;
    if (resolve->request.ar_result) freeaddrinfo(resolve->request.ar_result);
    return true;
  });
  if (addresses_) freeaddrinfo(addresses_);
  addresses_ = nullptr;
  next_ = nullptr;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  // Close always leaves kIdle; callers that need kFailed or kClosed set it afterwards.
  state_ = State::kIdle;
}
