// Several download-link services: when one can't be asked or its host fails half-way, the next
// one serves the package; bytes already on disk go on from there only when the next service names
// the same package (digest and length), whichever host serves it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "download/download_fixture.h"
#include "download/curl_client.h"
#include "download/downloader.h"
#include "download/file_digest.h"
#include "download/part_ranges.h"
#include "support/scratch.h"
#include "utils/md5.h"
#include "utils/unique_fd.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

using ServiceFallbackTest = DownloadTest;

// Nothing listens on port 1 of the loopback: a service that can't be reached.
constexpr char kUnreachableService[] = "http://127.0.0.1:1/software/226";

std::vector<std::string> GetRanges(const LinkService& service) {
  std::vector<std::string> ranges;
  for (const auto& request : service.Requests()) {
    if (request.method == "GET" && request.target != "/software/226") ranges.push_back(request.range);
  }
  return ranges;
}

// The service the downloader last said it fetches through.
std::string LastServiceNotice(const StatusRecorder& recorder) {
  std::string service;
  for (const auto& status : recorder.All()) {
    if (status.code == DL_CODE_SERVICE) service = status.text;
  }
  return service;
}

// Downloads with `type` through `services` into `target` until the download has ended for good,
// restarted on 1005 as the orchestrator does; `recorder` gets what it reported.
void DownloadThrough(int type, std::vector<std::string> services, const std::string& target, StatusRecorder& recorder) {
  DownloadOptions source;
  source.services = std::move(services);
  std::unique_ptr<CDownloader> downloader;
  RestartOnRetry(recorder, downloader);
  downloader = CreateDownloader(type, recorder.Callback(), source, target);
  downloader->Start();
  ASSERT_TRUE(recorder.WaitForOutcome());
}

TEST_F(ServiceFallbackTest, AServiceThatCantBeAskedGivesWayToTheNext) {
  const std::string package = MakePackage(1048576 + 777);
  struct Case {
    const char* name;
    LinkService::Faults first;
    bool reachable;
  };
  const Case cases[] = {
      {"down", {}, false},
      {"answering 500", {.linkStatus = 500}, true},
      {"redirecting in a circle", {.redirectLoop = true}, true},
      {"handing out a file without naming it", {.linkStatus = 200}, true},
  };
  for (const int type : {1, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      LinkService first;
      first.ServeFile(package, "setup.exe");
      first.SetFaults(c.first);
      LinkService second;
      second.ServeFile(package, "setup.exe");
      const std::string target = NewTarget();
      StatusRecorder recorder;
      DownloadThrough(type, {c.reachable ? first.Url() : kUnreachableService, second.Url()}, target, recorder);
      EXPECT_EQ(recorder.Codes().back(), DL_CODE_SUCCESS);
      EXPECT_EQ(Utils::FileMd5(target), second.FileMd5());
      EXPECT_EQ(LastServiceNotice(recorder), second.Url());
      EXPECT_FALSE(GetRanges(second).empty());
    }
  }
}

// Two services; the first host serves `firstPackage` and holds each GET after `sentPerGet` bytes,
// then fails every request once the downloader has counted them; the second serves
// `secondPackage`. The download's end, and the Range of every package GET the second host saw.
struct CutDownload {
  std::vector<int32_t> codes;
  std::string md5;
  std::string secondMd5;
  std::vector<std::string> secondRanges;
};

CutDownload DownloadCutOnTheFirstHost(int type, const std::string& firstPackage, const std::string& secondPackage,
                                      int64_t sentPerGet, const std::string& target) {
  LinkService first;
  first.ServeFile(firstPackage, "setup.exe");
  first.SetFaults({.stallAfterBytes = sentPerGet});
  LinkService second;
  second.ServeFile(secondPackage, "setup.exe");
  DownloadOptions source;
  source.services = {first.Url(), second.Url()};
  StatusRecorder recorder;
  std::unique_ptr<CDownloader> downloader;
  RestartOnRetry(recorder, downloader);
  downloader = CreateDownloader(type, recorder.Callback(), source, target);
  downloader->Start();

  // Every GET of the first host has sent its bytes and holds; the downloader has counted them.
  const int64_t length = FileSize(firstPackage);
  const int64_t held = sentPerGet * (type == 1 ? 1 : static_cast<int64_t>(SplitIntoParts(length).size()));
  EXPECT_TRUE(first.WaitForBytesSent(held, std::chrono::seconds(20)));
  const double heldFraction = static_cast<double>(held) / static_cast<double>(length);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recorder.ProgressValues().empty() || recorder.ProgressValues().back() < heldFraction - 0.01) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the held bytes were never counted";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  first.SetFaults({.getStatus = 503, .linkStatus = 500});
  first.DropActiveTransfers();

  EXPECT_TRUE(recorder.WaitForOutcome());
  downloader.reset();
  CutDownload result{recorder.Codes(), Utils::FileMd5(target), second.FileMd5(), GetRanges(second)};
  std::sort(result.secondRanges.begin(), result.secondRanges.end());
  return result;
}

constexpr int64_t kCutLength = 4 * 1048576 + 123;
constexpr int64_t kSentPerGet = 1048576;

// The second host serves the same package: it resumes each part file from the length it holds.
TEST_F(ServiceFallbackTest, ATransferCutOnTheFirstHostResumesFromTheSecond) {
  const std::string package = MakePackage(kCutLength);
  for (const int type : {1, 3}) {
    SCOPED_TRACE(type);
    const CutDownload download = DownloadCutOnTheFirstHost(type, package, package, kSentPerGet, NewTarget());
    ASSERT_FALSE(download.codes.empty());
    EXPECT_EQ(download.codes.back(), DL_CODE_SUCCESS);
    EXPECT_EQ(download.md5, download.secondMd5);
    std::vector<std::string> expected;
    if (type == 1) {
      expected.push_back("bytes=" + std::to_string(kSentPerGet) + "-");
    } else {
      for (const PartRange& part : SplitIntoParts(kCutLength))
        expected.push_back("bytes=" + std::to_string(part.first + kSentPerGet) + "-" + std::to_string(part.last));
    }
    EXPECT_EQ(download.secondRanges, expected);
  }
}

// The second host serves another package of the same length: the bytes of the first are thrown
// away and the second's package is fetched from its first byte.
TEST_F(ServiceFallbackTest, TwoServicesNamingDifferentPackagesNeverMixTheirBytes) {
  const std::string firstPackage = MakePackage(kCutLength, "setup.exe", 1);
  const std::string secondPackage = MakePackage(kCutLength, "setup.exe", 2);
  for (const int type : {1, 3}) {
    SCOPED_TRACE(type);
    const CutDownload download = DownloadCutOnTheFirstHost(type, firstPackage, secondPackage, kSentPerGet, NewTarget());
    ASSERT_FALSE(download.codes.empty());
    EXPECT_EQ(download.codes.back(), DL_CODE_SUCCESS);
    EXPECT_EQ(download.md5, download.secondMd5);
    std::vector<std::string> expected;
    if (type == 1) {
      expected.push_back("");
    } else {
      for (const PartRange& part : SplitIntoParts(kCutLength))
        expected.push_back("bytes=" + std::to_string(part.first) + "-" + std::to_string(part.last));
    }
    EXPECT_EQ(download.secondRanges, expected);
  }
}

// When no service redirects, every download type falls back to the first that answers with the
// package itself, as with a single service.
TEST_F(ServiceFallbackTest, WithoutAnyRedirectTheFirstServiceThatAnswersServes) {
  const std::string package = MakePackage(1048576 + 321);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    LinkService first;
    first.ServeFile(package, "setup.exe");
    first.SetFaults({.linkStatus = 200});
    LinkService second;
    second.ServeFile(package, "setup.exe");
    second.SetFaults({.linkStatus = 200});
    const std::string target = NewTarget();
    StatusRecorder recorder;
    DownloadThrough(type, {kUnreachableService, first.Url(), second.Url()}, target, recorder);
    EXPECT_EQ(recorder.Codes().back(), DL_CODE_SUCCESS);
    EXPECT_EQ(Utils::FileMd5(target), first.FileMd5());
    EXPECT_EQ(LastServiceNotice(recorder), first.Url());
  }
}

// A host that takes connections and never answers them: its accept queue is kept full, so the
// kernel drops every new connection attempt, as a firewall that drops packets does.
class Blackhole {
 public:
  Blackhole() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_.Get(), 0) != 0 ||
        getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("blackhole can't listen");
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      Utils::UniqueFd filler(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      connect(filler.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(std::move(filler));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/software/226"; }

 private:
  Utils::UniqueFd listener_;
  std::vector<Utils::UniqueFd> fillers_;
  int port_ = 0;
};

// A first service whose host never answers costs one wait for its answer, not one per way of
// asking it, before the next service is asked.
TEST_F(ServiceFallbackTest, AHostThatNeverAnswersIsAskedOnce) {
  Blackhole silent;
  service_.ServeFile(MakePackage(1048576 + 99), "setup.exe");
  DownloadOptions source;
  source.services = {silent.Url(), service_.Url()};
  TransferLimits limits;
  limits.headSeconds = 3;
  const std::string target = NewTarget();
  CurlClient client(source, target, nullptr, nullptr, limits);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Start(), 0);
  // Asking it again (the second way of resolving) would take two more limits.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2 * limits.headSeconds));
  EXPECT_EQ(client.Service(), service_.Url());
  EXPECT_EQ(Utils::FileMd5(target), service_.FileMd5());
}

}  // namespace
