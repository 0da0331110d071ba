// SIGINT and SIGTERM as a readable descriptor, and what is left once the object has ended.
#include "app/cancel_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

bool Readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

int g_signalsSeen = 0;
void CountSignal(int) { ++g_signalsSeen; }

// What the test process does with SIGTERM while no CancelSignals lives: counts it.
class CancelSignalsTest : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction counting = {};
    counting.sa_handler = CountSignal;
    sigemptyset(&counting.sa_mask);
    ASSERT_EQ(sigaction(SIGTERM, &counting, &previous_), 0);
    ASSERT_EQ(sigaction(SIGINT, &counting, &previousInt_), 0);
    g_signalsSeen = 0;
  }
  void TearDown() override {
    sigaction(SIGTERM, &previous_, nullptr);
    sigaction(SIGINT, &previousInt_, nullptr);
  }

  struct sigaction previous_ = {};
  struct sigaction previousInt_ = {};
};

TEST_F(CancelSignalsTest, EitherSignalMakesTheDescriptorReadableAndTheOldHandlersComeBack) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    {
      App::CancelSignals cancel;
      ASSERT_GE(cancel.Fd(), 0);
      EXPECT_FALSE(Readable(cancel.Fd()));
      ASSERT_EQ(raise(signal), 0);
      EXPECT_TRUE(Readable(cancel.Fd()));
      EXPECT_EQ(g_signalsSeen, 0);
    }
    ASSERT_EQ(raise(signal), 0);
    EXPECT_EQ(g_signalsSeen, 1);
    g_signalsSeen = 0;
  }
}

// A handler still running on another thread when the object ends writes into the pipe's numbers.
// Closed, those numbers would go to the next file or socket opened, and the byte into it.
// The descriptors open on the same pipe as `fd`, `fd` included.
std::vector<int> EndsOfPipe(int fd) {
  struct stat pipe = {};
  std::vector<int> ends;
  if (fstat(fd, &pipe) != 0 || !S_ISFIFO(pipe.st_mode)) return ends;
  for (int other = 0; other < 1024; ++other) {
    struct stat info = {};
    if (fstat(other, &info) == 0 && info.st_dev == pipe.st_dev && info.st_ino == pipe.st_ino) ends.push_back(other);
  }
  return ends;
}

TEST_F(CancelSignalsTest, ThePipesNumbersAreNeverHandedOnAfterTheEnd) {
  int readEnd = -1;
  {
    App::CancelSignals cancel;
    readEnd = cancel.Fd();
  }
  ASSERT_GE(readEnd, 0);
  const std::vector<int> ends = EndsOfPipe(readEnd);
  ASSERT_EQ(ends.size(), 2u) << "both ends stay open";
  for (const int end : ends) EXPECT_EQ(fcntl(end, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "and are not inherited";
  // The lowest free numbers go to the next descriptors opened; none of them is the pipe's.
  int opened[4];
  for (int& fd : opened) {
    fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (const int end : ends) EXPECT_NE(fd, end);
  }
  for (const int fd : opened) close(fd);
}

TEST_F(CancelSignalsTest, ASignalForAnEarlierRunDoesNotCancelTheNext) {
  {
    App::CancelSignals first;
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(Readable(first.Fd()));
  }
  App::CancelSignals next;
  EXPECT_FALSE(Readable(next.Fd()));
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(Readable(next.Fd()));
}

}  // namespace
