#include "utils/transfer_settings.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "utils/log.h"

namespace Utils {

namespace {

// Written at start-up and read for every new handle. Tests change it between runs, so it sits
// behind a lock rather than relying on the start-up order alone.
std::mutex settingsLock;
TransferSettings settings;

constexpr std::string_view kDirect = "direct";
constexpr std::array<std::string_view, 6> kProxySchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

CurlText UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
  return CurlText(text);
}

// The proxy address libcurl is to use, with "http://" put in front of a bare "host:port" as
// libcurl would assume; nothing when the value is no proxy address at all, so that a mistyped
// switch is reported at start-up instead of failing every download later.
std::optional<std::string> ProxyAddress(const std::string& value) {
  const std::string address = value.find("://") == std::string::npos ? "http://" + value : value;
  const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const CurlText scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  const CurlText host = UrlPart(url.get(), CURLUPART_HOST);
  if (!scheme || !host || !*host.get()) return std::nullopt;
  for (const std::string_view known : kProxySchemes) {
    if (known == scheme.get()) return address;
  }
  return std::nullopt;
}

const char* Environment(const char* name) {
  const char* value = getenv(name);
  return value && *value ? value : nullptr;
}

// libcurl reads the plain-HTTP proxy only from lower-case http_proxy (a rule made for CGI
// programs, where HTTP_PROXY can come from a request header). An installer is no CGI program, and
// users who set HTTP_PROXY expect it to work like the other upper-case forms.
void AdoptUpperCaseHttpProxy() {
  const char* upper = Environment("HTTP_PROXY");
  if (upper && !Environment("http_proxy")) setenv("http_proxy", upper, 1);
}

std::string DescribeEnvironment() {
  std::string text;
  for (const char* name :
       {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    if (const char* value = Environment(name)) text += std::string(" ") + name + "=" + RedactProxyUrl(value);
  }
  return text.empty() ? " none" : text;
}

std::string Describe(const TransferSettings& chosen) {
  std::string text;
  switch (chosen.proxyMode) {
    case ProxyMode::kEnvironment:
      text = "proxy from the environment:" + DescribeEnvironment();
      break;
    case ProxyMode::kDirect:
      text = "proxy: none, every transfer connects directly";
      break;
    case ProxyMode::kExplicit:
      text = "proxy for every transfer: " + RedactProxyUrl(chosen.proxyUrl);
      break;
  }
  if (!chosen.caBundle.empty()) text += "; certificate authorities from " + chosen.caBundle;
  if (chosen.caBundleMissing) {
    text += "; no certificate authorities found (looked for";
    for (const std::string_view location : kCaBundleLocations) text += " " + std::string(location);
    text += "): https transfers will fail their certificate check";
  }
  return text;
}

}  // namespace

bool ConfigureTransfers(const std::string& proxySwitch) {
  TransferSettings chosen;
  if (proxySwitch == kDirect) {
    chosen.proxyMode = ProxyMode::kDirect;
  } else if (!proxySwitch.empty()) {
    const std::optional<std::string> address = ProxyAddress(proxySwitch);
    if (!address) {
      LogText("-proxy=" + RedactProxyUrl(proxySwitch) + " is not a proxy address; the proxy choice stays as it was");
      return false;
    }
    chosen.proxyMode = ProxyMode::kExplicit;
    chosen.proxyUrl = *address;
  } else {
    AdoptUpperCaseHttpProxy();
  }
  if (const char* bundle = Environment("CURL_CA_BUNDLE")) {
    chosen.caBundle = bundle;
  } else {
    chosen.caBundle = FindCaBundle(kCaBundleLocations);
    chosen.caBundleMissing = chosen.caBundle.empty();
  }

  LogText(Describe(chosen));
  std::lock_guard lock(settingsLock);
  settings = std::move(chosen);
  return true;
}

bool IsValidProxySwitch(const std::string& proxySwitch) {
  return proxySwitch.empty() || proxySwitch == kDirect || ProxyAddress(proxySwitch).has_value();
}

std::string FindCaBundle(std::span<const std::string_view> locations) {
  for (const std::string_view location : locations) {
    const std::string path(location);
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), R_OK) == 0) return path;
  }
  return {};
}

TransferSettings CurrentTransferSettings() {
  std::lock_guard lock(settingsLock);
  return settings;
}

std::string RedactProxyUrl(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  const size_t hostStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos || at < hostStart) return std::string(url);
  return std::string(url.substr(0, hostStart)) + "***" + std::string(url.substr(at));
}

}  // namespace Utils
