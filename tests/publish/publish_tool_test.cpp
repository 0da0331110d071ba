// The publishing tool as a maker runs it from a shell, with the real minisign: what it puts into
// the published folder, a second release beside the first and a roll-back, a key with a password,
// and what it refuses before it writes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "publish_fixture.h"
#include "support/scratch.h"

namespace publishtest {
namespace {

// The project's run script, so that a test can go through `./run publish` the way a maker does.
const std::string kRunScript = LUMETRAVOX_RUN_SCRIPT;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so a plain file's 0100644 compares as 0644. A failed stat gives 0, which no
  // expected mode equals.
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A changed inode shows that a file was replaced by a rename rather than rewritten in place or
// left alone. A failed stat gives 0.
ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A file of `size` bytes that no other test's file shares.
std::string PackageFile(const std::string& folder, const std::string& name, size_t size, char fill) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::string bytes(size, fill);
  // The 16-character string overwrites exactly the first 16 bytes with a shell script that exits
  // 0. The rest keeps the fill byte.
  bytes.replace(0, 16, "#!/bin/sh\nexit 0");
  testsupport::WriteFile(path, bytes);
  return path;
}

class PublishToolTest : public PublishTest {
 protected:
  void SetUp() override {
    PublishTest::SetUp();
    // Both packages are named setup.run, so each needs its own build folder. Different sizes and
    // fills give them different digests, so the second release never shares an address with the
    // first.
    first_ = PackageFile(testsupport::NewFolder("build"), "setup.run", 300 * 1024, 'a');
    second_ = PackageFile(testsupport::NewFolder("build"), "setup.run", 310 * 1024, 'b');
  }

  // Release addresses begin with "/", so appending one gives a path under out_.
  std::string At(const std::string& address) const { return out_ + address; }

  std::string first_;
  std::string second_;
};

TEST_F(PublishToolTest, HelpShowsHowToPublish) {
  for (const char* help : {"-h", "--help"}) {
    const auto run = RunPublish({help});
    EXPECT_EQ(run->Finish(), 0) << run->Both();
    const std::string out = run->Out();
    EXPECT_TRUE(
        out.starts_with("usage: publish PACKAGE --key maker.key --out DIR [--link /software/226] "
                        "[--name lumetravox_setup.exe]\n"))
        << out;
    for (const char* said : {"DIR/<md5>/NAME, DIR/<sha256>/NAME", "DIR/nginx/lumetravox.conf", "DIR/_redirects",
                             "minisign asks for it on this terminal", "To roll back, publish the older"})
      EXPECT_NE(out.find(said), std::string::npos) << said;
  }
  // With no arguments the tool exits 2 with a usage error. This keeps it apart from the exit 1 of
  // the refusals tested below.
  const auto bare = RunPublish({});
  EXPECT_EQ(bare->Finish(), 2);
  EXPECT_NE(bare->Err().find("the following arguments are required: PACKAGE, --key, --out"), std::string::npos)
      << bare->Err();
}

// Through `./run publish` with paths relative to the maker's folder and a umask that keeps every
// new file private: the copies are readable by the web server, the signature is minisign's own
// for the served name (not the maker's file name), and the secret key is nowhere in the folder.
TEST_F(PublishToolTest, PublishesBothDigestAddressesSignedUnderTheServedName) {
  struct Case {
    std::vector<std::string> extra;
    std::string link;
    std::string name;
  };
  // The first case uses the default link and name. The second overrides both, so the addresses,
  // the signature's trusted comment and the link must all follow the given name.
  const Case cases[] = {{{}, kLink, kPackageName},
                        {{"--link", "/downloads/latest", "--name", "setup-2.run"}, "/downloads/latest", "setup-2.run"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string maker = testsupport::NewFolder("maker");
    std::filesystem::create_directories(maker + "/keys");
    std::filesystem::copy_file(key_.secretPath, maker + "/keys/maker.key");
    std::filesystem::create_directories(maker + "/build");
    std::filesystem::copy_file(first_, maker + "/build/setup.run");
    // The relative paths resolve against the maker's folder because the run's folder is set to it.
    std::vector<std::string> args = {kRunScript, "publish", "build/setup.run", "--key", "keys/maker.key",
                                     "--out",    "www"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // umask is process-wide and is inherited by the child, so it is narrowed only around starting
    // the run and then restored for the test's own files. With 077, the 0644 and 0755 modes
    // expected below can only come from the tool setting modes itself.
    const mode_t umaskBefore = umask(077);
    ProgramRun run(args, {.folder = maker});
    umask(umaskBefore);
    ASSERT_EQ(run.Finish(), 0) << run.Both();

    const std::string www = maker + "/www";
    const Release release = ReleaseOf(first_);
    const std::string bytes = testsupport::ReadFile(first_);
    for (const std::string& address : {release.Address(c.name), release.Sha256Address(c.name)}) {
      SCOPED_TRACE(address);
      EXPECT_EQ(testsupport::ReadFile(www + address), bytes);
      EXPECT_EQ(ModeOf(www + address), 0644u);
      EXPECT_EQ(ModeOf(std::filesystem::path(www + address).parent_path()), 0755u);
      EXPECT_EQ(ModeOf(www + address + ".minisig"), 0644u);
      EXPECT_TRUE(MinisignVerifies(key_.publicPath, www + address, www + address + ".minisig"));
      const std::string comment = TrustedComment(www + address + ".minisig");
      // regex_match must match the whole comment: the served name c.name, not "setup.run", sits
      // between tab-separated fields.
      EXPECT_TRUE(std::regex_match(comment, std::regex("timestamp:[0-9]+\tfile:" + c.name + "\thashed"))) << comment;
    }
    EXPECT_EQ(ModeOf(www + "/nginx/lumetravox.conf"), 0644u);
    // The whole location block is matched verbatim. absolute_redirect off keeps the 302's Location
    // relative, and the no-store header keeps the link from being cached.
    EXPECT_NE(testsupport::ReadFile(www + "/nginx/lumetravox.conf")
                  .find("location = " + c.link +
                        " {\n    absolute_redirect off;\n    add_header Cache-Control "
                        "\"no-store\" always;\n    return 302 " +
                        release.Address(c.name) + ";\n}\n"),
              std::string::npos);
    // The leading newline requires the rule to start its own line, rather than end some longer
    // line.
    EXPECT_NE(testsupport::ReadFile(www + "/_redirects").find("\n" + c.link + " " + release.Address(c.name) + " 302\n"),
              std::string::npos);
    EXPECT_NE(run.Out().find("link " + c.link + " -> " + release.Address(c.name)), std::string::npos) << run.Out();

    const std::string secret = testsupport::ReadFile(key_.secretPath);
    // This skips the key file's first line and takes 60 characters of the next, which holds the
    // encoded secret key. That text is then searched for in every published file.
    const std::string secretLine = secret.substr(secret.find('\n') + 1, 60);
    for (const auto& [path, content] : FolderContents(www)) {
      EXPECT_EQ(content.find(secretLine), std::string::npos) << path << " holds the secret key";
      // A name beginning with a dot would be a temporary file left behind by a write followed by a
      // rename.
      EXPECT_FALSE(std::filesystem::path(path).filename().string().starts_with(".")) << path << " was left behind";
    }
  }
}

// Releases stay where they were published; the link and the hosts' rules are replaced whole, by a
// rename (a new file, never the old one rewritten in place). Publishing an older package again
// keeps its bytes and signs it anew, newer than the release it replaces, as installers that took
// that one require.
TEST_F(PublishToolTest, ASecondReleaseGoesBesideTheFirstAndARollBackIsSignedAnew) {
  const std::string conf = At("/nginx/lumetravox.conf");
  const Release first = ReleaseOf(first_), second = ReleaseOf(second_);
  ASSERT_EQ(PublishRun(first_)->Finish(), 0);
  // The first release's signature, inode and configuration inode are captured before the second
  // publish, to be compared against afterwards.
  const std::string firstSignature = testsupport::ReadFile(At(first.Address() + ".minisig"));
  const ino_t firstFile = InodeOf(At(first.Address()));
  const ino_t confBefore = InodeOf(conf);

  const auto published = PublishRun(second_);
  ASSERT_EQ(published->Finish(), 0) << published->Both();
  EXPECT_EQ(testsupport::ReadFile(At(first.Address())), testsupport::ReadFile(first_));
  EXPECT_EQ(testsupport::ReadFile(At(first.Address() + ".minisig")), firstSignature);
  EXPECT_EQ(testsupport::ReadFile(At(first.Sha256Address())), testsupport::ReadFile(first_));
  // A new inode means the configuration was replaced by a rename.
  EXPECT_NE(InodeOf(conf), confBefore) << "the configuration was rewritten in place";
  const std::string text = testsupport::ReadFile(conf);
  EXPECT_NE(text.find("return 302 " + second.Address() + ";"), std::string::npos) << text;
  // Each release's MD5 and SHA-256 addresses, each with and without ".minisig", must have its own
  // location: 2 × 2 × 2 = 8 lookups.
  for (const Release& release : {first, second})
    for (const std::string& address : {release.Address(), release.Sha256Address()})
      for (const char* suffix : {"", ".minisig"})
        EXPECT_NE(text.find("location = " + address + suffix + " {"), std::string::npos) << address << suffix;
  // 31536000 seconds is 365 × 86400, so a published address is cacheable for a year and marked
  // immutable.
  EXPECT_NE(testsupport::ReadFile(At("/_headers"))
                .find(first.Address() + "\n  Cache-Control: public, max-age=31536000, "
                                        "immutable\n"),
            std::string::npos);
  // Only the final configuration file may remain in the nginx folder. Any other entry would be a
  // temporary left over from the rename.
  for (const auto& entry : std::filesystem::directory_iterator(out_ + "/nginx"))
    EXPECT_EQ(entry.path().filename(), "lumetravox.conf") << "left behind";

  // Signatures count whole seconds: the roll-back is signed in a later second than the release it
  // replaces, so that "anew" shows.
  const uint64_t secondSignedAt = SignedAt(At(second.Address() + ".minisig"));
  // This polls every 20 ms until the clock passes the second's signing second. A signature at 42
  // waits until time() returns 43, so the re-signed timestamp must be strictly greater.
  while (static_cast<uint64_t>(std::time(nullptr)) <= secondSignedAt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The rollback publishes the already-published copy at its digest address. It has the same
  // bytes, so it gets the same address.
  const auto rolledBack = PublishRun(At(first.Address()));
  ASSERT_EQ(rolledBack->Finish(), 0) << rolledBack->Both();
  // An unchanged inode shows that the tool left the existing package file alone and only the
  // signature was rewritten.
  EXPECT_EQ(InodeOf(At(first.Address())), firstFile) << "the published bytes were replaced";
  EXPECT_GT(SignedAt(At(first.Address() + ".minisig")), secondSignedAt);
  EXPECT_TRUE(MinisignVerifies(key_.publicPath, At(first.Address()), At(first.Address() + ".minisig")));
  EXPECT_NE(testsupport::ReadFile(conf).find("return 302 " + first.Address() + ";"), std::string::npos);
  EXPECT_NE(testsupport::ReadFile(At("/_redirects")).find(std::string(kLink) + " " + first.Address() + " 302\n"),
            std::string::npos);
}

// minisign asks for the password where the maker typed the command; a wrong one signs nothing, and
// the published folder (the release served now, its link) stays exactly as it was.
TEST_F(PublishToolTest, AKeyWithAPasswordIsAskedForAndAWrongOneChangesNothing) {
  const std::string folder = testsupport::NewFolder("locked-key");
  // The two input lines answer minisign -G's password prompt and its confirmation, giving a
  // password-protected key pair.
  ProgramRun made({"minisign", "-G", "-p", folder + "/maker.pub", "-s", folder + "/maker.key"},
                  {.input = "open sesame\nopen sesame\n"});
  ASSERT_EQ(made.Finish(), 0) << made.Both();
  // This replaces the fixture's key paths, so that PublishRun signs with the locked key.
  key_.publicPath = folder + "/maker.pub";
  key_.secretPath = folder + "/maker.key";

  const auto right = PublishRun(first_, {}, {.input = "open sesame\n"});
  ASSERT_EQ(right->Finish(), 0) << right->Both();
  // minisign's prompt appears on standard error, where the maker typed the command.
  EXPECT_NE(right->Err().find("Password:"), std::string::npos) << right->Err();
  const Release first = ReleaseOf(first_);
  EXPECT_TRUE(MinisignVerifies(key_.publicPath, At(first.Address()), At(first.Address() + ".minisig")));

  // The snapshot is taken after the successful publish, so the wrong password must leave that
  // release and its link exactly as they are.
  const auto before = FolderContents(out_);
  const auto wrong = PublishRun(second_, {}, {.input = "open says me\n"});
  // The tool exits 1 itself, while minisign's own exit 2 appears only in the message.
  EXPECT_EQ(wrong->Finish(), 1) << wrong->Both();
  EXPECT_NE(wrong->Err().find("Wrong password for that key"), std::string::npos) << wrong->Err();
  EXPECT_NE(wrong->Err().find("publish: minisign could not sign the package (exit 2); nothing was published\n"),
            std::string::npos)
      << wrong->Err();
  EXPECT_EQ(FolderContents(out_), before);
}

// Each refusal says what is wrong in one line and leaves the published folder as it was.
TEST_F(PublishToolTest, RefusesWhatWouldPublishTheWrongThingBeforeWritingAnything) {
  // Publishing once first gives the folder content to protect, and gives a real signature file to
  // offer as a wrong key.
  ASSERT_EQ(PublishRun(first_)->Finish(), 0);
  const std::string folder = testsupport::NewFolder("inputs");
  const std::string missing = folder + "/missing.run";
  const std::string signature = At(ReleaseOf(first_).Address() + ".minisig");
  // A copy of the secret key inside the output folder must be refused, because publishing that
  // folder would publish the key.
  const std::string keyInside = out_ + "/maker.key";
  std::filesystem::copy_file(key_.secretPath, keyInside);
  const std::string aFile = folder + "/not-a-folder";
  testsupport::WriteFile(aFile, "x");
  const std::string notes = folder + "/notes.txt";
  testsupport::WriteFile(notes, "release notes\nnot a key\n");
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{missing, "--key", key_.secretPath, "--out", out_}, missing + ": no such file"},
      {{folder, "--key", key_.secretPath, "--out", out_}, folder + " is not a file"},
      {{second_, "--key", missing, "--out", out_}, missing + " can't be read: No such file or directory"},
      {{second_, "--key", key_.publicPath, "--out", out_},
       key_.publicPath + " is a minisign public key: give the secret key (the file minisign -G wrote with -s)"},
      {{second_, "--key", signature, "--out", out_}, signature + " is a minisign signature, not a secret key"},
      {{second_, "--key", notes, "--out", out_},
       notes + " is not a minisign secret key (it has no \"untrusted comment:\" line first)"},
      {{second_, "--key", second_, "--out", out_}, second_ + " is not a minisign secret key (far too long for one)"},
      {{second_, "--key", keyInside, "--out", out_},
       keyInside + " is inside " + out_ + ", which is published: keep the secret key elsewhere"},
      {{second_, "--key", key_.secretPath, "--out", aFile},
       aFile + " is a file, not a folder: --out names the folder to publish into"},
      {{second_, "--key", key_.secretPath, "--out", out_, "--link", "software/226"},
       "--link software/226: a path beginning with / of letters, digits and . _ ~ - / only"},
      {{second_, "--key", key_.secretPath, "--out", out_, "--link", "/a;b"},
       "--link /a;b: a path beginning with / of letters, digits and . _ ~ - / only"},
      {{second_, "--key", key_.secretPath, "--out", out_, "--name", "../setup.run"},
       "--name ../setup.run: a file name of letters, digits and . _ + - only"},
  };
  // The snapshot is taken after keyInside was copied in, so that copy is part of the state each
  // refusal must leave untouched.
  const auto before = FolderContents(out_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const auto run = RunPublish(c.args);
    EXPECT_EQ(run->Finish(), 1) << run->Both();
    // The refusal is exactly one line prefixed "publish: ", nothing goes to standard output, and
    // every case leaves the snapshot unchanged.
    EXPECT_EQ(run->Err(), "publish: " + c.said + "\n");
    EXPECT_EQ(run->Out(), "");
    EXPECT_EQ(FolderContents(out_), before);
  }
}

}  // namespace
}  // namespace publishtest
