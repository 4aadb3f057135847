// connection_slots.h - the places for connections being served: a fair share for each peer, and a
// wait for room when every place is taken.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/socket.h"

namespace http {

// Counts the connections being served, in all and by peer address. Any thread.
class ConnectionSlots {
 public:
  ConnectionSlots(int total, int per_peer) : total_(total), per_peer_(per_peer) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // Returns once a place is free. The accept loop waits here before it takes the next connection,
  // so that connections beyond the limit stay in the listen backlog until one ends.
  void wait_for_room();
  // Takes a place for a connection from `peer`. False, with nothing taken, when that peer holds its
  // share already or every place is taken.
  bool try_take(platform::PeerAddress peer);
  // Gives back a place that try_take gave.
  void give_back(platform::PeerAddress peer);

 private:
  const int total_;
  const int per_peer_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  int in_use_ = 0;
  // Only peers that hold a place have an entry, so the table never outgrows `total_`.
  std::unordered_map<platform::PeerAddress, int> by_peer_;
};

}  // namespace http
