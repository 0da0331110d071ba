#pragma once
// nginx as a maker runs it: a master with a worker, on 127.0.0.1, with a server block that includes
// the configuration the publishing tool wrote, reloaded with `nginx -s reload`. Its prefix, temporary
// folders and logs are the test's own; its access log records every request as an AccessEntry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace publishtest {

using testsupport::ProgramRun;
using testsupport::RunOptions;

struct AccessEntry {
  std::string method;
  std::string uri;
  int status = 0;
  std::string range;  // the Range header, empty when none
  int64_t bytes = 0;  // body bytes sent
};

class NginxServer {
 public:
  // Serves a server block that includes `includedConf`; `listenOptions` go on its listen line
  // (e.g. "sndbuf=16k"). Throws std::runtime_error when nginx does not start.
  explicit NginxServer(const std::string& includedConf, const std::string& listenOptions = "");
  ~NginxServer();  // stops nginx and its workers
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int Port() const { return port_; }
  std::string Origin() const;  // "http://127.0.0.1:<port>"

  // The maker's reload (`nginx -s reload`): true once the new configuration serves and the old
  // worker has been told to finish what it has in hand and stop.
  bool Reload();

  std::vector<AccessEntry> Requests() const;
  std::string ErrorLog() const;

 private:
  bool TryStart(int port, const std::string& includedConf, const std::string& listenOptions);
  std::vector<std::string> Command(const std::vector<std::string>& extra) const;

  std::string prefix_;
  std::string confPath_;
  std::unique_ptr<ProgramRun> master_;
  int port_ = 0;
};

}  // namespace publishtest
