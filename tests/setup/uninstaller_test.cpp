// The uninstaller runner against the fixture uninstaller: real processes, real pipes.
#include "setup/uninstaller.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixture_programs.h"
#include "status_recorder.h"
#include "support/scratch.h"
#include "utils/accounts.h"

namespace {

using namespace fixture_programs;

// The runner lives only inside the inner block, so it is destroyed before Statuses() is read; the
// tests compare the whole sequence, so every status has to be reported by the time that block
// ends.
std::vector<Status> RunUninstaller(const std::string& path, const std::string& oldFolder) {
  StatusRecorder recorder;
  {
    CUnInstaller uninstaller(recorder.Callback(), path, oldFolder);
    uninstaller.Start();
  }
  return recorder.Statuses();
}

// An installed old version: a folder (with a blank in its name) holding a file.
std::string OldVersionFolder() {
  // The blank in the name shows how the folder reaches the uninstaller: since the command line is
  // not quoted, the recorded arguments split at it.
  const std::string folder = testsupport::NewFolder("programs") + "/Old Version";
  mkdir(folder.c_str(), 0755);
  testsupport::WriteFile(folder + "/lumetravox.exe", "old");
  return folder;
}

// The test's own version of the -adminact flag. It is false when no console user name can be
// found.
bool ConsoleUserIsAdmin() {
  std::string name;
  return Utils::GetConsoleUserName(name) && Utils::IsUserAdmin(name);
}

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// Paths go in exactly as given. The folder always follows "_?=" at the very end, even when it is
// empty, as the second case shows.
TEST(UninstallCommandLineTest, PathsGoInUnquotedWithTheFolderLast) {
  EXPECT_EQ(ComposeUninstallCommandLine("/run/user/1000/~VemraTemp.92482B06FB471E17/lumetravox_un_asa.exe", true, true,
                                        "/opt/Old Version"),
            "/run/user/1000/~VemraTemp.92482B06FB471E17/lumetravox_un_asa.exe /S -adminact=true "
            "-authorizationact=true -console=show _?=/opt/Old Version");
  EXPECT_EQ(ComposeUninstallCommandLine("/u", false, true, ""),
            "/u /S -adminact=false -authorizationact=true -console=show _?=");
}

// The test process sets LD_PRELOAD and LD_AUDIT to libraries that do not exist; the recorded
// invocation must carry neither.
TEST(UnInstallerTest, DefaultUninstallerRemovesTheOldFolder) {
  const std::string record = RecordInvocation("LUMETRAVOX_UNINSTALL_RECORD");
  setenv("LD_PRELOAD", "/nonexistent/libspy.so", 1);
  setenv("LD_AUDIT", "/nonexistent/libaudit.so", 1);
  const std::string folder = OldVersionFolder();

  const std::vector<Status> expected = {{5002, 0.0, ""}, {5002, 0.5, ""}, {5002, 1.0, ""}, {5003, 0.0, ""}};
  EXPECT_EQ(RunUninstaller(kUninstaller, folder), expected);
  EXPECT_FALSE(testsupport::Exists(folder));

  const Invocation invocation = ReadInvocation(record);
  // The unquoted folder ".../programs/Old Version" arrives as two arguments: "_?=.../programs/Old"
  // (cut before " Version") and "Version".
  const std::vector<std::string> arguments = {kUninstaller,
                                              "/S",
                                              std::string("-adminact=") + TrueFalse(ConsoleUserIsAdmin()),
                                              std::string("-authorizationact=") + TrueFalse(Utils::IsRunAsAdmin()),
                                              "-console=show",
                                              "_?=" + folder.substr(0, folder.find(" Version")),
                                              "Version"};
  EXPECT_EQ(invocation.arguments, arguments);
  EXPECT_FALSE(invocation.HasVariable("LD_PRELOAD"));
  EXPECT_FALSE(invocation.HasVariable("LD_AUDIT"));
}

// name serves both for printing and as the suffix of the generated test name; statuses is the
// exact sequence the run must report.
struct ScenarioCase {
  const char* name;
  std::string script;
  std::vector<Status> statuses;
};

void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.name; }

class UnInstallerScenarioTest : public testing::TestWithParam<ScenarioCase> {};

TEST_P(UnInstallerScenarioTest, ReportsTheStatusSequence) {
  // The script has to be set before RunUninstaller, because the fixture uninstaller starts inside
  // it.
  UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", GetParam().script);
  EXPECT_EQ(RunUninstaller(kUninstaller, OldVersionFolder()), GetParam().statuses);
}

// Lines that the first read of 1024 bytes cuts in two are read whole.
INSTANTIATE_TEST_SUITE_P(ReadBoundaries, UnInstallerScenarioTest,
                         testing::Values(ScenarioCase{"ResultLine",
                                                      WriteAcrossTheReadBoundary("", "State=Fail\r\n", 5),
                                                      {{5002, 0.0, ""}, {5005, 0.0, "安装包卸载失败"}}},
                                         ScenarioCase{
                                             "Utf8Character",
                                             WriteAcrossTheReadBoundary("Encode=UTF8\n", "Error=文件被占用\n", 8),
                                             {{5002, 0.0, ""}, {5005, 0.0, "文件被占用"}}}),
                         [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

// In each script a doubled backslash reaches the fixture as the text "\n" or "\r\n", while a
// single \n separates the script's commands. Worked case for ErrorThenSuccessInOneWrite:
// "Error=locked\r\n" is reported as "locked\r", so lines are cut at \n only and a \r stays in the
// error text. A run that ends without a readable result line reports {5003, 1.0}, while
// State=Success gives {5003, 0.0}.
INSTANTIATE_TEST_SUITE_P(
    Uninstallers, UnInstallerScenarioTest,
    testing::Values(ScenarioCase{"StateFail",
                                 "write Progress=0.5\\n\npause 20\nwrite State=Fail\\r\\n\n",
                                 {{5002, 0.0, ""}, {5002, 0.5, ""}, {5005, 0.0, "安装包卸载失败"}}},
                    // The first result decides: a failure followed by a success must not start the
                    // download.
                    ScenarioCase{"ErrorThenSuccessInOneWrite",
                                 "write Error=locked\\r\\nState=Success\\r\\n\n",
                                 {{5002, 0.0, ""}, {5005, 0.0, "locked\r"}}},
                    // The uninstaller is waited for after its result line, and what it prints then is
                    // not reported.
                    ScenarioCase{"NothingIsReportedAfterTheResult",
                                 "write State=Success\\n\npause 100\nwrite Progress=1\\nError=late\\n\n",
                                 {{5002, 0.0, ""}, {5003, 0.0, ""}}},
                    ScenarioCase{"OnlyProgressThenANormalEnd",
                                 "write Progress=0.5\\n\npause 20\nwrite Progress=1\\n\nexit 4\n",
                                 {{5002, 0.0, ""}, {5002, 0.5, ""}, {5002, 1.0, ""}, {5003, 1.0, ""}}},
                    // "Encode=936" means the ANSI page here: the GBK text after it is not readable.
                    ScenarioCase{"Encode936IsTheAnsiPage",
                                 "write Encode=936\\n\npause 100\nwrite Error=\\xd6\\xd0\\xce\\xc4\\n\n",
                                 {{5002, 0.0, ""}, {5003, 1.0, ""}}},
                    ScenarioCase{"Utf8AfterEncodeUtf8",
                                 "write Encode=UTF8\\n\npause 100\nwrite Error=文件被占用\\n\n",
                                 {{5002, 0.0, ""}, {5005, 0.0, "文件被占用"}}}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

// A missing file and an empty path both give one status with no preceding 5002, so the check
// happens before any progress is reported.
TEST(UnInstallerTest, MissingCopyIsReportedWithoutProgress) {
  const std::vector<Status> expected = {{5004, 1.0, "可执行卸载文件不存在"}};
  EXPECT_EQ(RunUninstaller(testsupport::NewFolder() + "/lumetravox_un_asa.exe", "/opt/Old"), expected);
  EXPECT_EQ(RunUninstaller("", "/opt/Old"), expected);
}

// head is built with an empty folder, so head.size() counts every character except the folder. A
// folder of 1023 - head.size() characters makes a line of exactly 1023 characters. One more
// character is refused with the same pair as a program that can't start.
TEST(UnInstallerTest, CommandLineLimitIs1023Characters) {
  // The fixed part of the line around the two paths.
  const std::string head = ComposeUninstallCommandLine(kUninstaller, ConsoleUserIsAdmin(), Utils::IsRunAsAdmin(), "");
  const std::string base = testsupport::NewFolder() + "/";
  // A margin under 900 leaves at least 123 characters for the folder beyond base.
  ASSERT_LT(head.size() + base.size(), 900u);

  // A folder path of `length` characters, in names short enough for the file system.
  const auto folderOfLength = [&](size_t length) {
    std::string folder = base;
    while (folder.size() < length) folder += std::string(std::min<size_t>(length - folder.size(), 100), 'f') + "/";
    folder.resize(length);
    return folder;
  };

  const std::string fits = folderOfLength(1023 - head.size());
  // Only the last status is compared; the progress before it is not fixed here.
  EXPECT_EQ(RunUninstaller(kUninstaller, fits).back(), (Status{5003, 0.0, ""}));

  const std::string tooLong = folderOfLength(1024 - head.size());
  const std::vector<Status> refused = {{5002, 0.0, ""}, {5004, 2.0, ""}};
  EXPECT_EQ(RunUninstaller(kUninstaller, tooLong), refused);
}

TEST(UnInstallerTest, ProgramThatCannotStartFailsWithTwo) {
  const std::string notRunnable = testsupport::NewFolder() + "/lumetravox_un_asa.exe";
  // A file holding only "MZ" exists but can't be executed, so the failure comes after the first
  // 5002.
  testsupport::WriteFile(notRunnable, "MZ");
  const std::vector<Status> expected = {{5002, 0.0, ""}, {5004, 2.0, ""}};
  EXPECT_EQ(RunUninstaller(notRunnable, OldVersionFolder()), expected);
}

// An uninstaller that deletes itself through a process it leaves behind (holding its output) ends
// its run when it ends itself, whether or not it printed a result line.
TEST(UnInstallerTest, AProcessLeftHoldingTheOutputDoesNotHoldTheRun) {
  struct Case {
    std::string before, after;
    std::vector<Status> statuses;
  };
  const Case cases[] = {
      {"write State=Success\\n\n", "", {{5002, 0.0, ""}, {5003, 0.0, ""}}},
      {"write Progress=0.5\\n\n", "pause 300\n", {{5002, 0.0, ""}, {5002, 0.5, ""}, {5003, 1.0, ""}}},
  };
  // In each case the uninstaller leaves behind a process holding its output, and the run must
  // still end when the uninstaller itself ends. The second case has no result line and pauses
  // before ending, so it reports {5003, 1.0}.
  for (const Case& c : cases) {
    LeftBehind leftBehind;
    UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", c.before + leftBehind.Command() + c.after);
    StatusRecorder recorder;
    auto uninstaller = std::make_unique<CUnInstaller>(recorder.Callback(), kUninstaller, OldVersionFolder());
    uninstaller->Start();
    ExpectEndsBeforeWhatWasLeftBehind(uninstaller, leftBehind);
    EXPECT_EQ(recorder.Statuses(), c.statuses) << c.before;
  }
}

// Terminate ends the uninstaller and what it started in its group; the worker then ends and
// reports what it would for any uninstaller that ended without a result line.
TEST(UnInstallerTest, TerminateEndsTheUninstallerAndWhatItStarted) {
  // The long pause keeps the uninstaller running well past every wait in this test, so only
  // Terminate can end it.
  LeftBehind leftBehind;
  UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", leftBehind.Command() + "write Progress=0.5\\n\npause 60000\n");
  StatusRecorder recorder;
  auto uninstaller = std::make_unique<CUnInstaller>(recorder.Callback(), kUninstaller, OldVersionFolder());
  uninstaller->Start();
  // Waiting for the 0.5 line makes sure it was read before Terminate, so the expected sequence can
  // include it.
  ASSERT_TRUE(recorder.WaitFor(Status{5002, 0.5, ""}));
  ExpectTerminateEndsTheRunAndWhatItStarted(uninstaller, leftBehind);
  const std::vector<Status> expected = {{5002, 0.0, ""}, {5002, 0.5, ""}, {5003, 1.0, ""}};
  EXPECT_EQ(recorder.Statuses(), expected);
}

TEST(UnInstallerTest, WaitsWithoutSpinningWhenOutputIsClosedButTheProgramRuns) {
  // "close" shuts the output while the fixture keeps running for 800 ms.
  UseScenario("LUMETRAVOX_UNINSTALL_SCENARIO", "write State=Success\\n\nclose\npause 800\n");
  timespec before{}, after{};
  // This is CPU time of the test process, including the runner's worker, so a busy read loop shows
  // up here while sleeping does not.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
  const std::vector<Status> expected = {{5002, 0.0, ""}, {5003, 0.0, ""}};
  EXPECT_EQ(RunUninstaller(kUninstaller, OldVersionFolder()), expected);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
  const double cpuSeconds = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  // Reading a closed pipe without a pause would keep a core busy for the whole 800 ms.
  EXPECT_LT(cpuSeconds, 0.4);
}

}  // namespace
