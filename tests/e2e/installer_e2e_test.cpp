// The installer program itself on a private display: a quick installation from the first page to
// the finished page against the test link service and collector, and a second installer that
// ends at once while the first runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "collector/collector.h"
#include "flow/product_records.h"
#include "link_service/link_service.h"
#include "support/program_output.h"
#include "support/scratch.h"
#include "support/xdotool.h"
#include "support/xvfb.h"
#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "windows/frame_hosts.h"
#include "windows/skin_frame.h"

namespace {

class HeadlessHosts : public SkinUI::IFrameHostFactory {
 public:
  std::unique_ptr<SkinUI::IWindowHost> CreateHost(SkinUI::SkinWindowBase& window, SkinUI::SkinWindowBase*) override {
    return std::make_unique<SkinUI::HeadlessHost>(window);
  }
};

// Where a control of the main window's first page sits, in window coordinates: the skin laid out
// headless, exactly as the installer lays it out.
std::pair<int, int> MiddleOf(const char* control) {
  SkinUI::EventLoop loop(std::make_unique<SkinUI::HeadlessBackend>());
  HeadlessHosts hosts;
  SkinUI::ScopedFrameHostFactory scope(hosts);
  SkinUI::CSkinFrame frame(SkinUI::FrameSkinInfo::ForMarkup("mainWnd.xml"));
  EXPECT_EQ(frame.Create(), SkinUI::CSkinFrame::CreateResult::Created);
  frame.Paint();
  const SkinUI::Rect& pos = frame.LookupControl(control)->GetPos();
  return {pos.left + pos.Width() / 2, pos.top + pos.Height() / 2};
}

class InstallerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start()) << xvfb_.Error();
    // Loopback only: a proxy of the machine must not see the installer's requests.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    // The downloader refuses packages under 1 MiB; bytes after the end of an ELF file change
    // nothing about how it runs.
    std::string bytes = testsupport::ReadFile(LUMETRAVOX_SETUP_PACKAGE);
    if (bytes.size() < 1536 * 1024) bytes.resize(1536 * 1024, '\0');
    const std::string served = testsupport::NewFolder("served") + "/lumetravox_setup.exe";
    testsupport::WriteFile(served, bytes);
    links_.ServeFile(served, "lumetravox_setup.exe");
  }

  std::unique_ptr<testsupport::ChildProgram> StartInstaller() {
    return std::make_unique<testsupport::ChildProgram>(
        std::vector<std::string>{LUMETRAVOX_INSTALLER, "-downloadurl=" + links_.Url(),
                                 "-collectorurl=" + collector_.Url()},
        xvfb_.Display());
  }

  testsupport::XvfbServer xvfb_;
  testsupport::LinkService links_;
  testsupport::Collector collector_;
};

TEST_F(InstallerE2eTest, AQuickInstallationReachesTheFinishedPageAndRecordsTheProduct) {
  InstallRights rights = ReadInstallRights();
  const std::string folder = DefaultInstallDirFor(InstalledProduct{}, rights);
  const auto [installX, installY] = MiddleOf("defaultInstallBtn");
  const auto [closeX, closeY] = MiddleOf("closebtn");

  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  ASSERT_GT(installer->Pid(), 0);
  testsupport::Xdotool xdo(xvfb_.Display());
  const std::vector<std::string> windows = xdo.WindowsOfSize(installer->Pid(), "600x400", 1, 20);
  ASSERT_EQ(windows.size(), 1u) << installer->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first frame is drawn
  ASSERT_TRUE(xdo.ClickAt(windows[0], installX, installY));

  // The product lands in the default folder and is recorded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadInstalledProduct().InstalledDir.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const InstalledProduct installed = ReadInstalledProduct();
  ASSERT_FALSE(installed.InstalledDir.empty()) << installer->Output();
  EXPECT_TRUE(IsSameFolder(installed.InstalledDir, folder)) << installed.InstalledDir << " vs " << folder;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "lumetravox.exe"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "uninst.ep"));

  // The close button shows on the finished page only (the progress page hides it) and closes it
  // at once there.
  int code = -1;
  for (int attempt = 0; attempt < 20 && code == -1; ++attempt) {
    xdo.ClickAt(windows[0], closeX, closeY);
    code = installer->Finish(1);
  }
  EXPECT_EQ(code, 0) << installer->Output();
  EXPECT_GE(links_.CountRequests("GET"), 1);
  EXPECT_TRUE(collector_.WaitForArrivals(1, std::chrono::seconds(5))) << "nothing was reported";
}

TEST_F(InstallerE2eTest, ASecondInstallerEndsAtOnceWhileTheFirstRuns) {
  std::unique_ptr<testsupport::ChildProgram> first = StartInstaller();
  testsupport::Xdotool xdo(xvfb_.Display());
  ASSERT_EQ(xdo.WindowsOfSize(first->Pid(), "600x400", 1, 20).size(), 1u) << first->Output();

  std::unique_ptr<testsupport::ChildProgram> second = StartInstaller();
  EXPECT_EQ(second->Finish(5), 255) << second->Output();
  EXPECT_EQ(first->Finish(0), -1) << "the first installer ended too";
}

// Each signal in a run of its own: a fresh display and runtime folder, so nothing the first crash
// left behind can stand in the way of the second.
class InstallerCrashTest : public InstallerE2eTest, public testing::WithParamInterface<int> {};

TEST_P(InstallerCrashTest, ACrashIsReportedAndTheProcessStillEndsByItsSignal) {
  const int signal = GetParam();
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  testsupport::Xdotool xdo(xvfb_.Display());
  ASSERT_EQ(xdo.WindowsOfSize(installer->Pid(), "600x400", 1, 20).size(), 1u) << installer->Output();
  ASSERT_EQ(kill(installer->Pid(), signal), 0);
  EXPECT_EQ(installer->Finish(10), 128 + signal) << installer->Output();
  // The crash reached the collector before the process ended.
  bool reported = false;
  for (const testsupport::Collector::Post& post : collector_.Posts()) {
    if (post.batchText.find("崩溃退出") != std::string::npos) reported = true;
  }
  EXPECT_TRUE(reported) << "no crash report among " << collector_.Posts().size() << " posts";
}

INSTANTIATE_TEST_SUITE_P(Signals, InstallerCrashTest, testing::Values(SIGSEGV, SIGABRT));

}  // namespace
