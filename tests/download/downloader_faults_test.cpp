// Faults that every downloader type must end in its failure path, never hang or touch files it
// doesn't own, or get through.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "download/curl_client.h"
#include "download/download_fixture.h"
#include "download/downloader.h"
#include "support/scratch.h"
#include "utils/md5.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::RestartOnRetry;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

using DownloaderFaultsTest = DownloadTest;

std::set<std::string> FolderEntries(const std::string& path) {
  std::set<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) names.insert(entry->d_name);
  closedir(dir);
  return names;
}

TEST_F(DownloaderFaultsTest, ALinkThatRedirectsInACircleEndsEveryTypeInItsFailure) {
  service_.ServeFile(MakePackage(1048576 + 10), "setup.exe");
  LinkService::Faults faults;
  faults.redirectLoop = true;
  service_.SetFaults(faults);
  struct Case {
    int type;
    std::vector<int32_t> codes;
  };
  // The single-stream downloader can't size the package (its own failure code), the multi-part one
  // fails its resolution, the system-style one its three attempts.
  const Case cases[] = {{1, {1001, 1004}}, {2, {1001, 1004}}, {3, {1001, 1004}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string target = NewTarget();
    StatusRecorder recorder;
    auto downloader = CreateDownloader(c.type, recorder.Callback(), service_.Url(), target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(20)));
    downloader.reset();
    EXPECT_EQ(recorder.Codes(), c.codes);
    EXPECT_FALSE(testsupport::Exists(target));
  }
}

TEST_F(DownloaderFaultsTest, ATargetPathWithoutANarrowFormFailsWithoutTouchingTheCurrentFolder) {
  service_.ServeFile(MakePackage(1048576 + 10), "setup.exe");
  // Files a conversion to "" would have deleted or written: "" + "_0", "_1" and ".part".
  const std::string folder = testsupport::NewFolder("cwd");
  for (const char* name : {"_0", "_1", ".part"}) testsupport::WriteFile(folder + "/" + name, "keep me");
  const std::set<std::string> before = FolderEntries(folder);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  // Not valid UTF-8, so it has no narrow form.
  const std::string target = testsupport::NewFolder("install") + "/\xff\xfe.exe";

  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    StatusRecorder recorder;
    auto downloader = CreateDownloader(type, recorder.Callback(), service_.Url(), target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(10)));
    downloader.reset();
    EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1004}));
  }
  ASSERT_EQ(chdir(previous), 0);

  EXPECT_EQ(FolderEntries(folder), before);
  for (const char* name : {"_0", "_1", ".part"}) EXPECT_EQ(testsupport::ReadFile(folder + "/" + name), "keep me");
  EXPECT_EQ(service_.CountRequests("GET"), 0);
}

// The user's retry after a failed download starts the same downloader again: every type begins a
// new run, and the repaired server gives the package.
TEST_F(DownloaderFaultsTest, EveryTypeDownloadsAgainWhenStartedAfterAFailedRun) {
  const std::string package = MakePackage(1048576 + 10);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    const auto service = downloadtest::Serve(package, {.getStatus = 500});
    const std::string target = NewTarget();
    StatusRecorder recorder;
    std::unique_ptr<CDownloader> downloader;
    RestartOnRetry(recorder, downloader);
    downloader = CreateDownloader(type, recorder.Callback(), service->Url(), target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitFor(DL_CODE_FAIL, 1, std::chrono::seconds(30)));

    service->SetFaults({});
    downloader->Start();
    ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS, 1, std::chrono::seconds(30)));
    downloader.reset();

    const std::vector<int32_t> codes = recorder.Codes();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(codes.end() - 4, codes.end()), (std::vector<int32_t>{1001, 1004, 1001, 1003}));
    EXPECT_EQ(Utils::FileMd5(target), service->FileMd5());
  }
}

// A server that compresses whatever it may: no downloader asks it to, since none would get the
// package's own bytes back (nor, when resuming, its offsets).
TEST_F(DownloaderFaultsTest, ACompressingServerStillGivesEveryTypeThePackage) {
  const std::string package = MakePackage(1048576 + 10);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    const auto service = downloadtest::Serve(package, {.gzipWhenAsked = true});
    const std::string target = NewTarget();
    StatusRecorder recorder;
    auto downloader = CreateDownloader(type, recorder.Callback(), service->Url(), target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(30)));
    downloader.reset();

    EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
    EXPECT_EQ(Utils::FileMd5(target), service->FileMd5());
  }
}

std::mutex g_lengthFailuresLock;
int g_lengthFailures = 0;
void CountLengthFailure(const std::string&) {
  std::lock_guard lock(g_lengthFailuresLock);
  ++g_lengthFailures;
}

// Destroying a libcurl downloader in the middle of a HEAD that gets no answer, or of a GET that
// stalls, returns at once; the stopped run reports nothing more (no failure, no length failure)
// and leaves no target file. Part files stop where the transfer stopped, for the next run.
TEST_F(DownloaderFaultsTest, DestroyingItDuringAStalledHeadOrTransferReturnsPromptlyAndSilently) {
  CurlClient::SetLengthFailureHook(&CountLengthFailure);
  for (const int type : {1, 3}) {
    for (const bool stallHead : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (stallHead ? " HEAD" : " GET"));
      LinkService service;
      service.ServeFile(MakePackage(20 * 1048576 + 5), "setup.exe");
      LinkService::Faults faults;
      faults.stallHeads = stallHead;
      faults.stallAfterBytes = stallHead ? -1 : 100000;
      service.SetFaults(faults);
      {
        std::lock_guard lock(g_lengthFailuresLock);
        g_lengthFailures = 0;
      }
      const std::string target = NewTarget();
      StatusRecorder recorder;
      auto downloader = CreateDownloader(type, recorder.Callback(), service.Url(), target);
      downloader->Start();
      ASSERT_TRUE(service.WaitForStall(std::chrono::seconds(10)));

      const auto before = std::chrono::steady_clock::now();
      downloader.reset();

      EXPECT_LT(downloadtest::Seconds(std::chrono::steady_clock::now() - before), 1.5);
      EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001}));
      {
        std::lock_guard lock(g_lengthFailuresLock);
        EXPECT_EQ(g_lengthFailures, 0);
      }
      EXPECT_FALSE(testsupport::Exists(target));
      if (stallHead) {
        for (const char* suffix : {".part", "_0", "_1", ".resume"}) EXPECT_FALSE(testsupport::Exists(target + suffix));
      } else {
        EXPECT_TRUE(testsupport::Exists(target + ".resume"));
        EXPECT_TRUE(testsupport::Exists(target + (type == 1 ? ".part" : "_0")));
      }
    }
  }
  CurlClient::SetLengthFailureHook(nullptr);
}

}  // namespace
