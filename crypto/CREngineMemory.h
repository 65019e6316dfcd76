#pragma once

#include "CRSecureMemory.h"

#include <cstddef>

// THE ENGINE'S MEMORY
//
// Everything the database engine allocates (its page cache above all: the decrypted pages of an
// open vault, every account in the clear) goes through an allocator of ours that wipes each
// block as it is freed, so that a closed vault leaves nothing readable in the heap behind it.
// Each block carries its usable size in a header in front of it; a block that has to grow or
// shrink moves to a new one and the old one is wiped. Blocks of the page cache's sizes come from
// 2 MB slabs (huge pages where the kernel has them); a slab whose last block is freed is kept for
// the next blocks, a few per size, until KeyvaleReleaseEngineSlabs gives them back to the system.
// Every other block comes from the C library's heap.

// Installs the allocator. The engine accepts it only before it starts, so this must run before
// any other call that starts the engine; KeyvaleRegisterCodecVfs calls it first. Later calls
// return the first call's result: SQLITE_OK, or SQLITE_MISUSE when the engine had been started
// already with another allocator.
int KeyvaleInstallEngineAllocator();

// Called twice with every block the engine frees, before and after the wipe, and before the
// heap has it again: lets a test see what the engine held and what it leaves behind. Null (the
// default) for none.
using TEngineFreeObserver = void (*)(const void* block, std::size_t size, TReleaseStage stage,
                                     void* context);
void SetEngineFreeObserver(TEngineFreeObserver observer, void* context) noexcept;

// Gives the slabs kept with no block in use back to the system. Called when a connection closes;
// safe at any time, from any thread.
void KeyvaleReleaseEngineSlabs() noexcept;

// The engine's slabs: held now (in use or kept), of those kept with no block in use, and mapped
// since the process started.
struct TEngineSlabs
{
    std::size_t Held = 0;
    std::size_t Kept = 0;
    std::size_t Mapped = 0;
};
TEngineSlabs KeyvaleEngineSlabs() noexcept;
