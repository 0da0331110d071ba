/*
 * Drives CurlClient directly against a local LinkService whose faults are set per test, and checks
 * each outcome of Start: the return code, which HEAD and GET requests reached the server and with
 * what Range, and what is left on disk as the target and its .part file. Most tests use the
 * fixture's service_, while tests that loop over cases build a fresh LinkService per case so
 * request counts start from zero. Progress reports and length-failure reasons are captured by the
 * two helpers below, each behind a mutex that the test takes before reading.
 */
#include "download/curl_client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "collector/collector.h"
#include "download/download_fixture.h"
#include "support/scratch.h"
#include "utils/md5.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using testsupport::LinkService;

// The reasons CurlClient hands to the application when a package can't be sized.
std::mutex g_reasonsLock;
// Never cleared, so the comparison in the HEAD-status test sees every reason recorded in the
// process while the hook was installed.
std::vector<std::string> g_reasons;
void RecordReason(const std::string& reason) {
  std::lock_guard lock(g_reasonsLock);
  g_reasons.push_back(reason);
}

// Receives CurlClient's progress reports through an opaque owner pointer: Record casts it back to
// Progress and keeps only the percentage, ignoring the middle argument.
struct Progress {
  std::mutex mutex;
  std::vector<double> percents;
  static void Record(void* owner, double, double percent) {
    auto* self = static_cast<Progress*>(owner);
    std::lock_guard lock(self->mutex);
    self->percents.push_back(percent);
  }
};

using CurlClientTest = DownloadTest;

TEST_F(CurlClientTest, RefusesAFileBelowOneMebibyteAndDownloadsOneOfExactlyOne) {
  struct Case {
    size_t size;
    int32_t result;
  };
  // The floor is 1048576 bytes (1 MiB): one byte less is refused after the HEAD, so no GET is
  // sent, while exactly 1 MiB downloads.
  for (const Case& c : {Case{1048575, CurlClient::kLengthRefused}, Case{1048576, 0}}) {
    SCOPED_TRACE(c.size);
    LinkService service;
    const std::string package = MakePackage(c.size);
    service.ServeFile(package, "setup.exe");
    const std::string target = NewTarget();
    // Stale contents in the target must be fully replaced, so the later file comparison proves the
    // download overwrote rather than appended.
    testsupport::WriteFile(target, "an older package");
    CurlClient client(service.Url(), target, nullptr, nullptr);

    EXPECT_EQ(client.Start(), c.result);

    EXPECT_EQ(service.CountRequests("GET"), c.result == 0 ? 1 : 0);
    // Only the success case is checked: after a completed download no .part file may remain.
    EXPECT_FALSE(testsupport::Exists(target + ".part") && c.result == 0);
    if (c.result == 0) {
      EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
      // RealUrl must be the package address the service's starting Url leads to, not the Url the
      // client was given.
      EXPECT_EQ(client.RealUrl(), service.PackageUrl());
      EXPECT_EQ(client.CompletedFileDigest(), service.FileMd5());
    }
  }
}

TEST_F(CurlClientTest, ResumesAfterThePartFileAndCountsItsBytesAsReceived) {
  const std::string package = MakePackage(1536 * 1024);
  service_.ServeFile(package, "setup.exe");
  // Slow enough for progress reports: about two seconds for what is left.
  LinkService::Faults faults;
  // 1572864 − 300000 = 1272864 bytes left at 614400 B/s comes to about 2.07 s.
  faults.bytesPerSecond = 600 * 1024;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  const std::string bytes = testsupport::ReadFile(package);
  // CurlClient resumes from whatever .part it finds; these 300000 bytes lead to the Range
  // bytes=300000- checked below.
  testsupport::WriteFile(target + ".part", bytes.substr(0, 300000));
  Progress progress;
  CurlClient client(service_.Url(), target, &progress, &Progress::Record);

  ASSERT_EQ(client.Start(), 0);

  EXPECT_EQ(client.ResumeOffset(), 300000);
  const auto requests = service_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "GET");
  EXPECT_EQ(requests.back().range, "bytes=300000-");
  EXPECT_EQ(testsupport::ReadFile(target), bytes);
  // The digest covers the bytes the earlier attempt left, exactly as hashing the file would.
  EXPECT_EQ(client.CompletedFileDigest(), Utils::FileMd5(target));
  std::lock_guard lock(progress.mutex);
  ASSERT_FALSE(progress.percents.empty());
  // The first report already counts the 300000 bytes on disk.
  EXPECT_GE(progress.percents.front(), 300000.0 / bytes.size() * 100.0);
  EXPECT_LE(progress.percents.back(), 100.0);
}

TEST_F(CurlClientTest, ASecondStartSkipsResolutionAndResumesWhereTheDroppedTransferEnded) {
  // 1 MiB + 4096 bytes, so the package passes the size floor.
  const std::string package = MakePackage(1048576 + 4096);
  service_.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.dropAfterBytes = 100000;
  // Only the first GET is cut after 100000 bytes; later GETs are served whole.
  faults.faultyGets = 1;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  CurlClient client(service_.Url(), target, nullptr, nullptr);

  EXPECT_EQ(client.Start(), CURLE_PARTIAL_FILE);
  const int headsAfterFirst = service_.CountRequests("HEAD");
  EXPECT_TRUE(testsupport::Exists(target + ".part"));
  EXPECT_EQ(client.Start(), 0);

  // No new HEAD: the second Start reuses what the first resolved, so only a ranged GET follows.
  EXPECT_EQ(service_.CountRequests("HEAD"), headsAfterFirst);
  const auto requests = service_.Requests();
  EXPECT_EQ(requests.back().range, "bytes=100000-");
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  EXPECT_EQ(client.CompletedFileDigest(), service_.FileMd5());
  EXPECT_FALSE(testsupport::Exists(target + ".part"));
}

// A resume answered with bytes from another offset (or of another file) is refused before any of
// them is written: a server that can't resume is asked for the whole file next time.
TEST_F(CurlClientTest, AResumeAnsweredFromAnotherOffsetIsRefusedAndTheNextAttemptStartsAfresh) {
  const std::string package = MakePackage(1048576 + 4096);
  // No digest in the address: only the offsets can keep the bytes right.
  constexpr auto kNoDigest = LinkService::Md5Segment::kMissing;
  // Both a forward and a backward shift are tried, so an answer from either side of the requested
  // 100000 is refused.
  for (const int64_t shift : {int64_t{1000}, int64_t{-1000}}) {
    SCOPED_TRACE(shift);
    const auto service = downloadtest::Serve(package, {.md5 = kNoDigest, .dropAfterBytes = 100000, .faultyGets = 1});
    const std::string target = NewTarget();
    CurlClient client(service->Url(), target, nullptr, nullptr);
    ASSERT_EQ(client.Start(), CURLE_PARTIAL_FILE);
    // The part file holds exactly the 100000 bytes sent before the drop, which fixes the resume
    // offset asked for next.
    ASSERT_EQ(testsupport::ReadFile(target + ".part").size(), 100000u);

    service->SetFaults({.md5 = kNoDigest, .shiftRangeBy = shift, .faultyGets = 1});
    EXPECT_EQ(client.Start(), CURLE_RANGE_ERROR);
    EXPECT_EQ(service->Requests().back().range, "bytes=100000-");
    // The refusal deletes the .part file and writes no target, so the third Start sends no Range
    // and fetches the whole file.
    EXPECT_FALSE(testsupport::Exists(target + ".part"));
    EXPECT_FALSE(testsupport::Exists(target));

    EXPECT_EQ(client.Start(), 0);
    EXPECT_EQ(service->Requests().back().range, "");
    // The file on disk is hashed against the service's digest, because without an MD5 in the
    // address the client has nothing of its own to compare.
    EXPECT_EQ(Utils::FileMd5(target), service->FileMd5());
  }
}

TEST_F(CurlClientTest, ReportsTheHeadStatusOncePerResolutionWayAndRefuses) {
  // The hook is static and shared by every client, so it is reset to nullptr once Start has
  // returned.
  CurlClient::SetLengthFailureHook(&RecordReason);
  service_.ServeFile(MakePackage(1048576), "setup.exe");
  LinkService::Faults faults;
  faults.headStatus = 404;
  service_.SetFaults(faults);
  CurlClient client(service_.Url(), NewTarget(), nullptr, nullptr);

  EXPECT_EQ(client.Start(), CurlClient::kLengthRefused);

  EXPECT_EQ(service_.CountRequests("GET"), 0);
  CurlClient::SetLengthFailureHook(nullptr);
  std::lock_guard lock(g_reasonsLock);
  // Two identical reasons carrying the 404: the failed HEAD is reported once for each way the
  // client tries to resolve the length.
  EXPECT_EQ(g_reasons, std::vector<std::string>(2, "1.获取文件大小的状态码为=404；"));
}

TEST_F(CurlClientTest, RefusesAServerThatStatesNoLength) {
  service_.ServeFile(MakePackage(1048576), "setup.exe");
  LinkService::Faults faults;
  // A HEAD without a length is refused like a failed HEAD, and no GET is sent.
  faults.headStatesLength = false;
  service_.SetFaults(faults);
  CurlClient client(service_.Url(), NewTarget(), nullptr, nullptr);

  EXPECT_EQ(client.Start(), CurlClient::kLengthRefused);
  EXPECT_EQ(service_.CountRequests("GET"), 0);
}

TEST_F(CurlClientTest, AnErrorStatusOnTheGetKeepsThePartFile) {
  service_.ServeFile(MakePackage(1048576), "setup.exe");
  LinkService::Faults faults;
  faults.getStatus = 500;
  service_.SetFaults(faults);
  const std::string target = NewTarget();
  // A 500 on the GET must leave this existing .part untouched and create no target.
  testsupport::WriteFile(target + ".part", "kept");
  CurlClient client(service_.Url(), target, nullptr, nullptr);

  EXPECT_EQ(client.Start(), CURLE_HTTP_RETURNED_ERROR);
  EXPECT_EQ(testsupport::ReadFile(target + ".part"), "kept");
  EXPECT_FALSE(testsupport::Exists(target));
}

TEST_F(CurlClientTest, RefusesAServerWhoseCertificateDoesNotVerify) {
  testsupport::Collector tlsServer(testsupport::Collector::Transport::kHttpsSelfSigned);
  const std::string target = NewTarget();
  // The self-signed certificate fails verification at the HEAD stage, so Start returns
  // kLengthRefused and nothing is posted to the collector.
  CurlClient client("https://127.0.0.1:" + std::to_string(tlsServer.Port()) + "/software/226", target, nullptr,
                    nullptr);

  EXPECT_EQ(client.Start(), CurlClient::kLengthRefused);
  EXPECT_FALSE(testsupport::Exists(target));
  EXPECT_TRUE(tlsServer.Posts().empty());
}

TEST_F(CurlClientTest, ReportsProgressAtMostOncePerSecondAndNeverZero) {
  Progress progress;
  // Start is never called here, so port 1 is never contacted: the test calls the static
  // ProgressCallback directly with the client as its context.
  CurlClient client("http://127.0.0.1:1/", NewTarget(), &progress, &Progress::Record);
  // Begin right after a second boundary, so the calls below share one second.
  const time_t start = time(nullptr);
  while (time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  EXPECT_EQ(CurlClient::ProgressCallback(&client, 2000, 500, 0, 0), 0);
  EXPECT_EQ(CurlClient::ProgressCallback(&client, 2000, 900, 0, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(CurlClient::ProgressCallback(&client, 2000, 0, 0, 0), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(CurlClient::ProgressCallback(&client, 2000, 1000, 0, 0), 0);

  {
    std::lock_guard lock(progress.mutex);
    // Trace: 500/2000 reports 25; 900 falls in the same second and is dropped; 0 a second later is
    // never reported; 1000/2000 a second after that reports 50.
    EXPECT_EQ(progress.percents, (std::vector<double>{25.0, 50.0}));
  }
  client.RequestStop();
  // After RequestStop the callback returns 1, a non-zero value that libcurl takes as an abort of
  // the transfer.
  EXPECT_EQ(CurlClient::ProgressCallback(&client, 2000, 1500, 0, 0), 1);
}

// A server that accepts and then says nothing: the HEAD has an overall limit and the GET a
// low-speed limit, and both end the attempt (shortened limits stand in for the product's 30 s).
TEST_F(CurlClientTest, AServerThatFallsSilentEndsTheAttempt) {
  struct Case {
    bool stallHead;
    int32_t result;
  };
  // A stalled HEAD ends in kLengthRefused; a GET that stalls before its first byte trips the
  // low-speed limit and returns CURLE_OPERATION_TIMEDOUT.
  for (const Case& c : {Case{true, CurlClient::kLengthRefused}, Case{false, CURLE_OPERATION_TIMEDOUT}}) {
    SCOPED_TRACE(c.stallHead);
    LinkService service;
    service.ServeFile(MakePackage(1048576 + 10), "setup.exe");
    LinkService::Faults faults;
    faults.stallHeads = c.stallHead;
    // Held before the first byte: libcurl averages the speed over a few seconds, so an earlier
    // burst would only delay the limit.
    faults.stallAfterBytes = c.stallHead ? -1 : 0;
    service.SetFaults(faults);
    const std::string target = NewTarget();
    TransferLimits limits;
    limits.headSeconds = 1;
    // One-second limits keep each case short; the client takes them through its optional fifth
    // constructor argument.
    limits.lowSpeedSeconds = 1;
    CurlClient client(service.Url(), target, nullptr, nullptr, limits);

    EXPECT_EQ(client.Start(), c.result);
    // Neither case may leave a target file behind.
    EXPECT_FALSE(testsupport::Exists(target));
  }
}

}  // namespace
