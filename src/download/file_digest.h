#pragma once
// The digest (MD5 or SHA-256) of a download, taken while it is written: a worker of its own reads the files behind
// their writers (from the page cache) and hashes them as one stream, so checking a finished
// download costs almost nothing and gives exactly the digest of the finished file. Bytes already
// on disk when a download resumes are hashed first. The files are read through copies of the
// writers' own descriptors, never found again by name: whoever can write the install folder may
// rename a file away and put another in its place while it is hashed, and the digest must still
// be the one of the bytes the writer wrote. When a signature is to be checked, the same
// read also feeds the BLAKE2b-512 that a pre-hashed signature covers, hashed beside the first
// digest on a second worker, so the check needs no second read and adds no time of its own.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/package_digest.h"
#include "utils/thread.h"
#include "utils/unique_fd.h"

class FollowingDigest {
 public:
  FollowingDigest() = default;
  ~FollowingDigest();  // Cancel
  FollowingDigest(const FollowingDigest&) = delete;
  FollowingDigest& operator=(const FollowingDigest&) = delete;

  // Starts hashing these files in order, as one stream: each given by a readable descriptor of its
  // writer (copied here; -1 for a file that could not be opened, which fails the digest), each
  // already holding `existing` bytes and only ever appended to. With `alsoBlake2b`, the BLAKE2b-512
  // of the same stream is taken too. Cancels what ran before.
  void Begin(const std::vector<int>& files, const std::vector<int64_t>& existing,
             DigestKind kind = DigestKind::kMd5, bool alsoBlake2b = false);
  // File `index` now holds `length` bytes, all of them readable.
  void Grown(size_t index, int64_t length);
  // File `index` is finished at `length` bytes.
  void Completed(size_t index, int64_t length);
  // Waits until every file is hashed to its finished length. The digest (lower-case hexadecimal),
  // or empty when a read failed or a file was never finished.
  std::string Finish();
  // After Finish: the BLAKE2b-512 of the stream (lower-case hexadecimal), or empty when it was not
  // asked for, a read failed or a file was never finished.
  std::string Blake2b512() const;
  // Stops without a digest.
  void Cancel();

 private:
  struct File {
    Utils::UniqueFd fd;  // a copy of the writer's, closed when hashing ends
    int64_t length = 0;
    bool complete = false;
  };
  static void HashFun(void* self);
  void Hash();
  // Waits for the worker and closes the files.
  void Stop(bool cancel);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<File> files_;
  DigestKind kind_ = DigestKind::kMd5;
  bool alsoBlake2b_ = false;
  // Where the worker waits: file and length it needs before it reads again. Writers wake it only
  // then, so it reads large blocks instead of chasing every small write.
  size_t wantedFile_ = 0;
  int64_t wantedLength_ = 0;
  bool cancelled_ = false;
  bool failed_ = false;
  std::string digest_;
  std::string blake2b_;
  std::unique_ptr<Utils::Thread> worker_;
};

// The size of the plain file at `path`, or -1 when there is none. A symbolic link counts as none:
// what it names is not a file the download wrote. Never opens the path.
int64_t FileSize(const std::string& path);
