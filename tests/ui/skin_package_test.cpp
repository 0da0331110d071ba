/*
 * Tests SkinPackage, which opens a 7z archive from a byte span, finds files by names that ignore
 * case and treat backslash and slash alike, and reads markup with fixed error texts and a size
 * limit. Archives are written in memory with libarchive, so each test decides exactly which
 * entries exist. The embedded packages come from the resource table: the ordinary one holds the
 * six markup files and their images, and the high-density one holds a double-size copy of each
 * image. The last test checks that the resource table registers each type and id only once.
 */
#include "ui/skin_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/image.h"
#include "utils/resources.h"

namespace {

struct Entry {
  std::string name;
  std::string content;
  bool directory = false;
};

// A 7z archive made in memory, with folder entries where the test asks for them.
std::string Make7z(const std::vector<Entry>& entries) {
  // Writes into a fixed 16 MiB buffer. `used` receives the number of bytes written, and only that
  // prefix is returned as the archive.
  archive* writer = archive_write_new();
  archive_write_set_format_7zip(writer);
  archive_write_set_format_option(writer, "7zip", "compression", "lzma2");
  std::vector<char> buffer(16 * 1024 * 1024);
  size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // Folder entries get size zero and no data, so they appear in the archive only as names.
    archive_entry_set_size(entry, e.directory ? 0 : static_cast<la_int64_t>(e.content.size()));
    archive_write_header(writer, entry);
    // An empty file gets a header and no data write, which is how empty.xml ends up zero bytes
    // long.
    if (!e.directory && !e.content.empty()) archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// Views the string's bytes without copying, so the span is valid only while that string lives.
std::span<const std::byte> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

class SkinPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two folder entries test that folders are skipped. big.xml and limit.xml sit one byte
    // over and exactly at the markup limit.
    archive_ = Make7z({{"res", "", true},
                       {"res/mainWnd", "", true},
                       {"mainWnd.xml", "<Window/>"},
                       {"res/mainWnd/Cb1.png", "png-bytes"},
                       {"empty.xml", ""},
                       {"big.xml", std::string(kLimit + 1, 'x')},
                       {"limit.xml", std::string(kLimit, 'x')}});
    // On failure the stream prints LastError, so a broken archive shows why Open refused it.
    ASSERT_TRUE(package_.Open(Bytes(archive_))) << package_.LastError();
  }
  static constexpr size_t kLimit = SkinUI::kMaxMarkupBytes;
  std::string archive_;
  SkinUI::SkinPackage package_;
};

// Lookup ignores case and maps backslashes to slashes. For example, "res\\mainWnd\\cb1.png" finds
// the entry stored as "res/mainWnd/Cb1.png". Folder names and the empty name find nothing.
TEST_F(SkinPackageTest, FindsFilesByNameIgnoringCaseAndSeparator) {
  struct Case {
    const char* request;
    const char* expected;  // null: not found
  } cases[] = {
      {"MainWnd.xml", "<Window/>"},
      {"mainWnd.xml", "<Window/>"},
      {"res\\mainWnd\\Cb1.png", "png-bytes"},
      {"RES/MAINWND/CB1.PNG", "png-bytes"},
      {"res\\mainWnd\\cb1.png", "png-bytes"},
      {"res/mainWnd/Cb2.png", nullptr},
      {"res", nullptr},  // folders are not files
      {"res/mainWnd", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::string* found = package_.Find(c.request);
    if (c.expected) {
      ASSERT_NE(found, nullptr) << c.request;
      EXPECT_EQ(*found, c.expected) << c.request;
    } else {
      EXPECT_EQ(found, nullptr) << c.request;
    }
  }
  // Seven entries were written; without the two folders, five files remain.
  EXPECT_EQ(package_.FileCount(), 5u);  // the two folder entries are skipped
}

// Error texts are compared letter for letter as the package words them. Three cases fail: a
// missing name, a zero-byte file, and a file one byte over kMaxMarkupBytes. A file of exactly that
// size passes.
TEST_F(SkinPackageTest, ReadMarkupReportsTheLoaderErrors) {
  struct Case {
    const char* request;
    bool ok;
    const char* error;
  } cases[] = {
      {"MAINWND.XML", true, ""},
      {"missing.xml", false, "Could not find ziped file"},
      {"empty.xml", false, "File is empty"},
      {"big.xml", false, "File too large"},
      {"limit.xml", true, ""},  // exactly 4 MiB is still accepted
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(package_.ReadMarkup(c.request, text), c.ok) << c.request;
    if (!c.ok) {
      EXPECT_EQ(package_.LastError(), c.error) << c.request;
    }
  }
}

// Open fails on empty bytes, text that is no archive, only the first six bytes, and half of a real
// archive. After any such failure the package acts closed: Find gives null, ReadMarkup fails, and
// LastError is not empty.
TEST(SkinPackageOpen, RefusesWhatIsNotAWholeArchive) {
  const std::string good = Make7z({{"a.xml", std::string(100000, 'a')}});
  const std::string cases[] = {
      "", "not an archive at all", good.substr(0, 6),  // the signature only
      good.substr(0, good.size() / 2),                 // cut in the middle
  };
  for (const std::string& bytes : cases) {
    SkinUI::SkinPackage package;
    EXPECT_FALSE(package.Open(Bytes(bytes))) << bytes.size();
    EXPECT_FALSE(package.IsOpen());
    EXPECT_EQ(package.Find("a.xml"), nullptr);
    EXPECT_FALSE(package.LastError().empty());
    std::string text;
    EXPECT_FALSE(package.ReadMarkup("a.xml", text));
  }
}

TEST(SkinPackageEmbedded, HoldsTheSixMarkupFilesAndTheirImages) {
  // Type SKINRES with id 147 holds the ordinary package. Id 149 has no entry, so its span comes
  // back empty.
  const std::span<const std::byte> resource = Utils::FindResource("SKINRES", 147);
  ASSERT_GT(resource.size(), 6u);
  // Only the first six bytes are compared, against the fixed signature the package reader expects.
  EXPECT_EQ(std::memcmp(resource.data(), "7z\xBC\xAF\x27\x1C", 6), 0);
  // The type name is matched ignoring case, and the same registered bytes are returned, so the
  // data pointers are equal.
  EXPECT_EQ(Utils::FindResource("skinres", 147).data(), resource.data());  // type names ignore case
  EXPECT_TRUE(Utils::FindResource("SKINRES", 149).empty());

  // Embedded opens the package on the first call and returns the same pointer afterwards. An
  // unknown id such as 999 gives null.
  SkinUI::SkinPackage* package = SkinUI::SkinPackage::Embedded();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(SkinUI::SkinPackage::Embedded(), package);  // opened once, shared afterwards
  for (const char* name : {"MainWnd.xml", "MessageBox1Wnd.xml", "MessageBox2Wnd.xml", "NetworkTipWnd.xml",
                           "ExitTipWnd.xml", "InstalledPathTipWnd.xml"}) {
    std::string text;
    EXPECT_TRUE(package->ReadMarkup(name, text)) << name << ": " << package->LastError();
    // The markup keeps CRLF line ends and starts without a UTF-8 byte order mark.
    EXPECT_NE(text.find("\r\n"), std::string::npos) << name;
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << name;
  }
  // The animation's frames are named 000 to 099 by the same three-digit pattern the skin uses.
  for (int frame = 0; frame < 100; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "res\\mainWnd\\installBtnAnimate\\%.3d.png", frame);
    EXPECT_NE(package->Find(name), nullptr) << name;
  }
  // The skins name three disabled-state images that the package leaves out on purpose.
  for (const char* name : {"res\\common\\minbtn4.png", "res\\common\\closebtn4.png", "res\\common\\closebtnM_4.png"}) {
    EXPECT_EQ(package->Find(name), nullptr) << name;
  }
  EXPECT_EQ(SkinUI::SkinPackage::Embedded(999), nullptr);
}

// The artwork for high-density screens: every image once more at twice its size, in a package of
// its own so that a start at 1× never unpacks it.
TEST(SkinPackageEmbedded, CarriesEveryImageAlsoAtTwiceTheSize) {
  // The high-density package holds one file per image of the ordinary package. The ordinary
  // package also has six markup files, so its count is six higher.
  SkinUI::SkinPackage* one = SkinUI::SkinPackage::Embedded();
  SkinUI::SkinPackage* two = SkinUI::SkinPackage::Embedded(SkinUI::kHighDensitySkinResourceId);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->FileCount(), one->FileCount() - 6) << "one 2x image for each image beside the six markup files";
  EXPECT_EQ(one->Find("res\\mainWnd\\bg1@2x.png"), nullptr) << "2x artwork in the package every start opens";
  std::vector<std::string> names = {
      "res\\mainWnd\\bg1.png",           "res\\mainWnd\\bg3.png",          "res\\mainWnd\\ab2.png",
      "res\\mainWnd\\logoWithTitle.png", "res\\mainWnd\\ilogo.png",        "res\\mainWnd\\installBtn2.png",
      "res\\mainWnd\\Cb2.png",           "res\\mainWnd\\installPrg1.png",  "res\\mainWnd\\tipLbl.png",
      "res\\common\\closebtnM_3.png",    "res\\common\\minbtn1.png",       "res\\MessageBoxWnd\\bg.png",
      "res\\MessageBoxWnd\\noBtn3.png",  "res\\MessageBoxWnd\\network.png"};
  // Checks frames 0, 33, 66 and 99 as a sample of the hundred.
  for (int frame = 0; frame < 100; frame += 33) {
    char name[64];
    std::snprintf(name, sizeof name, "res\\mainWnd\\installBtnAnimate\\%.3d.png", frame);
    names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string* small = one->Find(name);
    // HighDensityName turns each ordinary name into the name its double-size copy has in the
    // second package.
    const std::string* large = two->Find(SkinUI::HighDensityName(name));
    ASSERT_NE(small, nullptr) << name;
    ASSERT_NE(large, nullptr) << name;
    // Both copies are decoded, and the large one must be exactly twice as wide and twice as high.
    const std::unique_ptr<SkinUI::Image> a = SkinUI::DecodeImage(*small), b = SkinUI::DecodeImage(*large);
    ASSERT_TRUE(a && b) << name;
    EXPECT_EQ(b->width, 2 * a->width) << name;
    EXPECT_EQ(b->height, 2 * a->height) << name;
  }
}

// A second registration of the same type and id returns false and keeps the first bytes. The type
// name is compared ignoring case, so "testres" 5 counts as a repeat.
TEST(ResourceTable, RegistersEachTypeAndIdOnce) {
  // The arrays are static because the table hands back their own address (FindResource's data
  // equals `first`), so they must outlive the test.
  static const std::byte first[] = {std::byte{1}, std::byte{2}};
  static const std::byte second[] = {std::byte{3}};
  EXPECT_TRUE(Utils::RegisterResource("TESTRES", 5, first));
  EXPECT_FALSE(Utils::RegisterResource("testres", 5, second));
  EXPECT_TRUE(Utils::RegisterResource("TESTRES", 6, second));
  EXPECT_EQ(Utils::FindResource("TestRes", 5).data(), first);
  EXPECT_EQ(Utils::FindResource("TESTRES", 6).size(), 1u);
  EXPECT_TRUE(Utils::FindResource("OTHER", 5).empty());
}

}  // namespace
