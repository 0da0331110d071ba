// The log file of -logfile=: every line also appended there by a descriptor that no child
// inherits; a file that can't be opened leaves standard error as it was. (Lines of many threads in
// the file: log_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/stderr_capture.h"
#include "utils/log.h"

namespace {

using testsupport::ReadFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The messages of the log lines in a text, in order.
std::vector<std::string> Messages(const std::string& text) {
  const std::regex line(R"(<P\d+><T\d+><[^>]+>\([^)]+\)<\d+>: ([^\r]*)\r\n)");
  std::vector<std::string> messages;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    messages.push_back((*it)[1]);
  return messages;
}

TEST(LogFileTest, LinesAreAppendedToAnExistingFileThatKeepsItsMode) {
  const std::string folder = testsupport::NewFolder("logs");
  const std::string path = folder + "/installer.log";
  testsupport::WriteFile(path, "an earlier run\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  testsupport::StderrCapture capture;
  ASSERT_TRUE(Utils::OpenLogFile(path));
  Utils::LogText("first 100%s");
  Utils::LogFormat("second %d\r\n", 2);
  // A later file takes the lines from then on; the first one keeps what it has.
  const std::string next = folder + "/next.log";
  ASSERT_TRUE(Utils::OpenLogFile(next));
  Utils::LogText("third");
  const std::string errors = capture.Finish();

  const std::string text = ReadFile(path);
  ASSERT_EQ(text.rfind("an earlier run\n", 0), 0u) << text;
  EXPECT_EQ(Messages(text.substr(15)), (std::vector<std::string>{"first 100%s", "second 2"}));
  EXPECT_EQ(Messages(ReadFile(next)), std::vector<std::string>{"third"});
  EXPECT_EQ(ModeOf(path), 0640u);
  // Standard error still gets every line.
  EXPECT_EQ(Messages(errors), (std::vector<std::string>{"first 100%s", "second 2", "third"}));
}

TEST(LogFileTest, ANewFileIsReadableByItsOwnerOnlyAndNotInheritedByChildren) {
  const std::string path = testsupport::NewFolder("logs") + "/installer.log";
  const mode_t previous = umask(0);
  const bool opened = Utils::OpenLogFile(path);
  umask(previous);
  ASSERT_TRUE(opened);
  EXPECT_EQ(ModeOf(path), 0600u);

  // The shell lists the descriptors it was started with. A second, inheritable descriptor of a
  // file beside it shows that the listing would name the log file if it were inherited.
  const std::string witness = path + ".witness";
  const int inherited = open(witness.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(inherited, 0);
  FILE* child = popen("ls -l /proc/$$/fd/", "r");
  ASSERT_NE(child, nullptr);
  std::string listing;
  char block[4096];
  for (size_t got; (got = fread(block, 1, sizeof block, child)) > 0;) listing.append(block, got);
  pclose(child);
  close(inherited);
  EXPECT_NE(listing.find(witness), std::string::npos) << listing;
  EXPECT_EQ(listing.find(path + "\n"), std::string::npos) << listing;
}

// The installer may run as root with -logfile= pointing into a folder anyone can write to. Only a
// regular file of ours, or a new one, takes the lines; anything else planted at the path is
// refused, left as it was, and the refusal says why. None of them holds start-up.
TEST(LogFileTest, OnlyARegularFileOfOursIsAppendedTo) {
  const std::string folder = testsupport::NewFolder("logs");
  const std::string target = folder + "/someone-elses-file";
  testsupport::WriteFile(target, "precious\n");
  const std::string readerFifo = folder + "/read-fifo";
  ASSERT_EQ(mkfifo(readerFifo.c_str(), 0600), 0);
  const int reader = open(readerFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  struct Case {
    std::string what;
    std::function<std::string()> plant;  // the path to hand over
    std::string problem;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"no path", [] { return std::string(); }, "no path"},
      {"a missing folder", [&] { return folder + "/missing/installer.log"; }, "No such file or directory"},
      {"a folder", [&] { return folder; }, "it is not a regular file"},
      {"a FIFO nobody reads",
       [&] {
         const std::string fifo = folder + "/fifo";
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       "it is not a regular file"},
      {"a FIFO somebody reads", [&] { return readerFifo; }, "it is not a regular file"},
      {"a device", [] { return std::string("/dev/null"); }, "it is not a regular file"},
      {"a link to a file",
       [&] {
         const std::string link = folder + "/link.log";
         EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
         return link;
       },
       "it is a symbolic link"},
      {"a link to nothing yet",
       [&] {
         const std::string link = folder + "/dangling.log";
         EXPECT_EQ(symlink((folder + "/created-through-link").c_str(), link.c_str()), 0);
         return link;
       },
       "it is a symbolic link"},
      {"another user's file",
       [&] {
         const std::string theirs = folder + "/theirs.log";
         testsupport::WriteFile(theirs, "theirs\n");
         EXPECT_EQ(chmod(theirs.c_str(), 0666), 0);
         EXPECT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
         return theirs;
       },
       "it belongs to another user", true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a file away
    SCOPED_TRACE(c.what);
    const std::string path = c.plant();
    std::string problem;
    EXPECT_FALSE(Utils::OpenLogFile(path, &problem));
    EXPECT_EQ(problem, c.problem);
  }
  close(reader);
  EXPECT_EQ(ReadFile(target), "precious\n");
  EXPECT_EQ(ReadFile(folder + "/theirs.log"), geteuid() == 0 ? "theirs\n" : "");
  EXPECT_FALSE(testsupport::Exists(folder + "/missing"));
  EXPECT_FALSE(testsupport::Exists(folder + "/created-through-link"));

  // Nothing was opened: standard error goes on alone.
  testsupport::StderrCapture capture;
  Utils::LogText("still here");
  EXPECT_EQ(Messages(capture.Finish()), std::vector<std::string>{"still here"});
}

}  // namespace
