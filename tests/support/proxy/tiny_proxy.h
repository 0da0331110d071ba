#pragma once
// A real HTTP proxy for tests: tinyproxy, started as a child process on 127.0.0.1 at a free port
// with a configuration and a log of its own, and stopped when the object goes. Its log tells which
// requests went through it ("GET http://127.0.0.1:8080/x HTTP/1.1", "CONNECT 127.0.0.1:8443
// HTTP/1.1").
#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

class TinyProxy {
 public:
  struct Options {
    // Both set: the proxy demands these credentials (HTTP basic authentication).
    std::string user;
    std::string password;
    // true: the proxy accepts the connection and refuses every request from 127.0.0.1 (403).
    bool denyLoopback = false;
  };

  // Throws std::runtime_error when tinyproxy can't be started.
  TinyProxy();
  explicit TinyProxy(const Options& options);
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // "http://<user>:<password>@127.0.0.1:<port>"
  std::string UrlWithCredentials() const;

  // The request lines the proxy logged, in order: method, target and protocol.
  std::vector<std::string> Requests() const;
  std::string ProxyLog() const;

 private:
  bool TryStart(int port);
  void Stop();
  std::string Configuration(int port) const;

  Options options_;
  std::string folder_;
  std::string logPath_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A loopback port that nothing listens on: a proxy there refuses every connection.
int ClosedPort();

}  // namespace testsupport
