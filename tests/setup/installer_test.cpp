// The setup-package runner against the fixture package: real processes, real pipes.
#include "setup/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixture_programs.h"
#include "status_recorder.h"
#include "support/fixtures/interrupting_fakes.h"
#include "support/scratch.h"
#include "utils/sys_calls.h"
#include "utils/unique_fd.h"

namespace {

using namespace fixture_programs;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Runs the fixture package once with the switches the orchestrator would pass, and returns every
// status it reported; the runner's destruction waits for the worker.
std::vector<Status> RunPackage(const std::string& packagePath, const std::string& folder,
                               const std::string& extraArguments = "") {
  StatusRecorder recorder;
  {
    CInstaller installer(recorder.Callback(), Quoted(packagePath), folder, true, false, true);
    installer.SetParams(folder, true, false, true, true);
    installer.SetExtraArguments(extraArguments);
    installer.Start();
  }
  return recorder.Statuses();
}

std::vector<Status> RunScenario(const std::string& script) {
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", script);
  return RunPackage(kPackage, testsupport::NewFolder("product"));
}

TEST(SetupCommandLineTest, PiecesInTheirOrder) {
  struct Case {
    bool adminact, authorizationact, dsc, ssc;
    std::string extra, folder, expected;
  };
  const Case cases[] = {
      {true, true, true, false, "", "/opt/Apps/Product",
       "\"/opt/Apps/Product/__Package_lumetravox.exe\" /S -console=show -version=1.0.0 -adminact=true "
       "-authorizationact=true -dsc=true -ssc=false -instdir=\"/opt/Apps/Product\" /D=/opt/Apps/Product"},
      {false, false, false, true, "", "",
       "\"/opt/Apps/Product/__Package_lumetravox.exe\" /S -console=show -version=1.0.0 -adminact=false "
       "-authorizationact=false -dsc=false -ssc=true"},
      {false, true, false, false, "-channel=7 -quiet", "",
       "\"/opt/Apps/Product/__Package_lumetravox.exe\" /S -console=show -version=1.0.0 -adminact=false "
       "-authorizationact=true -dsc=false -ssc=false -channel=7 -quiet"},
      {true, false, true, true, "-channel=7", "/home/ann/My Apps",
       "\"/opt/Apps/Product/__Package_lumetravox.exe\" /S -console=show -version=1.0.0 -adminact=true "
       "-authorizationact=false -dsc=true -ssc=true -channel=7 -instdir=\"/home/ann/My Apps\" /D=/home/ann/My Apps"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComposeSetupCommandLine("\"/opt/Apps/Product/__Package_lumetravox.exe\"", c.adminact, c.authorizationact,
                                      c.dsc, c.ssc, c.extra, c.folder),
              c.expected);
  }
}

TEST(InstallerTest, DefaultPackageInstallsAndReportsInOrder) {
  const std::string folder = testsupport::NewFolder("apps") + "/Product Dir";
  const std::vector<Status> expected = {
      {2001, 0.0, ""},
      {2002, 0.0, ""},
      {2002, 0.25, ""},
      {3000, 0.0, folder + "\r"},
      {3001, 0.0, folder + "/lumetravox.exe\r"},
      {3003, 0.0, folder + "/uninst.ep\r"},
      {3005, 2.0, ""},
      {2002, 1.0, ""},
      {2003, 0.0, ""},
  };
  EXPECT_EQ(RunPackage(kPackage, folder), expected);
  struct stat info;
  ASSERT_EQ(stat((folder + "/lumetravox.exe").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  EXPECT_TRUE(testsupport::Exists(folder + "/uninst.ep"));
}

TEST(InstallerTest, PackageGetsTheCommandLineAsArgumentsAndACleanEnvironment) {
  setenv("LD_PRELOAD", "/nonexistent/libspy.so", 1);
  setenv("LD_LIBRARY_PATH", "/nonexistent", 1);
  setenv("LD_AUDIT", "/nonexistent/libaudit.so", 1);
  setenv("LUMETRAVOX_PLAIN_VARIABLE", "kept", 1);
  const std::string record = RecordInvocation("LUMETRAVOX_SETUP_RECORD");
  const std::string folder = testsupport::NewFolder("apps") + "/My Product";

  ASSERT_EQ(RunPackage(kPackage, folder, "-channel=7 -quiet").back(), (Status{2003, 0.0, ""}));
  const Invocation invocation = ReadInvocation(record);
  const std::vector<std::string> expected = {kPackage,
                                             "/S",
                                             "-console=show",
                                             "-version=1.0.0",
                                             "-adminact=true",
                                             "-authorizationact=true",
                                             "-dsc=true",
                                             "-ssc=false",
                                             "-channel=7",
                                             "-quiet",
                                             "-instdir=" + folder,
                                             "/D=" + folder.substr(0, folder.find(' ')),
                                             "Product"};
  EXPECT_EQ(invocation.arguments, expected);
  EXPECT_FALSE(invocation.HasVariable("LD_PRELOAD"));
  EXPECT_FALSE(invocation.HasVariable("LD_LIBRARY_PATH"));
  EXPECT_FALSE(invocation.HasVariable("LD_AUDIT"));
  EXPECT_TRUE(invocation.HasVariable("LUMETRAVOX_PLAIN_VARIABLE"));
}

struct ScenarioCase {
  const char* name;
  std::string script;
  std::vector<Status> statuses;
};

void PrintTo(const ScenarioCase& c, std::ostream* out) { *out << c.name; }

class InstallerScenarioTest : public testing::TestWithParam<ScenarioCase> {};

TEST_P(InstallerScenarioTest, ReportsTheStatusSequence) {
  EXPECT_EQ(RunScenario(GetParam().script), GetParam().statuses);
}

// Writes 300 ms apart reach the runner as separate reads; one write is never split (it is shorter
// than a read).
INSTANTIATE_TEST_SUITE_P(
    Packages, InstallerScenarioTest,
    testing::Values(ScenarioCase{"StateFail",
                                 "write Progress=0.5\\r\\n\npause 300\nwrite State=Fail\\r\\n\npause 300\n"
                                 "write State=Success\\r\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2004, 0.0, "安装包安装失败"}}},
                    ScenarioCase{"NothingAfterTheResultLineInTheSameRead",
                                 "write Error=disk full\\nProgress=0.9\\nMessage=after the error\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2004, 1000.0, "disk full"}}},
                    ScenarioCase{"ErrorStopsReading",
                                 "write Error=disk full\\n\npause 300\nwrite Message=after the error\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2004, 1000.0, "disk full"}}},
                    ScenarioCase{"NoResultLineIsSuccessWhateverTheExitCode",
                                 "write Progress=0.5\\r\\n\npause 20\nwrite State=success\\r\\n\nexit 3\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2003, 1.0, ""}}},
                    // The package exits right after its result line, which may still sit in the pipe when
                    // the runner notices the end: it still counts.
                    ScenarioCase{"ResultLineJustBeforeTheEnd",
                                 "write Progress=0.1\\r\\n\npause 30\nwrite State=Fail\\r\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.1, ""}, {2004, 0.0, "安装包安装失败"}}},
                    ScenarioCase{"FloodAfterTheResultLineIsDrained",
                                 "write State=Success\\r\\n\nflood 8388608\nwrite Error=never read\\r\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2003, 0.0, ""}}},
                    ScenarioCase{"KilledBySignalIsAFailure",
                                 "write Progress=0.3\\r\\n\npause 20\ncrash\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.3, ""}, {2004, 0.0, "安装包安装失败"}}},
                    // The first message is GBK read as the ANSI page and is lost; after "Encode=936" the same
                    // bytes read as 中文.
                    ScenarioCase{"GbkAfterEncode936",
                                 "write Message=\\xd6\\xd0\\xce\\xc4\\r\\nEncode=936\\r\\n\npause 300\n"
                                 "write Message=\\xd6\\xd0\\xce\\xc4\\r\\nState=Success\\r\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {3009, 0.0, "中文\r"}, {2003, 0.0, ""}}},
                    ScenarioCase{"Utf8AfterEncodeUtf8",
                                 "write Encode=UTF8\\n\npause 300\nwrite Message=澜音工坊\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {3009, 0.0, "澜音工坊"}, {2003, 1.0, ""}}},
                    // A line is interpreted once it is whole, however the package's writes cut it.
                    ScenarioCase{"LineSplitAcrossWrites",
                                 "write Progr\npause 300\nwrite ess=0.5\\r\\nState=Fa\npause 300\nwrite il\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2004, 0.0, "安装包安装失败"}}},
                    // "Encode=" decodes the very next line anew, in the same read.
                    ScenarioCase{"EncodeTakesEffectOnTheNextLine",
                                 "write Encode=936\\r\\nMessage=\\xd6\\xd0\\xce\\xc4\\r\\n\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {3009, 0.0, "中文\r"}, {2003, 1.0, ""}}},
                    // The package's last words count without a line feed once it has ended.
                    ScenarioCase{"LastLineWithoutLineFeed",
                                 "write Progress=0.5\\nState=Fail\n",
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2004, 0.0, "安装包安装失败"}}}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

// Lines that the first read of 1024 bytes cuts in two: a result line, and characters of the code
// page a package announced. Each is read whole.
INSTANTIATE_TEST_SUITE_P(
    ReadBoundaries, InstallerScenarioTest,
    testing::Values(ScenarioCase{"ResultLine",
                                 WriteAcrossTheReadBoundary("", "State=Fail\r\n", 5),
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2004, 0.0, "安装包安装失败"}}},
                    ScenarioCase{"ProgressLine",
                                 WriteAcrossTheReadBoundary("", "Progress=0.25\r\nState=Success\r\n", 12),
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.25, ""}, {2003, 0.0, ""}}},
                    ScenarioCase{"GbkCharacter",
                                 WriteAcrossTheReadBoundary("Encode=936\r\n", "Message=\xd6\xd0\xce\xc4\r\n", 9),
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {3009, 0.0, "中文\r"}, {2003, 1.0, ""}}},
                    ScenarioCase{"Utf8Character",
                                 WriteAcrossTheReadBoundary("Encode=UTF8\n", "Message=澜音\n", 10),
                                 {{2001, 0.0, ""}, {2002, 0.0, ""}, {3009, 0.0, "澜音"}, {2003, 1.0, ""}}}),
    [](const testing::TestParamInfo<ScenarioCase>& info) { return std::string(info.param.name); });

TEST(InstallerTest, PackageThatCannotStartFailsWithTwo) {
  const auto failed = [](const std::string& why) {
    return std::vector<Status>{{2001, 0.0, ""}, {2002, 0.0, ""}, {2004, 2.0, "安装包无法启动：" + why}};
  };
  EXPECT_EQ(RunPackage(testsupport::NewFolder() + "/missing package.exe", testsupport::NewFolder()),
            failed("No such file or directory"));

  // A file that is there but may not be run.
  const std::string notRunnable = testsupport::NewFolder() + "/package.exe";
  testsupport::WriteFile(notRunnable, "MZ");
  EXPECT_EQ(RunPackage(notRunnable, testsupport::NewFolder()), failed("Permission denied"));
}

TEST(InstallerTest, CommandLineOverTheLimitFailsWithTwo) {
  const std::string folder = testsupport::NewFolder() + "/" + std::string(600, 'x');
  const std::vector<Status> expected = {{2001, 0.0, ""}, {2002, 0.0, ""}, {2004, 2.0, ""}};
  EXPECT_EQ(RunPackage(kPackage, folder), expected);
  EXPECT_FALSE(testsupport::Exists(folder));
}

// The second Start comes while the first run has not launched its package yet: the first run must
// still start the package with its own switches, and the second one with the new ones.
TEST(InstallerTest, SecondStartWaitsForTheFirstRunThenUsesTheNewSwitches) {
  const std::string record = RecordInvocation("LUMETRAVOX_SETUP_RECORD");
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write State=Success\\n\n");
  StatusRecorder recorder;
  const DownloadCallback recordStatus = recorder.Callback();
  // Touched only by the workers, one after the other.
  int runs = 0;
  std::vector<std::string> adminactOfRun;
  const DownloadCallback callback = [&](int32_t code, double value, const std::string& text) {
    if (code == 2001 && ++runs == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (code == 2003) adminactOfRun.push_back(ReadInvocation(record).arguments.at(4));
    recordStatus(code, value, text);
  };
  {
    CInstaller installer(callback, Quoted(kPackage), "", true, true, true);
    installer.Start();
    installer.SetParams("", false, false, false, false);
    installer.Start();
    EXPECT_EQ(installer.CommandLine(), Quoted(kPackage) +
                                           " /S -console=show -version=1.0.0 -adminact=false "
                                           "-authorizationact=false -dsc=false -ssc=false");
  }
  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{2001, 2002, 2003, 2001, 2002, 2003}));
  EXPECT_EQ(adminactOfRun, (std::vector<std::string>{"-adminact=true", "-adminact=false"}));
}

// A package that leaves a helper behind holding its output ends its run when it ends itself.
TEST(InstallerTest, AProcessLeftHoldingTheOutputDoesNotHoldTheRun) {
  LeftBehind leftBehind;
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write Progress=0.5\\r\\n\n" + leftBehind.Command() + "pause 300\n");
  StatusRecorder recorder;
  auto installer = std::make_unique<CInstaller>(recorder.Callback(), Quoted(kPackage), "", true, false, true);
  installer->Start();
  ExpectEndsBeforeWhatWasLeftBehind(installer, leftBehind);
  const std::vector<Status> expected = {{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2003, 1.0, ""}};
  EXPECT_EQ(recorder.Statuses(), expected);
}

// Terminate ends the package and what it started in its group, from another thread, while the
// worker waits for output; the worker then ends and reports the killed package as failed.
TEST(InstallerTest, TerminateEndsThePackageAndWhatItStarted) {
  LeftBehind leftBehind;
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", leftBehind.Command() + "write Progress=0.5\\r\\n\npause 60000\n");
  StatusRecorder recorder;
  auto installer = std::make_unique<CInstaller>(recorder.Callback(), Quoted(kPackage), "", true, false, true);
  installer->Start();
  ASSERT_TRUE(recorder.WaitFor(Status{2002, 0.5, ""}));
  ExpectTerminateEndsTheRunAndWhatItStarted(installer, leftBehind);
  const std::vector<Status> expected = {
      {2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2004, 0.0, "安装包安装失败"}};
  EXPECT_EQ(recorder.Statuses(), expected);
}

// A Terminate without a run concerns no later run; one right after Start ends that run, whether it
// comes before the package was started (which then never starts) or after.
TEST(InstallerTest, TerminateConcernsOnlyTheRunUnderWay) {
  StatusRecorder recorder;
  {
    CInstaller installer(recorder.Callback(), Quoted(kPackage), "", true, false, true);
    installer.Terminate();
    UseScenario("LUMETRAVOX_SETUP_SCENARIO", "write State=Success\\n\n");
    installer.Start();
    ASSERT_TRUE(recorder.WaitFor(IST_CODE_SUCCESS));

    UseScenario("LUMETRAVOX_SETUP_SCENARIO", "pause 60000\n");
    installer.Start();
    installer.Terminate();
  }
  const std::vector<Status> statuses = recorder.Statuses();
  ASSERT_EQ(statuses.size(), 6u);
  EXPECT_EQ(std::vector<Status>(statuses.begin(), statuses.begin() + 3),
            (std::vector<Status>{{2001, 0.0, ""}, {2002, 0.0, ""}, {2003, 0.0, ""}}));
  EXPECT_EQ(statuses[5].code, IST_CODE_FAIL);
}

// The package runs from the descriptor it was given, whether it is a compiled program or a script
// (a self-extracting one reads its payload back through "$0"): a program put at its path afterwards
// (a swap by someone who can write the install folder) is never started, and the descriptor does
// not stay open in the installer.
TEST(InstallerTest, RunsTheProgramFileItWasGivenWhateverItsPathNamesNow) {
  for (const PackageForm form : kEveryPackageForm) {
    SCOPED_TRACE(PackageFormName(form));
    const std::string record = RecordInvocation("LUMETRAVOX_SETUP_RECORD");
    const std::string folder = testsupport::NewFolder("product");
    const std::string package = testsupport::NewFolder("download") + "/__Package_lumetravox.exe";
    testsupport::WriteFile(package, PackageBytes(form));
    chmod(package.c_str(), 0700);
    Utils::UniqueFd verified(open(package.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(verified);

    const std::string marker = testsupport::NewFolder("swap") + "/swapped-program-ran";
    const std::string swapped = package + ".new";
    testsupport::WriteFile(swapped, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(swapped.c_str(), 0755);
    ASSERT_EQ(rename(swapped.c_str(), package.c_str()), 0);

    StatusRecorder recorder;
    {
      CInstaller installer(recorder.Callback(), Quoted(package), folder, true, false, true);
      installer.SetParams(folder, true, false, true, true);
      installer.SetProgramFile(std::move(verified));
      installer.Start();
    }
    EXPECT_EQ(recorder.Statuses().back(), (Status{2003, 0.0, ""}));
    EXPECT_TRUE(testsupport::Exists(folder + "/lumetravox.exe"));
    EXPECT_FALSE(testsupport::Exists(marker));
    const Invocation invocation = ReadInvocation(record);
    ASSERT_GE(invocation.arguments.size(), 2u);
    // A compiled package gets the command line's first word; a script's payload is started by the
    // script, and gets the rest of the line unchanged.
    if (form == PackageForm::kProgram) {
      EXPECT_EQ(invocation.arguments[0], package);
    }
    EXPECT_EQ(invocation.arguments[1], "/S");
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(entry.path(), error).string().find(package), std::string::npos);
    }
  }
}

// A package that can't be started says why, in the system's words, and nothing runs.
TEST(InstallerTest, APackageThatCannotStartSaysWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    const char* why;
  };
  const Case cases[] = {
      {"neither a program nor a script", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(4096, 'x'), 0700,
       "Exec format error"},
      {"a script whose interpreter is missing", "#!/nonexistent/bin/sh\necho State=Success\n", 0700,
       "No such file or directory"},
      {"not executable for anyone", PackageBytes(PackageForm::kShScript), 0600, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = testsupport::NewFolder("download") + "/__Package_lumetravox.exe";
    testsupport::WriteFile(package, c.bytes);
    chmod(package.c_str(), c.mode);
    StatusRecorder recorder;
    {
      CInstaller installer(recorder.Callback(), Quoted(package), "", true, false, true);
      installer.SetProgramFile(Utils::UniqueFd(open(package.c_str(), O_RDONLY | O_CLOEXEC)));
      installer.Start();
    }
    EXPECT_EQ(recorder.Statuses(), (std::vector<Status>{{2001, 0.0, ""},
                                                        {2002, 0.0, ""},
                                                        {2004, 2.0, std::string("安装包无法启动：") + c.why}}));
  }
}

// Output is read as fast as the package writes it: a megabyte before the result line neither
// stalls the package on a full pipe nor delays the result.
TEST(InstallerTest, MuchOutputBeforeTheResultLineDoesNotStallTheRun) {
  UseScenario("LUMETRAVOX_SETUP_SCENARIO", "flood 1048576\npause 200\nwrite State=Fail\\r\\n\n");
  StatusRecorder recorder;
  CInstaller installer(recorder.Callback(), Quoted(kPackage), "", true, false, true);
  installer.Start();
  EXPECT_TRUE(recorder.WaitFor(2004, std::chrono::seconds(10)));
  EXPECT_EQ(recorder.Statuses().back(), (Status{2004, 0.0, "安装包安装失败"}));
}

// Waits and reads of the output that a signal interrupts are tried again; a read that fails
// outright ends the reading, and the package's end then decides as for a package that printed
// nothing.
TEST(InstallerTest, InterruptedAndFailedReadsOfTheOutput) {
  InterruptingCalls calls;
  {
    Utils::Sys::ScopedFakes scoped(calls.Fakes());
    const std::vector<Status> statuses = RunScenario("write Progress=0.5\\n\npause 100\nwrite State=Success\\n\n");
    EXPECT_EQ(statuses, (std::vector<Status>{{2001, 0.0, ""}, {2002, 0.0, ""}, {2002, 0.5, ""}, {2003, 0.0, ""}}));
  }
  EXPECT_GT(calls.polls, 2);
  EXPECT_GT(calls.reads, 2);

  Utils::Sys::Fakes failing;
  failing.read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  Utils::Sys::ScopedFakes scoped(failing);
  const std::vector<Status> statuses = RunScenario("write State=Fail\\n\npause 300\n");
  EXPECT_EQ(statuses, (std::vector<Status>{{2001, 0.0, ""}, {2002, 0.0, ""}, {2003, 1.0, ""}}));
}

}  // namespace
