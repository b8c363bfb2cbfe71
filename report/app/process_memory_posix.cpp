#include <malloc.h>

#include "report/app/process_memory.h"

void GiveLargeBlocksBack() {
  // A fixed threshold: glibc otherwise raises it to the largest block freed so far (up to
  // 32 MiB), and each thread's arena then keeps what it has freed below that.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}
