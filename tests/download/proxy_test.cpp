// Every downloader, and the request that resolves the package address, through a real proxy
// (tinyproxy): chosen by the environment or by -proxy=, bypassed by no_proxy and -proxy=direct,
// HTTPS through CONNECT with the certificate authorities of CURL_CA_BUNDLE, credentials that are
// used and never logged, and a proxy that refuses.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "proxy/tiny_proxy.h"
#include "proxy/tls_package_server.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/log.h"
#include "utils/transfer_settings.h"

namespace {

using downloadtest::MakePackage;
using downloadtest::PackageBytes;
using downloadtest::StatusRecorder;
using testsupport::TinyProxy;

// One MiB and ten bytes: under the 20 MiB at which SplitIntoParts starts a second part, so the
// byte-range downloader fetches this package as a single range.
constexpr size_t kPackageSize = 1048576 + 10;
// Download returns every code the run reported, so comparing with these whole lists also fails on
// any extra status such as a retry.
const std::vector<int32_t> kSucceeded = {DL_CODE_START, DL_CODE_SUCCESS};
const std::vector<int32_t> kFailed = {DL_CODE_START, DL_CODE_FAIL};

// Both spellings of every proxy variable; they are cleared before and after each test so the
// environment the tests run in can neither route nor bypass a download.
const char* const kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Exact match of a whole request line, found by linear search.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ProxyTest : public downloadtest::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // Kept before ClearEnvironment removes it, so TearDown can put it back for later tests.
    if (const char* bundle = getenv("CURL_CA_BUNDLE")) savedBundle_ = bundle;
    ClearEnvironment();
    package_ = MakePackage(kPackageSize);
    service_.ServeFile(package_, "setup.exe");
  }

  void TearDown() override {
    ClearEnvironment();
    if (!savedBundle_.empty()) setenv("CURL_CA_BUNDLE", savedBundle_.c_str(), 1);
    // An empty switch configures transfers again from the now cleared environment, so no proxy set
    // here reaches the next test.
    Utils::ConfigureTransfers("");
  }

  static void ClearEnvironment() {
    for (const char* name : kProxyVariables) unsetenv(name);
    unsetenv("CURL_CA_BUNDLE");
  }

  // Runs one download of `url` with the downloader of `type` to its end; the codes it reported.
  std::vector<int32_t> Download(int type, const std::string& url) {
    // Each download gets a fresh target, so bytes from an earlier run cannot make a later one
    // pass.
    const std::string target = NewTarget();
    StatusRecorder recorder;
    std::unique_ptr<CDownloader> downloader = CreateDownloader(type, recorder.Callback(), url, target);
    downloader->Start();
    EXPECT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(20))) << "type " << type << " did not end";
    // The downloader is destroyed before the codes are read, so the list cannot grow after it is
    // taken.
    downloader.reset();
    const std::vector<int32_t> codes = recorder.Codes();
    // Content is compared only on success; a failed run may leave no file.
    if (codes == kSucceeded) {
      EXPECT_EQ(testsupport::ReadFile(target), PackageBytes(kPackageSize)) << "type " << type;
    }
    return codes;
  }

  std::string package_;
  std::string savedBundle_;
};

TEST_F(ProxyTest, EveryDownloaderAndTheLinkRequestGoThroughTheProxyOfTheEnvironment) {
  TinyProxy proxy;
  setenv("http_proxy", proxy.Url().c_str(), 1);
  ASSERT_TRUE(Utils::ConfigureTransfers(""));
  struct Case {
    int type;
    const char* linkMethod;  // how this downloader asks the link service for the package address
  };
  // The link method differs by type: types 1 and 3 resolve the address with HEAD, type 2 with GET.
  for (const Case& c : {Case{1, "HEAD"}, Case{2, "GET"}, Case{3, "HEAD"}}) {
    SCOPED_TRACE(c.type);
    const size_t before = proxy.Requests().size();
    EXPECT_EQ(Download(c.type, service_.Url()), kSucceeded);
    std::vector<std::string> requests = proxy.Requests();
    // The proxy's request list accumulates across types; dropping the first `before` entries
    // leaves only this download's requests.
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    // A plain HTTP proxy receives the absolute URL in its request line, so the line names the link
    // service itself.
    EXPECT_TRUE(Contains(requests, std::string(c.linkMethod) + " " + service_.Url() + " HTTP/1.1")) << proxy.ProxyLog();
    EXPECT_TRUE(Contains(requests, "GET " + service_.PackageUrl() + " HTTP/1.1")) << proxy.ProxyLog();
  }
}

TEST_F(ProxyTest, EnvironmentAndSwitchDecideWhetherTheProxyIsUsed) {
  TinyProxy proxy;
  // A proxy at a closed port: a case that still succeeds while it is set shows that this proxy was
  // not used.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> environment;
    std::string proxySwitch;
    bool throughProxy;
  };
  const Case cases[] = {
      {"lower-case http_proxy", {{"http_proxy", proxy.Url()}}, "", true},
      {"upper-case HTTP_PROXY", {{"HTTP_PROXY", proxy.Url()}}, "", true},
      {"no_proxy names the host", {{"http_proxy", proxy.Url()}, {"no_proxy", "127.0.0.1"}}, "", false},
      {"NO_PROXY names the host", {{"HTTP_PROXY", proxy.Url()}, {"NO_PROXY", "localhost,127.0.0.1"}}, "", false},
      {"the switch overrides the environment's proxy", {{"http_proxy", dead}, {"HTTP_PROXY", dead}}, proxy.Url(), true},
      {"the switch overrides no_proxy", {{"no_proxy", "127.0.0.1"}}, proxy.Url(), true},
      {"a bare host:port switch means http", {}, proxy.Url().substr(7), true},
      {"direct bypasses the environment's proxy", {{"http_proxy", dead}, {"HTTP_PROXY", dead}}, "direct", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty environment, so one case's variables do not carry over into
    // the next.
    ClearEnvironment();
    for (const auto& [name, value] : c.environment) setenv(name, value.c_str(), 1);
    ASSERT_TRUE(Utils::ConfigureTransfers(c.proxySwitch));
    const size_t before = proxy.Requests().size();
    EXPECT_EQ(Download(1, service_.Url()), kSucceeded);
    // Use of the proxy is judged only by whether its request count grew during this download.
    EXPECT_EQ(proxy.Requests().size() > before, c.throughProxy) << proxy.ProxyLog();
  }
}

TEST_F(ProxyTest, HttpsGoesThroughConnectAndTrustsTheAuthoritiesOfCurlCaBundle) {
  TinyProxy proxy;
  testsupport::TlsPackageServer server(package_, "setup.exe");
  // The request line the proxy must see when it opens an HTTPS tunnel to the server's port.
  const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1";
  setenv("https_proxy", proxy.Url().c_str(), 1);

  // The bundle points at the test server's own certificate, so TLS verification succeeds.
  setenv("CURL_CA_BUNDLE", server.CertificatePath().c_str(), 1);
  ASSERT_TRUE(Utils::ConfigureTransfers(""));
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    const size_t before = server.Requests().size();
    EXPECT_EQ(Download(type, server.Url()), kSucceeded);
    EXPECT_GT(server.Requests().size(), before);
  }
  // Checked once after all three types; the CONNECT line may appear any number of times.
  EXPECT_TRUE(Contains(proxy.Requests(), connect)) << proxy.ProxyLog();

  // Without the bundle the server's certificate is trusted by nobody, and the download fails (the
  // multi-part downloader fails at once; the others first spend their retries).
  unsetenv("CURL_CA_BUNDLE");
  // Configured again after the bundle is removed, in the same order as above: environment first,
  // then ConfigureTransfers.
  ASSERT_TRUE(Utils::ConfigureTransfers(""));
  EXPECT_EQ(Download(3, server.Url()), kFailed);
}

TEST_F(ProxyTest, CredentialsInTheProxyAddressAreUsedAndNeverLogged) {
  const std::string password = "pw-7c1e5d";
  // A proxy that demands this user name and password; false as the last value, unlike the refusing
  // proxy below.
  TinyProxy proxy({"installer", password, false});
  testsupport::TlsPackageServer server(package_, "setup.exe");
  setenv("CURL_CA_BUNDLE", server.CertificatePath().c_str(), 1);
  // A log file is opened so the file log can be checked for masking as well as stderr.
  const std::string logFile = testsupport::NewFolder("log") + "/installer.log";
  ASSERT_TRUE(Utils::OpenLogFile(logFile));
  struct Case {
    const char* name;
    const char* variable;  // where the address goes: an environment variable, or nullptr for -proxy=
    std::string address;
    std::string url;
    int type;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"HTTP, switch with credentials", nullptr, proxy.UrlWithCredentials(), service_.Url(), 1, kSucceeded},
      {"HTTP, http_proxy with credentials", "http_proxy", proxy.UrlWithCredentials(), service_.Url(), 2, kSucceeded},
      {"HTTPS, https_proxy with credentials", "https_proxy", proxy.UrlWithCredentials(), server.Url(), 3, kSucceeded},
      {"HTTPS, switch with credentials", nullptr, proxy.UrlWithCredentials(), server.Url(), 1, kSucceeded},
      // The proxy wants credentials: without them it answers 407 and the download fails.
      {"HTTP, switch without credentials", nullptr, proxy.Url(), service_.Url(), 3, kFailed},
      {"HTTPS, switch without credentials", nullptr, proxy.Url(), server.Url(), 3, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEnvironment();
    // Set again because ClearEnvironment removed it.
    setenv("CURL_CA_BUNDLE", server.CertificatePath().c_str(), 1);
    if (c.variable) setenv(c.variable, c.address.c_str(), 1);
    testsupport::StderrCapture capture;
    // The address reaches the downloader either through the environment variable, with an empty
    // switch, or as the switch itself.
    ASSERT_TRUE(Utils::ConfigureTransfers(c.variable ? "" : c.address));
    EXPECT_EQ(Download(c.type, c.url), c.codes);
    const std::string logged = capture.Finish();
    // The proxy's host and port must appear in stderr while the password must not, whether the
    // case succeeds or fails.
    EXPECT_NE(logged.find("127.0.0.1:" + std::to_string(proxy.Port())), std::string::npos) << logged;
    EXPECT_EQ(logged.find(password), std::string::npos) << logged;
  }
  const std::string fileText = testsupport::ReadFile(logFile);
  // In the log file, the credentials in the proxy address appear as *** between the scheme and the
  // host.
  EXPECT_NE(fileText.find("http://***@127.0.0.1:" + std::to_string(proxy.Port())), std::string::npos) << fileText;
  EXPECT_EQ(fileText.find(password), std::string::npos) << fileText;
}

TEST_F(ProxyTest, AProxyThatRefusesEndsTheDownloadInItsFailure) {
  // A proxy with no credentials and true as the last value, which refuses every connection.
  TinyProxy denying({"", "", true});
  struct Case {
    std::string proxy;
    int type;
  };
  // The single-stream and system-style downloaders spend their retries first (a few seconds); the
  // multi-part one fails its resolution at once.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
  // Each downloader type is tried against the closed port; only type 3 is also tried against the
  // refusing proxy.
  const Case cases[] = {{closed, 1}, {closed, 2}, {closed, 3}, {denying.Url(), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy + " type " + std::to_string(c.type));
    ASSERT_TRUE(Utils::ConfigureTransfers(c.proxy));
    EXPECT_EQ(Download(c.type, service_.Url()), kFailed);
  }
  // Nothing got past the proxies to the link service, and the denying one did see the requests.
  EXPECT_TRUE(service_.Requests().empty());
  // The refusing proxy logged its refusal of the local client, which shows the requests reached it
  // rather than failing earlier.
  EXPECT_NE(denying.ProxyLog().find("Unauthorized connection from \"127.0.0.1\""), std::string::npos)
      << denying.ProxyLog();
}

}  // namespace
