// connection_slots.cpp - the count of connections served, in all and by peer, and the hand-over of
// an idle connection's place to a newcomer.
#include "http/connection_slots.h"

#include <tuple>

namespace http {

void ConnectionSlots::wait_for_room() {
  std::unique_lock lock(mutex_);
  await_room(lock);
}

ConnectionSlots::Place* ConnectionSlots::take(platform::PeerAddress peer, int fd) {
  std::unique_lock lock(mutex_);
  if (held_by(peer) >= per_peer_) return nullptr;
  // Only this call adds to a peer's count, so the share checked above still holds after a wait.
  if (Place* victim = await_room(lock)) hand_over(*victim);
  Place& place = places_.emplace_back(*this, peer, fd);
  ++by_peer_[peer];
  ++in_use_;
  return &place;
}

void ConnectionSlots::give_back(Place* place) {
  {
    std::lock_guard lock(mutex_);
    if (!place->given_up_) {
      if (place->idle_) --idle_;
      auto entry = by_peer_.find(place->peer_);
      if (--entry->second == 0) by_peer_.erase(entry);
      --in_use_;
    }
    places_.remove_if([place](const Place& p) { return &p == place; });
  }
  room_.notify_one();
}

void ConnectionSlots::set_idle(Place& place) {
  {
    std::lock_guard lock(mutex_);
    if (place.given_up_ || place.idle_) return;
    place.idle_ = true;
    place.idle_since_ = Clock::now();
    ++idle_;
  }
  room_.notify_one();
}

bool ConnectionSlots::set_busy(Place& place) {
  std::lock_guard lock(mutex_);
  if (place.given_up_) return false;
  if (place.idle_) --idle_;
  place.idle_ = false;
  return true;
}

ConnectionSlots::Place* ConnectionSlots::await_room(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (in_use_ < total_) return nullptr;
    if (idle_ == 0) {
      room_.wait(lock);
      continue;
    }
    auto [victim, next] = pick_victim(Clock::now());
    if (victim) return victim;
    room_.wait_until(lock, next);
  }
}

std::pair<ConnectionSlots::Place*, ConnectionSlots::Clock::time_point> ConnectionSlots::pick_victim(
    Clock::time_point now) {
  // The peer holding the most places gives first; of its connections, the one idle the longest.
  Place* best = nullptr;
  std::tuple<int, Clock::time_point> best_key;
  Clock::time_point next = Clock::time_point::max();
  for (Place& place : places_) {
    if (!place.idle_ || place.given_up_) continue;
    const Clock::time_point ready = place.idle_since_ + idle_before_yield_;
    if (ready > now) {
      next = std::min(next, ready);
      continue;
    }
    const std::tuple<int, Clock::time_point> key{-held_by(place.peer_), place.idle_since_};
    if (!best || key < best_key) {
      best = &place;
      best_key = key;
    }
  }
  return {best, next};
}

void ConnectionSlots::hand_over(Place& victim) {
  victim.given_up_ = true;
  victim.idle_ = false;
  --idle_;
  auto entry = by_peer_.find(victim.peer_);
  if (--entry->second == 0) by_peer_.erase(entry);
  --in_use_;
  // Under the lock: the victim's thread cannot give its place back, and so cannot close the
  // descriptor, until this is done. Its receive returns, and set_busy tells it to leave.
  platform::end_connection(victim.fd_);
}

int ConnectionSlots::held_by(platform::PeerAddress peer) const {
  auto entry = by_peer_.find(peer);
  return entry == by_peer_.end() ? 0 : entry->second;
}

}  // namespace http
