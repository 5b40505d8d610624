#pragma once
// A mutex that spins briefly before it sleeps (glibc's adaptive kind). For locks held for a few
// socket calls at a time by two busy threads, as a client's socket is by its senders and the
// poller: a plain mutex would put the waiter to sleep, and wake it, on nearly every meeting.

#include <pthread.h>

namespace vantor::corla::rux::detail {

class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace vantor::corla::rux::detail
