#pragma once
// Keeps a second installer of the same user from running at the same time. The lock is an
// exclusive flock on "D1A547DB89C0BC61_<name>.lock" in the user's temporary folder (with the user
// id in the name where that folder is shared, see UserTempPath); the kernel drops it when the
// holder ends in any way, a crash included, so a dead installer never blocks the next one.
//
//   Utils::SingleInstanceMutex instance("Installer_lumetravox");
//   instance.Acquire();
//   if (instance.HeldElsewhere()) return -1;     // another installer runs
//   if (!instance.IsHeld()) ... instance.Problem() says why the lock can't be had at all
#include <string>
#include <utility>

namespace Utils {

class SingleInstanceMutex {
 public:
  explicit SingleInstanceMutex(std::string name) : name_(std::move(name)) {}
  ~SingleInstanceMutex() { Release(); }
  SingleInstanceMutex(const SingleInstanceMutex&) = delete;
  SingleInstanceMutex& operator=(const SingleInstanceMutex&) = delete;

  // Takes the lock without waiting. Does nothing when it is already held. When another process
  // holds it, or the lock file can't be opened or isn't fit to lock, the handle stays empty.
  void Acquire();
  bool IsHeld() const { return handle_ >= 0; }
  // After an Acquire that left the handle empty: true when another process holds the lock.
  bool HeldElsewhere() const { return heldElsewhere_; }
  // After an Acquire that left the handle empty for any other reason: one sentence for the user
  // that names the lock file and says what is wrong with it (a link, another user's file, a file
  // others can open, a folder that can't be written). Another user's file in a shared folder
  // would otherwise read as an installer that is always running. Empty otherwise.
  const std::string& Problem() const { return problem_; }
  int Handle() const { return handle_; }  // -1 when not held
  // Gives the lock up. The file stays: removing it could let two processes lock different files.
  void Release();

  // The lock file's path for this name.
  std::string LockPath() const;

 private:
  void Refuse(const std::string& path, const std::string& why);

  std::string name_;
  int handle_ = -1;
  bool heldElsewhere_ = false;
  std::string problem_;
};

}  // namespace Utils
