// The analytics core against a real collector on loopback: the exact record text, batching, the
// bounded queue, what a failed post keeps, and the staging file between two lifetimes.
#include "analytics/sdk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <regex>

#include "collector/collector.h"
#include "support/forked_child.h"
#include "support/scratch.h"
#include "support/stderr_capture.h"

namespace qz_analytics {
namespace {

using testsupport::Collector;

// The record id is random; the rest of a record is fixed once its time is given.
std::string MaskTrackId(const std::string& text) {
  // Replaces the leading 5- to 9-digit _track_id with #, so whole record texts can be compared.
  return std::regex_replace(text, std::regex("^\\{\"_track_id\":[0-9]{5,9},"), "{\"_track_id\":#,");
}

class SdkTest : public testing::Test {
 protected:
  // Fixes the time zone to UTC for the date strings and gives each test a fresh staging file path.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    staging_ = testsupport::NewFolder("data") + "/app_QZSQueue.txt";
  }
  // Sdk holds one core for the process. Shutting it down after each test keeps queued records and
  // ids from leaking into the next test.
  void TearDown() override { Sdk::Shutdown(); }
  void Start(const std::string& url, const std::string& id = "dev-1", bool login = false) {
    ASSERT_TRUE(Sdk::Init(staging_, url, id, login));
  }
  // Builds a property set whose $time ends up as the record's time field, seconds × 1000 +
  // milliseconds, rather than as a property.
  static PropertiesNode At(int64_t seconds, int milliseconds) {
    PropertiesNode properties;
    properties.SetDateTime("$time", seconds, milliseconds);
    return properties;
  }

  std::string staging_;
};

// Five actions queue five records, and one flush sends them in a single post. Each text is
// compared whole, apart from the track id.
TEST_F(SdkTest, RecordsArriveAsExactTextOnePerAction) {
  Collector collector;
  Start(collector.Url());

  PropertiesNode event = At(1500000000, 250);
  event.SetString("qz_name", "立即安装 \"x\"\t\\ end");
  event.SetNumber("qz_elapsed", 12.5);
  event.SetNumber("qz_big", 1000000.0);
  event.SetNumber("qz_third", 1.0 / 3.0);
  event.SetInteger("qz_count", -7);
  event.SetBool("$is_first_time", true);
  event.SetList("qz_list", {"a", "b\nc"});
  event.SetDateTime("qz_when", 86400 + 3661, 5);
  event.SetObject("qz_nested", utils::ObjectNode());  // a property set never nests
  event.SetString("$project", "p1");
  ASSERT_TRUE(Sdk::track("QzEventClick", event));

  PropertiesNode profile = At(1500000000, 0);
  profile.SetString("qz_os", "Linux");
  ASSERT_TRUE(Sdk::profileSet(profile));
  PropertiesNode increment = At(1500000001, 999);
  increment.SetNumber("qz_consumption", 19.9);
  ASSERT_TRUE(Sdk::profileIncrement(increment));
  ASSERT_TRUE(Sdk::profileAppend("qz_label", "vip"));
  ASSERT_TRUE(Sdk::login("user-9"));

  ASSERT_TRUE(Sdk::flushAll());
  const auto texts = collector.RecordTexts();
  ASSERT_EQ(texts.size(), 5u);
  // Every record carries the same lib object.
  const std::string lib = R"("lib":{"$lib":"cpp","$lib_method":"code","$lib_version":"0.9"})";
  // Keys are in sorted order, and $time is lifted into time: 1500000000 × 1000 + 250 =
  // 1500000000250. $project is lifted into project and the nested object is dropped. Numbers keep
  // six significant digits (1e+06, 0.333333). qz_when is 86400 + 3661 seconds plus 5 ms, which is
  // 1970-01-02 01:01:01.005.
  EXPECT_EQ(MaskTrackId(texts[0]),
            R"({"_track_id":#,"distinct_id":"dev-1","event":"QzEventClick",)" + lib +
                R"(,"project":"p1","properties":{"$is_first_time":true,"$lib":"cpp","$lib_version":"0.9",)"
                R"("qz_big":1e+06,"qz_count":-7,"qz_elapsed":12.5,"qz_list":["a","b\nc"],)"
                R"("qz_name":"立即安装 \"x\"\t\\ end","qz_third":0.333333,"qz_when":"1970-01-02 01:01:01.005"},)"
                R"("time":1500000000250,"type":"track"})");
  EXPECT_EQ(MaskTrackId(texts[1]), R"({"_track_id":#,"distinct_id":"dev-1",)" + lib +
                                       R"(,"properties":{"qz_os":"Linux"},"time":1500000000000,"type":"profile_set"})");
  // 1500000001 × 1000 + 999 gives the time 1500000001999.
  EXPECT_EQ(MaskTrackId(texts[2]),
            R"({"_track_id":#,"distinct_id":"dev-1",)" + lib +
                R"(,"properties":{"qz_consumption":19.9},"time":1500000001999,"type":"profile_increment"})");
  // The append and login records take the current time, so only their shape is matched.
  EXPECT_TRUE(
      std::regex_match(MaskTrackId(texts[3]), std::regex(R"(\{"_track_id":#,"distinct_id":"dev-1","lib":\{[^}]*\},)"
                                                         R"("properties":\{"qz_label":\["vip"\]\},"time":[0-9]{13},)"
                                                         R"("type":"profile_append"\})")))
      << texts[3];
  // The login produces a track_signup record for $SignUp under the new id, with the old id as
  // original_id.
  EXPECT_TRUE(std::regex_match(
      MaskTrackId(texts[4]), std::regex(R"(\{"_track_id":#,"distinct_id":"user-9","event":"\$SignUp","lib":\{[^}]*\},)"
                                        R"("original_id":"dev-1","properties":\{"\$lib":"cpp","\$lib_version":"0.9"\},)"
                                        R"("time":[0-9]{13},"type":"track_signup"\})")))
      << texts[4];
  // The later records contain no space at all, so records are written without spacing; the first
  // has spaces only inside its qz_name value.
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i].find(' '), std::string::npos) << texts[i];

  const auto posts = collector.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, "/sa");
  EXPECT_EQ(posts[0].query, "project=pc");
  EXPECT_EQ(posts[0].userAgent, "QzAnalytics CPP SDK 0.9");
  EXPECT_EQ(posts[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_TRUE(posts[0].gzipFlag);
  // The batch travels as a form body: data_list holds the percent-encoded batch and gzip=1 marks
  // its compression.
  EXPECT_TRUE(std::regex_match(posts[0].body, std::regex("data_list=[A-Za-z0-9%._~-]+&gzip=1")));
}

// Initialising with login true marks every record, track or profile, with $is_login_id true.
TEST_F(SdkTest, AfterLoginEveryRecordCarriesTheLoginFlag) {
  Collector collector;
  Start(collector.Url(), "dev-1", /*login=*/true);
  ASSERT_TRUE(Sdk::track("QzEventView", PropertiesNode()));
  ASSERT_TRUE(Sdk::profileSetOnce("qz_first_visit_date", "x"));
  ASSERT_TRUE(Sdk::flushAll());
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record["properties"]["$is_login_id"], true) << record;
  EXPECT_EQ(records[1]["type"], "profile_set_once");
  EXPECT_FALSE(records[1]["properties"].contains("$lib")) << "profile records carry no common properties";
}

TEST_F(SdkTest, AnIdWithControlCharactersStillMakesReadableRecords) {
  Collector collector;
  Start(collector.Url());
  ASSERT_TRUE(Sdk::login("user\x01\x1f"));
  ASSERT_TRUE(Sdk::flushAll());
  const auto texts = collector.RecordTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find(R"("distinct_id":"user\u0001\u001f")"), std::string::npos) << texts[0];
  EXPECT_EQ(collector.Records()[0]["distinct_id"], "user\x01\x1f");
}

// Common properties join each track record, and an event's own property of the same name overrides
// the common value. trackWithInstallSource sends QzEventActivity with an empty
// $ios_install_source.
TEST_F(SdkTest, CommonPropertiesGoUnderTrackRecordsAndTheEventWins) {
  Collector collector;
  Start(collector.Url());
  PropertiesNode common;
  common.SetString("qz_app_id", "app");
  common.SetString("qz_edition", "china");
  Sdk::addCommonProperties(common);
  PropertiesNode own;
  own.SetString("qz_edition", "overseas");
  ASSERT_TRUE(Sdk::track("QzEventTask", own));
  ASSERT_TRUE(Sdk::trackWithInstallSource(PropertiesNode()));
  ASSERT_TRUE(Sdk::flushAll());
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["properties"]["qz_app_id"], "app");
  EXPECT_EQ(records[0]["properties"]["qz_edition"], "overseas");
  EXPECT_EQ(records[1]["event"], "QzEventActivity");
  EXPECT_EQ(records[1]["properties"]["$ios_install_source"], "");
}

// Each invalid build must return false, write exactly its one diagnostic line and queue nothing.
TEST_F(SdkTest, InvalidRecordsAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    std::function<bool()> build;
    std::string diagnostic;
  };
  PropertiesNode stringTime;
  stringTime.SetString("$time", "now");
  PropertiesNode numberProject;
  numberProject.SetInteger("$project", 1);
  PropertiesNode badKey;
  badKey.SetBool("9lives", true);
  PropertiesNode longKey;
  longKey.SetBool(std::string(101, 'k'), true);
  const std::vector<Case> cases = {
      {"event name starting with a digit", [] { return Sdk::track("1Event", {}); },
       "The Event Name need to be a valid variable name.\n"},
      {"event name of 101 characters", [] { return Sdk::track(std::string(101, 'e'), {}); },
       "The Event Name is empty or too long, max length is 100\n"},
      {"empty event name", [] { return Sdk::track("", {}); },
       "The Event Name is empty or too long, max length is 100\n"},
      {"event name with a dash", [] { return Sdk::track("Qz-Event", {}); },
       "The Event Name need to be a valid variable name.\n"},
      {"$time holding a string", [&] { return Sdk::track("E", stringTime); },
       "The property '$time' should be DateTime type.\n"},
      {"$project holding a number", [&] { return Sdk::track("E", numberProject); },
       "The property '$project' should be String type.\n"},
      {"property key starting with a digit", [&] { return Sdk::profileSet(badKey); },
       "The Property Key need to be a valid variable name.\n"},
      {"property key of 101 characters", [&] { return Sdk::profileSet(longKey); },
       "The Property Key is empty or too long, max length is 100\n"},
  };
  // Nothing is flushed here, so only the queue and stderr are inspected.
  Start("http://127.0.0.1:9/sa");
  for (const Case& c : cases) {
    testsupport::StderrCapture capture;
    EXPECT_FALSE(c.build()) << c.name;
    EXPECT_EQ(capture.Finish(), c.diagnostic) << c.name;
  }
  EXPECT_TRUE(Sdk::QueuedRecords().empty());

  // These names are accepted: $ or _ may start a name, one letter is enough, and 100 characters is
  // the limit.
  for (const std::string& name : std::vector<std::string>{"$Event", "_event", "a", std::string(100, 'z')}) {
    EXPECT_TRUE(Sdk::track(name, {})) << name;
  }
  EXPECT_EQ(Sdk::QueuedRecords().size(), 4u);
}

// Tab, CR and LF pass, while form feed and DEL are refused. A value is also refused when it is not
// valid UTF-8 or is longer than 8192 bytes. A refused value leaves the key out and writes a
// diagnostic that starts with the property name and the reason.
TEST_F(SdkTest, StringPropertiesThatAreNotCleanTextAreLeftOut) {
  struct Case {
    std::string value;
    bool kept;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"tab\there", true, ""},
      {"line\r\nfeed", true, ""},
      {"form\ffeed", false, "is not valid UTF-8 string"},
      {"del\x7f", false, "is not valid UTF-8 string"},
      {"\xC0\xAF overlong", false, "is not valid UTF-8 string"},
      {"\xED\xA0\x80 surrogate", false, "is not valid UTF-8 string"},
      {"cut \xE6\xBE", false, "is not valid UTF-8 string"},
      {"\xF4\x90\x80\x80 beyond", false, "is not valid UTF-8 string"},
      {"\xF0\x9F\x98\x80 emoji", true, ""},
      {std::string(8192, 'x'), true, ""},
      {std::string(8193, 'x'), false, "is too long"},
  };
  for (const Case& c : cases) {
    PropertiesNode properties;
    testsupport::StderrCapture capture;
    properties.SetString("qz_value", c.value);
    const std::string diagnostic = capture.Finish();
    // substr(0, 20) keeps the 8 KB cases from flooding the failure message.
    EXPECT_EQ(properties.Contains("qz_value"), c.kept) << c.value.substr(0, 20);
    if (c.kept) {
      EXPECT_EQ(diagnostic, "");
    } else {
      EXPECT_EQ(diagnostic.rfind("String property 'qz_value' " + c.reason + ", value: ", 0), 0u) << diagnostic;
    }
  }
}

// NaN and infinities are dropped with a diagnostic because JSON has no form for them. A tiny
// finite value such as 1e-300 is kept as it is.
TEST_F(SdkTest, NumbersThatJsonCannotCarryAreLeftOut) {
  PropertiesNode properties;
  testsupport::StderrCapture capture;
  properties.SetNumber("qz_nan", std::nan(""));
  properties.SetNumber("qz_inf", -HUGE_VAL);
  properties.SetNumber("qz_tiny", 1e-300);
  EXPECT_EQ(capture.Finish(),
            "Number property 'qz_nan' is not a finite number, value: nan\n"
            "Number property 'qz_inf' is not a finite number, value: -inf\n");
  EXPECT_EQ(properties.ToJson(), R"({"qz_tiny":1e-300})");
}

// Before Init, building and flushing both fail. Init refuses an empty id and one of 256
// characters, and accepts one of 255.
TEST_F(SdkTest, WithoutACoreNothingIsBuilt) {
  EXPECT_FALSE(Sdk::track("E", {}));
  EXPECT_FALSE(Sdk::flushAll());
  testsupport::StderrCapture capture;
  EXPECT_FALSE(Sdk::Init(staging_, "http://127.0.0.1:9/sa", "", false));
  EXPECT_FALSE(Sdk::Init(staging_, "http://127.0.0.1:9/sa", std::string(256, 'i'), false));
  EXPECT_EQ(capture.Finish(), "The Distinct ID is empty.\nThe Distinct ID is too long, max length is 255.\n");
  // Neither refused Init call leaves a core behind.
  EXPECT_FALSE(Sdk::Exists());
  EXPECT_TRUE(Sdk::Init(staging_, "http://127.0.0.1:9/sa", std::string(255, 'i'), false));
  EXPECT_TRUE(Sdk::Init(staging_, "http://other/", "second", true)) << "a second Init changes nothing";
  EXPECT_EQ(Sdk::distinctId(), std::string(255, 'i'));
  EXPECT_FALSE(Sdk::isLoginId());
}

// A post carries at most 30 records, so 31 go out as a batch of 30 and then one, in the order they
// were tracked.
TEST_F(SdkTest, ThirtyOneRecordsGoOutAsThirtyAndOne) {
  Collector collector;
  Start(collector.Url());
  for (int i = 0; i < 31; ++i) {
    PropertiesNode properties;
    properties.SetInteger("qz_index", i);
    ASSERT_TRUE(Sdk::track("E", properties));
  }
  ASSERT_TRUE(Sdk::flushAll());
  const auto posts = collector.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].batch.size(), 30u);
  EXPECT_EQ(posts[1].batch.size(), 1u);
  const auto records = collector.Records();
  for (int i = 0; i < 31; ++i) EXPECT_EQ(records[i]["properties"]["qz_index"], i);
  EXPECT_TRUE(Sdk::QueuedRecords().empty());
}

// The queue holds 1024 records. The 1025th push drops the oldest, index 0, so the queue runs from
// 1 to 1024.
TEST_F(SdkTest, AFullQueueDropsItsOldestRecord) {
  Start("http://127.0.0.1:9/sa");
  for (int i = 0; i < 1025; ++i) {
    PropertiesNode properties;
    properties.SetInteger("qz_index", i);
    ASSERT_TRUE(Sdk::track("E", properties));
  }
  const auto queued = Sdk::QueuedRecords();
  ASSERT_EQ(queued.size(), 1024u);
  EXPECT_NE(queued.front().find("\"qz_index\":1}"), std::string::npos) << queued.front();
  EXPECT_NE(queued.back().find("\"qz_index\":1024}"), std::string::npos);
}

TEST(RecordQueueTest, AFailedBatchPutsBackOnlyWhatStillFits) {
  // While the batch of 30 is on its way, 1010 newer records arrive: only 14 places are free, and
  // they go to the newest records of the batch, in their order.
  RecordQueue* queue = nullptr;
  // The post callback gets the URL and body and returns whether the collector took the batch. Here
  // it floods the queue while the batch is out, then reports failure. queue is a pointer set after
  // construction because the callback needs the queue it belongs to.
  RecordQueue q("http://unused", "", [&](const std::string&, std::string_view) {
    for (int i = 0; i < 1010; ++i) queue->send("{\"new\":" + std::to_string(i) + "}");
    return false;
  });
  queue = &q;
  for (int i = 0; i < 30; ++i) q.send("{\"old\":" + std::to_string(i) + "}");
  // 30 records leave for the post and 1010 arrive meanwhile, so 1024 − 1010 = 14 places are free.
  // Old 16 to 29 go back ahead of the new records, and old 0 to 15 are lost.
  EXPECT_FALSE(q.flushBatch());
  const auto records = q.Snapshot();
  ASSERT_EQ(records.size(), 1024u);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(records[i], "{\"old\":" + std::to_string(16 + i) + "}");
  EXPECT_EQ(records[14], "{\"new\":0}");
  EXPECT_EQ(records.back(), "{\"new\":1009}");
}

// 1024 new records arrive during the post, so no place is free. The whole failed batch is lost and
// the queue holds only the new records.
TEST(RecordQueueTest, AFailedBatchIntoAFullQueuePutsNothingBack) {
  RecordQueue* queue = nullptr;
  RecordQueue q("http://unused", "", [&](const std::string&, std::string_view) {
    for (int i = 0; i < 1024; ++i) queue->send("{\"new\":" + std::to_string(i) + "}");
    return false;
  });
  queue = &q;
  q.send("{\"old\":0}");
  EXPECT_FALSE(q.flushAll());
  const auto records = q.Snapshot();
  ASSERT_EQ(records.size(), 1024u);
  EXPECT_EQ(records.front(), "{\"new\":0}");
}

// Every way a post can fail keeps the batch queued, in order, and a later flush delivers it once.
TEST_F(SdkTest, RefusedPostsKeepTheRecordsForTheNextFlush) {
  struct Case {
    const char* name;
    Collector::Answer answer;
    Collector::Transport transport;
    std::string diagnostic;
  };
  // The cases are a 500 answer, a connection closed mid-answer and an HTTPS collector with a
  // self-signed certificate, each with the exact line it writes to stderr.
  const std::vector<Case> cases = {
      {"status 500", Collector::Answer::kStatus, Collector::Transport::kHttp,
       "QzAnalytics SDK send failed: collector refused the batch\n"},
      {"closed mid-answer", Collector::Answer::kCloseConnection, Collector::Transport::kHttp,
       "QzAnalytics SDK send failed: Transferred a partial file\n"},
      {"self-signed certificate", Collector::Answer::kAccept, Collector::Transport::kHttpsSelfSigned,
       "QzAnalytics SDK send failed: SSL peer certificate or SSH remote key was not OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collector collector(c.transport);
    collector.SetAnswer(c.answer);
    Start(collector.Url());
    // 35 records make a first batch of 30, so a failure must keep all 35, in order.
    for (int i = 0; i < 35; ++i) {
      PropertiesNode properties;
      properties.SetInteger("qz_index", i);
      ASSERT_TRUE(Sdk::track("E", properties));
    }
    testsupport::StderrCapture capture;
    EXPECT_FALSE(Sdk::flushAll());
    EXPECT_EQ(capture.Finish(), c.diagnostic);
    const auto queued = Sdk::QueuedRecords();
    ASSERT_EQ(queued.size(), 35u);
    EXPECT_NE(queued.front().find("\"qz_index\":0}"), std::string::npos);

    if (c.transport == Collector::Transport::kHttp) {
      collector.SetAnswer(Collector::Answer::kAccept);
      EXPECT_TRUE(Sdk::flushAll());
      const auto posts = collector.Posts();
      ASSERT_EQ(posts.size(), 3u) << "the failed batch, then 30 and 5";
      // Gathers the records from the second and third posts; they must run from 0 to 34, each
      // exactly once.
      std::vector<nlohmann::json> delivered(posts[1].batch.begin(), posts[1].batch.end());
      delivered.insert(delivered.end(), posts[2].batch.begin(), posts[2].batch.end());
      ASSERT_EQ(delivered.size(), 35u);
      for (int i = 0; i < 35; ++i) EXPECT_EQ(delivered[i]["properties"]["qz_index"], i);
    } else {
      EXPECT_TRUE(collector.Posts().empty()) << "nothing may reach an unverified collector";
    }
    // Shutting down and removing the staging file keeps this case's unsent records from being
    // restored into the next case.
    Sdk::Shutdown();
    std::remove(staging_.c_str());
  }
}

// A collector that takes the connection but never answers makes the post give up at its timeout.
// The 2.9 to 5.5 s window allows for a three-second limit, and the record stays queued.
TEST_F(SdkTest, ACollectorThatNeverAnswersCostsThreeSecondsAPost) {
  Collector collector;
  collector.SetAnswer(Collector::Answer::kStall);
  Start(collector.Url());
  ASSERT_TRUE(Sdk::track("E", {}));
  testsupport::StderrCapture capture;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(Sdk::flushAll());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5500));
  EXPECT_EQ(capture.Finish().rfind("QzAnalytics SDK send failed: Timeout was reached", 0), 0u);
  EXPECT_EQ(Sdk::QueuedRecords().size(), 1u);
}

// Any 200 answer counts as accepted, whatever its body, so the record leaves the queue.
TEST_F(SdkTest, GarbageInA200AnswerStillCountsAsAccepted) {
  Collector collector;
  collector.SetAnswer(Collector::Answer::kGarbage);
  Start(collector.Url());
  ASSERT_TRUE(Sdk::track("E", {}));
  EXPECT_TRUE(Sdk::flushAll());
  EXPECT_TRUE(Sdk::QueuedRecords().empty());
  EXPECT_EQ(collector.Records().size(), 1u);
}

TEST_F(SdkTest, UnsentRecordsWaitInTheStagingFileForTheNextLifetime) {
  Start("http://127.0.0.1:9/sa");  // nothing listens on the discard port
  for (int i = 0; i < 3; ++i) {
    PropertiesNode properties;
    properties.SetInteger("qz_index", i);
    ASSERT_TRUE(Sdk::track("E", properties));
  }
  testsupport::StderrCapture quiet;
  EXPECT_FALSE(Sdk::flushAll());
  // Shutdown writes the three unsent records to the staging file for the next lifetime.
  Sdk::Shutdown();
  quiet.Finish();

  // Lines that are not records are skipped when the file is read back.
  testsupport::WriteFile(staging_, testsupport::ReadFile(staging_) + "\n  \nnot a record\n{broken\n");

  Collector collector;
  // Start restores the staged records ahead of the new one, so indexes 0 to 3 arrive in order.
  Start(collector.Url());
  PropertiesNode properties;
  properties.SetInteger("qz_index", 3);
  ASSERT_TRUE(Sdk::track("E", properties));
  ASSERT_TRUE(Sdk::flushAll());
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i]["properties"]["qz_index"], i);
  EXPECT_EQ(testsupport::ReadFile(staging_), "") << "restored records are not kept twice";
  Sdk::Shutdown();
  EXPECT_EQ(testsupport::ReadFile(staging_), "");
}

// A collector that moved still gets the batch as a form post, whatever kind of redirect it
// answers with; one that redirects in a circle ends the post after ten redirects, and the batch
// stays queued like after any failed post.
TEST_F(SdkTest, AMovedCollectorGetsThePostAndARedirectCircleEnds) {
  // Even for 303, the redirected request stays a POST with the same body.
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    Collector collector;
    collector.SetAnswer(Collector::Answer::kMoved, status);
    Start(collector.Url());
    ASSERT_TRUE(Sdk::track("E", {}));
    EXPECT_TRUE(Sdk::flushAll());
    const auto posts = collector.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].method, "POST");
    EXPECT_EQ(posts[1].path, "/moved/sa");
    EXPECT_EQ(posts[1].query, "project=pc");
    EXPECT_EQ(posts[1].body, posts[0].body);
    EXPECT_TRUE(posts[1].decoded);
    EXPECT_TRUE(Sdk::QueuedRecords().empty());
    Sdk::Shutdown();
  }

  Collector circle;
  circle.SetAnswer(Collector::Answer::kRedirectLoop);
  Start(circle.Url());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Sdk::track("E", {}));
  testsupport::StderrCapture capture;
  EXPECT_FALSE(Sdk::flushAll());
  EXPECT_EQ(capture.Finish(), "QzAnalytics SDK send failed: Number of redirects hit maximum amount\n");
  EXPECT_EQ(circle.Posts().size(), 11u) << "the post and ten redirects";
  for (const auto& post : circle.Posts()) EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(Sdk::QueuedRecords().size(), 3u);
}

// Records read back from the staging file stay in it until the collector has taken them: a
// process killed while it posts them leaves them for the next run.
TEST_F(SdkTest, RestoredRecordsSurviveAProcessKilledWhilePostingThem) {
  std::string staged;
  for (int i = 0; i < 3; ++i) staged += "{\"qz_index\":" + std::to_string(i) + "}\n";
  testsupport::WriteFile(staging_, staged);

  // The child restores the records and posts them into the stall until it is killed.
  testsupport::ForkedChild child([this](const std::string& url) {
    // The child restores the staged lines and posts them. The post hangs in the stall, and the
    // child is killed before it can finish.
    if (Sdk::Init(staging_, url, "dev-1", false)) Sdk::flushAll();
  });
  Collector stalled;
  stalled.SetAnswer(Collector::Answer::kStall);
  child.Release(stalled.Url());
  // Waits up to five seconds for the child's post to arrive before killing it. The result is
  // asserted only after the child is reaped, so a failure leaves no child running.
  const bool posting = stalled.WaitForArrivals(1, std::chrono::seconds(5));
  child.Kill();
  const int status = child.Wait(std::chrono::seconds(5));
  ASSERT_TRUE(posting) << "the child never posted";
  EXPECT_TRUE(WIFSIGNALED(status));
  // The kill came mid-post, so the staging file must still hold every staged line.
  EXPECT_EQ(testsupport::ReadFile(staging_), staged);

  // The next run delivers them, and only then does the staging file let them go.
  Collector collector;
  Start(collector.Url());
  ASSERT_TRUE(Sdk::flushAll());
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 3u);
  // The staged lines are posted as they were read, so qz_index sits at the top level of each
  // record rather than under properties.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(records[i]["qz_index"], i);
  EXPECT_EQ(testsupport::ReadFile(staging_), "");
}

// The staging file always holds the restored records that the collector has not taken yet: all of
// them after a refused batch, the rest after an accepted one.
TEST(RecordQueueTest, TheStagingFileLetsGoOfRestoredRecordsBatchByBatch) {
  const std::string staging = testsupport::NewFolder("staging") + "/queue.txt";
  const auto lines = [](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += "{\"i\":" + std::to_string(i) + "}\n";
    return text;
  };
  testsupport::WriteFile(staging, lines(0, 40));
  bool accept = false;
  std::vector<std::string> filesDuringPosts;
  // The callback records the staging file's text at the moment of each post and answers with
  // accept.
  RecordQueue queue("http://unused", staging, [&](const std::string&, std::string_view) {
    filesDuringPosts.push_back(testsupport::ReadFile(staging));
    return accept;
  });
  queue.send("{\"new\":0}");

  // The first batch is the first 30 restored lines. It is refused, so the file keeps all 40.
  EXPECT_FALSE(queue.flushBatch());
  EXPECT_EQ(testsupport::ReadFile(staging), lines(0, 40));
  accept = true;
  // Once accepted, the first 30 restored lines leave the file. The next batch holds the last 10
  // restored records plus the new one.
  EXPECT_TRUE(queue.flushBatch());
  EXPECT_EQ(testsupport::ReadFile(staging), lines(30, 40));
  EXPECT_TRUE(queue.flushBatch());
  EXPECT_EQ(testsupport::ReadFile(staging), "");
  // The file as seen during each post: all 40 lines for the refused and the first accepted post,
  // and the last 10 for the third.
  EXPECT_EQ(filesDuringPosts, (std::vector<std::string>{lines(0, 40), lines(0, 40), lines(30, 40)}));
  EXPECT_EQ(queue.size(), 0u);

  queue.send("{\"late\":1}");
  // close stages the one record still queued.
  queue.close();
  EXPECT_EQ(testsupport::ReadFile(staging), "{\"late\":1}\n");
  queue.send("{\"after close\":1}");
  EXPECT_EQ(queue.size(), 1u) << "a closed queue takes nothing more";
  EXPECT_FALSE(queue.flushAll()) << "nor posts what it staged";
  // No post was made after the close.
  EXPECT_EQ(filesDuringPosts.size(), 3u);
}

}  // namespace
}  // namespace qz_analytics
