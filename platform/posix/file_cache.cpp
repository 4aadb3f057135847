// file_cache.cpp - mappings with mmap, checked with fstatat; a SIGBUS guard for files that shrink.
#include "platform/file_cache.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/path_beneath.h"
#include "platform/unique_fd.h"

namespace platform {

namespace {

// The ranges of every live mapping, for the SIGBUS handler: reading a page of a mapping whose file
// was cut shorter raises SIGBUS. The handler puts a page of zeros in its place, marks the mapping as
// cut short, and the read goes on, so a search over a file being rewritten gives a wrong page, never
// a dead server, and a send of such a file can tell. The table grows by blocks as more mappings are
// held at once, so every mapping is guarded however many there are; blocks are never freed, as the
// handler may be walking them.
constexpr std::size_t GUARDS_PER_BLOCK = 256;

// A begin of 0 marks a free guard, CLAIMED one that is being filled in.
constexpr std::uintptr_t CLAIMED = 1;

}  // namespace

struct MappedFile::Guard {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut_short{false};
};

namespace {

using Guard = MappedFile::Guard;

struct GuardBlock {
  Guard guards[GUARDS_PER_BLOCK];
  std::atomic<GuardBlock*> next{nullptr};
};
GuardBlock first_guards;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<GuardBlock*>::is_always_lock_free,
              "the SIGBUS handler reads the guards");

Guard* guard_of(std::uintptr_t address) {
  for (GuardBlock* block = &first_guards; block != nullptr; block = block->next.load(std::memory_order_acquire)) {
    for (Guard& guard : block->guards) {
      const std::uintptr_t begin = guard.begin.load(std::memory_order_acquire);
      if (begin > CLAIMED && address >= begin && address < guard.end.load(std::memory_order_acquire)) return &guard;
    }
  }
  return nullptr;
}

void on_bus_error(int sig, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (Guard* guard = guard_of(address)) {
    guard->cut_short.store(true, std::memory_order_release);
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

// A free guard, taken; a new block of them when every one is taken. Null without memory for one.
Guard* claim_guard() {
  GuardBlock* block = &first_guards;
  for (;;) {
    for (Guard& guard : block->guards) {
      std::uintptr_t expected = 0;
      if (guard.begin.load(std::memory_order_relaxed) != 0) continue;
      if (guard.begin.compare_exchange_strong(expected, CLAIMED, std::memory_order_acq_rel)) return &guard;
    }
    GuardBlock* next = block->next.load(std::memory_order_acquire);
    if (next == nullptr) {
      auto* fresh = new (std::nothrow) GuardBlock;
      if (fresh == nullptr) return nullptr;
      // Another thread may have added a block meanwhile: then that one is next, and ours goes.
      if (block->next.compare_exchange_strong(next, fresh, std::memory_order_acq_rel)) {
        next = fresh;
      } else {
        delete fresh;
      }
    }
    block = next;
  }
}

void arm(Guard& guard, const char* data, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  guard.cut_short.store(false, std::memory_order_relaxed);
  // The end first, so that a begin the handler sees always has its end.
  guard.end.store(begin + size, std::memory_order_release);
  guard.begin.store(begin, std::memory_order_release);
}

void release(Guard& guard) { guard.begin.store(0, std::memory_order_release); }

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

bool is_current(int dir_fd, const std::string& path, const MappedFile& file) {
  struct stat st {};
  if (::fstatat(dir_fd, path.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  return identity_of(st) == file.identity() && !file.was_cut_short();
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_ == nullptr) return;
  release(*guard_);
  ::munmap(const_cast<char*>(data_), size_);
}

bool MappedFile::was_cut_short() const {
  return guard_ != nullptr && guard_->cut_short.load(std::memory_order_acquire);
}

UniqueFd MappedFile::open_again() const {
  UniqueFd fd(::openat(dir_fd_, path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (static_cast<std::uint64_t>(st.st_dev) != identity_.device ||
      static_cast<std::uint64_t>(st.st_ino) != identity_.inode) {
    return UniqueFd();
  }
  return fd;
}

MappedFile::Status MappedFile::open(int dir_fd, const char* path, std::size_t max_size,
                                    std::shared_ptr<const MappedFile>& out) {
  // O_NONBLOCK: opening a FIFO someone left in the data directory must not hang the caller.
  OpenedFile file = open_below(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (!file.fd.valid()) return Status::not_found;
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) return Status::not_found;
  if (Status status = check_regular(st, max_size); status != Status::ok) return status;
  const auto size = static_cast<std::size_t>(st.st_size);
  const char* data = nullptr;
  Guard* guard = nullptr;
  if (size > 0) {
    install_bus_error_guard();
    // A mapping is never held unguarded.
    guard = claim_guard();
    if (guard == nullptr) return Status::no_memory;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd.get(), 0);
    if (mapped == MAP_FAILED) {
      release(*guard);
      return Status::no_memory;
    }
    data = static_cast<const char*>(mapped);
    arm(*guard, data, size);
  }
  file.fd.reset();  // the mapping holds the file
  auto* made = new (std::nothrow) MappedFile(dir_fd, path, data, size, guard, identity_of(st), file.inside);
  if (made == nullptr) {
    if (data != nullptr) {
      release(*guard);
      ::munmap(const_cast<char*>(data), size);
    }
    return Status::no_memory;
  }
  out.reset(made);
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
  const std::string_view key(path);
  std::shared_ptr<const MappedFile> dropped;  // released outside the lock
  // Whatever fails to be had now lets go of what the path named before.
  auto fail = [&](MappedFile::Status status) {
    std::shared_ptr<const MappedFile> gone;  // released outside the lock
    std::scoped_lock lock(lock_);
    if (auto it = files_.find(key); it != files_.end()) {
      gone = std::move(it->second);
      files_.erase(it);
    }
    return status;
  };
  struct stat st {};
  if (::fstatat(dir_fd, path, &st, 0) != 0) return fail(MappedFile::Status::not_found);
  if (MappedFile::Status status = check_regular(st, max_size); status != MappedFile::Status::ok) return fail(status);
  const FileIdentity now = identity_of(st);
  {
    std::scoped_lock lock(lock_);
    auto it = files_.find(key);
    if (it != files_.end()) {
      // A mapping read past the end of a file cut short holds zeros where the file may have bytes
      // again, under the same identity where timestamps are coarse: it is never handed out again.
      if (it->second->identity() == now && !it->second->was_cut_short()) {
        out = it->second;
        return MappedFile::Status::ok;
      }
      dropped = std::move(it->second);
      files_.erase(it);
    }
  }
  // Mapped outside the lock; when two requests race here, both mappings are good and the later wins.
  std::shared_ptr<const MappedFile> fresh;
  if (MappedFile::Status status = MappedFile::open(dir_fd, path, max_size, fresh); status != MappedFile::Status::ok) {
    return fail(status);
  }
  std::shared_ptr<const MappedFile> replaced;  // released outside the lock
  {
    std::scoped_lock lock(lock_);
    auto it = files_.find(key);
    if (dir_ != dir) {
      // The directory was replaced meanwhile: the mapping is this request's alone.
    } else if (it != files_.end()) {
      replaced = std::exchange(it->second, fresh);
    } else {
      if (files_.size() >= capacity_ && !files_.empty()) {
        replaced = std::move(files_.begin()->second);
        files_.erase(files_.begin());
      }
      files_.emplace(std::string(key), fresh);
    }
  }
  out = std::move(fresh);
  return MappedFile::Status::ok;
}

void FileCache::drop_stale() {
  // The file system is asked outside the lock, so that requests do not wait on it.
  std::vector<std::pair<std::string, std::shared_ptr<const MappedFile>>> entries;
  std::shared_ptr<const int> dir;
  {
    std::scoped_lock lock(lock_);
    dir = dir_;
    entries.reserve(files_.size());
    for (const auto& [path, file] : files_) entries.emplace_back(path, file);
  }
  for (const auto& [path, file] : entries) {
    if (is_current(*dir, path, *file)) continue;
    std::scoped_lock lock(lock_);
    // Unless a get has put a fresh mapping there meanwhile.
    if (auto it = files_.find(path); it != files_.end() && it->second == file) files_.erase(it);
  }
  // The mappings let go are unmapped here, with the last of `entries`, outside the lock.
}

}  // namespace platform
