// The installer program without a window, as an administrator's script runs it: real processes
// against the test link service, the test collector and the fixture setup package and uninstaller,
// each case with its exit code, its standard output and the words on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../setup/fixture_programs.h"
#include "collector/collector.h"
#include "flow/install_flow.h"
#include "flow/product_records.h"
#include "installer_services.h"
#include "link_service/link_service.h"
#include "settings/switch_table.h"
#include "support/program_run.h"
#include "support/running_program.h"
#include "support/scratch.h"
#include "utils/ini_file.h"

namespace {

using testsupport::LinkService;
using testsupport::RunningProgram;

// One run of the installer with its standard output and error in files.
class InstallerRun : public testsupport::ProgramRun {
 public:
  // With `closedOutput`, standard output is a pipe nobody reads any more (a script's "| head -1"
  // that has what it wanted). `program` is the installer's file, another name of it when a
  // settings file is to sit beside it.
  explicit InstallerRun(const std::vector<std::string>& switches, bool closedOutput = false,
                        const std::string& program = LUMETRAVOX_INSTALLER)
      : ProgramRun(Arguments(program, switches), {.closedOutput = closedOutput}) {}

  int Finish(int seconds = 40) { return ProgramRun::Finish(seconds); }

 private:
  static std::vector<std::string> Arguments(const std::string& program, const std::vector<std::string>& switches) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), switches.begin(), switches.end());
    return args;
  }
};

class UnattendedTest : public InstallerServices {
 public:
  // Installs once, as an earlier run would have.
  void InstallEarlier() {
    InstallerRun earlier(Switches());
    ASSERT_EQ(earlier.Finish(), 0) << earlier.Both();
  }

 protected:
  // A run that SIGTERM cancels while the server holds each of its package GETs after 512 KiB: it
  // ends at once with 6, its part files kept. Later runs download unhindered.
  void CancelARunDuringItsDownload(const std::vector<std::string>& extra = {}) {
    LinkService::Faults faults;
    faults.stallAfterBytes = 512 * 1024;
    links_.SetFaults(faults);
    InstallerRun run(Switches(extra));
    ASSERT_TRUE(links_.WaitForStall(std::chrono::seconds(20))) << run.Both();
    const auto signalled = std::chrono::steady_clock::now();
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Finish(), 6) << run.Both();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5)) << "the cancel waited";
    EXPECT_EQ(run.LastLine(), "result 6 已取消");
    links_.SetFaults(LinkService::Faults());
    links_.ReleaseStalls();
  }

  bool Reported(const std::string& name) const {
    for (const nlohmann::json& record : collector_.Records())
      if (record["properties"].value("qz_task_name", "") == name) return true;
    return false;
  }
};

TEST_F(UnattendedTest, AFreshInstallRecordsTheProductAndPrintsProgressAndResult) {
  InstallerRun run(Switches());
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  EXPECT_EQ(run.LastLine(), "result 0 安装成功");
  const std::string out = run.Out();
  EXPECT_NE(out.find("progress 100 setup\n"), std::string::npos) << out;
  // Whole percents, each printed once, never going back.
  int last = -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("progress ")) continue;
    const int percent = std::stoi(line.substr(9));
    EXPECT_GT(percent, last) << line;
    last = percent;
  }
  const InstalledProduct installed = ReadInstalledProduct();
  const std::string folder = DefaultInstallDirFor(InstalledProduct{}, ReadInstallRights());
  EXPECT_TRUE(IsSameFolder(installed.InstalledDir, folder)) << installed.InstalledDir;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "lumetravox.exe"));
  // The product's own records, as after a window install.
  const std::string productSettings = folder + "/set.ini";
  EXPECT_EQ(Utils::ReadProfileString(productSettings, "Install", "AppName", ""), "lumetravox");
  EXPECT_EQ(Utils::ReadProfileString(productSettings, "Install", "APPStore", ""), "lumetravox-installer");
  EXPECT_FALSE(Utils::ReadProfileString(productSettings, "Install", "DeviceID", "").empty());
  const std::string analyticsSettings = Utils::ReadProfileString(productSettings, "Install", "QZAnalyticsIni", "");
  EXPECT_FALSE(Utils::ReadProfileString(analyticsSettings, "Init", "UpdateTime", "").empty()) << analyticsSettings;
  EXPECT_TRUE(collector_.WaitForRecords(1, std::chrono::seconds(5)));
  EXPECT_TRUE(Reported("安装成功"));
}

TEST_F(UnattendedTest, AScriptThatStopsReadingDoesNotStopTheInstallation) {
  InstallerRun run(Switches(), /*closedOutput=*/true);
  EXPECT_EQ(run.Finish(), 0) << run.Err();
  EXPECT_FALSE(ReadInstalledProduct().InstalledDir.empty());
}

TEST_F(UnattendedTest, APackageNamedByItsSha256IsCheckedAndInstalled) {
  LinkService::Faults faults;
  faults.sha256Segment = true;
  links_.SetFaults(faults);
  InstallerRun run(Switches());
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  bool sha256Address = false;
  for (const LinkService::Request& request : links_.Requests())
    sha256Address |= request.method == "GET" && request.target.find(links_.FileSha256()) != std::string::npos;
  EXPECT_TRUE(sha256Address) << "the package was not fetched from its SHA-256 address";
}

TEST_F(UnattendedTest, AnInstalledProductIsUpdatedInItsFolder) {
  InstallEarlier();
  const std::string earlier = ReadInstalledProduct().InstalledDir;
  const std::string record = fixture_programs::RecordInvocation("LUMETRAVOX_UNINSTALL_RECORD");
  InstallerRun run(Switches());
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  EXPECT_TRUE(testsupport::Exists(record)) << "the old version's uninstaller did not run";
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, earlier);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(earlier) / "lumetravox.exe"));
}

TEST_F(UnattendedTest, AFolderOfTheSwitchGetsTheProductAndTheShortcutSwitchesReachThePackage) {
  const std::string parent = testsupport::NewFolder("apps");
  const std::string record = fixture_programs::RecordInvocation("LUMETRAVOX_SETUP_RECORD");
  InstallerRun run(Switches({"-installdir=" + parent, "-dsc=false", "-ssc=false"}));
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  const std::vector<std::string> arguments = fixture_programs::ReadInvocation(record).arguments;
  for (const std::string& expected :
       std::vector<std::string>{"-dsc=false", "-ssc=false", "-instdir=" + parent + "/lumetravox"})
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), expected), arguments.end())
        << expected << " not among " << testing::PrintToString(arguments);
  EXPECT_TRUE(IsSameFolder(ReadInstalledProduct().InstalledDir, parent + "/lumetravox"));
}

// The runs that end early: each with its code, the start of its result line, and what standard
// error must say.
struct EndingCase {
  friend void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }
  const char* name;
  std::function<void(UnattendedTest&, LinkService&, std::vector<std::string>&)> prepare;
  int code;
  std::string result;
  std::string message;
};

class UnattendedEndingTest : public UnattendedTest, public testing::WithParamInterface<EndingCase> {
 protected:
  std::unique_ptr<RunningProgram> running_;
};

TEST_P(UnattendedEndingTest, EndsWithItsCodeAndSaysWhy) {
  const EndingCase& c = GetParam();
  std::vector<std::string> extra;
  c.prepare(*this, links_, extra);
  if (std::string(c.name) == "product_running") running_ = std::make_unique<RunningProgram>(ProductProgramName());
  InstallerRun run(Switches(extra));
  ASSERT_EQ(run.Finish(), c.code) << run.Both();
  EXPECT_TRUE(run.LastLine().starts_with("result " + std::to_string(c.code) + " " + c.result)) << run.LastLine();
  EXPECT_NE(run.Err().find(c.message), std::string::npos) << run.Both();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnattendedEndingTest,
    testing::Values(
        EndingCase{"product_running", [](auto&, auto&, auto&) {}, 2, "安装程序检测到澜音工坊 正在运行",
                   "安装程序检测到澜音工坊\n正在运行，请退出程序后再安装\n"},
        EndingCase{"folder_cannot_be_created",
                   [](auto&, auto&, auto& extra) { extra.push_back("-installdir=/proc/self/no"); }, 2, "无效路径",
                   "无效路径\n"},
        // A folder the package's command line can't carry is refused before anything starts.
        EndingCase{"folder_with_a_quote",
                   [](auto&, auto&, auto& extra) {
                     extra.push_back("-installdir=" + testsupport::NewFolder("apps") + "/quo\"te");
                   },
                   2, "无效路径", "无效路径\n"},
        EndingCase{"folder_with_a_line_break",
                   [](auto&, auto&, auto& extra) {
                     extra.push_back("-installdir=" + testsupport::NewFolder("apps") + "/two\nlines");
                   },
                   2, "无效路径", "无效路径\n"},
        // The product is installed, but the record a later run finds it by can't be written.
        EndingCase{"record_not_written",
                   [](auto&, auto&, auto&) {
                     const std::string store = std::string(getenv("XDG_CONFIG_HOME")) + "/VemraSoft/registry.ini";
                     std::filesystem::create_directories(store);
                   },
                   7, kNotRecordedText, kNotRecordedText},
        EndingCase{"download_404",
                   [](auto&, LinkService& links, auto&) {
                     LinkService::Faults faults;
                     faults.getStatus = 404;
                     links.SetFaults(faults);
                   },
                   3, "1.code=22", "1.code=22；2.msg="},
        // The maker's key is set and the service serves no signature beside the package.
        EndingCase{"signature_missing",
                   [](auto&, auto&, auto& extra) {
                     extra.push_back("-signaturekey=RWSkw63DD2fW3xkhngjS6EX/BwMCOtOTryXrzk8kbUWbLtlnQ3DO+piJ");
                   },
                   3, "1.code=-990；2.msg=安装包签名校验失败", "1.code=-990；2.msg=安装包签名校验失败"},
        EndingCase{"sha256_digest_wrong",
                   [](auto&, LinkService& links, auto&) {
                     LinkService::Faults faults;
                     faults.sha256Segment = true;
                     faults.md5 = LinkService::Md5Segment::kWrong;
                     links.SetFaults(faults);
                   },
                   3, "1.code=", "1.code="},
        EndingCase{"setup_failure",
                   [](auto&, auto&, auto&) {
                     fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO",
                                                   "write Progress=0.5\\r\\n\nwrite Error=磁盘已满\\r\\n\n");
                   },
                   4, "磁盘已满", "磁盘已满\n"},
        EndingCase{"setup_crash",
                   [](auto&, auto&, auto&) {
                     fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\r\\n\ncrash\n");
                   },
                   4, "", ""},
        EndingCase{"uninstaller_failure",
                   [](UnattendedTest& test, auto&, auto&) {
                     test.InstallEarlier();
                     fixture_programs::UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", "write Error=被占用\\r\\n\n");
                   },
                   5, "安装程序检测到澜音工坊", "正在运行"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Setup packages as makers ship them, compiled or as self-extracting scripts, install with every
// download type.
TEST_F(UnattendedTest, EveryFormOfPackageInstallsWithEveryDownloadType) {
  for (const fixture_programs::PackageForm form : fixture_programs::kEveryPackageForm) {
    links_.ServeFile(fixture_programs::ServedPackage(1536 * 1024, form), "lumetravox_setup.exe");
    for (const int type : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << fixture_programs::PackageFormName(form) << ", type " << type);
      // The product's program is taken away first, so only this run can have put it there (later
      // runs update the product in the folder the first one recorded).
      const std::string recorded = ReadInstalledProduct().InstalledDir;
      if (!recorded.empty()) std::filesystem::remove(std::filesystem::path(recorded) / "lumetravox.exe");
      InstallerRun run(Switches({"-downloadtype=" + std::to_string(type)}));
      ASSERT_EQ(run.Finish(), 0) << run.Both();
      EXPECT_EQ(run.LastLine(), "result 0 安装成功");
      const std::string folder = ReadInstalledProduct().InstalledDir;
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "lumetravox.exe")) << folder;
    }
  }
}

// A package that can't be started (a script whose interpreter this machine lacks) ends the run with
// 4 and says why, on standard error and in the report of the failure.
TEST_F(UnattendedTest, APackageThatCannotStartSaysWhy) {
  std::string script = "#!/opt/missing/bin/installer-shell\necho State=Success\n";
  script.resize(1536 * 1024, '#');
  const std::string package = testsupport::NewFolder("served") + "/lumetravox_setup.exe";
  testsupport::WriteFile(package, script);
  links_.ServeFile(package, "lumetravox_setup.exe");
  InstallerRun run(Switches());
  ASSERT_EQ(run.Finish(), 4) << run.Both();
  const std::string why = "安装包无法启动：No such file or directory";
  EXPECT_EQ(run.LastLine(), "result 4 " + why);
  EXPECT_NE(run.Err().find(why), std::string::npos) << run.Both();
  ASSERT_TRUE(collector_.WaitForRecords(1, std::chrono::seconds(5)));
  std::string reason;
  for (const nlohmann::json& record : collector_.Records()) {
    if (record["properties"].value("qz_task_name", "") == "安装失败原因")
      reason = record["properties"].value("qz_reason", "");
  }
  EXPECT_NE(reason.find("1.code=2；2.msg=" + why), std::string::npos) << reason;
}

// A first service nobody answers at: the mirror after it installs, and the reports say it served.
TEST_F(UnattendedTest, AMirrorServesWhenTheFirstServiceIsDown) {
  // The first -downloadurl= wins: the list goes before the fixed switches.
  InstallerRun run({"-downloadurl=http://127.0.0.1:1/software/226 " + links_.Url(), "-silent=true",
                    "-collectorurl=" + collector_.Url()});
  ASSERT_EQ(run.Finish(), 0) << run.Both();
  EXPECT_FALSE(ReadInstalledProduct().InstalledDir.empty());
  ASSERT_TRUE(collector_.WaitForRecords(1, std::chrono::seconds(5)));
  std::string servedBy;
  for (const nlohmann::json& record : collector_.Records()) {
    if (record["properties"].value("qz_task_name", "") == "大包下载完毕")
      servedBy = record["properties"].value("qzc_download_service", "");
  }
  EXPECT_EQ(servedBy, links_.Url());
}

TEST_F(UnattendedTest, TheLogFileOfAFailedRunEndsWithTheReason) {
  LinkService::Faults faults;
  faults.getStatus = 404;
  links_.SetFaults(faults);
  const std::string log = testsupport::NewFolder("log") + "/install.log";
  InstallerRun run(Switches({"-logfile=" + log}));
  ASSERT_EQ(run.Finish(), 3) << run.Both();
  struct stat info = {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string lines = testsupport::ReadFile(log);
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
  const std::string last = lines.substr(lines.rfind('\n') + 1);
  EXPECT_NE(last.find("unattended install ended: 3 1.code=22"), std::string::npos) << last;
  // Every line of standard error's log is in the file too.
  EXPECT_NE(lines.find("DL_TYPE=1"), std::string::npos);
}

// The installer under another name in a folder of its own, with `settings` as the settings file
// beside it: the program reads the file beside the path it was started from.
std::string InstallerWithSettingsFile(const std::string& settings) {
  const std::string folder = testsupport::NewFolder("installer");
  const std::filesystem::path program = std::filesystem::path(folder) / "lumetravox-installer";
  std::error_code linked;
  std::filesystem::create_hard_link(LUMETRAVOX_INSTALLER, program, linked);
  if (linked) std::filesystem::copy_file(LUMETRAVOX_INSTALLER, program);
  testsupport::WriteFile(folder + "/VemraInstallerConfig.ini", settings);
  return program;
}

TEST_F(UnattendedTest, ABadCommandLineOrSettingsFileStartsNothing) {
  struct Case {
    std::string argument;  // added to the good switches
    std::string settings;  // the settings file beside the installer, if any
    std::string said;      // what standard error must name
  };
  const Case cases[] = {
      {"-downloadtype=x", "", "-downloadtype"},
      {"-silent=maybe", "", "-silent"},
      {"-unknown=1", "", "-unknown"},
      {"stray", "", "stray"},
      {"-maxspeed=10x", "", "bad value for -maxspeed: \"10x\""},
      {"-maxspeed=-1", "", "bad value for -maxspeed: \"-1\""},
      {"-signaturekey=RWQ-not-a-key", "", "bad value for -signaturekey: \"RWQ-not-a-key\""},
      {"", "[Install]\nMaxSpeed=10x\n", "bad value for MaxSpeed: \"10x\""},
      {"", "[Install]\nSignatureKey=RWQ-not-a-key\n", "bad value for SignatureKey: \"RWQ-not-a-key\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + c.settings);
    std::vector<std::string> switches = Switches();
    if (c.argument.starts_with("-silent=")) switches.erase(switches.begin());
    if (!c.argument.empty()) switches.push_back(c.argument);
    const std::string program = c.settings.empty() ? LUMETRAVOX_INSTALLER : InstallerWithSettingsFile(c.settings);
    InstallerRun run(switches, false, program);
    EXPECT_EQ(run.Finish(), 64) << run.Both();
    EXPECT_NE(run.Err().find(c.said), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "") << "no result line";
  }
  EXPECT_EQ(links_.Requests().size(), 0u) << "a refused command line reached the service";
  EXPECT_TRUE(ReadInstalledProduct().InstalledDir.empty());
}

TEST_F(UnattendedTest, HelpListsEverySwitchAndTheExitCodes) {
  for (const char* help : {"-help", "--help", "-h"}) {
    InstallerRun run({help});
    ASSERT_EQ(run.Finish(), 0) << run.Both();
    const std::string out = run.Out();
    for (const SwitchInfo& info : KnownSwitches()) {
      if (!info.meaning) continue;
      EXPECT_NE(out.find(std::string(info.name) + info.valueHint), std::string::npos) << info.name;
    }
    for (const char* code : {"  0 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  64 ", "  73 ", "  255 "})
      EXPECT_NE(out.find(code), std::string::npos) << code;
    for (const char* fileKey : {"VemraInstallerConfig.ini", "DownloadUrl", "MaxSpeed", "SignatureKey"})
      EXPECT_NE(out.find(fileKey), std::string::npos) << fileKey;
    // The last line names the libraries it runs with, TLS first among them, as curl -V does.
    const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("Libraries: libcurl/")) << last;
    EXPECT_NE(last.find(" OpenSSL/"), std::string::npos) << last;
    EXPECT_NE(last.find(" SDL/"), std::string::npos) << last;
  }
}

TEST_F(UnattendedTest, ASecondInstallerEndsWith255WhileTheFirstRuns) {
  LinkService::Faults faults;
  faults.stallAfterBytes = 64 * 1024;
  links_.SetFaults(faults);
  InstallerRun first(Switches());
  ASSERT_TRUE(links_.WaitForStall(std::chrono::seconds(20))) << first.Both();
  InstallerRun second(Switches());
  EXPECT_EQ(second.Finish(), 255) << second.Both();
  EXPECT_EQ(first.Finish(0), InstallerRun::kRunning);
  kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.Finish(), 6) << first.Both();
  links_.ReleaseStalls();
}

// The single stream (1) and the two ranges (3): the next run asks only for what the first one
// lacks, from the length its part file kept.
class UnattendedResumeTest : public UnattendedTest, public testing::WithParamInterface<int> {};

TEST_P(UnattendedResumeTest, SigtermStopsTheDownloadAndTheNextRunResumesIt) {
  const std::string type = "-downloadtype=" + std::to_string(GetParam());
  CancelARunDuringItsDownload({type});
  const std::string package =
      DefaultInstallDirFor(InstalledProduct{}, ReadInstallRights()) + "/__Package_lumetravox.exe";
  EXPECT_TRUE(testsupport::Exists(package + ".resume")) << "no record beside the kept parts";
  const auto kept = static_cast<int64_t>(std::filesystem::file_size(package + (GetParam() == 1 ? ".part" : "_0")));
  ASSERT_GT(kept, 0);

  const size_t before = links_.Requests().size();
  InstallerRun second(Switches({type}));
  ASSERT_EQ(second.Finish(), 0) << second.Both();
  const std::string resumedRange = "bytes=" + std::to_string(kept) + "-";
  bool resumed = false;
  const std::vector<LinkService::Request> requests = links_.Requests();
  for (size_t i = before; i < requests.size(); ++i) resumed |= requests[i].range.starts_with(resumedRange);
  EXPECT_TRUE(resumed) << "no request for " << resumedRange << "…: the second run downloaded everything again";
  EXPECT_FALSE(testsupport::Exists(package + ".resume"));
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, UnattendedResumeTest, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

TEST_F(UnattendedTest, ANewPackageOnTheServiceBetweenRunsIsDownloadedFresh) {
  CancelARunDuringItsDownload();

  // A new version: other bytes, another digest, another address.
  links_.ServeFile(fixture_programs::ServedPackage(1600 * 1024), "lumetravox_setup.exe");
  const size_t before = links_.Requests().size();
  InstallerRun second(Switches());
  ASSERT_EQ(second.Finish(), 0) << second.Both();
  const std::vector<LinkService::Request> requests = links_.Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    if (requests[i].method != "GET") continue;
    EXPECT_TRUE(requests[i].range.empty() || requests[i].range == "bytes=0-") << requests[i].range;
  }
}

// Waits until the run's package has printed its first progress line: it is running.
void WaitForSetup(const InstallerRun& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (run.Out().find(" setup\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(run.Out().find(" setup\n"), std::string::npos) << run.Both();
}

// The processes whose command line names the package file in `folder`.
std::vector<pid_t> PackageProcesses(const std::string& folder) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string commandLine = testsupport::Exists(entry.path() / "cmdline")
                                        ? testsupport::ReadFile((entry.path() / "cmdline").string())
                                        : std::string();
    if (commandLine.find(folder + "/lumetravox/__Package_lumetravox.exe") != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// A cancel while the package runs lets it finish; what it installed is on record, and the exit code
// says what the machine holds: installed, with a word that the cancel came too late.
TEST_F(UnattendedTest, ACancelWhileThePackageRunsLetsItFinishAndTheCodeSaysInstalled) {
  fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO",
                                "write Progress=0.25\\r\\n\npause 1500\ninstall\n"
                                "write InstPath=${DIR}\\r\\nUninstEp=${DIR}/uninst.ep\\r\\nState=Success\\r\\n\n");
  InstallerRun run(Switches());
  WaitForSetup(run);
  kill(run.Pid(), SIGINT);
  EXPECT_EQ(run.Finish(), 0) << run.Both();
  EXPECT_TRUE(run.LastLine().starts_with("result 0 ")) << run.LastLine();
  EXPECT_NE(run.Err().find("the cancel came after setup had started"), std::string::npos) << run.Both();
  EXPECT_FALSE(ReadInstalledProduct().InstalledDir.empty()) << run.Both();
}

// A second cancel while the package runs ends it: its process group gets SIGTERM, nothing is
// recorded, and the run is cancelled.
TEST_F(UnattendedTest, ASecondCancelEndsThePackageAndRecordsNothing) {
  fixture_programs::UseScenario("LUMETRAVOX_SETUP_SCENARIO",
                                "write Progress=0.25\\r\\n\npause 120000\ninstall\n"
                                "write InstPath=${DIR}\\r\\nUninstEp=${DIR}/uninst.ep\\r\\nState=Success\\r\\n\n");
  const std::string folder = testsupport::NewFolder("apps");
  InstallerRun run(Switches({"-installdir=" + folder}));
  WaitForSetup(run);
  ASSERT_FALSE(PackageProcesses(folder).empty());
  kill(run.Pid(), SIGINT);
  ASSERT_EQ(run.Finish(1), InstallerRun::kRunning) << "the first cancel must wait for the package";
  kill(run.Pid(), SIGTERM);
  EXPECT_EQ(run.Finish(60), 6) << run.Both();
  EXPECT_TRUE(run.LastLine().starts_with("result 6 ")) << run.LastLine();
  EXPECT_TRUE(ReadInstalledProduct().InstalledDir.empty()) << run.Both();
  EXPECT_EQ(PackageProcesses(folder), std::vector<pid_t>{});
}

// A relative -installdir while the current folder has been deleted: said plainly, nothing starts.
TEST_F(UnattendedTest, ARelativeFolderWithoutACurrentFolderIsRefused) {
  const std::string gone = testsupport::NewFolder("gone");
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  InstallerRun run(Switches({"-installdir=apps"}));
  ASSERT_EQ(chdir(here.c_str()), 0);
  ASSERT_EQ(run.Finish(), 2) << run.Both();
  EXPECT_TRUE(run.LastLine().starts_with("result 2 无效路径")) << run.LastLine();
  EXPECT_NE(run.Err().find("-installdir=apps can't be resolved"), std::string::npos) << run.Both();
  EXPECT_TRUE(links_.Requests().empty());
}

}  // namespace
