/*
 * Runs one skinned modal dialog and reports which button ended it: Show builds and creates the
 * window, fills in the optional texts, runs the modal loop against the owner, and returns the
 * result that OnClick set.
 */
#include "windows/message_box_wnd.h"

#include "ui/event_loop.h"
#include "windows/fatal_message.h"

int CMessageBoxWnd::Show(SkinUI::SkinWindowBase* owner, const SkinUI::FrameSkinInfo& info,
                         std::optional<std::string_view> text, std::optional<std::string_view> caption) {
  CMessageBoxWnd dialog(info);
  dialog.SetTitle(kTitle);
  const CreateResult created = dialog.Create(owner);
  // A skin that can't load leaves no window to show anything in, so the process ends here.
  if (created == CreateResult::SkinFailed) SkinUI::ExitWithSkinFailure();
  if (created != CreateResult::Created) return dialog.result_;
  if (text && dialog.textLbl_) dialog.textLbl_->SetText(*text);
  if (caption && dialog.captionLbl_) dialog.captionLbl_->SetText(*caption);
  SkinUI::EventLoop* loop = dialog.Loop();
  if (!loop) return dialog.result_;
  loop->RunModal(dialog, owner);
  return dialog.result_;
}

void CMessageBoxWnd::OnWindowReady() {
  CSkinFrame::OnWindowReady();
  okBtn_ = LookupControl("okBtn");
  cancelBtn_ = LookupControl("cancelBtn");
  textLbl_ = LookupControl("textLbl");
  captionLbl_ = LookupControl("captionLbl");
}

void CMessageBoxWnd::OnClick(SkinUI::UiNotification& notification) {
  const std::string_view name = notification.sender ? std::string_view(notification.sender->GetName()) : "";
  if (name == "okBtn") {
    result_ = kOk;
    Close(1);
  } else if (name == "cancelBtn") {
    result_ = kCancel;
    Close(1);
  } else {
    CSkinFrame::OnClick(notification);
    // Any other click is first handled by the frame and leaves kOther as the result.
    result_ = kOther;
  }
}
