/*
 * Drives the downloader that fetches a package in two ranged parts against a local link service
 * with injected faults. Each test checks the status codes a recorder saw, the Range headers the
 * service received, and the files left at the target. Most tests serve 20 MiB + 5 bytes, fetched
 * into target_0 and target_1, joined into the target and checked against a digest in the final
 * address. Tests that expect a restart pass an empty unique_ptr to RestartOnRetry, then fill it,
 * wait for a final code and reset it before inspecting results.
 */
#include "download/mt_curl_downloader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "collector/collector.h"
#include "download/download_fixture.h"
#include "support/scratch.h"
#include "utils/md5.h"
#include "utils/sys_calls.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::Seconds;
using downloadtest::Status;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

// 1048576 is 1024 × 1024, so kTwoPartSize is 20971525 bytes: part 0 is 0-10485761 (10485762 bytes)
// and part 1 is 10485762-20971524 (10485763 bytes), the ranges the tests expect.
constexpr size_t kMiB = 1048576;
// Two parts of 10 MiB + 2 bytes and 10 MiB + 3 bytes.
constexpr size_t kTwoPartSize = 20 * kMiB + 5;

// Adds to the shared download fixture a reader of the Range headers its service_ received.
class MTCurlDownloaderTest : public DownloadTest {
 protected:
  // Keeps the service's request order and drops every non-GET request, so the list shows each
  // ranged fetch as sent, repeats from retries and restarts included.
  std::vector<std::string> GetRanges() const {
    std::vector<std::string> ranges;
    for (const auto& request : service_.Requests()) {
      if (request.method == "GET") ranges.push_back(request.range);
    }
    return ranges;
  }
};

// Cases: the address's digest segment is correct, absent or upper-cased. Expected results are a
// plain success; a notice that no digest was found, then success; or two runs that each fetch both
// halves and fail the comparison, ending in retry and then failure, because an upper-cased MD5
// never matches.
TEST_F(MTCurlDownloaderTest, StatusSequencesFollowTheMd5InTheFinalAddress) {
  struct Case {
    LinkService::Md5Segment md5;
    std::vector<int32_t> codes;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {LinkService::Md5Segment::kCorrect, {1001, 1003}, {}},
      {LinkService::Md5Segment::kMissing, {1001, 1006, 1003}, {"mtcurl获取url-md5失败"}},
      {LinkService::Md5Segment::kUpperCase,
       {1001, 1006, 1005, 1001, 1006, 1004},
       {"mtcurl文件md5校验失败", "mtcurl文件md5校验失败"}},
  };
  const std::string package = MakePackage(kTwoPartSize);
  for (const Case& c : cases) {
    // The enum is cast so the failing case shows as a number in the trace.
    SCOPED_TRACE(static_cast<int>(c.md5));
    // A fresh service per case, so faults and the request log start empty each time.
    LinkService service;
    service.ServeFile(package, "setup.exe");
    LinkService::Faults faults;
    faults.md5 = c.md5;
    service.SetFaults(faults);
    const std::string target = NewTarget();
    StatusRecorder recorder;
    std::unique_ptr<CMTCurlDownloader> downloader;
    // The pointer is handed over while still empty, so the downloader assigned on the next line is
    // the one the second run in the failing case belongs to.
    RestartOnRetry(recorder, downloader);
    downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service.Url(), target);

    downloader->Start();
    // For the failing case the last code arrives only after the second run, so waiting for it
    // covers both runs.
    ASSERT_TRUE(recorder.WaitFor(c.codes.back()));
    downloader.reset();

    EXPECT_EQ(recorder.Codes(), c.codes);
    std::vector<std::string> notices;
    // Only statuses with the verify code carry the notices, which are compared apart from the code
    // list.
    for (const Status& status : recorder.All()) {
      if (status.code == DL_CODE_VERIFY) notices.push_back(status.text);
    }
    EXPECT_EQ(notices, c.notices);
    std::vector<std::string> ranges;
    for (const auto& request : service.Requests()) {
      if (request.method == "GET") ranges.push_back(request.range);
    }
    // Each run fetches both halves; a failed check deletes the file and the parts.
    const std::vector<std::string> oneRun = {"bytes=0-10485761", "bytes=10485762-20971524"};
    // Whatever the outcome, the first run asks for both halves in this order, each from its first
    // byte.
    EXPECT_EQ(std::vector<std::string>(ranges.begin(), ranges.begin() + 2), oneRun);
    // A success takes one run, so 2 GETs. A failure fails the check in both runs, 2 + 2 = 4 GETs,
    // with no resume, because the failed check removed the parts.
    EXPECT_EQ(ranges.size(), c.codes.back() == DL_CODE_SUCCESS ? 2u : 4u);
    if (c.codes.back() == DL_CODE_SUCCESS) {
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    } else {
      EXPECT_FALSE(testsupport::Exists(target));
    }
    // In every case neither part file is left behind.
    EXPECT_FALSE(testsupport::Exists(target + "_0"));
    EXPECT_FALSE(testsupport::Exists(target + "_1"));
  }
}

TEST_F(MTCurlDownloaderTest, RefusesALengthOf255AndDownloadsOneOf256) {
  // 255 is refused and 256 accepted. The refusal comes before any GET is sent, as a failure with
  // value 0 and text LibCurl.
  for (const size_t size : {size_t{255}, size_t{256}}) {
    SCOPED_TRACE(size);
    LinkService service;
    const std::string package = MakePackage(size);
    service.ServeFile(package, "setup.exe");
    const std::string target = NewTarget();
    StatusRecorder recorder;
    CMTCurlDownloader downloader(recorder.Callback(), service.Url(), target);

    downloader.Start();
    ASSERT_TRUE(recorder.WaitForEnds(1));

    if (size == 255) {
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
      EXPECT_EQ(recorder.All().back().value, 0.0);
      EXPECT_EQ(recorder.All().back().text, "LibCurl");
      EXPECT_EQ(service.CountRequests("GET"), 0);
    } else {
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    }
  }
}

TEST_F(MTCurlDownloaderTest, AServerThatIgnoresRangesFailsThePartsAndTheOneRestart) {
  // With honourRanges off the answers ignore the asked range. Both the retry and the failure carry
  // CURLE_WRITE_ERROR as their value, and the one restart fails the same way.
  service_.ServeFile(MakePackage(kTwoPartSize), "setup.exe");
  LinkService::Faults faults;
  faults.honourRanges = false;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  std::unique_ptr<CMTCurlDownloader> downloader;
  RestartOnRetry(recorder, downloader);
  downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service_.Url(), target);

  downloader->Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL));
  downloader.reset();

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1005, 1001, 1004}));
  for (const Status& status : recorder.All()) {
    if (status.code == DL_CODE_RETRY || status.code == DL_CODE_FAIL) {
      EXPECT_EQ(status.value, static_cast<double>(CURLE_WRITE_ERROR));
    }
  }
  // A download that failed for good leaves nothing in the install folder, though its first part
  // had shown progress.
  EXPECT_FALSE(recorder.ProgressValues().empty());
  // Neither the target nor a part file survives the final failure.
  EXPECT_FALSE(testsupport::Exists(target));
  EXPECT_FALSE(testsupport::Exists(target + "_0"));
  EXPECT_FALSE(testsupport::Exists(target + "_1"));
}

// The transfer is slowed so both parts are incomplete when faults hit. The retry hook records how
// much each part file holds, and the second run must ask only for the rest.
TEST_F(MTCurlDownloaderTest, ARestartAfterProgressResumesThePartFiles) {
  const std::string package = MakePackage(kTwoPartSize);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults slow;
  // At 3 MiB/s the 20 MiB package takes about 7 seconds, leaving time to break the transfers
  // mid-way.
  slow.bytesPerSecond = 3 * kMiB;
  service_.SetFaults(slow);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  std::unique_ptr<CMTCurlDownloader> downloader;
  int64_t partBytes[2] = {0, 0};
  // Runs at the retry: the part sizes at that moment are where the resumed ranges must start, and
  // clearing the faults lets the second run finish.
  RestartOnRetry(recorder, downloader, [&] {
    partBytes[0] = static_cast<int64_t>(testsupport::ReadFile(target + "_0").size());
    partBytes[1] = static_cast<int64_t>(testsupport::ReadFile(target + "_1").size());
    service_.SetFaults({});
  });
  downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service_.Url(), target);

  downloader->Start();
  // Once progress was reported and both parts hold bytes, every transfer breaks off and every
  // further GET fails. (The second part starts a little later; on a slow machine the first may
  // report progress alone.)
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_PROGRESS));
  // Polls every 10 ms, for at most 10 seconds, until both part files hold bytes. If the deadline
  // passes the loop just ends, and the asserts on partBytes report it.
  const auto bothStarted = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((testsupport::ReadFile(target + "_0").empty() || testsupport::ReadFile(target + "_1").empty()) &&
         std::chrono::steady_clock::now() < bothStarted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // From here every GET is answered 500 and open transfers are cut, so the first run can only fail
  // and retry.
  LinkService::Faults broken;
  broken.getStatus = 500;
  service_.SetFaults(broken);
  service_.DropActiveTransfers();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS));
  downloader.reset();

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1005, 1001, 1003}));
  ASSERT_GT(partBytes[0], 0);
  ASSERT_GT(partBytes[1], 0);
  const std::vector<std::string> ranges = GetRanges();
  ASSERT_GE(ranges.size(), 4u);
  // The last two ranges are the resumed ones. Example: with 2000000 bytes in part 0 and 1500000 in
  // part 1, the requests are bytes=2000000-10485761 and bytes=11985762-20971524.
  const std::vector<std::string> resumed(ranges.end() - 2, ranges.end());
  EXPECT_EQ(resumed, (std::vector<std::string>{"bytes=" + std::to_string(partBytes[0]) + "-10485761",
                                               "bytes=" + std::to_string(10485762 + partBytes[1]) + "-20971524"}));
  // Progress after the restart starts from the bytes already there.
  const auto statuses = recorder.All();
  // Finds the last start status. Starting at 1 skips the first run's start at index 0; with a
  // single start, secondStart stays 0 and every progress value is checked.
  size_t secondStart = 0;
  for (size_t i = 1; i < statuses.size(); ++i) {
    if (statuses[i].code == DL_CODE_START) secondStart = i;
  }
  for (size_t i = secondStart; i < statuses.size(); ++i) {
    if (statuses[i].code == DL_CODE_PROGRESS) {
      // Progress is a fraction of the whole package. With the example sizes, every value after the
      // restart must be at least 3500000 / 20971525 ≈ 0.167; the 1e-9 absorbs rounding.
      EXPECT_GE(statuses[i].value, static_cast<double>(partBytes[0] + partBytes[1]) / kTwoPartSize - 1e-9);
    }
  }
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

TEST_F(MTCurlDownloaderTest, APartCompleteBeforeTheRestartIsNotFetchedAgain) {
  const std::string package = MakePackage(kTwoPartSize);
  service_.ServeFile(package, "setup.exe");
  // The first half arrives slowly enough for progress reports; the second half always fails.
  LinkService::Faults faults;
  // At 6 MiB/s the first half takes about 1.7 s, long enough for progress reports.
  // faultyFromOffset 10485762 aims the 500s at the second half only.
  faults.bytesPerSecond = 6 * kMiB;
  faults.getStatus = 500;
  faults.faultyFromOffset = 10485762;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  std::unique_ptr<CMTCurlDownloader> downloader;
  // Clearing the faults at the retry lets the restarted run fetch the second half.
  RestartOnRetry(recorder, downloader, [&] { service_.SetFaults({}); });
  downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service_.Url(), target);

  downloader->Start();
  ASSERT_TRUE(recorder.WaitForEnds(2));
  downloader.reset();

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1005, 1001, 1003}));
  EXPECT_FALSE(recorder.ProgressValues().empty());
  const std::vector<std::string> ranges = GetRanges();
  // The restart asks only for the second half; the merged file is checked against the MD5.
  ASSERT_FALSE(ranges.empty());
  // Only the unfinished half is asked for again, and the first half appears exactly once in the
  // whole log.
  EXPECT_EQ(ranges.back(), "bytes=10485762-20971524");
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "bytes=0-10485761"), 1);
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

TEST_F(MTCurlDownloaderTest, ARestartWithoutProgressDownloadsFromTheStart) {
  const std::string package = MakePackage(kTwoPartSize);
  service_.ServeFile(package, "setup.exe");
  // Every GET fails from the start, so no part file gets bytes and the restart has nothing to
  // resume.
  LinkService::Faults broken;
  broken.getStatus = 500;
  service_.SetFaults(broken);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  std::unique_ptr<CMTCurlDownloader> downloader;
  RestartOnRetry(recorder, downloader, [&] { service_.SetFaults({}); });
  downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service_.Url(), target);

  downloader->Start();
  ASSERT_TRUE(recorder.WaitForEnds(2));
  downloader.reset();

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1005, 1001, 1003}));
  EXPECT_EQ(recorder.All()[1].value, 22.0);
  const std::vector<std::string> ranges = GetRanges();
  // Seven attempts per part in the failed run, then both parts from their first byte.
  ASSERT_EQ(ranges.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(ranges.end() - 2, ranges.end()),
            (std::vector<std::string>{"bytes=0-10485761", "bytes=10485762-20971524"}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
}

TEST_F(MTCurlDownloaderTest, AHeadThatIsNeverAnsweredFailsAfterItsLimit) {
  service_.ServeFile(MakePackage(kTwoPartSize), "setup.exe");
  LinkService::Faults faults;
  faults.stallHeads = true;
  service_.SetFaults(faults);
  StatusRecorder recorder;
  TransferLimits limits;
  // A one-second limit on the HEAD that is never answered. The 10-second wait leaves room for it
  // to expire and the failure to be reported, with no GET sent.
  limits.headSeconds = 1;
  CMTCurlDownloader downloader(recorder.Callback(), service_.Url(), NewTarget(), true, limits);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(10)));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  EXPECT_EQ(service_.CountRequests("GET"), 0);
}

// A 206 whose Content-Range ends before the asked range's end leaves the part short: it is a
// partial transfer that resumes, not a complete part.
TEST_F(MTCurlDownloaderTest, ARangeAnswerShorterThanAskedIsResumed) {
  const std::string package = MakePackage(kTwoPartSize);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  // No digest segment, so the merged file is accepted with a notice. shortBy 1000 on just the
  // first GET makes part 0's answer end 1000 bytes early.
  faults.md5 = LinkService::Md5Segment::kMissing;
  faults.shortBy = 1000;
  faults.faultyGets = 1;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CMTCurlDownloader downloader(recorder.Callback(), service_.Url(), target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1006, 1003}));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  // The resume asks for the missing tail: 10485762 − 1000 = 10484762, up to part 0's last byte
  // 10485761.
  EXPECT_EQ(GetRanges().back(), "bytes=10484762-10485761");
}

// A range answered with bytes from another offset is refused before any of them is written, and
// the part's next attempt gets the right ones. Without a digest in the address nothing else would
// notice the misplaced bytes.
TEST_F(MTCurlDownloaderTest, ARangeAnsweredFromAnotherOffsetIsRefused) {
  struct Case {
    int64_t shift;
    int64_t faultyFromOffset;  // which part's first GET is answered wrongly
  };
  const std::string package = MakePackage(kTwoPartSize);
  // A shift of +1000 on part 0's first GET and −1000 on part 1's first GET, which starts at offset
  // 10485762.
  for (const Case& c : {Case{1000, 0}, Case{-1000, 10485762}}) {
    SCOPED_TRACE(c.shift);
    const auto service = downloadtest::Serve(package, {.md5 = LinkService::Md5Segment::kMissing,
                                                       .shiftRangeBy = c.shift,
                                                       .faultyGets = 1,
                                                       .faultyFromOffset = c.faultyFromOffset});
    const std::string target = NewTarget();
    StatusRecorder recorder;
    CMTCurlDownloader downloader(recorder.Callback(), service->Url(), target);

    downloader.Start();
    ASSERT_TRUE(recorder.WaitForEnds(1));

    EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1006, 1003}));
    // Compared through the files' MD5, since no digest in the address would catch wrong bytes
    // here.
    EXPECT_EQ(Utils::FileMd5(target), service->FileMd5());
    // Both ranges, and the refused one once more.
    EXPECT_EQ(service->CountRequests("GET"), 3);
  }
}

// Every failed open, copy or rename while the parts are joined fails the run; a copy the kernel
// refuses falls back to reading and writing.
TEST_F(MTCurlDownloaderTest, AFailedJoinOfThePartsIsAFailureNeverASuccess) {
  struct Case {
    const char* name;
    Utils::Sys::Fakes fakes;
    std::vector<int32_t> codes;
  };
  // Mimics a failing system call: it sets errno and returns −1.
  const auto failWith = [](int error) {
    errno = error;
    return -1;
  };
  std::vector<Case> cases(4);
  cases[0].name = "rename crosses file systems";
  cases[0].fakes.rename = [&](const char*, const char*) { return failWith(EXDEV); };
  cases[0].codes = {1001, 1005, 1001, 1004};
  cases[1].name = "part 1 does not open";
  cases[1].fakes.open = [&](const char* path, int flags, mode_t mode) {
    const std::string name(path);
    // Only read-only opens of the path ending in _1 fail. Part 1 can still be written during the
    // download, so the failure falls in the join, where it is read back.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "_1") == 0 && (flags & O_ACCMODE) == O_RDONLY) {
      return failWith(EACCES);
    }
    return open(path, flags, mode);
  };
  cases[1].codes = {1001, 1005, 1001, 1004};
  cases[2].name = "copy ends early";
  // A return of 0 ends the copy before the part is fully copied, an early end the join must treat
  // as failure.
  cases[2].fakes.copyFileRange = [](int, off_t*, int, off_t*, size_t, unsigned) -> ssize_t { return 0; };
  cases[2].codes = {1001, 1005, 1001, 1004};
  cases[3].name = "kernel copy refused";
  // EXDEV from copy_file_range makes the join fall back to reading and writing, so this case alone
  // succeeds, in one run.
  cases[3].fakes.copyFileRange = [&](int, off_t*, int, off_t*, size_t, unsigned) -> ssize_t { return failWith(EXDEV); };
  cases[3].codes = {1001, 1003};
  const std::string package = MakePackage(kTwoPartSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkService service;
    service.ServeFile(package, "setup.exe");
    const std::string target = NewTarget();
    StatusRecorder recorder;
    {
      // The fakes are in force only inside this block, which also destroys the downloader, so they
      // cover every call it makes.
      Utils::Sys::ScopedFakes scoped(c.fakes);
      std::unique_ptr<CMTCurlDownloader> downloader;
      RestartOnRetry(recorder, downloader);
      downloader = std::make_unique<CMTCurlDownloader>(recorder.Callback(), service.Url(), target);
      downloader->Start();
      ASSERT_TRUE(recorder.WaitFor(c.codes.back()));
      downloader.reset();
    }
    EXPECT_EQ(recorder.Codes(), c.codes);
    if (c.codes.back() == DL_CODE_SUCCESS) {
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
    } else {
      EXPECT_FALSE(testsupport::Exists(target));
      EXPECT_FALSE(testsupport::Exists(target + "_0"));
      EXPECT_FALSE(testsupport::Exists(target + "_1"));
    }
  }
}

TEST_F(MTCurlDownloaderTest, RefusesAServerWhoseCertificateDoesNotVerify) {
  // A local server with a self-signed certificate. The downloader must fail in one run, leaving
  // neither the target nor its first part.
  testsupport::Collector tlsServer(testsupport::Collector::Transport::kHttpsSelfSigned);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  CMTCurlDownloader downloader(recorder.Callback(),
                               "https://127.0.0.1:" + std::to_string(tlsServer.Port()) + "/software/226", target);

  downloader.Start();
  ASSERT_TRUE(recorder.WaitForEnds(1));

  EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  EXPECT_FALSE(testsupport::Exists(target));
  EXPECT_FALSE(testsupport::Exists(target + "_0"));
}

}  // namespace
