/*
 * Declares the interface the application calls to report business events, and the configuration
 * its implementation starts from. Most track methods take the event's own fields alongside a
 * QzContextProperties; trackCrash takes only a reason. setLocale, getPrimaryDistinctId and
 * getTrackLogger reach the tracker's state instead of sending a record.
 */
#pragma once
// The tracker the application talks to: one operation per kind of business event.
#include <chrono>
#include <string>

#include "analytics/collector_post.h"
#include "analytics/context_properties.h"
#include "analytics/track_logger.h"
#include "analytics/tracker_types.h"

namespace vemra::tracking {

// Settings read by the implementation. Its init raises when appName, appVersion or appStore is
// empty; the other strings may stay empty.
struct TrackerConfig {
  std::string appName;
  std::string appVersion;
  std::string appStore;
  std::string dlAppId;
  std::string dlAppVersion;
  std::string logPath;  // empty: beside the identity file
  Edition edition = Edition::China;
  std::string serverUrl;  // empty: the default collector
  // How long one post to the collector may take.
  std::chrono::milliseconds postTimeout = qz_analytics::kPostTimeout;
};

// Pure interface with a virtual destructor, so an implementation can be owned and deleted through
// a QzTracker pointer.
class QzTracker {
 public:
  virtual ~QzTracker() = default;
  virtual void trackActivity(const QzContextProperties& props) = 0;
  virtual void trackLaunch(const QzContextProperties& props) = 0;
  virtual void trackLogin(const QzUserInfo& user, bool success, const std::string& reason,
                          const QzContextProperties& props) = 0;
  virtual void trackClick(const QzEventClick& click, const QzContextProperties& props) = 0;
  virtual void trackView(const QzEventView& view, const QzContextProperties& props) = 0;
  virtual void trackCashier(const QzEventCashier& cashier, const QzContextProperties& props) = 0;
  virtual void trackShare(const QzEventShare& share, const QzContextProperties& props) = 0;
  virtual void trackTask(const QzEventTask& task, const QzContextProperties& props) = 0;
  virtual void trackFile(const QzEventFile& file, const QzContextProperties& props) = 0;
  virtual void trackOrder(const QzEventOrder& order, const QzContextProperties& props) = 0;
  virtual void trackPayment(const QzEventPayment& payment, const QzContextProperties& props) = 0;
  virtual void trackUninstall(const std::string& reason, const QzContextProperties& props) = 0;
  virtual void trackCrash(const std::string& reason) = 0;
  virtual void trackUpdate(const QzEventUpdate& update, const QzContextProperties& props) = 0;
  virtual void trackAppOpenNotification(const AppOpenNotification* notification, const QzContextProperties& props) = 0;
  virtual void setLocale(const std::string& locale) = 0;
  virtual std::string getPrimaryDistinctId() = 0;
  virtual TrackLogger* getTrackLogger() = 0;
};

}  // namespace vemra::tracking
