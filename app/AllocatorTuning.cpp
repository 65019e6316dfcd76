#include "AllocatorTuning.h"

#include <malloc.h>

void TuneAllocatorForLargeViews()
{
    // A large view holds millions of small strings. With the allocator's fast bins, freeing
    // them a slice at a time now and then merges every fast bin in one call: pauses of about
    // 100 ms at 100,000 accounts. Without them freeing costs the same on average, evenly.
    mallopt(M_MXFAST, 0);
}
