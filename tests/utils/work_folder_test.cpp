#include "utils/work_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/special_folders.h"
#include "utils/text.h"

namespace {

using testsupport::NewFolder;

const std::string kWorkDirName = "~VemraTemp.92482B06FB471E17";

// A path of exactly `length` characters (code points) under the scratch root, made of
// three-byte characters so that its size in bytes is far above its length. Its folders are
// created only when `create` is set.
std::string PathOfLength(size_t length, bool create) {
  std::string path = NewFolder("long");
  size_t have = Utils::CodePointCount(path);
  while (have < length) {
    size_t left = length - have;  // a component costs its '/' plus at least one character
    size_t characters = std::min<size_t>(80, left - 1);
    if (left - (characters + 1) == 1) --characters;
    path += "/";
    for (size_t i = 0; i < characters; ++i) path += "澜";
    have += characters + 1;
    if (create) mkdir(path.c_str(), 0700);
  }
  return path;
}

std::string PointTempDirAt(const std::string& folder) {
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  return folder + "/" + kWorkDirName;
}

// Where the working folder goes when the temporary folder offers none.
std::string PointCacheDirAt(const std::string& folder) {
  setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  return folder + "/" + kWorkDirName;
}

TEST(GetTempWorkDirTest, CreatesAPrivateFolderOnceAndReusesIt) {
  const std::string workDir = Utils::UserTempDir() + "/" + kWorkDirName;
  umask(0);  // the folder must be private whatever the umask says

  const std::string first = Utils::GetTempWorkDir();
  ASSERT_EQ(first, workDir + "/");
  struct stat created {};
  ASSERT_EQ(lstat(workDir.c_str(), &created), 0);
  EXPECT_TRUE(S_ISDIR(created.st_mode));
  EXPECT_EQ(created.st_mode & 07777, 0700u);
  EXPECT_EQ(created.st_uid, geteuid());

  testsupport::WriteFile(workDir + "/lumetravox_un_asa.exe", "copy");
  EXPECT_EQ(Utils::GetTempWorkDir(), first);
  struct stat again {};
  ASSERT_EQ(lstat(workDir.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, created.st_ino);
  EXPECT_EQ(testsupport::ReadFile(workDir + "/lumetravox_un_asa.exe"), "copy");
}

// Whatever sits at the working folder's name and could be reached by someone else is refused
// and left as it is: we never run an uninstaller copy from a place another user controls. The
// same name in our own cache folder serves instead (without one the old version couldn't be
// removed), and the log says why.
TEST(GetTempWorkDirTest, AFolderThatIsNotOursAloneIsLeftAndTheCacheFolderServes) {
  struct Case {
    const char* what;
    std::function<void(const std::string& workDir)> plant;
    const char* words;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"owned by another user",
       [](const std::string& dir) {
         mkdir(dir.c_str(), 0700);
         ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user", true},
      {"a link to a private folder of ours",
       [](const std::string& dir) {
         const std::string target = NewFolder("target");
         ASSERT_EQ(symlink(target.c_str(), dir.c_str()), 0);
       },
       "it is a symbolic link"},
      {"open to everyone",
       [](const std::string& dir) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0777);
       },
       "other users can open it"},
      {"open to the group",
       [](const std::string& dir) {
         mkdir(dir.c_str(), 0700);
         chmod(dir.c_str(), 0750);
       },
       "other users can open it"},
      {"a file", [](const std::string& dir) { testsupport::WriteFile(dir, "x"); }, "it is not a folder"},
      {"a private folder of ours in a folder that anyone may rename it in",
       [](const std::string& dir) {
         chmod(Utils::FolderOf(dir).c_str(), 0777);
         mkdir(dir.c_str(), 0700);
       },
       "others can replace it in the folder that holds it"},
  };
  // Without a runtime folder, as under sudo or cron: the working folder sits in the shared
  // temporary folder, under a name of our own.
  unsetenv("XDG_RUNTIME_DIR");
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
    SCOPED_TRACE(c.what);
    setenv("TMPDIR", NewFolder("shared-tmp").c_str(), 1);
    const std::string workDir = Utils::UserTempPath(kWorkDirName);
    const std::string cacheDir = PointCacheDirAt(NewFolder("cache") + "/missing");
    c.plant(workDir);
    struct stat before {};
    ASSERT_EQ(lstat(workDir.c_str(), &before), 0);

    testsupport::StderrCapture capture;
    EXPECT_EQ(Utils::GetTempWorkDir(), cacheDir + "/");
    EXPECT_NE(capture.Finish().find("working folder " + workDir + " not used (" + c.words + "); using " + cacheDir),
              std::string::npos);

    struct stat after {};
    ASSERT_EQ(lstat(workDir.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    struct stat cache {};
    ASSERT_EQ(lstat(cacheDir.c_str(), &cache), 0);
    EXPECT_EQ(cache.st_mode & 07777, 0700u);
  }
}

TEST(GetTempWorkDirTest, NothingWhenNeitherFolderCanBeHad) {
  const std::string workDir = PointTempDirAt(NewFolder("temp"));
  const std::string cacheDir = PointCacheDirAt(NewFolder("cache"));
  for (const std::string& dir : {workDir, cacheDir}) {
    mkdir(dir.c_str(), 0700);
    chmod(dir.c_str(), 0755);
  }
  testsupport::StderrCapture capture;
  EXPECT_EQ(Utils::GetTempWorkDir(), "");
  EXPECT_NE(capture.Finish().find("no working folder: " + workDir + " (other users can open it), " + cacheDir +
                                  " (other users can open it)"),
            std::string::npos);
}

TEST(GetTempWorkDirTest, AMissingTempFolderIsNotCreated) {
  const std::string temp = NewFolder("temp") + "/missing";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", temp.c_str(), 1);
  const std::string cacheDir = PointCacheDirAt(NewFolder("cache"));
  EXPECT_EQ(Utils::GetTempWorkDir(), cacheDir + "/");
  EXPECT_FALSE(testsupport::Exists(temp));
}

// The limit counts characters, not bytes: the temporary folders here are far longer in bytes.
TEST(GetTempWorkDirTest, PathMustFitIn259Characters) {
  const size_t suffix = 1 + kWorkDirName.size() + 1;  // "/~VemraTemp.92482B06FB471E17/"
  const std::string cacheDir = PointCacheDirAt(NewFolder("cache"));

  const std::string fits = PointTempDirAt(PathOfLength(259 - suffix, true));
  EXPECT_EQ(Utils::GetTempWorkDir(), fits + "/");

  const std::string tooLong = PointTempDirAt(PathOfLength(260 - suffix, true));
  EXPECT_EQ(Utils::GetTempWorkDir(), cacheDir + "/");
  EXPECT_FALSE(testsupport::Exists(tooLong));
}

TEST(CreateDirectoriesTest, CreatesEveryMissingFolderAlongThePath) {
  const std::string base = NewFolder("create");
  testsupport::WriteFile(base + "/file", "keep");
  const std::string fits = PathOfLength(259, false);
  const std::string tooLong = PathOfLength(260, false);

  struct Case {
    std::string path;
    bool result;
    std::string mustExist;  // a folder the call must leave behind ("" for none)
  };
  const Case cases[] = {
      {base, true, base},                        // exists already
      {base + "/", true, base},                  // with a trailing '/'
      {base + "/a/b/c", true, base + "/a/b/c"},  // three new levels
      {base + "/d/e/", true, base + "/d/e"},     // new, ending in '/'
      {fits, true, fits},                        // 259 characters, many more bytes
      {base + "/file/sub", false, ""},           // a file where a folder must be
      {base + "/file", false, ""},               // the folder itself is a file
      {tooLong, false, ""},                      // 260 characters
      {"", false, ""},                           // names no folder at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utils::CreateDirectories(c.path), c.result) << c.path;
    if (!c.mustExist.empty()) {
      EXPECT_TRUE(Utils::IsDirectory(c.mustExist)) << c.path;
    }
  }
  EXPECT_EQ(testsupport::ReadFile(base + "/file"), "keep");
  EXPECT_FALSE(testsupport::Exists(Utils::FolderOf(tooLong))) << "nothing of an over-long path is created";
}

}  // namespace
