// A chat server stand-in for tests: a listening socket on 127.0.0.1 and the client it
// accepted, read line by line; the test drives both sides from its own thread.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

class ChatServer {
 public:
  ChatServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~ChatServer() {
    if (client_ >= 0) close(client_);
    close(listener_);
  }
  // Accepts a waiting connection as the client; false (keeping the client) when none waits.
  bool Accept() {
    const int accepted = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    if (accepted < 0) return false;
    if (client_ >= 0) close(client_);
    client_ = accepted;
    received_.clear();
    return true;
  }
  void Send(const std::string& text) { send(client_, text.data(), text.size(), MSG_NOSIGNAL); }
  void CloseClient() {
    close(client_);
    client_ = -1;
  }
  // Reads what waits and returns the complete lines received so far (with their CR).
  std::vector<std::string> Lines() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = recv(client_, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received_.append(buffer, static_cast<size_t>(got));
    }
    std::vector<std::string> lines;
    size_t start = 0, end;
    while ((end = received_.find('\n', start)) != std::string::npos) {
      lines.push_back(received_.substr(start, end - start + 1));
      start = end + 1;
    }
    return lines;
  }
  uint16_t port = 0;

 private:
  int listener_ = -1;
  int client_ = -1;
  std::string received_;
};

