// data_notes.cpp - the lines about a config, an index and a TEMP that the program cannot fully use.
#include "app/data_notes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"

namespace app {

namespace {
// A name relative to the directory descriptor passed to index_note, not a path.
constexpr const char* INDEX_FILE_NAME = "index.ind";
}  // namespace

std::string config_note(const config::LoadResult& result, const std::string& data_dir) {
  const std::string path = data_dir + "/config";
  switch (result.status) {
    case platform::ReadStatus::read:
    case platform::ReadStatus::absent: return "";
    case platform::ReadStatus::not_regular: return path + " is not a regular file: it is not read";
    case platform::ReadStatus::cut:
      // The limit is shown in whole KB: integer division drops the rest, so a limit of 1536 bytes
      // would read as 1 KB.
      return path + " is larger than " + std::to_string(config::CONFIG_READ_LIMIT / 1024) +
             " KB: the rest of it is not read";
    case platform::ReadStatus::failed: return "cannot read " + path + ": " + std::strerror(result.error);
  }
  return "";
}

std::string index_note(int dir_fd, const std::string& data_dir) {
  switch (platform::probe_regular_file_at(dir_fd, INDEX_FILE_NAME)) {
    case platform::ReadStatus::read:
    // A cut read still means index.ind is there as a regular file, so searches have something to
    // find.
    case platform::ReadStatus::cut: return "";
    case platform::ReadStatus::absent:
    case platform::ReadStatus::not_regular: return data_dir + " has no index.ind: searches will find nothing";
    case platform::ReadStatus::failed:
      // errno is read right after the probe, as the failing probe left it.
      return "cannot read " + data_dir + "/index.ind: " + std::strerror(errno) + ": searches will find nothing";
  }
  return "";
}

std::string temp_note(const std::string& dir) {
  const int error = platform::probe_writable_dir(dir);
  // probe_writable_dir gives 0 when a file could be written there, otherwise the error number
  // handed to strerror.
  if (error == 0) return "";
  return "cannot write result pages in " + dir + ": " + std::strerror(error) + ": every search will fail";
}

void tell(const std::string& note) {
  if (!note.empty()) std::fprintf(stderr, "tavos: %s\n", note.c_str());
}

void ConfigNotes::after_load(const config::LoadResult& result) {
  std::string note = config_note(result, data_dir_);
  // An empty note also replaces last_, so a problem that comes back after a good load is told
  // again: loads that are cut, cut, read, cut tell it twice.
  if (note != last_) tell(note);
  last_ = std::move(note);
}

}  // namespace app
