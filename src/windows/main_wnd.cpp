/*
 * Binds the main window's skin to the install flow. The constructor builds the frame from its
 * markup and creates the flow; OnWindowReady caches the named controls and starts the flow; from
 * then on clicks, notifications, timers and posted messages either go to the flow or are handled
 * here. The flow drives the window back through the IInstallWindow methods, which look controls up
 * by name and do nothing when the skin lacks one. Install statuses cross threads as raw pointers
 * inside window messages, and the pending set, guarded by its mutex, owns each one until the
 * window thread takes it back or the destructor frees it.
 */
#include "windows/main_wnd.h"

#include <algorithm>
#include <array>
#include <utility>

#include "flow/installer_reports.h"
#include "settings/installer_settings.h"
#include "ui/button.h"
#include "ui/container.h"
#include "ui/event_loop.h"
#include "ui/label.h"
#include "ui/progress.h"
#include "ui/sequence_controls.h"
#include "utils/detached_process.h"
#include "utils/text.h"
#include "windows/message_box_wnd.h"

namespace {

using SkinUI::CControl;

// Markup of the exit confirmation dialog; the close button closes the window only when this dialog
// returns kOk.
constexpr char kExitTip[] = "ExitTipWnd.xml";
// Used as the window title and as the text of every product-name label, each of which is sized to
// fit it.
constexpr char kTitle[] = "澜音工坊";

// Background of "winCtn" for each page.
constexpr std::array<const char*, 4> kPageBackgrounds = {"res\\mainWnd\\bg1.png", "res\\mainWnd\\bg2.png",
                                                         "res\\mainWnd\\bg3.png", "res\\mainWnd\\bg4.png"};
// The carousel's images, by the counter modulo 4.
constexpr std::array<const char*, 4> kCarouselImages = {"res\\mainWnd\\ab1.png", "res\\mainWnd\\ab2.png",
                                                        "res\\mainWnd\\ab3.png", "res\\mainWnd\\bg3.png"};
// Products whose installer turns the fast carousel on.
constexpr std::array<int, 5> kCarouselProducts = {134, 257, 267, 385, 387};

constexpr char kCompletedBarImage[] = "res\\mainWnd\\installPrg3.png";

// Title strip items: nothing, the back button, an empty title.
constexpr int kTitleNone = 0;
constexpr int kTitleBack = 1;
constexpr int kTitleEmpty = 2;

// Guards the static casts to CSequenceLabelUI below: only a control that answers this interface is
// started or stopped as a sequence.
bool IsSequenceLabel(CControl* control) { return control && control->GetInterface("SequenceLabel") != nullptr; }

// Returns a reference, so for a null sender it hands back a static empty name that outlives the
// call rather than a temporary.
const std::string& NameOf(const CControl* control) {
  static const std::string none;
  return control ? control->GetName() : none;
}

}  // namespace

// When no picker is given, the desktop one is used, so callers such as tests can pass their own.
// The flow is created last and gets this window as its IInstallWindow.
CMainWnd::CMainWnd(FlowProbes probes, FolderPicker picker)
    : CSkinFrame([] {
        SkinUI::FrameSkinInfo info = SkinUI::FrameSkinInfo::ForMarkup("MainWnd.xml");
        info.windowClassName = "MainWnd";
        return info;
      }()),
      picker_(picker ? std::move(picker) : FolderPicker(PickFolderFromDesktop)),
      flow_(std::make_unique<CInstallFlow>(*this, std::move(probes))) {
  SetTitle(kTitle);
}

CMainWnd::~CMainWnd() {
  // The flow stops the orchestrator's statuses and waits for its workers and the network check;
  // after that nobody posts, and what the queue still refers to is freed here.
  flow_.reset();
  std::lock_guard<std::mutex> lock(pendingLock_);
  for (InstallStatus* status : pending_) delete status;
  pending_.clear();
}

// --- Toolkit hooks ------------------------------------------------------------------------------

void CMainWnd::OnWindowReady() {
  CSkinFrame::OnWindowReady();
  // Before the flow starts: the dialogs it may open at once must reach the screen reader too.
  if (!SkinUI::AccessibilityBridge::Current()) {
    accessibility_ =
        SkinUI::AccessibilityBridge::Start(SkinUI::AccessibilityRequestFrom(Settings().A11y), "lumetravox-installer");
  }
  // Controls are cached before the flow is initialised, because the flow reaches them by name from
  // its first step on.
  FindControls();
  ShowProductName();
  flow_->Initialise();
}

void CMainWnd::FindControls() {
  winCtn_ = LookupControl("winCtn");
  titleTab_ = dynamic_cast<SkinUI::CTabLayout*>(LookupControl("titleTabLt"));
  mainTab_ = dynamic_cast<SkinUI::CTabLayout*>(LookupControl("mainTabLt"));
  customeInstallBtn_ = LookupControl(kCustomInstallButton);
  customeBtn_ = LookupControl("customeBtn");
  treatyBtn_ = dynamic_cast<SkinUI::CCheckBoxControl*>(LookupControl("treatyBtn"));
  backBtn_ = LookupControl("backBtn");
  treatyCb_ = dynamic_cast<SkinUI::CCheckBoxControl*>(LookupControl("treatyCb"));
  installDirEdit_ = LookupControl(kInstallDirEdit);
  ableftBtn_ = LookupControl("ableftBtn");
  titleGrpCtn_ = LookupControl("titleGrpCtn");
  progressAnLb_ = LookupControl("progressAnLb");
  finishedLbl_ = LookupControl("finishedLbl");
  installPrg_ = dynamic_cast<SkinUI::CProgressControl*>(LookupControl("installPrg"));
  installLogo_ = LookupControl("installLogo");
}

void CMainWnd::ShowProductName() {
  // Each name label is exactly as wide as the name in its own font, so the logo beside it stays
  // next to the text whatever the font.
  for (const char* name : {kProductNameLabel, "bTitleLbl1", "bTitleLbl2", "bTitleLbl3"}) {
    // A label missing from the skin, or of another type, is skipped. Example: text measuring 80
    // wide with left padding 4 and right padding 6 gets a fixed width of 90.
    auto* label = dynamic_cast<SkinUI::CLabelControl*>(LookupControl(name));
    if (!label) continue;
    const SkinUI::Size size = label->MeasureText(kTitle);
    const SkinUI::Rect& padding = label->GetTextPadding();
    label->SetFixedWidth(size.cx + padding.left + padding.right);
    label->SetText(kTitle);
  }
}

void CMainWnd::OnClick(SkinUI::UiNotification& notification) {
  const std::string& name = NameOf(notification.sender);
  // Every click report sent from this handler carries the flow's AB group.
  const ReportExtras extras = {{"AB", flow_->State().AbGroup}};
  if (name == "defaultInstallBtn") {
    ReportClick("立即安装", extras);
    // The quick path installs to the flow's default folder with both shortcuts on, while the
    // custom path reads its folder and the two shortcut boxes.
    flow_->StartInstall(flow_->DefaultInstallFolder(), true, true);
  } else if (name == "customeBtn") {
    ReportClick("自定义安装", extras);
    SelectPage(kCustomPage);
    if (customeInstallBtn_) customeInstallBtn_->SetFocus();
  } else if (name == "treatyBtn") {
    // The agreement has no address in this product; the link is hidden by the skin.
  } else if (name == "backBtn") {
    SelectPage(kQuickPage);
  } else if (name == "chDirBtn") {
    PickFolder();
  } else if (name == kCustomInstallButton) {
    ReportClick("自定义安装_立即安装", extras);
    flow_->StartInstall(flow_->CustomInstallFolder(), IsControlSelected(kDesktopShortcutBox),
                        IsControlSelected(kQuickLaunchBox));
  } else if (name == "openProduceBtn") {
    ReportClick("立即体验", extras);
    flow_->OnOpenProductClicked();
  } else if (name == "ableftBtn" || name == "abrightBtn") {
    CarouselStep(name == "ableftBtn" ? -1 : 1);
    // After a manual step, the ten-second slow timer is started again on winCtn.
    if (winCtn_) StartControlTimer(winCtn_, kCarouselSlowTimer, 10000);
  } else if (name == "closebtn") {
    OnCloseButton();
  } else {
    // Any other name falls through to the frame's own click handling.
    CSkinFrame::OnClick(notification);
  }
}

void CMainWnd::OnCloseButton() {
  // On the finished page there is nothing left to lose, so the window closes without asking.
  if (CurrentPage() == kFinishedPage) {
    Close(1);
    return;
  }
  // The dialog runs its own loop: a network check that answered meanwhile may have started the
  // installation, and then the answer no longer closes, as no close does while it runs.
  if (ShowDialog(kExitTip, std::nullopt, std::nullopt) == CMessageBoxWnd::kOk && !flow_->SwallowsClose()) Close(1);
}

void CMainWnd::Notify(SkinUI::UiNotification& notification) {
  const std::string& type = notification.type;
  if (type == "selectchanged") {
    OnSelectChanged(notification.sender);
  } else if (type == "tabselect") {
    OnTabSelect();
  } else if (type == "checknet") {
    // wParam carries back the value that PostNotice put in: it is cast to uint32_t for checknet
    // and read as a nonzero flag for install.
    flow_->OnCheckNet(static_cast<uint32_t>(notification.wParam));
  } else if (type == "install") {
    flow_->OnInstall(notification.wParam != 0);
  } else if (type == "failureprobed") {
    flow_->OnFailureProbed();
  } else if (type == "timer") {
    OnTimerNotice(notification.sender, static_cast<int>(notification.wParam));
  }
  // Every notification also reaches the frame, whether or not it was handled here.
  CSkinFrame::Notify(notification);
}

void CMainWnd::OnSelectChanged(CControl* sender) {
  // Without the consent box, nothing is mirrored.
  if (!treatyCb_ || !sender) return;
  if (sender == treatyCb_) {
    if (treatyBtn_) treatyBtn_->Selected(treatyCb_->IsSelected(), true);
    // The custom button follows the consent box, so unticking the box turns the custom path off.
    if (customeBtn_) customeBtn_->SetEnabled(treatyCb_->IsSelected());
  } else if (sender == treatyBtn_) {
    // The link mirrors the consent box and can't be toggled on its own.
    treatyBtn_->Selected(treatyCb_->IsSelected(), true);
  }
}

void CMainWnd::OnTabSelect() {
  const int page = CurrentPage();
  int titleItem = kTitleNone;
  if (page == kQuickPage || page == kCustomPage) {
    StopCarouselTimers();
    titleItem = kTitleBack;
  } else if (page == kProgressPage) {
    if (IsSequenceLabel(progressAnLb_)) static_cast<SkinUI::CSequenceLabelUI*>(progressAnLb_)->Start();
    titleItem = -1;  // the title strip keeps what it shows
  } else if (page == kFinishedPage) {
    titleItem = kTitleEmpty;
    if (IsSequenceLabel(progressAnLb_)) StopControlTimer(progressAnLb_, kSequenceFrameTimer);
    if (IsSequenceLabel(finishedLbl_)) static_cast<SkinUI::CSequenceLabelUI*>(finishedLbl_)->Start();
  }
  // A title item of -1 skips this call, so on the progress page the strip keeps whatever item the
  // previous page chose.
  if (titleItem >= 0 && titleTab_) titleTab_->SelectItem(titleItem, false);
  // Page -1 (no tab layout) or any index beyond the four backgrounds falls back to the first
  // background.
  SetBackground(page >= 0 && page < static_cast<int>(kPageBackgrounds.size()) ? kPageBackgrounds[page]
                                                                              : kPageBackgrounds[0]);
  // The progress page has no way out: no minimise or close buttons while a package runs.
  if (titleGrpCtn_) titleGrpCtn_->SetVisible(page != kProgressPage);
  if (installLogo_) installLogo_->SetVisible(page == kProgressPage);
  if (backBtn_) backBtn_->SetVisible(page == kCustomPage);
}

void CMainWnd::OnTimerNotice(CControl* sender, int id) {
  // Only the two carousel timers on winCtn advance the carousel, and always one step forward.
  if (sender && sender == winCtn_ && (id == kCarouselFastTimer || id == kCarouselSlowTimer)) {
    CarouselStep(1);
  } else if (sender && sender == Root() && (id == kTopShowTimer || id == kFinishCloseTimer)) {
    flow_->OnTimer(id);
  }
}

void CMainWnd::CarouselStep(int delta) {
  carousel_ += delta;
  // Adding 4 and taking the remainder again keeps the index within 0..3 even for negative
  // counters. From the initial 127, one step forward gives 128 and index 0; a counter of -1 gives
  // (-1 + 4) % 4 = 3.
  const int index = ((carousel_ % 4) + 4) % 4;
  SetBackground(kCarouselImages[static_cast<size_t>(index)]);
}

void CMainWnd::SetBackground(const char* image) {
  if (!winCtn_) return;
  winCtn_->SetBkImage(image);
  winCtn_->Invalidate();
}

std::unique_ptr<CControl> CMainWnd::CreateControl(std::string_view className) {
  // The markup's element names are matched without regard to case.
  for (const char* known : {"SequenceLabel", "SequenceButton"}) {
    // A matching name creates the control under its canonical spelling; any other element name
    // makes this hook return null.
    if (Utils::EqualsIgnoreCase(className, known)) return SkinUI::CreateSequenceControl(known);
  }
  return nullptr;
}

intptr_t CMainWnd::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kInstallStatusMessage) {
    OnInstallStatusMessage(lParam);
  } else if (message == kCloseRequestMessage) {
    // A queued close is dropped, not held back, when the flow swallows closes at the moment the
    // message is handled.
    if (!flow_->SwallowsClose()) Close(static_cast<int>(wParam));
  } else if (message == kDownloaderStartMessage) {
    flow_->OnDownloaderStartMessage();
  }
  // The window's own messages are acted on first, and every message, these included, is still
  // passed on to the frame.
  return CSkinFrame::HandleMessage(message, wParam, lParam);
}

void CMainWnd::OnSystemClose(int code) {
  // A package is running: closing now would leave a half-installed product behind.
  if (flow_->SwallowsClose()) return;
  CSkinFrame::OnSystemClose(code);
}

void CMainWnd::OnInstallStatusMessage(intptr_t lParam) {
  // At this point lParam is only a key: it is not dereferenced until the set confirms that the
  // window owns it.
  auto* raw = reinterpret_cast<InstallStatus*>(lParam);
  std::unique_ptr<InstallStatus> status;
  {
    std::lock_guard<std::mutex> lock(pendingLock_);
    // Only a record this window posted and still owns is taken back.
    if (pending_.erase(raw) == 0) return;
    status.reset(raw);
  }
  // The flow is called outside the lock, so it can post further statuses without blocking on
  // pendingLock_.
  flow_->OnInstallStatus(std::move(status));
}

// --- IInstallWindow -----------------------------------------------------------------------------

int CMainWnd::CurrentPage() const { return mainTab_ ? mainTab_->GetCurSel() : -1; }

void CMainWnd::SelectPage(int page) {
  if (mainTab_) mainTab_->SelectItem(page, true);
}

int CMainWnd::ProgressValue() const { return installPrg_ ? installPrg_->GetValue() : 0; }

void CMainWnd::SetProgressValue(int percent) {
  if (installPrg_) installPrg_->SetValue(percent);
}

void CMainWnd::ShowCompletedBar() {
  if (!installPrg_) return;
  // The completed-bar image replaces the fore image only when the image store has it; the bar is
  // redrawn in either case.
  if (Images().Get(kCompletedBarImage)) {
    installPrg_->SetForeImage(std::string("file='") + kCompletedBarImage + "' corner='2,2,2,2'");
  }
  installPrg_->Invalidate();
}

// Returns false only when the skin has no control with that name.
bool CMainWnd::SetControlText(const std::string& name, const std::string& text) {
  CControl* control = LookupControl(name);
  if (!control) return false;
  control->SetText(text);
  return true;
}

std::string CMainWnd::ControlText(const std::string& name) const {
  const CControl* control = LookupControl(name);
  return control ? control->GetText() : std::string();
}

std::string CMainWnd::ControlUserData(const std::string& name) const {
  const CControl* control = LookupControl(name);
  return control ? control->GetUserData() : std::string();
}

bool CMainWnd::IsControlSelected(const std::string& name) const {
  // A control that is missing, or that is not a check box, counts as not selected.
  const auto* box = dynamic_cast<const SkinUI::CCheckBoxControl*>(LookupControl(name));
  return box && box->IsSelected();
}

void CMainWnd::EnableControl(const std::string& name, bool enabled) {
  if (CControl* control = LookupControl(name)) control->SetEnabled(enabled);
}

bool CMainWnd::ShowControl(const std::string& name, bool visible) {
  CControl* control = LookupControl(name);
  if (!control) return false;
  control->SetVisible(visible);
  return true;
}

int CMainWnd::ShowDialog(const std::string& markup, const std::optional<std::string>& text,
                         const std::optional<std::string>& caption) {
  // The views point into the caller's strings, which outlive this call because the dialog runs
  // modally inside it.
  std::optional<std::string_view> textView;
  std::optional<std::string_view> captionView;
  if (text) textView = *text;
  if (caption) captionView = *caption;
  return CMessageBoxWnd::Show(this, SkinUI::FrameSkinInfo::ForMarkup(markup), textView, captionView);
}

// Each question maps to a dialog markup, and that dialog's own texts are shown unchanged.
int CMainWnd::Ask(FlowQuestion question) { return ShowDialog(QuestionMarkup(question), std::nullopt, std::nullopt); }

void CMainWnd::ShowMessage(const std::string& markup, const std::string& text, const std::string& caption) {
  ShowDialog(markup, text, caption);
}

void CMainWnd::StartCarouselTimers() {
  if (!winCtn_) return;
  // The fast 3500 ms timer runs only for the listed product numbers; the 10000 ms timer runs only
  // when the skin has the left arrow button.
  const int product = SoftwareNumber;
  if (std::find(kCarouselProducts.begin(), kCarouselProducts.end(), product) != kCarouselProducts.end()) {
    StartControlTimer(winCtn_, kCarouselFastTimer, 3500);
  }
  if (ableftBtn_) StartControlTimer(winCtn_, kCarouselSlowTimer, 10000);
}

void CMainWnd::StopCarouselTimers() {
  if (!winCtn_) return;
  StopControlTimer(winCtn_, kCarouselFastTimer);
  StopControlTimer(winCtn_, kCarouselSlowTimer);
}

void CMainWnd::StartTimer(int id, uint32_t periodMs) {
  // Flow timers hang on the root control, which is where OnTimerNotice looks for them.
  if (Root()) StartControlTimer(Root(), static_cast<uintptr_t>(id), periodMs);
}

void CMainWnd::StopTimer(int id) {
  if (Root()) StopControlTimer(Root(), static_cast<uintptr_t>(id));
}

void CMainWnd::BringToFront() { ActivateWindow(); }

void CMainWnd::RequestClose(int code) {
  // Through the queue, as a system close request would come: the page rules apply when it is
  // handled, not when it was asked for.
  if (!PostMessage(kCloseRequestMessage, static_cast<uintptr_t>(code))) Close(code);
}

void CMainWnd::WaitWithMessages(uint32_t ms) {
  if (SkinUI::EventLoop* loop = Loop()) loop->WaitWithMessages(this, ms);
}

void CMainWnd::OpenAddress(const std::string& address) { Utils::OpenWebAddress(address); }

void CMainWnd::PostStatus(std::unique_ptr<InstallStatus> status) {
  if (!status) return;
  // The raw pointer is kept before release, so the failure path can still find the record and free
  // it.
  InstallStatus* raw = status.get();
  std::lock_guard<std::mutex> lock(pendingLock_);
  // The record is inserted under the lock before posting, so the window thread can't handle the
  // message before the set holds the record.
  pending_.insert(status.release());
  if (!PostMessage(kInstallStatusMessage, 0, reinterpret_cast<intptr_t>(raw))) {
    pending_.erase(raw);
    delete raw;
  }
}

void CMainWnd::PostNotice(FlowNotice notice, uint32_t value) {
  const char* type = "install";
  // Any notice not listed here keeps the install type set above.
  switch (notice) {
    case FlowNotice::kCheckNet:
      type = "checknet";
      break;
    case FlowNotice::kInstall:
      type = "install";
      break;
    case FlowNotice::kFailureProbed:
      type = "failureprobed";
      break;
  }
  // These notices are posted with a null sender, and Notify dispatches them by type alone.
  PostNotify(nullptr, type, static_cast<intptr_t>(value));
}

// --- The folder picker ---------------------------------------------------------------------------

void CMainWnd::PickFolder() {
  // The picker runs the window's messages while it waits; the window takes no input meanwhile.
  SetInputEnabled(false);
  const std::optional<std::string> folder = picker_(*this);
  SetInputEnabled(true);
  // A cancelled or empty choice leaves the edit's current folder as it was.
  if (folder && !folder->empty() && installDirEdit_) installDirEdit_->SetText(*folder);
}
