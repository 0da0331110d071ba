#include "nginx_server.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/scratch.h"

namespace publishtest {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kReloadLimit = std::chrono::seconds(10);
constexpr int kStartTries = 5;
// The master writes this once it listens and has started its worker.
constexpr char kStartedLine[] = "start worker process";
// An old worker writes this when a reload tells it to finish what it has and stop.
constexpr char kOldWorkerLine[] = "gracefully shutting down";

// nginx lives in sbin, which an ordinary user's PATH often lacks.
std::string NginxProgram() {
  std::vector<std::string> folders;
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) folders.push_back(folder);
  folders.insert(folders.end(), {"/usr/sbin", "/usr/local/sbin", "/sbin"});
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/nginx";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("nginx is not installed (./run deps installs it)");
}

// A port outside the kernel's range for port 0 (32768 and up), so no server another test binds to
// port 0 can take it between our choice and nginx's bind; a clash with anything else is retried.
int CandidatePort() {
  static std::mt19937 random{std::random_device{}()};
  return std::uniform_int_distribution<int>(20000, 32000)(random);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Workers run as whoever runs the test: as root, nginx would otherwise hand them to "nobody", who
// can't enter the test's private scratch folders.
std::string UserDirective() {
  if (geteuid() != 0) return "";
  const passwd* user = getpwuid(geteuid());
  const group* group = getgrgid(getegid());
  if (!user || !group) return "";
  return std::string("user ") + user->pw_name + " " + group->gr_name + ";\n";
}

}  // namespace

NginxServer::NginxServer(const std::string& includedConf, const std::string& listenOptions)
    : prefix_(testsupport::NewFolder("nginx")), confPath_(prefix_ + "/nginx.conf") {
  mkdir((prefix_ + "/tmp").c_str(), 0700);
  for (int attempt = 0; attempt < kStartTries; ++attempt) {
    if (TryStart(CandidatePort(), includedConf, listenOptions)) return;
  }
  throw std::runtime_error("nginx did not start:\n" + ErrorLog());
}

// The master ends its worker, an old one still finishing a transfer too.
NginxServer::~NginxServer() {
  if (master_) master_->Stop();
}

std::string NginxServer::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> NginxServer::Command(const std::vector<std::string>& extra) const {
  std::vector<std::string> command = {NginxProgram(), "-p", prefix_, "-c", confPath_, "-e", prefix_ + "/error.log"};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

bool NginxServer::TryStart(int port, const std::string& includedConf, const std::string& listenOptions) {
  const std::string tmp = prefix_ + "/tmp";
  std::ostringstream conf;
  conf << UserDirective() << "worker_processes 1;\n"
       << "daemon off;\n"
       << "pid " << prefix_ << "/nginx.pid;\n"
       << "error_log " << prefix_ << "/error.log notice;\n"
       << "events { worker_connections 64; }\n"
       << "http {\n"
       << "  log_format publish '$request_method $request_uri $status $http_range $body_bytes_sent';\n"
       << "  access_log " << prefix_ << "/access.log publish;\n"
       << "  client_body_temp_path " << tmp << "; proxy_temp_path " << tmp << "; fastcgi_temp_path " << tmp
       << "; uwsgi_temp_path " << tmp << "; scgi_temp_path " << tmp
       << ";\n"
       // A server that compresses whatever it can, as many do: the published packages must still go
       // out as they are.
       << "  gzip on; gzip_types *; gzip_min_length 1;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << (listenOptions.empty() ? "" : " " + listenOptions) << ";\n"
       << "    include " << includedConf << ";\n"
       << "  }\n"
       << "}\n";
  testsupport::WriteFile(confPath_, conf.str());
  testsupport::WriteFile(prefix_ + "/error.log", "");

  master_ = std::make_unique<ProgramRun>(Command({}));
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ErrorLog().find(kStartedLine) != std::string::npos) {
      port_ = port;
      return true;
    }
    if (master_->Finish(0) != ProgramRun::kRunning) {
      if (ErrorLog().find("Address already in use") != std::string::npos) return false;
      throw std::runtime_error("nginx stopped at its start:\n" + ErrorLog() + master_->Both());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("nginx did not start within the time:\n" + ErrorLog());
}

bool NginxServer::Reload() {
  const size_t oldWorkersBefore = Count(ErrorLog(), kOldWorkerLine);
  ProgramRun reload(Command({"-s", "reload"}));
  if (reload.Finish(10) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + kReloadLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Count(ErrorLog(), kOldWorkerLine) > oldWorkersBefore) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<AccessEntry> NginxServer::Requests() const {
  std::vector<AccessEntry> entries;
  std::istringstream lines(testsupport::ReadFile(prefix_ + "/access.log"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    AccessEntry entry;
    if (!(words >> entry.method >> entry.uri >> entry.status >> entry.range >> entry.bytes)) continue;
    if (entry.range == "-") entry.range.clear();
    entries.push_back(entry);
  }
  return entries;
}

std::string NginxServer::ErrorLog() const { return testsupport::ReadFile(prefix_ + "/error.log"); }

}  // namespace publishtest
