#include <windows.h>

#include "log/log_lock.h"

namespace {

CRITICAL_SECTION* SectionOf(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

}  // namespace

LogLock::LogLock() {
  static_assert(sizeof storage >= sizeof(CRITICAL_SECTION), "room for a critical section");
  InitializeCriticalSection(SectionOf(storage));
}

LogLock::~LogLock() { DeleteCriticalSection(SectionOf(storage)); }

void LogLock::Acquire() { EnterCriticalSection(SectionOf(storage)); }

void LogLock::Release() { LeaveCriticalSection(SectionOf(storage)); }
