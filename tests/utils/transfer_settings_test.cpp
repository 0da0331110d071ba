// The proxy choice of -proxy= and the environment, and proxy addresses as the log shows them.
#include "utils/transfer_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch.h"
#include "support/stderr_capture.h"

namespace {

using Utils::ProxyMode;

const char* const kVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",   "all_proxy",
                                  "ALL_PROXY",  "no_proxy",   "NO_PROXY",    "CURL_CA_BUNDLE"};

class TransferSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override {
    Clear();
    Utils::ConfigureTransfers("");
  }
  static void Clear() {
    for (const char* name : kVariables) unsetenv(name);
  }
  static std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "(unset)";
  }
};

TEST(RedactProxyUrlTest, CredentialsBecomeStars) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://user:secret@proxy.corp:3128", "http://***@proxy.corp:3128"},
      {"socks5h://alice@10.0.0.1:1080", "socks5h://***@10.0.0.1:1080"},
      {"user:secret@proxy.corp:3128", "***@proxy.corp:3128"},
      // A password with an unencoded "/" or "@" is still hidden whole.
      {"http://user:se/cr@et@proxy:3128", "http://***@proxy:3128"},
      {"http://proxy.corp:3128", "http://proxy.corp:3128"},
      {"proxy.corp:3128", "proxy.corp:3128"},
      {"localhost,.corp,10.0.0.0/8", "localhost,.corp,10.0.0.0/8"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utils::RedactProxyUrl(c.url), c.shown) << c.url;
}

TEST_F(TransferSettingsTest, TheSwitchChoosesTheProxyAndABadValueChangesNothing) {
  struct Case {
    const char* value;
    bool accepted;
    ProxyMode mode;
    const char* url;  // the proxy handed to libcurl
  };
  const Case cases[] = {
      {"http://proxy.corp:3128", true, ProxyMode::kExplicit, "http://proxy.corp:3128"},
      {"proxy.corp:3128", true, ProxyMode::kExplicit, "http://proxy.corp:3128"},
      {"https://u:p%40ss@proxy.corp", true, ProxyMode::kExplicit, "https://u:p%40ss@proxy.corp"},
      {"socks5h://127.0.0.1:1080", true, ProxyMode::kExplicit, "socks5h://127.0.0.1:1080"},
      {"direct", true, ProxyMode::kDirect, ""},
      {"", true, ProxyMode::kEnvironment, ""},
      {"ftp://proxy.corp:21", false, ProxyMode::kEnvironment, ""},
      {"http://", false, ProxyMode::kEnvironment, ""},
      {"http://proxy.corp:99999", false, ProxyMode::kEnvironment, ""},
      {"http://proxy.corp:port", false, ProxyMode::kEnvironment, ""},
      {"proxy corp", false, ProxyMode::kEnvironment, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A refused value leaves the choice made before it.
    ASSERT_TRUE(Utils::ConfigureTransfers(""));
    EXPECT_EQ(Utils::ConfigureTransfers(c.value), c.accepted);
    const Utils::TransferSettings settings = Utils::CurrentTransferSettings();
    EXPECT_EQ(settings.proxyMode, c.mode);
    EXPECT_EQ(settings.proxyUrl, c.url);
  }
}

TEST_F(TransferSettingsTest, AnUpperCaseHttpProxyIsHandedToLibcurlUnlessTheLowerCaseOneIsSet) {
  struct Case {
    const char* lower;  // nullptr: unset
    const char* upper;
    const char* proxySwitch;
    std::string httpProxyAfter;
  };
  const Case cases[] = {
      {nullptr, "http://upper:3128", "", "http://upper:3128"},
      {"", "http://upper:3128", "", "http://upper:3128"},
      {"http://lower:3128", "http://upper:3128", "", "http://lower:3128"},
      // With a proxy switch the environment plays no part and stays as it was.
      {nullptr, "http://upper:3128", "http://switch:3128", "(unset)"},
      {nullptr, "http://upper:3128", "direct", "(unset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxySwitch + std::string(" ") + (c.lower ? c.lower : "(unset)"));
    Clear();
    if (c.lower) setenv("http_proxy", c.lower, 1);
    setenv("HTTP_PROXY", c.upper, 1);
    ASSERT_TRUE(Utils::ConfigureTransfers(c.proxySwitch));
    EXPECT_EQ(Environment("http_proxy"), c.httpProxyAfter);
  }
}

TEST_F(TransferSettingsTest, TheLogLineNamesTheChoiceWithoutCredentials) {
  struct Case {
    const char* proxySwitch;
    const char* line;
  };
  setenv("HTTPS_PROXY", "http://env-user:env-secret@proxy.corp:8080", 1);
  setenv("no_proxy", "localhost,.corp", 1);
  setenv("CURL_CA_BUNDLE", "/etc/company/ca.pem", 1);
  const Case cases[] = {
      {"",
       "proxy from the environment: HTTPS_PROXY=http://***@proxy.corp:8080 no_proxy=localhost,.corp; "
       "certificate authorities from /etc/company/ca.pem\r\n"},
      {"http://admin:hunter2@proxy.corp:3128",
       "proxy for every transfer: http://***@proxy.corp:3128; certificate authorities from /etc/company/ca.pem\r\n"},
      {"direct", "proxy: none, every transfer connects directly; certificate authorities from /etc/company/ca.pem\r\n"},
      {"ftp://admin:hunter2@proxy.corp",
       "-proxy=ftp://***@proxy.corp is not a proxy address; the proxy choice stays as it was\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxySwitch);
    testsupport::StderrCapture capture;
    Utils::ConfigureTransfers(c.proxySwitch);
    const std::string logged = capture.Finish();
    const size_t message = logged.find(">: ");
    ASSERT_NE(message, std::string::npos) << logged;
    EXPECT_EQ(logged.substr(message + 3), c.line);
  }
  EXPECT_EQ(Utils::CurrentTransferSettings().caBundle, "/etc/company/ca.pem");
}

}  // namespace

// The machine's trusted authorities are the first bundle file found: folders, missing and dangling
// names are passed over, a link to a bundle counts, and nothing found is an empty answer.
TEST(FindCaBundleTest, TheFirstReadableBundleFileWins) {
  const std::string folder = testsupport::NewFolder("ca");
  testsupport::WriteFile(folder + "/bundle.pem", "-----BEGIN CERTIFICATE-----\n");
  testsupport::WriteFile(folder + "/second.pem", "-----BEGIN CERTIFICATE-----\n");
  std::filesystem::create_directories(folder + "/a folder");
  std::filesystem::create_symlink(folder + "/bundle.pem", folder + "/link.pem");
  std::filesystem::create_symlink(folder + "/gone.pem", folder + "/dangling.pem");
  const std::string missing = folder + "/missing.pem", directory = folder + "/a folder",
                    dangling = folder + "/dangling.pem", link = folder + "/link.pem", bundle = folder + "/bundle.pem",
                    second = folder + "/second.pem";
  struct Case {
    std::vector<std::string_view> locations;
    std::string found;
  };
  const Case cases[] = {
      {{missing, directory, dangling, second, bundle}, second},
      {{link, second}, link},
      {{missing, directory, dangling}, ""},
      {{}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utils::FindCaBundle(c.locations), c.found) << testing::PrintToString(c.locations);
}
