// The installer program itself on a private display: a quick installation from the first page to
// the finished page against the test link service and collector, with everything it records and
// reports; a second installer that ends at once while the first runs; no display; and crashes.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "flow/product_records.h"
#include "installer_driver.h"
#include "utils/ini_file.h"
#include "utils/user_store.h"

namespace e2e {
namespace {

using nlohmann::json;

std::string ProductValue(const char* name) {
  uint32_t type = 0;
  std::string text;
  return Utils::ReadProductRegString(name, type, text) ? text : "<missing>";
}

std::string Profile(const std::string& path, const char* section, const char* key) {
  return Utils::ReadProfileString(path, section, key, "<missing>");
}

TEST_F(InstallerE2eTest, AQuickInstallationReachesTheFinishedPageAndRecordsTheProduct) {
  const std::string folder = DefaultFolder();
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  ASSERT_GT(installer->Pid(), 0);
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();
  ASSERT_TRUE(Click(window, kMainMarkup, "defaultInstallBtn"));

  // The finished page: its button where the first page's was.
  ASSERT_TRUE(WaitForTheFinishedPage(window)) << installer->Output();
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "lumetravox.exe"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "uninst.ep"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "__Package_lumetravox.exe"));

  // The per-user record and both profile files.
  const InstalledProduct installed = ReadInstalledProduct();
  EXPECT_TRUE(IsSameFolder(installed.InstalledDir, folder)) << installed.InstalledDir << " vs " << folder;
  EXPECT_EQ(ProductValue("UnInstallEp"), folder + "/uninst.ep");
  const std::string settings = folder + "/set.ini";
  EXPECT_EQ(Profile(settings, "Install", "APPStore"), "lumetravox-installer");
  EXPECT_EQ(Profile(settings, "Install", "AppName"), "lumetravox");
  EXPECT_TRUE(std::regex_match(Profile(settings, "Install", "DeviceID"), std::regex("[0-9A-Fa-f]{32}")))
      << Profile(settings, "Install", "DeviceID");
  const std::string analytics = ProductDataFolder() + "/QZAnalytics.ini";
  EXPECT_EQ(Profile(settings, "Install", "QZAnalyticsIni"), analytics);
  EXPECT_TRUE(
      std::regex_match(Profile(analytics, "Init", "UpdateTime"), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
      << Profile(analytics, "Init", "UpdateTime");

  // The close button closes the finished page at once.
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn", 3));
  EXPECT_EQ(installer->Finish(10), 0) << installer->Output();
  EXPECT_GE(links_.CountRequests("GET"), 1);

  // What was reported, in its order, each with the AB group and the installer's identity.
  EXPECT_EQ(ReportedNames(),
            (std::vector<std::string>{"立即安装", "安装中", "下载器启动", "开始下载大包", "大包下载完毕", "安装成功"}));
  for (const json& record : collector_.Records()) {
    const json& properties = record["properties"];
    const std::string event = record["event"];
    if (event != "QzEventTask" && event != "QzEventClick" && event != "QzEventView") continue;
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(properties.value("qzc_ab", ""), "IN");
    EXPECT_EQ(properties.value("qz_app_id", ""), "lumetravox.downloader");
    EXPECT_EQ(properties.value("qz_app_store", ""), "lumetravox-installer");
    EXPECT_EQ(properties.value("qz_dlapp_id", ""), "lumetravox");
    if (event == "QzEventClick") {
      EXPECT_EQ(properties.value("qz_click_type", ""), "Button");
    }
    if (event != "QzEventTask") continue;
    EXPECT_EQ(properties.value("qz_task_result", ""), "Success");
    EXPECT_FALSE(properties.contains("qz_reason"));
    ASSERT_TRUE(properties["qz_task_elapsed"].is_number());
    const double elapsed = properties["qz_task_elapsed"];
    if (EventName(record) == "大包下载完毕") {
      EXPECT_GE(elapsed, 0.0);
      EXPECT_LT(elapsed, 30.0);
    } else {
      EXPECT_EQ(elapsed, 0.0);
    }
  }
}

TEST_F(InstallerE2eTest, ASecondInstallerEndsAtOnceWhileTheFirstRuns) {
  std::unique_ptr<testsupport::ChildProgram> first = StartInstaller();
  ASSERT_FALSE(MainWindow(*first).empty()) << first->Output();

  std::unique_ptr<testsupport::ChildProgram> second = StartInstaller();
  EXPECT_EQ(second->Finish(5), 255) << second->Output();
  EXPECT_EQ(first->Finish(0), -1) << "the first installer ended too";
}

// A display that can't be reached (none named, gone, or dropping the connection) is no display:
// the installer says so and ends, instead of drawing into memory and waiting for clicks that can
// never come while it holds the single-instance lock.
TEST_F(InstallerE2eTest, WithoutADisplayTheInstallerEnds) {
  testsupport::ChildProgram installer(InstallerCommand(), "");
  EXPECT_EQ(installer.Finish(20), 1) << installer.Output();
}

// Each signal in a run of its own: a fresh display and runtime folder, so nothing the first crash
// left behind can stand in the way of the second.
class InstallerCrashTest : public InstallerE2eTest, public testing::WithParamInterface<int> {};

TEST_P(InstallerCrashTest, ACrashEndsTheProcessByItsSignalAndTheNextStartReportsIt) {
  const int signal = GetParam();
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  ASSERT_FALSE(MainWindow(*installer).empty()) << installer->Output();
  ASSERT_EQ(kill(installer->Pid(), signal), 0);
  EXPECT_EQ(installer->Finish(10), 128 + signal) << installer->Output();
  // The crashing process only leaves its record; the next start sends the report.
  std::unique_ptr<testsupport::ChildProgram> next = StartInstaller();
  ASSERT_FALSE(MainWindow(*next).empty()) << next->Output();
  const auto reported = [&] {
    for (const testsupport::Collector::Post& post : collector_.Posts())
      if (post.batchText.find("崩溃退出") != std::string::npos) return true;
    return false;
  };
  for (int waited = 0; waited < 30000 && !reported(); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(reported()) << "no crash report among " << collector_.Posts().size() << " posts\n" << next->Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, InstallerCrashTest, testing::Values(SIGSEGV, SIGABRT));

}  // namespace
}  // namespace e2e
