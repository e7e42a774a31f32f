// A loopback server for the client tests: accepts connections one after the other, records
// each request (up to its empty line) and answers with the next scripted reply, sent in
// pieces of a given size, then closes (or, for a silent script, holds the connection).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

// The test thread and the server thread share the reply queue and the request list under mutex_; a
// reply must be added before the client connects, or the request is recorded and the connection
// closed unanswered.
class ScriptedServer {
 public:
  struct Reply {
    std::string bytes;
    size_t piece = 0;      // 0: all at once
    bool silent = false;   // never answer (the client's time-out ends it)
  };

  // Binding loopback with port 0 lets the system pick a free port, read back with getsockname; the
  // thread starts last, after listener_ and port_ are set.
  ScriptedServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // Run and Serve poll every 20 ms, so they see stop_ soon after it is set; the listener is closed
  // only after the thread has ended.
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  void Add(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  void Add(std::string bytes, size_t piece = 0) { Add(Reply{std::move(bytes), piece, false}); }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  uint16_t Port() const { return port_; }

  static std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      const int one = 1;
      // Without Nagle's delay each small piece goes out as its own segment instead of being
      // merged.
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Serve(client);
      close(client);
    }
  }

  void Serve(int client) {
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::LimitMs(5000));
    while (request.find("\n\n") == std::string::npos && std::chrono::steady_clock::now() < deadline && !stop_) {
      pollfd entry{client, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      // A client that closes or fails here leaves no request recorded and no reply consumed.
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (replies_.empty()) return;
      reply = replies_.front();
      replies_.pop_front();
    }
    // A silent reply holds the connection, draining input, until the client closes or the server
    // stops.
    if (reply.silent) {
      while (!stop_) {
        pollfd entry{client, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0) {
          char buffer[256];
          if (recv(client, buffer, sizeof buffer, 0) <= 0) return;
        }
      }
      return;
    }
    // piece 0 sends the whole reply in one call.
    const size_t piece = reply.piece ? reply.piece : reply.bytes.size();
    for (size_t at = 0; at < reply.bytes.size(); at += piece) {
      send(client, reply.bytes.data() + at, std::min(piece, reply.bytes.size() - at), MSG_NOSIGNAL);
      // The pause between pieces makes them likely to reach the client as separate reads.
      if (reply.piece) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  // Atomic because the destructor writes it on the test thread while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<std::string> requests_;
  std::thread thread_;
};
