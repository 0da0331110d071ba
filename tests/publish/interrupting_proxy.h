#pragma once
// A TCP forwarder on 127.0.0.1 in front of a server, standing for the line between an installer
// and the maker's nginx, which can't be told to fail by itself. It passes every connection through
// unchanged, except the first one that sends a request beginning with `requestLine`: after
// `afterBytes` bytes of the answer it either cuts that connection (both sides closed, as a line
// that drops does) or holds it (no byte passes either way) until Release().
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace publishtest {

class InterruptingProxy {
 public:
  enum class Action { kCut, kHold };

  // Throws std::runtime_error when it can't listen.
  InterruptingProxy(int serverPort, std::string requestLine, int64_t afterBytes, Action action);
  ~InterruptingProxy();  // ends every connection and joins every thread
  InterruptingProxy(const InterruptingProxy&) = delete;
  InterruptingProxy& operator=(const InterruptingProxy&) = delete;

  std::string Origin() const;  // "http://127.0.0.1:<port>"
  // Waits until the transfer has been cut or is being held.
  bool WaitUntilInterrupted(std::chrono::milliseconds limit);
  // A held transfer goes on.
  void Release();

 private:
  // What one forwarded connection has seen.
  struct Connection {
    bool marked = false;       // it sent the request line: its answer is the one to interrupt
    bool interrupted = false;  // its answer has been cut or held
    std::string seen;          // the latest request bytes, to find the request line in
    int64_t answered = 0;      // answer bytes passed since it was marked
  };

  void AcceptLoop();
  void Forward(int client);
  // Each passes what one side has to the other; false when the connection is to end.
  bool PassRequest(int client, int server, Connection& connection);
  bool PassAnswer(int server, int client, Connection& connection);
  // Called once the marked answer has passed afterBytes_: false when the connection is to end.
  bool Interrupt();
  bool Stopping() const { return stopping_.load(); }

  const int serverPort_;
  const std::string requestLine_;
  const int64_t afterBytes_;
  const Action action_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> claimed_{false};  // a connection has been chosen to interrupt
  std::thread acceptor_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool interrupted_ = false;
  bool released_ = false;
  std::vector<std::thread> connections_;
};

}  // namespace publishtest
