// config_file.cpp - reads "config" into a fresh Config and publishes it as the one in force.
#include "config/config_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "config/link_rewrite.h"
#include "platform/file.h"

namespace config {

namespace {

constexpr const char* CONFIG_FILE_NAME = "config";

// A line is read in pieces of at most this many characters; each piece counts as a line.
constexpr std::size_t PIECE_LIMIT = 254;

using platform::FilePtr;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

// Reads the next piece of a line into `buf`: characters up to and including a line feed, at most
// PIECE_LIMIT of them. The file is read as text, so a CR LF pair arrives as one line feed; a CR on
// its own stays. Returns the number of characters stored, 0 only at the end of the file.
std::size_t read_piece(std::FILE* file, char (&buf)[PIECE_LIMIT]) {
  std::size_t n = 0;
  while (n < PIECE_LIMIT) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  return n;
}

// Copies `text` into the fixed buffer `out` as a NUL-terminated string, cut to fit.
void copy_bounded(std::string_view text, char (&out)[LINK_BUFFER_SIZE]) {
  std::size_t n = text.size() < LINK_BUFFER_SIZE - 1 ? text.size() : LINK_BUFFER_SIZE - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Handles one piece of the file. Returns false once the alias table is full: nothing after the
// tenth alias is read.
bool handle_line(std::string_view piece, Config& cfg, int& used_slots) {
  // The piece is a C string to the rules of the file: a NUL byte ends it.
  piece = piece.substr(0, piece.find('\0'));
  std::string_view line = skip_blanks(piece);
  if (line.empty() || line.front() == '#' || line.front() == '\n') return true;
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find('\r'));

  std::size_t eq = line.find('=');
  if (eq != std::string_view::npos) {
    AliasEntry& slot = cfg.alias_table[used_slots];
    slot.in_use = true;
    slot.prefix.assign(line.substr(0, eq));
    normalize_dir_string(slot.prefix);
    slot.target.assign(skip_blanks(line.substr(eq + 1)));
    normalize_dir_string(slot.target);
    return ++used_slots < ALIAS_SLOTS;
  }

  // Only the first bare line names the base; it is normalized again for every later one, which
  // leaves it as it is.
  std::string base = cfg.link_base[0] != '\0' ? std::string(cfg.link_base) : std::string(line);
  normalize_dir_string(base);
  copy_bounded(base, cfg.link_base);
  return true;
}

// link_replacement is exactly as wide as online_base_url: blanks, a double quote and link_base, so
// that the rewritten bytes take the place of the old ones and the length sent never changes.
void build_link_replacement(Config& cfg) {
  cfg.link_replacement[0] = '\0';
  std::size_t base_length = std::strlen(cfg.link_base);
  if (base_length == 0) return;
  std::size_t width = online_base_url.size();
  // A base whose quoted form does not fit in the width cannot be put in place: no rewriting.
  if (base_length + 1 > width) return;
  std::size_t blanks = width - base_length - 1;
  std::memset(cfg.link_replacement, ' ', blanks);
  cfg.link_replacement[blanks] = '"';
  std::memcpy(cfg.link_replacement + blanks + 1, cfg.link_base, base_length);
  cfg.link_replacement[width] = '\0';
  // A replacement equal to what it replaces would be found again at the same place for ever.
  if (online_base_url == cfg.link_replacement) cfg.link_replacement[0] = '\0';
}

void clear_aliases(Config& cfg) {
  for (AliasEntry& slot : cfg.alias_table) slot = AliasEntry{};
  cfg.link_base[0] = '\0';
}

}  // namespace

void normalize_dir_string(std::string& text) {
  std::size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  std::size_t tab = text.find('\t');
  if (tab != std::string::npos) text.resize(tab);
  if (!text.empty() && text.back() != '/' && text.back() != '\\') text.push_back('/');
}

void parse_config(std::FILE* file, Config& out) {
  clear_aliases(out);
  int used_slots = 0;
  char piece[PIECE_LIMIT];
  // The last line counts even when no line break ends it.
  while (std::size_t n = read_piece(file, piece)) {
    if (!handle_line(std::string_view(piece, n), out, used_slots)) break;
  }
  build_link_replacement(out);
}

void parse_config_text(std::string_view text, Config& out) {
  clear_aliases(out);
  build_link_replacement(out);
  if (text.empty()) return;  // a stream over no bytes cannot be had everywhere
  FilePtr file(::fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
  if (file) parse_config(file.get(), out);
}

ConfigStore::ConfigStore() : published_(std::make_shared<const Config>()) {}

LoadResult ConfigStore::load(int dir_fd) {
  std::scoped_lock reloading(reload_lock_);
  auto next = std::make_shared<Config>();
  std::string text;
  LoadResult result;
  result.status = platform::read_regular_file_at(dir_fd, CONFIG_FILE_NAME, CONFIG_READ_LIMIT, text);
  if (result.status == platform::ReadStatus::failed) result.error = errno;
  parse_config_text(text, *next);

  std::shared_ptr<const Config> previous;
  {
    std::scoped_lock lock(config_lock_);
    previous = std::exchange(published_, std::move(next));
    generation_.fetch_add(1, std::memory_order_release);
  }
  // `previous` is released here, outside the lock: a request may still be using it.
  return result;
}

std::shared_ptr<const Config> ConfigStore::current() const {
  std::scoped_lock lock(config_lock_);
  return published_;
}

const Config& ConfigView::get() {
  std::uint64_t generation = store_.generation();
  if (generation != generation_) {
    config_ = store_.current();
    generation_ = generation;
  }
  return *config_;
}

}  // namespace config
