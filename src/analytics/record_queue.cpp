#include "analytics/record_queue.h"

#include <fstream>

#include "analytics/diagnostics.h"
#include "utils/ini_file.h"
#include "utils/special_folders.h"

namespace qz_analytics {

namespace {

bool LooksLikeRecord(const std::string& line) { return !line.empty() && line.front() == '{' && line.back() == '}'; }

std::string JoinLines(std::deque<std::string>::const_iterator begin, std::deque<std::string>::const_iterator end) {
  std::string text;
  for (auto it = begin; it != end; ++it) {
    text += *it;
    text += '\n';
  }
  return text;
}

}  // namespace

RecordQueue::RecordQueue(std::string collectorUrl, std::string stagingPath, Poster poster)
    : collectorUrl_(std::move(collectorUrl)), stagingPath_(std::move(stagingPath)), poster_(std::move(poster)) {}

void RecordQueue::send(std::string record) {
  std::lock_guard<std::mutex> lock(recordsLock_);
  if (closed_) return;
  records_.push_back(std::move(record));
  if (records_.size() > kCapacity) {
    records_.pop_front();
    // The dropped record may be a restored one; the staging file forgets it at its next rewrite.
    if (restoredInQueue_ > 0) --restoredInQueue_;
  }
}

bool RecordQueue::flushBatch() {
  loadStaged();
  std::lock_guard<std::mutex> sending(sendLock_);
  std::vector<std::string> batch;
  size_t restoredInBatch = 0;
  {
    std::lock_guard<std::mutex> lock(recordsLock_);
    // A closed queue's records are in the staging file; posting them too would send them twice.
    if (closed_) return false;
    const size_t count = std::min(records_.size(), kBatchSize);
    if (count == 0) return true;
    batch.assign(std::make_move_iterator(records_.begin()), std::make_move_iterator(records_.begin() + count));
    records_.erase(records_.begin(), records_.begin() + count);
    restoredInBatch = std::min(count, restoredInQueue_);
    restoredInQueue_ -= restoredInBatch;
  }

  std::string body = "[";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i) body += ',';
    body += batch[i];
  }
  body += ']';

  const bool accepted = poster_(collectorUrl_, body);
  std::lock_guard<std::mutex> lock(recordsLock_);
  if (accepted) {
    // Only now may the staging file let go of the restored records: until the collector took
    // them, they are safe there whatever happens to this process.
    if (restoredInBatch > 0) rewriteStagingLocked();
    return true;
  }
  // Records queued while the post ran keep their places; the batch gets back what still fits,
  // its newest records first, so a long outage keeps the most recent events. The restored records
  // lead the batch, so those put back are again the front of the queue.
  const size_t free = kCapacity - std::min(kCapacity, records_.size());
  const size_t keep = std::min(batch.size(), free);
  const size_t firstKept = batch.size() - keep;
  records_.insert(records_.begin(), std::make_move_iterator(batch.end() - keep), std::make_move_iterator(batch.end()));
  if (restoredInBatch > firstKept) restoredInQueue_ += restoredInBatch - firstKept;
  return false;
}

bool RecordQueue::flushAll() {
  loadStaged();
  while (size() != 0) {
    if (!flushBatch()) return false;
  }
  return true;
}

void RecordQueue::loadStaged() {
  std::lock_guard<std::mutex> lock(recordsLock_);
  loadStagedLocked();
}

void RecordQueue::loadStagedLocked() {
  if (!staged_) return;
  staged_ = false;
  if (stagingPath_.empty()) return;
  const size_t free = kCapacity - std::min(kCapacity, records_.size());
  std::ifstream file(stagingPath_, std::ios::binary);
  if (!file.is_open()) return;
  std::deque<std::string> restored;
  size_t lines = 0;
  std::string line;
  while (std::getline(file, line)) {
    ++lines;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!LooksLikeRecord(line)) continue;
    restored.push_back(std::move(line));
    if (restored.size() > free) restored.pop_front();
  }
  records_.insert(records_.begin(), std::make_move_iterator(restored.begin()), std::make_move_iterator(restored.end()));
  restoredInQueue_ = restored.size();
  // The file keeps the restored records until they are delivered; lines that were no records, or
  // records that found no room, are dropped from it now so that it holds exactly what is queued.
  if (lines != restored.size()) rewriteStagingLocked();
}

void RecordQueue::rewriteStagingLocked() {
  writeStaging(JoinLines(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(restoredInQueue_)));
}

void RecordQueue::writeStaging(const std::string& text) {
  if (stagingPath_.empty()) return;
  if (!Utils::WriteFileAtomically(stagingPath_, text)) CheckDataFolder(Utils::FolderOf(stagingPath_));
}

void RecordQueue::close() {
  // A post in flight holds records that are in neither the queue nor the file; wait for it, so
  // that what it could not deliver is put back before the queue is written out.
  std::lock_guard<std::mutex> sending(sendLock_);
  std::lock_guard<std::mutex> lock(recordsLock_);
  if (closed_) return;
  loadStagedLocked();
  closed_ = true;
  writeStaging(JoinLines(records_.begin(), records_.end()));
}

std::vector<std::string> RecordQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(recordsLock_);
  return {records_.begin(), records_.end()};
}

size_t RecordQueue::size() const {
  std::lock_guard<std::mutex> lock(recordsLock_);
  return records_.size();
}

}  // namespace qz_analytics
