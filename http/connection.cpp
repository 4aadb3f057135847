// connection.cpp - the request loop of one connection: heads, Host, GET and POST, searches, files.
#include "http/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "config/config_file.h"
#include "http/file_response.h"
#include "http/page_base_url.h"
#include "http/request.h"
#include "http/server.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "platform/threads.h"
#include "platform/unique_fd.h"
#include "search/result_page.h"
#include "search/search_state.h"

namespace http {

namespace {
constexpr std::size_t REQUEST_DATA_MAX = REQUEST_BUFFER_SIZE - 1;
constexpr std::size_t RESULT_PAGE_PATH_SIZE = 256;
// Files at least this large leave through sendfile.
constexpr std::size_t SENDFILE_MIN_SIZE = 16 * 1024;
// Most result pages fit in this without growing.
constexpr std::size_t RESULT_PAGE_RESERVE = 16 * 1024;
// A run of taken names this long means something else owns the directory: give up on the search.
constexpr int RESULT_PAGE_ATTEMPTS = 1000;

class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(int fd) : fd_(fd) {}
  long receive(char* buf, std::size_t size) override { return platform::receive_some(fd_, buf, size); }
  long receive_until(char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return platform::receive_some_until(fd_, buf, size, deadline);
  }
  bool send(std::span<const std::string_view> pieces) override { return platform::send_all(fd_, pieces); }
  bool send_file(std::string_view header, const platform::MappedFile& file) override {
    // A small file costs less copied along with its header than in a second call that saves the copy.
    if (file.bytes().size() < SENDFILE_MIN_SIZE) return Transport::send_file(header, file);
    // The mapping keeps no descriptor; without one to spare now, the bytes go from the mapping.
    platform::UniqueFd source = file.open_again();
    if (!source.valid()) return Transport::send_file(header, file);
    return platform::send_header_and_file(fd_, header, source.get(), file.bytes().size());
  }

 private:
  int fd_;
};

// Keeps the result page in TEMP under the next free number, as the record of the search, and
// removes it again. False when no page can be written there.
bool keep_result_page(Server& server, std::string_view page, char (&path_out)[RESULT_PAGE_PATH_SIZE]) {
  const std::string& dir = server.paths().result_page_dir;
  auto page_may_exist = server.hold_result_page();
  for (int attempt = 0; attempt < RESULT_PAGE_ATTEMPTS; ++attempt) {
    unsigned n = server.next_result_page_number();
    int len = std::snprintf(path_out, sizeof path_out, "%s/tmpeo%u.html", dir.c_str(), n);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path_out) return false;
    switch (platform::write_new_file(path_out, page)) {
      case platform::WriteStatus::written: platform::remove_file(path_out); return true;
      case platform::WriteStatus::exists: continue;  // a number some other program took
      case platform::WriteStatus::failed: return false;
    }
  }
  return false;
}

// What a connection keeps from one answer to the next.
struct AnswerState {
  ContentType type;  // of the last response
  // Made at the first search and used again by the later ones: the state is large, and a connection
  // runs one search at a time.
  std::unique_ptr<search::SearchState> search;
};

bool answer_search(Server& server, Transport& transport, std::string_view query, const BaseUrl& base_url,
                   const config::Config& cfg, AnswerState& state) {
  // The search edits its query in place; it gets a copy so the request buffer stays intact.
  char text[REQUEST_BUFFER_SIZE];
  std::size_t len = std::min(query.size(), sizeof text - 1);
  std::memcpy(text, query.data(), len);
  text[len] = '\0';
  if (!state.search) {
    state.search.reset(new (std::nothrow) search::SearchState);
    if (!state.search) return send_not_found(transport);
    state.search->files = &server.files();
  }
  std::string page;
  page.reserve(RESULT_PAGE_RESERVE);
  search::render_search_page(*state.search, text, page, base_url.view());
  char page_path[RESULT_PAGE_PATH_SIZE];
  if (!keep_result_page(server, page, page_path)) return send_not_found(transport);
  return serve_result_page(transport, page, page_path, cfg, state.type);
}

// The base URL of this request: its own Host, recorded as the last one seen on any connection; else
// the last one seen.
BaseUrl base_url_of(std::string_view head, BaseUrlStore& last_seen) {
  std::optional<std::string_view> host = find_host(head);
  if (!host) return last_seen.get();
  BaseUrl url = base_url_for_host(*host);
  last_seen.set(url);
  return url;
}

// The bytes of one connection's requests as they arrive, and the request at their front.
class RequestBuffer {
 public:
  struct Request {
    std::string_view head;  // up to and including the empty line (or what arrived of it)
    std::string_view path;  // of a GET; of a POST, "?" followed by the form data
    std::size_t size;       // the bytes the request takes from the buffer
  };

  RequestBuffer(Transport& transport, std::chrono::milliseconds head_deadline)
      : transport_(transport), head_deadline_(head_deadline) {}

  // The next request, or nullopt when the connection is to end: the peer closed, the method is
  // neither GET nor POST, or the request does not fit the buffer.
  std::optional<Request> next() {
    if (len_ == 0 && (peer_done_ || !receive_more())) return std::nullopt;
    std::optional<std::size_t> head_end = find_head_end({data_, len_});
    while (!head_end && !peer_done_) {
      if (len_ >= REQUEST_DATA_MAX) return std::nullopt;  // a head that does not fit
      if (!receive_more()) break;                         // the peer stopped: take what arrived
      head_end = find_head_end({data_, len_});
    }
    if (late_) return std::nullopt;  // what a peer trickles past the deadline is no request
    std::string_view head(data_, head_end.value_or(len_));
    switch (method_of({data_, len_})) {
      case Method::get: return Request{head, get_path(head), head.size()};
      case Method::post:
        if (!head_end) return std::nullopt;
        return read_post(head);
      case Method::other: break;
    }
    return std::nullopt;
  }

  // Drops the request just answered; what follows it is the next one.
  void consume(std::size_t size) {
    std::memmove(data_, data_ + size, len_ - size);
    len_ -= size;
    deadline_.reset();
  }

 private:
  // The form data after a POST head: as long as its Content-Length says, else what has arrived,
  // waiting once for a body that follows the head in a segment of its own.
  std::optional<Request> read_post(std::string_view head) {
    const std::size_t body_start = head.size();
    std::size_t body_end = len_;
    if (std::optional<std::size_t> body_size = find_content_length(head)) {
      if (*body_size > REQUEST_DATA_MAX - body_start) return std::nullopt;
      while (len_ < body_start + *body_size && receive_more()) {
      }
      body_end = std::min(len_, body_start + *body_size);
    } else if (len_ == body_start && !peer_done_) {
      receive_more();
      body_end = len_;
    }
    if (late_) return std::nullopt;
    // "?" takes the place of the head's last line feed, so the path reads as a query string.
    data_[body_start - 1] = '?';
    std::string_view path(data_ + body_start - 1, body_end - body_start + 1);
    return Request{head.substr(0, body_start - 1), path.substr(0, path.find('\0')), body_end};
  }

  bool receive_more() {
    if (len_ >= REQUEST_DATA_MAX) return false;
    // Between requests only the idle time-out applies. Once a request has begun, it has until its
    // deadline to arrive whole, so a peer that trickles a byte now and then cannot hold the
    // connection for ever.
    long n;
    if (len_ == 0) {
      n = transport_.receive(data_, REQUEST_DATA_MAX);
    } else {
      if (!deadline_) deadline_ = std::chrono::steady_clock::now() + head_deadline_;
      n = transport_.receive_until(data_ + len_, REQUEST_DATA_MAX - len_, *deadline_);
    }
    if (n <= 0) {
      peer_done_ = true;
      late_ = deadline_ && std::chrono::steady_clock::now() >= *deadline_;
      return false;
    }
    len_ += static_cast<std::size_t>(n);
    return true;
  }

  Transport& transport_;
  const std::chrono::milliseconds head_deadline_;
  // Of the request at the front, from when more of it was first awaited.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  char data_[REQUEST_BUFFER_SIZE];
  std::size_t len_ = 0;  // may begin with the next request of a pipelining client
  bool peer_done_ = false;
  bool late_ = false;  // the request at the front missed its deadline
};

// Answers one request: a search, the 404 response for an unsafe path, or a file.
bool answer(Server& server, Transport& transport, std::string_view path, const BaseUrl& base_url,
            const config::Config& cfg, AnswerState& state) {
  if (std::size_t q = path.find('?'); q != std::string_view::npos) {
    return answer_search(server, transport, path.substr(q), base_url, cfg, state);
  }
  if (is_unsafe_path(path)) return send_not_found(transport);
  return serve_file(transport, server.files(), path, cfg, state.type);
}
}  // namespace

void serve_connection(Server& server, Transport& transport) {
  RequestBuffer requests(transport, server.limits().head_deadline);
  config::ConfigView config_view(server.config());
  AnswerState answers;
  while (std::optional<RequestBuffer::Request> request = requests.next()) {
    BaseUrl base_url = base_url_of(request->head, server.base_url());
    // One configuration for the whole request, whatever a reload does meanwhile.
    const config::Config& cfg = config_view.get();
    if (!answer(server, transport, skip_slashes(request->path), base_url, cfg, answers)) return;
    requests.consume(request->size);
  }
}

void connection_main(Server& server, platform::UniqueFd socket) {
  platform::run_in_background();
  platform::prepare_connection(socket.get(), server.limits().idle_timeout);
  SocketTransport transport(socket.get());
  serve_connection(server, transport);
}

}  // namespace http
