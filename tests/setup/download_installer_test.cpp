// The orchestrator end to end, without a window: the old uninstaller, the download from the local
// link service, and the fixture setup package, each a real process or server.
#include "setup/download_installer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fixture_programs.h"
#include "link_service/link_service.h"
#include "status_recorder.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/work_folder.h"

namespace {

using namespace fixture_programs;

// An installed old version: its folder with the fixture uninstaller as "uninst.ep".
std::string InstallOldVersion() {
  const std::string folder = testsupport::NewFolder("programs") + "/Old lumetravox";
  std::filesystem::create_directories(folder);
  const std::string uninstaller = folder + "/uninst.ep";
  std::filesystem::copy_file(kUninstaller, uninstaller);
  testsupport::WriteFile(folder + "/lumetravox.exe", "old");
  return uninstaller;
}

TEST(DownloadInstallerTest, PackagePathIsInTheInstallFolder) {
  CDownloadInstaller orchestrator([](int32_t, double, const std::string&) {}, InstallOptions{}, "", "", "", true, true,
                                  true);
  orchestrator.SetParams("http://127.0.0.1:1/software/226", "ignored", "", "/opt/Apps/Product", true, false, true,
                         true);
  EXPECT_EQ(orchestrator.GetPackagePath(), "/opt/Apps/Product/__Package_lumetravox.exe");
}

TEST(DownloadInstallerTest, UninstallerRunsAsACopyInTheWorkingFolder) {
  const std::string record = RecordInvocation("LUMETRAVOX_UNINSTALL_RECORD");
  UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", "write State=Fail\\n\n");
  const std::string oldUninstaller = InstallOldVersion();
  StatusRecorder recorder;
  {
    CDownloadInstaller orchestrator(recorder.Callback(), InstallOptions{}, "", "", "", true, true, true);
    orchestrator.SetParams("http://127.0.0.1:1/software/226", "", oldUninstaller,
                           testsupport::NewFolder("apps") + "/lumetravox", true, true, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder.WaitFor(5005));
  }
  const std::string copy = Utils::GetTempWorkDir() + "lumetravox_un_asa.exe";
  const Invocation invocation = ReadInvocation(record);
  ASSERT_GE(invocation.arguments.size(), 7u);
  EXPECT_EQ(invocation.arguments[0], copy);
  EXPECT_EQ(invocation.arguments[5] + " " + invocation.arguments[6],
            "_?=" + oldUninstaller.substr(0, oldUninstaller.rfind('/')));
  struct stat info;
  ASSERT_EQ(stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(DownloadInstallerTest, UninstallerFailureStopsTheChain) {
  struct Case {
    const char* script;
    std::vector<Status> statuses;
  };
  const Case cases[] = {
      {"write State=Fail\\n\n", {{5002, 0.0, ""}, {5005, 0.0, "安装包卸载失败"}}},
      {"write Error=文件被占用\\n\n", {{5002, 0.0, ""}, {5005, 0.0, "文件被占用"}}},
  };
  for (const Case& c : cases) {
    UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", c.script);
    StatusRecorder recorder;
    {
      CDownloadInstaller orchestrator(recorder.Callback(), InstallOptions{}, "", "", "", true, true, true);
      orchestrator.SetParams("http://127.0.0.1:1/software/226", "", InstallOldVersion(),
                             testsupport::NewFolder("apps") + "/lumetravox", true, true, true, true);
      orchestrator.Start();
      ASSERT_TRUE(recorder.WaitFor(5005));
    }
    // Destruction waited for every worker: whatever was going to be reported has been.
    EXPECT_EQ(recorder.Statuses(), c.statuses) << c.script;
  }
}

TEST(DownloadInstallerTest, UnsafeWorkingFolderMeansNoUninstallerRuns) {
  // Someone planted a link where the working folder belongs: the copy is never made or run.
  const std::string elsewhere = testsupport::NewFolder("planted");
  for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
    ASSERT_EQ(symlink(elsewhere.c_str(), (getenv(folder) + std::string("/") + Utils::kTempWorkDirName).c_str()), 0);
  const std::string record = RecordInvocation("LUMETRAVOX_UNINSTALL_RECORD");

  StatusRecorder recorder;
  {
    CDownloadInstaller orchestrator(recorder.Callback(), InstallOptions{}, "", "", "", true, true, true);
    orchestrator.SetParams("http://127.0.0.1:1/software/226", "", InstallOldVersion(),
                           testsupport::NewFolder("apps") + "/lumetravox", true, true, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder.WaitFor(5004));
  }
  EXPECT_EQ(recorder.Statuses(), (std::vector<Status>{{5004, 1.0, "可执行卸载文件不存在"}}));
  EXPECT_FALSE(testsupport::Exists(record));
  EXPECT_FALSE(testsupport::Exists(elsewhere + "/lumetravox_un_asa.exe"));
}

// The owner of an orchestrator that a user closes: what it heard before closing, and anything it
// heard afterwards, which must be nothing (the window that owns it is going away).
class ClosingOwner {
 public:
  DownloadCallback Callback() {
    return [this](int32_t code, double value, const std::string& text) {
      (closing_ ? afterClose_ : beforeClose_).Callback()(code, value, text);
    };
  }
  // Destroys the orchestrator as the closing window does.
  void Close(std::unique_ptr<CDownloadInstaller>& orchestrator) {
    closing_ = true;
    orchestrator.reset();
  }
  StatusRecorder& Before() { return beforeClose_; }
  std::vector<Status> After() const { return afterClose_.Statuses(); }

 private:
  std::atomic<bool> closing_{false};
  StatusRecorder beforeClose_;
  StatusRecorder afterClose_;
};

TEST(DownloadInstallerTest, ClosedWhileUninstallingReportsNothingMoreAndStartsNoDownload) {
  UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", "write Progress=0.5\\n\npause 400\nwrite State=Success\\n\n");
  const std::string installFolder = testsupport::NewFolder("apps") + "/lumetravox";
  ClosingOwner owner;
  auto orchestrator =
      std::make_unique<CDownloadInstaller>(owner.Callback(), InstallOptions{}, "", "", "", true, true, true);
  orchestrator->SetParams("http://127.0.0.1:1/software/226", "", InstallOldVersion(), installFolder, true, true, true,
                          true);
  orchestrator->Start();
  ASSERT_TRUE(owner.Before().WaitFor(Status{5002, 0.5, ""}));
  owner.Close(orchestrator);
  EXPECT_EQ(owner.Before().Statuses(), (std::vector<Status>{{5002, 0.0, ""}, {5002, 0.5, ""}}));
  EXPECT_EQ(owner.After(), std::vector<Status>{});
  // The download would have made the install folder first.
  EXPECT_FALSE(testsupport::Exists(installFolder));
}

// Download statuses without the progress reports, whose number depends on timing.
std::vector<Status> WithoutDownloadProgress(const std::vector<Status>& statuses) {
  std::vector<Status> kept;
  for (const Status& status : statuses)
    if (status.code != 1002) kept.push_back(status);
  return kept;
}

// One installation through the orchestrator against the local link service, per download type and
// per form of the package (a compiled program or a script).
struct Installation {
  int type;
  PackageForm form;
};

void PrintTo(const Installation& installation, std::ostream* out) {
  *out << "type " << installation.type << ", " << PackageFormName(installation.form);
}

std::string InstallationName(const testing::TestParamInfo<Installation>& info) {
  return "Type" + std::to_string(info.param.type) + PackageFormName(info.param.form);
}

// Every download type, each with every form of package.
std::vector<Installation> EveryInstallation(std::vector<int> types) {
  std::vector<Installation> installations;
  for (const int type : types)
    for (const PackageForm form : kEveryPackageForm) installations.push_back({type, form});
  return installations;
}

class OrchestratorTest : public testing::TestWithParam<Installation> {
 protected:
  int Type() const { return GetParam().type; }

  void SetUp() override {
    // Loopback only: a proxy of the machine must not see these requests.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    options_.downloadType = Type();
    servedPackage_ = ServedPackage(1536 * 1024, GetParam().form);
    service_.ServeFile(servedPackage_, "lumetravox_setup.exe");
    installFolder_ = testsupport::NewFolder("apps") + "/Vemra Apps/lumetravox";
  }

  // Starts the orchestrator and waits until `lastCode` has been reported; the orchestrator is then
  // destroyed, which waits for every worker.
  void RunInstallation(const std::string& oldUninstaller, int32_t lastCode) {
    CDownloadInstaller orchestrator(recorder_.Callback(), options_, "", "", "", true, true, true);
    orchestrator.SetParams(service_.Url(), "", oldUninstaller, installFolder_, true, false, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder_.WaitFor(lastCode, std::chrono::seconds(60)));
  }

  std::string PackagePath() const { return installFolder_ + "/__Package_lumetravox.exe"; }

  testsupport::LinkService service_;
  StatusRecorder recorder_;
  InstallOptions options_;
  std::string installFolder_;
  std::string servedPackage_;
};

TEST_P(OrchestratorTest, UninstallDownloadAndSetupInstallTheProduct) {
  const std::string oldUninstaller = InstallOldVersion();
  const std::string oldFolder = oldUninstaller.substr(0, oldUninstaller.rfind('/'));
  // The owner hears of the result before the package file is deleted.
  bool packageThereAtResult = false;
  DownloadCallback record = recorder_.Callback();
  {
    CDownloadInstaller orchestrator(
        [&](int32_t code, double value, const std::string& text) {
          if (code == 2003) packageThereAtResult = testsupport::Exists(PackagePath());
          record(code, value, text);
        },
        options_, "", "", "", true, true, true);
    orchestrator.SetParams(service_.Url(), "", oldUninstaller, installFolder_, true, false, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder_.WaitFor(2003, std::chrono::seconds(60)));
  }

  const std::string downloadText = Type() == 2 ? "URLDownloadToFile" : "LibCurl";
  const std::vector<Status> expected = {
      {5002, 0.0, ""},
      {5002, 0.5, ""},
      {5002, 1.0, ""},
      {5003, 0.0, ""},
      {1001, 1.0, ""},
      {1003, 0.0, downloadText},
      {2001, 0.0, ""},
      {2002, 0.0, ""},
      {2002, 0.25, ""},
      {3000, 0.0, installFolder_ + "\r"},
      {3001, 0.0, installFolder_ + "/lumetravox.exe\r"},
      {3003, 0.0, installFolder_ + "/uninst.ep\r"},
      {3005, 2.0, ""},
      {2002, 1.0, ""},
      {2003, 0.0, ""},
  };
  EXPECT_EQ(WithoutDownloadProgress(recorder_.Statuses()), expected);
  for (const Status& status : recorder_.Statuses()) {
    if (status.code == 1002) {
      EXPECT_GT(status.value, 0.0);
      EXPECT_LE(status.value, 1.0);
    }
  }

  EXPECT_FALSE(testsupport::Exists(oldFolder));
  struct stat info;
  ASSERT_EQ(stat((installFolder_ + "/lumetravox.exe").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/uninst.ep"));
  EXPECT_TRUE(packageThereAtResult);
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
}

TEST_P(OrchestratorTest, WithoutAnOldVersionTheDownloadStartsAtOnce) {
  RunInstallation("", 2003);
  const std::vector<int32_t> codes = recorder_.Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 1001);
  EXPECT_EQ(codes.back(), 2003);
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
}

TEST_P(OrchestratorTest, SetupFailureDeletesThePackage) {
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\r\\n\nwrite Error=磁盘已满\\r\\n\n");
  RunInstallation("", 2004);
  const std::vector<Status> statuses = WithoutDownloadProgress(recorder_.Statuses());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), (Status{2004, 1000.0, "磁盘已满\r"}));
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
}

// Closing mid-transfer stops the transfer at once (the server holds the rest back until long after)
// and tells the owner nothing more: above all no 1004, which the window would report as a failed
// download.
TEST_P(OrchestratorTest, ClosedWhileDownloadingStopsTheTransferAndReportsNothingMore) {
  testsupport::LinkService::Faults faults;
  faults.stallAfterBytes = 256 * 1024;
  service_.SetFaults(faults);
  ClosingOwner owner;
  auto orchestrator = std::make_unique<CDownloadInstaller>(owner.Callback(), options_, "", "", "", true, true, true);
  orchestrator->SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  orchestrator->Start();
  ASSERT_TRUE(service_.WaitForStall(std::chrono::seconds(30)));

  // A safety net only: should destruction wait for the transfer, the release lets it finish.
  std::mutex mutex;
  std::condition_variable closed;
  bool done = false;
  bool releasedBeforeClosed = false;
  std::thread releaser([&] {
    std::unique_lock lock(mutex);
    if (!closed.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
      releasedBeforeClosed = true;
      service_.ReleaseStalls();
    }
  });
  owner.Close(orchestrator);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  closed.notify_all();
  releaser.join();

  EXPECT_FALSE(releasedBeforeClosed) << "closing waited for the stalled transfer";
  for (const Status& status : owner.After())
    EXPECT_EQ(status.code, 1002) << "only a progress report already on its way may follow the close";
  for (const Status& status : owner.Before().Statuses()) EXPECT_LT(status.code, 1003);
  EXPECT_FALSE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
}

// Closing during setup waits for the package, which finishes its work and whose file is deleted,
// but its statuses no longer reach the owner.
TEST_P(OrchestratorTest, ClosedWhileSettingUpWaitsForThePackageAndReportsNothingMore) {
  UseScenario("LUMETRAVOX_SETUP_SCENARIO",
              "write Progress=0.5\\n\npause 400\ninstall\nwrite Progress=1\\nState=Success\\n\n");
  ClosingOwner owner;
  auto orchestrator = std::make_unique<CDownloadInstaller>(owner.Callback(), options_, "", "", "", true, true, true);
  orchestrator->SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  orchestrator->Start();
  ASSERT_TRUE(owner.Before().WaitFor(Status{2002, 0.5, ""}, std::chrono::seconds(60)));
  owner.Close(orchestrator);

  const std::vector<Status> before = owner.Before().Statuses();
  ASSERT_GE(before.size(), 3u);
  EXPECT_EQ(std::vector<Status>(before.end() - 3, before.end()),
            (std::vector<Status>{{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}}));
  EXPECT_EQ(owner.After(), std::vector<Status>{});
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
}

// A cancel during the download stops it at once and nothing starts afterwards; part files of the
// resumable downloads stay for the next run.
TEST_P(OrchestratorTest, ACancelDuringTheDownloadStartsNothingAfterIt) {
  testsupport::LinkService::Faults faults;
  faults.stallAfterBytes = 256 * 1024;
  service_.SetFaults(faults);
  const std::string record = RecordInvocation("LUMETRAVOX_SETUP_RECORD");
  CDownloadInstaller orchestrator(recorder_.Callback(), options_, "", "", "", true, true, true);
  orchestrator.SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  orchestrator.Start();
  ASSERT_TRUE(service_.WaitForStall(std::chrono::seconds(30)));
  EXPECT_EQ(orchestrator.Cancel(), CDownloadInstaller::CancelResult::kNothingRunning);
  // Had the cancel waited for the transfer, the release would let it finish and start the package.
  service_.ReleaseStalls();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const Status& status : recorder_.Statuses()) EXPECT_LT(status.code, 1003);
  EXPECT_FALSE(testsupport::Exists(record)) << "the package ran after the cancel";
}

// A cancel once the package has started leaves it to finish: the orchestrator knows the phase it
// is in, whatever the owner has heard so far, and the package's statuses still arrive.
TEST_P(OrchestratorTest, ACancelWhileThePackageRunsLetsItFinishAndReport) {
  const std::string record = RecordInvocation("LUMETRAVOX_SETUP_RECORD");
  UseScenario("LUMETRAVOX_SETUP_SCENARIO",
              "pause 600\nwrite Progress=0.5\\n\ninstall\nwrite Progress=1\\nState=Success\\n\n");
  CDownloadInstaller orchestrator(recorder_.Callback(), options_, "", "", "", true, true, true);
  orchestrator.SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  orchestrator.Start();
  // The package has started (it records how) but has printed nothing yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!testsupport::Exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(testsupport::Exists(record));
  EXPECT_EQ(orchestrator.Cancel(), CDownloadInstaller::CancelResult::kProgramRunning);
  ASSERT_TRUE(recorder_.WaitFor(2003, std::chrono::seconds(30)));
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
}

// An abort ends the running package (its process group gets SIGTERM) and nothing it reports reaches
// the owner; the package file goes.
TEST_P(OrchestratorTest, AnAbortEndsThePackageAndPassesNothingOn) {
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\n\npause 60000\ninstall\nwrite State=Success\\n\n");
  const auto started = std::chrono::steady_clock::now();
  {
    CDownloadInstaller orchestrator(recorder_.Callback(), options_, "", "", "", true, true, true);
    orchestrator.SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder_.WaitFor(Status{2002, 0.5, ""}, std::chrono::seconds(60)));
    orchestrator.Abort();
    // Destruction waits for the package: it ends now, not after its pause.
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(50));
  EXPECT_EQ(recorder_.Statuses().back(), (Status{2002, 0.5, ""}));
  EXPECT_FALSE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
}

// A retry may name another folder: each start downloads into its own folder and runs the package
// from there, and the earlier start's folder gets nothing.
TEST_P(OrchestratorTest, ASecondStartWorksInItsOwnFolder) {
  testsupport::LinkService::Faults faults;
  faults.getStatus = 500;
  service_.SetFaults(faults);
  const std::string secondFolder = testsupport::NewFolder("other") + "/lumetravox";
  {
    CDownloadInstaller orchestrator(recorder_.Callback(), options_, "", "", "", true, true, true);
    orchestrator.SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
    orchestrator.Start();
    ASSERT_TRUE(recorder_.WaitFor(1004, std::chrono::seconds(60)));

    service_.SetFaults({});
    orchestrator.SetParams(service_.Url(), "", "", secondFolder, true, false, true, true);
    EXPECT_EQ(orchestrator.GetPackagePath(), secondFolder + "/__Package_lumetravox.exe");
    orchestrator.Start();
    ASSERT_TRUE(recorder_.WaitFor(2003, std::chrono::seconds(60)));
    // The package file goes after the owner has heard 2003: destruction waits for that.
  }
  EXPECT_TRUE(testsupport::Exists(secondFolder + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(secondFolder + "/__Package_lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
  EXPECT_FALSE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
}

// Whoever can write the install folder may put another file at the package's path once the download
// has checked it: what runs is still the file that was checked, never what the path names now.
TEST_P(OrchestratorTest, APackageSwappedAfterTheDownloadDoesNotRun) {
  const std::string marker = testsupport::NewFolder("swap") + "/ran";
  DownloadCallback forward = recorder_.Callback();
  CDownloadInstaller orchestrator(
      [&](int32_t code, double value, const std::string& text) {
        forward(code, value, text);
        if (code != 1003) return;
        // Between the check and the start: another user's program takes the package's place.
        const std::string swapped = installFolder_ + "/swapped";
        testsupport::WriteFile(swapped, "#!/bin/sh\ntouch '" + marker + "'\n");
        chmod(swapped.c_str(), 0777);
        ASSERT_EQ(chown(swapped.c_str(), 65534, 65534), 0);
        ASSERT_EQ(rename(swapped.c_str(), PackagePath().c_str()), 0);
      },
      options_, "", "", "", true, true, true);
  orchestrator.SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  orchestrator.Start();
  ASSERT_TRUE(recorder_.WaitFor(2003, std::chrono::seconds(60)));
  EXPECT_EQ(recorder_.Statuses().back(), (Status{2003, 0.0, ""}));
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  EXPECT_FALSE(testsupport::Exists(marker));
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, OrchestratorTest, testing::ValuesIn(EveryInstallation({1, 2, 3})),
                         InstallationName);

// The orchestrator's log lines, message by message for each thread that wrote them (threads in the
// order of their first line), progress lines left out.
std::vector<std::vector<std::string>> HandlerLogByThread(const std::string& log) {
  static const std::regex kLine(R"(<P\d+><T(\d+)><[^>]*>\((CDownloadInstaller::Start[^)]*)\)<\d+>: ([^\r\n]*))");
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> byThread;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine); it != std::sregex_iterator(); ++it) {
    const std::string thread = (*it)[1], message = (*it)[3];
    if (message == "DL_CODE_PROGRESS") continue;
    if (!byThread.contains(thread)) order.push_back(thread);
    byThread[thread].push_back(std::string((*it)[2]) + ": " + message);
  }
  std::vector<std::vector<std::string>> sequences;
  for (const std::string& thread : order) sequences.push_back(byThread[thread]);
  return sequences;
}

// The single-stream downloader reports from one worker, so every phase's lines come from one thread.
class LoggingOrchestratorTest : public OrchestratorTest {};

TEST_P(LoggingOrchestratorTest, EachHandOverIsLoggedOnTheReportingWorker) {
  testsupport::StderrCapture capture;
  RunInstallation(InstallOldVersion(), 2003);
  const std::string handler = "CDownloadInstaller::Start::<lambda>: ";
  const std::vector<std::vector<std::string>> expected = {
      {"CDownloadInstaller::Start: DL_TYPE=1"},
      {handler + "UNIST_CODE_PROGRESS", handler + "UNIST_CODE_PROGRESS", handler + "UNIST_CODE_PROGRESS",
       handler + "UNIST_CODE_SUCCESS"},
      {handler + "DL_CODE_START", handler + "DOWNLOAD_SUCCESS", handler + "DL_CODE_SUCCESS"},
      {handler + "IST_CODE_START", handler + "DL_CODE_SUCCESS", handler + "DL_CODE_SUCCESS",
       handler + "DL_CODE_SUCCESS", handler + "INSTALL_SUCCESS"},
  };
  EXPECT_EQ(HandlerLogByThread(capture.Finish()), expected);
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, LoggingOrchestratorTest, testing::ValuesIn(EveryInstallation({1})),
                         InstallationName);

// The two downloaders that check the MD5 in the final address.
class VerifyingOrchestratorTest : public OrchestratorTest {};

TEST_P(VerifyingOrchestratorTest, WrongMd5RestartsOnceThenFailsWithoutSetup) {
  testsupport::LinkService::Faults faults;
  faults.md5 = testsupport::LinkService::Md5Segment::kWrong;
  service_.SetFaults(faults);
  RunInstallation("", 1004);

  const std::string mismatch = Type() == 3 ? "mtcurl文件md5校验失败" : "curl文件md5校验失败";
  const std::vector<Status> expected = {
      {1001, 1.0, ""}, {1006, 0.0, mismatch}, {1005, 0.0, "LibCurl"},
      {1001, 1.0, ""}, {1006, 0.0, mismatch}, {1004, 0.0, "LibCurl"},
  };
  EXPECT_EQ(WithoutDownloadProgress(recorder_.Statuses()), expected);
  EXPECT_FALSE(testsupport::Exists(PackagePath()));
  EXPECT_FALSE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  // The install folder made at the download's start stays.
  EXPECT_TRUE(testsupport::Exists(installFolder_));
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, VerifyingOrchestratorTest, testing::ValuesIn(EveryInstallation({1, 3})),
                         InstallationName);

}  // namespace

// The two downloaders that keep their part files across runs of the installer.
class ResumingOrchestratorTest : public OrchestratorTest {};

// An installer closed mid-download leaves the part files in the install folder; the next
// installer for the same folder resumes them and installs.
TEST_P(ResumingOrchestratorTest, TheNextInstallerResumesWhatAClosedOneDownloaded) {
  testsupport::LinkService::Faults faults;
  faults.stallAfterBytes = 256 * 1024;
  service_.SetFaults(faults);
  auto closed = std::make_unique<CDownloadInstaller>(recorder_.Callback(), options_, "", "", "", true, true, true);
  closed->SetParams(service_.Url(), "", "", installFolder_, true, false, true, true);
  closed->Start();
  ASSERT_TRUE(service_.WaitForBytesSent(256 * 1024, std::chrono::seconds(30)));
  ASSERT_TRUE(service_.WaitForStall(std::chrono::seconds(30)));
  const std::string part = PackagePath() + (Type() == 3 ? "_0" : ".part");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testsupport::ReadFile(part).size() < 256 * 1024 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  closed.reset();
  service_.DropActiveTransfers();
  service_.SetFaults({});
  const size_t kept = testsupport::ReadFile(part).size();
  ASSERT_GT(kept, 0u);
  ASSERT_TRUE(testsupport::Exists(PackagePath() + ".resume"));
  const size_t before = service_.Requests().size();

  RunInstallation("", 2003);

  std::vector<std::string> ranges;
  const auto requests = service_.Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    if (requests[i].method == "GET" && requests[i].target != "/software/226") ranges.push_back(requests[i].range);
  }
  const std::string size = std::to_string(testsupport::ReadFile(servedPackage_).size() - 1);
  EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(kept) + "-" + (Type() == 3 ? size : "")});
  EXPECT_TRUE(testsupport::Exists(installFolder_ + "/lumetravox.exe"));
  for (const char* suffix : {"", ".part", "_0", "_1", ".resume"}) {
    EXPECT_FALSE(testsupport::Exists(PackagePath() + suffix));
  }
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, ResumingOrchestratorTest, testing::ValuesIn(EveryInstallation({1, 3})),
                         InstallationName);
