// file_cache.h - read-only mappings of the files a server reads again and again, checked against the
// file system at every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/unique_fd.h"

namespace platform {

// What tells one version of a file from the next: a file replaced by rename has another inode, a
// file rewritten in place another size or modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The whole content of one regular file, mapped read-only. A file that shrinks while it is mapped
// reads as NUL bytes past its new end instead of ending the process, and the mapping says so. Holds
// no descriptor: a mapping needs none.
class MappedFile {
 public:
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }
  const FileIdentity& identity() const { return identity_; }
  // The same file, opened again by its path for a send that the kernel copies itself; invalid when
  // the path names another file now, or no descriptor is to be had (then send bytes()).
  UniqueFd open_again() const;
  // Whether the file, found from the directory it was opened from, lay below that directory once the
  // symbolic links on its way were followed. Told of the file that was mapped, so what was checked is
  // what is sent.
  bool lies_inside_dir() const { return inside_; }
  // Whether a read met the end of a file cut shorter than the mapping: the bytes read from there on
  // were NUL bytes, not the file's. Once true, stays true.
  bool was_cut_short() const;

  enum class Status { ok, not_found, too_large, no_memory };
  // Maps the regular file `path` (relative to `dir_fd`, or absolute). Directories, FIFOs and other
  // non-regular files are not_found; files of `max_size` bytes or more are too_large. Holds at most
  // DESCRIPTORS_AT_ONCE descriptors while it runs, none after.
  static Status open(int dir_fd, const char* path, std::size_t max_size, std::shared_ptr<const MappedFile>& out);
  static constexpr int DESCRIPTORS_AT_ONCE = 3;

  struct Guard;  // how the process knows the mapping when a read of it faults

 private:
  MappedFile(int dir_fd, std::string path, const char* data, std::size_t size, Guard* guard,
             const FileIdentity& identity, bool inside)
      : dir_fd_(dir_fd),
        path_(std::move(path)),
        data_(data),
        size_(size),
        guard_(guard),
        identity_(identity),
        inside_(inside) {}
  int dir_fd_;
  std::string path_;
  const char* data_;  // null for an empty file
  std::size_t size_;
  Guard* guard_;  // null for an empty file
  FileIdentity identity_;
  bool inside_;
};

// The mappings of the files of one data directory, by path. Every get asks the file system for the
// file's identity (one stat) and maps it anew when it changed, so a file replaced by rename or
// rewritten is seen by the next request; a request keeps the mapping it got, whatever happens to
// the file meanwhile. A mapping whose file is gone, replaced or cut short is let go at the next get of
// its path, or at the next drop_stale, whichever comes first. Holds no descriptor. Any thread.
class FileCache {
 public:
  // Keeps at most `capacity` mappings; beyond it, one is dropped for each new one. Does not own
  // `dir_fd`.
  FileCache(int dir_fd, std::size_t capacity) : dir_(std::make_shared<const int>(dir_fd)), capacity_(capacity) {}
  FileCache(const FileCache&) = delete;
  FileCache& operator=(const FileCache&) = delete;

  // The current content of the regular file `path` (NUL-terminated; relative to the directory, or
  // absolute), or the reason it cannot be had.
  MappedFile::Status get(const char* path, std::size_t max_size, std::shared_ptr<const MappedFile>& out);

  // Lets go of every mapping whose path no longer names the file it mapped, or that was read past the
  // end of a file cut short: for a caller that learns the directory changed. The requests that hold
  // one keep it until they end.
  void drop_stale();

  // The directory the paths are read from now: valid until the next reset_directory.
  int dir_fd() const { return *directory(); }

  // Reads from the directory `dir` from now on, and owns it. Every mapping is dropped; a get under way
  // finishes with the directory it began with, which is closed once no get uses it.
  void reset_directory(UniqueFd dir);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::shared_ptr<const int> directory() const;

  std::shared_ptr<const int> dir_;  // guarded by lock_; closed on its last release when owned
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const MappedFile>, Hash, std::equal_to<>> files_;  // guarded by lock_
};

}  // namespace platform
