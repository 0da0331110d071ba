#include "interrupting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace publishtest {

namespace {

constexpr int kPollMs = 50;
constexpr size_t kBlock = 64 * 1024;
// The request bytes kept to find the request line in, however the client's writes split it.
constexpr size_t kSeenKept = 8192;
// A small receive window towards the server: while a transfer is held, the server can't hand the
// rest of the answer to the kernel and call it done; it has to wait with the transfer in hand.
constexpr int kServerWindow = 16 * 1024;

bool SendAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

int ConnectToServer(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kServerWindow, sizeof kServerWindow);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InterruptingProxy::InterruptingProxy(int serverPort, std::string requestLine, int64_t afterBytes, Action action)
    : serverPort_(serverPort),
      requestLine_(std::move(requestLine)),
      afterBytes_(std::max<int64_t>(afterBytes, 1)),
      action_(action) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("the proxy can't listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

InterruptingProxy::~InterruptingProxy() {
  {
    // Under the lock, so that a held connection waiting for a release can't miss it.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  acceptor_.join();
  close(listener_);
  // No new connection starts once the acceptor is gone.
  for (std::thread& connection : connections_) connection.join();
}

std::string InterruptingProxy::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool InterruptingProxy::WaitUntilInterrupted(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return interrupted_; });
}

void InterruptingProxy::Release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

void InterruptingProxy::AcceptLoop() {
  while (!Stopping()) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] { Forward(client); });
  }
}

void InterruptingProxy::Forward(int client) {
  const int server = ConnectToServer(serverPort_);
  Connection connection;
  while (server >= 0 && !Stopping()) {
    pollfd ready[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(ready, 2, kPollMs) <= 0) continue;
    if (ready[0].revents && !PassRequest(client, server, connection)) break;
    if (ready[1].revents && !PassAnswer(server, client, connection)) break;
  }
  // Both sides go at once, as when the line between them drops.
  shutdown(client, SHUT_RDWR);
  close(client);
  if (server >= 0) {
    shutdown(server, SHUT_RDWR);
    close(server);
  }
}

bool InterruptingProxy::PassRequest(int client, int server, Connection& connection) {
  char block[kBlock];
  const ssize_t got = recv(client, block, sizeof block, 0);
  if (got <= 0 || !SendAll(server, block, static_cast<size_t>(got))) return false;
  if (!connection.marked) {
    connection.seen.append(block, static_cast<size_t>(got));
    connection.marked = connection.seen.find(requestLine_) != std::string::npos && !claimed_.exchange(true);
    if (connection.seen.size() > kSeenKept) connection.seen.erase(0, connection.seen.size() - kSeenKept);
  }
  return true;
}

bool InterruptingProxy::PassAnswer(int server, int client, Connection& connection) {
  char block[kBlock];
  // The marked answer stops exactly at afterBytes_; after a release it flows freely.
  const bool counting = connection.marked && !connection.interrupted;
  const size_t wanted = counting ? std::min<int64_t>(sizeof block, afterBytes_ - connection.answered) : sizeof block;
  const ssize_t got = recv(server, block, wanted, 0);
  if (got <= 0 || !SendAll(client, block, static_cast<size_t>(got))) return false;
  if (!counting) return true;
  connection.answered += got;
  if (connection.answered < afterBytes_) return true;
  connection.interrupted = true;
  return Interrupt();
}

bool InterruptingProxy::Interrupt() {
  std::unique_lock lock(mutex_);
  interrupted_ = true;
  changed_.notify_all();
  if (action_ == Action::kCut) return false;
  changed_.wait(lock, [this] { return released_ || Stopping(); });
  return !Stopping();
}

}  // namespace publishtest
