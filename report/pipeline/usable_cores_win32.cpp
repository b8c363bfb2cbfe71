#include <windows.h>

#include "report/pipeline/usable_cores.h"

// Windows has no quota that a process sees; its affinity is what it may use.
int UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
    return 1;
  }
  int cores = 0;
  for (; process != 0; process &= process - 1) {
    ++cores;
  }
  return cores > 0 ? cores : 1;
}
