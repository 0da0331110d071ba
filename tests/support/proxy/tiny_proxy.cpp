/*
 * Runs tinyproxy as a child process. A loopback port is picked, a configuration and an empty log
 * are written, tinyproxy is spawned in the foreground, and its log is watched for the ready line.
 * A failed start is retried on a fresh port up to kStartTries times before the constructor throws.
 * Stop sends SIGTERM and then SIGKILL after kStopLimit. Requests pulls the request lines back out
 * of the same log.
 */
#include "proxy/tiny_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/scratch.h"

extern char** environ;

namespace testsupport {

namespace {

// This limit applies to each start attempt on its own, so three failed attempts can take up to
// thirty seconds.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(3);
constexpr int kStartTries = 3;
// tinyproxy writes this once its socket listens.
constexpr const char kReadyLine[] = "Accepting connections";
// A log line holding this mark carries its request after the next "): ".
constexpr const char kRequestMark[] = "]: Request (file descriptor ";

// A true result also reaps the child, so the caller must then forget `pid_`.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// Binding to port 0 lets the kernel pick a port. Closing the socket leaves nothing listening
// there, but the port is free only at that moment. Throws when no socket can be made or bound.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

TinyProxy::TinyProxy() : TinyProxy(Options{}) {}

// The folder and log path are shared by every attempt.
TinyProxy::TinyProxy(const Options& options) : options_(options), folder_(NewFolder("tinyproxy")) {
  logPath_ = folder_ + "/tinyproxy.log";
  // The port is free when chosen but tinyproxy binds it a moment later; another process may take
  // it in between, so a start that fails is tried again on another port.
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    if (TryStart(ClosedPort())) return;
  }
  throw std::runtime_error("tinyproxy did not start (is it installed? see " + folder_ + ")");
}

TinyProxy::~TinyProxy() { Stop(); }

std::string TinyProxy::Configuration(int port) const {
  std::ostringstream text;
  text << "Port " << port << "\n"
       << "Listen 127.0.0.1\n"
       << "Timeout 30\n"
       << "MaxClients 50\n"
       << "LogFile \"" << logPath_ << "\"\n"
       << "LogLevel Info\n"
       // A documentation address: nothing on loopback is let in.
       << "Allow " << (options_.denyLoopback ? "192.0.2.1" : "127.0.0.1") << "\n";
  // BasicAuth is written whenever `user` is non-empty, with the password as it is.
  if (!options_.user.empty()) text << "BasicAuth " << options_.user << " " << options_.password << "\n";
  return text.str();
}

bool TinyProxy::TryStart(int port) {
  const std::string config = folder_ + "/tinyproxy.conf";
  WriteFile(config, Configuration(port));
  // The log is emptied on each try, so a ready line from an earlier attempt cannot count.
  WriteFile(logPath_, "");
  const std::string output = folder_ + "/tinyproxy.out";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard output and error are appended to one file, so the output of every attempt stays there
  // for the error message.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // -d keeps it in the foreground, so it stays our child and we can stop it by its id.
  std::string program = "tinyproxy", foreground = "-d", configSwitch = "-c";
  // argv needs non-const char*; the local strings live until the spawn returns.
  char* argv[] = {program.data(), foreground.data(), configSwitch.data(), const_cast<char*>(config.c_str()), nullptr};
  // posix_spawnp searches PATH; a tinyproxy that cannot be found fails every attempt, and the
  // constructor throws.
  const int failed = posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    pid_ = -1;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ProxyLog().find(kReadyLine) != std::string::npos) {
      port_ = port;
      return true;
    }
    // A child that quits early, for example because another process took the port, ends this
    // attempt so the next one can try another port.
    if (Exited(pid_)) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On timeout the child is stopped, so the next attempt does not leave it running.
  Stop();
  return false;
}

void TinyProxy::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (!Exited(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // waitpid after SIGKILL reaps the child that the WNOHANG polls did not.
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string TinyProxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TinyProxy::UrlWithCredentials() const {
  // The user and password are inserted as they are, without percent-encoding.
  return "http://" + options_.user + ":" + options_.password + "@127.0.0.1:" + std::to_string(port_);
}

std::string TinyProxy::ProxyLog() const { return ReadFile(logPath_); }

std::vector<std::string> TinyProxy::Requests() const {
  std::vector<std::string> requests;
  std::istringstream lines(ProxyLog());
  for (std::string line; std::getline(lines, line);) {
    const size_t mark = line.find(kRequestMark);
    if (mark == std::string::npos) continue;
    // The search starts at the mark, so an earlier "): " in the line is skipped.
    const size_t start = line.find("): ", mark);
    if (start != std::string::npos) requests.push_back(line.substr(start + 3));
  }
  return requests;
}

}  // namespace testsupport
