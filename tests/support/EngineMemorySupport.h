#pragma once

// The database engine running out of memory, on purpose: a hard limit on its heap just above
// what it holds now, so that the next connection cannot even be made.

#include <sqlite3.h>

class TEngineMemoryExhausted
{
public:
    // A hard limit lowers the soft limit with it, and lifting the hard limit leaves the soft one
    // where it was put: both are put back, or every later connection of the process would give
    // its page cache away at once (and read and spill pages in another order).
    TEngineMemoryExhausted()
        : FPreviousSoft(sqlite3_soft_heap_limit64(-1)),
          FPrevious(sqlite3_hard_heap_limit64(sqlite3_memory_used() + 256))
    {}
    ~TEngineMemoryExhausted()
    {
        sqlite3_hard_heap_limit64(FPrevious);
        sqlite3_soft_heap_limit64(FPreviousSoft);
    }
    TEngineMemoryExhausted(const TEngineMemoryExhausted&) = delete;
    TEngineMemoryExhausted& operator=(const TEngineMemoryExhausted&) = delete;

private:
    sqlite3_int64 FPreviousSoft;
    sqlite3_int64 FPrevious;
};
