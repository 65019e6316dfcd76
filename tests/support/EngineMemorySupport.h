#pragma once

// The database engine running out of memory, on purpose: a hard limit on its heap just above
// what it holds now, so that the next connection cannot even be made.

#include <sqlite3.h>

class TEngineMemoryExhausted
{
public:
    TEngineMemoryExhausted() : FPrevious(sqlite3_hard_heap_limit64(sqlite3_memory_used() + 256)) {}
    ~TEngineMemoryExhausted() { sqlite3_hard_heap_limit64(FPrevious); }
    TEngineMemoryExhausted(const TEngineMemoryExhausted&) = delete;
    TEngineMemoryExhausted& operator=(const TEngineMemoryExhausted&) = delete;

private:
    sqlite3_int64 FPrevious;
};
