/*
 * Tests the installer's log lines. A fixed stamp pins the exact header built by ComposeLogText and
 * ComposeLogLine, and MakeLogTag is checked on compiler-style function names. LogText and
 * LogFormat are then run against captured standard error, to check the tag of the calling function
 * and that lines from many threads stay whole, both on standard error and in the log file.
 */
#include "utils/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "support/stderr_capture.h"

namespace {

using Utils::LogStamp;

// Process 4242, thread 77 and milliseconds 45 are padded in the header to "P04242", "T00077" and
// ".045".
const LogStamp kStamp{4242, 77, {2024, 3, 5, 9, 7, 3, 45}};

TEST(LogLineTest, HeaderAndTextAreExact) {
  EXPECT_EQ(Utils::ComposeLogText(kStamp, "Utils::Thread::CallBack", 101, "THREAD BEGIN"),
            "<P04242><T00077><2024-03-05 09:07:03.045>(Utils::Thread::CallBack)<0101>: THREAD BEGIN\r\n");
}

// Padding widths are minimums: the seven-digit process number and the five-digit line number 12345
// appear in full.
TEST(LogLineTest, WideValuesAreNeverCut) {
  const LogStamp wide{1234567, 654321, {2024, 12, 31, 23, 59, 59, 999}};
  EXPECT_EQ(Utils::ComposeLogText(wide, "F", 12345, "x"),
            "<P1234567><T654321><2024-12-31 23:59:59.999>(F)<12345>: x\r\n");
}

// ComposeLogText takes its text literally and adds "\r\n". ComposeLogLine formats and adds
// nothing, so a format without "\r\n" gives a line without one.
TEST(LogLineTest, TextIsLiteralAndFormatCarriesItsOwnLineEnd) {
  EXPECT_EQ(Utils::ComposeLogText(kStamp, "T", 1, "http://h/a%20b%s%d"),
            "<P04242><T00077><2024-03-05 09:07:03.045>(T)<0001>: http://h/a%20b%s%d\r\n");
  EXPECT_EQ(Utils::ComposeLogLine(kStamp, "Utils::CheckNetwork", 7, "GetConnectivity %d", 0),
            "<P04242><T00077><2024-03-05 09:07:03.045>(Utils::CheckNetwork)<0007>: GetConnectivity 0");
  // 5LL << 40 is 5 × 1099511627776 = 5497558138880.
  EXPECT_EQ(Utils::ComposeLogLine(kStamp, "T", 2, "%s|%d|%ld|%lld|%f\r\n", "a", -3, 4L, 5LL << 40, 0.5),
            "<P04242><T00077><2024-03-05 09:07:03.045>(T)<0002>: a|-3|4|5497558138880|0.500000\r\n");
}

// The tag keeps only the qualified name. Return type, parameters, qualifiers and template
// arguments are dropped, and a lambda's own signature becomes just "<lambda>".
TEST(LogTagTest, CompilerNamesBecomeQualifiedFunctionNames) {
  struct Case {
    const char* pretty;
    const char* tag;
  };
  const Case cases[] = {
      {"static void Utils::Thread::CallBack(Utils::Thread*)", "Utils::Thread::CallBack"},
      {"bool Utils::HardDiskManager::CheckFreeSpace(const string&)", "Utils::HardDiskManager::CheckFreeSpace"},
      {"CDownloadInstaller::Start(int)::<lambda(int, double, const string&)>",
       "CDownloadInstaller::Start::<lambda>"},
      {"std::array<int, 2> Ns::F(T) const [with T = int]", "Ns::F"},
      {"Utils::Pipe::Pipe()", "Utils::Pipe::Pipe"},
      {"virtual const std::map<int, std::string>& A::B::Get() const &&", "A::B::Get"},
      {"int main()", "main"},
  };
  for (const Case& c : cases) {
    const auto tag = Utils::detail::MakeLogTag<128>(c.pretty);
    EXPECT_STREQ(tag.c_str(), c.tag) << c.pretty;
  }
}

struct Reporter {
  void Report() { Utils::LogText("from a member"); }
};

TEST(LogStatementTest, WritesOneLineWithTagOfTheCallingFunction) {
  testsupport::StderrCapture capture;
  Reporter{}.Report();
  [] { Utils::LogFormat("in a lambda %d\r\n", 5); }();
  const std::string out = capture.Finish();

  const std::string pid = std::to_string(getpid());
  // The process number may carry leading zeros. Group 1 is the tag, group 2 the line number and
  // group 3 the message.
  const std::regex line(
      R"(<P0*)" + pid + R"(><T\d{5,}><\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}>\(([^)]*)\)<(\d{4,})>: ([^\r]*)\r\n)");
  std::vector<std::smatch> found;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    found.push_back(*it);
  ASSERT_EQ(found.size(), 2u) << out;
  EXPECT_EQ(found[0][1], "{anonymous}::Reporter::Report");
  EXPECT_EQ(found[0][3], "from a member");
  // Inside a lambda, the tag names the TestBody of the class that gtest generates for this test.
  EXPECT_EQ(found[1][1], "{anonymous}::LogStatementTest_WritesOneLineWithTagOfTheCallingFunction_Test::TestBody::<lambda>");
  EXPECT_EQ(found[1][3], "in a lambda 5");
}

// Every line of the text is one whole line of the threads below; the number of lines.
size_t CountWholeLines(const std::string& out) {
  const std::regex whole(R"(<P\d+><T\d+><[^>]+>\([^)]+\)<\d+>: thread \d line \d+ x{300}\r\n)");
  size_t lines = 0;
  // The text is walked one "\r\n" at a time. The first piece that doesn't match stops the count,
  // so a torn line makes the total fall short of the expected one.
  for (size_t at = 0; at < out.size(); ++lines) {
    const size_t end = out.find("\r\n", at);
    if (end == std::string::npos || !std::regex_match(out.substr(at, end + 2 - at), whole)) {
      ADD_FAILURE() << "not a whole line: " << out.substr(at, end == std::string::npos ? end : end + 2 - at);
      return lines;
    }
    at = end + 2;
  }
  return lines;
}

TEST(LogStatementTest, LinesOfManyThreadsNeverInterleaveOnStandardErrorNorInTheLogFile) {
  const std::string logFile = testsupport::NewFolder("logs") + "/installer.log";
  // The file is opened before any thread starts, so every line goes to both sinks.
  ASSERT_TRUE(Utils::OpenLogFile(logFile));
  testsupport::StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Utils::LogFormat("thread %d line %d %s\r\n", t, i, std::string(300, 'x').c_str());
    });
  for (auto& t : threads) t.join();

  // 8 threads × 200 lines each = 1600 whole lines.
  EXPECT_EQ(CountWholeLines(capture.Finish()), 1600u);
  EXPECT_EQ(CountWholeLines(testsupport::ReadFile(logFile)), 1600u);
}

}  // namespace
