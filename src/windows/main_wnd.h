#pragma once
// The installer's main window: the skin "mainWnd.xml" with its four pages, bound to the install
// flow. The window maps the flow's requests onto its named controls, dialogs, timers and message
// queue, and hands the flow every click, notification and posted record that concerns it. It
// owns the flow, so destroying the window stops the transfer and waits for a running package.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "flow/install_flow.h"
#include "flow/install_window.h"
#include "ui/accessibility/accessibility_bridge.h"
#include "windows/folder_picker.h"
#include "windows/skin_frame.h"

namespace SkinUI {
class CCheckBoxControl;
class CProgressControl;
class CTabLayout;
}  // namespace SkinUI

class CMainWnd : public SkinUI::CSkinFrame, public IInstallWindow {
 public:
  // The window's own message for a close request that the page rules decide on later.
  static constexpr uint32_t kCloseRequestMessage = 0x7E9;
  // The carousel's timers on "winCtn", and the product numbers that turn the fast one on.
  static constexpr int kCarouselFastTimer = 5669;
  static constexpr int kCarouselSlowTimer = 4396;
  static constexpr uintptr_t kSequenceFrameTimer = 2100;

  explicit CMainWnd(FlowProbes probes = FlowProbes(), FolderPicker picker = {});
  // The flow goes first (its workers stop posting), then the records still queued for the window.
  ~CMainWnd() override;

  CInstallFlow& Flow() { return *flow_; }
  // The carousel's counter; its image is the counter modulo 4.
  int CarouselCounter() const { return carousel_; }

  // --- Toolkit hooks --------------------------------------------------------------------------
  void OnWindowReady() override;
  void OnClick(SkinUI::UiNotification& notification) override;
  void Notify(SkinUI::UiNotification& notification) override;
  std::unique_ptr<SkinUI::CControl> CreateControl(std::string_view className) override;
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // The system's close command: swallowed while the progress page shows.
  void OnSystemClose(int code) override;

  // --- IInstallWindow -------------------------------------------------------------------------
  int CurrentPage() const override;
  void SelectPage(int page) override;
  int ProgressValue() const override;
  void SetProgressValue(int percent) override;
  void ShowCompletedBar() override;
  bool SetControlText(const std::string& name, const std::string& text) override;
  std::string ControlText(const std::string& name) const override;
  std::string ControlUserData(const std::string& name) const override;
  bool IsControlSelected(const std::string& name) const override;
  void EnableControl(const std::string& name, bool enabled) override;
  bool ShowControl(const std::string& name, bool visible) override;
  int Ask(FlowQuestion question) override;
  void ShowMessage(const std::string& markup, const std::string& text, const std::string& caption) override;
  void StartCarouselTimers() override;
  void StopCarouselTimers() override;
  void StartTimer(int id, uint32_t periodMs) override;
  void StopTimer(int id) override;
  void BringToFront() override;
  void RequestClose(int code) override;
  void WaitWithMessages(uint32_t ms) override;
  void OpenAddress(const std::string& address) override;
  void PostStatus(std::unique_ptr<InstallStatus> status) override;
  void PostNotice(FlowNotice notice, uint32_t value) override;

 private:
  // A modal dialog by markup name, with a text and caption for the message boxes.
  int ShowDialog(const std::string& markup, const std::optional<std::string>& text,
                 const std::optional<std::string>& caption);
  void FindControls();
  void ShowProductName();
  void OnSelectChanged(SkinUI::CControl* sender);
  void OnTabSelect();
  void OnTimerNotice(SkinUI::CControl* sender, int id);
  void OnCloseButton();
  void OnInstallStatusMessage(intptr_t lParam);
  void CarouselStep(int delta);
  void SetBackground(const char* image);
  void PickFolder();

  // Records posted and not yet handled; the message carries the raw pointer, this set owns it.
  std::mutex pendingLock_;
  std::set<InstallStatus*> pending_;

  FolderPicker picker_;
  int carousel_ = 127;

  SkinUI::CControl* winCtn_ = nullptr;
  SkinUI::CTabLayout* titleTab_ = nullptr;
  SkinUI::CTabLayout* mainTab_ = nullptr;
  SkinUI::CControl* customeInstallBtn_ = nullptr;
  SkinUI::CControl* customeBtn_ = nullptr;
  SkinUI::CCheckBoxControl* treatyBtn_ = nullptr;
  SkinUI::CControl* backBtn_ = nullptr;
  SkinUI::CCheckBoxControl* treatyCb_ = nullptr;
  SkinUI::CControl* installDirEdit_ = nullptr;
  SkinUI::CControl* ableftBtn_ = nullptr;
  SkinUI::CControl* titleGrpCtn_ = nullptr;
  SkinUI::CControl* progressAnLb_ = nullptr;
  SkinUI::CControl* finishedLbl_ = nullptr;
  SkinUI::CProgressControl* installPrg_ = nullptr;
  SkinUI::CControl* installLogo_ = nullptr;

  // The screen-reader bridge of the window thread while this window lives, when accessibility is on.
  std::unique_ptr<SkinUI::AccessibilityBridge> accessibility_;
  // Declared last: destroyed first, while everything it may still touch exists.
  std::unique_ptr<CInstallFlow> flow_;
};
