// The unattended run inside the test process, so that its queue between the orchestrator's workers
// and the calling thread, and its cancel, also run under ThreadSanitizer: a whole installation, and
// a cancel while the download is held by the server.
#include "flow/unattended_install.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "../setup/fixture_programs.h"
#include "link_service/link_service.h"
#include "settings/installer_settings.h"
#include "support/scratch.h"

namespace {

using testsupport::LinkService;

// A stream in a file of the scratch folder, read back whole.
class CapturedStream {
 public:
  CapturedStream() : path_(testsupport::NewFolder("stream") + "/text"), file_(std::fopen(path_.c_str(), "w")) {}
  ~CapturedStream() { std::fclose(file_); }
  FILE* File() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    return testsupport::ReadFile(path_);
  }

 private:
  std::string path_;
  FILE* file_;
};

class UnattendedInstallTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    links_.ServeFile(fixture_programs::ServedPackage(), "lumetravox_setup.exe");
    // A product id of this process keeps the process checks of tests running side by side apart.
    Settings().ProductId = "lvunattended" + std::to_string(getpid());
    Settings().DownloadUrl = links_.Url();
    Settings().IsCheckNet = false;
    request_.out = out_.File();
    request_.err = err_.File();
  }

  FlowProbes Probes() const {
    FlowProbes probes;
    probes.freeGiB = [](const std::string&) { return 50.0; };
    probes.readRights = [] { return InstallRights{true, true}; };
    return probes;
  }

  LinkService links_;
  CapturedStream out_;
  CapturedStream err_;
  UnattendedRequest request_;
};

TEST_F(UnattendedInstallTest, InstallsAndEndsWithTheResultLine) {
  EXPECT_EQ(RunUnattendedInstall(request_, Probes()), kExitInstalled) << err_.Text();
  const std::string out = out_.Text();
  EXPECT_TRUE(out.starts_with("progress ")) << out;
  EXPECT_TRUE(out.ends_with("progress 100 setup\nresult 0 安装成功\n")) << out;
  EXPECT_FALSE(ReadInstalledProduct().InstalledDir.empty());
}

TEST_F(UnattendedInstallTest, ACancelStopsAHeldDownloadAtOnce) {
  LinkService::Faults faults;
  faults.stallAfterBytes = 256 * 1024;
  links_.SetFaults(faults);
  int cancel[2];
  ASSERT_EQ(pipe(cancel), 0);
  request_.cancelFd = cancel[0];
  std::thread canceller([&] {
    if (links_.WaitForStall(std::chrono::seconds(20))) {
      [[maybe_unused]] const ssize_t written = write(cancel[1], "x", 1);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunUnattendedInstall(request_, Probes()), kExitCancelled) << err_.Text();
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  links_.ReleaseStalls();
  EXPECT_TRUE(out_.Text().ends_with("result 6 已取消\n")) << out_.Text();
  close(cancel[0]);
  close(cancel[1]);
}

}  // namespace
