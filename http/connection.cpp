// connection.cpp - the request loop of one connection: heads, Host, GET and POST, searches, files.
#include "http/connection.h"

#include <exception>
#include <optional>
#include <string>

#include "config/config_file.h"
#include "http/file_response.h"
#include "http/page_base_url.h"
#include "http/request.h"
#include "http/result_pages.h"
#include "platform/socket.h"
#include "platform/threads.h"
#include "search/searcher.h"

namespace http {

namespace {
// Files at least this large leave through sendfile.
constexpr std::size_t SENDFILE_MIN_SIZE = 16 * 1024;

class SocketTransport final : public Transport {
 public:
  SocketTransport(int fd, const platform::SendPace& pace) : fd_(fd), pace_(pace) {}
  long receive(char* buf, std::size_t size) override { return platform::receive_some(fd_, buf, size); }
  long receive_until(char* buf, std::size_t size, std::chrono::steady_clock::time_point deadline) override {
    return platform::receive_some_until(fd_, buf, size, deadline);
  }
  bool send(std::span<const std::string_view> pieces) override { return platform::send_all(fd_, pieces, pace_); }
  bool send_file(std::string_view header, const platform::MappedFile& file) override {
    // A small file costs less copied along with its header than in a second call that saves the copy.
    if (file.bytes().size() < SENDFILE_MIN_SIZE) return Transport::send_file(header, file);
    // The mapping keeps no descriptor; without one to spare now, the bytes go from the mapping.
    platform::UniqueFd source = file.open_again();
    if (!source.valid()) return Transport::send_file(header, file);
    return platform::send_header_and_file(fd_, header, source.get(), file.bytes().size(), pace_);
  }

 private:
  int fd_;
  platform::SendPace pace_;
};

// One connection of a server, from its first request to its end.
class Connection {
 public:
  Connection(const ConnectionContext& server, Transport& transport, ConnectionSlots::Place* place)
      : server_(server),
        transport_(transport),
        requests_(transport, server.limits.head_deadline, place),
        config_view_(server.config),
        searcher_(server.files) {}

  void serve() {
    while (std::optional<RequestBuffer::Request> request = requests_.next()) {
      if (!answer(*request)) return;
      requests_.consume(request->size);
    }
  }

 private:
  // Answers one request: a search, the 404 response for an unsafe path, or a file. False when the
  // connection is to end.
  bool answer(const RequestBuffer::Request& request) {
    const BaseUrl base_url = base_url_of(request.head);
    // One configuration for the whole request, whatever a reload does meanwhile.
    config_ = &config_view_.get();
    const std::string_view path = skip_slashes(request.path);
    if (std::size_t q = path.find('?'); q != std::string_view::npos) return answer_search(path.substr(q), base_url);
    if (is_unsafe_path(path)) return send_not_found(transport_);
    return serve_file(transport_, server_.files, path, *config_, type_);
  }

  bool answer_search(std::string_view query, const BaseUrl& base_url) {
    ResultPageSink page(server_.result_pages, MAX_BODY_SIZE);
    searcher_.render_search_page(query, base_url.view(), page);
    switch (page.finish()) {
      case ResultPageSink::Outcome::small: return serve_result_page(transport_, page.memory(), *config_, type_);
      case ResultPageSink::Outcome::large:
        return serve_result_page_file(transport_, page.file(), page.size(), *config_, type_);
      case ResultPageSink::Outcome::failed: break;
    }
    return send_not_found(transport_);
  }

  // The base URL of this request: its own Host, recorded as the last one seen on any connection; else
  // the last one seen.
  BaseUrl base_url_of(std::string_view head) {
    std::optional<std::string_view> host = find_host(head);
    if (!host) return server_.base_url.get();
    BaseUrl url = base_url_for_host(*host);
    server_.base_url.set(url);
    return url;
  }

  const ConnectionContext server_;
  Transport& transport_;
  RequestBuffer requests_;
  config::ConfigView config_view_;
  const config::Config* config_ = nullptr;  // of the request being answered
  ContentType type_ = "";                   // of the last response
  search::Searcher searcher_;
};

}  // namespace

void serve_connection(const ConnectionContext& server, Transport& transport, ConnectionSlots::Place* place) {
  // What the request path throws is a lack of memory somewhere in one request: it ends this
  // connection, and only it.
  try {
    Connection connection(server, transport, place);
    connection.serve();
  } catch (const std::exception&) {
  }
}

void connection_main(Server& server, platform::UniqueFd socket, ConnectionSlots::Place* place) {
  platform::run_in_background();
  const ServerLimits& limits = server.limits();
  platform::prepare_connection(socket.get(), limits.idle_timeout);
  SocketTransport transport(socket.get(), {limits.idle_timeout, limits.send_window, limits.min_send_rate});
  server.serve(transport, place);
  if (place) server.connections().give_back(place);
}

}  // namespace http
