/*
 * Runs CCurlDownloader end to end against LinkService and checks the statuses it reports through
 * its callback: the order of codes, the value and text of the final status, and the progress
 * fractions. A StatusRecorder collects statuses from the downloader's worker, and each test blocks
 * on WaitFor, WaitForEnds or WaitForOutcome before it reads them. Tests also count HEAD and GET
 * requests and their Range headers on the service, and one test captures stderr to count the
 * attempts logged from CurlClient::Start. Where a restart on 1005 is needed, it is issued from
 * inside the callback through RestartOnRetry.
 */
#include "download/curl_downloader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "collector/collector.h"
#include "download/download_fixture.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/sys_calls.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::Seconds;
using downloadtest::Status;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

// Above CurlClient's 1 MiB floor by 12345 bytes.
constexpr size_t kPackageSize = 1048576 + 12345;

using CurlDownloaderTest = DownloadTest;

TEST_F(CurlDownloaderTest, StatusSequencesFollowTheMd5InTheFinalAddress) {
  struct Case {
    LinkService::Md5Segment md5;
    std::vector<int32_t> codes;
    std::vector<std::string> notices;
    int gets;
  };
  // Trace for kWrong: the first run downloads, fails the MD5 check and ends in 1005;
  // RestartOnRetry starts again, the second run fails the same way and ends in 1004, giving two
  // GETs and two notices in all.
  const Case cases[] = {
      {LinkService::Md5Segment::kCorrect, {1001, 1003}, {}, 1},
      {LinkService::Md5Segment::kMissing, {1001, 1006, 1003}, {"curl获取url-md5失败"}, 1},
      // The comparison is exact: upper-case digits never match, so the one restart fails again.
      {LinkService::Md5Segment::kUpperCase,
       {1001, 1006, 1005, 1001, 1006, 1004},
       {"curl文件md5校验失败", "curl文件md5校验失败"},
       2},
      {LinkService::Md5Segment::kWrong,
       {1001, 1006, 1005, 1001, 1006, 1004},
       {"curl文件md5校验失败", "curl文件md5校验失败"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.md5));
    LinkService service;
    const std::string package = MakePackage(kPackageSize);
    service.ServeFile(package, "setup.exe");
    LinkService::Faults faults;
    faults.md5 = c.md5;
    service.SetFaults(faults);
    const std::string target = NewTarget();
    StatusRecorder recorder;
    std::unique_ptr<CCurlDownloader> downloader;
    // The restart handler captures the pointer by reference, so it may be filled on the next line
    // as long as that happens before Start.
    RestartOnRetry(recorder, downloader);
    downloader = std::make_unique<CCurlDownloader>(recorder.Callback(), service.Url(), target);

    downloader->Start();
    ASSERT_TRUE(recorder.WaitFor(c.codes.back()));
    downloader.reset();

    EXPECT_EQ(recorder.Codes(), c.codes);
    std::vector<std::string> notices;
    for (const Status& status : recorder.All()) {
      if (status.code == DL_CODE_VERIFY) notices.push_back(status.text);
      if (status.code == DL_CODE_START) {
        EXPECT_EQ(status.value, 1.0);
      }
      if (status.code == DL_CODE_SUCCESS || status.code == DL_CODE_RETRY || status.code == DL_CODE_FAIL) {
        EXPECT_EQ(status.value, 0.0);
        EXPECT_EQ(status.text, "LibCurl");
      }
    }
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(service.CountRequests("GET"), c.gets);
    if (c.codes.back() == DL_CODE_SUCCESS) {
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    }
    // The restart downloads the package anew rather than resuming a file that failed its check.
    for (const auto& request : service.Requests()) EXPECT_EQ(request.range, "");
  }
}

TEST_F(CurlDownloaderTest, GivesUpAfterSixAttemptsHalfASecondApart) {
  service_.ServeFile(MakePackage(kPackageSize), "setup.exe");
  LinkService::Faults faults;
  // Every HEAD answers 404, so each attempt is refused before any GET is sent.
  faults.headStatus = 404;
  service_.SetFaults(faults);
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), NewTarget());
  testsupport::StderrCapture log;

  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL));
  const std::string lines = log.Finish();

  const auto statuses = recorder.All();
  ASSERT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  EXPECT_EQ(statuses.back().value, -998.0);
  EXPECT_EQ(statuses.back().text, "LibCurl");
  // Five half-second pauses between six attempts put at least 2.5 s between the first and last
  // status.
  EXPECT_GE(Seconds(statuses.back().at - statuses.front().at), 2.5);
  EXPECT_EQ(service_.CountRequests("GET"), 0);
  // Each attempt starts one transfer; five of them are followed by a pause and a log line.
  size_t starts = 0;
  size_t codes = 0;
  // Each CurlClient::Start line is matched by the text after its '>: ' separator; only messages
  // beginning "start download" count as attempts.
  for (size_t at = 0; (at = lines.find("(CurlClient::Start)<", at)) != std::string::npos; ++at) {
    starts += lines.compare(lines.find(">: ", at) + 3, 14, "start download") == 0;
  }
  for (size_t at = 0; (at = lines.find("(CCurlDownloader::dlThreadFun)<", at)) != std::string::npos; ++at) {
    // Each downloader line must carry Code=-998 with a CRLF ending; the count of five shows that
    // the sixth attempt logs none.
    EXPECT_EQ(lines.compare(lines.find(">: ", at) + 3, 26, "CurlDownLoader Code=-998\r\n"), 0);
    ++codes;
  }
  EXPECT_EQ(starts, 6u);
  EXPECT_EQ(codes, 5u);
}

TEST_F(CurlDownloaderTest, PartialTransfersGetTwelveAttemptsThatEachResume) {
  service_.ServeFile(MakePackage(kPackageSize), "setup.exe");
  LinkService::Faults faults;
  // Every GET is cut after 1000 bytes, so each attempt adds exactly 1000 bytes to the .part file.
  faults.dropAfterBytes = 1000;
  service_.SetFaults(faults);
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), NewTarget());

  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL));

  // 18 is libcurl's CURLE_PARTIAL_FILE, the result of the last attempt.
  EXPECT_EQ(recorder.All().back().value, 18.0);
  std::vector<std::string> ranges;
  for (const auto& request : service_.Requests()) {
    if (request.method == "GET") ranges.push_back(request.range);
  }
  ASSERT_EQ(ranges.size(), 12u);
  EXPECT_EQ(ranges[0], "");
  // Attempt i resumes at i × 1000: the first sends no Range and the twelfth asks for bytes=11000-.
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_EQ(ranges[i], "bytes=" + std::to_string(i * 1000) + "-");
}

TEST_F(CurlDownloaderTest, RecoversFromADroppedConnectionWithinItsBudget) {
  const std::string package = MakePackage(kPackageSize);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.dropAfterBytes = 300000;
  // Two GETs are cut at 300000 bytes and the third completes, well within the twelve attempts a
  // partial transfer gets, so only 1001 and then 1003 are reported.
  faults.faultyGets = 2;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  EXPECT_FALSE(testsupport::Exists(target + ".part"));
}

TEST_F(CurlDownloaderTest, ReportsProgressAsFractionsUpToOne) {
  const std::string package = MakePackage(1536 * 1024);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  // 1572864 bytes at 716800 B/s take about 2.2 s, long enough for reports at once-per-second
  // spacing.
  faults.bytesPerSecond = 700 * 1024;
  service_.SetFaults(faults);
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), NewTarget());

  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS));

  const std::vector<double> values = recorder.ProgressValues();
  ASSERT_GE(values.size(), 1u);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_GT(values[i], 0.0);
    // Values are fractions of one, not the percentages CurlClient reports, and each must exceed
    // the one before.
    EXPECT_LE(values[i], 1.0);
    if (i > 0) {
      EXPECT_GT(values[i], values[i - 1]);
    }
  }
}

// A part file that no record describes is not known to be this package's: it is thrown away.
TEST_F(CurlDownloaderTest, StartsFromAnEmptyPartFileWhenNoRecordSaysWhatItHolds) {
  const std::string package = MakePackage(kPackageSize);
  service_.ServeFile(package, "setup.exe");
  const std::string target = NewTarget();
  // 5000 bytes of filler with no record of what they are: they are discarded, and the GET carries
  // no Range.
  testsupport::WriteFile(target + ".part", std::string(5000, 'x'));
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  EXPECT_EQ(service_.Requests().back().range, "");
}

TEST_F(CurlDownloaderTest, AnEmptyTargetPathFailsAtOnce) {
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), "");
  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL));
  const auto statuses = recorder.All();
  ASSERT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  // The final status for an empty path carries 1.0 and empty text instead of the LibCurl outcome.
  EXPECT_EQ(statuses.back().value, 1.0);
  EXPECT_EQ(statuses.back().text, "");
}

// A clean answer that lacks the tail is not the package, even where no MD5 could show it: the
// next attempt resumes for the rest.
TEST_F(CurlDownloaderTest, AnAnswerShorterThanTheStatedLengthIsNotAccepted) {
  const std::string package = MakePackage(kPackageSize);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.md5 = LinkService::Md5Segment::kMissing;
  faults.shortBy = 1000;
  // Without an MD5, only the stated length can catch the first GET, which comes 1000 bytes short;
  // the next GET resumes for the rest.
  faults.faultyGets = 1;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1));

  // Only one end status arrives, 1003, after the same 1006 that the missing-MD5 case shows; the
  // short answer ends no run.
  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1006, 1003}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

// The finished part file that can't take the target's name is a failed attempt, never 1003.
TEST_F(CurlDownloaderTest, AFailedRenameOfTheFinishedFileIsAFailure) {
  service_.ServeFile(MakePackage(kPackageSize), "setup.exe");
  const std::string target = NewTarget();
  StatusRecorder recorder;
  Utils::Sys::Fakes fakes;
  fakes.rename = [](const char*, const char*) {
    // Every rename fails with EXDEV, the error returned when source and target lie on different
    // filesystems.
    errno = EXDEV;
    return -1;
  };
  {
    // The fakes are in place only while this scope lives, so the downloader is created, run and
    // destroyed inside it.
    Utils::Sys::ScopedFakes scoped(fakes);
    CCurlDownloader downloader(recorder.Callback(), service_.Url(), target);
    downloader.Start();
    ASSERT_TRUE(recorder.WaitForEnds(1));
  }

  // 1004, never 1003, and no file under the target's name.
  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  EXPECT_FALSE(testsupport::Exists(target));
}

TEST_F(CurlDownloaderTest, ASecondStartAfterAFailureBeginsANewRun) {
  const std::string package = MakePackage(kPackageSize);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.getStatus = 500;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CCurlDownloader downloader(recorder.Callback(), service_.Url(), target);
  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL));
  // 22 is libcurl's CURLE_HTTP_RETURNED_ERROR, and the six GETs are the six attempts of one run.
  EXPECT_EQ(recorder.All().back().value, 22.0);
  EXPECT_EQ(service_.CountRequests("GET"), 6);

  // With the server healed, a second Start on the same object begins a fresh run with its own
  // 1001.
  service_.SetFaults({});
  downloader.Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS));
  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004, 1001, 1003}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

}  // namespace
