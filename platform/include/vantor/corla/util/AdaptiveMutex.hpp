#pragma once
// A mutex that spins briefly before it sleeps (glibc's adaptive kind), for short sections that two
// busy threads enter at a high rate: a client's socket, used by its senders and the poller, and its
// table of pending requests. A plain mutex puts the waiter to sleep, and wakes it, on nearly every
// meeting: two system calls each time.

#include <pthread.h>

namespace vantor::corla::util {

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

}  // namespace vantor::corla::util
