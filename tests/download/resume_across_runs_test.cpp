// Resuming a download across runs of the installer: a downloader destroyed mid-transfer keeps its
// part files and their record; a new downloader for the same target resumes them only when its
// own resolution gives the same address and length.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "download/part_ranges.h"
#include "download/resume_record.h"
#include "support/scratch.h"
#include "utils/sys_calls.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

constexpr size_t kOneStreamSize = 1048576 + 12345;
constexpr size_t kTwoPartSize = 20 * 1048576 + 5;
constexpr int64_t kStallAfterBytes = 300000;

// Parameter: the download type (1 one stream, 3 byte ranges). The packages are small enough for
// one range, except where a test asks for two.
class ResumeAcrossRunsTest : public DownloadTest, public testing::WithParamInterface<int> {
 protected:
  size_t PackageSize() const { return size_; }
  std::vector<std::string> PartSuffixes() const {
    if (GetParam() != 3) return {".part"};
    std::vector<std::string> suffixes;
    for (size_t i = 0; i < SplitIntoParts(static_cast<int64_t>(size_)).size(); ++i) {
      suffixes.push_back("_" + std::to_string(i));
    }
    return suffixes;
  }
  const char* Layout() const { return GetParam() == 3 ? kByteRangesLayout : kSingleStreamLayout; }
  std::vector<int64_t> PartSizes(const std::string& target) const {
    std::vector<int64_t> sizes;
    for (const std::string& suffix : PartSuffixes()) {
      sizes.push_back(static_cast<int64_t>(testsupport::ReadFile(target + suffix).size()));
    }
    return sizes;
  }

  // The ranges a run asks for when its parts already hold `held` bytes each (none: a fresh run).
  std::vector<std::string> RangesFrom(std::vector<int64_t> held, size_t size) const {
    if (GetParam() != 3) return {held.empty() || held[0] == 0 ? "" : "bytes=" + std::to_string(held[0]) + "-"};
    std::vector<std::string> ranges;
    const std::vector<PartRange> parts = SplitIntoParts(static_cast<int64_t>(size));
    held.resize(parts.size(), 0);
    for (size_t i = 0; i < parts.size(); ++i) {
      ranges.push_back("bytes=" + std::to_string(parts[i].first + held[i]) + "-" + std::to_string(parts[i].last));
    }
    return ranges;
  }

  // The ranges of the package GETs from request `from` on, in the order the server saw them
  // (the two parts of a run start 100 ms apart).
  static std::vector<std::string> RangesSince(const LinkService& service, size_t from) {
    std::vector<std::string> ranges;
    const auto requests = service.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      if (requests[i].method == "GET" && requests[i].target != "/software/226") ranges.push_back(requests[i].range);
    }
    return ranges;
  }

  // Runs a downloader until the server holds every transfer after some bytes, then destroys it,
  // as a closing or killed installer would; the service then serves normally again.
  void StopMidTransfer(LinkService& service, const std::string& target) {
    LinkService::Faults faults = service_faults_;
    faults.stallAfterBytes = kStallAfterBytes;
    service.SetFaults(faults);
    StatusRecorder recorder;
    auto downloader = CreateDownloader(GetParam(), recorder.Callback(), service.Url(), target);
    downloader->Start();
    const int64_t parts = static_cast<int64_t>(PartSuffixes().size());
    ASSERT_TRUE(service.WaitForBytesSent(parts * kStallAfterBytes, std::chrono::seconds(30)));
    ASSERT_TRUE(service.WaitForStall(std::chrono::seconds(30)));
    // The client writes what the server sent; give the last block time to land.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (PartSizes(target) != std::vector<int64_t>(PartSuffixes().size(), kStallAfterBytes) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    downloader.reset();
    service.DropActiveTransfers();
    service.SetFaults(service_faults_);
    EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001}));
  }

  // A new downloader's run to its last status, restarted on 1005 as the orchestrator does.
  std::vector<int32_t> RunToEnd(const LinkService& service, const std::string& target, int32_t last = 1003) {
    StatusRecorder recorder;
    std::unique_ptr<CDownloader> downloader;
    RestartOnRetry(recorder, downloader);
    downloader = CreateDownloader(GetParam(), recorder.Callback(), service.Url(), target);
    downloader->Start();
    EXPECT_TRUE(recorder.WaitFor(last, 1, std::chrono::seconds(60)));
    downloader.reset();
    return recorder.Codes();
  }

  void ExpectNothingKept(const std::string& target) const {
    for (const std::string& suffix : PartSuffixes()) EXPECT_FALSE(testsupport::Exists(target + suffix)) << suffix;
    EXPECT_FALSE(testsupport::Exists(target + ".resume"));
  }

  LinkService::Faults service_faults_;
  size_t size_ = kOneStreamSize;
};

TEST_P(ResumeAcrossRunsTest, ANewDownloaderResumesThePartsAStoppedOneKept) {
  // Both byte ranges of the multi-part downloader are kept and resumed.
  if (GetParam() == 3) size_ = kTwoPartSize;
  const std::string package = MakePackage(PackageSize());
  service_.ServeFile(package, "setup.exe");
  const std::string target = NewTarget();
  StopMidTransfer(service_, target);

  const std::vector<int64_t> kept = PartSizes(target);
  for (const int64_t size : kept) EXPECT_GT(size, 0);
  const auto record = KeptDownload(target).Read();
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(*record, (ResumeRecord{Layout(), service_.PackageUrl(), static_cast<int64_t>(PackageSize())}));

  const size_t before = service_.Requests().size();
  EXPECT_EQ(RunToEnd(service_, target), (std::vector<int32_t>{1001, 1003}));

  // The new run resolved the address itself, then asked only for what the parts lacked.
  EXPECT_GE(service_.CountRequests("HEAD"), 2);
  EXPECT_EQ(RangesSince(service_, before), RangesFrom(kept, PackageSize()));
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  ExpectNothingKept(target);
}

// Another package, or the same bytes under another address: the kept bytes are not mixed in.
TEST_P(ResumeAcrossRunsTest, AnotherAddressOrLengthOnTheServiceMeansAFreshDownload) {
  struct Case {
    const char* name;
    bool newPackage;
    bool sha256;
  };
  for (const Case& c : {Case{"a new package", true, false}, Case{"the same package under its SHA-256", false, true}}) {
    SCOPED_TRACE(c.name);
    LinkService service;
    const std::string package = MakePackage(PackageSize());
    service.ServeFile(package, "setup.exe");
    service_faults_ = {};
    const std::string target = NewTarget();
    StopMidTransfer(service, target);
    ASSERT_TRUE(testsupport::Exists(target + ".resume"));

    const size_t newSize = c.newPackage ? PackageSize() + 1 : PackageSize();
    const std::string served = c.newPackage ? MakePackage(newSize, "setup.exe", 7) : package;
    service.ServeFile(served, "setup.exe");
    service_faults_.sha256Segment = c.sha256;
    service.SetFaults(service_faults_);
    const size_t before = service.Requests().size();
    EXPECT_EQ(RunToEnd(service, target), (std::vector<int32_t>{1001, 1003}));

    EXPECT_EQ(RangesSince(service, before), RangesFrom({}, newSize));
    EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(served));
    ExpectNothingKept(target);
  }
}

// Kept files that a record does not describe exactly are thrown away, and the download starts
// afresh and succeeds; only the matching record (the first case) resumes.
TEST_P(ResumeAcrossRunsTest, ARecordThatDoesNotDescribeTheKeptPartsMeansAFreshDownload) {
  const std::string package = MakePackage(PackageSize());
  service_.ServeFile(package, "setup.exe");
  const std::string bytes = testsupport::ReadFile(package);
  const int64_t size = static_cast<int64_t>(PackageSize());
  const ResumeRecord good{Layout(), service_.PackageUrl(), size};
  const std::vector<PartRange> ranges = SplitIntoParts(size);
  struct Case {
    const char* name;
    std::optional<std::string> record;  // nothing: no record at all
    bool rightBytes = false;            // the parts hold the package's bytes rather than garbage
    bool tooLong = false;               // the first part holds one byte more than its range
    bool unreadable = false;            // reading the record fails
    bool resumes = false;
  };
  ResumeRecord otherLayout = good;
  otherLayout.layout = GetParam() == 3 ? kSingleStreamLayout : kByteRangesLayout;
  ResumeRecord otherLength = good;
  otherLength.length += 1;
  ResumeRecord otherAddress = good;
  otherAddress.realUrl = service_.Origin() + "/0123456789abcdef0123456789abcdef/setup.exe";
  const std::string text = FormatResumeRecord(good);
  const Case cases[] = {
      {"matching record", text, true, false, false, true},
      {"no record", std::nullopt},
      {"garbage", std::string("\x7f"
                              "ELF garbage\n\n\n")},
      {"cut in half", text.substr(0, text.size() / 2)},
      {"length not a number", text.substr(0, text.rfind("length=")) + "length=12ab\n"},
      {"another length", FormatResumeRecord(otherLength)},
      {"another address", FormatResumeRecord(otherAddress)},
      {"the other layout", FormatResumeRecord(otherLayout)},
      {"unreadable", text, false, false, true},
      {"a part longer than its range", text, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = NewTarget();
    std::vector<int64_t> held;
    for (size_t i = 0; i < PartSuffixes().size(); ++i) {
      const int64_t length = c.tooLong && i == 0 ? ranges[i].last - ranges[i].first + 2 : 5000;
      std::string part = c.rightBytes ? bytes.substr(static_cast<size_t>(ranges[i].first),
                                                     static_cast<size_t>(ranges[i].last - ranges[i].first + 1))
                                      : std::string();
      part.resize(static_cast<size_t>(length), 'x');
      testsupport::WriteFile(target + PartSuffixes()[i], part);
      held.push_back(length);
    }
    if (c.record) testsupport::WriteFile(target + ".resume", *c.record);
    Utils::Sys::Fakes fakes;
    fakes.open = [](const char* path, int flags, mode_t mode) {
      const std::string name(path);
      if (name.size() > 7 && name.compare(name.size() - 7, 7, ".resume") == 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EACCES;
        return -1;
      }
      return open(path, flags, mode);
    };
    std::optional<Utils::Sys::ScopedFakes> scoped;
    if (c.unreadable) scoped.emplace(fakes);
    const size_t before = service_.Requests().size();

    EXPECT_EQ(RunToEnd(service_, target), (std::vector<int32_t>{1001, 1003}));
    scoped.reset();

    EXPECT_EQ(RangesSince(service_, before), RangesFrom(c.resumes ? held : std::vector<int64_t>{}, PackageSize()));
    EXPECT_EQ(testsupport::ReadFile(target), bytes);
    ExpectNothingKept(target);
  }
}

// A run that fails only because the line did keeps what it has for the next run; kept bytes that
// turn out wrong fail the check, are thrown away, and the one restart downloads them anew.
TEST_P(ResumeAcrossRunsTest, ALineFailureKeepsThePartsAndWrongBytesAreThrownAway) {
  const std::string package = MakePackage(PackageSize());
  service_.ServeFile(package, "setup.exe");
  const std::string target = NewTarget();
  StopMidTransfer(service_, target);
  const std::vector<int64_t> kept = PartSizes(target);

  LinkService::Faults broken;
  broken.getStatus = 500;
  service_.SetFaults(broken);
  const std::vector<int32_t> failed =
      GetParam() == 3 ? std::vector<int32_t>{1001, 1005, 1001, 1004} : std::vector<int32_t>{1001, 1004};
  EXPECT_EQ(RunToEnd(service_, target, 1004), failed);
  EXPECT_EQ(PartSizes(target), kept);
  ASSERT_TRUE(testsupport::Exists(target + ".resume"));

  // The bytes on disk are spoiled behind the record's back (a power loss, a disk fault).
  for (const std::string& suffix : PartSuffixes()) {
    testsupport::WriteFile(target + suffix, std::string(testsupport::ReadFile(target + suffix).size(), 'x'));
  }
  service_.SetFaults({});
  const size_t before = service_.Requests().size();
  EXPECT_EQ(RunToEnd(service_, target), (std::vector<int32_t>{1001, 1006, 1005, 1001, 1003}));

  const std::vector<std::string> ranges = RangesSince(service_, before);
  const std::vector<std::string> resumed = RangesFrom(kept, PackageSize());
  const std::vector<std::string> fresh = RangesFrom({}, PackageSize());
  ASSERT_EQ(ranges.size(), resumed.size() + fresh.size());
  EXPECT_EQ(std::vector<std::string>(ranges.begin(), ranges.begin() + resumed.size()), resumed);
  EXPECT_EQ(std::vector<std::string>(ranges.begin() + resumed.size(), ranges.end()), fresh);
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(package));
  ExpectNothingKept(target);
}

// The user's retry after a failed download is a new run: it asks the service again (the package
// may have changed) and gets its own restart after a failed check.
TEST_P(ResumeAcrossRunsTest, TheUsersRetryResolvesAgainAndMayRestartOnceMore) {
  LinkService::Faults wrong;
  wrong.md5 = LinkService::Md5Segment::kWrong;
  service_.ServeFile(MakePackage(kOneStreamSize), "setup.exe");
  service_.SetFaults(wrong);
  const std::string target = NewTarget();
  StatusRecorder recorder;
  std::unique_ptr<CDownloader> downloader;
  RestartOnRetry(recorder, downloader);
  downloader = CreateDownloader(GetParam(), recorder.Callback(), service_.Url(), target);
  downloader->Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL, 1));
  const int heads = service_.CountRequests("HEAD");

  // A new version is published with its right digest; the user retries.
  const std::string update = MakePackage(kOneStreamSize + 1, "setup.exe", 9);
  service_.ServeFile(update, "setup.exe");
  service_.SetFaults({});
  downloader->Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS, 1));
  EXPECT_GT(service_.CountRequests("HEAD"), heads);
  EXPECT_EQ(testsupport::ReadFile(target), testsupport::ReadFile(update));

  // Another retry that fails its check restarts once, like the first run did.
  service_.SetFaults(wrong);
  downloader->Start();
  ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL, 2));
  downloader.reset();
  EXPECT_EQ(recorder.Codes(),
            (std::vector<int32_t>{1001, 1006, 1005, 1001, 1006, 1004, 1001, 1003, 1001, 1006, 1005, 1001, 1006, 1004}));
}

INSTANTIATE_TEST_SUITE_P(DownloadTypes, ResumeAcrossRunsTest, testing::Values(1, 3),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

}  // namespace
