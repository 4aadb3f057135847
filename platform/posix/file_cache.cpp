// file_cache.cpp - mappings with mmap, checked with fstatat; a SIGBUS guard for files that shrink.
#include "platform/file_cache.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

namespace {

// The ranges of every live mapping, for the SIGBUS handler: reading a page of a mapping whose file
// was cut shorter raises SIGBUS. The handler puts a page of zeros in its place and the read goes on,
// so a search over a file being rewritten gives a wrong page, never a dead server. A full table only
// leaves further mappings unguarded.
constexpr std::size_t GUARDED_RANGES = 1024;
struct Range {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
};
Range guarded[GUARDED_RANGES];

// A begin of 0 marks a free range, CLAIMED one that is being filled in.
constexpr std::uintptr_t CLAIMED = 1;

bool is_guarded(std::uintptr_t address) {
  for (const Range& range : guarded) {
    const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
    if (begin > CLAIMED && address >= begin && address < range.end.load(std::memory_order_acquire)) return true;
  }
  return false;
}

void on_bus_error(int sig, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (is_guarded(address)) {
    const auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) return;
  }
  // Not ours: the default action, as if no handler were there.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_bus_error_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
  });
}

void guard(const char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (Range& range : guarded) {
    std::uintptr_t expected = 0;
    if (!range.begin.compare_exchange_strong(expected, CLAIMED, std::memory_order_acq_rel)) continue;
    // The end first, so that a begin the handler sees always has its end.
    range.end.store(begin + size, std::memory_order_release);
    range.begin.store(begin, std::memory_order_release);
    return;
  }
}

void unguard(const char* data) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  for (Range& range : guarded) {
    std::uintptr_t expected = begin;
    if (range.begin.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

MappedFile::Status check_regular(const struct stat& st, std::size_t max_size) {
  if (!S_ISREG(st.st_mode)) return MappedFile::Status::not_found;
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= max_size) return MappedFile::Status::too_large;
  return MappedFile::Status::ok;
}

// The path by which the kernel knows the open file or directory `fd` now, symbolic links resolved;
// "" when it cannot tell.
std::string resolved_path(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path || path[0] != '/') return "";
  return std::string(path, static_cast<std::size_t>(n));
}

// True when the open file `fd` lies below the open directory `dir_fd`. A file removed since it was
// opened keeps the place it had, with " (deleted)" after it.
bool lies_inside(int dir_fd, int fd) {
  std::string dir = resolved_path(dir_fd);
  const std::string file = resolved_path(fd);
  if (dir.empty() || file.empty()) return false;
  if (dir.back() != '/') dir.push_back('/');
  return file.starts_with(dir);
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  unguard(data_);
  ::munmap(const_cast<char*>(data_), size_);
}

MappedFile::Status MappedFile::open(int dir_fd, const char* path, std::size_t max_size,
                                    std::shared_ptr<const MappedFile>& out) {
  // O_NONBLOCK: opening a FIFO someone left in the data directory must not hang the caller.
  UniqueFd fd(::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return Status::not_found;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Status::not_found;
  if (Status status = check_regular(st, max_size); status != Status::ok) return status;
  const auto size = static_cast<std::size_t>(st.st_size);
  const char* data = nullptr;
  if (size > 0) {
    install_bus_error_guard();
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (mapped == MAP_FAILED) return Status::no_memory;
    data = static_cast<const char*>(mapped);
    guard(data, size);
  }
  // Learned once per mapping: the cache hands the mapping out again only while the path still names
  // the same file.
  const bool inside = lies_inside(dir_fd, fd.get());
  out.reset(new MappedFile(std::move(fd), data, size, identity_of(st), inside));
  return Status::ok;
}

std::shared_ptr<const int> FileCache::directory() const {
  std::scoped_lock lock(lock_);
  return dir_;
}

void FileCache::reset_directory(UniqueFd dir) {
  std::shared_ptr<const int> owned(new int(dir.release()), [](const int* fd) {
    if (*fd >= 0) close_fd(*fd);
    delete fd;
  });
  std::shared_ptr<const int> previous;
  std::unordered_map<std::string, std::shared_ptr<const MappedFile>, Hash, std::equal_to<>> dropped;
  {
    std::scoped_lock lock(lock_);
    previous = std::exchange(dir_, std::move(owned));
    dropped.swap(files_);
  }
  // Unmapped and closed here, outside the lock.
}

MappedFile::Status FileCache::get(const char* path, std::size_t max_size, std::shared_ptr<const MappedFile>& out) {
  const std::shared_ptr<const int> dir = directory();
  const int dir_fd = *dir;
  struct stat st {};
  if (::fstatat(dir_fd, path, &st, 0) != 0) return MappedFile::Status::not_found;
  if (MappedFile::Status status = check_regular(st, max_size); status != MappedFile::Status::ok) return status;
  const FileIdentity now = identity_of(st);
  const std::string_view key(path);
  {
    std::scoped_lock lock(lock_);
    auto it = files_.find(key);
    if (it != files_.end() && it->second->identity() == now) {
      out = it->second;
      return MappedFile::Status::ok;
    }
  }
  // Mapped outside the lock; when two requests race here, both mappings are good and the later wins.
  std::shared_ptr<const MappedFile> fresh;
  if (MappedFile::Status status = MappedFile::open(dir_fd, path, max_size, fresh); status != MappedFile::Status::ok) {
    return status;
  }
  std::shared_ptr<const MappedFile> dropped;  // released outside the lock
  {
    std::scoped_lock lock(lock_);
    auto it = files_.find(key);
    if (dir_ != dir) {
      // The directory was replaced meanwhile: the mapping is this request's alone.
    } else if (it != files_.end()) {
      dropped = std::exchange(it->second, fresh);
    } else {
      if (files_.size() >= capacity_ && !files_.empty()) {
        dropped = std::move(files_.begin()->second);
        files_.erase(files_.begin());
      }
      files_.emplace(std::string(key), fresh);
    }
  }
  out = std::move(fresh);
  return MappedFile::Status::ok;
}

}  // namespace platform
