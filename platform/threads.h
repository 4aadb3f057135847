// threads.h - detached threads with a stack size of our choosing.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace platform {

// Starts `fn(arg)` on a new detached thread. False when the thread could not be created.
bool start_detached(void (*fn)(void*), void* arg, std::size_t stack_size);

// Starts a callable on a new detached thread; the callable is moved to the heap and destroyed on it.
template <class F>
bool start_detached(F&& f, std::size_t stack_size) {
  using Fn = std::decay_t<F>;
  auto owned = std::make_unique<Fn>(std::forward<F>(f));
  auto trampoline = [](void* p) {
    std::unique_ptr<Fn> self(static_cast<Fn*>(p));
    (*self)();
  };
  if (!start_detached(+trampoline, owned.get(), stack_size)) return false;
  owned.release();
  return true;
}

}  // namespace platform
