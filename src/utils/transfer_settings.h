#pragma once
// How every transfer of the installer reaches the network: which proxy it uses and which
// certificate authorities it trusts. Chosen once at start-up from the -proxy= switch and the
// environment, read by Utils::ApplyTransferDefaults for each new libcurl handle.
//
//   -proxy= absent or empty  the environment decides, as users know it from curl: http_proxy (or
//                            HTTP_PROXY), https_proxy (or HTTPS_PROXY), all_proxy, and no_proxy
//                            (or NO_PROXY) for the hosts that go direct
//   -proxy=direct            no proxy at all, whatever the environment says
//   -proxy=URL               that proxy for every transfer; no_proxy does not apply, because the
//                            switch is the administrator's explicit word for this one run
//
// CURL_CA_BUNDLE, when set, names the file of certificate authorities to trust for HTTPS servers
// and HTTPS proxies, as it does for the curl tool: company proxies that inspect TLS need it.
// Otherwise the authorities are the machine's, from the first bundle file found where the
// distributions keep theirs (kCaBundleLocations): the installer may run on any of them, built with
// its own copy of libcurl that knows none of those places. When no bundle is found, an https
// transfer fails its certificate check (never goes unverified) and CurlErrorText says why.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace Utils {

enum class ProxyMode {
  kEnvironment,  // libcurl reads the proxy variables for each connection
  kDirect,       // every transfer connects directly
  kExplicit,     // every transfer goes through TransferSettings::proxyUrl
};

struct TransferSettings {
  ProxyMode proxyMode = ProxyMode::kEnvironment;
  std::string proxyUrl;  // for kExplicit: the proxy, credentials included
  std::string caBundle;  // CURL_CA_BUNDLE, else the machine's bundle; empty leaves libcurl's own
  bool caBundleMissing = false;  // the machine has none of kCaBundleLocations and CURL_CA_BUNDLE is unset
};

// Where distributions keep the trusted authorities as one PEM file, most common first: Debian and
// Ubuntu (also Gentoo and Arch), Fedora and RHEL, openSUSE, Arch, Alpine and others.
inline constexpr std::array<std::string_view, 7> kCaBundleLocations = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/var/lib/ca-certificates/ca-bundle.pem",
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// The first of the locations that is a readable regular file (links followed); empty when none is.
std::string FindCaBundle(std::span<const std::string_view> locations);

// Makes the choice for the rest of the run from the -proxy= value and the environment, and logs it
// with any credentials hidden. Call it at start-up, before any worker thread exists: when the
// environment names its plain-HTTP proxy only in upper case (HTTP_PROXY), it is copied into
// http_proxy, the one spelling libcurl reads. False when the value is neither empty, "direct" nor
// a proxy address (http, https, socks4, socks4a, socks5 or socks5h; "host:port" means http); the
// choice then stays as it was.
bool ConfigureTransfers(const std::string& proxySwitch);

// Whether ConfigureTransfers would take the value: empty, "direct" or a proxy address.
bool IsValidProxySwitch(const std::string& proxySwitch);

// The choice in force, for one new handle.
TransferSettings CurrentTransferSettings();

// The proxy address as a log line may show it: "http://user:secret@host:3128" becomes
// "http://***@host:3128". Everything up to the last "@" counts as credentials, so a password
// holding a "/" or an unencoded "@" is hidden too.
std::string RedactProxyUrl(std::string_view url);

}  // namespace Utils
