// threads.h - detached threads with a stack size of our choosing.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {
// Starts `fn(arg)` on a new detached thread. False when the thread could not be created.
bool start_detached(void (*fn)(void*), void* arg, std::size_t stack_size);
}  // namespace detail

// Starts a callable on a new detached thread. The callable (and whatever it owns, such as a
// descriptor) is moved to the heap, run and destroyed on the new thread; when no thread can be
// started it is destroyed here, and false is returned.
template <class F>
bool start_thread(F&& f, std::size_t stack_size) {
  using Fn = std::decay_t<F>;
  auto owned = std::make_unique<Fn>(std::forward<F>(f));
  auto trampoline = [](void* p) {
    std::unique_ptr<Fn> self(static_cast<Fn*>(p));
    (*self)();
  };
  if (!detail::start_detached(+trampoline, owned.get(), stack_size)) return false;
  owned.release();
  return true;
}

}  // namespace platform
