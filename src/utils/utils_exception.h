#pragma once
// The one exception type of the Utils library. Only pipe and child-process creation throw it;
// every other Utils function reports failure through its result. Callers catch std::exception
// and turn the failure into their own status code; the system's error, when there was one, says
// why (a package on a file system mounted noexec, a script whose interpreter is missing).
#include <cstring>
#include <exception>
#include <string>

namespace Utils {

class Exception : public std::exception {
 public:
  // `error`: the errno value behind the failure; 0 when the failure was no system call's (an
  // empty command line, a line too long).
  explicit Exception(int error = 0) : error_(error), text_(error != 0 ? std::strerror(error) : "") {}
  int Error() const { return error_; }
  // The system's text for the error ("Permission denied"), empty without one.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int error_;
  std::string text_;
};

}  // namespace Utils
