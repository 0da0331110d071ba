#include "download/file_digest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "download/download_fixture.h"
#include "support/scratch.h"
#include "utils/md5.h"
#include "utils/unique_fd.h"

namespace {

std::string Md5Of(const std::string& bytes) {
  Utils::Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexDigest();
}

// OpenSSL's one-shot digest, apart from the streaming code under test.
std::string OneShotDigest(const EVP_MD* algorithm, const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, algorithm, nullptr) != 1) return "?";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// A descriptor as a writer's would be; the digest takes a copy, so it may be closed at once.
Utils::UniqueFd ReadOnly(const std::string& path) { return Utils::UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(FollowingDigestTest, HashesFilesInOrderWhileTheyGrowInAnyOrder) {
  const std::string a = downloadtest::PackageBytes(3 * 1024 * 1024 + 7, 1);
  const std::string b = downloadtest::PackageBytes(2 * 1024 * 1024 + 3, 2);
  struct Case {
    DigestKind kind;
    bool alsoBlake2b;
  };
  // The BLAKE2b-512 a signature check needs comes from the same read, beside either digest, and
  // leaves that digest as it was.
  for (const Case c : {Case{DigestKind::kMd5, false}, Case{DigestKind::kMd5, true}, Case{DigestKind::kSha256, true}}) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " blake2b " << c.alsoBlake2b);
    const std::string folder = testsupport::NewFolder();
    const std::string first = folder + "/part_0";
    const std::string second = folder + "/part_1";
    // A resumed download: the first file already holds some bytes.
    testsupport::WriteFile(first, a.substr(0, 100000));
    testsupport::WriteFile(second, "");
    FollowingDigest digest;
    digest.Begin({ReadOnly(first).Get(), ReadOnly(second).Get()}, {100000, 0}, c.kind, c.alsoBlake2b);

    // The second file grows first, then both by turns, as two part workers write.
    Append(second, b.substr(0, 1000000));
    digest.Grown(1, 1000000);
    for (size_t at = 100000; at < a.size(); at += 500000) {
      const std::string block = a.substr(at, 500000);
      Append(first, block);
      digest.Grown(0, static_cast<int64_t>(at + block.size()));
    }
    digest.Completed(0, static_cast<int64_t>(a.size()));
    Append(second, b.substr(1000000));
    digest.Completed(1, static_cast<int64_t>(b.size()));

    const std::string whole = a + b;
    EXPECT_EQ(digest.Finish(), c.kind == DigestKind::kMd5 ? Md5Of(whole) : OneShotDigest(EVP_sha256(), whole));
    EXPECT_EQ(digest.Blake2b512(), c.alsoBlake2b ? OneShotDigest(EVP_blake2b512(), whole) : "");
  }
}

TEST(FollowingDigestTest, GivesNoDigestForAnUnfinishedOrMissingFile) {
  const std::string folder = testsupport::NewFolder();
  testsupport::WriteFile(folder + "/whole", "abc");
  FollowingDigest unfinished;
  unfinished.Begin({ReadOnly(folder + "/whole").Get()}, {3}, DigestKind::kMd5, true);
  EXPECT_EQ(unfinished.Finish(), "");
  EXPECT_EQ(unfinished.Blake2b512(), "");

  FollowingDigest missing;
  missing.Begin({-1}, {0}, DigestKind::kMd5, true);
  missing.Completed(0, 10);
  EXPECT_EQ(missing.Finish(), "");
  EXPECT_EQ(missing.Blake2b512(), "");

  FollowingDigest cancelled;
  cancelled.Begin({ReadOnly(folder + "/whole").Get()}, {3}, DigestKind::kMd5, true);
  cancelled.Cancel();
  EXPECT_EQ(cancelled.Finish(), "");
  EXPECT_EQ(cancelled.Blake2b512(), "");

  // A digest object used again forgets what it took before.
  FollowingDigest whole;
  whole.Begin({ReadOnly(folder + "/whole").Get()}, {3}, DigestKind::kMd5, true);
  whole.Completed(0, 3);
  EXPECT_EQ(whole.Finish(), Md5Of("abc"));
  EXPECT_EQ(whole.Blake2b512(), OneShotDigest(EVP_blake2b512(), "abc"));
  whole.Begin({ReadOnly(folder + "/whole").Get()}, {3});
  whole.Completed(0, 3);
  EXPECT_EQ(whole.Finish(), Md5Of("abc"));
  EXPECT_EQ(whole.Blake2b512(), "");
}

// Whoever can write the folder renames the file being hashed away, puts another of the same length
// (the genuine package, say) under its name, and swaps back later: the digest is still the one of
// the bytes the writer wrote, and no name is opened, so a pipe at the name holds nothing up.
TEST(FollowingDigestTest, HashesTheWritersFileWhateverItsNameNamesMeanwhile) {
  const std::string written = downloadtest::PackageBytes(2 * 1024 * 1024 + 5, 3);
  const std::string genuine = downloadtest::PackageBytes(written.size(), 4);
  const std::string folder = testsupport::NewFolder();
  const std::string path = folder + "/package.part";
  testsupport::WriteFile(path, "");
  Utils::UniqueFd writer(open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(writer);
  FollowingDigest digest;
  digest.Begin({writer.Get()}, {0}, DigestKind::kSha256, true);

  ASSERT_EQ(rename(path.c_str(), (folder + "/away").c_str()), 0);
  testsupport::WriteFile(path, genuine);
  ASSERT_EQ(write(writer.Get(), written.data(), written.size()), static_cast<ssize_t>(written.size()));
  writer.Reset();
  digest.Grown(0, static_cast<int64_t>(written.size()));
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  digest.Completed(0, static_cast<int64_t>(written.size()));

  EXPECT_EQ(digest.Finish(), OneShotDigest(EVP_sha256(), written));
  EXPECT_EQ(digest.Blake2b512(), OneShotDigest(EVP_blake2b512(), written));
}

}  // namespace
