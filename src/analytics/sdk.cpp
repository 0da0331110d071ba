/*
 * Builds the analytics records of one process-wide core and queues them for posting. Init creates
 * the core once from a valid distinct id. Each static call takes the current core through
 * Current(), returns false or an empty value when there is none, and otherwise forwards to an
 * instance method that holds stateLock_ while it reads or changes the identity and common
 * properties. buildRecordLocked checks names and properties, merges common properties into
 * track-type records, lifts $time and $project into the record's own fields and hands the JSON
 * text to the RecordQueue. Shutdown empties the slot and closes the queue.
 */
#include "analytics/sdk.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "analytics/collector_post.h"
#include "analytics/diagnostics.h"
#include "utils/shared_slot.h"

namespace qz_analytics {

namespace {

constexpr char kLibName[] = "cpp";
constexpr char kLibVersion[] = "0.9";

// The process's core. Held by shared pointer so that a thread building a record keeps the core
// it took alive while another thread shuts it down. Never destroyed: nothing of analytics may run
// during static destruction, and a thread still at work at exit must not find the core gone.
Utils::SharedSlot<Sdk>& TheCore() {
  static auto* const core = new Utils::SharedSlot<Sdk>;
  return *core;
}

std::shared_ptr<Sdk> Current() { return TheCore().Get(); }

// Key names follow variable-name rules with '$' allowed: the first character is a letter, '$' or
// '_', and later ones may also be digits, so "$time" and "_x1" pass while "9a" fails.
bool IsKeyStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_'; }
bool IsKeyChar(char c) { return IsKeyStart(c) || (c >= '0' && c <= '9'); }

// Keeps the last `count` characters of the decimal text: LastDigits(12345, 4) gives "2345", while
// LastDigits(5, 4) stays "5".
std::string LastDigits(int64_t value, size_t count) {
  const std::string text = std::to_string(value);
  return text.size() > count ? text.substr(text.size() - count) : text;
}

// Wraps one number in a property set; a double goes in as a number, any other type (the int32_t
// overloads) as an integer.
template <typename T>
PropertiesNode SingleNumber(const std::string& key, T value) {
  PropertiesNode properties;
  if constexpr (std::is_same_v<T, double>) {
    properties.SetNumber(key, value);
  } else {
    properties.SetInteger(key, value);
  }
  return properties;
}

PropertiesNode SingleString(const std::string& key, const std::string& value) {
  PropertiesNode properties;
  properties.SetString(key, value);
  return properties;
}

}  // namespace

// Wall-clock milliseconds: tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345, with the
// sub-millisecond rest cut off.
int64_t CurrentTimeMillis() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Accepts 1 to 100 characters, the first passing IsKeyStart and every later one IsKeyChar; the
// loop stops at the first bad character, and any failure writes a diagnostic and returns false.
bool checkKeyName(const std::string& label, const std::string& key) {
  if (key.empty() || key.size() > 100) {
    WriteDiagnostic("The " + label + " is empty or too long, max length is 100\n");
    return false;
  }
  bool valid = IsKeyStart(key[0]);
  for (size_t i = 1; valid && i < key.size(); ++i) valid = IsKeyChar(key[i]);
  if (!valid) WriteDiagnostic("The " + label + " need to be a valid variable name.\n");
  return valid;
}

// Only the length is checked, 1 to 255 characters; the content may be anything.
bool checkIdString(const std::string& label, const std::string& value) {
  if (value.empty()) {
    WriteDiagnostic("The " + label + " is empty.\n");
    return false;
  }
  if (value.size() > 255) {
    WriteDiagnostic("The " + label + " is too long, max length is 255.\n");
    return false;
  }
  return true;
}

// Stops at the first bad entry. Beyond key names, only $time and $project have type rules, because
// buildRecordLocked reads them as DateTime and string.
bool checkProperties(const PropertiesNode& properties) {
  for (const auto& [key, value] : properties.entries()) {
    if (!checkKeyName("Property Key", key)) return false;
    if (key == "$time" && value.kind() != PropertyValue::kDateTime) {
      WriteDiagnostic("The property '$time' should be DateTime type.\n");
      return false;
    }
    if (key == "$project" && value.kind() != PropertyValue::kString) {
      WriteDiagnostic("The property '$project' should be String type.\n");
      return false;
    }
  }
  return true;
}

// A nine-digit text from two random parts and the clock, read back as a number: rand()%99+100 lies
// in 100..198, so its last two digits run 00..98; rand()%999+1000 gives 000..998; then come the
// last four digits of the time. With rand values 5 and 17 and a time ending in 3456,
// "05"+"017"+"3456" becomes 50173456, the leading zero dropped.
int64_t makeTrackId() {
  const std::string a = LastDigits(std::rand() % 99 + 100, 2);
  const std::string b = LastDigits(std::rand() % 999 + 1000, 3);
  const std::string c = LastDigits(CurrentTimeMillis(), 4);
  return std::strtoll((a + b + c).c_str(), nullptr, 10);
}

// Every post the queue makes uses the timeout given here, captured by the poster. $lib and
// $lib_version start the common properties, so track records carry them among their properties as
// well as in the lib object.
Sdk::Sdk(const std::string& stagingPath, const std::string& collectorUrl, const std::string& distinctId, bool isLoginId,
         std::chrono::milliseconds postTimeout)
    : distinctId_(distinctId),
      isLoginId_(isLoginId),
      queue_(std::make_unique<RecordQueue>(
          collectorUrl, stagingPath,
          [postTimeout](const std::string& url, std::string_view batch) { return post(url, batch, postTimeout); })) {
  commonProperties_.SetString("$lib", kLibName);
  commonProperties_.SetString("$lib_version", kLibVersion);
}

// Returns true whenever the id is valid, also when a core already exists, in which case the other
// arguments go unused. The random seed used by makeTrackId is set only by the call that made the
// core.
bool Sdk::Init(const std::string& stagingPath, const std::string& collectorUrl, const std::string& distinctId,
               bool isLoginId, std::chrono::milliseconds postTimeout) {
  if (!checkIdString("Distinct ID", distinctId)) return false;
  const bool made = TheCore().FillIfEmpty(
      [&] { return std::make_shared<Sdk>(stagingPath, collectorUrl, distinctId, isLoginId, postTimeout); });
  if (made) std::srand(static_cast<unsigned>(time(nullptr)));
  return true;
}

void Sdk::Shutdown() {
  // After the exchange, every static call that takes the core anew finds none and returns false.
  const std::shared_ptr<Sdk> sdk = TheCore().Exchange(nullptr);
  // Threads that took the core just before keep it alive until they are done; what they queue
  // now is dropped by the closed queue.
  if (sdk) sdk->queue_->close();
}

bool Sdk::Exists() { return Current() != nullptr; }

bool Sdk::track(const std::string& eventName, const PropertiesNode& properties) {
  const auto sdk = Current();
  return sdk && sdk->buildRecord("track", eventName, properties);
}

// Always records the event QzEventActivity; the install-source key is set before the caller's
// properties are merged in.
bool Sdk::trackWithInstallSource(const PropertiesNode& properties) {
  const auto sdk = Current();
  if (!sdk) return false;
  PropertiesNode merged;
  merged.SetString("$ios_install_source", "");
  merged.Merge(properties);
  return sdk->buildRecord("track", "QzEventActivity", merged);
}

bool Sdk::login(const std::string& loginId) {
  const auto sdk = Current();
  return sdk && sdk->loginAs(loginId);
}

bool Sdk::profileSet(const PropertiesNode& properties) {
  const auto sdk = Current();
  return sdk && sdk->buildRecord("profile_set", "", properties);
}
bool Sdk::profileSet(const std::string& key, const std::string& value) { return profileSet(SingleString(key, value)); }
bool Sdk::profileSet(const std::string& key, int32_t value) { return profileSet(SingleNumber(key, value)); }
bool Sdk::profileSet(const std::string& key, double value) { return profileSet(SingleNumber(key, value)); }

bool Sdk::profileSetOnce(const PropertiesNode& properties) {
  const auto sdk = Current();
  return sdk && sdk->buildRecord("profile_set_once", "", properties);
}
bool Sdk::profileSetOnce(const std::string& key, const std::string& value) {
  return profileSetOnce(SingleString(key, value));
}
bool Sdk::profileSetOnce(const std::string& key, int32_t value) { return profileSetOnce(SingleNumber(key, value)); }
bool Sdk::profileSetOnce(const std::string& key, double value) { return profileSetOnce(SingleNumber(key, value)); }

bool Sdk::profileIncrement(const PropertiesNode& properties) {
  const auto sdk = Current();
  return sdk && sdk->buildRecord("profile_increment", "", properties);
}
bool Sdk::profileIncrement(const std::string& key, int32_t value) { return profileIncrement(SingleNumber(key, value)); }

bool Sdk::profileAppend(const PropertiesNode& properties) {
  const auto sdk = Current();
  return sdk && sdk->buildRecord("profile_append", "", properties);
}
bool Sdk::profileAppend(const std::string& key, const std::string& value) {
  PropertiesNode properties;
  properties.SetList(key, {value});
  return profileAppend(properties);
}

void Sdk::addCommonProperties(const PropertiesNode& properties) {
  if (const auto sdk = Current()) sdk->addCommon(properties);
}

bool Sdk::flushAll() {
  const auto sdk = Current();
  return sdk && sdk->queue_->flushAll();
}

std::string Sdk::distinctId() {
  const auto sdk = Current();
  return sdk ? sdk->currentDistinctId() : std::string();
}

bool Sdk::isLoginId() {
  const auto sdk = Current();
  return sdk && sdk->currentIsLoginId();
}

void Sdk::setDistinctId(const std::string& distinctId, bool isLoginId) {
  if (const auto sdk = Current()) sdk->setIdentity(distinctId, isLoginId);
}

std::vector<std::string> Sdk::QueuedRecords() {
  const auto sdk = Current();
  return sdk ? sdk->queue_->Snapshot() : std::vector<std::string>();
}

// Records built here use the id current under the lock and carry no original id.
bool Sdk::buildRecord(const std::string& action, const std::string& eventName, const PropertiesNode& properties) {
  std::lock_guard<std::mutex> lock(stateLock_);
  return buildRecordLocked(action, eventName, properties, distinctId_, "");
}

bool Sdk::loginAs(const std::string& loginId) {
  // One step under the lock: no record of another thread goes out between the sign-up record and
  // the switch to the login id.
  std::lock_guard<std::mutex> lock(stateLock_);
  // The sign-up record goes out under the new login id with the previous id as its original id;
  // buildRecordLocked rejects it through checkIdString when that previous id is empty.
  const bool built = buildRecordLocked("track_signup", "$SignUp", PropertiesNode(), loginId, distinctId_);
  distinctId_ = loginId;
  isLoginId_ = true;
  return built;
}

void Sdk::addCommon(const PropertiesNode& properties) {
  std::lock_guard<std::mutex> lock(stateLock_);
  commonProperties_.Merge(properties);
}

std::string Sdk::currentDistinctId() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return distinctId_;
}

bool Sdk::currentIsLoginId() const {
  std::lock_guard<std::mutex> lock(stateLock_);
  return isLoginId_;
}

void Sdk::setIdentity(const std::string& distinctId, bool isLoginId) {
  std::lock_guard<std::mutex> lock(stateLock_);
  distinctId_ = distinctId;
  isLoginId_ = isLoginId;
}

// Runs with stateLock_ held, so the identity and common properties read here belong to one moment.
bool Sdk::buildRecordLocked(const std::string& action, const std::string& eventName, const PropertiesNode& properties,
                            const std::string& distinctId, const std::string& originalId) {
  if (!checkProperties(properties)) return false;
  if (action == "track" && !checkKeyName("Event Name", eventName)) return false;
  if (action == "track_signup" && !checkIdString("Original ID", originalId)) return false;

  PropertiesNode merged;
  // find matches both "track" and "track_signup", so common properties go into events and sign-ups
  // but not into profile records; the caller's properties are merged after them.
  if (action.find("track") != std::string::npos) merged.Merge(commonProperties_);
  merged.Merge(properties);

  // A $time of DateTime kind replaces the clock, e.g. seconds 12 and milliseconds 345 give 12345.
  // The key is removed either way; a $time of another kind, which can come only from common
  // properties since checkProperties rejects it in the caller's, leaves the clock time.
  int64_t time = CurrentTimeMillis();
  if (const PropertyValue* given = merged.Find("$time")) {
    if (const DateTime* moment = given->get_if<DateTime>()) time = moment->seconds * 1000 + moment->milliseconds;
    merged.Remove("$time");
  }
  // $project likewise moves to the record's top-level project field, which is written only when
  // its text is not empty.
  std::string project;
  if (const PropertyValue* given = merged.Find("$project")) {
    if (const std::string* text = given->get_if<std::string>()) project = *text;
    merged.Remove("$project");
  }
  if (isLoginId_) merged.SetBool("$is_login_id", true);

  utils::ObjectNode lib;
  lib.SetValue("$lib", PropertyValue(std::string(kLibName)));
  lib.SetValue("$lib_method", PropertyValue(std::string("code")));
  lib.SetValue("$lib_version", PropertyValue(std::string(kLibVersion)));

  utils::ObjectNode record;
  record.SetValue("type", PropertyValue(action));
  record.SetValue("time", PropertyValue(time));
  record.SetValue("distinct_id", PropertyValue(distinctId));
  record.SetValue("properties", PropertyValue(std::make_shared<const utils::ObjectNode>(merged)));
  record.SetValue("lib", PropertyValue(std::make_shared<const utils::ObjectNode>(lib)));
  record.SetValue("_track_id", PropertyValue(makeTrackId()));
  if (!project.empty()) record.SetValue("project", PropertyValue(project));
  // Profile actions carry no event name, and only sign-ups carry original_id.
  if (action == "track" || action == "track_signup") record.SetValue("event", PropertyValue(eventName));
  if (action == "track_signup") record.SetValue("original_id", PropertyValue(originalId));

  // The queue may drop its oldest record when full, or this one when already closed; the call
  // still returns true.
  queue_->send(record.ToJson());
  return true;
}

}  // namespace qz_analytics

