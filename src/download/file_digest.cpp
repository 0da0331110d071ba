#include "download/file_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

namespace {

constexpr size_t kReadBlockBytes = 1024 * 1024;

// Blocks read ahead of the second digest: slack that lets either digest run on when the other
// is held up for a moment, rather than the two taking turns block by block.
constexpr size_t kSideBlocks = 4;

// Hashes the blocks it is handed, in order, on a worker of its own while the caller hashes the
// same blocks with another digest, so that two digests of one stream take about as long as the
// slower of them rather than both together. Without a worker (the system refused a thread) it
// hashes each block on the caller's thread instead.
class SideDigest {
 public:
  explicit SideDigest(DigestKind kind) : digest_(kind) {
    worker_.Start(this, "digest2", [](void* self) { static_cast<SideDigest*>(self)->Work(); });
    threaded_ = worker_.Resume();
  }
  // Drops the blocks not yet hashed.
  ~SideDigest() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.Join();
  }
  SideDigest(const SideDigest&) = delete;
  SideDigest& operator=(const SideDigest&) = delete;

  // Queues a block, which must stay as it is until it is hashed (see WaitUntilPending).
  void Hand(const unsigned char* data, size_t length) {
    if (!threaded_) {
      digest_.Update(data, length);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back({data, length});
    }
    changed_.notify_all();
  }
  // Waits until at most `count` blocks are still queued: every block handed over before those is
  // hashed, and its memory free for the next read.
  void WaitUntilPending(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return blocks_.size() <= count; });
  }
  // After WaitUntilPending(0).
  std::string HexDigest() { return digest_.HexDigest(); }

 private:
  struct Block {
    const unsigned char* data;
    size_t length;
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !blocks_.empty() || stopping_; });
      if (stopping_) return;
      const Block block = blocks_.front();
      lock.unlock();
      digest_.Update(block.data, block.length);
      lock.lock();
      blocks_.pop_front();
      changed_.notify_all();
    }
  }

  StreamDigest digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> blocks_;
  bool stopping_ = false;
  bool threaded_ = false;
  Utils::Thread worker_;
};

}  // namespace

int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

FollowingDigest::~FollowingDigest() { Cancel(); }

void FollowingDigest::Begin(const std::vector<int>& files, const std::vector<int64_t>& existing, DigestKind kind,
                            bool alsoBlake2b) {
  Cancel();
  {
    std::lock_guard lock(mutex_);
    files_.clear();
    kind_ = kind;
    alsoBlake2b_ = alsoBlake2b;
    for (size_t i = 0; i < files.size(); ++i) {
      // A copy of its own: the writer closes its descriptor when it is done, the hash may still run.
      Utils::UniqueFd copy(files[i] >= 0 ? fcntl(files[i], F_DUPFD_CLOEXEC, 3) : -1);
      files_.push_back({std::move(copy), std::max<int64_t>(0, existing[i]), false});
    }
    cancelled_ = false;
    failed_ = false;
    wantedFile_ = 0;
    wantedLength_ = 0;
    digest_.clear();
    blake2b_.clear();
  }
  worker_ = std::make_unique<Utils::Thread>();
  worker_->Start(this, "digest", &FollowingDigest::HashFun);
  if (!worker_->Resume()) worker_.reset();
}

void FollowingDigest::Grown(size_t index, int64_t length) {
  {
    std::lock_guard lock(mutex_);
    if (index >= files_.size() || length <= files_[index].length) return;
    files_[index].length = length;
    if (index != wantedFile_ || length < wantedLength_) return;
  }
  changed_.notify_all();
}

void FollowingDigest::Completed(size_t index, int64_t length) {
  {
    std::lock_guard lock(mutex_);
    if (index >= files_.size()) return;
    files_[index].length = length;
    files_[index].complete = true;
  }
  changed_.notify_all();
}

std::string FollowingDigest::Finish() {
  if (!worker_) return {};
  bool finished = false;
  {
    std::lock_guard lock(mutex_);
    // Only a stream whose every file is finished can be hashed to its end.
    finished = std::all_of(files_.begin(), files_.end(), [](const File& file) { return file.complete; });
    if (!finished) failed_ = true;
  }
  Stop(!finished);
  std::lock_guard lock(mutex_);
  return failed_ ? std::string() : digest_;
}

std::string FollowingDigest::Blake2b512() const {
  std::lock_guard lock(mutex_);
  return failed_ ? std::string() : blake2b_;
}

void FollowingDigest::Cancel() {
  if (worker_) Stop(true);
}

void FollowingDigest::Stop(bool cancel) {
  {
    std::lock_guard lock(mutex_);
    if (cancel) cancelled_ = true;
  }
  changed_.notify_all();
  worker_->Join();
  worker_.reset();
  std::lock_guard lock(mutex_);
  for (File& file : files_) file.fd.Reset();
}

void FollowingDigest::HashFun(void* self) { static_cast<FollowingDigest*>(self)->Hash(); }

void FollowingDigest::Hash() {
  std::unique_lock lock(mutex_);
  StreamDigest digest(kind_);
  // The buffers outlive the second digest, which may still be reading one when it is dropped.
  std::vector<std::vector<unsigned char>> buffers(alsoBlake2b_ ? kSideBlocks : 1,
                                                  std::vector<unsigned char>(kReadBlockBytes));
  size_t next = 0;
  std::optional<SideDigest> blake2b;
  if (alsoBlake2b_) blake2b.emplace(DigestKind::kBlake2b512);
  size_t index = 0;
  int64_t offset = 0;
  bool failed = false;
  while (index < files_.size()) {
    wantedFile_ = index;
    wantedLength_ = offset + static_cast<int64_t>(kReadBlockBytes);
    changed_.wait(lock, [&] {
      const File& file = files_[index];
      return cancelled_ || file.complete || file.length >= wantedLength_;
    });
    if (cancelled_) break;
    if (files_[index].complete && files_[index].length <= offset) {
      ++index;
      offset = 0;
      continue;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(files_[index].length - offset, kReadBlockBytes));
    // Closed only by Stop, after this worker has ended.
    const int fd = files_[index].fd.Get();
    lock.unlock();
    std::vector<unsigned char>& buffer = buffers[next];
    next = (next + 1) % buffers.size();
    // The buffer about to be read into was handed over buffers.size() blocks ago.
    if (blake2b) blake2b->WaitUntilPending(buffers.size() - 1);
    ssize_t got = -1;
    if (fd >= 0) {
      do {
        got = pread(fd, buffer.data(), want, offset);
      } while (got < 0 && errno == EINTR);
    }
    if (got > 0) {
      if (blake2b) blake2b->Hand(buffer.data(), static_cast<size_t>(got));
      digest.Update(buffer.data(), static_cast<size_t>(got));
      offset += got;
    }
    lock.lock();
    if (got <= 0) {
      failed = true;
      break;
    }
  }
  if (!cancelled_ && !failed) {
    digest_ = digest.HexDigest();
    if (blake2b) {
      blake2b->WaitUntilPending(0);
      blake2b_ = blake2b->HexDigest();
    }
  }
  failed_ = failed_ || failed || cancelled_;
}
