// What the downloads write in the install folder, a folder other users may be able to write too:
// never through a link planted under one of our names, never into a descriptor that the setup
// package or any other child would inherit.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "download/resume_record.h"
#include "support/scratch.h"
#include "utils/md5.h"
#include "utils/sys_calls.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::StatusRecorder;
using testsupport::LinkService;

constexpr size_t kPackageSize = 1048576 + 12345;
constexpr int64_t kStallAfterBytes = 100000;
constexpr char kVictimText[] = "another user's file, not the installer's to write";

using InstallFolderFilesTest = DownloadTest;

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Waits until the file at `path` holds `size` bytes.
bool WaitForSize(const std::string& path, size_t size) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (testsupport::ReadFile(path).size() < size) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Someone who can write the install folder puts a link to a file of theirs (or of a third user)
// under one of the download's names: before the run (where a kept part file would be resumed, the
// record says it may), or while the transfer runs. The download never writes through it: what the
// link names keeps its bytes, and the package ends up as a plain file of its own.
TEST_F(InstallFolderFilesTest, ALinkPlantedUnderADownloadsNameLeavesWhatItNamesUntouched) {
  struct Case {
    const char* name;
    int type;
    const char* suffix;  // of the planted path, after the package's
    bool hardLink;       // a second name of the file rather than a symbolic link
    bool duringTransfer;
  };
  const Case cases[] = {
      {"type 2, at the package", 2, "", false, false},
      {"type 2, at the package while it is written", 2, "", false, true},
      {"type 1, at a part file a record says to resume", 1, ".part", false, false},
      {"type 1, a hard link at a part file a record says to resume", 1, ".part", true, false},
      {"type 3, at a part file a record says to resume", 3, "_0", false, false},
      {"type 1, at the package before the part file takes its name", 1, "", false, true},
      {"type 3, at the package before the joined parts take its name", 3, "", false, true},
  };
  const std::string package = MakePackage(kPackageSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkService service;
    service.ServeFile(package, "setup.exe");
    LinkService::Faults faults;
    if (c.duringTransfer) {
      faults.stallAfterBytes = kStallAfterBytes;
      faults.faultyGets = 1;
    }
    service.SetFaults(faults);
    const std::string target = NewTarget();
    const std::string victim = testsupport::NewFolder("elsewhere") + "/victim";
    testsupport::WriteFile(victim, kVictimText);
    const std::string planted = target + c.suffix;
    const auto plant = [&] {
      unlink(planted.c_str());
      ASSERT_EQ(c.hardLink ? link(victim.c_str(), planted.c_str()) : symlink(victim.c_str(), planted.c_str()), 0);
    };
    if (!c.duringTransfer) {
      const ResumeRecord record{c.type == 3 ? kByteRangesLayout : kSingleStreamLayout, service.PackageUrl(),
                                static_cast<int64_t>(kPackageSize)};
      if (c.type != 2) testsupport::WriteFile(target + ".resume", FormatResumeRecord(record));
      plant();
    }
    StatusRecorder recorder;
    auto downloader = CreateDownloader(c.type, recorder.Callback(), service.Url(), target);
    downloader->Start();
    if (c.duringTransfer) {
      ASSERT_TRUE(service.WaitForStall(std::chrono::seconds(10)));
      ASSERT_TRUE(WaitForSize(c.type == 2 ? target : target + (c.type == 1 ? ".part" : "_0"), kStallAfterBytes));
      plant();
      service.ReleaseStalls();
    }
    ASSERT_TRUE(recorder.WaitForEnds(1, std::chrono::seconds(30)));
    downloader.reset();

    EXPECT_EQ(recorder.Codes(), (std::vector<int32_t>{1001, 1003}));
    EXPECT_EQ(testsupport::ReadFile(victim), kVictimText);
    EXPECT_TRUE(IsPlainFile(target));
    EXPECT_EQ(Utils::FileMd5(target), service.FileMd5());
  }
}

// The descriptors open on the install folder while a download runs, each with whether it is
// closed on exec.
std::vector<std::pair<std::string, bool>> DescriptorsOnFolder(const std::string& folder) {
  std::vector<std::pair<std::string, bool>> found;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    const int fd = atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == dirfd(dir)) continue;
    char path[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), path, sizeof path - 1) <= 0 || std::string(path).rfind(folder + "/", 0) != 0) continue;
    const int flags = fcntl(fd, F_GETFD);
    found.emplace_back(path, flags >= 0 && (flags & FD_CLOEXEC) != 0);
  }
  closedir(dir);
  return found;
}

TEST_F(InstallFolderFilesTest, NoDescriptorOnTheInstallFolderIsInheritedByAChild) {
  // Two byte ranges for the multi-part downloader, so that both its part files are open.
  const std::string package = MakePackage(20 * 1048576 + 5);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    const auto service = downloadtest::Serve(package, {.stallAfterBytes = kStallAfterBytes});
    const std::string target = NewTarget();
    // As the kernel names it in /proc.
    char folder[PATH_MAX];
    ASSERT_NE(realpath(target.substr(0, target.rfind('/')).c_str(), folder), nullptr);
    StatusRecorder recorder;
    auto downloader = CreateDownloader(type, recorder.Callback(), service->Url(), target);
    downloader->Start();
    std::vector<std::string> written = {target};
    if (type == 1) written = {target + ".part"};
    if (type == 3) written = {target + "_0", target + "_1"};
    for (const std::string& path : written) ASSERT_TRUE(WaitForSize(path, kStallAfterBytes)) << path;

    const auto descriptors = DescriptorsOnFolder(folder);
    EXPECT_GE(descriptors.size(), written.size());
    for (const auto& [path, closedOnExec] : descriptors) EXPECT_TRUE(closedOnExec) << path;

    service->ReleaseStalls();
    downloader.reset();
  }
}

// The name the writer's bytes go under while the transfer runs, for each download type.
std::string WrittenName(int type, const std::string& target) {
  return type == 1 ? target + ".part" : type == 3 ? target + "_0" : target;
}

// The first GET of the package holds after kStallAfterBytes until the test releases it.
LinkService::Faults HoldTheFirstGet() {
  LinkService::Faults faults;
  faults.stallAfterBytes = kStallAfterBytes;
  faults.faultyGets = 1;
  return faults;
}

// A download of `type` restarted on 1005 as the orchestrator does, started against a service that
// holds its first GET; true once the file being written holds what was sent before the hold.
struct HeldDownload {
  StatusRecorder recorder;
  std::unique_ptr<CDownloader> downloader;

  bool Start(int type, LinkService& service, const std::string& target) {
    downloader = CreateDownloader(type, recorder.Callback(), service.Url(), target);
    RestartOnRetry(recorder, downloader);
    downloader->Start();
    return service.WaitForStall(std::chrono::seconds(10)) && WaitForSize(WrittenName(type, target), kStallAfterBytes);
  }
};

// Someone who can write the install folder renames the file being written and hashed away, puts the
// genuine package of the same length under its name, and swaps the written file back just before
// the downloader next looks at that name (a rename, a merge, a check): the digest must be the one
// of the bytes written, which here are not the package the address names.
TEST_F(InstallFolderFilesTest, AFileSwappedInWhileTheDigestIsTakenIsRefused) {
  const std::string genuine = MakePackage(kPackageSize, "setup.exe", 7);
  const std::string served = MakePackage(kPackageSize, "setup.exe", 8);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    LinkService service;
    service.ServeFile(served, "setup.exe");
    LinkService::Faults faults = HoldTheFirstGet();
    // The address names the genuine package's digest; what is sent under it is another file.
    faults.redirectTo = "/" + Utils::FileMd5(genuine) + "/setup.exe";
    service.SetFaults(faults);
    const std::string target = NewTarget();
    const std::string written = WrittenName(type, target);
    const std::string away = target + ".away";

    std::atomic<bool> swappedBack{true};
    const auto swapBack = [&](const char* path) {
      if (path == written && swappedBack.exchange(true) == false) rename(away.c_str(), written.c_str());
    };
    Utils::Sys::Fakes fakes;
    fakes.open = [&](const char* path, int flags, mode_t mode) {
      swapBack(path);
      return open(path, flags, mode);
    };
    fakes.rename = [&](const char* from, const char* to) {
      swapBack(from);
      return rename(from, to);
    };
    Utils::Sys::ScopedFakes scoped(fakes);

    HeldDownload held;
    ASSERT_TRUE(held.Start(type, service, target));
    ASSERT_EQ(rename(written.c_str(), away.c_str()), 0);
    testsupport::WriteFile(written, testsupport::ReadFile(genuine));
    swappedBack = false;
    service.ReleaseStalls();
    ASSERT_TRUE(held.recorder.WaitForOutcome());
    held.downloader.reset();

    const std::vector<int32_t> codes = held.recorder.Codes();
    EXPECT_EQ(codes.back(), DL_CODE_FAIL);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), DL_CODE_SUCCESS), 0);
    EXPECT_FALSE(testsupport::Exists(target));
  }
}

// A pipe put under the name being written makes no open wait for a writer that never comes: the
// download ends as it would for any other file in the way, and a downloader destroyed meanwhile
// goes at once.
TEST_F(InstallFolderFilesTest, APipeUnderADownloadsNameHoldsNothingUp) {
  const std::string package = MakePackage(kPackageSize);
  for (const bool cancel : {false, true}) {
    for (const int type : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (cancel ? ", destroyed" : ", to its end"));
      LinkService service;
      service.ServeFile(package, "setup.exe");
      service.SetFaults(HoldTheFirstGet());
      const std::string target = NewTarget();
      const std::string written = WrittenName(type, target);
      HeldDownload held;
      ASSERT_TRUE(held.Start(type, service, target));
      ASSERT_EQ(rename(written.c_str(), (target + ".away").c_str()), 0);
      ASSERT_EQ(mkfifo(written.c_str(), 0600), 0);
      service.ReleaseStalls();
      if (!cancel) {
        ASSERT_TRUE(held.recorder.WaitForOutcome());
        const int32_t last = held.recorder.Codes().back();
        EXPECT_TRUE(last == DL_CODE_SUCCESS || last == DL_CODE_FAIL) << last;
        if (last == DL_CODE_SUCCESS) {
          EXPECT_EQ(Utils::FileMd5(target), service.FileMd5());
        }
      }
      auto destroyed = std::async(std::launch::async, [&held] { held.downloader.reset(); });
      ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
  }
}

// Pipes left under every name a download reads before it writes (a part file, the record that
// says what a part file holds, the package) are put aside like any other file in the way.
TEST_F(InstallFolderFilesTest, PipesLeftUnderTheNamesADownloadReadsArePutAside) {
  const std::string package = MakePackage(kPackageSize);
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    LinkService service;
    service.ServeFile(package, "setup.exe");
    const std::string target = NewTarget();
    for (const char* suffix : {"", ".part", "_0", "_1", ".resume"})
      ASSERT_EQ(mkfifo((target + suffix).c_str(), 0600), 0) << suffix;
    StatusRecorder recorder;
    auto downloader = CreateDownloader(type, recorder.Callback(), service.Url(), target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitForOutcome());
    downloader.reset();
    EXPECT_EQ(recorder.Codes().back(), DL_CODE_SUCCESS);
    EXPECT_TRUE(IsPlainFile(target));
    EXPECT_EQ(Utils::FileMd5(target), service.FileMd5());
  }
}

}  // namespace
