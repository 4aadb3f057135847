// connection_slots.cpp - the count of connections served, in all and by peer.
#include "http/connection_slots.h"

namespace http {

void ConnectionSlots::wait_for_room() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return in_use_ < total_; });
}

bool ConnectionSlots::try_take(platform::PeerAddress peer) {
  std::lock_guard lock(mutex_);
  if (in_use_ >= total_) return false;
  auto [entry, added] = by_peer_.try_emplace(peer, 0);
  if (entry->second >= per_peer_) return false;
  ++entry->second;
  ++in_use_;
  return true;
}

void ConnectionSlots::give_back(platform::PeerAddress peer) {
  {
    std::lock_guard lock(mutex_);
    auto entry = by_peer_.find(peer);
    if (entry == by_peer_.end()) return;
    if (--entry->second == 0) by_peer_.erase(entry);
    --in_use_;
  }
  room_.notify_one();
}

}  // namespace http
