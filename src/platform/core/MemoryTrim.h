#pragma once
// Gives the heap's free pages back to the system. After a storm of events
// the allocator keeps the pages that the storm's records, texts and table
// entries used; a program that watches for weeks need not hold them.
// Costs a walk of the heap (a few ms for tens of MB): call it rarely, when
// a burst has passed. Does nothing where the C library cannot.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void ReturnFreedMemory()
{
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
