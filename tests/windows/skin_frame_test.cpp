// The frame base: the shadow every skin window asks for, the rules by which its Window element's
// values are read, and the Escape key.
#include "windows/skin_frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/event_loop.h"
#include "ui/host/headless_host.h"
#include "windows/frame_hosts.h"

namespace {

using SkinUI::CSkinFrame;
using SkinUI::FrameSkinInfo;

class HeadlessHosts : public SkinUI::IFrameHostFactory {
 public:
  std::unique_ptr<SkinUI::IWindowHost> CreateHost(SkinUI::SkinWindowBase& window, SkinUI::SkinWindowBase*) override {
    return std::make_unique<SkinUI::HeadlessHost>(window);
  }
};

class SkinFrameTest : public ::testing::Test {
 protected:
  SkinUI::EventLoop loop_{std::make_unique<SkinUI::HeadlessBackend>()};
  HeadlessHosts hosts_;
  SkinUI::ScopedFrameHostFactory scope_{hosts_};
};

TEST_F(SkinFrameTest, TheSkinInfoOfAnInstallerWindow) {
  const FrameSkinInfo info = FrameSkinInfo::ForMarkup("MessageBox2Wnd.xml");
  EXPECT_EQ(info.resourceKind, 4);
  EXPECT_EQ(info.resourceId, 147);
  EXPECT_EQ(info.skinFolder, "");
  EXPECT_EQ(info.skinFile, "MessageBox2Wnd.xml");
  EXPECT_EQ(info.windowClassName, "MessageBox2Wnd");
  CSkinFrame frame(info);
  EXPECT_EQ(frame.GetWindowClassName(), "MessageBox2Wnd");
  EXPECT_EQ(frame.GetSkinFile(), "MessageBox2Wnd.xml");
}

TEST_F(SkinFrameTest, EverySkinWindowsShadowIsReadFromItsMarkup) {
  struct Expected {
    const char* markup;
    int darkness;
  };
  for (const Expected& e :
       {Expected{"mainWnd.xml", 20}, Expected{"MessageBox1Wnd.xml", 20}, Expected{"MessageBox2Wnd.xml", 20},
        Expected{"InstalledPathTipWnd.xml", 20}, Expected{"NetworkTipWnd.xml", 10}, Expected{"ExitTipWnd.xml", 20}}) {
    SCOPED_TRACE(e.markup);
    CSkinFrame frame(FrameSkinInfo::ForMarkup(e.markup));
    ASSERT_EQ(frame.Create(), CSkinFrame::CreateResult::Created);
    const SkinUI::CFrameShadow& shadow = frame.Shadow();
    EXPECT_TRUE(frame.WantsShadow());
    EXPECT_EQ(shadow.GetShadowSize(), 6);
    EXPECT_EQ(shadow.GetShadowSharpness(), 10);
    EXPECT_EQ(shadow.GetShadowDarkness(), e.darkness);
    EXPECT_EQ(shadow.GetShadowOffset().x, 1);
    EXPECT_EQ(shadow.GetShadowOffset().y, 1);
    EXPECT_EQ(shadow.GetShadowColor() & 0xFFFFFFu, 0x003B76u);
    // The headless host shows no shadow window; the frame works without one.
    EXPECT_FALSE(shadow.IsEnabled());
  }
}

// A frame built from a Window element with these attributes, for the reading rules.
std::unique_ptr<CSkinFrame> FrameWith(const std::string& attributes) {
  auto frame = std::make_unique<CSkinFrame>(FrameSkinInfo::ForMarkup("Test.xml"));
  const std::string markup = "<Window size=\"100,50\" " + attributes + "><VerticalLayout/></Window>";
  EXPECT_TRUE(frame->LoadMarkup(markup)) << frame->LastError();
  return frame;
}

TEST_F(SkinFrameTest, ShadowValuesOutOfRangeKeepTheDefaults) {
  const std::unique_ptr<CSkinFrame> frame = FrameWith(
      "showshadow=\"true\" shadowsize=\"21\" shadowsharpness=\"21\" shadowdarkness=\"256\" "
      "shadowposition=\"-21,1\"");
  const SkinUI::CFrameShadow& shadow = frame->Shadow();
  EXPECT_EQ(shadow.GetShadowSize(), 0);
  EXPECT_EQ(shadow.GetShadowSharpness(), 5);
  EXPECT_EQ(shadow.GetShadowDarkness(), 150);
  EXPECT_EQ(shadow.GetShadowOffset().x, 5);
  EXPECT_EQ(shadow.GetShadowOffset().y, 5);
  // A number too large for any integer is out of range too, not wrapped into it.
  EXPECT_EQ(FrameWith("showshadow=\"true\" shadowsize=\"4294967302\"")->Shadow().GetShadowSize(), 0);
}

TEST_F(SkinFrameTest, ShadowValuesAreReadByTheSkinsRules) {
  struct Case {
    const char* attributes;
    int size, sharpness, darkness, x, y;
    uint32_t color;
  };
  const Case cases[] = {
      // "showshadow" ignores case; a list's numbers are separated by any one character.
      {"showshadow=\"TRUE\" shadowsize=\"-20\" shadowposition=\"-3;20\" shadowcolor=\"#FF102030\"", -20, 5, 150, -3, 20,
       0xFF102030u},
      // The "#" is optional and the rest is hexadecimal; a missing second number counts as 0.
      {"showshadow=\"true\" shadowsharpness=\"0\" shadowdarkness=\"255\" shadowposition=\"7\" shadowcolor=\"abc\"", 0,
       0, 255, 7, 0, 0xABCu},
      // Without "showshadow" "true" nothing is read.
      {"showshadow=\"yes\" shadowsize=\"6\" shadowcolor=\"#26003B76\"", 0, 5, 150, 5, 5, 0u},
      {"shadowsize=\"6\"", 0, 5, 150, 5, 5, 0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::unique_ptr<CSkinFrame> frame = FrameWith(c.attributes);
    const SkinUI::CFrameShadow& shadow = frame->Shadow();
    EXPECT_EQ(shadow.GetShadowSize(), c.size);
    EXPECT_EQ(shadow.GetShadowSharpness(), c.sharpness);
    EXPECT_EQ(shadow.GetShadowDarkness(), c.darkness);
    EXPECT_EQ(shadow.GetShadowOffset().x, c.x);
    EXPECT_EQ(shadow.GetShadowOffset().y, c.y);
    EXPECT_EQ(shadow.GetShadowColor(), c.color);
  }
}

TEST_F(SkinFrameTest, EscapeNeverClosesAFrameButOtherKeysStillWork) {
  CSkinFrame frame(FrameSkinInfo::ForMarkup("ExitTipWnd.xml"));
  ASSERT_EQ(frame.Create(), CSkinFrame::CreateResult::Created);
  auto* host = static_cast<SkinUI::HeadlessHost*>(frame.Host());
  host->Show();
  host->KeyDown(SkinUI::Key::Escape);
  EXPECT_FALSE(frame.IsClosing());
  // Tab still reaches the window and moves the focus to its first button; Space clicks it, and
  // the base handling of "closebtn" closes the window.
  host->KeyDown(SkinUI::Key::Tab);
  ASSERT_NE(frame.GetFocus(), nullptr);
  EXPECT_EQ(frame.GetFocus()->GetName(), "closebtn");
  host->KeyDown(SkinUI::Key::Character, SkinUI::kModNone, U' ');
  EXPECT_TRUE(frame.IsClosing());
}

}  // namespace
