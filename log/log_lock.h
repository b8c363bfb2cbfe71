#pragma once

// A lock around the log's writes: a mutex on Linux, a critical section on Windows. Implemented
// by the platforms (log_lock_posix.cpp, log_lock_win32.cpp).
class LogLock {
 public:
  LogLock();
  ~LogLock();
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

  void Acquire();
  void Release();

 private:
  // Room for the platform's lock object.
  alignas(8) unsigned char storage[64];
};

// Holds a LogLock for the life of the guard.
class LogLockGuard {
 public:
  explicit LogLockGuard(LogLock& lock) : held(lock) { held.Acquire(); }
  ~LogLockGuard() { held.Release(); }
  LogLockGuard(const LogLockGuard&) = delete;
  LogLockGuard& operator=(const LogLockGuard&) = delete;

 private:
  LogLock& held;
};
