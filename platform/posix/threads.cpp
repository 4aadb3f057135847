// threads.cpp - detached POSIX threads.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

namespace {
struct Start {
  void (*fn)(void*);
  void* arg;
};

void* run(void* p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  start.fn(start.arg);
  return nullptr;
}
}  // namespace

namespace detail {
bool start_detached(void (*fn)(void*), void* arg, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size > 0) pthread_attr_setstacksize(&attr, stack_size);
  auto* start = new Start{fn, arg};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return false;
  }
  return true;
}
}  // namespace detail

void run_in_background() {
  sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);
}

}  // namespace platform
