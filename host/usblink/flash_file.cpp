#include "flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>

namespace usblink {

namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that writing to `path` really changes: a symbolic link is
// followed (to a file that may not exist yet), as a shell redirection would.
std::optional<std::string> link_target(std::string path) {
  constexpr int max_links = 40;  // the kernel's own limit for a path lookup
  for (int hop = 0; hop < max_links; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    const std::string next(target, static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : folder_of(path) + "/" + next;
  }
  return std::nullopt;
}

// A new file "<folder>/.<name>.<pid>.<n>" beside `path`, created with mode
// 0666 so that the process's umask applies as it would to any new file.
int create_temporary(const std::string& path, std::string& name) {
  const std::string stem = folder_of(path) + "/." + name_of(path) + "." + std::to_string(::getpid());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = stem + "." + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// A file that is replaced keeps its permission bits.
bool keep_mode_of(const std::string& path, int fd) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return ::fchmod(fd, st.st_mode & 07777) == 0;
}

}  // namespace

bool replace_file(const std::string& path, const unsigned char* data, std::size_t size) {
  const std::optional<std::string> target = link_target(path);
  if (!target) return false;
  std::string name;
  const int fd = create_temporary(*target, name);
  if (fd < 0) return false;

  bool ok = keep_mode_of(*target, fd) && write_all(fd, data, size) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(name.c_str(), target->c_str()) == 0;
  if (!ok) ::unlink(name.c_str());
  return ok;
}

}  // namespace usblink
