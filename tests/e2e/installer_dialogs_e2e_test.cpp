// The installer's questions through its real window: the installed-product dialog of a second
// start, and the exit dialog of the close button.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "flow/product_records.h"
#include "installer_driver.h"
#include "support/scratch.h"

namespace e2e {
namespace {

// Sets up an earlier installation: a folder holding a product script that writes its working
// directory to `started`, and an empty uninstaller file, registered through RecordInstallation.
TEST_F(InstallerE2eTest, OverAnInstalledProductOpenSoftwareStartsTheProductAndEndsTheInstaller) {
  // An earlier installation: the record, its uninstaller, and a product that tells where it ran.
  const std::string folder = testsupport::NewFolder("installed");
  const std::string started = home_ + "/product-started";
  testsupport::WriteFile(folder + "/lumetravox.exe", "#!/bin/sh\npwd > '" + started + "'\n");
  // Makes the script executable so the installer can start it.
  chmod((folder + "/lumetravox.exe").c_str(), 0755);
  testsupport::WriteFile(folder + "/uninst.ep", "");
  std::string uninstaller;
  ASSERT_TRUE(RecordInstallation(folder, uninstaller));

  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string tip = WaitForDialog(*installer);
  ASSERT_FALSE(tip.empty()) << installer->Output();
  EXPECT_TRUE(WaitUntilShows(tip, kInstalledPathTip)) << "another dialog than the installed-product tip";
  ASSERT_TRUE(ClickToClose(tip, kInstalledPathTip, "cancelBtn"));  // "打开软件"

  // The installer must exit with 0 within 10 s, before the product has necessarily written its
  // file.
  EXPECT_EQ(installer->Finish(10), 0) << installer->Output();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The product runs on its own, so its file is polled for up to 10 s.
  while (testsupport::ReadFile(started).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(testsupport::ReadFile(started), folder + "\n") << "the product did not run in its folder";
  // Opening the installed product makes no request to the link service at all.
  EXPECT_EQ(links_.CountRequests("GET") + links_.CountRequests("HEAD"), 0);
}

TEST_F(InstallerE2eTest, TheCloseButtonOfTheFirstPageAsksBeforeTheInstallerEnds) {
  std::unique_ptr<testsupport::ChildProgram> installer = StartInstaller();
  const std::string window = MainWindow(*installer);
  ASSERT_FALSE(window.empty()) << installer->Output();

  // "否" keeps the installer on its first page.
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn"));
  std::string question = WaitForDialog(*installer);
  ASSERT_FALSE(question.empty()) << installer->Output();
  EXPECT_TRUE(WaitUntilShows(question, kExitTip)) << "another dialog than the exit question";
  ASSERT_TRUE(ClickToClose(question, kExitTip, "cancelBtn"));
  ASSERT_TRUE(WaitUntilGone(question));
  // A one-second Finish is expected to give -1, and the message treats any other result as the
  // installer having ended.
  EXPECT_EQ(installer->Finish(1), -1) << "the installer ended after 否";
  // The first page must still show, checked in the area of the default-install button.
  EXPECT_TRUE(WaitUntilShows(window, kMainMarkup, {}, 0, ControlRect(kMainMarkup, "defaultInstallBtn")));

  // "是" ends it normally.
  ASSERT_TRUE(Click(window, kMainMarkup, "closebtn"));
  question = WaitForDialog(*installer);
  ASSERT_FALSE(question.empty()) << installer->Output();
  ASSERT_TRUE(ClickToClose(question, kExitTip, "okBtn"));
  EXPECT_EQ(installer->Finish(10), 0) << installer->Output();
}

}  // namespace
}  // namespace e2e
