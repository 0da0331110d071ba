/*
 * Implements the tracker on top of the shared Sdk. Each track method checks its required fields
 * (raising through QZ_RAISE when one is missing), fills a properties map, adds the caller's
 * context and hands the record to the Sdk. Sending is left to a SendWorker thread, which runs
 * flushPending when flushNow asks it to; context_.pendingCount counts records that a flush still
 * has to settle. init sets up what the track calls use: it resolves the data folder, loads the
 * identity, starts the Sdk and the worker, and registers the common properties. identityLock_
 * guards the identity fields that init, login, launch, payment and setLocale change.
 */
#include "analytics/qz_tracker_impl.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "analytics/collector_url.h"
#include "analytics/device_facts.h"
#include "analytics/diagnostics.h"
#include "analytics/native_user_tracker.h"
#include "analytics/qz_exception.h"
#include "analytics/sdk.h"
#include "utils/special_folders.h"

namespace vemra::tracking {

namespace {

using qz_analytics::Sdk;

// Sent unchanged as $ios_install_source with every activity record.
constexpr char kInstallSource[] = "android_id=123##imei=1234##mac=123";
// Bounds the flush tries both in flushPending, which pauses 1 ms after each failed try, and in the
// destructor, which doesn't pause.
constexpr int kFlushAttempts = 3;

// %f always prints six decimals; for example, -1.5f becomes "-1.500000" in the error text.
std::string FormatAmount(float amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(amount));
  return text;
}

void PauseOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void SetIfNotEmpty(qz_analytics::PropertiesNode& properties, const std::string& key, const std::string& value) {
  if (!value.empty()) properties.SetString(key, value);
}

// Optional<T> is tested and dereferenced like std::optional. The value is stored through
// SetInteger, so it passes through that setter's int32_t parameter.
template <typename T>
void SetIntegerIfPresent(qz_analytics::PropertiesNode& properties, const std::string& key, const Optional<T>& value) {
  if (value) properties.SetInteger(key, *value);
}

void SetNumberIfPresent(qz_analytics::PropertiesNode& properties, const std::string& key,
                        const Optional<float>& value) {
  if (value) properties.SetNumber(key, *value);
}

// Zero and negative amounts are left out of the record, and so is NaN, because any comparison with
// NaN is false.
void SetNumberIfPositive(qz_analytics::PropertiesNode& properties, const std::string& key, float value) {
  if (value > 0) properties.SetNumber(key, value);
}

// Task, file and share results are sent for Success, Cancelled and Fail only.
bool IsReportedResult(const Optional<QzResult>& result) {
  // An absent result, or any other enum value, leaves the result property out rather than refusing
  // the event.
  return result && (*result == QzResult::Success || *result == QzResult::Cancelled || *result == QzResult::Fail);
}

}  // namespace

// Delegates with the executable's folder; the second constructor takes the folder directly
// instead.
QzTrackerImpl::QzTrackerImpl(TrackerConfig config) : QzTrackerImpl(std::move(config), Utils::ExecutableFolder()) {}

QzTrackerImpl::QzTrackerImpl(TrackerConfig config, std::string exeFolder)
    : config_(std::move(config)), exeFolder_(std::move(exeFolder)) {
  // Only the configured log path goes into context_ here; init later opens the logger at
  // context_.logPath.
  context_.logPath = config_.logPath;
}

QzTrackerImpl::~QzTrackerImpl() {
  // The sending thread ends its post in progress (bounded by the post time-out) and no more;
  // the last flush below is the only one that runs from here on.
  if (sender_) sender_->Stop();
  {
    std::lock_guard<std::mutex> lock(identityLock_);
    // Written only when the context names an identity file; with an empty name nothing is saved.
    if (!context_.identityFile.empty()) saveIdentity(context_);
  }
  // Up to kFlushAttempts flushes with no pause between them. pendingCount is cleared only on a
  // success, and Shutdown follows either way.
  if (context_.pendingCount > 0) {
    for (int attempt = 0; attempt < kFlushAttempts; ++attempt) {
      if (Sdk::flushAll()) {
        context_.pendingCount = 0;
        break;
      }
    }
  }
  // The Sdk is shut down only after the final flush, and the logger is closed and released after
  // that.
  Sdk::Shutdown();
  if (logger_) logger_->Close();
  logger_.reset();
}

// Raises on an empty appName, appVersion or appStore before touching any state, so a refused
// configuration leaves the tracker as it was.
void QzTrackerImpl::init() {
  if (config_.appName.empty()) QZ_RAISE("init", "appName is empty");
  if (config_.appVersion.empty()) QZ_RAISE("init", "appVersion is empty");
  if (config_.appStore.empty()) QZ_RAISE("init", "appStore is empty");

  std::lock_guard<std::mutex> lock(identityLock_);
  // The rest of init runs under identityLock_. A login or locale change on another thread
  // therefore waits until the identity is loaded and the common properties are registered.
  context_.pendingCount = 0;
  // Starts a new report run, so a folder problem is logged once for this init even if one was
  // logged before.
  qz_analytics::BeginDataFolderReports();
  resolveFolders(context_, exeFolder_, config_.appName);
  // The result isn't used: an unusable folder is only reported, and init goes on.
  qz_analytics::CheckDataFolder(context_.dataFolder);
  // An empty serverUrl selects kDefaultCollectorUrl. The same URL goes to loadIdentity and to
  // Sdk::Init.
  collectorUrl_ = config_.serverUrl.empty() ? std::string(kDefaultCollectorUrl) : config_.serverUrl;
  loadIdentity(context_, collectorUrl_);
  logger_ = std::make_unique<NativeTrackLogger>();
  logger_->Open(context_.logPath);

  // A logged-in identity sends its userId as the distinct id; otherwise the stored distinctId is
  // used.
  const bool loggedIn = context_.loggedIn;
  if (!Sdk::Init(stagingFilePath(context_, config_.appName), collectorUrl_,
                 loggedIn ? context_.userId : context_.distinctId, loggedIn, config_.postTimeout)) {
    QZ_RAISE("init", "qz_analytics::Sdk::Init is failed");
  }
  // Only the first init creates the worker, and a later init reuses it. The worker calls back into
  // this object, which is why the destructor stops it before anything else.
  if (!sender_) {
    sender_ = std::make_unique<SendWorker>([this](const std::atomic<bool>& stopping) { flushPending(stopping); });
  }

  // Handed to Sdk::addCommonProperties in one call at the end. Each SetString still checks its
  // value and drops one that fails.
  Properties common;
  common.SetString("qz_app_id", config_.appName);
  common.SetString("$app_version", config_.appVersion);
  common.SetString("$app_id", config_.appName);
  common.SetString("qz_app_store", config_.appStore);
  common.SetString("qz_edition", toString(config_.edition));
  SetIfNotEmpty(common, "qz_dlapp_id", config_.dlAppId);
  SetIfNotEmpty(common, "qz_dlapp_version", config_.dlAppVersion);
  const OsDescription os = osNameAndVersion();
  common.SetString("qz_app_platform", os.name);
  common.SetString("qz_track_type", "Client");
  common.SetString("qz_sdk_version", "3.3.8");
  common.SetString("qz_sdk", "WindowsCPP");
  common.SetString("$os", os.name);
  common.SetString("$os_version", os.version);
  // Merge lets the locale values overwrite any key of the same name set above.
  common.Merge(localeCommonProperties());
  const ScreenSize screen = primaryScreenSize();
  common.SetInteger("$screen_height", screen.height);
  common.SetInteger("$screen_width", screen.width);
  // Present only when the loaded context has a userId.
  SetIfNotEmpty(common, "qz_user_id", context_.userId);
  Sdk::addCommonProperties(common);

  writeInstallRecord(context_, config_.appStore, config_.appName, config_.appVersion);
}

// Built from context_.locale. init and setLocale call it while holding identityLock_.
QzTrackerImpl::Properties QzTrackerImpl::localeCommonProperties() const {
  const Locale locale = localeProperties(context_.locale);
  Properties properties;
  properties.SetString("qz_l10n_locale", locale.locale);
  properties.SetString("qz_l10n_language", locale.language);
  properties.SetString("qz_l10n_country", locale.country);
  return properties;
}

void QzTrackerImpl::send(QzEvent event, const char* eventName, Properties& properties,
                         const QzContextProperties& props) {
  // Unlike trackActivity, the context is added after the event's own properties.
  AddContextProperties(props, static_cast<int>(event), properties);
  Sdk::track(eventName, properties);
}

void QzTrackerImpl::flushNow() {
  // Only asks the worker to flush. The call returns at once and the post happens on the worker's
  // thread; before init there is no worker, so nothing happens.
  if (sender_) sender_->Request();
}

void QzTrackerImpl::flushPending(const std::atomic<bool>& stopping) {
  // stopping is checked before each try, so a Stop during a run of failures ends the loop at the
  // next try instead of after all three.
  for (int attempt = 0; attempt < kFlushAttempts && !stopping; ++attempt) {
    // Read before the flush so that only these records are settled afterwards. For example, with 4
    // pending and 2 more noted during the flush, 6 - 4 = 2 remain.
    const int pending = context_.pendingCount;
    if (pending <= 0) return;
    if (Sdk::flushAll()) {
      // Only what was counted before this flush is settled: records noted while it ran may have
      // come after its last batch, and stay pending for the next flush or the shutdown.
      context_.pendingCount -= pending;
      return;
    }
    PauseOneMillisecond();
  }
}

void QzTrackerImpl::waitForSends() {
  // Blocks until the worker has nothing left to do; without a worker it returns at once.
  if (sender_) sender_->WaitUntilIdle();
}

void QzTrackerImpl::markPending() {
  // The 1 ms pause runs on the caller's thread before the count goes up, so each call costs the
  // caller at least that much time.
  PauseOneMillisecond();
  ++context_.pendingCount;
}

void QzTrackerImpl::trackActivity(const QzContextProperties& props) {
  // The context goes first here, so the fixed properties of the activity win over it.
  Properties properties;
  AddContextProperties(props, static_cast<int>(QzEvent::Activity), properties);
  SetIfNotEmpty(properties, "qz_app_store", config_.appStore);
  if (!config_.appName.empty()) {
    properties.SetString("qz_app_id", config_.appName);
    properties.SetString("$app_id", config_.appName);
  }
  SetIfNotEmpty(properties, "$app_version", config_.appVersion);
  // Always the fixed kInstallSource text.
  properties.SetString("$ios_install_source", kInstallSource);
  SetIfNotEmpty(properties, "$user_agent", userAgent());
  properties.SetBool("$is_first_time", true);
  const OsDescription os = osNameAndVersion();
  properties.SetString("$os", os.name);
  properties.SetString("$os_version", os.version);
  // Activity records go through trackWithInstallSource rather than send, followed by the visit
  // step and an immediate flush request.
  Sdk::trackWithInstallSource(properties);
  NativeUserTracker::VisitStep(context_, config_.appStore, config_.appName, config_.appVersion);
  flushNow();
}

void QzTrackerImpl::trackLaunch(const QzContextProperties& props) {
  Properties properties;
  send(QzEvent::PaLaunchPal, "QzEventLaunch", properties, props);
  {
    std::lock_guard<std::mutex> lock(identityLock_);
    // The launch step changes the context under identityLock_, like the other identity updates.
    NativeUserTracker::LaunchStep(context_);
  }
  flushNow();
}

void QzTrackerImpl::trackLogin(const QzUserInfo& user, bool success, const std::string& reason,
                               const QzContextProperties& props) {
  Properties properties;
  // An empty userId still sends the login record, but without user ids, and leaves the identity
  // untouched.
  if (!user.userId.empty()) {
    properties.SetString("qz_user_id", user.userId);
    properties.SetString("qz_login_id", user.userId);
  }
  properties.SetString("qz_type", toString(user.userType));
  properties.SetString("qz_result", success ? "Success" : "Fail");
  SetIfNotEmpty(properties, "qz_reason", reason);
  if (!user.userId.empty()) properties.SetBool("$is_first_time", true);
  send(QzEvent::Login, "QzEventLogin", properties, props);

  if (!user.userId.empty()) {
    std::lock_guard<std::mutex> lock(identityLock_);
    context_.vipLevel = user.vipLevel;
    // The Sdk identity is switched only on the first login or when no userId is stored. A later
    // login with another id keeps the earlier identity and only updates vipLevel and saves.
    if (!context_.loggedIn || context_.userId.empty()) {
      Sdk::login(user.userId);
      context_.loggedIn = true;
      context_.userId = user.userId;
      context_.distinctId = user.userId;
      // The user id becomes the distinct id both in the context and in the Sdk, and joins the
      // common properties as qz_user_id.
      Sdk::setDistinctId(user.userId, true);
      Properties userIdProperty;
      userIdProperty.SetString("qz_user_id", user.userId);
      Sdk::addCommonProperties(userIdProperty);
    }
    // Saved on every login that has a user id, so the vipLevel change is kept even when the
    // identity stays the same.
    saveIdentity(context_);
  }
  flushNow();
}

void QzTrackerImpl::trackClick(const QzEventClick& click, const QzContextProperties& props) {
  if (click.name.empty()) QZ_RAISE("trackClick", "qzEventClick.name is empty");
  const std::string clickType = toString(click.clickType);
  Properties properties;
  properties.SetString("qz_name", click.name);
  properties.SetString("qz_click_type", clickType);
  SetIfNotEmpty(properties, "qz_aname", click.aname);
  SetIfNotEmpty(properties, "qz_title", click.title);
  SetIfNotEmpty(properties, "qz_position", click.position);
  SetIfNotEmpty(properties, "qz_module", click.module);
  SetIfNotEmpty(properties, "qz_tab_name", click.tabName);
  SetIntegerIfPresent(properties, "qz_tab_index", click.tabIndex);
  SetIfNotEmpty(properties, "qz_banner_name", click.bannerName);
  SetIntegerIfPresent(properties, "qz_banner_index", click.bannerIndex);
  properties.SetBool("$is_first_time", true);
  send(QzEvent::Click, "QzEventClick", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackView(const QzEventView& view, const QzContextProperties& props) {
  if (view.name.empty()) QZ_RAISE("trackView", "qzEventView.name is empty");
  Properties properties;
  properties.SetString("qz_name", view.name);
  SetIfNotEmpty(properties, "qz_aname", view.aname);
  SetIfNotEmpty(properties, "qz_title", view.title);
  SetIfNotEmpty(properties, "qz_position", view.position);
  properties.SetBool("$is_first_time", true);
  send(QzEvent::View, "QzEventView", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackCashier(const QzEventCashier& cashier, const QzContextProperties& props) {
  if (cashier.qz_cashier_name.empty()) QZ_RAISE("trackCashier", "qzEventCashier.qz_cashier_name is empty");
  Properties properties;
  properties.SetString("qz_cashier_name", cashier.qz_cashier_name);
  SetIfNotEmpty(properties, "qz_cashier_title", cashier.qz_cashier_title);
  SetIfNotEmpty(properties, "qz_subitem", cashier.qz_subitem);
  properties.SetBool("$is_first_time", true);
  send(QzEvent::Cashier, "QzEventCashier", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackShare(const QzEventShare& share, const QzContextProperties& props) {
  Properties properties;
  SetIfNotEmpty(properties, "qz_aname", share.aname);
  SetIfNotEmpty(properties, "qz_channel", share.channel);
  SetIfNotEmpty(properties, "qz_position", share.position);
  SetIfNotEmpty(properties, "qz_shared_name", share.sharedName);
  if (share.result) properties.SetString("qz_result", toString(*share.result));
  properties.SetBool("$is_first_time", true);
  send(QzEvent::Share, "QzEventShare", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackTask(const QzEventTask& task, const QzContextProperties& props) {
  if (task.name.empty()) QZ_RAISE("trackTask", "qzEventTask.name is empty");
  Properties properties;
  properties.SetString("qz_task_name", task.name);
  // Stored only when present; SetNumber then drops NaN or infinity with a diagnostic.
  SetNumberIfPresent(properties, "qz_task_elapsed", task.elapsed);
  if (IsReportedResult(task.result)) properties.SetString("qz_task_result", toString(*task.result));
  SetIfNotEmpty(properties, "qz_aname", task.aname);
  SetIfNotEmpty(properties, "qz_reason", task.reason);
  properties.SetBool("$is_first_time", true);
  send(QzEvent::Task, "QzEventTask", properties, props);
  markPending();
}

void QzTrackerImpl::trackFile(const QzEventFile& file, const QzContextProperties& props) {
  if (file.aname.empty()) QZ_RAISE("trackFile", "qzEventFile.aname is empty");
  Properties properties;
  properties.SetString("qz_aname", file.aname);
  if (file.io) properties.SetString("qz_io", toString(*file.io));
  if (IsReportedResult(file.result)) properties.SetString("qz_result", toString(*file.result));
  SetIfNotEmpty(properties, "qz_name", file.name);
  SetIfNotEmpty(properties, "qz_ext", file.ext);
  // A size of zero or below is left out, like an absent one.
  if (file.size && *file.size > 0) properties.SetNumber("qz_size", *file.size);
  SetIntegerIfPresent(properties, "qz_duration", file.duration);
  SetNumberIfPresent(properties, "qz_fps", file.fps);
  SetNumberIfPresent(properties, "qz_bps", file.bps);
  SetIntegerIfPresent(properties, "qz_width", file.width);
  SetIntegerIfPresent(properties, "qz_height", file.height);
  SetIntegerIfPresent(properties, "qz_depth", file.depth);
  properties.SetBool("$is_first_time", true);
  send(QzEvent::File, "QzEventFile", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackOrder(const QzEventOrder& order, const QzContextProperties& props) {
  if (order.qzSuitId.empty()) QZ_RAISE("trackOrder", "qzEventOrder.qzSuitId is empty");
  if (!order.qzCurrency) QZ_RAISE("trackOrder", "qzEventOrder.qzCurrency is nullptr");
  // The amount checks use !(x > 0), so zero and NaN are refused along with negative amounts.
  if (!(order.originalAmount > 0)) QZ_RAISE("trackOrder", "qzEventOrder.originalAmount is less than zero");
  if (!(order.paidAmount > 0)) QZ_RAISE("trackOrder", "qzEventOrder.paidAmount is less than zero");
  const std::string currency = toString(*order.qzCurrency);
  Properties properties;
  properties.SetString("qz_suit_id", order.qzSuitId);
  properties.SetString("qz_currency", currency);
  properties.SetNumber("qz_paid_amount", order.paidAmount);
  properties.SetNumber("qz_original_amount", order.originalAmount);
  properties.SetBool("$is_first_time", true);
  SetIfNotEmpty(properties, "qz_order_id", order.qzOrderId);
  SetIfNotEmpty(properties, "qz_subitem", order.qzSubitem);
  SetIfNotEmpty(properties, "qz_sku", order.qzSku);
  SetIntegerIfPresent(properties, "qz_campaign_code", order.qzCampaignCode);
  SetIfNotEmpty(properties, "qz_voucher_id", order.qzVoucherId);
  SetNumberIfPositive(properties, "qz_cur_original_amount", order.curOriginalAmount);
  SetNumberIfPositive(properties, "qz_cur_paid_amount", order.curPaidAmount);
  SetIfNotEmpty(properties, "qz_cashier_name", order.qzCashierName);
  SetIfNotEmpty(properties, "qz_cashier_title", order.qzCashierTitle);
  send(QzEvent::Order, "QzEventOrder", properties, props);
  ++context_.pendingCount;
  markPending();
}

void QzTrackerImpl::trackPayment(const QzEventPayment& payment, const QzContextProperties& props) {
  if (payment.qzOrderId.empty()) QZ_RAISE("trackPayment", "qzEventPayment.qzOrderId is empty");
  // Only negative amounts are refused here: zero is allowed, and NaN passes because NaN < 0 is
  // false. SetNumber later drops a NaN amount with a diagnostic.
  if (payment.paidAmount < 0)
    QZ_RAISE("trackPayment", "paidAmount = " + FormatAmount(payment.paidAmount) + " is invalid");
  if (payment.originalAmount < 0) {
    QZ_RAISE("trackPayment", "originalAmount = " + FormatAmount(payment.originalAmount) + " is invalid");
  }
  // Only Success and Fail are accepted for a payment; Cancelled or an absent result raises.
  if (!payment.result || (*payment.result != QzResult::Success && *payment.result != QzResult::Fail)) {
    QZ_RAISE("trackPayment", "qzEventPayment.result is invalid");
  }
  // Both are needed for the record; an absent one is refused like any other missing field.
  if (!payment.qzPaidPlatform) QZ_RAISE("trackPayment", "qzEventPayment.qzPaidPlatform is nullptr");
  if (!payment.qzCurrency) QZ_RAISE("trackPayment", "qzEventPayment.qzCurrency is nullptr");
  const std::string platform = toString(*payment.qzPaidPlatform);
  const std::string currency = toString(*payment.qzCurrency);

  Properties properties;
  properties.SetString("qz_order_id", payment.qzOrderId);
  properties.SetString("qz_paid_platform", platform);
  properties.SetString("qz_currency", currency);
  properties.SetNumber("qz_paid_amount", payment.paidAmount);
  properties.SetNumber("qz_original_amount", payment.originalAmount);
  properties.SetString("qz_result", toString(*payment.result));
  properties.SetBool("$is_first_time", true);
  SetIfNotEmpty(properties, "qz_suit_id", payment.qzSuitId);
  if (payment.qzIapType) properties.SetString("qz_iap_type", toString(*payment.qzIapType));
  SetIfNotEmpty(properties, "qz_subitem", payment.qzSubitem);
  SetIfNotEmpty(properties, "qz_sku", payment.qzSku);
  SetIfNotEmpty(properties, "qz_voucher_id", payment.qzVoucherId);
  SetIfNotEmpty(properties, "qz_used_voucher_id", payment.qzUsedVoucherId);
  SetIntegerIfPresent(properties, "qz_campaign_code", payment.qzCampaignCode);
  SetNumberIfPositive(properties, "qz_cur_original_amount", payment.curOriginalAmount);
  SetNumberIfPositive(properties, "qz_cur_paid_amount", payment.curPaidAmount);
  SetIfNotEmpty(properties, "qz_cashier_name", payment.qzCashierName);
  SetIfNotEmpty(properties, "qz_cashier_title", payment.qzCashierTitle);
  send(QzEvent::Payment, "QzEventPayment", properties, props);

  // The payment step runs for every accepted payment, failed ones included. Only a successful
  // payment raises vipLevel to 1 and saves the identity.
  NativeUserTracker::PaymentStep(context_, payment.paidAmount);
  if (*payment.result == QzResult::Success) {
    std::lock_guard<std::mutex> lock(identityLock_);
    context_.vipLevel = 1;
    saveIdentity(context_);
  }
  flushNow();
}

void QzTrackerImpl::trackUninstall(const std::string& reason, const QzContextProperties& props) {
  Properties properties;
  SetIfNotEmpty(properties, "qz_uninstall_reason", reason);
  send(QzEvent::Uninstall, "QzEventUninstall", properties, props);
  flushNow();
}

void QzTrackerImpl::trackCrash(const std::string& reason) {
  Properties properties;
  SetIfNotEmpty(properties, "app_crashed_reason", reason);
  // Sent through Sdk::track directly, without context properties and without touching
  // pendingCount.
  Sdk::track("AppCrashed", properties);
  flushNow();
  // The process is about to die of its fault: the report only counts if it is posted before the
  // caller returns to the crash handler, so wait for the send, for a bounded time (a first post
  // and one more try).
  if (sender_) sender_->WaitUntilIdleFor(2 * config_.postTimeout);
}

void QzTrackerImpl::trackUpdate(const QzEventUpdate& update, const QzContextProperties& props) {
  const std::string op = toString(update.op);
  const std::string result = update.result ? toString(*update.result) : std::string();
  Properties properties;
  properties.SetString("qz_update_op", op);
  // UpdateCheck sends its result even when it is absent, as an empty string, which passes both
  // string checks. DownloadEnd and UpgrateEnd raise when the result or the elapsed value is
  // missing.
  switch (update.op) {
    case QzUpdateOp::UpdateCheck:
      properties.SetString("qz_update_result", result);
      break;
    case QzUpdateOp::DownloadStart:
    case QzUpdateOp::UpgrateStart:
      break;
    case QzUpdateOp::DownloadEnd:
    case QzUpdateOp::UpgrateEnd:
      if (result.empty()) QZ_RAISE("trackUpdate", "Unknown updateResultInfo info");
      properties.SetString("qz_update_result", result);
      // Only the end of an upgrade is marked as a first time.
      if (update.op == QzUpdateOp::UpgrateEnd) properties.SetBool("$is_first_time", true);
      if (!update.elapsed) QZ_RAISE("trackUpdate", "invalid elapsed info");
      properties.SetNumber("qz_elapsed", *update.elapsed);
      break;
  }
  send(QzEvent::Update, "QzEventUpdate", properties, props);
  // Like launch, login, payment and uninstall, every update asks for a flush at once.
  flushNow();
}

void QzTrackerImpl::trackAppOpenNotification(const AppOpenNotification* notification,
                                             const QzContextProperties& props) {
  static constexpr char kFunction[] = "trackAppOpenNotification";
  // A null pointer raises before anything is read through it.
  if (!notification) QZ_RAISE(kFunction, "&appOpenNotification is nullptr");
  if (notification->planID.empty()) QZ_RAISE(kFunction, "planID is emptry");
  if (notification->planType.empty()) QZ_RAISE(kFunction, "planType is emptry");
  if (notification->msgTitle.empty()) QZ_RAISE(kFunction, "msgTitle is emptry");
  Properties properties;
  properties.SetString("$sf_msg_title", notification->msgTitle);
  properties.SetString("$sf_plan_id", notification->planID);
  properties.SetString("$sf_plan_type", notification->planType);
  properties.SetBool("$is_first_time", true);
  SetIfNotEmpty(properties, "$sf_msg_content", notification->msgContent);
  SetIfNotEmpty(properties, "$sf_link_url", notification->linkUrl);
  SetIfNotEmpty(properties, "$sf_audience_id", notification->audienceId);
  SetIfNotEmpty(properties, "$sf_plan_strategy_id", notification->planStrategyId);
  SetIfNotEmpty(properties, "$sf_strategy_unit_id", notification->strategyUnitId);
  send(QzEvent::AppOpenNotification, "AppOpenNotification", properties, props);
  markPending();
}

void QzTrackerImpl::setLocale(const std::string& locale) {
  std::lock_guard<std::mutex> lock(identityLock_);
  context_.locale = locale;
  // Before init there is no Sdk. The locale is still kept, and init's localeCommonProperties picks
  // it up.
  if (Sdk::Exists()) Sdk::addCommonProperties(localeCommonProperties());
}

std::string QzTrackerImpl::getPrimaryDistinctId() {
  std::lock_guard<std::mutex> lock(identityLock_);
  // Returns a copy taken under the lock, so the caller doesn't read the field while another thread
  // writes it.
  return context_.primaryDistinctId;
}

// Null until init has run; the tracker keeps ownership of the logger.
TrackLogger* QzTrackerImpl::getTrackLogger() { return logger_.get(); }

}  // namespace vemra::tracking
