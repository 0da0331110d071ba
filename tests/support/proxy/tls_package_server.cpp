/*
 * Makes a self-signed certificate with the openssl tool and starts an httplib SSLServer on a
 * kernel-picked loopback port, running in its own thread. Two routes are set up: the link
 * redirects to "/<md5>/<name>", and that address serves the package. A logger records each request
 * under `mutex_`. The constructor returns only once the server is running, and the destructor
 * stops it and joins the thread.
 */
#include "proxy/tls_package_server.h"

#include <httplib.h>

#include <cstdlib>
#include <stdexcept>

#include "support/scratch.h"
#include "utils/md5.h"

namespace testsupport {

namespace {

// The openssl tool makes the key and the certificate. Clients match 127.0.0.1 against the
// certificate's IP address entry, not its common name, so the certificate carries one.
void MakeCertificate(const std::string& certificate, const std::string& key) {
  // The paths are single-quoted for the shell and the tool's output is discarded. -nodes leaves
  // the key unencrypted, so the server loads it without a passphrase.
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + certificate + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl can't make a test certificate");
}

}  // namespace

TlsPackageServer::TlsPackageServer(const std::string& packagePath, const std::string& name) {
  const std::string folder = NewFolder("tls-server");
  certificatePath_ = folder + "/certificate.pem";
  const std::string keyPath = folder + "/key.pem";
  MakeCertificate(certificatePath_, keyPath);
  server_ = std::make_unique<httplib::SSLServer>(certificatePath_.c_str(), keyPath.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the TLS server can't use its certificate");

  // The MD5 is taken once here; later changes to the file are served at the old address, because
  // the body is reread at every request.
  const std::string packageTarget = "/" + Utils::FileMd5(packagePath) + "/" + name;
  // The logger runs on the server's threads after each answer, so `requests_` is only touched
  // under the mutex.
  server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request.method + " " + request.path);
  });
  server_->Get("/software/226", [packageTarget](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(packageTarget, 302);
  });
  // httplib answers HEAD and byte ranges of this body itself.
  server_->Get(packageTarget, [packagePath](const httplib::Request&, httplib::Response& response) {
    response.set_content(ReadFile(packagePath), "application/octet-stream");
  });
  // A result that is not positive means no port could be bound.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the TLS server can't bind");
  // listen_after_bind blocks in this thread until stop() is called; the loop below waits for it to
  // start accepting.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TlsPackageServer::~TlsPackageServer() {
  // stop() makes listen_after_bind return, so the join can end.
  server_->stop();
  thread_.join();
}

std::string TlsPackageServer::Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/software/226"; }

std::vector<std::string> TlsPackageServer::Requests() const {
  std::lock_guard lock(mutex_);
  // A copy is returned under the lock, so callers never share `requests_` with the logger.
  return requests_;
}

}  // namespace testsupport
