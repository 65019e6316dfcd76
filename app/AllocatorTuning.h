#pragma once

// Sets the process's allocator up so that freeing a large view never pauses the program: call
// once at start-up, before anything is allocated in bulk.
void TuneAllocatorForLargeViews();
