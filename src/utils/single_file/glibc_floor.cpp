// The single file is linked against glibc 2.31 so that it starts on every current distribution,
// but its C++ runtime (libstdc++ and libgcc, linked in statically) comes from a newer compiler
// that was built against a newer glibc and calls three things 2.31 doesn't have. They are
// provided here, each with the meaning glibc gives it, and only this file's executable links
// them.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {

// glibc 2.32 sets this to 1 while the process has one thread, so that the C++ runtime may skip
// atomic operations. 0 ("there may be other threads") is always a correct answer.
char __libc_single_threaded = 0;

// glibc 2.36: a random 32-bit value from the kernel's generator (std::random_device uses it).
// As glibc's own: getrandom first, retried only when a signal interrupts it; a kernel or sandbox
// that refuses it (ENOSYS on old kernels, EPERM under some seccomp profiles) gets /dev/urandom
// instead; and with neither the process ends, since there is no value it could honestly return.
// Retrying a refusal would only spin at full speed for ever.
namespace {

[[noreturn]] void NoEntropy() {
  static const char kMessage[] = "Fatal error: cannot get entropy for arc4random\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  abort();
}

// True once the buffer is full; false when getrandom can't be had (any error but EINTR).
bool FillFromGetrandom(unsigned char* bytes, size_t size) {
  size_t have = 0;
  while (have < size) {
    const ssize_t got = getrandom(bytes + have, size - have, 0);
    if (got > 0) {
      have += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Fills the buffer from /dev/urandom or ends the process.
void FillFromDevice(unsigned char* bytes, size_t size) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) NoEntropy();
  size_t have = 0;
  while (have < size) {
    const ssize_t got = read(fd, bytes + have, size - have);
    if (got > 0) {
      have += static_cast<size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      // The end of the file: whatever is mounted there is not the kernel's generator.
      NoEntropy();
    }
  }
  close(fd);
}

}  // namespace

uint32_t arc4random(void) {
  uint32_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  if (!FillFromGetrandom(bytes, sizeof value)) FillFromDevice(bytes, sizeof value);
  return value;
}

// glibc 2.35: the loaded object that holds an address and its exception-handling table
// (PT_GNU_EH_FRAME), which the unwinder of libgcc asks for on every throw. The layout is glibc's
// for x86-64.
struct dl_find_object {
  unsigned long long dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long dlfo_reserved[7];
};

namespace {

struct FindRequest {
  uintptr_t address;
  dl_find_object* result;
  bool found;
};

int MatchObject(dl_phdr_info* info, size_t, void* data) {
  auto* request = static_cast<FindRequest*>(data);
  const ElfW(Phdr)* segment = nullptr;
  const ElfW(Phdr)* ehFrame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_GNU_EH_FRAME) ehFrame = &header;
    if (header.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (request->address >= start && request->address < start + header.p_memsz) segment = &header;
  }
  if (!segment) return 0;
  dl_find_object& result = *request->result;
  result = {};
  result.dlfo_map_start = reinterpret_cast<void*>(info->dlpi_addr + segment->p_vaddr);
  result.dlfo_map_end = reinterpret_cast<void*>(info->dlpi_addr + segment->p_vaddr + segment->p_memsz);
  result.dlfo_eh_frame = ehFrame ? reinterpret_cast<void*>(info->dlpi_addr + ehFrame->p_vaddr) : nullptr;
  request->found = true;
  return 1;
}

}  // namespace

int _dl_find_object(void* address, dl_find_object* result) {
  FindRequest request{reinterpret_cast<uintptr_t>(address), result, false};
  dl_iterate_phdr(MatchObject, &request);
  return request.found ? 0 : -1;
}

}  // extern "C"
