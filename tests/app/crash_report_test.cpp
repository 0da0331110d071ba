// Crashes and their reports: a program that faults on a worker (with the allocator's lock held, or
// out of stack) ends by its signal and leaves a record; the next run sends "崩溃退出" and the crash
// from that record to a real collector, and a record it can't read is removed without a report.
#include "app/crash_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/tracker_fixture.h"
#include "app/crash_record.h"
#include "app/previous_crash.h"
#include "collector/collector.h"
#include "flow/installer_reports.h"
#include "settings/installer_settings.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Ending {
  pid_t pid = -1;
  bool hung = false;
  int status = 0;
};

// Runs a program with its standard output and error in `outputPath` and no core file, for at most
// `limit`; one still running then is killed and counts as hung.
Ending RunBounded(std::vector<std::string> args, const std::string& outputPath, std::chrono::seconds limit) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Ending ending;
  ending.pid = fork();
  if (ending.pid == 0) {
    // Only async-signal-safe calls until exec: the test process has threads of its own.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGPIPE, SIG_DFL);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(ending.pid, &ending.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ending.hung = true;
      kill(ending.pid, SIGKILL);
      waitpid(ending.pid, &ending.status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return ending;
}

// The crashing program ends by its signal well before this, whatever it crashed holding; a run
// still going then is a handler that hangs.
constexpr auto kCrashLimit = 10s;

const std::string kValidRecord = "lumetravox crash record 1\nsignal 11\ntime 1712345678901\nprocess 42\nthread 43\n";

struct Fault {
  friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.testName; }
  const char* testName;
  const char* name;  // the fixture's word for it
  int signal;
};

class CrashOnAWorkerTest : public testing::TestWithParam<Fault> {};

// The fixture program is built without the sanitizers, which would catch the double free
// themselves and give every thread a signal stack of their own.
TEST_P(CrashOnAWorkerTest, EndsByItsSignalAndLeavesItsRecord) {
  const Fault& fault = GetParam();
  const std::string folder = testsupport::NewFolder("crash");
  const std::string recordPath = folder + "/record";
  const int64_t before = NowMs();
  const Ending ending = RunBounded({LUMETRAVOX_CRASH_FIXTURE, recordPath, fault.name}, folder + "/output", kCrashLimit);
  const int64_t after = NowMs();
  const std::string output = testsupport::ReadFile(folder + "/output");

  ASSERT_FALSE(ending.hung) << "the crash handler hung\n" << output;
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << "status " << ending.status << "\n" << output;
  EXPECT_EQ(WTERMSIG(ending.status), fault.signal) << output;
  const std::optional<App::CrashRecord> record = App::ParseCrashRecord(testsupport::ReadFile(recordPath));
  ASSERT_TRUE(record) << "record: " << testsupport::ReadFile(recordPath);
  EXPECT_EQ(record->signal, fault.signal);
  EXPECT_EQ(record->processId, ending.pid);
  EXPECT_NE(record->threadId, ending.pid) << "the worker faulted, not the main thread";
  EXPECT_GE(record->timeMs, before);
  EXPECT_LE(record->timeMs, after);
  struct stat status {};
  ASSERT_EQ(stat(recordPath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashOnAWorkerTest,
                         testing::Values(Fault{"DoubleFreeWithTheAllocatorLocked", "double-free", SIGABRT},
                                         Fault{"StackOverflow", "stack-overflow", SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.testName); });

TEST(CrashRecordTest, TheWidestRecordFitsAndEveryPartOfOneIsRefused) {
  App::CrashRecord widest;
  widest.signal = 64;
  widest.timeMs = INT64_MAX;
  widest.processId = INT64_MAX;
  widest.threadId = INT64_MAX;
  char buffer[App::kCrashRecordBufferBytes];
  const size_t length = App::FormatCrashRecord(widest, buffer, sizeof buffer);
  ASSERT_GT(length, 0u);
  const std::optional<App::CrashRecord> back = App::ParseCrashRecord(std::string_view(buffer, length));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->signal, 64);
  EXPECT_EQ(back->timeMs, INT64_MAX);
  EXPECT_EQ(back->threadId, INT64_MAX);
  EXPECT_EQ(App::FormatCrashRecord(widest, buffer, length - 1), 0u) << "a record that doesn't fit is not cut";

  // A crash while the record was being written leaves a part of it: never a report.
  for (size_t cut = 0; cut < length; ++cut)
    EXPECT_FALSE(App::ParseCrashRecord(std::string_view(buffer, cut))) << "cut at " << cut;
}

TEST(CrashRecordTest, OnlyTheExactFormIsRead) {
  ASSERT_TRUE(App::ParseCrashRecord(kValidRecord));
  for (const std::string& text : {
           std::string("lumetravox crash record 2\nsignal 11\ntime 1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal 0\ntime 1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal 65\ntime 1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal +11\ntime 1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal 11\ntime -1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal 11\ntime 99999999999999999999\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal 11\nprocess 42\ntime 1\nthread 43\n"),
           std::string("lumetravox crash record 1\nsignal  11\ntime 1\nprocess 42\nthread 43\n"),
           std::string("lumetravox crash record 1\r\nsignal 11\r\ntime 1\r\nprocess 42\r\nthread 43\r\n"),
           kValidRecord + "signal 6\n",
           kValidRecord + kValidRecord,
       })
    EXPECT_FALSE(App::ParseCrashRecord(text)) << text;
}

// What a run does with the record a crashed run left, against a real tracker and collector.
class PreviousCrashTest : public vemra::tracking::TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    Settings().ExeName = "lumetravox_setup.exe";
    recordPath_ = App::CrashRecordPath();
  }
  void TearDown() override {
    ReleaseReportTracker();
    Settings().IsEnableAppSensors = true;
  }
  void StartReporting() {
    vemra::tracking::TrackerConfig config = InstallerTrackerConfig();
    config.serverUrl = collector_.Url();
    auto impl = std::make_unique<vemra::tracking::QzTrackerImpl>(config, exeFolder_);
    impl->init();
    SetReportTracker(std::make_shared<vemra::tracking::QzTrackerWrapper>(std::move(impl)));
  }
  // A crash of the fixture program, recorded where this run looks for it.
  void CrashEarlier() {
    const std::string output = testsupport::NewFolder("crash") + "/output";
    const Ending ending = RunBounded({LUMETRAVOX_CRASH_FIXTURE, recordPath_, "double-free"}, output, kCrashLimit);
    ASSERT_TRUE(!ending.hung && WIFSIGNALED(ending.status)) << testsupport::ReadFile(output);
    ASSERT_TRUE(App::ParseCrashRecord(testsupport::ReadFile(recordPath_)));
  }
  // The crash events the collector received once the tracker is released.
  std::vector<json> CrashEvents() {
    ReleaseReportTracker();
    std::vector<json> events;
    for (const json& record : collector_.Records())
      if (record["event"] == "AppCrashed" || record["properties"].value("qz_task_name", "") == "崩溃退出")
        events.push_back(record);
    return events;
  }
  // This run's record is in place, empty and the run's own.
  void ExpectArmedRecord() {
    struct stat status {};
    ASSERT_EQ(lstat(recordPath_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }

  std::string recordPath_;
};

TEST_F(PreviousCrashTest, TheNextRunSendsTheRecordedCrashOnce) {
  CrashEarlier();
  StartReporting();
  testsupport::StderrCapture log;
  App::StartCrashRecord();
  App::StartCrashRecord();  // a second start finds only its own, empty record
  const std::string logText = log.Finish();
  const std::vector<json> events = CrashEvents();

  ASSERT_EQ(events.size(), 2u) << logText;
  EXPECT_EQ(events[0]["event"], "QzEventTask");
  EXPECT_EQ(vemra::tracking::OwnProperties(events[0]), (json{{"qz_task_name", "崩溃退出"},
                                                             {"qz_task_elapsed", 0},
                                                             {"qz_task_result", "Success"},
                                                             {"qzc_ab", "IN"},
                                                             {"$is_first_time", true}}));
  EXPECT_EQ(events[0]["properties"]["qz_app_id"], "lumetravox.downloader");
  EXPECT_EQ(events[1]["event"], "AppCrashed");
  EXPECT_EQ(vemra::tracking::OwnProperties(events[1]), (json{{"app_crashed_reason", "崩溃"}}));
  EXPECT_NE(logText.find("CRASH_REPORTED signal=6 "), std::string::npos) << logText;
  ExpectArmedRecord();
}

struct Unreadable {
  friend void PrintTo(const Unreadable& c, std::ostream* out) { *out << c.name; }
  const char* name;
  std::string (*plant)(const std::string& path);
  const char* why = "";  // the words the log gives after the path, when it gives any
  bool needsRoot = false;  // only root can give a file to another user
};

class UnreadableRecordTest : public PreviousCrashTest, public testing::WithParamInterface<Unreadable> {};

// A record that is not whole, or not ours, is never sent: whoever could write it could make this
// run report crashes that never happened. Nothing planted there holds the start-up, not even a
// FIFO nobody writes to.
TEST_P(UnreadableRecordTest, IsRemovedAndLoggedAndNothingIsSent) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string untouched = GetParam().plant(recordPath_);
  const std::string untouchedBytes = untouched.empty() ? "" : testsupport::ReadFile(untouched);
  StartReporting();
  testsupport::StderrCapture log;
  App::StartCrashRecord();
  const std::string logText = log.Finish();

  EXPECT_TRUE(CrashEvents().empty());
  const std::string why = GetParam().why;
  EXPECT_NE(logText.find("CRASH_RECORD_UNREADABLE " + recordPath_ + (why.empty() ? "\r\n" : ": " + why + "\r\n")),
            std::string::npos)
      << logText;
  ExpectArmedRecord();
  if (!untouched.empty()) {
    EXPECT_EQ(testsupport::ReadFile(untouched), untouchedBytes);
  }
}

// Each puts something at the record's path and returns a file that must stay as it is ("" for none).
std::string PlantGarbage(const std::string& path) {
  testsupport::WriteFile(path, std::string("\x00\xff garbage\n", 11));
  return "";
}
std::string PlantCutRecord(const std::string& path) {
  testsupport::WriteFile(path, kValidRecord.substr(0, 40));
  return "";
}
std::string PlantOversizedRecord(const std::string& path) {
  testsupport::WriteFile(path, kValidRecord + std::string(8192, '\n'));
  return "";
}
std::string PlantLinkToAnotherFile(const std::string& path) {
  const std::string target = testsupport::NewFolder("elsewhere") + "/file";
  testsupport::WriteFile(target, kValidRecord);
  std::filesystem::create_symlink(target, path);
  return target;
}
// A whole record, as a crash would have left it, in a file someone else owns or could have written.
std::string PlantAnotherUsersRecord(const std::string& path) {
  testsupport::WriteFile(path, kValidRecord);
  EXPECT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
  return "";
}
std::string PlantGroupWritableRecord(const std::string& path) {
  testsupport::WriteFile(path, kValidRecord);
  EXPECT_EQ(chmod(path.c_str(), 0620), 0);
  return "";
}
std::string PlantFifo(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return "";
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableRecordTest,
    testing::Values(Unreadable{"garbage", PlantGarbage}, Unreadable{"cut_short", PlantCutRecord},
                    Unreadable{"too_large", PlantOversizedRecord},
                    Unreadable{"link_to_another_file", PlantLinkToAnotherFile, "it is a symbolic link"},
                    Unreadable{"another_users_record", PlantAnotherUsersRecord, "it belongs to another user", true},
                    Unreadable{"group_writable_record", PlantGroupWritableRecord, "other users can write it"},
                    Unreadable{"fifo", PlantFifo, "it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviousCrashTest, WithoutAnalyticsTheRecordWaitsForARunThatHasThem) {
  testsupport::WriteFile(recordPath_, kValidRecord);
  Settings().IsEnableAppSensors = false;
  StartReporting();
  App::StartCrashRecord();
  EXPECT_TRUE(CrashEvents().empty());
  EXPECT_EQ(testsupport::ReadFile(recordPath_), kValidRecord);
}

TEST(ArmCrashRecordTest, RefusesWhatIsNotAFileOfItsOwn) {
  const std::string folder = testsupport::NewFolder("records");
  const std::string target = folder + "/target";
  testsupport::WriteFile(target, "not ours to write");

  const std::string link = folder + "/link";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(App::ArmCrashRecord(link));
  EXPECT_EQ(testsupport::ReadFile(target), "not ours to write");

  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(App::ArmCrashRecord(fifo)) << "and returns: nobody reads the FIFO";

  EXPECT_FALSE(App::ArmCrashRecord(folder));

  if (geteuid() == 0) {
    const std::string others = folder + "/others";
    testsupport::WriteFile(others, "another user's file");
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(App::ArmCrashRecord(others));
    EXPECT_EQ(testsupport::ReadFile(others), "another user's file");
  }

  const std::string fresh = folder + "/fresh";
  EXPECT_TRUE(App::ArmCrashRecord(fresh));
  struct stat status {};
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The installer itself: the run after a crash posts it, whatever that run goes on to do.
TEST(InstallerAfterACrashTest, PostsTheCrashTheLastRunRecorded) {
  const std::string folder = testsupport::NewFolder("runs");
  const std::string recordPath = App::CrashRecordPath();
  const Ending crash =
      RunBounded({LUMETRAVOX_CRASH_FIXTURE, recordPath, "double-free"}, folder + "/crash", kCrashLimit);
  ASSERT_TRUE(!crash.hung && WIFSIGNALED(crash.status)) << testsupport::ReadFile(folder + "/crash");

  testsupport::Collector collector;
  const Ending next = RunBounded({LUMETRAVOX_INSTALLER, "-silent=true", "-downloadurl=http://127.0.0.1:1/software/226",
                                  "-collectorurl=" + collector.Url()},
                                 folder + "/next", 60s);
  const std::string output = testsupport::ReadFile(folder + "/next");
  ASSERT_FALSE(next.hung) << output;
  // How the run itself ends doesn't matter here (its download fails; a product that runs
  // elsewhere on the machine stops it earlier): the tracker runs either way.
  EXPECT_TRUE(WIFEXITED(next.status)) << next.status << "\n" << output;

  int crashTasks = 0;
  int crashReports = 0;
  for (const json& record : collector.Records()) {
    crashTasks += record["properties"].value("qz_task_name", "") == "崩溃退出";
    crashReports += record["event"] == "AppCrashed";
  }
  EXPECT_EQ(crashTasks, 1) << output;
  EXPECT_EQ(crashReports, 1) << output;
  EXPECT_EQ(testsupport::ReadFile(recordPath), "") << "the run's own record stays empty";
}

}  // namespace
