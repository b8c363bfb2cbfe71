#pragma once

// How the reader takes memory from the system. Implemented by the platforms
// (process_memory_posix.cpp, process_memory_win32.cpp).

// Has blocks of a mebibyte and more come straight from the system and go back to it when they
// are freed, so that the memory of a long run that is done with is given back, instead of being
// kept by the thread that freed it for allocations that may never come. Windows' heap does so
// already; elsewhere it cannot fail in any way that matters.
void GiveLargeBlocksBack();
