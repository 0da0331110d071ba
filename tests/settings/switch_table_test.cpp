#include "settings/switch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public_keys.h"

namespace {

std::vector<std::string> ProblemsOf(const std::vector<std::string>& switches) {
  std::vector<std::string> arguments = {"/opt/lumetravox-installer"};
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  return CommandLineProblems(ParseCommandLine(arguments), arguments.front());
}

TEST(SwitchTableTest, AcceptsEveryKnownSwitchWithAGoodValue) {
  EXPECT_EQ(ProblemsOf({"-silent=true", "-installdir=/srv/apps", "-dsc=false", "-ssc=true",
                        "-downloadurl=https://dl.example/x?${ROUTE}", "-downloadtype=3", "-downloadscale=0.5", "-scale=1.75",
                        "-ischecknet=false", "-isenableappsensors=true", "-collectorurl=", "-proxy=direct",
                        "-logfile=/var/log/i.log", "-instcmd=", "-dlappnamesuffix=.x", "-dlappversion=1", "-help"}),
            std::vector<std::string>());
  for (const char* proxy : {"-proxy=http://u:p@127.0.0.1:3128", "-proxy=socks5h://h:1080", "-proxy=proxy.corp:8080"})
    EXPECT_EQ(ProblemsOf({proxy}), std::vector<std::string>()) << proxy;
  const std::string key = kMinisignKeyQ;
  for (const std::string& value : std::vector<std::string>{
           "-maxspeed=0", "-maxspeed=250000", "-maxspeed=512K", "-maxspeed=2m", "-signaturekey=" + key,
           "-signaturekey=untrusted comment: minisign public key A1FC989018CC2F26\n" + key + "\n", "-signaturekey=",
           "-downloadurl=http://a/226 https://b/226", "-downloadurl= http://a/226\thttp://b/${ROUTE} "})
    EXPECT_EQ(ProblemsOf({value}), std::vector<std::string>()) << value;
}

TEST(SwitchTableTest, NamesEachUnknownSwitchAndBadValue) {
  struct Case {
    std::string argument;
    std::string problem;
  };
  const Case cases[] = {
      {"-silent=maybe", "bad value for -silent: \"maybe\" (expected -silent=true)"},
      {"-silent", "bad value for -silent: \"\" (expected -silent=true)"},
      {"-downloadtype=x", "bad value for -downloadtype: \"x\" (expected -downloadtype=1|2|3)"},
      {"-downloadtype=4", "bad value for -downloadtype: \"4\" (expected -downloadtype=1|2|3)"},
      {"-downloadscale=1.5", "bad value for -downloadscale: \"1.5\" (expected -downloadscale=0..1)"},
      {"-downloadscale=0.5x", "bad value for -downloadscale: \"0.5x\" (expected -downloadscale=0..1)"},
      {"-downloadurl=ftp://h/x", "bad value for -downloadurl: \"ftp://h/x\" (expected -downloadurl=\"URL [URL...]\")"},
      {"-downloadurl=http://a/226 ftp://h/x",
       "bad value for -downloadurl: \"http://a/226 ftp://h/x\" (expected -downloadurl=\"URL [URL...]\")"},
      {"-downloadurl= ", "bad value for -downloadurl: \" \" (expected -downloadurl=\"URL [URL...]\")"},
      {"-scale=0.5", "bad value for -scale: \"0.5\" (expected -scale=1..3)"},
      {"-scale=1.3", "bad value for -scale: \"1.3\" (expected -scale=1..3)"},
      {"-scale=", "bad value for -scale: \"\" (expected -scale=1..3)"},
      {"-maxspeed=10x", "bad value for -maxspeed: \"10x\" (expected -maxspeed=N[K|M])"},
      {"-maxspeed=-1", "bad value for -maxspeed: \"-1\" (expected -maxspeed=N[K|M])"},
      {"-maxspeed=99999999999999M", "bad value for -maxspeed: \"99999999999999M\" (expected -maxspeed=N[K|M])"},
      {"-maxspeed", "bad value for -maxspeed: \"\" (expected -maxspeed=N[K|M])"},
      {"-signaturekey=RWQ-not-a-key", "bad value for -signaturekey: \"RWQ-not-a-key\" (expected -signaturekey=KEY)"},
      {"-installdir=", "bad value for -installdir: \"\" (expected -installdir=PATH)"},
      {"-proxy=gopher://h", "bad value for -proxy: \"gopher://h\" (expected -proxy=URL|direct)"},
      {"-proxy=ftp://joe:s3cret@proxy:21", "bad value for -proxy: \"ftp://***@proxy:21\" (expected -proxy=URL|direct)"},
      {"-dsc=no", "bad value for -dsc: \"no\" (expected -dsc=false)"},
      {"-help=me", "bad value for -help: \"me\" (expected -help)"},
      {"-quiet=true", "unknown switch: -quiet"},
      {"-Silent=true", "unknown switch: -Silent"},  // switches are case-sensitive
      {"3", "unknown switch: 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProblemsOf({c.argument}), std::vector<std::string>{c.problem}) << c.argument;
}

TEST(SwitchTableTest, OnlyTheFirstOccurrenceIsChecked) {
  EXPECT_EQ(ProblemsOf({"-downloadtype=2", "-downloadtype=x"}), std::vector<std::string>());
  EXPECT_EQ(ProblemsOf({"-downloadtype=x", "-downloadtype=2"}).size(), 1u);
}

}  // namespace
