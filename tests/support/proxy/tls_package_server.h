#pragma once
// A package server over HTTPS for the proxy tests: 127.0.0.1 at a port the kernel picks, with a
// fresh self-signed certificate for 127.0.0.1 that no client trusts until it is pointed at
// CertificatePath(). Like the download-link service, "/software/226" redirects (302) to
// "/<md5>/<name>", which serves the package with HEAD, GET and byte ranges.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

class TlsPackageServer {
 public:
  // Throws std::runtime_error when the certificate can't be made or the port can't be bound.
  TlsPackageServer(const std::string& packagePath, const std::string& name);
  ~TlsPackageServer();
  TlsPackageServer(const TlsPackageServer&) = delete;
  TlsPackageServer& operator=(const TlsPackageServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const;  // "https://127.0.0.1:<port>/software/226"
  // The certificate in PEM form, for CURL_CA_BUNDLE.
  const std::string& CertificatePath() const { return certificatePath_; }
  // "METHOD path" of every request that reached the server.
  std::vector<std::string> Requests() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string certificatePath_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace testsupport
