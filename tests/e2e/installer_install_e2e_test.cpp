// Installations through the installer's real window that don't go straight through: a custom
// folder with the shortcuts cleared, a download that fails until the service is repaired, a setup
// package that reports failure, a product that is still running, and a setup package that is a
// self-extracting shell script rather than a compiled program.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixture_programs.h"
#include "flow/product_records.h"
#include "installer_driver.h"
#include "support/scratch.h"

namespace e2e {
namespace {

constexpr char kTipCaption[] = "温馨提示";
constexpr char kProductRunningText[] = "安装程序检测到澜音工坊\r\n正在运行，请退出程序后再安装";

// The arguments the fixture package recorded (its own path first), up to the empty entry that
// separates them from its environment.
std::vector<std::string> RecordedArguments(const std::string& path) {
  const std::string bytes = testsupport::ReadFile(path);
  std::vector<std::string> arguments;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos || end == at) break;
    arguments.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return arguments;
}

class InstallerInstallTest : public InstallerE2eTest {
 protected:
  // Clicks "立即安装" on the first page and waits for the finished page.
  bool InstallsFromTheFirstPage(const std::string& window) {
    return Click(window, kMainMarkup, "defaultInstallBtn") && WaitForTheFinishedPage(window);
  }
  // True when the message box shows the tip caption and, in its text area, that text.
  bool ShowsMessage(const std::string& box, const char* markup, const std::string& text) {
    const ControlTexts shown{{"captionLbl", kTipCaption}, {"textLbl", text}};
    return WaitUntilShows(box, markup, shown) && Shows(box, markup, shown, 0, ControlRect(markup, "textLbl"));
  }
  // The first page's own button at the foot of the window, where no dialog covers it.
  bool ShowsTheFirstPage(const std::string& window) {
    return WaitUntilShows(window, kMainMarkup, {}, 0, ControlRect(kMainMarkup, "customeBtn"));
  }
};

TEST_F(InstallerInstallTest, ACustomInstallationGoesIntoTheTypedFolderWithTheShortcutsCleared) {
  const std::string record = home_ + "/package-arguments";
  setenv("LUMETRAVOX_SETUP_RECORD", record.c_str(), 1);
  const std::string typed = home_ + "/自选目录";
  const std::string folder = typed + "/lumetravox";
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();

  ASSERT_TRUE(Click(window, kMainMarkup, "customeBtn"));
  ASSERT_TRUE(WaitUntilShows(window, kMainMarkup, {}, 1, ControlRect(kMainMarkup, "createDSCb", 1)))
      << "the custom page did not open";
  ASSERT_TRUE(Click(window, kMainMarkup, "installDirEdit", 1));
  xdo_->Keys({"ctrl+a", "BackSpace"});
  xdo_->Type(typed);
  ASSERT_TRUE(Click(window, kMainMarkup, "createDSCb", 1));
  ASSERT_TRUE(Click(window, kMainMarkup, "createQSCb", 1));
  ASSERT_TRUE(Click(window, kMainMarkup, "customeInstallBtn", 1));

  ASSERT_TRUE(WaitForTheFinishedPage(window)) << installer->Output();
  const std::vector<std::string> arguments = RecordedArguments(record);
  EXPECT_EQ(
      std::vector<std::string>(arguments.begin() + std::min<size_t>(1, arguments.size()), arguments.end()),
      (std::vector<std::string>{"/S", "-console=show", "-version=1.0.0", "-adminact=true", "-authorizationact=true",
                                "-dsc=false", "-ssc=false", "-instdir=" + folder, "/D=" + folder}));
  EXPECT_TRUE(std::filesystem::exists(folder + "/lumetravox.exe"));
  EXPECT_TRUE(IsSameFolder(ReadInstalledProduct().InstalledDir, folder)) << ReadInstalledProduct().InstalledDir;
  EXPECT_FALSE(std::filesystem::exists(DefaultFolder() + "/lumetravox.exe"));
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn", 3));
  EXPECT_EQ(installer->Finish(10), 0);
  const std::vector<std::string> names = ReportedNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "自定义安装"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "自定义安装_立即安装"), 1);
}

TEST_F(InstallerInstallTest, AFailedDownloadShowsTheNetworkTipAndTheRetrySucceedsOnceTheServiceIsRepaired) {
  testsupport::LinkService::Faults broken;
  broken.getStatus = 500;
  links_.SetFaults(broken);
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();
  const std::string tip = DialogAfterInstalling(*installer, window);
  ASSERT_FALSE(tip.empty()) << installer->Output();
  EXPECT_TRUE(WaitUntilShows(tip, kNetworkTip)) << "another dialog than the network tip";
  EXPECT_FALSE(std::filesystem::exists(DefaultFolder() + "/lumetravox.exe"));

  links_.SetFaults({});
  ASSERT_TRUE(ClickToClose(tip, kNetworkTip, "okBtn"));  // "重新安装"
  ASSERT_TRUE(WaitForTheFinishedPage(window)) << installer->Output();
  EXPECT_TRUE(std::filesystem::exists(DefaultFolder() + "/lumetravox.exe"));
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn", 3));
  EXPECT_EQ(installer->Finish(10), 0);

  // The failure went out with its long reason, and the retry started the download once more.
  const std::vector<nlohmann::json> failures = EventsNamed("下载失败原因");
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0]["properties"].value("qz_reason", "").rfind("1.code=", 0), 0u) << failures[0].dump();
  EXPECT_EQ(EventsNamed("下载器启动").size(), 1u);
  EXPECT_EQ(EventsNamed("开始下载大包").size(), 2u);
  EXPECT_EQ(EventsNamed("安装成功").size(), 1u);
}

TEST_F(InstallerInstallTest, ASetupPackageThatFailsShowsItsTextAndTheFirstPageAgain) {
  // The text comes in UTF-8, announced in a read of its own before it.
  const std::string failure = "安装目录已被占用";
  UseSetupScenario("write Encode=UTF8\\r\\n\npause 300\nwrite Error=" + failure + "\\r\\n\n");
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();
  const std::string box = DialogAfterInstalling(*installer, window);
  ASSERT_FALSE(box.empty()) << installer->Output();
  // The line's end is not part of the text the user reads.
  EXPECT_TRUE(ShowsMessage(box, kMessageBox2, failure)) << "the dialog does not show the package's text";
  // ...which is told apart from the text the installer shows when a package gives none.
  EXPECT_FALSE(Shows(box, kMessageBox2, {{"captionLbl", kTipCaption}, {"textLbl", "安装失败"}}, 0,
                     ControlRect(kMessageBox2, "textLbl")));
  ASSERT_TRUE(ClickToClose(box, kMessageBox2, "closebtn"));
  ASSERT_TRUE(WaitUntilGone(box));
  ASSERT_TRUE(ShowsTheFirstPage(window));

  // The first page is live again: with a package that installs, the next click gets through.
  UseSetupScenario("install\nwrite InstPath=${DIR}\\r\\nExePath=${DIR}/lumetravox.exe\\r\\nState=Success\\r\\n\n");
  ASSERT_TRUE(InstallsFromTheFirstPage(window)) << installer->Output();
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn", 3));
  EXPECT_EQ(installer->Finish(10), 0);

  const std::vector<nlohmann::json> failures = EventsNamed("安装失败原因");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0]["properties"].value("qz_reason", ""), ":1.code=1000；2.msg=" + failure);
}

// Makers also ship their package as a script: a `#!/bin/sh` wrapper that unpacks the program after
// its `exit` line and runs it. From the first page to the finished page, the user sees no difference.
TEST_F(InstallerInstallTest, AScriptPackageInstallsFromTheFirstPage) {
  links_.ServeFile(fixture_programs::ScriptPackage(), "lumetravox_setup.exe");
  const std::string record = home_ + "/package-arguments";
  setenv("LUMETRAVOX_SETUP_RECORD", record.c_str(), 1);
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();
  ASSERT_TRUE(InstallsFromTheFirstPage(window)) << installer->Output();
  const std::string folder = DefaultFolder();
  EXPECT_TRUE(std::filesystem::exists(folder + "/lumetravox.exe"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/__Package_lumetravox.exe"));
  EXPECT_TRUE(IsSameFolder(ReadInstalledProduct().InstalledDir, folder)) << ReadInstalledProduct().InstalledDir;
  // The program that installed was the one the script unpacked into a temporary folder (the
  // installer's TMPDIR), which the script took away again.
  const std::vector<std::string> arguments = RecordedArguments(record);
  ASSERT_FALSE(arguments.empty());
  EXPECT_EQ(arguments[0].rfind(home_ + "/tmp/", 0), 0u) << arguments[0];
  EXPECT_TRUE(std::filesystem::is_empty(home_ + "/tmp"));
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn", 3));
  EXPECT_EQ(installer->Finish(10), 0);
  EXPECT_EQ(EventsNamed("安装成功").size(), 1u);
  EXPECT_TRUE(EventsNamed("安装失败原因").empty());
}

TEST_F(InstallerInstallTest, ARunningProductRefusesTheInstallation) {
  // Any program counts by its file name: a copy of sleep(1) under the product's name.
  const std::string running = testsupport::NewFolder("running") + "/lumetravox.exe";
  std::filesystem::copy_file("/bin/sleep", running);
  chmod(running.c_str(), 0755);
  testsupport::ChildProgram product({running, "60"}, Display());
  ASSERT_GT(product.Pid(), 0);

  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();
  const std::string box = DialogAfterInstalling(*installer, window);
  ASSERT_FALSE(box.empty()) << installer->Output();
  EXPECT_TRUE(ShowsMessage(box, kMessageBox1, kProductRunningText)) << "the dialog does not say that the product runs";
  // Nothing was started behind the message: the first page, no download, no folder.
  EXPECT_TRUE(ShowsTheFirstPage(window));
  EXPECT_EQ(links_.CountRequests("GET") + links_.CountRequests("HEAD"), 0);
  EXPECT_FALSE(std::filesystem::exists(DefaultFolder()));

  // The user is asked to close the product; the installer closes with the message.
  ASSERT_TRUE(ClickToClose(box, kMessageBox1, "closebtn"));
  EXPECT_EQ(installer->Finish(10), 0) << installer->Output();
  EXPECT_EQ(ReportedNames(), std::vector<std::string>{"立即安装"});
}

}  // namespace
}  // namespace e2e
