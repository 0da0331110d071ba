// The install flow against a window that writes down what it is told, with the real orchestrator
// downloading from the local link service and running the fixture setup package: a fresh
// installation, a failed download and its retry, a failed setup, the window opening over an
// installed product, the checks that stop an installation, and the progress texts.
#include "flow/install_flow.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "../setup/fixture_programs.h"
#include "analytics/tracker_fixture.h"
#include "fake_install_window.h"
#include "flow/download_failure.h"
#include "flow/progress_text.h"
#include "link_service/link_service.h"
#include "settings/installer_settings.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "utils/detached_process.h"
#include "utils/ini_file.h"
#include "utils/network_probe.h"
#include "utils/text.h"

namespace vemra::tracking {
namespace {

using fixture_programs::ServedPackage;
using testsupport::LinkService;
using testsupport::RunningProgram;

// The dialog expected whenever a check finds the product or its uninstaller running.
const ShownDialog kRunningMessage{kMessageBox1, std::string(kProductRunningText), std::string(kTipCaption)};

// Each test starts a fresh flow on a recording window, with probes that read the fixture's fields,
// so a test can change the network verdict, the free space or the tick count at any point.
class InstallFlowTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Each test runs in its own process; a product id of its own keeps the process checks of tests
    // running side by side apart.
    Settings().ProductId = "lvflow" + std::to_string(getpid());
    Settings().ExeName = "lumetravox_setup.exe";
    // Nothing listens on port 1 of the loopback address, so a download from this default address
    // fails at once.
    Settings().DownloadUrl = "http://127.0.0.1:1/software/226";
    // The probes read the fixture's fields when called rather than copying them now, so tests
    // change them later; `network_` is atomic because the network check runs on a worker.
    probes_.checkNetwork = [this] { return network_.load(); };
    probes_.freeGiB = [this](const std::string&) { return freeGiB_; };
    probes_.tickCount = [this] { return tick_; };
    probes_.readRights = [] { return InstallRights{true, true}; };
  }
  // The flow is destroyed before the tracker is released.
  void TearDown() override {
    flow_.reset();
    ReleaseReportTracker();
  }

  // Created on first use, so a test can set the window, settings and probes before `Initialise`
  // runs; `Reset` drops it so the next call builds a new one.
  CInstallFlow& Flow() {
    if (!flow_) {
      flow_ = std::make_unique<CInstallFlow>(*window_, probes_);
      flow_->Initialise();
    }
    return *flow_;
  }

  // Sends the tracker's reports to the fixture's collector, so `collector_.Records()` shows what
  // the flow reported.
  void StartReporting() {
    TrackerConfig config = InstallerTrackerConfig();
    config.serverUrl = collector_.Url();
    auto impl = std::make_unique<QzTrackerImpl>(config, exeFolder_);
    impl->init();
    SetReportTracker(std::make_shared<QzTrackerWrapper>(std::move(impl)));
  }

  // "task:<name>" and "view:<name>" of everything the collector received, in order.
  std::vector<std::string> ReportedNames() {
    // Releases the tracker before the collector's records are read.
    ReleaseReportTracker();
    std::vector<std::string> names;
    for (const nlohmann::json& record : collector_.Records()) {
      const auto& properties = record["properties"];
      if (properties.contains("qz_task_name"))
        names.push_back("task:" + properties["qz_task_name"].get<std::string>());
      else if (record["event"] == "QzEventView")
        names.push_back("view:" + properties["qz_name"].get<std::string>());
    }
    return names;
  }

  std::string DefaultFolder() const { return std::string(getenv("APPDATA")) + "/lumetra/" + Settings().ProductId; }

  // The installed product of an earlier run: its folder with "uninst.ep", recorded in the store.
  std::string RecordEarlierInstallation(const std::string& program = "") {
    // A separate scratch folder named after this run's product id, holding "uninst.ep" and, when
    // `program` is given, an executable script under the product's program name.
    const std::string folder = testsupport::NewFolder("earlier") + "/" + Settings().ProductId;
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/uninst.ep", "#!/bin/sh\n");
    if (!program.empty()) {
      const std::string path = folder + "/" + ProductProgramName();
      testsupport::WriteFile(path, program);
      chmod(path.c_str(), 0755);
    }
    std::string uninstEp;
    EXPECT_TRUE(RecordInstallation(folder, uninstEp));
    return folder;
  }

  // A new window and flow, as the next start of the installer would have.
  void Reset() {
    flow_.reset();
    window_ = std::make_unique<FakeInstallWindow>();
  }

  // Needs `Flow()` to have been called first, since it uses `flow_` directly; true once the last
  // selected page is `page`.
  bool ReachesPage(int page, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return window_->DeliverUntil(
        *flow_, [&] { return !window_->pages.empty() && window_->pages.back() == page; }, limit);
  }

  // Made up front, so `Flow()` works without a prior `Reset`.
  std::unique_ptr<FakeInstallWindow> window_ = std::make_unique<FakeInstallWindow>();
  FlowProbes probes_;
  std::atomic<uint32_t> network_ = 0;
  double freeGiB_ = 50.0;
  uint32_t tick_ = 1000;
  std::unique_ptr<CInstallFlow> flow_;
};

TEST_F(InstallFlowTest, AFreshInstallationGoesToTheFinishedPageAndRecordsTheProduct) {
  LinkService service;
  service.ServeFile(ServedPackage(), "lumetravox_setup.exe");
  Settings().DownloadUrl = service.Url();
  StartReporting();
  CInstallFlow& flow = Flow();
  EXPECT_EQ(window_->texts[kInstallDirEdit], DefaultFolder());
  EXPECT_FALSE(flow.State().Installed);

  ASSERT_TRUE(flow.StartInstall(flow.DefaultInstallFolder(), true, true));
  ASSERT_TRUE(ReachesPage(kFinishedPage));

  // Only two pages are selected: the progress page at the start and the finished page at the end.
  EXPECT_EQ(window_->pages, (std::vector<int>{kProgressPage, kFinishedPage}));
  EXPECT_EQ(flow.State().PrevPage, kQuickPage);
  // The package prints CRLF; its facts arrive without the line end.
  EXPECT_EQ(flow.State().InstallDir, DefaultFolder());
  EXPECT_EQ(flow.State().ProductExePath, DefaultFolder() + "/lumetravox.exe");
  EXPECT_EQ(flow.State().StartupStyle, 2);
  const InstalledProduct recorded = ReadInstalledProduct();
  EXPECT_EQ(recorded.InstalledDir, DefaultFolder());
  EXPECT_EQ(recorded.OldUninstaller, DefaultFolder() + "/uninst.ep");
  EXPECT_EQ(Utils::ReadProfileString(DefaultFolder() + "/set.ini", "Install", "AppName", ""), Settings().ProductId);
  EXPECT_EQ(window_->progressValues.back(), 100);
  EXPECT_TRUE(window_->completedBar);
  EXPECT_EQ(window_->progressTexts.back(), "正在安装中:100%，请稍候...");
  // The custom-install button is disabled while the installation is being started and enabled
  // again afterwards.
  EXPECT_EQ(window_->enabledLog, (std::vector<std::string>{"customeInstallBtn-", "customeInstallBtn+"}));
  // Both carousel calls come before the finished page's two timers are started.
  EXPECT_EQ(window_->log,
            (std::vector<std::string>{"carousel start", "carousel stop", "timer 10 3000", "timer 11 2147483647"}));
  EXPECT_TRUE(window_->dialogs.empty());
  EXPECT_TRUE(window_->closeRequests.empty());

  const std::vector<std::string> reported = ReportedNames();
  std::vector<std::string> tasks;
  // Only task records are compared; the view records are counted separately below.
  for (const std::string& name : reported)
    if (name.starts_with("task:")) tasks.push_back(name);
  EXPECT_EQ(tasks,
            (std::vector<std::string>{"task:下载器启动", "task:开始下载大包", "task:大包下载完毕", "task:安装成功"}));
  // The view is reported once over the whole installation.
  EXPECT_EQ(std::count(reported.begin(), reported.end(), "view:安装中"), 1);

  // The timers of the finished page.
  flow.OnTimer(kTopShowTimer);
  // After the top-show timer, the finish-close timer ends the window with code 1 and stops its own
  // timer, which has id 11.
  flow.OnTimer(kFinishCloseTimer);
  EXPECT_EQ(window_->closeRequests, (std::vector<int>{1}));
  EXPECT_EQ(window_->log.back(), "stop timer 11");
}

TEST_F(InstallFlowTest, AFailedDownloadReportsItsReasonAndTheRetryInstalls) {
  LinkService service;
  service.ServeFile(ServedPackage(), "lumetravox_setup.exe");
  LinkService::Faults faults;
  // Every GET of the package answers 404 until the answer's `before` clears the faults.
  faults.getStatus = 404;
  service.SetFaults(faults);
  Settings().DownloadUrl = service.Url();
  StartReporting();
  CInstallFlow& flow = Flow();
  // "重新安装" while the service is mended.
  window_->answers.push_back({0, [&] { service.SetFaults({}); }});

  ASSERT_TRUE(flow.StartInstall(flow.DefaultInstallFolder(), true, true));
  ASSERT_TRUE(ReachesPage(kFinishedPage));

  // The failed download shows one dialog, the network tip; the answer 0 queued above retries the
  // installation.
  EXPECT_EQ(window_->dialogs, (std::vector<ShownDialog>{{kNetworkTip, std::nullopt, std::nullopt}}));
  // Page 2, back to the page the installation started from, then the retry's page 2 and success.
  EXPECT_EQ(window_->pages, (std::vector<int>{kProgressPage, kQuickPage, kProgressPage, kFinishedPage}));
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, DefaultFolder());

  ReleaseReportTracker();
  std::vector<std::string> tasks;
  std::string longReason;
  // Collects every task name and the long reason, which is the one starting with "1.code=".
  for (const nlohmann::json& record : collector_.Records()) {
    const auto& properties = record["properties"];
    if (!properties.contains("qz_task_name")) continue;
    tasks.push_back(properties["qz_task_name"]);
    if (properties.contains("qz_reason") && properties["qz_reason"].get<std::string>().starts_with("1.code="))
      longReason = properties["qz_reason"];
  }
  // The downloader start is reported once, but a package download start is reported for each of
  // the two attempts.
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "下载器启动"), 1);
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "开始下载大包"), 2);
  EXPECT_EQ(tasks.back(), "安装成功");
  // 22: libcurl's "the server answered with an error".
  EXPECT_EQ(longReason.substr(0, longReason.find("；3.")), "1.code=22；2.msg=LibCurl");
  EXPECT_NE(longReason.find("；4.缓存读写权限=可读；5.服务器连接状态code=0"), std::string::npos) << longReason;
}

// With the maker's key set, a package without a signature is a failed download whose reason names
// the signature; with a second service, the report of the finished download names the one that
// served it.
TEST_F(InstallFlowTest, AnUnsignedPackageFailsTheDownloadAndTheServingMirrorIsReported) {
  LinkService service;
  service.ServeFile(ServedPackage(), "lumetravox_setup.exe");
  // Two addresses separated by a space: the first is the unreachable loopback port, so the package
  // can only come from the local service.
  Settings().DownloadUrl = "http://127.0.0.1:1/software/226 " + service.Url();
  // A minisign public key; the service serves no signature made with it.
  Settings().SignatureKey = "RWSkw63DD2fW3xkhngjS6EX/BwMCOtOTryXrzk8kbUWbLtlnQ3DO+piJ";
  StartReporting();
  CInstallFlow& flow = Flow();
  // 1 is the "later" answer; the installer stays open because no product is installed.
  window_->answers.push_back({1, {}});  // "稍后再试"
  ASSERT_TRUE(flow.StartInstall(flow.DefaultInstallFolder(), true, true));
  ASSERT_TRUE(window_->DeliverUntil(
      flow, [&] { return !window_->dialogs.empty(); }, std::chrono::seconds(30)));
  // The signature failure is reported as a failed download with its own code, -990.
  EXPECT_EQ(flow.Result().outcome, InstallOutcome::kDownloadFailed);
  EXPECT_TRUE(flow.Result().text.starts_with("1.code=-990；2.msg=安装包签名校验失败；")) << flow.Result().text;
  // No downloaded package is left in the default folder after the signature check fails.
  EXPECT_FALSE(std::filesystem::exists(flow.DefaultInstallFolder() + "/__Package_" + Settings().ProductId + ".exe"));
  Reset();

  // The next start of the installer, without a key.
  Settings().SignatureKey.clear();
  // A new flow with the key cleared, as the next start of the installer would have; the collector
  // keeps the first flow's records.
  CInstallFlow& next = Flow();
  ASSERT_TRUE(next.StartInstall(next.DefaultInstallFolder(), true, true));
  ASSERT_TRUE(ReachesPage(kFinishedPage));
  ReleaseReportTracker();
  // Keyed by task name, so the last record of each name decides its entry.
  std::map<std::string, std::string> servedBy;
  for (const nlohmann::json& record : collector_.Records()) {
    const auto& properties = record["properties"];
    if (properties.contains("qz_task_name")) {
      servedBy[properties["qz_task_name"]] = properties.value(kDownloadServiceProperty, "");
    }
  }
  // Both the finished download and the earlier failure name the local service, the second address,
  // and not the unreachable first one.
  EXPECT_EQ(servedBy["大包下载完毕"], service.Url());
  EXPECT_EQ(servedBy["下载失败原因"], service.Url());
  // Puts back SetUp's address.
  Settings().DownloadUrl = "http://127.0.0.1:1/software/226";
}

TEST_F(InstallFlowTest, ALaterLaterAnswerClosesOnlyOverAnInstalledProduct) {
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed);
    LinkService service;
    service.ServeFile(ServedPackage(), "lumetravox_setup.exe");
    LinkService::Faults faults;
    // The service sends a wrong MD5, so each download fails its check and the dialog opens.
    faults.md5 = LinkService::Md5Segment::kWrong;
    service.SetFaults(faults);
    Settings().DownloadUrl = service.Url();
    // Recorded before `Reset`, so the new flow's `Initialise` finds the installed product.
    if (installed) RecordEarlierInstallation();
    Reset();
    window_->answers.push_back({1, nullptr});  // "稍后再试"
    CInstallFlow& flow = Flow();
    // A new scratch folder on each pass, so the second pass finds nothing left by the first.
    ASSERT_TRUE(flow.StartInstall(testsupport::NewFolder("apps") + "/lumetravox", true, true));
    ASSERT_TRUE(window_->DeliverUntil(
        flow, [&] { return window_->dialogs.size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(window_->pages.back(), kQuickPage);
    // The later answer requests a close with code 1 only over an installed product; otherwise the
    // window stays on the first page.
    EXPECT_EQ(window_->closeRequests, installed ? std::vector<int>{1} : std::vector<int>{});
  }
}

TEST_F(InstallFlowTest, AFailedSetupShowsThePackagesTextAndGoesBackToTheFirstPage) {
  // The fixture package reports a progress of 0.5 and then fails with an error line; each line
  // ends in an escaped CRLF.
  fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\r\\n\nwrite Error=磁盘已满\\r\\n\n");
  LinkService service;
  service.ServeFile(ServedPackage(), "lumetravox_setup.exe");
  Settings().DownloadUrl = service.Url();
  StartReporting();
  CInstallFlow& flow = Flow();
  // Started from the custom page, so that page is the one expected in `PrevPage` afterwards.
  window_->SelectPage(kCustomPage);
  window_->texts[kInstallDirEdit] = testsupport::NewFolder("picked");
  window_->selected[kDesktopShortcutBox] = false;

  ASSERT_TRUE(flow.StartInstall(flow.CustomInstallFolder(), false, true));
  ASSERT_TRUE(window_->DeliverUntil(flow, [&] { return !window_->dialogs.empty(); }));

  EXPECT_EQ(window_->dialogs, (std::vector<ShownDialog>{{kMessageBox2, "磁盘已满", std::string(kTipCaption)}}));
  EXPECT_EQ(window_->pages.back(), kQuickPage);
  EXPECT_EQ(flow.State().PrevPage, kCustomPage);
  // After the failure the bar is back at 0, and the label shows 0% with the default text.
  EXPECT_EQ(window_->ProgressValue(), 0);
  EXPECT_EQ(window_->texts[kProgressLabel], "正在安装中:0%，请稍候...");
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, "");
  // The setup floor stays for the next attempt of this window.
  EXPECT_DOUBLE_EQ(flow.State().SetupCreep, 0.5);

  const std::vector<std::string> reported = ReportedNames();
  EXPECT_EQ(reported.back(), "task:安装失败原因");
  // The failure reason joins the package's code 1000 and its text, with a leading colon.
  EXPECT_EQ(collector_.Records().back()["properties"]["qz_reason"], ":1.code=1000；2.msg=磁盘已满");
}

TEST_F(InstallFlowTest, SetupFailureWithoutTextDuringTheDownloadKeepsTheBar) {
  CInstallFlow& flow = Flow();
  window_->SetProgressValue(45);
  // Status 2004 with an empty text shows the default failure text, while the bar keeps the 45 set
  // above.
  flow.OnInstallStatus(std::make_unique<InstallStatus>(InstallStatus{2004, 2.0, ""}));
  EXPECT_EQ(window_->dialogs, (std::vector<ShownDialog>{{kMessageBox2, "安装失败", std::string(kTipCaption)}}));
  EXPECT_EQ(window_->ProgressValue(), 45);
  EXPECT_EQ(window_->pages.back(), kQuickPage);
}

TEST_F(InstallFlowTest, TheInstalledProductDialogDecidesWhatHappens) {
  // The product writes the folder it was started in beside itself.
  const std::string folder = RecordEarlierInstallation("#!/bin/sh\npwd > \"$0.cwd\"\n");
  const std::string program = folder + "/" + ProductProgramName();

  {  // "打开软件": the product starts in its folder and the installer closes.
    // 1 answers the installed-product dialog with its open-the-product button.
    window_->answers.push_back({1, nullptr});
    CInstallFlow& flow = Flow();
    EXPECT_TRUE(flow.State().Installed);
    EXPECT_EQ(window_->texts[kInstallDirEdit], folder);
    flow.OfferInstalledProduct();
    EXPECT_EQ(window_->dialogs, (std::vector<ShownDialog>{{kInstalledPathTip, std::nullopt, std::nullopt}}));
    EXPECT_EQ(flow.State().ProductExePath, program);
    EXPECT_EQ(window_->closeRequests, std::vector<int>{1});
    // Polls for up to 200 × 20 ms = 4 s, since the product runs as a separate process and writes
    // its file on its own time.
    for (int i = 0; i < 200 && testsupport::ReadFile(program + ".cwd").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testsupport::ReadFile(program + ".cwd"), folder + "\n");
    // Opening the product queues nothing for the window.
    EXPECT_EQ(window_->Queued(), 0u);
  }
  {  // "安装最新版本": an installation into the installed folder begins.
    Reset();
    // 0 starts an installation. It is only queued, as one install notice with value 1, and this
    // test does not deliver it.
    window_->answers.push_back({0, nullptr});
    Flow().OfferInstalledProduct();
    EXPECT_TRUE(window_->closeRequests.empty());
    EXPECT_EQ(flow_->State().InstallDir, folder);
    EXPECT_EQ(window_->QueuedNotices(FlowNotice::kInstall), std::vector<uint32_t>{1});
  }
  {  // Closed with its close button: the installer closes, nothing starts.
    Reset();
    // 2 is the value of a dialog closed with its close button.
    window_->answers.push_back({2, nullptr});
    Flow().OfferInstalledProduct();
    EXPECT_EQ(window_->closeRequests, std::vector<int>{1});
    EXPECT_EQ(window_->Queued(), 0u);
    EXPECT_EQ(flow_->State().InstallDir, "");
  }
}

TEST_F(InstallFlowTest, AProductRunningOverTheInstalledOneEndsTheInstallerWithoutTheDialog) {
  RecordEarlierInstallation();
  // A process under the product's program name stays alive for the rest of the test.
  RunningProgram product(ProductProgramName());
  window_->answers.push_back({0, nullptr});  // would start an installation if the dialog opened
  Flow().OfferInstalledProduct();
  // Only the running-product message is shown; the installed-product dialog never opens, so the
  // queued answer 0 goes to this message instead.
  EXPECT_EQ(window_->dialogs, std::vector<ShownDialog>{kRunningMessage});
  EXPECT_EQ(window_->closeRequests, std::vector<int>{1});
  EXPECT_EQ(window_->Queued(), 0u);
}

TEST_F(InstallFlowTest, EveryCheckThatStopsAnInstallationSaysWhy) {
  const std::string file = testsupport::NewFolder("plain") + "/a file";
  testsupport::WriteFile(file, "x");
  // One stop condition with what it must show: the dialogs, the close requests and the enable log.
  // `installed` forces the flow's state, and `runningName` names a process kept alive for the
  // case.
  struct Case {
    const char* what;
    bool installed;
    std::string runningName;  // empty: nothing runs
    std::string folder;
    double freeGiB;
    std::vector<ShownDialog> dialogs;
    std::vector<int> closeRequests;
    std::vector<std::string> enabled;
  };
  const std::string folder = testsupport::NewFolder("apps") + "/lumetravox";
  // A running program stops the installation without touching the install button, and closes the
  // installer except when only the uninstaller copy runs and nothing is installed. Every folder or
  // space problem toggles the install button and keeps the window open. 0.0 GiB stands for free
  // space that could not be measured.
  const std::vector<Case> cases = {
      {"uninstaller copy runs", false, RunningUninstallerName(), folder, 50, {kRunningMessage}, {}, {}},
      {"uninstaller copy runs over an installed product",
       true,
       RunningUninstallerName(),
       folder,
       50,
       {kRunningMessage},
       {1},
       {}},
      {"product runs", false, ProductProgramName(), folder, 50, {kRunningMessage}, {1}, {}},
      {"folder under a file",
       false,
       "",
       file + "/lumetravox",
       50,
       {{kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      {"empty folder",
       false,
       "",
       "",
       50,
       {{kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      // The package's command line can't carry a quote, and a line break would be recorded as two.
      {"folder with a double quote",
       false,
       "",
       folder + "/quo\"te",
       50,
       {{kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      {"folder with a line break",
       false,
       "",
       folder + "/two\nlines",
       50,
       {{kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      {"folder with a tab",
       false,
       "",
       folder + "/a\tb",
       50,
       {{kMessageBox2, std::string(kInvalidPathText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      {"0.9 GiB free",
       false,
       "",
       folder,
       0.9,
       {{kMessageBox2, std::string(kLowSpaceText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
      {"free space unknown",
       false,
       "",
       folder,
       0.0,
       {{kMessageBox2, std::string(kLowSpaceText), std::string(kTipCaption)}},
       {},
       {"customeInstallBtn-", "customeInstallBtn+"}},
  };
  // `running` lives only for its pass, so each case's process has ended before the next case
  // starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<RunningProgram> running;
    if (!c.runningName.empty()) running = std::make_unique<RunningProgram>(c.runningName);
    Reset();
    // Set before `Flow()`, which reads `freeGiB_` through the probe each time it is called.
    freeGiB_ = c.freeGiB;
    CInstallFlow& flow = Flow();
    // Forces the installed state the case needs without recording an earlier installation on disk.
    if (c.installed) const_cast<InstallRunState&>(flow.State()).Installed = true;
    window_->SelectPage(kCustomPage);
    // Each check refuses the start at once: no page change, nothing queued.
    EXPECT_FALSE(flow.StartInstall(c.folder, true, true));
    EXPECT_EQ(window_->dialogs, c.dialogs);
    EXPECT_EQ(window_->closeRequests, c.closeRequests);
    EXPECT_EQ(window_->enabledLog, c.enabled);
    EXPECT_EQ(window_->pages, std::vector<int>{kCustomPage});
    EXPECT_EQ(window_->Queued(), 0u);
    // A folder with a quote, line break or tab must not even be created.
    if (c.folder.find_first_of("\"\n\t") != std::string::npos) {
      EXPECT_FALSE(testsupport::Exists(c.folder));
    }
  }
}

// The retries after a failed download, for each download type: "重新安装" downloads again with the
// same downloader kind, and "稍后再试" followed by an installation into another folder downloads
// into that folder and runs the package from there.
class RetryFlowTest : public InstallFlowTest, public testing::WithParamInterface<int> {
 protected:
  // Every request fails with 500 until a test clears the faults; the download type under test
  // comes from the parameter.
  void SetUp() override {
    InstallFlowTest::SetUp();
    Settings().DownloadType = GetParam();
    service_.ServeFile(ServedPackage(), "lumetravox_setup.exe");
    LinkService::Faults faults;
    faults.getStatus = 500;
    service_.SetFaults(faults);
    Settings().DownloadUrl = service_.Url();
  }
  void TearDown() override {
    InstallFlowTest::TearDown();
    // Puts back the download type SetUp's settings use elsewhere.
    Settings().DownloadType = 1;
  }
  LinkService service_;
};

// The retry must reach the finished page and record the product with the same download type that
// failed.
TEST_P(RetryFlowTest, InstallAgainAfterAFailedDownloadInstalls) {
  window_->answers.push_back({0, [&] { service_.SetFaults({}); }});  // "重新安装", the service mended
  CInstallFlow& flow = Flow();
  ASSERT_TRUE(flow.StartInstall(flow.DefaultInstallFolder(), true, true));
  ASSERT_TRUE(ReachesPage(kFinishedPage, std::chrono::seconds(60)));
  EXPECT_EQ(window_->pages, (std::vector<int>{kProgressPage, kQuickPage, kProgressPage, kFinishedPage}));
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, DefaultFolder());
  EXPECT_EQ(flow.Result().outcome, InstallOutcome::kInstalled);
}

TEST_P(RetryFlowTest, LaterThenAnotherFolderInstallsIntoThatFolder) {
  // The failed download's dialog is answered "later", leaving the flow ready for a new start.
  window_->answers.push_back({1, nullptr});  // "稍后再试"
  CInstallFlow& flow = Flow();
  const std::string first = testsupport::NewFolder("first") + "/lumetravox";
  ASSERT_TRUE(flow.StartInstall(first, true, true));
  ASSERT_TRUE(window_->DeliverUntil(
      flow, [&] { return window_->dialogs.size() == 1; }, std::chrono::seconds(60)));

  // Mended only after the first attempt has failed and its dialog was answered.
  service_.SetFaults({});
  const std::string second = testsupport::NewFolder("second") + "/lumetravox";
  // The same flow starts again with another folder; the package must now be downloaded into and
  // run from `second`.
  ASSERT_TRUE(flow.StartInstall(second, true, true));
  ASSERT_TRUE(ReachesPage(kFinishedPage, std::chrono::seconds(60)));
  EXPECT_TRUE(testsupport::Exists(second + "/lumetravox.exe"));
  EXPECT_TRUE(IsSameFolder(ReadInstalledProduct().InstalledDir, second));
  // Nothing was downloaded into or installed in the folder of the failed attempt.
  EXPECT_FALSE(testsupport::Exists(first + "/__Package_lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(first + "/lumetravox.exe"));
}

// Names the instances Type1, Type2 and Type3.
INSTANTIATE_TEST_SUITE_P(DownloadTypes, RetryFlowTest, testing::Values(1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

// The probes after a failed download take seconds: they run on a worker, and the window thread is
// free (painting, answering) until they have answered; only then does the dialog open.
TEST_F(InstallFlowTest, TheProbesAfterAFailedDownloadLeaveTheWindowThreadFree) {
  std::mutex mutex;
  std::condition_variable changed;
  bool answer = false;
  // Blocks for up to 20 s, until `answer` is set below, standing in for a slow network probe.
  probes_.checkNetwork = [&]() -> uint32_t {
    // Held until the test lets go (bounded, so that a flow that waits here fails instead of hanging).
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return answer; });
    return Utils::kConnectivityIpv4Internet;
  };
  window_->answers.push_back({1, nullptr});  // "稍后再试"
  CInstallFlow& flow = Flow();
  // Nothing listens at the default test address: the download fails at once.
  ASSERT_TRUE(flow.StartInstall(testsupport::NewFolder("apps") + "/lumetravox", true, true));
  // True once a status with the download failure code has been handed to the flow.
  const auto failureDelivered = [&] {
    return std::find(window_->statusCodes.begin(), window_->statusCodes.end(), DL_CODE_FAIL) !=
           window_->statusCodes.end();
  };
  ASSERT_TRUE(window_->DeliverUntil(flow, failureDelivered, std::chrono::seconds(30)));
  // The window thread is back while the probe still waits: no dialog yet, nothing concluded.
  EXPECT_TRUE(window_->dialogs.empty());
  // The outcome stays pending while the probe is held, even though the failure has already been
  // delivered.
  EXPECT_EQ(flow.Result().outcome, InstallOutcome::kPending);
  {
    std::lock_guard lock(mutex);
    answer = true;
  }
  // Releasing the probe lets the worker finish; its answer then reaches the window queue and opens
  // the dialog.
  changed.notify_all();
  ASSERT_TRUE(window_->DeliverUntil(
      flow, [&] { return !window_->dialogs.empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(window_->dialogs, (std::vector<ShownDialog>{{kNetworkTip, std::nullopt, std::nullopt}}));
  EXPECT_EQ(flow.Result().outcome, InstallOutcome::kDownloadFailed);
  EXPECT_TRUE(flow.Result().text.starts_with("1.code=")) << flow.Result().text;
}

TEST_F(InstallFlowTest, TheNetworkCheckRunsOnItsWorkerAndCanStopTheInstallation) {
  // Turns on the network check before a start; it is switched off again at the end of the test.
  Settings().IsCheckNet = true;
  CInstallFlow& flow = Flow();
  // A verdict flag saying there is no internet, with only a local network: this must stop the
  // installation with the poor-network message.
  network_ = Utils::kVerdictNotOnInternet | Utils::kConnectivityIpv4LocalNetwork;
  const std::string folder = testsupport::NewFolder("apps") + "/lumetravox";
  ASSERT_TRUE(flow.StartInstall(folder, true, true));
  ASSERT_TRUE(window_->DeliverUntil(
      flow, [&] { return !window_->dialogs.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(window_->dialogs,
            (std::vector<ShownDialog>{{kMessageBox2, std::string(kPoorNetworkText), std::string(kTipCaption)}}));
  // No page was ever selected: the check stopped the start before the progress page.
  EXPECT_TRUE(window_->pages.empty());
  EXPECT_EQ(window_->enabledLog, (std::vector<std::string>{"customeInstallBtn-", "customeInstallBtn+"}));

  // A second check joins the first worker; this one has no objection and the installation starts.
  network_ = Utils::kConnectivityIpv4Internet;
  ASSERT_TRUE(flow.StartInstall(folder, true, true));
  ASSERT_TRUE(window_->DeliverUntil(
      flow, [&] { return !window_->pages.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(window_->pages, std::vector<int>{kProgressPage});
  // The second start opened no further dialog.
  EXPECT_EQ(window_->dialogs.size(), 1u);
  Settings().IsCheckNet = false;
}

TEST_F(InstallFlowTest, ProgressTextsFollowTheDownloadTimeAndTheSkinsFormat) {
  CInstallFlow& flow = Flow();
  // Hands a status straight to the flow, bypassing the queue.
  auto status = [&](int32_t code, double value) {
    flow.OnInstallStatus(std::make_unique<InstallStatus>(InstallStatus{code, value, ""}));
  };
  status(1002, 0.5);  // no download start yet: the stopwatch is not running
  tick_ = 5000;
  status(1001, 1.0);
  // 60000 ms after the download start the text is still the plain one; at 61000 ms, two lines
  // below, it switches to the patient text.
  tick_ = 5000 + 60000;
  status(1002, 0.5);
  tick_ = 5000 + 61000;
  status(1002, 0.6);
  // The tick counter wraps; the elapsed time stays right.
  tick_ = 0xFFFFF000;
  status(1001, 1.0);
  // In 32-bit unsigned arithmetic 0x00010000 − 0xFFFFF000 = 0x11000 = 69632 ms, more than a
  // minute, so the patient text shows with 70%.
  tick_ = 0x00010000;
  status(1002, 1.0);
  window_->userData[kProgressLabel] = "进度 %d%% %s";  // a second conversion: never used
  status(1002, 0.1);
  // A valid single-integer format; the setup status 2002 with report 0.0 gives 74, as the first
  // row of the SetupPercent table does, printed as "074".
  window_->userData[kProgressLabel] = "进度 %03d%%";
  status(2002, 0.0);
  EXPECT_EQ(window_->progressTexts, (std::vector<std::string>{
                                        "正在安装中:35%，请稍候...",
                                        "正在安装中:35%，请稍候...",
                                        "正在安装中:42%，请耐心等待...",
                                        "正在安装中:70%，请耐心等待...",
                                        "正在安装中:6%，请耐心等待...",  // 0.1 × 0.7 × 100 lies just below 7
                                        "进度 074%",
                                    }));
  EXPECT_EQ(window_->progressValues, (std::vector<int>{35, 35, 42, 70, 6, 74}));
}

TEST(ProgressText, PercentagesAndFloorsOfBothPhases) {
  struct Case {
    double scale;
    std::vector<double> setupReports;
    std::vector<int> percents;
    double creepAfter;
  };
  // Every row fits percent = scale × 100 + creep × (100 − scale × 100), truncated and kept within
  // 0 to 100. For example, a scale of 0.7 with a creep of 0.15 gives 70 + 0.15 × 30 = 74.5, so 74;
  // a creep of 0.95 gives 98.5, so 98. Reports of no progress raise the floor step by step up to
  // 0.95, and a lower report never lowers it.
  const Case cases[] = {
      {0.7, {0.0, 0.3, 1.0}, {74, 78, 100}, 1.0},
      {0.7, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {74, 78, 83, 88, 92, 97, 98, 98}, 0.95},
      {0.7, {0.9, 0.2}, {97, 98}, 0.95},
      {0.0, {0.5}, {50}, 0.5},
      {1.5, {0.5}, {100}, 0.5},           // a scale beyond 1 stays on the bar
      {0.7, {std::nan("")}, {74}, 0.15},  // a report that is not a number keeps the floor
      {std::nan(""), {0.5}, {0}, 0.5},
  };
  for (const Case& c : cases) {
    // The floor starts at 0 for each case and carries from one report to the next within it.
    double creep = 0.0;
    std::vector<int> percents;
    for (const double report : c.setupReports) percents.push_back(SetupPercent(report, c.scale, creep));
    EXPECT_EQ(percents, c.percents) << "scale " << c.scale;
    EXPECT_DOUBLE_EQ(creep, c.creepAfter) << "scale " << c.scale;
  }
  // The download phase is truncated (0.999 gives 99) and clamped: negative and NaN reports give 0,
  // and overshoot gives 100.
  EXPECT_EQ(DownloadPercent(0.5, 0.7), 35);
  EXPECT_EQ(DownloadPercent(1.0, 0.7), 70);
  EXPECT_EQ(DownloadPercent(0.999, 1.0), 99);
  EXPECT_EQ(DownloadPercent(-0.2, 0.7), 0);
  EXPECT_EQ(DownloadPercent(std::nan(""), 0.7), 0);
  EXPECT_EQ(DownloadPercent(5.0, 0.7), 100);
}

TEST(ProgressText, OnlyASkinFormatWithOneIntegerConversionIsUsed) {
  struct Case {
    std::string format;
    bool patient;
    std::string expected;
  };
  const std::string longFormat = std::string(300, 'x') + "%d";
  // Any format other than exactly one plain %d, with %% allowed, falls back to the default text.
  // The long format is accepted, but its output is cut to 249 characters, so the number after the
  // 300 x's never appears.
  const Case cases[] = {
      {"", false, "正在安装中:42%，请稍候..."},
      {"", true, "正在安装中:42%，请耐心等待..."},
      {"安装 %d%%", false, "安装 42%"},
      {"%s", false, "正在安装中:42%，请稍候..."},
      {"%n%d", false, "正在安装中:42%，请稍候..."},
      {"%d%d", true, "正在安装中:42%，请耐心等待..."},
      {"%ld", false, "正在安装中:42%，请稍候..."},
      {"%300d", false, "正在安装中:42%，请稍候..."},
      {"100%", false, "正在安装中:42%，请稍候..."},
      {longFormat, false, std::string(249, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.format, 42, c.patient), c.expected) << c.format;
}

TEST(DownloadFailure, TheLongReasonNamesCodeMessageSpaceRightsAndNetwork) {
  EXPECT_EQ(FormatLongDownloadReason(-998, "LibCurl", 12.5, true, 0),
            "1.code=-998；2.msg=LibCurl；3.缓存磁盘容量=12.50G；4.缓存读写权限=可读；5.服务器连接状态code=0");
  // The code 7.9 is written as 7, the message's percent signs are copied as they are, and the
  // network status 0x20000 is written in decimal as 131072.
  EXPECT_EQ(FormatLongDownloadReason(7.9, "%s%n", 0, false, 0x20000),
            "1.code=7；2.msg=%s%n；3.缓存磁盘容量=0.00G；4.缓存读写权限=无权限；5.服务器连接状态code=131072");
  // A 300-character message is cut so that the whole reason is 199 code points long.
  const std::string cut = FormatLongDownloadReason(1, std::string(300, 'm'), 1, true, 0);
  EXPECT_EQ(Utils::CodePointCount(cut), 199u);
}

TEST(DownloadFailure, TheWriteProbeDeletesAnOldPackageOrCreatesAndRemovesOne) {
  const std::string folder = testsupport::NewFolder("pkg");
  const std::string package = folder + "/__Package_lumetravox.exe";
  // With no package present, one is created and removed again; an old one is deleted.
  EXPECT_TRUE(ProbePackageWritable(package));
  EXPECT_FALSE(testsupport::Exists(package));
  testsupport::WriteFile(package, "old");
  EXPECT_TRUE(ProbePackageWritable(package));
  EXPECT_FALSE(testsupport::Exists(package));
  // A folder that does not exist makes the probe fail.
  EXPECT_FALSE(ProbePackageWritable(folder + "/missing/__Package_lumetravox.exe"));
}

TEST_F(InstallFlowTest, OpeningTheProductUsesOnlyWebAddressesAndAProgramThatExists) {
  CInstallFlow& flow = Flow();
  // Each fact ends in "\r", as the package's CRLF lines would. 3001 sets the product program and
  // 3004 the address to open.
  auto fact = [&](int32_t code, const std::string& text) {
    flow.OnInstallStatus(std::make_unique<InstallStatus>(InstallStatus{code, 0.0, text + "\r"}));
  };
  const std::string folder = testsupport::NewFolder("product");
  const std::string program = folder + "/lumetravox.exe";
  testsupport::WriteFile(program, "#!/bin/sh\ntouch \"$0.started\"\n");
  chmod(program.c_str(), 0755);
  fact(3001, program);
  // Only the https address is opened; the file address, the one starting with an option and the
  // malformed one are all refused.
  for (const std::string& address : {std::string("https://example.invalid/welcome"), std::string("file:///etc/passwd"),
                                     std::string("-x http://a"), std::string("http:/")}) {
    fact(3004, address);
    flow.OpenProduct();
  }
  EXPECT_EQ(window_->addresses, std::vector<std::string>{"https://example.invalid/welcome"});
  // Each of the four `OpenProduct` calls waits 100 ms once, whether or not its address was opened.
  EXPECT_EQ(std::count(window_->log.begin(), window_->log.end(), "wait 100"), 4);
  // Polls for up to 4 s for the product script to leave its marker file.
  for (int i = 0; i < 200 && !testsupport::Exists(program + ".started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(testsupport::Exists(program + ".started"));

  // The finished page's button opens the product only when it starts on request.
  window_->log.clear();
  fact(3001, folder + "/missing.exe");
  flow.OnOpenProductClicked();
  // With the program missing, the finished page's button starts nothing and logs nothing, but
  // still closes the installer.
  EXPECT_TRUE(window_->log.empty());
  EXPECT_EQ(window_->closeRequests, std::vector<int>{1});
}

}  // namespace
}  // namespace vemra::tracking
