// The tracker's memory across runs (the identity file and where it lives) and the caller's
// context properties.
#include <gtest/gtest.h>

#include <regex>

#include "analytics/context_properties.h"
#include "analytics/device_facts.h"
#include "analytics/qz_exception.h"
#include "analytics/tracker_context.h"
#include "tracker_fixture.h"
#include "utils/ini_file.h"

namespace vemra::tracking {
namespace {

using qz_analytics::Sdk;

// Matches an upper-case version 4 GUID in the 8-4-4-4-12 layout: the third group starts with 4 and
// the fourth with 8, 9, A or B, so lower-case hex or any other version fails the match.
const std::regex kGuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// Reads one key from an INI file and returns "<missing>" when the key is absent, so a present but
// empty value such as an empty UserId can be told apart from a key that was never written.
std::string Read(const std::string& file, const char* section, const char* key) {
  return Utils::ReadProfileString(file, section, key, "<missing>");
}

TEST(DeviceFactsTest, NewDistinctIdsAreUpperCaseGuids) {
  const std::string first = newDistinctId();
  EXPECT_TRUE(std::regex_match(first, kGuid)) << first;
  // The two calls must differ, so each call makes a fresh id and nothing is cached.
  EXPECT_NE(first, newDistinctId());
}

// Each case sets LANG as the system's locale and passes a caller's locale. Per the table, the
// caller's value wins only when it has a language before an underscore, and the split is at the
// first underscore: pt_BR_x gives pt and BR_x. Whatever follows a dot or an at sign is dropped,
// and a system locale with no underscore, such as C.UTF-8, yields three empty strings.
TEST(DeviceFactsTest, LocalesSplitAtTheFirstUnderscore) {
  struct Case {
    const char* lang;
    const char* setLocale;
    const char* locale;
    const char* language;
    const char* country;
  };
  const std::vector<Case> cases = {
      {"zh_CN.UTF-8", "", "zh_CN", "zh", "CN"},
      {"zh_CN.UTF-8", "en", "zh_CN", "zh", "CN"},
      {"zh_CN.UTF-8", "pt_BR_x", "pt_BR_x", "pt", "BR_x"},
      {"de_DE@euro", "", "de_DE", "de", "DE"},
      {"C.UTF-8", "", "", "", ""},
      {"POSIX", "ja_JP", "ja_JP", "ja", "JP"},
      {"zh_CN.UTF-8", "_US", "zh_CN", "zh", "CN"},  // no language: the system's locale
  };
  // LC_ALL and LC_MESSAGES take precedence over LANG in the usual locale lookup, so both are
  // cleared and LANG alone stands for the system's locale.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    const Locale locale = localeProperties(c.setLocale);
    EXPECT_EQ(locale.locale, c.locale) << c.lang << " / " << c.setLocale;
    EXPECT_EQ(locale.language, c.language) << c.lang << " / " << c.setLocale;
    EXPECT_EQ(locale.country, c.country) << c.lang << " / " << c.setLocale;
  }
}

class IdentityTest : public TrackerTest {
 protected:
  // Path the tracker is expected to use when no Set.ini redirects it: the default data folder with
  // the file name appended as is.
  std::string IdentityFile() const { return DefaultDataFolder() + "lumetravox.downloader_QZSConfigure.ini"; }
};

// A first run with no file writes one fresh GUID as both DistinctId and PrimaryDistinctId. It also
// writes an empty user, VIP level 0, the logged-out flag NG, the collector's URL and the install
// values under UninstallInfo.
TEST_F(IdentityTest, TheFirstRunMakesOneIdAndRecordsTheCollector) {
  QzTrackerImpl& tracker = StartTracker();
  const std::string file = IdentityFile();
  EXPECT_EQ(tracker.context().identityFile, file);
  EXPECT_EQ(tracker.context().dataFolder, DefaultDataFolder());
  const std::string id = Read(file, "Base", "DistinctId");
  EXPECT_TRUE(std::regex_match(id, kGuid)) << id;
  EXPECT_EQ(Read(file, "Base", "PrimaryDistinctId"), id);
  EXPECT_EQ(Read(file, "Base", "UserId"), "");
  EXPECT_EQ(Read(file, "Base", "UserVipLevel"), "0");
  EXPECT_EQ(Read(file, "Base", "isLogined"), "NG");
  EXPECT_EQ(Read(file, "Base", "URL"), collector_.Url());
  EXPECT_EQ(Read(file, "UninstallInfo", "AppStore"), "lumetravox_setup.exe");
  EXPECT_EQ(Read(file, "UninstallInfo", "AppName"), "lumetravox.downloader");
  EXPECT_EQ(Read(file, "UninstallInfo", "AppVersion"), "1.7.9");
  EXPECT_EQ(Sdk::distinctId(), id);
  EXPECT_FALSE(Sdk::isLoginId());
  // Two sections, six base values and three install values, nothing else.
  const std::string text = testsupport::ReadFile(file);
  // Counting lines proves nothing extra was written: 2 section headers + 6 Base keys + 3
  // UninstallInfo keys = 11 newline-terminated lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;
}

// Each run writes a Base section by hand, starts the tracker and checks what it kept. A run counts
// as logged in only when isLogined is exactly OK (lower-case ok fails) and UserId is not empty.
// When the stored URL differs from the collector's, DistinctId falls back to PrimaryDistinctId and
// the user is dropped; a missing PrimaryDistinctId is then taken from DistinctId.
TEST_F(IdentityTest, LaterRunsKeepTheIdsUntilTheCollectorChanges) {
  struct Run {
    std::string base;  // the "Base" section written before the run
    bool sameUrl;
    std::string distinctId, primaryId, userId;
    bool loggedIn;
  };
  const std::vector<Run> runs = {
      {"DistinctId=D1\nPrimaryDistinctId=P1\nUserId=u1\nUserVipLevel=2\nisLogined=OK\n", true, "D1", "P1", "u1", true},
      {"DistinctId=D1\nPrimaryDistinctId=P1\nUserId=u1\nisLogined=ok\n", true, "D1", "P1", "u1", false},
      {"DistinctId=D1\nPrimaryDistinctId=P1\nUserId=\nisLogined=OK\n", true, "D1", "P1", "", false},
      {"DistinctId=D1\nPrimaryDistinctId=P1\nUserId=u1\nisLogined=OK\n", false, "P1", "P1", "", false},
      {"DistinctId=D1\nUserId=u1\nisLogined=OK\n", false, "D1", "D1", "", false},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.base);
    // A run with sameUrl false stores another collector address, which the tracker must treat as a
    // change of collector.
    const std::string url = run.sameUrl ? collector_.Url() : "https://old.example/sa?project=pc";
    // The identity file is written before the tracker starts, so its folder has to exist first.
    std::filesystem::create_directories(DefaultDataFolder());
    testsupport::WriteFile(IdentityFile(), "[Base]\n" + run.base + "URL=" + url + "\n");
    QzTrackerImpl& tracker = StartTracker();
    const TrackerContext& context = tracker.context();
    EXPECT_EQ(context.distinctId, run.distinctId);
    EXPECT_EQ(context.primaryDistinctId, run.primaryId);
    EXPECT_EQ(context.userId, run.userId);
    EXPECT_EQ(context.loggedIn, run.loggedIn);
    // The core reports the user id as its distinct id while logged in, and the device id
    // otherwise.
    EXPECT_EQ(Sdk::distinctId(), run.loggedIn ? run.userId : run.distinctId);
    EXPECT_EQ(Sdk::isLoginId(), run.loggedIn);
    StopTracker();
    // After the stop, the file holds the kept DistinctId, the current collector URL in place of
    // the old one, and the login flag written back as OK or NG.
    EXPECT_EQ(Read(IdentityFile(), "Base", "DistinctId"), run.distinctId);
    EXPECT_EQ(Read(IdentityFile(), "Base", "URL"), collector_.Url());
    EXPECT_EQ(Read(IdentityFile(), "Base", "isLogined"), run.loggedIn ? "OK" : "NG");
  }
}

// Each damaged content is written in turn. The tracker must still start with a usable id, and its
// two records must reach the collector in a form the collector can decode.
TEST_F(IdentityTest, ADamagedIdentityFileGivesAFreshUsableId) {
  // The contents range from bytes that are not text at all, through stored ids holding bytes
  // outside plain text, to an oversized id beside a fourteen-digit VIP level.
  const std::vector<std::string> contents = {
      std::string("\x00\x01\xff\xfe garbage \x00[Base\n=\n\n", 22),
      "[Base]\nDistinctId=bad\x01id\nURL=" + collector_.Url() + "\n",
      "[Base]\nDistinctId=\xC0\xAF\nURL=" + collector_.Url() + "\n",
      "[Base]\nDistinctId=" + std::string(300, 'L') + "\nUserVipLevel=99999999999999\nURL=" + collector_.Url() + "\n",
  };
  for (const std::string& content : contents) {
    std::filesystem::create_directories(DefaultDataFolder());
    testsupport::WriteFile(IdentityFile(), content);
    QzTrackerImpl& tracker = StartTracker();
    const std::string id = tracker.context().distinctId;
    // Either a fresh GUID replaces the damaged id, or the 300-character id is kept, cut to its
    // first 127 characters.
    EXPECT_TRUE(std::regex_match(id, kGuid) || id == std::string(127, 'L')) << id;
    QzEventClick click;
    click.name = "b";
    tracker.trackClick(click, {});
    tracker.trackUninstall("", {});
    StopTracker();
  }
  // Every record was readable by the collector.
  EXPECT_EQ(collector_.Records().size(), 2 * contents.size());
  for (const auto& post : collector_.Posts()) EXPECT_TRUE(post.decoded);
}

// A Set.ini beside the executable, with QZAnalyticsIni under [Install], moves the identity file.
// The data folder becomes that file's folder, the log goes there too, and the default QZLocal
// folder under XDG_DATA_HOME is never created.
TEST_F(IdentityTest, SetIniRedirectsTheIdentityFile) {
  const std::string folder = testsupport::NewFolder("custom");
  const std::string identity = folder + "/sub/my.ini";
  testsupport::WriteFile(exeFolder_ + "/Set.ini", "[Install]\nQZAnalyticsIni=" + identity + "\n");
  QzTrackerImpl& tracker = StartTracker();
  EXPECT_EQ(tracker.context().dataFolder, folder + "/sub");
  EXPECT_EQ(tracker.context().identityFile, identity);
  EXPECT_EQ(tracker.context().logPath, folder + "/sub/lumetravox.downloader_QZSLog.txt");
  EXPECT_TRUE(std::regex_match(Read(identity, "Base", "DistinctId"), kGuid));
  EXPECT_FALSE(testsupport::Exists(std::string(getenv("XDG_DATA_HOME")) + "/QZLocal"));

  QzEventClick click;
  click.name = "b";
  tracker.trackClick(click, {});
  // The collector now refuses posts, so the click is still unsent at the stop and must land in the
  // queue file inside the redirected folder. Stderr is captured so the send failure stays out of
  // the test output.
  collector_.SetAnswer(testsupport::Collector::Answer::kStatus);
  testsupport::StderrCapture quiet;
  StopTracker();
  quiet.Finish();
  EXPECT_NE(testsupport::ReadFile(folder + "/sub/lumetravox.downloader_QZSQueue.txt").find("\"qz_name\":\"b\""),
            std::string::npos);
}

// The identity path lies below a regular file, so no folder can be made for it. The tracker still
// starts each run with a GUID and delivers its records.
TEST_F(IdentityTest, SetIniPointingWhereNoFolderCanBeMadeStillTracks) {
  const std::string blocker = testsupport::NewFolder("blocked") + "/file";
  testsupport::WriteFile(blocker, "a file, not a folder");
  testsupport::WriteFile(exeFolder_ + "/Set.ini", "[Install]\nQZAnalyticsIni=" + blocker + "/deeper/id.ini\n");
  std::string ids[2];
  for (std::string& id : ids) {
    QzTrackerImpl& tracker = StartTracker();
    id = tracker.context().distinctId;
    EXPECT_TRUE(std::regex_match(id, kGuid));
    QzEventClick click;
    click.name = "b";
    tracker.trackClick(click, {});
    tracker.trackUninstall("", {});
    StopTracker();
  }
  EXPECT_NE(ids[0], ids[1]) << "without a file the id can't be kept";
  // Two runs of a click and an uninstall give 2 × 2 = 4 records.
  EXPECT_EQ(collector_.Records().size(), 4u);
}

// A data folder that can't be made is said once per run in the log, with the folder and the
// reason; the saves that fail after it add nothing.
TEST_F(IdentityTest, ADataFolderThatCannotBeMadeIsLoggedOncePerRun) {
  const std::string blocker = testsupport::NewFolder("blocked") + "/file";
  testsupport::WriteFile(blocker, "a file, not a folder");
  const std::string dataHome = getenv("XDG_DATA_HOME");
  struct Case {
    const char* name;
    std::string setIni;
    std::string dataHome;
    std::string folder;
  };
  // One case redirects through Set.ini to a path below a file. The other points XDG_DATA_HOME at
  // the file itself, so the default folder below it cannot be made.
  const std::vector<Case> cases = {
      {"Set.ini names a file below a file", "[Install]\nQZAnalyticsIni=" + blocker + "/deeper/id.ini\n", dataHome,
       blocker + "/deeper"},
      {"the data home is a file", "", blocker, blocker + "/QZLocal/lumetravox.downloader/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case writes an empty Set.ini, which clears the redirect left by the first.
    testsupport::WriteFile(exeFolder_ + "/Set.ini", c.setIni);
    setenv("XDG_DATA_HOME", c.dataHome.c_str(), 1);
    // The capture spans both runs, so the count below covers the whole case.
    testsupport::StderrCapture capture;
    for (int run = 0; run < 2; ++run) {
      QzTrackerImpl& tracker = StartTracker();
      QzEventClick click;
      click.name = "b";
      tracker.trackClick(click, {});
      QzUserInfo user;
      user.userId = "u-1";
      tracker.trackLogin(user, true, "", {});  // saves the identity again
      StopTracker();                           // and writes the staging file
    }
    const std::string log = capture.Finish();
    // Restores the original data home so the next case and later tests start from it.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const std::string line = "analytics data folder \"" + c.folder + "\" can't be used (Not a directory)";
    size_t count = 0;
    // Counts every mention of the data folder in the captured log. Two runs must give exactly two
    // mentions, one per run, however many saves failed after the first.
    for (size_t at = log.find("analytics data folder"); at != std::string::npos;
         at = log.find("analytics data folder", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 2u) << log;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  // Both cases run twice and each run delivers three records: 2 × 2 × 3 = 12.
  EXPECT_EQ(collector_.Records().size(), 2u * 2u * 3u) << "events still go out";
}

// A case with an empty message expects a plain true or false result. A case with a message expects
// isValidABValue to throw QzException with that text and its own function name. The valid values
// have one to three characters: the first is A to Z, the rest A to Z or 0 to 9.
TEST(ContextPropertiesTest, AbValuesAreOneToThreeUpperCaseCharacters) {
  struct Case {
    std::string value;
    bool valid;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"IN", true, ""},
      {"A", true, ""},
      {"Z9Z", true, ""},
      {"", false, ""},
      {"ABCD", false, "value's length is great than 3."},
      {"1N", false, "First char is not in A to Z"},
      {"iN", false, "First char is not in A to Z"},
      {"Ab", false, "second char is not in A to Z and 0 to 9"},
      {"AB-", false, "third char is not in A to Z and 0 to 9"},
      {"中", false, "First char is not in A to Z"},
  };
  for (const Case& c : cases) {
    if (c.message.empty()) {
      EXPECT_EQ(QzContextProperties::isValidABValue(c.value), c.valid) << c.value;
      continue;
    }
    try {
      QzContextProperties::isValidABValue(c.value);
      // Reached only when no exception was thrown for a value that should have raised one.
      ADD_FAILURE() << c.value;
    } catch (const QzException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.value;
      EXPECT_EQ(e.function(), "isValidABValue");
    }
  }
}

TEST(ContextPropertiesTest, SetPropertyRefusesASecondValueAndEventsOutOfRange) {
  QzContextProperties props;
  try {
    // The event numbers are handled in order: 3 is stored, 15 throws, and 4 after it is never
    // reached, which is why event 4 stays empty.
    props.setProperty("IN", {3, 15, 4});
    ADD_FAILURE();
  } catch (const QzException& e) {
    EXPECT_EQ(std::string(e.what()), "QzEvent[15] overflow!");
    EXPECT_EQ(e.function(), "setProperty");
  }
  ASSERT_EQ(props.getEventProperties(3).size(), 1u) << "entries before the bad number stay";
  EXPECT_EQ(props.getEventProperties(3)[0].name, "qzc_ab");
  EXPECT_TRUE(props.getEventProperties(4).empty());
  try {
    // A second setProperty fails because qzc_ab is already registered, whatever events it names.
    props.setProperty("OUT", {7});
    ADD_FAILURE();
  } catch (const QzException& e) {
    EXPECT_EQ(std::string(e.what()), "Property[qzc_ab] already exist!");
  }
  // getEventProperties refuses both -1 and 15, which bounds the event numbers on both sides.
  for (const int event : {-1, 15}) {
    try {
      props.getEventProperties(event);
      ADD_FAILURE();
    } catch (const QzException& e) {
      EXPECT_EQ(std::string(e.what()), "QzEvent[" + std::to_string(event) + "] overflow!");
      EXPECT_EQ(e.function(), "getEventProperties");
    }
  }
}

TEST(ContextPropertiesTest, EachKindIsAddedInItsOwnForm) {
  // The expected time strings assume UTC, so TZ is fixed and tzset makes the process re-read it.
  setenv("TZ", "UTC", 1);
  tzset();
  QzContextProperties props;
  props.addProperty("qzc_flag", true, ContextKind::kBoolean, {3});
  // Per the expected output, 1700000000123 is read as milliseconds and 1700000000 as seconds; both
  // give 2023-11-14 22:13:20, with .123 and .000.
  props.addProperty("qzc_ms", int64_t{1700000000123}, ContextKind::kTime, {3});
  props.addProperty("qzc_s", int64_t{1700000000}, ContextKind::kTime, {3});
  props.addProperty("qzc_rate", 0.25, ContextKind::kNumber, {3});
  // The text holds a control byte, so it is left out of the output and reported on stderr instead.
  props.addProperty("qzc_text", std::string("bad \x01 text"), ContextKind::kText, {3});
  props.addProperty("qzc_list", std::vector<std::string>{"a", "b"}, ContextKind::kTextList, {3, 4});
  qz_analytics::PropertiesNode properties;
  testsupport::StderrCapture capture;
  // Only the properties registered for event 3 are added, and the JSON keys come out in sorted
  // order.
  AddContextProperties(props, 3, properties);
  EXPECT_EQ(properties.ToJson(), R"({"qzc_flag":true,"qzc_list":["a","b"],"qzc_ms":"2023-11-14 22:13:20.123",)"
                                 R"("qzc_rate":0.25,"qzc_s":"2023-11-14 22:13:20.000"})");
  EXPECT_NE(capture.Finish().find("String property 'qzc_text' is not valid UTF-8 string"), std::string::npos);
}

}  // namespace
}  // namespace vemra::tracking
