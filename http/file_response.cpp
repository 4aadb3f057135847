// file_response.cpp - the 200 and 404 responses with their exact header bytes.
#include "http/file_response.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "config/link_rewrite.h"
#include "config/path_aliases.h"
#include "platform/file.h"
#include "platform/file_cache.h"

namespace http {

namespace {
struct MimeEntry {
  std::string_view pattern;
  std::string_view content_type;
};

// Tried in order; the last rule whose pattern occurs in the path wins.
constexpr MimeEntry mime_table[] = {
    {".gif", "image/gif"},      {".jpg", "image/jpeg"},    {".png", "image/png"},
    {".ico", "image/x-bitmap"}, {".svg", "image/svg+xml"}, {".js", "application/x-javascript"},
    {".css", "text/css"},       {".htm", "text/html"},     {".html", "text/html"},
};

// The file cache refuses files of its bound or more: the bound is one past the longest body, so that
// a file of exactly that length is served.
constexpr std::size_t FILE_SIZE_BOUND = MAX_BODY_SIZE + 1;
// A result page served from its file passes through a buffer of this size.
constexpr std::size_t PAGE_CHUNK_SIZE = 256 * 1024;

constexpr std::string_view INDEX_FILE = "index.html";
// What the table makes of the name of every result page, "tmpeoN.html".
constexpr std::string_view RESULT_PAGE_NAME = "tmpeo.html";

// Sets `type` from the last rule of the table whose pattern occurs anywhere in `path`; unchanged
// when none does.
void choose_content_type(std::string_view path, ContentType& type) {
  for (const MimeEntry& rule : mime_table) {
    if (path.find(rule.pattern) != std::string_view::npos) type = rule.content_type;
  }
}

// The longest content type of the table.
constexpr std::size_t CONTENT_TYPE_MAX = 32;
static_assert([] {
  for (const MimeEntry& rule : mime_table)
    if (rule.content_type.size() > CONTENT_TYPE_MAX) return false;
  return true;
}());

struct OkHeader {
  char text[96 + CONTENT_TYPE_MAX];
  std::size_t size;
  std::string_view view() const { return {text, size}; }
};

// REQUIRES: body_size <= MAX_BODY_SIZE.
OkHeader ok_header(std::uint64_t body_size, const ContentType& type) {
  OkHeader header;
  int len = std::snprintf(header.text, sizeof header.text,
                          "HTTP/1.1 200 OK\nConnection: Keep-Alive\nContent-Length: %d\nContent-Type: %.*s\n\n",
                          static_cast<int>(body_size), static_cast<int>(type.size()), type.data());
  header.size = static_cast<std::size_t>(len);
  return header;
}

bool send_ok(Transport& transport, std::string_view body, const ContentType& type) {
  // The header and the body leave in one call, so neither waits on the other in the network stack.
  const OkHeader header = ok_header(body.size(), type);
  const std::string_view pieces[] = {header.view(), body};
  return transport.send(pieces);
}

// Appends "index.html" to a directory path. False when it does not fit.
bool complete_directory_path(char (&mapped)[config::MAPPED_PATH_SIZE], std::size_t& len) {
  if (len != 0 && mapped[len - 1] != '/') return true;
  if (len + INDEX_FILE.size() >= sizeof mapped) return false;
  std::memcpy(mapped + len, INDEX_FILE.data(), INDEX_FILE.size());
  len += INDEX_FILE.size();
  mapped[len] = '\0';
  return true;
}
}  // namespace

bool send_not_found(Transport& transport) {
  const std::string_view pieces[] = {NOT_FOUND_RESPONSE};
  return transport.send(pieces);
}

bool serve_file(Transport& transport, platform::FileCache& files, std::string_view path, const config::Config& cfg,
                ContentType& type) {
  char mapped[config::MAPPED_PATH_SIZE];
  if (!config::map_alias_path(cfg, path, mapped)) return send_not_found(transport);
  std::size_t len = std::strlen(mapped);
  if (!complete_directory_path(mapped, len)) return send_not_found(transport);
  // Only an alias with an absolute target leads out of the data directory, to what the user named. A
  // relative path, whichever alias made it, is read inside the directory: a symbolic link there that
  // points elsewhere is no way out for a client.
  std::shared_ptr<const platform::MappedFile> file;
  if (files.get(mapped, FILE_SIZE_BOUND, file) != platform::MappedFile::Status::ok) return send_not_found(transport);
  if (mapped[0] != '/' && !file->lies_inside_dir()) return send_not_found(transport);
  choose_content_type(std::string_view(mapped, len), type);
  std::string_view body = file->bytes();
  // The mapping is shared and read-only: a file whose links are rewritten is sent from a copy.
  // A file cut short under a read leaves NUL bytes in the mapping: such bytes never go out as the
  // whole file; the connection closes, as when sendfile finds the file shorter.
  if (!config::has_links_to_rewrite(cfg, body)) {
    if (file->was_cut_short()) return false;
    const OkHeader header = ok_header(body.size(), type);
    return transport.send_file(header.view(), *file);
  }
  std::unique_ptr<char[]> copy(new (std::nothrow) char[body.size()]);
  if (!copy) return send_not_found(transport);
  std::memcpy(copy.get(), body.data(), body.size());
  if (file->was_cut_short()) return false;
  config::rewrite_links(cfg, copy.get(), body.size());
  return send_ok(transport, std::string_view(copy.get(), body.size()), type);
}

bool serve_result_page(Transport& transport, std::string& page, const config::Config& cfg, ContentType& type) {
  if (page.size() > MAX_BODY_SIZE) return send_not_found(transport);
  choose_content_type(RESULT_PAGE_NAME, type);
  config::rewrite_links(cfg, page.data(), page.size());
  return send_ok(transport, page, type);
}

bool serve_result_page_file(Transport& transport, int fd, std::uint64_t size, const config::Config& cfg,
                            ContentType& type) {
  if (size > MAX_BODY_SIZE) return send_not_found(transport);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[PAGE_CHUNK_SIZE]);
  if (!buffer) return send_not_found(transport);
  choose_content_type(RESULT_PAGE_NAME, type);
  const OkHeader header = ok_header(size, type);
  // A link may begin in one piece and end in the next: the bytes where it could begin stay in the
  // buffer, already rewritten as far as they can be, until the next piece has joined them. So every
  // link is rewritten as it would be in the whole page.
  constexpr std::size_t LINK_START_MAX = config::online_base_url.size() - 1;
  std::string_view head = header.view();
  std::size_t kept = 0;
  for (std::uint64_t offset = 0; offset < size || !head.empty();) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(PAGE_CHUNK_SIZE - kept, size - offset));
    const long n = want == 0 ? 0 : platform::read_at(fd, buffer.get() + kept, want, offset);
    if (n < 0 || (n == 0 && want > 0)) return head.empty() ? false : send_not_found(transport);
    offset += static_cast<std::uint64_t>(n);
    const std::size_t len = kept + static_cast<std::size_t>(n);
    config::rewrite_links(cfg, buffer.get(), len);
    const std::size_t ready = offset == size ? len : len - std::min(len, LINK_START_MAX);
    const std::string_view pieces[] = {head, std::string_view(buffer.get(), ready)};
    if (!transport.send(pieces)) return false;
    head = {};
    std::memmove(buffer.get(), buffer.get() + ready, len - ready);
    kept = len - ready;
  }
  return true;
}

}  // namespace http
