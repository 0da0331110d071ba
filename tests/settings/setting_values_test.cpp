#include "settings/setting_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "public_keys.h"

namespace {

TEST(SettingValuesTest, SpeedIsAWholeNumberWithAnOptionalKOrM) {
  struct Case {
    const char* text;
    std::optional<int64_t> bytesPerSecond;
  };
  const Case cases[] = {
      {"0", 0},
      {"1", 1},
      {"512000", 512000},
      {"512K", 512 * 1024},
      {"512k", 512 * 1024},
      {"3M", 3 * 1048576},
      {"2m", 2 * 1048576},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"8796093022207M", (int64_t{8796093022207} << 20)},  // the largest M that fits
      {"", std::nullopt},
      {"K", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 K", std::nullopt},
      {"1.5M", std::nullopt},
      {"1G", std::nullopt},
      {"1KB", std::nullopt},
      {"0x10", std::nullopt},
      {"1e6", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"8796093022208M", std::nullopt},
      {"9007199254740992K", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMaxSpeed(c.text), c.bytesPerSecond) << '"' << c.text << '"';
}

TEST(SettingValuesTest, WindowScaleIsOneToThreeInQuarters) {
  struct Case {
    const char* text;
    std::optional<double> scale;
  };
  const Case cases[] = {
      {"1", 1.0},
      {"1.25", 1.25},
      {"1.5", 1.5},
      {"2", 2.0},
      {"2.75", 2.75},
      {"3", 3.0},
      {"3.00", 3.0},
      {"01.5", 1.5},
      {"0.75", std::nullopt},
      {"3.25", std::nullopt},
      {"1.3", std::nullopt},
      {"1.125", std::nullopt},
      {"", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"+2", std::nullopt},
      {"2x", std::nullopt},
      {"0x2", std::nullopt},
      {"inf", std::nullopt},
      {"1e0", std::nullopt},
      {"1..5", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWindowScale(c.text), c.scale) << '"' << c.text << '"';
}

TEST(SettingValuesTest, SignatureKeyIsTheKeyLineAloneOrThePublicKeyFile) {
  const std::string q = kMinisignKeyQ;
  const std::string comment = "untrusted comment: minisign public key A1FC989018CC2F26";
  struct Case {
    std::string text;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {q, q},
      {kMinisignKeyR, std::string(kMinisignKeyR)},
      {"  " + q + " \n", q},
      {comment + "\n" + q + "\n", q},          // the .pub file, as "$(cat maker.pub)" gives it
      {comment + "\r\n" + q + "\r\n\r\n", q},  // written on Windows
      {"", std::nullopt},
      {comment + "\n", std::nullopt},
      {q.substr(0, 55), std::nullopt},
      {q + "A", std::nullopt},
      {"RWU" + q.substr(3), std::nullopt},  // the third character can't follow "Ed"
      {"RXQ" + q.substr(3), std::nullopt},
      {q.substr(0, 54) + "==", std::nullopt},
      {q.substr(0, 30) + "-" + q.substr(31), std::nullopt},
      {q.substr(0, 28) + " " + q.substr(28), std::nullopt},
      {"maker key\n" + q, std::nullopt},
      {q + "\n" + comment, std::nullopt},
      {q + "\n" + kMinisignKeyR, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SignatureKeyLine(c.text), c.line) << '"' << c.text << '"';
}

}  // namespace
