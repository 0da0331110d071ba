// nginx serving a published folder with the configuration the tool wrote, included in a server
// block that compresses whatever it may, as the maker's may: the link answers with a relative
// redirect that no cache keeps, every release still published answers at both of its digest
// addresses, whole, by range and to HEAD, cacheable for a year, and its signature is revalidated.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http_fetch.h"
#include "nginx_server.h"
#include "publish_fixture.h"
#include "support/scratch.h"

namespace publishtest {
namespace {

constexpr char kImmutable[] = "public, max-age=31536000, immutable";

std::string PackageFile(size_t size, char fill) {
  const std::string path = testsupport::NewFolder("build") + "/setup.run";
  testsupport::WriteFile(path, std::string(size, fill));
  return path;
}

class NginxAnswersTest : public PublishTest {
 protected:
  void ExpectLinkAnswers(const NginxServer& nginx, const Release& current) {
    for (const char* method : {"HEAD", "GET"}) {
      SCOPED_TRACE(method);
      const HttpAnswer link = Fetch(nginx.Origin() + kLink, method);
      EXPECT_EQ(link.status, 302);
      EXPECT_EQ(link.location, current.Address());
      EXPECT_EQ(link.cacheControl, "no-store");
    }
  }

  void ExpectServed(const NginxServer& nginx, const std::string& package) {
    const Release release = ReleaseOf(package);
    const std::string bytes = testsupport::ReadFile(package);
    for (const std::string& address : {release.Address(), release.Sha256Address()}) {
      SCOPED_TRACE(address);
      const std::string url = nginx.Origin() + address;
      const HttpAnswer whole = Fetch(url, "GET", {"Accept-Encoding: gzip, deflate"});
      EXPECT_EQ(whole.status, 200);
      EXPECT_EQ(whole.contentEncoding, "");
      EXPECT_TRUE(whole.body == bytes) << "the package's bytes changed on the way";
      EXPECT_EQ(whole.cacheControl, kImmutable);

      const HttpAnswer head = Fetch(url, "HEAD");
      EXPECT_EQ(head.status, 200);
      EXPECT_EQ(head.contentLength, release.size);
      EXPECT_EQ(head.acceptRanges, "bytes");
      EXPECT_EQ(head.body, "");

      const HttpAnswer rest = Fetch(url, "GET", {"Range: bytes=1000-", "Accept-Encoding: gzip, deflate"});
      EXPECT_EQ(rest.status, 206);
      EXPECT_EQ(rest.contentRange,
                "bytes 1000-" + std::to_string(release.size - 1) + "/" + std::to_string(release.size));
      EXPECT_TRUE(rest.body == bytes.substr(1000));
      EXPECT_EQ(rest.cacheControl, kImmutable);

      const HttpAnswer signature = Fetch(url + ".minisig");
      EXPECT_EQ(signature.status, 200);
      EXPECT_EQ(signature.body, testsupport::ReadFile(out_ + address + ".minisig"));
      EXPECT_EQ(signature.cacheControl, "no-cache");
    }
  }
};

TEST_F(NginxAnswersTest, TheLinkRedirectsToTheCurrentReleaseAndEveryReleaseStaysServed) {
  const std::string first = PackageFile(1200 * 1024, 'a'), second = PackageFile(1300 * 1024, 'b');
  Publish(first);
  NginxServer nginx(out_ + "/nginx/lumetravox.conf");
  ExpectLinkAnswers(nginx, ReleaseOf(first));
  ExpectServed(nginx, first);

  const Release current = Publish(second);
  ASSERT_TRUE(nginx.Reload()) << nginx.ErrorLog();
  ExpectLinkAnswers(nginx, current);
  ExpectServed(nginx, first);
  ExpectServed(nginx, second);

  // A maker who clears an old release away makes its addresses misses, and a miss is not kept for
  // a year: the release may be published again.
  std::filesystem::remove_all(out_ + "/" + ReleaseOf(first).md5);
  const HttpAnswer gone = Fetch(nginx.Origin() + ReleaseOf(first).Address());
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.cacheControl, "");
}

}  // namespace
}  // namespace publishtest
