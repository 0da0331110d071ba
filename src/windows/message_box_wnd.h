#pragma once
// Every question and message of the installer: a modal skinned dialog over one of the skin's five
// dialog markups. The two message boxes ("MessageBox1Wnd.xml", "MessageBox2Wnd.xml") show a
// caption and a text the caller gives; the three tip dialogs ("InstalledPathTipWnd.xml",
// "NetworkTipWnd.xml", "ExitTipWnd.xml") bring their own texts and buttons, and the caller reads
// the answer. The dialog runs its own loop on the window thread with its owner disabled, so posted
// statuses keep reaching the owner, and a dialog may open another from inside a handler.
#include <optional>
#include <string_view>

#include "windows/skin_frame.h"

class CMessageBoxWnd : public SkinUI::CSkinFrame {
 public:
  // The answers.
  static constexpr int kOk = 0;      // "okBtn"
  static constexpr int kCancel = 1;  // "cancelBtn", or closed by other means (the system's close)
  static constexpr int kOther = 2;   // any other button, such as "closebtn"

  // Opens the dialog on `owner` (may be null), sets the text and the caption where the markup has
  // "textLbl" and "captionLbl", and runs it until it closes; the answer. A markup that can't be
  // built ends the process with the fatal skin message (exit code 1).
  static int Show(SkinUI::SkinWindowBase* owner, const SkinUI::FrameSkinInfo& info,
                  std::optional<std::string_view> text, std::optional<std::string_view> caption);

  // The window title the system shows for every dialog.
  static constexpr const char* kTitle = "消息框";

  void OnWindowReady() override;
  void OnClick(SkinUI::UiNotification& notification) override;

 private:
  explicit CMessageBoxWnd(const SkinUI::FrameSkinInfo& info) : CSkinFrame(info) {}

  int result_ = kCancel;
  // Kept for the dialog's code; the answers go by the clicked control's name.
  SkinUI::CControl* okBtn_ = nullptr;
  SkinUI::CControl* cancelBtn_ = nullptr;
  SkinUI::CControl* textLbl_ = nullptr;
  SkinUI::CControl* captionLbl_ = nullptr;
};
