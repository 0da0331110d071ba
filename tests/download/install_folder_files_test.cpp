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

#include <thread>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "download/resume_record.h"
#include "support/scratch.h"
#include "utils/md5.h"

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

}  // namespace
