// Preloaded into boardsim by the host-code fallback test: makes mmap refuse
// what hardened hosts refuse, as named in REFUSE_MAPPINGS (a list of words):
//   wx    memory both writable and executable
//   exec  executable memory of any kind
//   map32 MAP_32BIT
//   low   memory in the lowest 2 GiB (MAP_32BIT, or an address asked for there)
#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool refuses(const char* what) {
  const char* list = std::getenv("REFUSE_MAPPINGS");
  return list && std::strstr(list, what);
}

bool refused(void* addr, int prot, int flags) {
  if (refuses("wx") && (prot & PROT_WRITE) && (prot & PROT_EXEC)) return true;
  if (refuses("exec") && (prot & PROT_EXEC)) return true;
  if (refuses("map32") && (flags & MAP_32BIT)) return true;
  const bool low_address = addr && reinterpret_cast<uintptr_t>(addr) < (uintptr_t{1} << 31);
  return refuses("low") && ((flags & MAP_32BIT) || low_address);
}

}  // namespace

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto real = reinterpret_cast<Mmap>(dlsym(RTLD_NEXT, "mmap"));
  if (refused(addr, prot, flags)) {
    errno = EACCES;
    return MAP_FAILED;
  }
  return real(addr, length, prot, flags, fd, offset);
}

extern "C" int mprotect(void* addr, size_t length, int prot) {
  using Mprotect = int (*)(void*, size_t, int);
  static const auto real = reinterpret_cast<Mprotect>(dlsym(RTLD_NEXT, "mprotect"));
  if (refused(nullptr, prot, 0)) {
    errno = EACCES;
    return -1;
  }
  return real(addr, length, prot);
}
