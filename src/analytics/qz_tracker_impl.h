#pragma once
// The tracker: checks each event record, turns it into properties under fixed names, adds the
// caller's context properties and hands the event to the analytics core. Safe to use from any
// thread: events only queue, and the posts run on the tracker's own sending thread.
#include <memory>
#include <mutex>
#include <string>

#include "analytics/property_value.h"
#include "analytics/qz_tracker.h"
#include "analytics/send_worker.h"
#include "analytics/tracker_context.h"

namespace vemra::tracking {

class QzTrackerImpl : public QzTracker {
 public:
  explicit QzTrackerImpl(TrackerConfig config);
  // `exeFolder` is where a "Set.ini" may redirect the identity file (normally the program's folder).
  QzTrackerImpl(TrackerConfig config, std::string exeFolder);
  // Stops the sending thread, saves the identity, makes a last, bounded attempt to deliver
  // pending records, stages the rest for the next run and closes the track log.
  ~QzTrackerImpl() override;

  // Resolves the files, loads the identity and starts the analytics core. Raises QzException.
  void init();

  void trackActivity(const QzContextProperties& props) override;
  void trackLaunch(const QzContextProperties& props) override;
  void trackLogin(const QzUserInfo& user, bool success, const std::string& reason,
                  const QzContextProperties& props) override;
  void trackClick(const QzEventClick& click, const QzContextProperties& props) override;
  void trackView(const QzEventView& view, const QzContextProperties& props) override;
  void trackCashier(const QzEventCashier& cashier, const QzContextProperties& props) override;
  void trackShare(const QzEventShare& share, const QzContextProperties& props) override;
  void trackTask(const QzEventTask& task, const QzContextProperties& props) override;
  void trackFile(const QzEventFile& file, const QzContextProperties& props) override;
  void trackOrder(const QzEventOrder& order, const QzContextProperties& props) override;
  void trackPayment(const QzEventPayment& payment, const QzContextProperties& props) override;
  void trackUninstall(const std::string& reason, const QzContextProperties& props) override;
  void trackCrash(const std::string& reason) override;
  void trackUpdate(const QzEventUpdate& update, const QzContextProperties& props) override;
  void trackAppOpenNotification(const AppOpenNotification* notification, const QzContextProperties& props) override;
  void setLocale(const std::string& locale) override;
  std::string getPrimaryDistinctId() override;
  TrackLogger* getTrackLogger() override;

  // Waits until the flushes asked for so far have run on the sending thread.
  void waitForSends();

  const TrackerContext& context() const { return context_; }
  const std::string& collectorUrl() const { return collectorUrl_; }

 private:
  using Properties = qz_analytics::PropertiesNode;

  // Adds the caller's properties for the event (they replace fixed ones) and queues the event.
  void send(QzEvent event, const char* eventName, Properties& properties, const QzContextProperties& props);
  // Asks the sending thread to post everything queued; returns at once.
  void flushNow();
  // Posts everything queued when something is pending, trying up to three times (fewer when
  // `stopping` is set).
  void flushPending(const std::atomic<bool>& stopping);
  // Notes one more pending record; the flush waits for an operation that flushes now.
  void markPending();
  // Called with identityLock_ held.
  Properties localeCommonProperties() const;

  const TrackerConfig config_;
  const std::string exeFolder_;
  std::string collectorUrl_;
  // Guards the identity in the context (ids, login state, VIP level, locale) and its file.
  mutable std::mutex identityLock_;
  TrackerContext context_;
  std::unique_ptr<NativeTrackLogger> logger_;
  // Declared last: it is stopped before anything it uses goes away.
  std::unique_ptr<SendWorker> sender_;
};

}  // namespace vemra::tracking
