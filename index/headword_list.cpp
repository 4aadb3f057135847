// headword_list.cpp - makes, writes and checks the headword list of a data directory.
#include "index/headword_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace indexer {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The kinds of a line's references as its part writes them: each kind digit once, ascending.
std::string kinds_of(std::string_view references) {
  bool seen[6] = {};
  std::size_t at = 0;
  while (at < references.size()) {
    while (at < references.size() && references[at] == ' ') ++at;
    if (at == references.size()) break;
    const char kind = references[at];
    seen[kind >= '1' && kind <= '5' ? kind - '0' : 0] = true;
    while (at < references.size() && references[at] != ' ') ++at;
  }
  std::string kinds;
  for (int digit = 0; digit <= 5; ++digit)
    if (seen[digit]) kinds += static_cast<char>('0' + digit);
  return kinds;
}

// A part's name: "0.txt", "1.txt", ...
std::string part_name(std::size_t number) { return std::to_string(number) + ".txt"; }

bool is_part_name(std::string_view name) {
  if (name.size() <= 4 || !name.ends_with(".txt")) return false;
  return std::all_of(name.begin(), name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `path` holds `bytes`; a file that cannot be read holds nothing.
bool holds(const std::string& path, std::string_view bytes) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::string found;
  char buffer[1 << 14];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    found.append(buffer, got);
    if (found.size() > bytes.size()) return false;
  }
  return found == bytes;
}

// Writes `bytes` to `path` through a temporary file beside it renamed into place, so that a server
// reading the list meanwhile sees the old part or the new one, never a piece.
bool replace_file_in(const std::string& dir, const std::string& name, std::string_view bytes, std::string& error) {
  const std::string path = dir + "/" + name;
  std::string temp = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a temporary file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; the list is as readable as any file the user creates.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  File file(::fdopen(fd, "wb"));
  if (!file) {
    error = "cannot write " + temp + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                       std::fflush(file.get()) == 0 && ::fsync(fd) == 0;
  const int write_errno = errno;
  file.reset();
  if (!written) {
    error = "cannot write " + temp + ": " + std::strerror(write_errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// The names of the parts in `dir`; empty when it cannot be read.
std::vector<std::string> parts_in(const std::string& dir) {
  std::vector<std::string> names;
  Dir listing(::opendir(dir.c_str()));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (is_part_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  return names;
}

}  // namespace

std::vector<HeadwordFile> make_headword_list(std::string_view index_text, std::size_t part_bytes) {
  std::vector<HeadwordFile> files;
  std::string parts;
  std::size_t words = 0;
  std::string first;
  const auto close_part = [&] {
    if (words == 0) return;
    HeadwordFile& part = files.back();
    parts += part.name + " " + first + " " + std::to_string(part.bytes.size()) + " " + std::to_string(words) + "\n";
    words = 0;
  };
  for (std::size_t at = 0; at < index_text.size();) {
    std::size_t end = index_text.find('\n', at);
    if (end == std::string_view::npos) end = index_text.size();
    std::string_view line = index_text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t blank = std::min(line.find(' '), line.size());
    const std::string_view headword = line.substr(0, blank);
    if (headword.empty()) continue;
    if (words == 0) {
      files.push_back({part_name(files.size()), {}});
      first = headword;
    }
    std::string& bytes = files.back().bytes;
    bytes.append(headword);
    bytes += ' ';
    bytes += kinds_of(line.substr(blank));
    bytes += '\n';
    ++words;
    if (bytes.size() >= part_bytes) close_part();
  }
  close_part();
  files.push_back({std::string(HEADWORD_PARTS), parts});
  return files;
}

bool write_headword_list(const std::string& dir, const std::vector<HeadwordFile>& files, std::string& error) {
  const std::string folder = dir + "/" + std::string(HEADWORD_DIR);
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::set<std::string> wanted;
  for (const HeadwordFile& file : files) {
    wanted.insert(file.name);
    // A part already as it should be is left alone: a rebuild rewrites only what changed.
    if (holds(folder + "/" + file.name, file.bytes)) continue;
    if (!replace_file_in(folder, file.name, file.bytes, error)) return false;
  }
  for (const std::string& name : parts_in(folder)) {
    if (wanted.count(name) == 0 && ::unlink((folder + "/" + name).c_str()) != 0) {
      error = "cannot remove " + folder + "/" + name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string check_headword_list(const std::string& dir, const std::vector<HeadwordFile>& files) {
  const std::string folder = dir + "/" + std::string(HEADWORD_DIR);
  std::set<std::string> wanted;
  for (const HeadwordFile& file : files) {
    wanted.insert(file.name);
    const std::string path = folder + "/" + file.name;
    if (::access(path.c_str(), F_OK) != 0) return std::string(HEADWORD_DIR) + "/" + file.name + " is missing";
    if (!holds(path, file.bytes)) return std::string(HEADWORD_DIR) + "/" + file.name + " is out of date";
  }
  std::vector<std::string> extra = parts_in(folder);
  std::sort(extra.begin(), extra.end());
  for (const std::string& name : extra) {
    if (wanted.count(name) == 0) return std::string(HEADWORD_DIR) + "/" + name + " is left from an earlier list";
  }
  return "";
}

}  // namespace indexer
