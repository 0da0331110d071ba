/*
 * Exercises CWinDownloader in two ways: directly, through its static address encoding and its bind
 * callback's progress handling, and end to end, against a LinkService whose injected faults change
 * the MD5 segment, the rate, the GET status, stalls, dropped connections or the file write. Each
 * run constructs the downloader with a StatusRecorder callback and a target path, calls Start, and
 * waits for one end. It then checks the recorded codes, the last status's value and text, the
 * target file and the server's request log. Tests that need their own faults use a local
 * LinkService rather than the fixture's service_.
 */
#include "download/win_downloader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "download/download_fixture.h"
#include "support/scratch.h"
#include "utils/sys_calls.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::Seconds;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

using WinDownloaderTest = DownloadTest;

// Non-ASCII characters become percent-escaped UTF-8 and a space becomes '+'. Existing escapes and
// the query's '?', '=' and '&' stay as they are, and a file URL passes through untouched.
TEST(WinDownloaderAddressTest, EncodesEverythingButPrintableAsciiExceptLocalFiles) {
  struct Case {
    std::string url;
    std::string address;
  };
  const Case cases[] = {
      {"http://h/安装 包.exe", "http://h/%E5%AE%89%E8%A3%85+%E5%8C%85.exe"},
      {"http://h/a%20b?x=1&y=2", "http://h/a%20b?x=1&y=2"},
      {"file:///tmp/安装 包.exe", "file:///tmp/安装 包.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(CWinDownloader::RequestAddress(c.url), c.address);
}

TEST(WinDownloaderBindCallbackTest, ReportsFractionsOfAKnownSizeAndCancelsOnceAborted) {
  StatusRecorder recorder;
  CWinDownloader::CBindCallback bind;
  bind.callback = recorder.Callback();

  // A total of 0 is an unknown size, so nothing is reported. The next call reports 1/4 = 0.25.
  EXPECT_EQ(bind.OnProgress(100, 0), CWinDownloader::kOk);
  EXPECT_EQ(bind.OnProgress(1, 4), CWinDownloader::kOk);
  // Sizes past 4 GiB keep their fraction.
  EXPECT_EQ(bind.OnProgress(3ull << 32, 4ull << 32), CWinDownloader::kOk);
  bind.abort = true;
  // Once abort is set, the call returns kAbort and records no fraction, so only 0.25 and 0.75
  // appear below.
  EXPECT_EQ(bind.OnProgress(2, 4), CWinDownloader::kAbort);

  EXPECT_EQ(recorder.ProgressValues(), (std::vector<double>{0.25, 0.75}));
}

// With the MD5 segment missing there is nothing to compare. At 200000 bytes per second the 300000
// bytes take about 1.5 s, which gives room for the two or more progress reports asserted below.
TEST_F(WinDownloaderTest, DownloadsThroughTheRedirectWithoutAnyCheckWhereTheAddressNamesNoMd5) {
  const std::string package = MakePackage(300000);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.md5 = LinkService::Md5Segment::kMissing;
  faults.bytesPerSecond = 200000;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CWinDownloader downloader(recorder.Callback(), service_.Url(), target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
  EXPECT_EQ(recorder.All().back().text, "URLDownloadToFile");
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  const std::vector<double> values = recorder.ProgressValues();
  ASSERT_GE(values.size(), 2u);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_GT(values[i], 0.0);
    EXPECT_LE(values[i], 1.0);
  }
  EXPECT_EQ(values.back(), 1.0);
  // The size is not probed with a separate HEAD request.
  EXPECT_EQ(service_.CountRequests("HEAD"), 0);
}

TEST_F(WinDownloaderTest, SendsTheEncodedAddress) {
  service_.ServeFile(MakePackage(1000), "setup.exe");
  StatusRecorder recorder;
  CWinDownloader downloader(recorder.Callback(), service_.Origin() + "/dir with space/安装包.exe", NewTarget());

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1));

  ASSERT_EQ(service_.Requests().size(), 1u);
  // The server receives the path exactly as RequestAddress encodes it, with each space as '+' and
  // the name's UTF-8 bytes escaped.
  EXPECT_EQ(service_.Requests()[0].target, "/dir+with+space/%E5%AE%89%E8%A3%85%E5%8C%85.exe");
}

TEST_F(WinDownloaderTest, TriesThreeTimesOneSecondApart) {
  struct Case {
    int faultyGets;
    std::vector<int32_t> codes;
    int gets;
    double minimumSeconds;
  };
  // With 2, the first two attempts get a 500 and the third succeeds, so there are two one-second
  // gaps and at least 2 s. With -1, all three attempts fail and the run is expected to last at
  // least 3 s.
  const Case cases[] = {
      {2, {1001, 1003}, 3, 2.0},
      {-1, {1001, 1004}, 3, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faultyGets);
    LinkService service;
    service.ServeFile(MakePackage(1000), "setup.exe");
    LinkService::Faults faults;
    faults.getStatus = 500;
    faults.faultyGets = c.faultyGets;
    service.SetFaults(faults);
    StatusRecorder recorder;
    CWinDownloader downloader(recorder.Callback(), service.Url(), NewTarget());

    downloader.Start();
    ASSERT_TRUE(recorder.WaitForEnds(1));

    const auto statuses = recorder.All();
    EXPECT_EQ(recorder.Codes(), c.codes);
    EXPECT_EQ(service.CountRequests("GET"), 2 * c.gets);  // the link and the package each time
    EXPECT_GE(Seconds(statuses.back().at - statuses.front().at), c.minimumSeconds);
    if (c.codes.back() == DL_CODE_FAIL) {
      EXPECT_LT(statuses.back().value, 0.0);
      // The failure value combines kInternetError with curl's HTTP error code, and the check above
      // requires this combination to be negative.
      EXPECT_EQ(statuses.back().value, static_cast<double>(CWinDownloader::kInternetError | CURLE_HTTP_RETURNED_ERROR));
      EXPECT_EQ(statuses.back().text, "URLDownloadToFile");
    }
  }
}

// Nothing ever resumes what this downloader leaves half-done: a run that fails, or that is cancelled
// by destroying the downloader, takes its file away, the failure before it is told.
TEST_F(WinDownloaderTest, AFailedOrCancelledRunLeavesNoPartOfThePackage) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "failed");
    LinkService service;
    service.ServeFile(MakePackage(500000), "setup.exe");
    LinkService::Faults faults;
    (cancel ? faults.stallAfterBytes : faults.dropAfterBytes) = 100000;
    service.SetFaults(faults);
    const std::string target = NewTarget();
    StatusRecorder recorder;
    // It starts true, so a run that never reports a failure also fails the check below.
    std::atomic<bool> leftAtFailure{true};
    // Records whether the file still exists at the moment the failure is reported, so the deletion
    // must come before the report.
    recorder.onStatus = [&](const downloadtest::Status& status) {
      if (status.code == DL_CODE_FAIL) leftAtFailure = testsupport::Exists(target);
    };
    auto downloader = std::make_unique<CWinDownloader>(recorder.Callback(), service.Url(), target);
    downloader->Start();

    if (cancel) {
      ASSERT_TRUE(service.WaitForStall(std::chrono::seconds(10)));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Waits until all 100000 bytes are on disk, so that the cancellation interrupts a partly
      // written file rather than an empty one.
      while (testsupport::ReadFile(target).size() < 100000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_EQ(testsupport::ReadFile(target).size(), 100000u);
      // Destroying the downloader cancels it, and only the first code is recorded: a cancelled run
      // reports no end.
      downloader.reset();
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001}));
    } else {
      ASSERT_TRUE(recorder.WaitForEnds(1));
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
      EXPECT_EQ(recorder.All().back().value, static_cast<double>(CWinDownloader::kInternetError | CURLE_PARTIAL_FILE));
      // The status handler has returned once the worker has.
      downloader.reset();
      EXPECT_FALSE(leftAtFailure);
    }
    EXPECT_FALSE(testsupport::Exists(target));
  }
}

TEST_F(WinDownloaderTest, DestroyingItDuringATransferReturnsPromptly) {
  service_.ServeFile(MakePackage(500000), "setup.exe");
  LinkService::Faults faults;
  // The stall keeps the connection open with no data coming. The reset below must still return
  // within 2 s.
  faults.stallAfterBytes = 100000;
  service_.SetFaults(faults);
  StatusRecorder recorder;
  auto downloader = std::make_unique<CWinDownloader>(recorder.Callback(), service_.Url(), NewTarget());
  downloader->Start();
  ASSERT_TRUE(service_.WaitForStall(std::chrono::seconds(10)));

  const auto before = std::chrono::steady_clock::now();
  downloader.reset();

  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - before), 2.0);
  // The owner stopped listening: the cancelled transfer reports nothing.
  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001}));
}

// A file that is not what the server described never passes: a length other than the stated
// one, or an MD5 other than the one in the final address, fails all three attempts, and the
// file is deleted. The comparison is exact, as for the single-stream downloader.
TEST_F(WinDownloaderTest, AFileThatIsNotWhatTheServerDescribedFails) {
  struct Case {
    const char* name;
    LinkService::Md5Segment md5;
    bool loseBytes;
    int32_t result;
  };
  const Case cases[] = {
      {"correct MD5", LinkService::Md5Segment::kCorrect, false, CWinDownloader::kOk},
      {"wrong MD5", LinkService::Md5Segment::kWrong, false, CWinDownloader::kDigestMismatch},
      {"upper-case MD5", LinkService::Md5Segment::kUpperCase, false, CWinDownloader::kDigestMismatch},
      {"bytes lost on the way to the disk", LinkService::Md5Segment::kMissing, true, CWinDownloader::kLengthMismatch},
  };
  const std::string package = MakePackage(300000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkService service;
    service.ServeFile(package, "setup.exe");
    LinkService::Faults faults;
    faults.md5 = c.md5;
    service.SetFaults(faults);
    const std::string target = NewTarget();
    StatusRecorder recorder;
    Utils::Sys::Fakes fakes;
    // A write that says it wrote a block but left its last byte out.
    if (c.loseBytes)
      fakes.write = [](int fd, const void* data, size_t size) -> ssize_t {
        // Writes one byte fewer than asked, but claims the full size unless the real write fails.
        // A one-byte block is written whole.
        return write(fd, data, size > 1 ? size - 1 : size) < 0 ? -1 : static_cast<ssize_t>(size);
      };
    {
      // Declared before the downloader, so the downloader is destroyed first and the fakes stay
      // active for its whole life.
      Utils::Sys::ScopedFakes scoped(fakes);
      CWinDownloader downloader(recorder.Callback(), service.Url(), target);
      downloader.Start();
      ASSERT_TRUE(recorder.WaitForEnds(1));
    }

    if (c.result == CWinDownloader::kOk) {
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    } else {
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
      EXPECT_EQ(recorder.All().back().value, static_cast<double>(c.result));
      EXPECT_FALSE(testsupport::Exists(target));
    }
  }
}

TEST_F(WinDownloaderTest, ATransferThatStallsFailsItsAttemptAndTheNextOneRuns) {
  const std::string package = MakePackage(300000);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  // Only the first faulty GET stalls, before any byte is sent. The one-second low-speed limit ends
  // that attempt, and the next attempt delivers the whole package within the 10 s wait.
  faults.stallAfterBytes = 0;
  faults.faultyGets = 1;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  TransferLimits limits;
  limits.lowSpeedSeconds = 1;
  CWinDownloader downloader(recorder.Callback(), service_.Url(), target, limits);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(10)));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

TEST_F(WinDownloaderTest, ADownloaderThatNeverStartedReportsNothing) {
  StatusRecorder recorder;
  { CWinDownloader downloader(recorder.Callback(), service_.Url(), NewTarget()); }
  EXPECT_TRUE(recorder.All().empty());
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
