// The report-line parsers of both runners, fed chunks directly (no child process).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "setup/installer.h"
#include "setup/report_lines.h"
#include "setup/uninstaller.h"
#include "status_recorder.h"

namespace {

// Joins `times` copies of `piece`, giving an empty string for zero. The long-value case uses it to
// build 800 copies of a three-byte UTF-8 character, 2400 bytes in all, and expects 771 of them
// back.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each chunk goes to ParseReport as its own read, and the expected statuses run across all chunks
// in order, while lastResult checks only the value returned for the final chunk.
struct ParseCase {
  const char* name;
  std::vector<std::string> chunks;  // each one a separate read
  std::vector<Status> statuses;
  // In these cases a Fail or Error line returns 1000 and a Success line returns 1. A read with no
  // result line, or any read after the run has ended, returns 0.
  int32_t lastResult;  // ParseReport's result for the last chunk
};

// Lets gtest name a failing case by its name instead of dumping its chunks.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class SetupReportTest : public testing::TestWithParam<ParseCase> {};

TEST_P(SetupReportTest, ReportsEachRecognisedLineInOrder) {
  StatusRecorder recorder;
  // The package path is never launched, because ParseReport is driven directly, so the quoted path
  // and the false switches only have to satisfy the constructor.
  CInstaller installer(recorder.Callback(), "\"/nowhere/package\"", "", false, false, false);
  // The -1 stays only if a case has no chunks; every case here has at least one.
  int32_t result = -1;
  for (const std::string& chunk : GetParam().chunks) result = installer.ParseReport(chunk);
  EXPECT_EQ(recorder.Statuses(), GetParam().statuses);
  EXPECT_EQ(result, GetParam().lastResult);
}

// Worked values from these cases: "TopShowDetention=-1" is taken as unsigned 32-bit, giving
// 4294967295, and a non-number gives 0. StartupStyle maps UserStartup to 2, AutoStartup to 1 and
// anything else to 0, after trimming. The case names double as test names, so each must be a
// unique identifier.
INSTANTIATE_TEST_SUITE_P(
    Lines, SetupReportTest,
    testing::Values(
        ParseCase{"ProgressThenPathKeepsCarriageReturn",
                  {"Progress=0.425\r\nInstPath=D:\\App\r\n"},
                  {{2002, 0.425, ""}, {3000, 0.0, "D:\\App\r"}},
                  0},
        ParseCase{"SuccessValueIsTrimmed", {"State= Success \r\n"}, {{2003, 0.0, ""}}, 1},
        ParseCase{"StateIsCaseSensitive", {"State=success\r\n", "State=FAIL\n"}, {}, 0},
        ParseCase{"Fail", {"State=Fail\r\n"}, {{2004, 0.0, "安装包安装失败"}}, 1000},
        ParseCase{"ErrorCarriesItsText", {"Error=disk full\n"}, {{2004, 1000.0, "disk full"}}, 1000},
        // The first result line ends the run: nothing after it is reported, in its read or a later one.
        ParseCase{"FirstResultLineEndsTheRun",
                  {"State=Success\nError=late\nProgress=0.5\n", "Error=early\r\nMessage=x\n"},
                  {{2003, 0.0, ""}},
                  0},
        ParseCase{"NothingAfterAnErrorInTheSameRead",
                  {"Progress=0.5\nError=disk full\nProgress=0.9\nState=Success\n"},
                  {{2002, 0.5, ""}, {2004, 1000.0, "disk full"}},
                  1000},
        ParseCase{"EveryTextKey",
                  {"ExePath=/p/a\nStartExe=/p/b\nUninstExePath=/p/u\nUninstExe=/p/v\nUninstEp=/p/uninst.ep\n"
                   "StartUrl=https://x/\nMessage=你好\nInstPath=\n"},
                  {{3001, 0.0, "/p/a"},
                   {3001, 0.0, "/p/b"},
                   {3002, 0.0, "/p/u"},
                   {3002, 0.0, "/p/v"},
                   {3003, 0.0, "/p/uninst.ep"},
                   {3004, 0.0, "https://x/"},
                   {3009, 0.0, "你好"},
                   {3000, 0.0, ""}},
                  0},
        ParseCase{
            "StartupStyles",
            {"StartupStyle=UserStartup\nStartupStyle=Other\nStartupStyle= AutoStartup\r\nStartupStyle=NonStartup"},
            {{3005, 2.0, ""}, {3005, 0.0, ""}, {3005, 1.0, ""}, {3005, 0.0, ""}},
            0},
        ParseCase{"DetentionsAreUnsigned",
                  {"TopShowDetention=-1\r\nFinsihCloseDetention=2500\nTopShowDetention=soon\n"},
                  {{3007, 4294967295.0, ""}, {3008, 2500.0, ""}, {3007, 0.0, ""}},
                  0},
        ParseCase{"ProgressWithoutNumberIsZero",
                  {"Progress=abc\nProgress= 0.7\nProgress=+0.5\r\n"},
                  {{2002, 0.0, ""}, {2002, 0.7, ""}, {2002, 0.5, ""}},
                  0},
        // Progress is a fraction: it is held to 0..1, and what is not a finite number counts as none.
        ParseCase{"ProgressIsAFiniteFraction",
                  {"Progress=42.5\nProgress=-3\nProgress=1e308\nProgress=nan\nProgress=inf\n"
                   "Progress=-infinity\nProgress=1e999\nProgress=1\n"},
                  {{2002, 1.0, ""},
                   {2002, 0.0, ""},
                   {2002, 1.0, ""},
                   {2002, 0.0, ""},
                   {2002, 0.0, ""},
                   {2002, 0.0, ""},
                   {2002, 0.0, ""},
                   {2002, 1.0, ""}},
                  0},
        ParseCase{"UnknownAndIndentedLinesAreIgnored",
                  {"Hello=1\n Progress=5\nFinishCloseDetention=3\nInstallVersion=1.2.3\n\n"},
                  {},
                  0},
        ParseCase{"LongValuesAreCutAt771Characters",
                  {"Message=" + Repeat("中", 800) + "\n"},
                  {{3009, 0.0, Repeat("中", 771)}},
                  0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Same table shape, run against the uninstaller, whose codes are 5002 and 5005 and which ignores
// the setup-only keys.
class UninstallReportTest : public testing::TestWithParam<ParseCase> {};

TEST_P(UninstallReportTest, ReportsEachRecognisedLineInOrder) {
  StatusRecorder recorder;
  // As with the installer above, neither path needs to exist, since no process is started.
  CUnInstaller uninstaller(recorder.Callback(), "/nowhere/uninst", "/nowhere");
  int32_t result = -1;
  for (const std::string& chunk : GetParam().chunks) result = uninstaller.ParseReport(chunk);
  EXPECT_EQ(recorder.Statuses(), GetParam().statuses);
  EXPECT_EQ(result, GetParam().lastResult);
}

// Unlike the setup runner, the uninstaller's Error line keeps its carriage return ("boom\r"). Once
// the error is reported, the Success lines in the same read and in the later read are not
// reported, and the later read returns 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, UninstallReportTest,
    testing::Values(ParseCase{"Progress",
                              {"Progress=0.3\nProgress=x\r\nProgress=30\nProgress=nan\n"},
                              {{5002, 0.3, ""}, {5002, 0.0, ""}, {5002, 1.0, ""}, {5002, 0.0, ""}},
                              0},
                    ParseCase{"ErrorThenSuccessInOneRead",
                              {"Error=boom\r\nState=Success\r\n", "State=Success\n"},
                              {{5005, 0.0, "boom\r"}},
                              0},
                    ParseCase{"Fail", {"State= Fail\r\n"}, {{5005, 0.0, "安装包卸载失败"}}, 1000},
                    ParseCase{"SetupOnlyKeysAreIgnored",
                              {"InstPath=/x\nMessage=hi\nExePath=/y\nStartupStyle=AutoStartup\nState=success\n"},
                              {},
                              0}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The code page each runner should hold after the line, where 0 is the ANSI page. The setup runner
// accepts "UTF8" and trimmed numbers such as 936. The uninstaller, per these cases, moves to 65001
// only for "UTF8" and falls back to 0 otherwise, even for " 65001 ".
struct EncodeCase {
  const char* line;
  unsigned setupPage;
  unsigned uninstallPage;
};

TEST(ReportEncodeTest, SetsTheCodePageOfLaterReads) {
  const EncodeCase cases[] = {
      {"Encode=UTF8\r\n", 65001, 65001}, {"Encode=ACP\n", 0, 0},  {"Encode=936\r\n", 936, 0}, {"Encode=abc\n", 0, 0},
      {"Encode= 65001 \n", 65001, 0},    {"Encode=utf8\n", 0, 0},
  };
  // Fresh runners per case, so a page set by one case can't leak into the next.
  for (const EncodeCase& c : cases) {
    StatusRecorder recorder;
    CInstaller installer(recorder.Callback(), "\"/p\"", "", false, false, false);
    // Both runners share one recorder, so the emptiness check below covers both.
    CUnInstaller uninstaller(recorder.Callback(), "/u", "/o");
    // Start from another page, so that "back to the ANSI page" is seen too.
    installer.ParseReport("Encode=UTF8\n");
    uninstaller.ParseReport("Encode=UTF8\n");
    // An Encode line only changes the page: it returns 0 and reports nothing.
    EXPECT_EQ(installer.ParseReport(c.line), 0) << c.line;
    EXPECT_EQ(uninstaller.ParseReport(c.line), 0) << c.line;
    EXPECT_EQ(installer.OutputCodePage(), c.setupPage) << c.line;
    EXPECT_EQ(uninstaller.OutputCodePage(), c.uninstallPage) << c.line;
    EXPECT_TRUE(recorder.Statuses().empty()) << c.line;
  }
}

struct AssemblyCase {
  const char* name;
  std::vector<std::string> reads;
  // Line feeds are removed but carriage returns are kept, so "ccess\r" then "\n" yields
  // "State=Success\r".
  std::vector<std::string> lines;  // as handed on, the output's end included
};

// Reads cut the output anywhere; the lines come out whole, each once, in order.
TEST(LineAssemblerTest, HandsOnWholeLinesHoweverTheReadsCutThem) {
  const std::string longLine(ReportLines::kMaxLineBytes + 100, 'x');
  const AssemblyCase cases[] = {
      {"LinesCutAnywhere", {"Progr", "ess=42\r\nState=Su", "ccess\r", "\n"}, {"Progress=42\r", "State=Success\r"}},
      {"SeveralLinesInOneRead", {"a\nb\n\nc\n"}, {"a", "b", "", "c"}},
      {"LastLineWithoutLineFeed", {"Progress=1\nState=F", "ail"}, {"Progress=1", "State=Fail"}},
      {"CharacterCutByARead", {"Message=\xe6\xbe", "\x9c\n"}, {"Message=澜"}},
      {"OverLongLineIsCutAtTheLimit",
       {longLine.substr(0, 5000), longLine.substr(5000) + "\nnext\n"},
       {longLine.substr(0, ReportLines::kMaxLineBytes), "next"}},
  };
  for (const AssemblyCase& c : cases) {
    std::vector<std::string> lines;
    // Returning false asks the assembler to keep going; returning true stops it, as the next test
    // shows.
    const auto collect = [&lines](std::string_view line) {
      lines.emplace_back(line);
      return false;
    };
    ReportLines::LineAssembler assembler;
    // Add reports false as long as no callback asked to stop.
    for (const std::string& read : c.reads) EXPECT_FALSE(assembler.Add(read, collect)) << c.name;
    // Finish hands on the unterminated tail, so "State=F" plus "ail" still yields "State=Fail".
    EXPECT_FALSE(assembler.Finish(collect)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// The callback returns true on the State= line, so Add returns true for the read that completes
// it, and "Error=late" in that same read is never handed on.
TEST(LineAssemblerTest, NothingIsHandedOnAfterTheResultLine) {
  std::vector<std::string> lines;
  const auto untilResult = [&lines](std::string_view line) {
    lines.emplace_back(line);
    return line.starts_with("State=");
  };
  ReportLines::LineAssembler assembler;
  EXPECT_FALSE(assembler.Add("Progress=0.5\nSta", untilResult));
  EXPECT_TRUE(assembler.Add("te=Fail\nError=late\n", untilResult));
  EXPECT_EQ(lines, (std::vector<std::string>{"Progress=0.5", "State=Fail"}));
}

// Page 936 turns GBK bytes into UTF-8, 65001 passes valid UTF-8 through unchanged, and 0 is the
// ANSI page.
TEST(ReportDecodeTest, DecodesEachLineInItsCodePage) {
  EXPECT_EQ(ReportLines::DecodeLine("Message=\xd6\xd0\xce\xc4\r", 936), "Message=中文\r");
  EXPECT_EQ(ReportLines::DecodeLine("Message=中文", 65001), "Message=中文");
  // A line ends at a zero byte, as a C string would.
  EXPECT_EQ(ReportLines::DecodeLine(std::string("State=Fail\0Error=x", 18), 0), "State=Fail");
  // GBK bytes read as UTF-8: the line is lost, not misread.
  EXPECT_EQ(ReportLines::DecodeLine("State=Fail\xd6\xd0", 65001), "");
  // A line cut at the limit inside a character keeps everything before that character.
  std::string cut = "Message=" + std::string(ReportLines::kMaxLineBytes - 8, 'a');
  // Overwrites the last two 'a's with the first two bytes of a three-byte character, so the line
  // is exactly kMaxLineBytes long and ends mid-character. Decoding drops just those two bytes.
  cut.replace(cut.size() - 2, 2, "\xe6\xbe");
  EXPECT_EQ(ReportLines::DecodeLine(cut, 65001), cut.substr(0, cut.size() - 2));
}

}  // namespace
