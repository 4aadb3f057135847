// files.h - temporary directories and whole-file reads and writes for the tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_cache.h"

namespace testsupport {

// A new empty directory under the system's temporary directory (the caller removes it).
std::string make_temp_dir();

// An open descriptor of the directory at `path`, closed with the object: the program reads its data
// files relative to such a descriptor.
class DirFd {
 public:
  explicit DirFd(const std::string& path);
  ~DirFd();
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The data files of a directory as the program reads them: through a file cache on the open
// directory.
class DataFiles {
 public:
  explicit DataFiles(const std::string& dir) : dir_(dir), files_(dir_.get(), 64) {}
  platform::FileCache& files() { return files_; }

 private:
  DirFd dir_;
  platform::FileCache files_;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The directory, open.
  int fd() const { return fd_.get(); }
  // Its data files, read as the program reads them.
  platform::FileCache& files() { return files_; }
  // `rel` may name subdirectories; they are created.
  void write(const std::string& rel, std::string_view bytes) const;
  std::string read(const std::string& rel) const;
  // The names in any directory.
  static std::vector<std::string> list_dir(const std::string& dir);

 private:
  std::string path_;
  DirFd fd_;
  platform::FileCache files_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

}  // namespace testsupport
