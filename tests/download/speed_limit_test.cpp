// The administrator's speed limit: every download type, the two ranges of type 3 together, fetches
// the package at the limit on average, against a local server that could go much faster.
#include <gtest/gtest.h>

#include "download/download_fixture.h"
#include "download/downloader.h"
#include "utils/md5.h"

namespace {

using downloadtest::DownloadTest;
using downloadtest::MakePackage;
using downloadtest::Seconds;
using downloadtest::StatusRecorder;

using SpeedLimitTest = DownloadTest;

TEST_F(SpeedLimitTest, EveryTypeKeepsToTheLimitOnAverage) {
  constexpr int64_t kLimit = 1048576;
  constexpr size_t kLength = 3 * 1048576;
  service_.ServeFile(MakePackage(kLength), "setup.exe");
  for (const int type : {1, 2, 3}) {
    SCOPED_TRACE(type);
    DownloadOptions source(service_.Url());
    source.maxBytesPerSecond = kLimit;
    const std::string target = NewTarget();
    StatusRecorder recorder;
    auto downloader = CreateDownloader(type, recorder.Callback(), source, target);
    downloader->Start();
    ASSERT_TRUE(recorder.WaitFor(DL_CODE_SUCCESS, 1, std::chrono::seconds(30)));
    downloader.reset();
    const auto statuses = recorder.All();
    const double seconds = Seconds(statuses.back().at - statuses.front().at);
    const double average = static_cast<double>(kLength) / seconds;
    EXPECT_GE(average, 0.9 * kLimit) << seconds << " s";
    EXPECT_LE(average, 1.1 * kLimit) << seconds << " s";
    EXPECT_EQ(Utils::FileMd5(target), service_.FileMd5());
  }
}

}  // namespace
