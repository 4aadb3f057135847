// request_buffer.cpp - the bytes of one connection's requests as they arrive, and the request at their front.
#include "http/request_buffer.h"

#include <algorithm>
#include <cstring>

#include "http/request.h"

namespace http {

std::optional<RequestBuffer::Request> RequestBuffer::next() {
  if (len_ == 0 && (peer_done_ || !receive_more())) return std::nullopt;
  std::optional<std::size_t> head_end = find_head_end({data_, len_});
  while (!head_end && !peer_done_) {
    if (len_ >= DATA_MAX) return std::nullopt;  // a head that does not fit
    if (!receive_more()) break;                 // the peer stopped: take what arrived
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

std::optional<RequestBuffer::Request> RequestBuffer::read_post(std::string_view head) {
  const std::size_t body_start = head.size();
  std::size_t body_end = len_;
  if (std::optional<std::size_t> body_size = find_content_length(head)) {
    if (*body_size > DATA_MAX - body_start) return std::nullopt;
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

bool RequestBuffer::receive_more() {
  if (len_ >= DATA_MAX) return false;
  // Between requests only the idle time-out applies. Once a request has begun, it has until its
  // deadline to arrive whole, so a peer that trickles a byte now and then cannot hold the
  // connection for ever.
  long n;
  if (len_ == 0) {
    n = receive_first();
  } else {
    if (!deadline_) deadline_ = std::chrono::steady_clock::now() + head_deadline_;
    n = transport_.receive_until(data_ + len_, DATA_MAX - len_, *deadline_);
  }
  if (n <= 0) {
    peer_done_ = true;
    late_ = deadline_ && std::chrono::steady_clock::now() >= *deadline_;
    return false;
  }
  len_ += static_cast<std::size_t>(n);
  return true;
}

long RequestBuffer::receive_first() {
  if (!place_) return transport_.receive(data_, DATA_MAX);
  place_->set_idle();
  long n = transport_.receive(data_, DATA_MAX);
  // Bytes that arrive as the place goes to a newcomer are dropped with the connection, as a client
  // expects of an idle keep-alive connection that the server closes.
  if (!place_->set_busy()) return 0;
  return n;
}

void RequestBuffer::consume(std::size_t size) {
  std::memmove(data_, data_ + size, len_ - size);
  len_ -= size;
  deadline_.reset();
}

}  // namespace http
