#include <pthread.h>

#include "log/log_lock.h"

namespace {

pthread_mutex_t* MutexOf(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}

}  // namespace

LogLock::LogLock() {
  static_assert(sizeof storage >= sizeof(pthread_mutex_t), "room for a pthread mutex");
  pthread_mutex_init(MutexOf(storage), nullptr);
}

LogLock::~LogLock() { pthread_mutex_destroy(MutexOf(storage)); }

void LogLock::Acquire() { pthread_mutex_lock(MutexOf(storage)); }

void LogLock::Release() { pthread_mutex_unlock(MutexOf(storage)); }
