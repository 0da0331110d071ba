// The installer's reports as the collector receives them: the task, click, view and crash
// events with the AB group, reports from many threads, and reports that outlive an outage.
#include "flow/installer_reports.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "analytics/tracker_fixture.h"
#include "download/curl_client.h"
#include "link_service/link_service.h"
#include "settings/installer_settings.h"
#include "support/forked_child.h"
#include "support/scratch.h"
#include "utils/text.h"

namespace vemra::tracking {
namespace {

using nlohmann::json;
using testsupport::Collector;
using testsupport::LinkService;

class InstallerReportsTest : public TrackerTest {
 protected:
  void SetUp() override {
    TrackerTest::SetUp();
    Settings().ExeName = "lumetravox_setup.exe";
  }
  void TearDown() override {
    ReleaseReportTracker();
    Settings().IsEnableAppSensors = true;
    Settings().CollectorUrl.clear();
  }
  void StartReporting(const std::string& url, std::chrono::milliseconds postTimeout = qz_analytics::kPostTimeout) {
    TrackerConfig config = InstallerTrackerConfig();
    config.serverUrl = url;
    config.postTimeout = postTimeout;
    auto impl = std::make_unique<QzTrackerImpl>(config, exeFolder_);
    impl->init();
    SetReportTracker(std::make_shared<QzTrackerWrapper>(std::move(impl)));
  }
  static const ReportExtras& In() {
    static const ReportExtras extras = {{"AB", "IN"}};
    return extras;
  }
};

TEST_F(InstallerReportsTest, ATaskReportArrivesAsTheInstallerSentIt) {
  StartReporting(collector_.Url());
  ReportTask("大包下载完毕", 95.123f, "", In());
  ReportTask("安装失败原因", 0, FormatShortReason(1000.0, "setup said no"), In());
  EXPECT_TRUE(collector_.Posts().empty()) << "tasks wait for a flush";
  ReleaseReportTracker();

  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 2u);
  const json& done = records[0];
  EXPECT_EQ(done["type"], "track");
  EXPECT_EQ(done["event"], "QzEventTask");
  EXPECT_EQ(OwnProperties(done), (json{{"qz_task_name", "大包下载完毕"},
                                       {"qz_task_elapsed", 95.123},
                                       {"qz_task_result", "Success"},
                                       {"qzc_ab", "IN"},
                                       {"$is_first_time", true}}));
  EXPECT_EQ(done["properties"]["qz_app_id"], Settings().ProductId + Settings().DlAppNameSuffix);
  EXPECT_EQ(done["properties"]["$app_version"], "1.7.9");
  EXPECT_EQ(done["properties"]["qz_dlapp_id"], "lumetravox");
  EXPECT_EQ(done["properties"]["qz_app_store"], Settings().ExeName);
  EXPECT_EQ(records[1]["properties"]["qz_reason"], ":1.code=1000；2.msg=setup said no");
  EXPECT_EQ(records[1]["properties"]["qz_task_elapsed"], 0);
}

// The configured collector is where the installer's tracker sends, with no address added by hand;
// without one the tracker keeps its built-in collector.
TEST_F(InstallerReportsTest, TheCollectorSettingChoosesWhereEventsGo) {
  EXPECT_EQ(InstallerTrackerConfig().serverUrl, "");
  Settings().CollectorUrl = collector_.Url();
  const TrackerConfig config = InstallerTrackerConfig();
  EXPECT_EQ(config.serverUrl, collector_.Url());
  auto impl = std::make_unique<QzTrackerImpl>(config, exeFolder_);
  impl->init();
  SetReportTracker(std::make_shared<QzTrackerWrapper>(std::move(impl)));
  ReportClick("立即安装", In());
  ReleaseReportTracker();
  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["properties"]["qz_name"], "立即安装");
}

TEST_F(InstallerReportsTest, ClicksViewsAndCrashesCarryTheirOwnFields) {
  StartReporting(collector_.Url());
  ReportClick("立即安装", In());
  ReportView("安装中", In());
  ReportClick("立即体验", {{"AB", "in"}});  // not a valid AB value: sent without it
  ReportView("自定义安装", {});
  ReportCrash();  // flushes everything pending, on the tracker's sending thread
  ASSERT_TRUE(collector_.WaitForRecords(5, std::chrono::seconds(5)));
  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(OwnProperties(records[0]),
            (json{{"qz_name", "立即安装"}, {"qz_click_type", "Button"}, {"qzc_ab", "IN"}, {"$is_first_time", true}}));
  EXPECT_EQ(OwnProperties(records[1]), (json{{"qz_name", "安装中"}, {"qzc_ab", "IN"}, {"$is_first_time", true}}));
  EXPECT_EQ(OwnProperties(records[2]),
            (json{{"qz_name", "立即体验"}, {"qz_click_type", "Button"}, {"$is_first_time", true}}));
  EXPECT_EQ(OwnProperties(records[3]), (json{{"qz_name", "自定义安装"}, {"$is_first_time", true}}));
  EXPECT_EQ(records[4]["event"], "AppCrashed");
  EXPECT_EQ(OwnProperties(records[4]), (json{{"app_crashed_reason", "崩溃"}}));
}

TEST_F(InstallerReportsTest, TextsThatAreNotCleanAreLeftOutAndTheEventStillGoes) {
  StartReporting(collector_.Url());
  testsupport::StderrCapture quiet;
  ReportTask("下载失败原因", 0, "bad \xff\xfe bytes", In());
  ReportTask(std::string(8193, 'n'), 0, "too long a name", In());
  ReportTask("下载失败原因", 0, std::string(8192, 'r'), {{"AB", "ABCD"}});
  ReleaseReportTracker();
  quiet.Finish();
  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(OwnProperties(records[0]), (json{{"qz_task_name", "下载失败原因"},
                                             {"qz_task_elapsed", 0},
                                             {"qz_task_result", "Success"},
                                             {"qzc_ab", "IN"},
                                             {"$is_first_time", true}}));
  EXPECT_FALSE(records[1]["properties"].contains("qz_task_name"));
  EXPECT_EQ(records[1]["properties"]["qz_reason"], "too long a name");
  EXPECT_EQ(records[2]["properties"]["qz_reason"].get<std::string>().size(), 8192u);
  EXPECT_FALSE(records[2]["properties"].contains("qzc_ab"));
}

TEST_F(InstallerReportsTest, NothingIsSentWithAnalyticsOffOrWithoutATracker) {
  ReportTask("下载器启动", 0, "", In());  // no tracker yet: dropped
  StartReporting(collector_.Url());
  Settings().IsEnableAppSensors = false;
  ReportClick("立即安装", In());
  ReportTask("开始下载大包", 0, "", In());
  ReportCrash();
  Settings().IsEnableAppSensors = true;
  ReleaseReportTracker();
  ReportCrash();  // after release: dropped
  EXPECT_TRUE(collector_.Records().empty());
  EXPECT_TRUE(collector_.Posts().empty());
}

TEST_F(InstallerReportsTest, ReportsFromManyThreadsArriveOnceEach) {
  StartReporting(collector_.Url());
  constexpr int kThreads = 8;
  constexpr int kReportsPerThread = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kReportsPerThread; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        if (i % 3 == 0) {
          ReportClick("click " + id, In());
        } else {
          ReportTask("task " + id, static_cast<float>(i), "reason " + id, In());
        }
        if (i % 20 == 19) ReportCrash();  // flushes while the others keep queueing
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ReleaseReportTracker();

  std::multiset<std::string> names;
  for (const json& record : collector_.Records()) {
    const json& properties = record["properties"];
    if (record["event"] == "QzEventTask") names.insert(properties["qz_task_name"].get<std::string>());
    if (record["event"] == "QzEventClick") names.insert(properties["qz_name"].get<std::string>());
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kReportsPerThread));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kReportsPerThread; ++i) {
      const std::string id = std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(names.count((i % 3 == 0 ? "click " : "task ") + id), 1u) << id;
    }
  }
}

TEST_F(InstallerReportsTest, ReportsQueuedDuringAnOutageArriveWithTheNextRun) {
  int port = 0;
  {
    Collector probe;
    port = probe.Port();
  }
  // First run: nothing listens at the collector's address.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/sa?project=pc";
  StartReporting(url);
  ReportTask("开始下载大包", 0, "", In());
  ReportClick("立即安装", In());
  testsupport::StderrCapture quiet;
  ReportCrash();
  ReleaseReportTracker();
  quiet.Finish();

  // Second run: the collector is back.
  Collector collector(Collector::Transport::kHttp, port);
  StartReporting(url);
  ReportTask("安装成功", 0, "", In());
  ReleaseReportTracker();

  std::vector<std::string> events;
  for (const json& record : collector.Records()) {
    events.push_back(record["event"].get<std::string>() + ":" +
                     record["properties"].value("qz_task_name", record["properties"].value("qz_name", "")));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"QzEventTask:开始下载大包", "QzEventClick:立即安装",
                                              "AppCrashed:", "QzEventTask:安装成功"}));
}

// The window thread reports too: a report must only queue, whatever the collector does. The
// sending thread waits for the collector instead.
TEST_F(InstallerReportsTest, AReportNeverWaitsForAStalledCollector) {
  collector_.SetAnswer(Collector::Answer::kStall);
  StartReporting(collector_.Url());  // the product's three seconds a post
  ReportTask("开始下载大包", 0, "", In());
  const auto started = std::chrono::steady_clock::now();
  ReportTracker()->trackLaunch({});  // asks for a flush now
  ReportClick("立即安装", In());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000)) << "the reports waited for the post";
  ASSERT_TRUE(collector_.WaitForArrivals(1, std::chrono::seconds(5))) << "the flush was never posted";

  collector_.SetAnswer(Collector::Answer::kAccept);
  collector_.EndStalls();
  ReleaseReportTracker();
  std::multiset<std::string> events;
  for (const json& record : collector_.Records()) events.insert(record["event"].get<std::string>());
  EXPECT_EQ(events, (std::multiset<std::string>{"QzEventTask", "QzEventLaunch", "QzEventClick"}));
}

// The release at the end of the run makes the last flush: bounded by its three attempts of one
// post time-out each (plus the post already in flight), it stages what the collector did not
// take, and reports after it are dropped.
TEST_F(InstallerReportsTest, TheReleaseEndsWithABoundedFlushAndDropsLaterReports) {
  constexpr auto kPostTimeout = std::chrono::milliseconds(250);
  collector_.SetAnswer(Collector::Answer::kStall);
  StartReporting(collector_.Url(), kPostTimeout);
  ReportTask("开始下载大包", 0, "", In());
  ReportCrash();
  ASSERT_TRUE(collector_.WaitForArrivals(1, std::chrono::seconds(5)));
  testsupport::StderrCapture quiet;
  const auto started = std::chrono::steady_clock::now();
  ReleaseReportTracker();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const std::string diagnostics = quiet.Finish();
  EXPECT_LT(elapsed, 4 * kPostTimeout + std::chrono::milliseconds(1500));
  EXPECT_NE(diagnostics.find("Timeout was reached"), std::string::npos) << diagnostics;
  ReportTask("安装成功", 0, "", In());  // after the release: dropped
  ReportCrash();

  Collector next;
  collector_.EndStalls();
  StartReporting(next.Url());
  ReportTask("安装成功", 0, "", In());
  ReleaseReportTracker();
  std::vector<std::string> events;
  for (const json& record : next.Records()) {
    events.push_back(record["properties"].value("qz_task_name", record["event"].get<std::string>()));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"开始下载大包", "AppCrashed", "安装成功"}))
      << "staged, then delivered once";
}

// Many threads report while the tracker's common properties change under them.
TEST_F(InstallerReportsTest, ReportsFromManyThreadsWhileTheCommonPropertiesChange) {
  StartReporting(collector_.Url());
  ReportTracker()->setLocale("de_AT");
  std::atomic<bool> done{false};
  std::thread changer([&, tracker = ReportTracker()] {
    for (int i = 0; !done; ++i) tracker->setLocale(i % 2 ? "fr_FR" : "de_AT");
  });
  constexpr int kThreads = 4;
  constexpr int kReports = 80;
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) {
    reporters.emplace_back([t] {
      for (int i = 0; i < kReports; ++i) {
        ReportTask("task " + std::to_string(t) + "-" + std::to_string(i), 0, "", In());
        if (i % 16 == 15) ReportCrash();
      }
    });
  }
  for (auto& reporter : reporters) reporter.join();
  done = true;
  changer.join();
  ReleaseReportTracker();

  std::set<std::string> tasks;
  for (const json& record : collector_.Records()) {
    const json& properties = record["properties"];
    const std::string locale = properties["qz_l10n_locale"];
    EXPECT_TRUE(locale == "fr_FR" || locale == "de_AT") << locale;
    EXPECT_EQ(properties["qz_l10n_language"], locale.substr(0, 2)) << "the three locale properties belong together";
    if (record["event"] == "QzEventTask") tasks.insert(properties["qz_task_name"].get<std::string>());
  }
  EXPECT_EQ(tasks.size(), static_cast<size_t>(kThreads * kReports));
}

// A process forked while the test has no thread yet (testsupport::ForkedChild) that reports
// through a tracker of its own, on the collector whose address it is given, then ends as `end`
// says without releasing the tracker.
void ReportAndEnd(const std::string& url, const std::string& program, const std::function<void()>& end) {
  Settings().ExeName = "lumetravox_setup.exe";
  TrackerConfig config = InstallerTrackerConfig();
  config.serverUrl = url;
  auto impl = std::make_unique<QzTrackerImpl>(config, program);
  impl->init();
  SetReportTracker(std::make_shared<QzTrackerWrapper>(std::move(impl)));
  end();
}

// A run that ends without releasing the handle posts nothing from static destructors: by then
// libcurl and other statics may be gone.
TEST(ReportsAtExitTest, NothingIsPostedDuringStaticDestruction) {
  const std::string program = testsupport::NewFolder("program");
  testsupport::ForkedChild child([&](const std::string& url) {
    ReportAndEnd(url, program, [] {
      ReportClick("立即安装", {{"AB", "IN"}});
      ReportTask("开始下载大包", 0, "", {{"AB", "IN"}});
      std::exit(0);  // runs the static destructors, without a release
    });
  });
  Collector collector;
  child.Release(collector.Url());
  // A child that hangs at exit fails the test instead of holding it.
  const int status = child.Wait(std::chrono::seconds(10));
  EXPECT_TRUE(WIFEXITED(status)) << "the child hung at exit";
  EXPECT_EQ(collector.Arrivals(), 0u);
}

// A crashing process dies as soon as its crash handler returns: the crash reports must be posted
// by then, not left to the sending thread.
TEST(ReportsAtExitTest, ACrashReportIsPostedBeforeItReturns) {
  const std::string program = testsupport::NewFolder("program");
  testsupport::ForkedChild child([&](const std::string& url) {
    ReportAndEnd(url, program, [] {
      ReportTask("崩溃退出", 0, "", {{"AB", "IN"}});
      ReportCrash();
      _exit(0);  // no release, no flush: as a crash handler that re-raises its signal
    });
  });
  Collector collector;
  child.Release(collector.Url());
  const int status = child.Wait(std::chrono::seconds(10));
  ASSERT_TRUE(WIFEXITED(status));
  const auto records = collector.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["properties"]["qz_task_name"], "崩溃退出");
  EXPECT_EQ(records[1]["event"], "AppCrashed");
}

TEST(ShortReasonTest, FormatsTheCodeAndCutsLongMessages) {
  EXPECT_EQ(FormatShortReason(1000.0, "安装包报告失败"), ":1.code=1000；2.msg=安装包报告失败");
  EXPECT_EQ(FormatShortReason(-3.7, ""), ":1.code=-3；2.msg=");
  EXPECT_EQ(FormatShortReason(1e300, "x"), ":1.code=9223372036854775807；2.msg=x");
  EXPECT_EQ(FormatShortReason(std::nan(""), "x"), ":1.code=0；2.msg=x");

  const std::string longMessage(500, 'm');
  const std::string cut = FormatShortReason(2004, longMessage);
  EXPECT_EQ(cut, ":1.code=2004；2.msg=" + std::string(199 - 19, 'm'));

  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "错";
  const std::string cutWide = FormatShortReason(7, wide);
  EXPECT_EQ(Utils::CodePointCount(cutWide), 199u);
  EXPECT_TRUE(Utils::IsValidUtf8(cutWide)) << "never splits a character";
}

TEST_F(InstallerReportsTest, APackageTheEngineCannotSizeIsReportedWithTheStatus) {
  StartReporting(collector_.Url());
  ConnectEngineReports();
  testsupport::LinkService service;
  const std::string package = testsupport::NewFolder("served") + "/setup.exe";
  testsupport::WriteFile(package, std::string(2 * 1048576, 'p'));
  service.ServeFile(package, "setup.exe");
  LinkService::Faults faults;
  faults.headStatus = 404;
  service.SetFaults(faults);
  {
    CurlClient client(service.Url(), testsupport::NewFolder("target") + "/setup.exe", nullptr, nullptr);
    EXPECT_EQ(client.Start(), CurlClient::kLengthRefused);
  }
  CurlClient::SetLengthFailureHook(nullptr);
  ReleaseReportTracker();

  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 2u);  // once for each of the two ways to the length
  for (const auto& record : records) {
    EXPECT_EQ(record["properties"]["qz_task_name"], "下载失败原因");
    EXPECT_EQ(record["properties"]["qz_reason"], "1.获取文件大小的状态码为=404；");
    EXPECT_EQ(record["properties"]["qzc_ab"], "IN");
  }
}

}  // namespace
}  // namespace vemra::tracking
