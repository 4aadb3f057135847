// connection_slots.h - the places for connections being served: a fair share for each peer, and, when
// every place is taken, the place of an idle keep-alive connection for a newcomer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/socket.h"

namespace http {

// Counts the connections being served, in all and by peer address, and knows which of them wait for
// their next request. Any thread.
class ConnectionSlots {
 public:
  using Clock = std::chrono::steady_clock;

  // The place of one connection. Its thread marks it idle while it waits for the next request and
  // busy once bytes of a request arrive; only an idle one may be closed for a newcomer.
  class Place {
   public:
    Place(ConnectionSlots& slots, platform::PeerAddress peer, int fd) : slots_(slots), peer_(peer), fd_(fd) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The connection waits for its next request and owes nothing meanwhile.
    void set_idle() { slots_.set_idle(*this); }
    // Bytes of a request have arrived: the connection keeps its place until it gives it back. False
    // when its place went to a newcomer already (its socket is shut down): the connection is to end.
    bool set_busy() { return slots_.set_busy(*this); }

   private:
    friend class ConnectionSlots;
    ConnectionSlots& slots_;
    const platform::PeerAddress peer_;
    const int fd_;
    // Guarded by the slots' mutex.
    bool idle_ = false;
    bool given_up_ = false;  // closed for a newcomer, which holds its place now
    Clock::time_point idle_since_{};
  };

  // `idle_before_yield`: how long a connection must have waited for its next request before a
  // newcomer may have its place. A browser sends on a connection it has just opened or just used.
  ConnectionSlots(int total, int per_peer, std::chrono::milliseconds idle_before_yield = {})
      : total_(total), per_peer_(per_peer), idle_before_yield_(idle_before_yield) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // Returns once a place is free or can be freed by closing an idle connection. The accept loop
  // waits here before it takes the next connection, so that connections beyond the limit stay in
  // the listen backlog while every place is busy.
  void wait_for_room();
  // A place for the connection on `fd` from `peer`; nullptr, with nothing taken, when that peer holds
  // its share already. When every place is taken, shuts down the idle connection that has waited
  // longest among those of the peer holding the most places, and hands its place over; when none may
  // be closed, waits until one may or a place is given back.
  Place* take(platform::PeerAddress peer, int fd);
  // Gives back a place that take gave. REQUIRES: the place's socket is still open, so that a
  // newcomer never shuts down a descriptor that someone else has been given meanwhile.
  void give_back(Place* place);

 private:
  void set_idle(Place& place);
  bool set_busy(Place& place);
  // With the lock held: nullptr once a place is free; else the connection whose place a newcomer may
  // have, waiting until there is one.
  Place* await_room(std::unique_lock<std::mutex>& lock);
  // The idle connection to close for a newcomer (nullptr when none may be closed yet), and when the
  // next idle one may be closed.
  std::pair<Place*, Clock::time_point> pick_victim(Clock::time_point now);
  void hand_over(Place& victim);
  int held_by(platform::PeerAddress peer) const;

  const int total_;
  const int per_peer_;
  const std::chrono::milliseconds idle_before_yield_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  int in_use_ = 0;
  int idle_ = 0;
  // Only peers that hold a place have an entry, so the table never outgrows `total_`.
  std::unordered_map<platform::PeerAddress, int> by_peer_;
  // Every place until its connection gives it back, those handed over included.
  std::list<Place> places_;
};

}  // namespace http
