// The demo download-link service: HTTP on 127.0.0.1 that hands out one file as the product's
// setup package, the way the maker's service does.
//
//   demo_link_service --file <package> [--port <n>] [--name <file name>]
//
// "/software/<n>" answers 302 with the package's final address "/<md5>/<file name>" (the MD5 of
// the file in lower-case hexadecimal, which the installer checks the download against); the
// package is served there for HEAD and GET, with resume ("Range: bytes=N-") and byte ranges
// ("bytes=N-M", answered 206 with Content-Range), always with a Content-Length. The package's
// detached minisign signature, the file "<package>.minisig" beside it, is served at the final
// address + ".minisig" when that file exists (404 otherwise, as for an unsigned package). Port 0 (the
// default) lets the kernel pick one. The first line on standard output is
// "listening http://127.0.0.1:<port>/software/226", so a script can read the address; one line per
// request follows on standard error. SIGTERM or SIGINT ends the service cleanly.
#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "utils/md5.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;

struct Options {
  std::string file;
  std::string name;  // the last path segment of the final address; the file's own name by default
  int port = 0;
};

int Usage(const char* message) {
  std::fprintf(stderr,
               "demo_link_service: %s\nusage: demo_link_service --file <package> [--port <n>] [--name <name>]\n",
               message);
  return 2;
}

// A name that can stand in a URL path as it is.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) {
      problem = "missing value after " + std::string(option);
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--file") {
      options.file = value;
    } else if (option == "--name") {
      options.name = value;
    } else if (option == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        problem = "bad port " + value;
        return false;
      }
      options.port = static_cast<int>(port);
    } else {
      problem = "unknown option " + std::string(option);
      return false;
    }
  }
  if (options.file.empty()) {
    problem = "no --file given";
    return false;
  }
  if (options.name.empty()) options.name = options.file.substr(options.file.rfind('/') + 1);
  if (!IsPlainName(options.name)) {
    problem = "the package name may hold only letters, digits, '.', '_' and '-': " + options.name;
    return false;
  }
  return true;
}

// The served file, held open for the life of the service.
class Package {
 public:
  explicit Package(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info {};
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = info.st_size;
    md5_ = size_ >= 0 ? Utils::FileMd5(path) : "";
  }
  ~Package() {
    if (fd_ >= 0) close(fd_);
  }
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  bool Usable() const { return size_ >= 0 && !md5_.empty(); }
  int64_t Size() const { return size_; }
  const std::string& Md5() const { return md5_; }

  // Sends up to one chunk of the bytes from `offset` on; false ends the answer.
  bool Send(size_t offset, size_t length, httplib::DataSink& sink) const {
    std::string buffer(std::min(length, kChunkBytes), '\0');
    const ssize_t got = pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
  }

 private:
  int fd_;
  int64_t size_ = -1;
  std::string md5_;
};

// The whole signature file, read once at start like the package's digest, so the two always
// describe the same bytes; nothing when the package was not signed.
std::optional<std::string> ReadSignature(const std::string& packagePath) {
  std::ifstream file(packagePath + ".minisig", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The part of the file a Range header asks for, as [first, last].
struct ByteRange {
  int64_t first = 0;
  int64_t last = -1;
};

enum class RangeAnswer {
  kWhole,          // no Range, or one we don't serve in parts (several ranges): 200 with everything
  kPart,           // 206 with Content-Range
  kUnsatisfiable,  // 416: the range starts beyond the end of the file
};

// Reads "bytes=N-", "bytes=N-M" and "bytes=-N" (the last N bytes) against a file of `size` bytes.
RangeAnswer ReadRange(const std::string& header, int64_t size, ByteRange& range) {
  static constexpr std::string_view kUnit = "bytes=";
  if (!std::string_view(header).starts_with(kUnit)) return RangeAnswer::kWhole;
  const std::string spec = header.substr(kUnit.size());
  const size_t dash = spec.find('-');
  const auto isNumber = [](const std::string& text) {
    return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), ::isdigit);
  };
  const std::string before = spec.substr(0, dash);
  const std::string after = dash == std::string::npos ? "" : spec.substr(dash + 1);
  if (dash == std::string::npos || (!before.empty() && !isNumber(before)) || (!after.empty() && !isNumber(after)) ||
      (before.empty() && after.empty())) {
    return RangeAnswer::kWhole;
  }
  if (before.empty()) {
    const int64_t tail = std::min<int64_t>(std::stoll(after), size);
    if (tail == 0) return RangeAnswer::kUnsatisfiable;
    range = {size - tail, size - 1};
    return RangeAnswer::kPart;
  }
  range.first = std::stoll(before);
  range.last = after.empty() ? size - 1 : std::min<int64_t>(std::stoll(after), size - 1);
  if (range.first >= size) return RangeAnswer::kUnsatisfiable;
  return range.first <= range.last ? RangeAnswer::kPart : RangeAnswer::kWhole;
}

void AnswerPackage(const Package& package, const httplib::Request& request, httplib::Response& response) {
  // The answer is cut here, not by httplib: its own cutting trusts a range beyond the end of the
  // file and then states a length that underflowed.
  const_cast<httplib::Request&>(request).ranges.clear();
  const int64_t size = package.Size();
  ByteRange range{0, size - 1};
  switch (ReadRange(request.get_header_value("Range"), size, range)) {
    case RangeAnswer::kUnsatisfiable:
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    case RangeAnswer::kPart:
      response.status = 206;
      response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                               "/" + std::to_string(size));
      break;
    case RangeAnswer::kWhole:
      response.status = 200;
      break;
  }
  const size_t first = static_cast<size_t>(range.first);
  response.set_content_provider(static_cast<size_t>(range.last - range.first + 1), "application/octet-stream",
                                [&package, first](size_t offset, size_t length, httplib::DataSink& sink) {
                                  return package.Send(first + offset, length, sink);
                                });
}

void Serve(httplib::Server& server, const Package& package, const std::optional<std::string>& signature,
           const std::string& finalPath) {
  server.Get(R"(/software/(\d+))", [&finalPath](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(finalPath, 302);
  });
  // httplib answers HEAD through the GET handler, with the headers and without the body.
  server.Get(finalPath, [&package](const httplib::Request& request, httplib::Response& response) {
    AnswerPackage(package, request, response);
  });
  if (signature) {
    server.Get(finalPath + ".minisig", [&signature](const httplib::Request&, httplib::Response& response) {
      response.set_content(*signature, "text/plain");
    });
  }
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    const std::string range = request.get_header_value("Range");
    std::fprintf(stderr, "%s %s%s%s -> %d\n", request.method.c_str(), request.target.c_str(), range.empty() ? "" : " ",
                 range.c_str(), response.status);
  });
}

// Blocks SIGTERM and SIGINT in every thread, so that the main thread alone takes them with sigwait.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseOptions(argc, argv, options, problem)) return Usage(problem.c_str());
  const Package package(options.file);
  if (!package.Usable()) return Usage(("can't read the package " + options.file).c_str());

  const std::optional<std::string> signature = ReadSignature(options.file);

  const sigset_t signals = StopSignals();
  httplib::Server server;
  const std::string finalPath = "/" + package.Md5() + "/" + options.name;
  Serve(server, package, signature, finalPath);
  const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1") : options.port;
  if (port <= 0 || (options.port != 0 && !server.bind_to_port("127.0.0.1", options.port))) {
    std::fprintf(stderr, "demo_link_service: can't listen on 127.0.0.1:%d\n", options.port);
    return 1;
  }
  std::printf("listening http://127.0.0.1:%d/software/226\n", port);
  std::fflush(stdout);

  std::thread listener([&server] { server.listen_after_bind(); });
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  listener.join();
  std::fprintf(stderr, "demo_link_service: stopped by signal %d\n", received);
  return 0;
}
