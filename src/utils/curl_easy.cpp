#include "utils/curl_easy.h"

#include "utils/text.h"
#include "utils/transfer_settings.h"

namespace Utils {

CurlEasy NewCurlHandle() {
  CurlEasy handle(curl_easy_init());
  if (handle) ApplyTransferDefaults(handle.get());
  return handle;
}

int ApplyTransferDefaults(CURL* handle) {
  const TransferSettings chosen = CurrentTransferSettings();
  int options = 0;
  switch (chosen.proxyMode) {
    case ProxyMode::kEnvironment:
      break;
    case ProxyMode::kDirect:
      // An empty proxy makes libcurl ignore the proxy variables of the environment.
      options |= curl_easy_setopt(handle, CURLOPT_PROXY, "");
      break;
    case ProxyMode::kExplicit:
      options |= curl_easy_setopt(handle, CURLOPT_PROXY, chosen.proxyUrl.c_str());
      // An empty list overrides no_proxy from the environment: the switch names the proxy for
      // every transfer.
      options |= curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
      break;
  }
  if (!chosen.caBundle.empty()) {
    options |= curl_easy_setopt(handle, CURLOPT_CAINFO, chosen.caBundle.c_str());
    options |= curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, chosen.caBundle.c_str());
  }
  return options;
}

int FollowRedirects(CURL* handle) {
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  return options;
}

std::string CurlErrorText(int code) {
  std::string text = ToWide(curl_easy_strerror(static_cast<CURLcode>(code)), kCodePageAnsi);
  // A failed certificate check on a machine without any trusted authorities is no fault of the
  // server: say what is missing, so that whoever reads the reason knows what to install or set.
  const bool certificateCheck = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
  if (certificateCheck && CurrentTransferSettings().caBundleMissing) {
    text += " (no trusted certificate authorities were found on this machine: install its CA certificates "
            "package or name a bundle file in CURL_CA_BUNDLE)";
  }
  return text;
}

}  // namespace Utils
