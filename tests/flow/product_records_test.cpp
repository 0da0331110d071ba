// The product records as they sit on disk: the per-user store, the product's set.ini and its
// analytics settings file, read and written in the scratch home of the test.
#include "flow/product_records.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "utils/special_folders.h"
#include "utils/wall_clock.h"

namespace {

// An unset variable comes back as the empty string, so the paths built from it below never start
// from a null pointer.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The store is an ini file under XDG_CONFIG_HOME. The tests remove, write and read it only through
// this path, and the code under test must use the same file.
std::string StorePath() { return Env("XDG_CONFIG_HOME") + "/VemraSoft/registry.ini"; }

// Writes the store as an earlier installation left it.
void WriteStore(const std::string& values) {
  // A fresh scratch home has no vendor folder yet. When the folder already exists, mkdir fails and
  // that failure is ignored. The values go under the product's section header, which is the only
  // section ReadInstalledProduct reads.
  mkdir((Env("XDG_CONFIG_HOME") + "/VemraSoft").c_str(), 0700);
  testsupport::WriteFile(StorePath(), "[Software\\VemraSoft\\lumetravox]\n" + values);
}

// An installed product's folder with its uninstaller record file.
std::string InstalledFolder(const std::string& name) {
  // The uninst.ep file gives RecordInstallation an existing uninstaller to find in the folder, as
  // the tests below expect.
  const std::string folder = testsupport::NewFolder("installed") + "/" + name;
  mkdir(folder.c_str(), 0755);
  testsupport::WriteFile(folder + "/uninst.ep", "uninstaller");
  return folder;
}

std::string NowText() {
  const Utils::LocalTime t = Utils::ReadLocalTime();
  char text[32];
  // The fields are zero-padded and run from year to second, so these strings sort in time order.
  // That lets the UpdateTime check compare them with plain string less-or-equal.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

// A path that can't become a folder: its parent is a regular file.
std::string UnderAFile() {
  // Making anything under a regular file fails with ENOTDIR, whatever the permissions are. So a
  // folder that can't be made stays that way even when the tests run as root.
  const std::string file = testsupport::NewFolder("blocked") + "/plain-file";
  testsupport::WriteFile(file, "x");
  return file + "/lumetravox";
}

TEST(ReadInstalledProductTest, TakesTheRecordAndCompletesTheUninstaller) {
  // The path has non-ASCII characters and a space, and it never exists. It checks that the record
  // comes back byte for byte and that completing the uninstaller needs no file on disk.
  const std::string chinese = "/home/用户/我的 软件/lumetravox";
  struct Case {
    const char* what;
    std::optional<std::string> store;
    InstalledProduct expected;
  };
  // A missing store and an empty section both read as nothing installed. The uninstaller is
  // derived from InstallPath only when UnInstallEp is absent, and key names match in any case.
  const Case cases[] = {
      {"no store", std::nullopt, {"", ""}},
      {"no values", "", {"", ""}},
      {"folder only", "InstallPath=" + chinese + "\n", {chinese, chinese + "/uninst.ep"}},
      {"both",
       "InstallPath=/opt/lumetravox\nUnInstallEp=/opt/lumetravox/bin/uninst.ep\n",
       {"/opt/lumetravox", "/opt/lumetravox/bin/uninst.ep"}},
      {"uninstaller only", "UnInstallEp=/opt/x/uninst.ep\n", {"", "/opt/x/uninst.ep"}},
      {"names in other case", "installpath=/opt/a\nUNINSTALLEP=/opt/b\n", {"/opt/a", "/opt/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no store, so a file left by the case before is never read.
    std::remove(StorePath().c_str());
    if (c.store) WriteStore(*c.store);
    const InstalledProduct read = ReadInstalledProduct();
    EXPECT_EQ(read.InstalledDir, c.expected.InstalledDir);
    EXPECT_EQ(read.OldUninstaller, c.expected.OldUninstaller);
  }
  // Another key of the store is not the product's record.
  testsupport::WriteFile(StorePath(), "[Software\\VemraSoft\\other]\nInstallPath=/opt/other\n");
  // The same key names under another section header are not taken.
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, "");
}

TEST(DefaultInstallDirTest, FollowsTheRecordAndTheRights) {
  const std::string appData = Env("APPDATA");
  // As root the program-files folder is /opt. Otherwise these tests expect XDG_DATA_HOME in its
  // place.
  const std::string programFiles = geteuid() == 0 ? "/opt" : Env("XDG_DATA_HOME");
  const std::string live = InstalledFolder("澜音 工坊");
  const std::string gone = testsupport::NewFolder("removed") + "/lumetravox";  // never created
  const std::string elsewhere = InstalledFolder("bin");
  struct Case {
    const char* what;
    InstalledProduct installed;
    InstallRights rights;
    std::string expected;
  };
  // With nothing recorded, only both rights together choose the application data folder. A
  // recorded folder that exists wins, whatever the rights and wherever its uninstaller lies. A
  // recorded folder that is gone, or an uninstaller with no folder, falls back as if nothing were
  // installed.
  const Case cases[] = {
      {"nothing installed, both rights", {}, {true, true}, appData + "/lumetra/lumetravox"},
      {"nothing installed, only the console user", {}, {true, false}, programFiles + "/lumetravox"},
      {"nothing installed, only the installer", {}, {false, true}, programFiles + "/lumetravox"},
      {"nothing installed, no rights", {}, {false, false}, programFiles + "/lumetravox"},
      {"installed with its uninstaller", {live, live + "/uninst.ep"}, {true, true}, live},
      {"installed, uninstaller recorded elsewhere", {live, elsewhere + "/uninst.ep"}, {false, false}, live},
      {"installed folder removed", {gone, gone + "/uninst.ep"}, {false, false}, programFiles + "/lumetravox"},
      {"uninstaller without a folder", {"", elsewhere + "/uninst.ep"}, {true, true}, appData + "/lumetra/lumetravox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DefaultInstallDirFor(c.installed, c.rights), c.expected);
  }
  // Without APPDATA the application data folder is the local one.
  unsetenv("APPDATA");
  EXPECT_EQ(DefaultInstallDirFor({}, {true, true}), Env("XDG_DATA_HOME") + "/lumetra/lumetravox");
}

// What a run as root gets from the real probes: the installer's own rights hold, and the console
// user's decide between the application data folder and /opt.
TEST(DefaultInstallDirTest, AsRoot) {
  // The rights come from the real machine, so the expected folder is chosen from what the probe
  // reported rather than fixed.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  InstallRights rights;
  // DefaultInstallDir fills the rights as an out parameter from the probes. DefaultInstallDirFor,
  // tested above, is handed them instead.
  const std::string folder = DefaultInstallDir({}, rights);
  EXPECT_TRUE(rights.AuthAct);
  EXPECT_EQ(folder, rights.AdminAct ? Env("APPDATA") + "/lumetra/lumetravox" : std::string("/opt/lumetravox"));
}

// A normal user installs into its own data folder and needs no rights. Root becomes one in a child.
TEST(DefaultInstallDirTest, AsANormalUser) {
  const auto probe = [] {
    // The rights start as true and true, so "|user" in the answer shows that DefaultInstallDir
    // cleared AuthAct for a normal user.
    InstallRights rights{true, true};
    const std::string folder = DefaultInstallDir({}, rights);
    return folder + (rights.AuthAct ? "|auth" : "|user");
  };
  std::string answer;
  if (geteuid() != 0) {
    answer = probe();
  } else {
    // Under root the probe runs in a forked child that drops root. Its answer comes back through a
    // pipe because the child's memory is its own.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      // Groups go first, then the gid, then the uid, because after setuid the process can no
      // longer change the other two. Exit codes 3 and 4 tell the parent which stage failed,
      // through the status it prints.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      const std::string text = probe();
      // _exit skips the destructors and gtest teardown that the child's copy of the parent state
      // would otherwise run.
      _exit(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    // The parent closes its write end so that read reports end-of-file once the child has exited.
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Reaping the child and checking its exit code catches a child that died before writing
    // anything.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Both branches must give the same answer, and neither needs any rights.
  EXPECT_EQ(answer, Env("XDG_DATA_HOME") + "/lumetravox|user");
}

TEST(InstallFolderTest, TheDefaultFolderGetsNoSecondProductFolder) {
  // None of these paths exist, so the results rest on the text alone. Trailing slashes, doubled
  // slashes, "." and ".." are folded away, while a difference in letter case names another folder.
  const std::string def = "/home/u/.local/share/lumetravox";
  struct Case {
    std::string field;
    bool isDefault;
    std::string installDir;
  };
  // A non-default folder gets the product folder name appended once, with any trailing slash
  // dropped. An empty field gives an empty result.
  const Case cases[] = {
      {def, true, def},
      {def + "/", true, def},
      {"/home/u//.local/share/./lumetravox//", true, def},
      {"/home/u/.local/share/lumetravox/../lumetravox", true, def},
      {"/home/u/.local/share/Lumetravox", false, "/home/u/.local/share/Lumetravox/lumetravox"},
      {"/home/u/.local/share", false, "/home/u/.local/share/lumetravox"},
      {"/srv/Tools", false, "/srv/Tools/lumetravox"},
      {"/srv/Tools/", false, "/srv/Tools/lumetravox"},
      {"/home/用户/我的 软件", false, "/home/用户/我的 软件/lumetravox"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(IsDefaultInstallDir(c.field, def), c.isDefault);
    EXPECT_EQ(CustomInstallDir(c.field, def), c.installDir);
  }
  // Two empty strings do not count as a match.
  EXPECT_FALSE(IsDefaultInstallDir("", ""));
}

TEST(KeepOldVersionTest, OnlyTheInstalledFolderThatSaysSo) {
  const std::string installed = InstalledFolder("澜音 工坊");
  const std::string other = InstalledFolder("other");
  // This folder has its own set.ini saying false, so the "another folder" case fails because the
  // folder differs, not because a file is missing.
  testsupport::WriteFile(other + "/set.ini", "[Uninstall]\nIsOverride=false\n");
  struct Case {
    const char* what;
    std::optional<std::string> setIni;
    std::string folder;
    std::string installedDir;
    bool keep;
  };
  // Only a lower-case false keeps the old version. Section and key names match in any case, spaces
  // around the value are trimmed, and a trailing slash on the folder still matches.
  const Case cases[] = {
      {"override off", "[Uninstall]\nIsOverride=false\n", installed, installed, true},
      {"written as a folder", "[uninstall]\nisoverride = false \n", installed + "/", installed, true},
      {"upper case", "[Uninstall]\nIsOverride=FALSE\n", installed, installed, false},
      {"override on", "[Uninstall]\nIsOverride=true\n", installed, installed, false},
      {"no key", "[Install]\nIsOverride=false\n", installed, installed, false},
      {"no set.ini", std::nullopt, installed, installed, false},
      {"another folder", "[Uninstall]\nIsOverride=false\n", other, installed, false},
      {"nothing installed", "[Uninstall]\nIsOverride=false\n", installed, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case shares one set.ini, so it is removed first. Otherwise the "no set.ini" case would
    // read the previous case's file.
    std::remove((installed + "/set.ini").c_str());
    if (c.setIni) testsupport::WriteFile(installed + "/set.ini", *c.setIni);
    EXPECT_EQ(KeepOldVersion(c.folder, c.installedDir), c.keep);
  }
}

TEST(RecordInstallationTest, RecordsTheFolderAndAnExistingUninstaller) {
  const std::string folder = InstalledFolder("澜音 工坊");
  std::string uninstEp;
  // uninstEp is in and out: given empty, it is filled with the folder's uninst.ep because that
  // file exists.
  EXPECT_TRUE(RecordInstallation(folder, uninstEp));
  EXPECT_EQ(uninstEp, folder + "/uninst.ep");
  // The whole store text is fixed: the section header, then InstallPath, then UnInstallEp.
  EXPECT_EQ(testsupport::ReadFile(StorePath()),
            "[Software\\VemraSoft\\lumetravox]\nInstallPath=" + folder + "\nUnInstallEp=" + folder + "/uninst.ep\n");
  const InstalledProduct read = ReadInstalledProduct();
  EXPECT_EQ(read.InstalledDir, folder);
  EXPECT_EQ(read.OldUninstaller, folder + "/uninst.ep");
  // Once recorded, a folder that exists becomes the default install folder.
  EXPECT_EQ(DefaultInstallDirFor(read, {true, true}), folder);

  // A reported uninstaller that isn't there isn't recorded; the folder still is.
  const std::string next = testsupport::NewFolder("next");
  std::string missing = next + "/bin/uninst.ep";
  // A reported uninstaller that doesn't exist is left in the variable but not written. The store
  // keeps the earlier UnInstallEp, so the record now pairs the new folder with the old
  // uninstaller.
  EXPECT_TRUE(RecordInstallation(next, missing));
  EXPECT_EQ(missing, next + "/bin/uninst.ep");
  EXPECT_EQ(ReadInstalledProduct().InstalledDir, next);
  EXPECT_EQ(ReadInstalledProduct().OldUninstaller, folder + "/uninst.ep");
}

TEST(RecordInstallationTest, FailuresAreReportedAndTouchNothingElse) {
  std::string uninstEp;
  // An empty folder is refused before the store file is created.
  EXPECT_FALSE(RecordInstallation("", uninstEp));
  EXPECT_EQ(uninstEp, "");
  EXPECT_FALSE(testsupport::Exists(StorePath()));

  // The store's folder can't be made: a plain file sits where it belongs.
  testsupport::WriteFile(Env("XDG_CONFIG_HOME") + "/VemraSoft", "not a folder");
  const std::string folder = InstalledFolder("lumetravox");
  // The uninstaller is still resolved into uninstEp even though writing the store then fails.
  EXPECT_FALSE(RecordInstallation(folder, uninstEp));
  EXPECT_EQ(uninstEp, folder + "/uninst.ep");
}

class WriteInstallInfoTest : public testing::Test {
 protected:
  std::string SetIni() const { return testsupport::ReadFile(folder_ + "/set.ini"); }
  std::string DataFolder() const { return Env("APPDATA") + "/VemraData/lumetravox"; }
  // The analytics file lives in the data folder under APPDATA, not in the install folder.
  std::string AnalyticsIni() const { return DataFolder() + "/QZAnalytics.ini"; }

  std::string DeviceId() const {
    std::smatch match;
    const std::string text = SetIni();
    // The pattern wants exactly 32 hex digits followed by a newline. A shorter or longer id gives
    // an empty result, and the size checks then fail.
    static const std::regex kDevice("DeviceID=([0-9A-Fa-f]{32})\n");
    return std::regex_search(text, match, kDevice) ? match[1].str() : "";
  }

  // The fixture is built fresh for each test, so each test gets its own installed folder.
  std::string folder_ = InstalledFolder("澜音 工坊");
};

TEST_F(WriteInstallInfoTest, WritesTheProductsFilesExactly) {
  // The locale is saved so the last check can show that WriteInstallInfo left the process locale
  // as it found it.
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  // NowText before and after the call brackets the written time. The bounds are whole seconds, so
  // a time equal to either one passes.
  const std::string before = NowText();
  EXPECT_TRUE(WriteInstallInfo(folder_, "lumetravox_setup.exe"));
  const std::string after = NowText();

  const std::string device = DeviceId();
  ASSERT_EQ(device.size(), 32u) << SetIni();
  // Only these four keys are written, in this order, and the analytics path is absolute.
  EXPECT_EQ(SetIni(), "[Install]\nAPPStore=lumetravox_setup.exe\nAppName=lumetravox\nDeviceID=" + device +
                          "\nQZAnalyticsIni=" + AnalyticsIni() + "\n");
  const std::string analytics = testsupport::ReadFile(AnalyticsIni());
  std::smatch match;
  // regex_match must cover the whole file, and exactly 19 characters fit the NowText layout.
  ASSERT_TRUE(std::regex_match(analytics, match, std::regex("\\[Init\\]\nUpdateTime=(.{19})\n"))) << analytics;
  EXPECT_LE(before, match[1].str());
  EXPECT_LE(match[1].str(), after);
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), localeBefore) << "the process locale belongs to everyone";
}

TEST_F(WriteInstallInfoTest, EveryCallGetsANewDeviceAndKeepsTheRestOfTheFile) {
  // Existing content comes first: a comment, another section, and a key already in Install.
  testsupport::WriteFile(folder_ + "/set.ini",
                         "; the product's own\n[Uninstall]\nIsOverride=false\n[Install]\nLang=zh\n");
  ASSERT_TRUE(WriteInstallInfo(folder_, "old.exe"));
  const std::string first = DeviceId();
  ASSERT_TRUE(WriteInstallInfo(folder_, "lumetravox_setup.exe"));
  const std::string second = DeviceId();
  ASSERT_EQ(second.size(), 32u);
  // Every call writes a new device id; none is kept from the call before.
  EXPECT_NE(first, second);
  // New keys are appended after the existing Install keys, and the second call replaces APPStore
  // rather than adding a second copy.
  EXPECT_EQ(SetIni(),
            "; the product's own\n[Uninstall]\nIsOverride=false\n[Install]\nLang=zh\n"
            "APPStore=lumetravox_setup.exe\nAppName=lumetravox\nDeviceID=" +
                second + "\nQZAnalyticsIni=" + AnalyticsIni() + "\n");
  // The Uninstall section survives the rewrite, so KeepOldVersion still reads the override as off.
  EXPECT_TRUE(KeepOldVersion(folder_, folder_));
}

TEST_F(WriteInstallInfoTest, WithoutAppDataTheLocalDataFolderHoldsTheAnalyticsFile) {
  unsetenv("APPDATA");
  ASSERT_TRUE(WriteInstallInfo(folder_, "lumetravox_setup.exe"));
  const std::string analytics = Env("XDG_DATA_HOME") + "/VemraData/lumetravox/QZAnalytics.ini";
  EXPECT_NE(SetIni().find("\nQZAnalyticsIni=" + analytics + "\n"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(analytics).rfind("[Init]\nUpdateTime=", 0), 0u);
}

TEST_F(WriteInstallInfoTest, ADataFolderThatCantBeMadeLeavesOutTheAnalyticsFile) {
  setenv("APPDATA", UnderAFile().c_str(), 1);
  EXPECT_FALSE(WriteInstallInfo(folder_, "lumetravox_setup.exe"));
  const std::string device = DeviceId();
  ASSERT_EQ(device.size(), 32u);
  // set.ini is still written, just without the QZAnalyticsIni line, and the call reports false.
  EXPECT_EQ(SetIni(), "[Install]\nAPPStore=lumetravox_setup.exe\nAppName=lumetravox\nDeviceID=" + device + "\n");
}

// The analytics file is written even where the install folder refuses set.ini, and a set.ini that
// can't be written stays as it was.
TEST_F(WriteInstallInfoTest, AnInstallFolderThatRefusesWritesIsReported) {
  const std::string readOnly = InstalledFolder("只读");
  testsupport::WriteFile(readOnly + "/set.ini", "[Uninstall]\nIsOverride=false\n");
  chmod((readOnly + "/set.ini").c_str(), 0444);
  // One folder sits under a regular file and one holds a read-only set.ini. A read-only folder is
  // added only for a non-root user.
  std::vector<std::string> folders = {UnderAFile(), readOnly};
  if (geteuid() != 0) {  // root writes into read-only folders anyway
    const std::string closed = InstalledFolder("closed");
    chmod(closed.c_str(), 0555);
    folders.push_back(closed);
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    // The analytics file is removed before each call, so finding it afterwards shows that this
    // call wrote it.
    std::remove(AnalyticsIni().c_str());
    EXPECT_FALSE(WriteInstallInfo(folder, "lumetravox_setup.exe"));
    EXPECT_EQ(testsupport::ReadFile(AnalyticsIni()).rfind("[Init]\nUpdateTime=", 0), 0u);
  }
  // The read-only set.ini keeps its old text, with nothing appended.
  EXPECT_EQ(testsupport::ReadFile(readOnly + "/set.ini"), "[Uninstall]\nIsOverride=false\n");

  // No folder at all: nothing is written, and nothing lands in the working folder.
  std::remove(AnalyticsIni().c_str());
  EXPECT_FALSE(WriteInstallInfo("", "lumetravox_setup.exe"));
  // An empty folder must not fall back to the working folder for set.ini.
  EXPECT_FALSE(testsupport::Exists("set.ini"));
  EXPECT_FALSE(testsupport::Exists(AnalyticsIni()));
}

}  // namespace
