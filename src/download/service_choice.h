#pragma once
// Which of the download-link services a download goes through: the one rule every downloader
// applies to the list an administrator gave.
#include <optional>
#include <string>
#include <vector>

#include "download/narrow_forms.h"

// The services as the downloaders keep them: an empty list asks one service that can't be reached,
// as an empty address always did.
inline std::vector<std::string> ServicesToAsk(std::vector<std::string> services) {
  if (services.empty()) services.emplace_back();
  return services;
}

// Whether any service has an address libcurl can be given.
inline bool AnyServiceHasNarrowForm(const std::vector<std::string>& services) {
  for (const std::string& url : services) {
    if (NarrowUrl(url)) return true;
  }
  return false;
}

// Asks the services in order, beginning with `first` and going round, until one names the
// package: `resolveAt(index, narrowUrl, lastResort)` asks the service at `index` through its
// address and gives the real address when it names a usable package. A service that can't be
// reached, answers with an error or loops gives way to the next. With several services, one that
// answers without a redirect (its real address is its own) names no package of its own either: it
// is used only when no other service names one, and is then asked again with `lastResort` set,
// since the later ones overwrote what it said (and a downloader that fetches while it asks may
// have stopped at its first byte). Nothing when no service names the package or `stopped()`
// became true.
template <typename ResolveAt, typename Stopped>
std::optional<size_t> ChooseService(const std::vector<std::string>& services, size_t first, ResolveAt resolveAt,
                                    Stopped stopped) {
  std::optional<size_t> unredirected;
  for (size_t tried = 0; tried < services.size(); ++tried) {
    const size_t index = (first + tried) % services.size();
    const auto narrowUrl = NarrowUrl(services[index]);
    if (!narrowUrl) continue;
    const std::optional<std::string> realUrl = resolveAt(index, *narrowUrl, false);
    if (stopped()) return std::nullopt;
    if (!realUrl) continue;
    if (services.size() == 1 || *realUrl != *narrowUrl) return index;
    if (!unredirected) unredirected = index;
  }
  if (unredirected && resolveAt(*unredirected, *NarrowUrl(services[*unredirected]), true) && !stopped())
    return unredirected;
  return std::nullopt;
}
