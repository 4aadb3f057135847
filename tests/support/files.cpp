// files.cpp - temporary directories and whole-file reads and writes for the tests.
#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer; when
// no directory can be made the test process aborts instead of returning a path.
std::string make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "tavos-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) std::abort();
  return made;
}

// O_DIRECTORY makes the open fail for anything but a directory; fd_ is then -1, which the
// destructor checks.
DirFd::DirFd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

DirFd::~DirFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Members are built in declaration order: path_ first, then fd_ opens that path, then files_ reads
// through fd_.
TempDir::TempDir() : path_(make_temp_dir()), fd_(path_), files_(fd_.get(), 64) {}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// For a `rel` of "a/b/c.txt", a and a/b are created first.
void TempDir::write(const std::string& rel, std::string_view bytes) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  write_file(p.string(), bytes);
}

std::string TempDir::read(const std::string& rel) const { return read_file(path_ + "/" + rel); }

// A missing directory gives an empty list; the names come in the directory's own order.
std::vector<std::string> TempDir::list_dir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
