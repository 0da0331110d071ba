// Whose VemraInstallerConfig.ini is read: a file beside the program speaks for whoever runs it only
// when it is a regular file of theirs (or root's) that no one else can write. Anything else, a
// planted file, a link, a FIFO, is not read at all and the built-in settings apply, with a line
// that says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "settings/installer_settings.h"
#include "settings/service_endpoints.h"
#include "support/scratch.h"

namespace {

// Every value differs from the built-in default and from the file's own default.
constexpr char kPlanted[] =
    "[Install]\nDownloadUrl=http://planted.example/software/226\nDownloadType=3\nIsCheckNet=false\n"
    "CollectorUrl=http://planted.example/sa\n";

struct Case {
  const char* what;
  std::function<void(const std::string& path)> place;  // puts something at the settings file's path
  const char* refusal;                                 // nullptr: the file is read
};

void PlainFile(const std::string& path, mode_t mode) {
  testsupport::WriteFile(path, kPlanted);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::string folder = testsupport::NewFolder("installer");
  const std::string exe = folder + "/lumetravox_setup";
  const std::string path = folder + "/VemraInstallerConfig.ini";
  c.place(path);
  InstallerSettings s;
  LoadSettingsFile(s, exe);
  EXPECT_EQ(s.ExeName, "lumetravox_setup");
  if (!c.refusal) {
    EXPECT_EQ(s.DownloadUrl, "http://planted.example/software/226");
    EXPECT_EQ(s.DownloadType, 3);
    EXPECT_TRUE(s.FileNotices.empty()) << testing::PrintToString(s.FileNotices);
    return;
  }
  // The built-in settings, not the file's defaults (which would check the network).
  EXPECT_EQ(s.DownloadUrl, kDefaultDownloadUrl);
  EXPECT_EQ(s.DownloadType, 1);
  EXPECT_FALSE(s.IsCheckNet);
  EXPECT_EQ(s.CollectorUrl, "");
  EXPECT_EQ(s.FileNotices,
            std::vector<std::string>{path + " is not read (" + c.refusal + "): the built-in settings apply"});
  EXPECT_TRUE(s.FileProblems.empty());
}

TEST(SettingsFileTrustTest, OnlyAFileNoOneElseCanWriteIsRead) {
  const Case cases[] = {
      {"0644", [](auto& path) { PlainFile(path, 0644); }, nullptr},
      {"0600", [](auto& path) { PlainFile(path, 0600); }, nullptr},
      {"0444", [](auto& path) { PlainFile(path, 0444); }, nullptr},
      {"0640", [](auto& path) { PlainFile(path, 0640); }, nullptr},
      {"writable by others", [](auto& path) { PlainFile(path, 0646); }, "its group or other users can write it"},
      {"writable by all", [](auto& path) { PlainFile(path, 0666); }, "its group or other users can write it"},
      {"a link to a good file",
       [](auto& path) {
         const std::string target = testsupport::NewFolder("elsewhere") + "/settings.ini";
         PlainFile(target, 0644);
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       },
       "it is a symbolic link"},
      {"a link to nothing",
       [](auto& path) { ASSERT_EQ(symlink("/nonexistent/settings.ini", path.c_str()), 0); },
       "it is a symbolic link"},
      // Opened without waiting for a writer that never comes.
      {"a FIFO", [](auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](auto& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "it is not a regular file"},
  };
  for (const Case& c : cases) Check(c);
}

// A file another user made beside the program (another account's download folder, a shared
// folder), or one a group of several users may write: as root in tests, a file handed to "nobody"
// or to its group.
TEST(SettingsFileTrustTest, AnotherUsersFileOrASharedGroupsIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const Case cases[] = {
      {"another user's, 0644",
       [&](auto& path) {
         PlainFile(path, 0644);
         ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
       },
       "it belongs to another user"},
      {"another user's, 0600 (root can read it anyway)",
       [&](auto& path) {
         PlainFile(path, 0600);
         ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
       },
       "it belongs to another user"},
      {"root's, in another user's group",
       [&](auto& path) {
         PlainFile(path, 0644);
         ASSERT_EQ(chown(path.c_str(), 0, gid), 0);
       },
       nullptr},
      {"group-writable, in another user's group",
       [&](auto& path) {
         PlainFile(path, 0664);
         ASSERT_EQ(chown(path.c_str(), 0, gid), 0);
       },
       "its group or other users can write it"},
      {"writable by its group only, in another user's group",
       [&](auto& path) {
         PlainFile(path, 0620);
         ASSERT_EQ(chown(path.c_str(), 0, gid), 0);
       },
       "its group or other users can write it"},
      // The user-private-group scheme: a umask of 002 makes files group-writable, in a group that
      // is the owner's alone (root's own group here).
      {"group-writable, in its owner's own group",
       [&](auto& path) {
         PlainFile(path, 0664);
         ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
       },
       nullptr},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
