// The detached signature beside a package, fetched from real servers on the loopback: where it is
// asked for, what counts as none, redirects, a stop, and the transfer settings every request uses.
#include "download/signature_fetch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "download/download_fixture.h"
#include "proxy/tiny_proxy.h"
#include "support/scratch.h"
#include "utils/transfer_settings.h"
#include "utils/unique_fd.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::Seconds;

// A socket listening on a loopback port the kernel picks. Nobody accepts its connections: they
// are made all the same (the kernel completes them), and then nothing is ever answered.
class SilentListener {
 public:
  SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd_ || bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_.Get(), 8) != 0 || getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
  }

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Fd() const { return fd_.Get(); }

 private:
  Utils::UniqueFd fd_;
  int port_ = 0;
};

// Answers every request with the same response, on a thread of its own.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    // Wakes the accept below, which then fails.
    shutdown(listener_.Fd(), SHUT_RDWR);
    thread_.join();
  }
  std::string Origin() const { return listener_.Origin(); }

 private:
  void Serve() {
    for (;;) {
      const Utils::UniqueFd connection(accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(connection.Get(), buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // The client may hang up before the whole answer is written: no SIGPIPE for that.
      send(connection.Get(), answer_.data(), answer_.size(), MSG_NOSIGNAL);
    }
  }

  SilentListener listener_;
  std::string answer_;
  std::thread thread_;
};

std::string Redirect(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

constexpr const char* kSignatureText =
    "untrusted comment: signature from minisign secret key\nRUT...\ntrusted comment: x\nAAAA\n";

TEST_F(DownloadTest, TheSignatureIsFetchedBesideThePackageUpToItsSizeLimit) {
  service_.ServeFile(downloadtest::MakePackage(1000), "setup.exe");
  const std::string folder = testsupport::NewFolder();
  testsupport::WriteFile(folder + "/setup.exe.minisig", kSignatureText);
  testsupport::WriteFile(folder + "/largest.minisig", std::string(kMaxSignatureBytes, 's'));
  testsupport::WriteFile(folder + "/too_large.minisig", std::string(kMaxSignatureBytes + 1, 's'));
  const std::string packagePath = service_.PackageUrl().substr(service_.Origin().size());

  struct Case {
    std::string what;
    std::string served;  // empty: none (404)
    std::string packageUrl;
    std::string requested;  // the target the server saw
    std::optional<std::string> fetched;
  };
  const Case cases[] = {
      {"beside the package", folder + "/setup.exe.minisig", service_.PackageUrl(), packagePath + ".minisig",
       kSignatureText},
      {"before the query", folder + "/setup.exe.minisig", service_.PackageUrl() + "?token=a.b#top",
       packagePath + ".minisig?token=a.b", kSignatureText},
      {"as large as allowed", folder + "/largest.minisig", service_.PackageUrl(), packagePath + ".minisig",
       std::string(kMaxSignatureBytes, 's')},
      {"larger than allowed", folder + "/too_large.minisig", service_.PackageUrl(), packagePath + ".minisig",
       std::nullopt},
      {"not there", "", service_.PackageUrl(), packagePath + ".minisig", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service_.ServeSignature(c.served);
    const size_t before = service_.Requests().size();
    EXPECT_EQ(FetchPackageSignature(c.packageUrl, TransferLimits{}, nullptr), c.fetched);
    const auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().target, c.requested);
  }

  // A body whose length no header states is cut off at the limit as it comes.
  const std::string unstated = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const CannedServer largest(unstated + std::string(kMaxSignatureBytes, 's'));
  EXPECT_EQ(FetchPackageSignature(largest.Origin() + "/x/setup.exe", TransferLimits{}, nullptr),
            std::string(kMaxSignatureBytes, 's'));
  const CannedServer endless(unstated + std::string(4 * kMaxSignatureBytes, 's'));
  EXPECT_EQ(FetchPackageSignature(endless.Origin() + "/x/setup.exe", TransferLimits{}, nullptr), std::nullopt);
}

TEST_F(DownloadTest, TheSignatureIsFetchedThroughRedirects) {
  service_.ServeFile(downloadtest::MakePackage(1000), "setup.exe");
  const std::string signature = testsupport::NewFolder() + "/setup.exe.minisig";
  testsupport::WriteFile(signature, kSignatureText);
  service_.ServeSignature(signature);
  const CannedServer redirector(Redirect(service_.PackageUrl() + ".minisig"));
  EXPECT_EQ(FetchPackageSignature(redirector.Origin() + "/mirror/setup.exe", TransferLimits{}, nullptr),
            kSignatureText);

  // A signature address that redirects in a circle gives none, and ends.
  const CannedServer circle(Redirect("/again/setup.exe.minisig"));
  EXPECT_EQ(FetchPackageSignature(circle.Origin() + "/again/setup.exe", TransferLimits{}, nullptr), std::nullopt);

  // A redirect that names no place ends the transfer without an error; what came with it is the
  // redirect's own page, not a signature.
  const CannedServer nowhere("HTTP/1.1 302 Found\r\nContent-Length: " + std::to_string(strlen(kSignatureText)) +
                             "\r\nConnection: close\r\n\r\n" + kSignatureText);
  EXPECT_EQ(FetchPackageSignature(nowhere.Origin() + "/x/setup.exe", TransferLimits{}, nullptr), std::nullopt);
}

TEST_F(DownloadTest, NoSignatureWhenNoServerAnswersOrTheFetchIsStopped) {
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchPackageSignature("http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/x/setup.exe",
                                  TransferLimits{}, nullptr),
            std::nullopt);

  // A server that accepts and never answers: the overall limit ends the fetch...
  const SilentListener silent;
  TransferLimits limits;
  limits.headSeconds = 1;
  EXPECT_EQ(FetchPackageSignature(silent.Origin() + "/x/setup.exe", limits, nullptr), std::nullopt);

  // ...and, long before it, a raised stop flag.
  std::atomic<bool> stop = false;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto stopAt = std::chrono::steady_clock::now();
  EXPECT_EQ(FetchPackageSignature(silent.Origin() + "/x/setup.exe", TransferLimits{}, &stop), std::nullopt);
  stopper.join();
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - stopAt), 10.0);

  // A flag raised before the fetch makes no request at all.
  SilentListener untouched;
  EXPECT_EQ(FetchPackageSignature(untouched.Origin() + "/x/setup.exe", TransferLimits{}, &stop), std::nullopt);
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // Nothing waits to be accepted.
  ASSERT_EQ(fcntl(untouched.Fd(), F_SETFL, O_NONBLOCK), 0);
  EXPECT_FALSE(Utils::UniqueFd(accept(untouched.Fd(), reinterpret_cast<sockaddr*>(&peer), &length)));
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - began), 20.0);
}

class SignatureThroughProxyTest : public DownloadTest {
 protected:
  void TearDown() override { Utils::ConfigureTransfers(""); }
};

TEST_F(SignatureThroughProxyTest, TheSignatureGoesThroughTheProxyOfEveryTransfer) {
  service_.ServeFile(downloadtest::MakePackage(1000), "setup.exe");
  const std::string signature = testsupport::NewFolder() + "/setup.exe.minisig";
  testsupport::WriteFile(signature, kSignatureText);
  service_.ServeSignature(signature);
  testsupport::TinyProxy proxy;
  ASSERT_TRUE(Utils::ConfigureTransfers(proxy.Url()));
  EXPECT_EQ(FetchPackageSignature(service_.PackageUrl(), TransferLimits{}, nullptr), kSignatureText);
  const auto requests = proxy.Requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "GET " + service_.PackageUrl() + ".minisig HTTP/1.1"),
            requests.end())
      << proxy.ProxyLog();
}

}  // namespace
