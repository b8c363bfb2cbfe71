#include "report/app/process_memory.h"

// The heap gives blocks of half a mebibyte and more to the system when they are freed.
void GiveLargeBlocksBack() {}
