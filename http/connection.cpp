// connection.cpp - the request loop of one connection: heads, Host, GET and POST, searches, files.
#include "http/connection.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>

#include "http/file_response.h"
#include "http/page_base_url.h"
#include "http/request.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "platform/unique_fd.h"
#include "search/result_page.h"

namespace http {

namespace {
constexpr std::size_t REQUEST_DATA_MAX = REQUEST_BUFFER_SIZE - 1;
constexpr std::size_t RESULT_PAGE_PATH_SIZE = 256;
// A run of taken names this long means something else owns the directory: give up on the search.
constexpr int RESULT_PAGE_ATTEMPTS = 1000;

std::string result_page_dir = "/tmp";
std::atomic<unsigned> result_file_counter{0};

class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  long receive(char* buf, std::size_t size) override { return platform::receive_some(fd_, buf, size); }
  bool send(std::span<const std::string_view> pieces) override { return platform::send_all(fd_, pieces); }

 private:
  int fd_;
};

// Creates the next result page exclusively; numbers whose file exists are skipped.
platform::FilePtr create_result_page(char* path_out) {
  for (int attempt = 0; attempt < RESULT_PAGE_ATTEMPTS; ++attempt) {
    unsigned n = result_file_counter.fetch_add(1, std::memory_order_relaxed);
    int len = std::snprintf(path_out, RESULT_PAGE_PATH_SIZE, "%s/tmpeo%u.html", result_page_dir.c_str(), n);
    if (len < 0 || static_cast<std::size_t>(len) >= RESULT_PAGE_PATH_SIZE) return platform::FilePtr();
    bool exists = false;
    platform::FilePtr page = platform::create_exclusive(path_out, exists);
    if (page || !exists) return page;
  }
  return platform::FilePtr();
}

bool answer_search(Transport& transport, std::string_view query, const BaseUrl& base_url,
                   ContentType& type) {
  // The search edits its query in place; it gets a copy so the request buffer stays intact.
  char text[REQUEST_BUFFER_SIZE];
  std::size_t len = std::min(query.size(), sizeof text - 1);
  std::memcpy(text, query.data(), len);
  text[len] = '\0';
  char page_path[RESULT_PAGE_PATH_SIZE];
  platform::FilePtr page = create_result_page(page_path);
  if (!page) return send_not_found(transport);
  search::render_search_page(text, page.get(), base_url.view());
  return serve_result_page(transport, page.get(), page_path, type);
}

// The base URL of this request: its own Host, recorded as the last one seen; else the last one seen.
BaseUrl base_url_of(std::string_view head, BaseUrl& stored_by_connection) {
  std::optional<std::string_view> host = find_host(head);
  if (!host) return page_base_url();
  BaseUrl url = base_url_for_host(*host);
  // Browsers repeat the same Host on every request of a connection: store it once.
  if (url.view() != stored_by_connection.view()) {
    set_page_base_url(url);
    stored_by_connection = url;
  }
  return url;
}
}  // namespace

void set_result_page_dir(std::string dir) { result_page_dir = std::move(dir); }

void serve_connection(Transport& transport) {
  char request[REQUEST_BUFFER_SIZE];
  std::size_t len = 0;  // bytes held; may begin with the next request of a pipelining client
  ContentType type;
  BaseUrl stored_url;
  bool peer_done = false;

  auto receive_more = [&]() -> bool {
    if (len >= REQUEST_DATA_MAX) return false;
    long n = transport.receive(request + len, REQUEST_DATA_MAX - len);
    if (n <= 0) {
      peer_done = true;
      return false;
    }
    len += static_cast<std::size_t>(n);
    return true;
  };

  for (;;) {
    if (len == 0 && (peer_done || !receive_more())) return;
    std::optional<std::size_t> head_end = find_head_end({request, len});
    while (!head_end && !peer_done) {
      if (len >= REQUEST_DATA_MAX) return;  // a head that does not fit closes the connection
      if (!receive_more()) break;           // the peer stopped: answer what has arrived
      head_end = find_head_end({request, len});
    }
    std::string_view head(request, head_end.value_or(len));
    BaseUrl base_url = base_url_of(head, stored_url);

    std::string_view path;
    std::size_t consumed = 0;
    switch (method_of({request, len})) {
      case Method::post: {
        if (!head_end) return;
        std::size_t body_start = *head_end;
        std::size_t body_end = len;
        if (std::optional<std::size_t> body_size = find_content_length(head)) {
          if (*body_size > REQUEST_DATA_MAX - body_start) return;
          while (len < body_start + *body_size && receive_more()) {
          }
          body_end = std::min(len, body_start + *body_size);
        } else if (len == body_start && !peer_done) {
          receive_more();  // the body often follows the head in a segment of its own
          body_end = len;
        }
        // The form data is the query: "?" takes the place of the head's last line feed.
        request[body_start - 1] = '?';
        path = std::string_view(request + body_start - 1, body_end - body_start + 1);
        path = path.substr(0, path.find('\0'));
        consumed = body_end;
        break;
      }
      case Method::get:
        path = get_path(head);
        consumed = head.size();
        break;
      case Method::other:
        return;
    }

    path = skip_slashes(path);
    bool sent;
    if (std::size_t q = path.find('?'); q != std::string_view::npos) {
      sent = answer_search(transport, path.substr(q), base_url, type);
    } else if (is_unsafe_path(path)) {
      sent = send_not_found(transport);
    } else {
      sent = serve_file(transport, path, type);
    }
    if (!sent) return;

    std::memmove(request, request + consumed, len - consumed);
    len -= consumed;
  }
}

void connection_main(int socket_fd) {
  platform::UniqueFd fd(socket_fd);
  platform::prepare_connection(fd.get(), IDLE_TIMEOUT_SECONDS);
  SocketTransport transport(fd.get());
  serve_connection(transport);
}

}  // namespace http
