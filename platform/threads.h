// threads.h - detached threads with a stack size of our choosing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {
// Starts `fn(arg)` on a new detached thread. False when the thread could not be created.
bool start_detached(void* (*fn)(void*), void* arg, std::size_t stack_size);
}  // namespace detail

// Starts a callable on a new detached thread. The callable (and whatever it owns, such as a
// descriptor) is moved to the heap, run and destroyed on the new thread; when no thread can be
// started it is destroyed here, and false is returned.
template <class F>
bool start_thread(F&& f, std::size_t stack_size) {
  using Fn = std::decay_t<F>;
  auto owned = std::make_unique<Fn>(std::forward<F>(f));
  auto trampoline = [](void* p) -> void* {
    std::unique_ptr<Fn> self(static_cast<Fn*>(p));
    (*self)();
    return nullptr;
  };
  if (!detail::start_detached(+trampoline, owned.get(), stack_size)) return false;
  owned.release();
  return true;
}

// Tells the scheduler that the calling thread works in the background: it gets its share of the
// processor, but its wake-ups do not preempt the thread that runs. The desktop stays ahead of a busy
// server, and under load a connection thread runs its requests in turn instead of being switched in
// and out at every packet. Best effort: a system that refuses keeps the thread as it was.
void run_in_background();

}  // namespace platform
