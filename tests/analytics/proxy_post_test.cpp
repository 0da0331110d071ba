// The collector's post takes the proxy the installer's other transfers take.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "analytics/collector_post.h"
#include "collector/collector.h"
#include "proxy/tiny_proxy.h"
#include "utils/transfer_settings.h"

namespace {

// Clears every proxy variable first, so only each case's own setup decides the route.
TEST(CollectorPostProxyTest, ThePostGoesThroughTheChosenProxyAndDirectBypassesIt) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  testsupport::Collector collector;
  testsupport::TinyProxy proxy;
  const std::string postLine = "POST " + collector.Url() + " HTTP/1.1";
  struct Case {
    const char* name;
    const char* variable;  // set to the proxy's address, or nullptr
    std::string proxySwitch;
    bool throughProxy;
  };
  // Upper-case HTTP_PROXY is honoured, a proxy switch works without any variable, and the switch
  // value direct overrides the lower-case variable.
  const Case cases[] = {
      {"upper-case HTTP_PROXY", "HTTP_PROXY", "", true},
      {"the switch", nullptr, proxy.Url(), true},
      {"direct bypasses the environment's proxy", "http_proxy", "direct", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    if (c.variable) setenv(c.variable, proxy.Url().c_str(), 1);
    // ConfigureTransfers applies the switch to later transfers, the collector post among them.
    ASSERT_TRUE(Utils::ConfigureTransfers(c.proxySwitch));
    const size_t posts = collector.Posts().size();
    const auto before = proxy.Requests();
    EXPECT_TRUE(qz_analytics::post(collector.Url(), R"([{"event":"proxied"}])"));
    ASSERT_EQ(collector.Posts().size(), posts + 1);
    EXPECT_EQ(collector.Posts().back().batchText, R"([{"event":"proxied"}])");
    const auto after = proxy.Requests();
    // A request through an HTTP proxy carries the full URL in its request line. Counting that line
    // in the proxy's log before and after the post shows whether this post went through the proxy.
    EXPECT_EQ(std::count(after.begin(), after.end(), postLine) - std::count(before.begin(), before.end(), postLine),
              c.throughProxy ? 1 : 0)
        << proxy.ProxyLog();
  }
  // Leaves the environment and the transfer settings as they were, for later tests.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  Utils::ConfigureTransfers("");
}

}  // namespace
