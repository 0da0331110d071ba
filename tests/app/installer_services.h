#pragma once
// What a run of the installer program talks to in the tests: the test link service serving the
// fixture setup package, and the test collector. A fixture for the tests that run the program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../setup/fixture_programs.h"
#include "collector/collector.h"
#include "link_service/link_service.h"

class InstallerServices : public testing::Test {
 protected:
  void SetUp() override {
    // The program needs no display, and a proxy of the machine must not see loopback requests.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    links_.ServeFile(fixture_programs::ServedPackage(), "lumetravox_setup.exe");
  }

  // An unattended run against these services, with `extra` switches after the fixed ones.
  std::vector<std::string> Switches(std::vector<std::string> extra = {}) const {
    std::vector<std::string> switches = {"-silent=true", "-downloadurl=" + links_.Url(),
                                         "-collectorurl=" + collector_.Url()};
    switches.insert(switches.end(), extra.begin(), extra.end());
    return switches;
  }

  testsupport::LinkService links_;
  testsupport::Collector collector_;
};
