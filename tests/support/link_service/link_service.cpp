/*
 * Serves a download link, its package and the package's signature on a loopback port the kernel
 * picks, misbehaving as the test's faults ask. The link redirects to a path named by the file's
 * digest or serves the file itself; the package handler answers HEAD and ranged GETs, and SendNext
 * streams the body chunk by chunk through httplib's content provider. Everything the test sets
 * (file, digests, faults) and everything the handlers report (requests, bytes sent, stalls) sits
 * behind one mutex, with one condition variable notified on each change. Handlers copy the faults
 * when a request arrives, so SetFaults affects later requests only. ReleaseStalls,
 * DropActiveTransfers and the destructor wake the waiting handlers.
 */
#include "link_service/link_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "download/package_digest.h"
#include "utils/md5.h"

namespace testsupport {

namespace {

// Chunk size for transfers without a rate limit.
constexpr size_t kChunkBytes = 64 * 1024;
// Throttled transfers send one chunk per tick.
constexpr auto kThrottleTick = std::chrono::milliseconds(50);

int64_t SizeOf(const std::string& path) {
  struct stat info {};
  // -1 means the file is missing or unreadable; the handlers answer 404 on it.
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// N of "bytes=N-..." (0 without a range).
int64_t RangeStart(const std::string& header) {
  if (header.rfind("bytes=", 0) != 0) return 0;
  // atoll stops at the dash, so "bytes=1000-" gives 1000; unparsable digits give 0, which counts
  // as the start of the file.
  return std::atoll(header.c_str() + 6);
}

// "bytes=N-" or "bytes=N-M" -> [first, last] within a file of `total` bytes.
bool ParseRange(const std::string& header, int64_t total, int64_t& first, int64_t& last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const std::string spec = header.substr(6);
  const size_t dash = spec.find('-');
  // A suffix range such as "bytes=-500" has its dash at 0 and is refused, which the caller answers
  // with 416.
  if (dash == std::string::npos || dash == 0) return false;
  first = std::stoll(spec.substr(0, dash));
  // An open end runs to the last byte and an end past the file is cut to it: "bytes=10-99999" on a
  // 100-byte file gives [10, 99].
  last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : total - 1;
  last = std::min(last, total - 1);
  // A start at or past the end fails: "bytes=100-" on 100 bytes gives last 99 below first 100.
  return first <= last;
}

// Hexadecimal digits of the same length as `digest` that are not it.
std::string OtherDigits(const std::string& digest) {
  std::string other(digest.size(), '0');
  // The digits cycle 0 to f over the length; for 32 or 64 digits that cycle's reverse differs from
  // it, so one of the two is never the digest.
  for (size_t i = 0; i < other.size(); ++i) other[i] = "0123456789abcdef"[i % 16];
  if (other == digest) std::reverse(other.begin(), other.end());
  return other;
}

// `length` bytes of the file at `offset`; empty when they can't all be read.
std::string ReadBytes(const std::string& path, int64_t offset, int64_t length) {
  // A short read, such as an offset past the file's end, returns nothing rather than partial
  // bytes.
  std::string bytes(static_cast<size_t>(length), '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t got = pread(fd, bytes.data(), bytes.size(), offset);
  close(fd);
  return got == length ? bytes : std::string();
}

std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  // 15 window bits plus 16: the gzip wrapper rather than zlib's own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound leaves room for the whole output, so a single Z_FINISH call must end the stream;
  // any other outcome returns empty.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  // total_out trims the buffer to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done ? out : std::string();
}

}  // namespace

// The catch-all route is added last so the link and .minisig routes get their requests first.
LinkService::LinkService() : server_(std::make_unique<httplib::Server>()) {
  server_->Get("/software/226",
               [this](const httplib::Request& request, httplib::Response& response) { HandleLink(request, response); });
  server_->Get(R"(/.+\.minisig)", [this](const httplib::Request& request, httplib::Response& response) {
    HandleSignature(request, response);
  });
  server_->Get(R"(/.+)", [this](const httplib::Request& request, httplib::Response& response) {
    HandlePackage(request, response);
  });
  // A non-positive result means no port could be bound.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("link service can't bind");
  // The server listens on its own thread; the constructor waits for it to run so Url and the other
  // addresses work as soon as it returns.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LinkService::~LinkService() {
  {
    std::lock_guard lock(mutex_);
    // Setting stopping_ under the lock, then notifying, frees stalled HEADs and every waiting
    // SendNext, so stop and join aren't held up by them.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();
}

void LinkService::ServeFile(const std::string& path, const std::string& name) {
  // Both digests are computed outside the lock, since they read the whole file, and the four
  // fields are then replaced together.
  const std::string md5 = Utils::FileMd5(path);
  const std::string sha256 = FileDigest(path, DigestKind::kSha256);
  std::lock_guard lock(mutex_);
  filePath_ = path;
  name_ = name;
  md5_ = md5;
  sha256_ = sha256;
}

void LinkService::ServeSignature(const std::string& path) {
  std::lock_guard lock(mutex_);
  signaturePath_ = path;
}

void LinkService::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  // Faulty GETs are counted afresh from each SetFaults.
  packageGets_ = 0;
}

void LinkService::ReleaseStalls() {
  {
    std::lock_guard lock(mutex_);
    // The flag is never cleared here, so any stall that begins afterwards passes at once.
    stallsReleased_ = true;
  }
  changed_.notify_all();
}

void LinkService::DropActiveTransfers() {
  {
    std::lock_guard lock(mutex_);
    // Transfers and stalled HEADs remember the generation they started under; bumping it ends
    // them, cutting their connections, while later requests run normally.
    ++generation_;
  }
  changed_.notify_all();
}

std::string LinkService::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string LinkService::Url() const { return Origin() + "/software/226"; }
std::string LinkService::PackageUrl() const { return Origin() + PackagePath(); }

std::string LinkService::FileMd5() const {
  std::lock_guard lock(mutex_);
  return md5_;
}

std::string LinkService::FileSha256() const {
  std::lock_guard lock(mutex_);
  return sha256_;
}

std::string LinkService::PackagePath() const {
  std::lock_guard lock(mutex_);
  // The segment is the SHA-256 when sha256Segment is set, else the MD5; kMissing leaves the switch
  // for the "/packages/<name>" path.
  const std::string& digest = faults_.sha256Segment ? sha256_ : md5_;
  switch (faults_.md5) {
    case Md5Segment::kCorrect:
      return "/" + digest + "/" + name_;
    case Md5Segment::kUpperCase: {
      std::string upper = digest;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      return "/" + upper + "/" + name_;
    }
    case Md5Segment::kWrong:
      return "/" + OtherDigits(digest) + "/" + name_;
    case Md5Segment::kMissing:
      break;
  }
  return "/packages/" + name_;
}

std::vector<LinkService::Request> LinkService::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LinkService::CountRequests(const std::string& method) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const Request& request) { return request.method == method; }));
}

bool LinkService::WaitForBytesSent(int64_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return bytesSent_ >= bytes; });
}

bool LinkService::WaitForStall(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stalled_ > 0; });
}

void LinkService::HandleLink(const httplib::Request& request, httplib::Response& response) {
  {
    std::lock_guard lock(mutex_);
    if (faults_.linkStatus != 200) {
      // A 200 link is recorded by HandlePackage instead, so each request appears once.
      requests_.push_back({request.method, request.target, request.get_header_value("Range")});
    }
    // The redirect loop wins over any link status.
    if (faults_.redirectLoop) {
      response.set_redirect("/software/226", 302);
      return;
    }
    // Any status other than 302 and 200 is answered as given, with a short body.
    if (faults_.linkStatus != 302 && faults_.linkStatus != 200) {
      response.status = faults_.linkStatus;
      response.set_content("failed on purpose", "text/plain");
      return;
    }
    if (!faults_.redirectTo.empty()) {
      response.set_redirect(faults_.redirectTo, 302);
      return;
    }
  }
  // The status is read again under a fresh lock because HandlePackage and PackagePath take the
  // same mutex, which can't be locked twice by one thread.
  if (CurrentLinkStatus() == 200) {
    // The link hands out the package itself, naming no digest (the request is recorded there).
    HandlePackage(request, response);
    return;
  }
  response.set_redirect(PackagePath(), 302);
}

int LinkService::CurrentLinkStatus() const {
  std::lock_guard lock(mutex_);
  return faults_.linkStatus;
}

void LinkService::HandleSignature(const httplib::Request& request, httplib::Response& response) {
  std::string path;
  // Only the signature beside the current package path is served; any other .minisig path, or no
  // signature set, gets 404. PackagePath locks on its own, so it runs before the block.
  const bool beside = request.path == PackagePath() + ".minisig";
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.target, request.get_header_value("Range")});
    if (beside) path = signaturePath_;
  }
  const int64_t size = path.empty() ? -1 : SizeOf(path);
  if (size < 0) {
    response.status = 404;
    return;
  }
  response.set_content(ReadBytes(path, 0, size), "text/plain");
}

void LinkService::HandlePackage(const httplib::Request& request, httplib::Response& response) {
  const bool head = request.method == "HEAD";
  Faults faults;
  std::string path;
  bool faulty = false;
  int generation = 0;
  {
    std::lock_guard lock(mutex_);
    // The generation is taken with the request so a later DropActiveTransfers ends this transfer.
    generation = generation_;
    requests_.push_back({request.method, request.target, request.get_header_value("Range")});
    faults = faults_;
    path = filePath_;
    if (!head && RangeStart(request.get_header_value("Range")) >= faults.faultyFromOffset) {
      // Only GETs whose range starts at or past faultyFromOffset count. A negative faultyGets
      // makes each such GET faulty; otherwise just the first faultyGets after SetFaults are, so
      // with 2 the third gets count 3 and is served normally.
      faulty = faults.faultyGets < 0 || ++packageGets_ <= faults.faultyGets;
    }
  }
  // The answer is built here alone: httplib must not cut ranges out of it on its own.
  const_cast<httplib::Request&>(request).ranges.clear();

  const int64_t total = SizeOf(path);
  if (total < 0) {
    response.status = 404;
    return;
  }
  if (head) {
    // A stalled HEAD waits with no response set until release, a drop or shutdown.
    if (faults.stallHeads) {
      std::unique_lock lock(mutex_);
      ++stalled_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || stallsReleased_ || generation_ != generation; });
      --stalled_;
      return;
    }
    if (faults.headStatus != 200) {
      response.status = faults.headStatus;
    } else if (!faults.headStatesLength) {
      // Without headStatesLength the HEAD answer is chunked, so it states no Content-Length.
      response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        sink.done();
        return true;
      });
    } else {
      // The provider announces the file's size as the length yet sends nothing, as a HEAD answer
      // needs.
      response.set_content_provider(static_cast<size_t>(total), "application/octet-stream",
                                    [](size_t, size_t, httplib::DataSink&) { return true; });
    }
    return;
  }
  // A faulty GET with a failing status fails before its range is looked at.
  if (faulty && faults.getStatus != 200) {
    response.status = faults.getStatus;
    response.set_content("failed on purpose", "text/plain");
    return;
  }

  int64_t first = 0;
  int64_t last = total - 1;
  const std::string range = request.get_header_value("Range");
  // Without honourRanges a Range header is ignored and the whole file goes out as 200.
  if (faults.honourRanges && !range.empty()) {
    if (!ParseRange(range, total, first, last)) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(total));
      return;
    }
    response.status = 206;
    // shortBy cuts the end but keeps at least one byte, and the Content-Range reports the
    // shortened span: 0-99 with shortBy 30 becomes 0-69.
    if (faulty && faults.shortBy > 0) last = std::max(first, last - faults.shortBy);
    if (faulty && faults.shiftRangeBy != 0) {
      const int64_t length = last - first + 1;
      // The shift keeps the length where the file allows: 100-199 of 1000 shifted by -50 becomes
      // 50-149; the start is clamped into the file and the end to its last byte.
      first = std::clamp<int64_t>(first + faults.shiftRangeBy, 0, total - 1);
      last = std::min(first + length - 1, total - 1);
    }
    response.set_header("Content-Range",
                        "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(total));
  } else {
    response.status = 200;
    // Here shortBy makes the 200 body shorter than the file.
    if (faulty && faults.shortBy > 0) last = std::max(first, last - faults.shortBy);
  }
  // The gzip answer reads the whole span at once, so the drop, stall and rate faults don't apply
  // to it.
  if (faults.gzipWhenAsked && request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(Gzip(ReadBytes(path, first, last - first + 1)), "application/octet-stream");
    return;
  }
  Transfer transfer;
  transfer.path = path;
  transfer.first = first;
  // Drop and stall points apply to faulty GETs only; the rate applies to every GET.
  transfer.dropAfter = faulty ? faults.dropAfterBytes : -1;
  transfer.stallAfter = faulty ? faults.stallAfterBytes : -1;
  transfer.rate = faults.bytesPerSecond;
  transfer.generation = generation;
  // httplib calls the provider again and again with the bytes already sent as its offset; a false
  // return ends the connection.
  response.set_content_provider(static_cast<size_t>(last - first + 1), "application/octet-stream",
                                [this, transfer](size_t offset, size_t length, httplib::DataSink& sink) {
                                  return SendNext(transfer, static_cast<int64_t>(offset), length, sink);
                                });
}

bool LinkService::SendNext(const Transfer& transfer, int64_t sent, size_t length, httplib::DataSink& sink) {
  // dropped reads shared state, so it is only called with mutex_ held, including as a wait
  // predicate.
  const auto dropped = [&] { return stopping_ || generation_ != transfer.generation; };
  {
    std::lock_guard lock(mutex_);
    if (dropped()) return false;
  }
  // Chunks are trimmed to end at the drop point, so the connection is cut after exactly dropAfter
  // bytes.
  if (transfer.dropAfter >= 0 && sent >= transfer.dropAfter) return false;
  // Chunks also end at the stall point; once stalls are released, later calls pass straight on.
  if (transfer.stallAfter >= 0 && sent >= transfer.stallAfter) {
    std::unique_lock lock(mutex_);
    ++stalled_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return dropped() || stallsReleased_; });
    --stalled_;
    if (dropped()) return false;
  }
  // A slow line sends one tick's worth of bytes per tick.
  int64_t chunk = std::min<int64_t>(
      static_cast<int64_t>(length),
      transfer.rate > 0 ? std::max<int64_t>(1, transfer.rate * kThrottleTick.count() / 1000) : kChunkBytes);
  // With a rate, a chunk is one tick's share, at least 1 byte: 20000 bytes per second gives 1000
  // per tick; without one, 64 KiB. Either is capped at what remains and trimmed to end at the drop
  // or stall point.
  if (transfer.dropAfter >= 0) chunk = std::min(chunk, transfer.dropAfter - sent);
  if (transfer.stallAfter >= 0 && sent < transfer.stallAfter) chunk = std::min(chunk, transfer.stallAfter - sent);
  if (transfer.rate > 0) {
    std::unique_lock lock(mutex_);
    // The tick is waited out in full unless the transfer is dropped, in which case wait_for
    // returns true and the transfer ends.
    if (changed_.wait_for(lock, kThrottleTick, dropped)) return false;
  }
  std::vector<char> buffer(static_cast<size_t>(chunk));
  // The file is reopened for each chunk and read at first plus sent, so transfers share nothing
  // but the path.
  const int fd = open(transfer.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = pread(fd, buffer.data(), buffer.size(), transfer.first + sent);
  close(fd);
  // A read of nothing, as when the file shrank, or a failed write to the client ends the transfer.
  if (got <= 0 || !sink.write(buffer.data(), static_cast<size_t>(got))) return false;
  {
    std::lock_guard lock(mutex_);
    // bytesSent_ totals all transfers and nothing here resets it, so WaitForBytesSent counts from
    // the service's start.
    bytesSent_ += got;
  }
  changed_.notify_all();
  return true;
}

}  // namespace testsupport
