// threads.cpp - detached POSIX threads.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

namespace detail {
bool start_detached(void* (*fn)(void*), void* arg, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // Detached: its resources go back when it ends, with no join; a stack size of 0 keeps the
  // default.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  return rc == 0;
}
}  // namespace detail

void run_in_background() {
  // SCHED_BATCH needs priority 0, which the zeroed param holds; pid 0 names the caller.
  sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);
}

}  // namespace platform
