// send_all on a connection that takes the bytes a little at a time: every byte arrives, in order,
// however the calls are cut short; a peer that goes makes it fail, never kills the process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/unique_fd.h"

namespace {

using namespace std::chrono_literals;

// `size` bytes that differ with `seed` and along the piece, so that a lost, repeated or misplaced
// stretch shows.
std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('!' + (i * 31 + seed * 7 + i / 251) % 90);
  return bytes;
}

// A stream socket pair with the smallest buffers the kernel allows, and a reader on the far end that
// drains it a little at a time: the sender always finds the buffer nearly full.
class SlowPeer {
 public:
  SlowPeer() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    near_.reset(ends[0]);
    far_.reset(ends[1]);
    const int smallest = 1;
    ::setsockopt(near_.get(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
    ::setsockopt(far_.get(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
  }
  ~SlowPeer() {
    near_.reset();
    if (reader_.joinable()) reader_.join();
  }

  bool is_open() const { return near_.valid(); }
  int fd() const { return near_.get(); }

  // Starts the reader; it takes at most `limit` bytes, then closes its end.
  void start_reading(std::size_t limit = std::string::npos) {
    reader_ = std::thread([this, limit] {
      char buf[1000];
      while (got_.size() < limit) {
        const ssize_t n = ::recv(far_.get(), buf, std::min(sizeof buf, limit - got_.size()), 0);
        if (n <= 0) break;
        got_.append(buf, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(20us);
      }
      far_.reset();
    });
  }

  // What the reader got, once the sending end is closed.
  std::string finish() {
    near_.reset();
    if (reader_.joinable()) reader_.join();
    return got_;
  }

 private:
  platform::UniqueFd near_;
  platform::UniqueFd far_;
  std::thread reader_;
  std::string got_;
};

// Interrupts the thread that made it with a signal whose handler does nothing, again and again until
// it goes. A blocked send that has moved some bytes then returns their count; one that has moved none
// fails with EINTR.
class Interrupter {
 public:
  Interrupter() : target_(::pthread_self()) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    action.sa_flags = 0;  // no SA_RESTART: the interrupted call returns
    ::sigaction(SIGUSR1, &action, &previous_);
    thread_ = std::thread([this] {
      while (!done_) {
        ::pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(100us);
      }
    });
  }
  ~Interrupter() {
    done_ = true;
    thread_.join();
    ::sigaction(SIGUSR1, &previous_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction previous_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(SendAll, EveryByteArrivesInOrderThoughEachCallIsCutShort) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;  // of the pieces, in order
  };
  const Case cases[] = {
      {"one piece far larger than the buffers", {300'000}},
      {"a head and a large body", {70, 200'001}},
      {"empty pieces among them", {0, 1, 0, 100'000, 0}},
      {"eight pieces of every size", {1, 7, 4096, 65'537, 3, 100'000, 2, 12}},
      {"more pieces than one call takes", std::vector<std::size_t>(20, 10'007)},
      {"nothing at all", {}},
      {"only empty pieces", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bytes;
    std::string want;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      bytes.push_back(pattern(c.sizes[i], static_cast<unsigned>(i)));
      want += bytes.back();
    }
    const std::vector<std::string_view> pieces(bytes.begin(), bytes.end());
    SlowPeer peer;
    ASSERT_TRUE(peer.is_open());
    peer.start_reading();
    bool sent = false;
    {
      Interrupter interrupter;
      sent = platform::send_all(peer.fd(), pieces, platform::SendPace{});
    }
    EXPECT_TRUE(sent);
    const std::string got = peer.finish();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the bytes arrived changed or out of order";
  }
}

TEST(SendAll, APeerThatGoesMakesItFailWithoutASignal) {
  // SIGPIPE as it is by default, which would end the process.
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &fatal, &previous);
  struct Case {
    const char* name;
    std::size_t reads;  // how many bytes the peer takes before it closes
  };
  const Case cases[] = {
      {"gone before the first byte", 0},
      {"gone in the middle", 50'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(400'000, 1);
    const std::string_view pieces[] = {"head\n\n", body};
    SlowPeer peer;
    ASSERT_TRUE(peer.is_open());
    peer.start_reading(c.reads);
    EXPECT_FALSE(platform::send_all(peer.fd(), pieces, platform::SendPace{}));
    EXPECT_EQ(peer.finish().size(), c.reads);
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
