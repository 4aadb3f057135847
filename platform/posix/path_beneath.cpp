// path_beneath.cpp - openat2 with RESOLVE_BENEATH where the kernel has it; else a walk up the
// directories by device and inode.
#include "platform/path_beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace platform {

namespace {

// As many links as the kernel follows in one path.
constexpr int MAX_LINKS = 40;
// No path the kernel accepts runs deeper than this many directories.
constexpr int MAX_DEPTH = PATH_MAX / 2;

bool is_at(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}

UniqueFd open_directory_at(int from, const char* path) {
  return UniqueFd(::openat(from, path, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// True when the directory `here` is the directory `top` or lies below it: its parents, followed up to
// the root, meet `top` on the way. A directory has one parent, whatever links led to it.
bool directory_lies_below(UniqueFd here, const struct stat& top) {
  for (int depth = 0; depth < MAX_DEPTH; ++depth) {
    struct stat at {};
    if (::fstat(here.get(), &at) != 0) return false;
    if (is_at(at, top.st_dev, top.st_ino)) return true;
    UniqueFd up = open_directory_at(here.get(), "..");
    if (!up.valid()) return false;
    struct stat above {};
    if (::fstat(up.get(), &above) != 0 || is_at(above, at.st_dev, at.st_ino)) return false;  // the root
    here = std::move(up);
  }
  return false;
}

// Errors that a plain open would give just the same: no second try.
bool is_final_open_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
    case ENXIO:
    case EMFILE:
    case ENFILE:
    case ENOMEM: return true;
    default: return false;
  }
}

// The kernel's own answer, where it has openat2: the file opened without leaving `dir_fd` on the way
// (no "..", link or mount beyond it). -1 with errno otherwise.
int open_beneath(int dir_fd, const char* path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
#else
  (void)dir_fd;
  (void)path;
  (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

bool lies_below(int dir_fd, const char* path, std::uint64_t device, std::uint64_t inode) {
  struct stat top {};
  if (::fstat(dir_fd, &top) != 0) return false;
  // Follows the links of the last component by hand, so as to learn the directory that holds the file
  // itself; the kernel follows the links of the directories on the way.
  std::string current(path);
  UniqueFd base;  // what `current` is relative to; dir_fd while invalid
  UniqueFd parent;
  std::string name;
  for (int links = 0;; ++links) {
    if (links > MAX_LINKS) return false;
    const std::size_t slash = current.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
    name = slash == std::string::npos ? current : current.substr(slash + 1);
    if (name.empty()) return false;
    parent = open_directory_at(base.valid() ? base.get() : dir_fd, dir.c_str());
    if (!parent.valid()) return false;
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(parent.get(), name.c_str(), target, sizeof target);
    if (n < 0) break;  // no link: `name` in `parent` is the file
    if (static_cast<std::size_t>(n) >= sizeof target) return false;
    current.assign(target, static_cast<std::size_t>(n));
    base = std::move(parent);
  }
  base.reset();
  // What was walked must be what the caller opened: a rename in between gives no answer but "no".
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_at(st, device, inode)) return false;
  return directory_lies_below(std::move(parent), top);
}

OpenedFile open_below(int dir_fd, const char* path, int flags) {
  OpenedFile out;
  const int fd = open_beneath(dir_fd, path, flags);
  if (fd >= 0) {
    out.fd.reset(fd);
    out.inside = true;
    return out;
  }
  if (is_final_open_error(errno)) return out;
  // The kernel cannot tell, or the way leaves the directory, perhaps only to come back (an absolute
  // link to a file inside).
  out.fd.reset(::openat(dir_fd, path, flags));
  if (!out.fd.valid()) return out;
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0) return out;
  out.inside = lies_below(dir_fd, path, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
  return out;
}

}  // namespace platform
