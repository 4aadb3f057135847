// data_notes.h - what the program tells on stderr about data it serves on without: a "config" it
// cannot read whole, a missing index, a TEMP where no result page can be written.
#pragma once

#include <string>

#include "config/config_file.h"

namespace app {

// Each note is one line without the "tavos: " in front; "" when there is nothing to tell.

// About the "config" of the data directory `data_dir` as a load found it: not a regular file, cut
// at the read limit, or unreadable. A missing file is no news.
std::string config_note(const config::LoadResult& result, const std::string& data_dir);

// About "index.ind" in the open data directory `dir_fd` (found at `data_dir`): without it every
// search finds nothing.
std::string index_note(int dir_fd, const std::string& data_dir);

// About the result page directory `dir`, tried by writing a file there: without it every search
// fails.
std::string temp_note(const std::string& dir);

// Prints "tavos: NOTE" as one line on stderr; nothing for an empty note.
void tell(const std::string& note);

// Tells the config note of a load only when it differs from that of the load before: the watcher
// reloads after every change in the directory, and one line per problem is enough. One thread at a
// time.
class ConfigNotes {
 public:
  explicit ConfigNotes(std::string data_dir) : data_dir_(std::move(data_dir)) {}
  void after_load(const config::LoadResult& result);

 private:
  std::string data_dir_;
  std::string last_;
};

}  // namespace app
