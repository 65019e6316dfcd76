#include "CREngineMemory.h"

#include "CRHugePages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sqlite3.h>

namespace {

// The header keeps the block's usable size and where the block came from; its length keeps the
// engine's blocks as aligned as malloc's own.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kGranule = 8;
constexpr std::uint64_t kFromHeap = 0;
constexpr std::uint64_t kFromSlab = 0x4b56'5061'6765'536cULL;

std::atomic<TEngineFreeObserver> FreeObserver{nullptr};
std::atomic<void*> FreeContext{nullptr};

std::size_t RoundUp(std::size_t size) noexcept
{
    return (size + kGranule - 1) / kGranule * kGranule;
}

unsigned char* HeaderOf(void* block) noexcept
{
    return static_cast<unsigned char*>(block) - kHeaderSize;
}

std::size_t UsableSize(void* block) noexcept
{
    std::size_t size = 0;
    std::memcpy(&size, HeaderOf(block), sizeof size);
    return size;
}

// ---- page slabs -------------------------------------------------------------------------------
//
// Opening a large vault reads every page into the engine's page cache: ten thousand blocks of one
// size (a page and the cache's own header) for a 40 MB file. From the C library's heap each is a
// separate allocation and every 4 KB of it a separate page fault, which together cost more than
// decrypting the page. Blocks of exactly those sizes come instead from 2 MB slabs the kernel may
// back with huge pages: one fault per slab.
//
// A slab whose last block is freed (every block was wiped by then) is kept for the next one, up
// to kCachedSlabs per pool: a transaction that takes and frees a page block while every slab is
// full would otherwise map, fault in and unmap a whole slab each time. Slabs beyond those go back
// to the system at once, and the kept ones when KeyvaleReleaseEngineSlabs is called (a connection
// closing).

constexpr std::size_t kSlabSize = KeyvaleHugePageSize;
constexpr std::size_t kSlabHeaderSize = 64;
constexpr std::size_t kCachedSlabs = 4;

struct TSlab;

struct TSlabPool
{
    std::size_t BlockSize = 0; // the usable size served, header not included
    std::mutex Lock;
    TSlab* WithRoom = nullptr; // slabs with a free slot and at least one block in use
    TSlab* Empty = nullptr;    // slabs kept with no block in use, linked through Next
    std::size_t EmptyCount = 0;
};

// What the slabs of every pool come to, for KeyvaleEngineSlabs.
std::atomic<std::size_t> SlabsHeld{0};
std::atomic<std::size_t> SlabsMapped{0};

struct TSlab
{
    TSlabPool* Pool = nullptr;
    TSlab* Next = nullptr;
    TSlab* Previous = nullptr;
    void* FreeSlots = nullptr; // slots given back, linked through their first bytes
    std::size_t Untouched = 0; // slots from here on were never handed out
    std::size_t SlotCount = 0;
    std::size_t Used = 0;
};
static_assert(sizeof(TSlab) <= kSlabHeaderSize);

// One pool for every page size the engine allows, filled in before the engine starts.
std::array<TSlabPool, 8> SlabPools;
std::size_t SlabPoolCount = 0;

std::size_t SlotSize(const TSlabPool& pool) noexcept
{
    return kHeaderSize + pool.BlockSize;
}

unsigned char* SlotAt(TSlab* slab, std::size_t index) noexcept
{
    return reinterpret_cast<unsigned char*>(slab) + kSlabHeaderSize + index * SlotSize(*slab->Pool);
}

TSlabPool* PoolFor(std::size_t size) noexcept
{
    for (std::size_t i = 0; i < SlabPoolCount; ++i) {
        if (SlabPools[i].BlockSize == size)
            return &SlabPools[i];
    }
    return nullptr;
}

void LinkSlab(TSlab* slab) noexcept
{
    TSlabPool& pool = *slab->Pool;
    slab->Previous = nullptr;
    slab->Next = pool.WithRoom;
    if (pool.WithRoom != nullptr)
        pool.WithRoom->Previous = slab;
    pool.WithRoom = slab;
}

void UnlinkSlab(TSlab* slab) noexcept
{
    TSlabPool& pool = *slab->Pool;
    if (slab->Previous != nullptr)
        slab->Previous->Next = slab->Next;
    else
        pool.WithRoom = slab->Next;
    if (slab->Next != nullptr)
        slab->Next->Previous = slab->Previous;
    slab->Next = slab->Previous = nullptr;
}

// A slab aligned to its own size, so that a block finds its slab by masking its address.
TSlab* MapSlab(TSlabPool& pool) noexcept
{
    void* pages = KeyvaleMapHugePages(kSlabSize);
    if (pages == nullptr)
        return nullptr;
    auto* slab = new (pages) TSlab;
    slab->Pool = &pool;
    slab->SlotCount = (kSlabSize - kSlabHeaderSize) / SlotSize(pool);
    SlabsHeld.fetch_add(1, std::memory_order_relaxed);
    SlabsMapped.fetch_add(1, std::memory_order_relaxed);
    return slab;
}

void UnmapSlab(TSlab* slab) noexcept
{
    slab->~TSlab();
    KeyvaleUnmapHugePages(slab, kSlabSize);
    SlabsHeld.fetch_sub(1, std::memory_order_relaxed);
}

// A kept slab when there is one (as good as new: every slot it had was wiped when freed), else a
// fresh one. Under the pool's lock.
TSlab* TakeSlab(TSlabPool& pool) noexcept
{
    TSlab* slab = pool.Empty;
    if (slab == nullptr)
        return MapSlab(pool);
    pool.Empty = slab->Next;
    --pool.EmptyCount;
    slab->Next = nullptr;
    slab->FreeSlots = nullptr;
    slab->Untouched = 0;
    return slab;
}

unsigned char* SlabAllocate(TSlabPool& pool) noexcept
{
    const std::lock_guard<std::mutex> guard(pool.Lock);
    TSlab* slab = pool.WithRoom;
    if (slab == nullptr) {
        slab = TakeSlab(pool);
        if (slab == nullptr)
            return nullptr;
        LinkSlab(slab);
    }
    unsigned char* slot = nullptr;
    if (slab->FreeSlots != nullptr) {
        slot = static_cast<unsigned char*>(slab->FreeSlots);
        std::memcpy(&slab->FreeSlots, slot, sizeof(void*));
    } else {
        slot = SlotAt(slab, slab->Untouched++);
    }
    if (++slab->Used == slab->SlotCount)
        UnlinkSlab(slab);
    return slot;
}

void SlabRelease(unsigned char* slot) noexcept
{
    auto* slab =
        reinterpret_cast<TSlab*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kSlabSize - 1));
    TSlabPool& pool = *slab->Pool;
    const std::lock_guard<std::mutex> guard(pool.Lock);
    if (slab->Used-- == slab->SlotCount)
        LinkSlab(slab);
    if (slab->Used == 0) {
        UnlinkSlab(slab);
        if (pool.EmptyCount < kCachedSlabs) {
            slab->Next = pool.Empty;
            pool.Empty = slab;
            ++pool.EmptyCount;
        } else {
            UnmapSlab(slab);
        }
        return;
    }
    std::memcpy(slot, &slab->FreeSlots, sizeof(void*));
    slab->FreeSlots = slot;
}

// The page cache asks for a page and its header in one block: a slab pool for each page size.
void SetUpSlabPools()
{
    int cacheHeader = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &cacheHeader) != SQLITE_OK || cacheHeader <= 0)
        return;
    for (std::size_t pageSize = 512; pageSize <= 65536 && SlabPoolCount < SlabPools.size();
         pageSize *= 2) {
        const std::size_t blockSize = RoundUp(pageSize + static_cast<std::size_t>(cacheHeader));
        if (kHeaderSize + blockSize > (kSlabSize - kSlabHeaderSize) / 16)
            break; // too few slots in a slab to be worth it
        SlabPools[SlabPoolCount++].BlockSize = blockSize;
    }
}

// ---- the engine's allocator ---------------------------------------------------------------------

void* EngineMalloc(int requested)
{
    if (requested <= 0)
        return nullptr;
    const std::size_t size = RoundUp(static_cast<std::size_t>(requested));
    TSlabPool* pool = PoolFor(size);
    unsigned char* raw = pool != nullptr ? SlabAllocate(*pool) : nullptr;
    const std::uint64_t source = raw != nullptr ? kFromSlab : kFromHeap;
    if (raw == nullptr)
        raw = static_cast<unsigned char*>(std::malloc(kHeaderSize + size));
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    std::memcpy(raw + sizeof size, &source, sizeof source);
    return raw + kHeaderSize;
}

void EngineFree(void* block)
{
    if (block == nullptr)
        return;
    const std::size_t size = UsableSize(block);
    const TEngineFreeObserver observer = FreeObserver.load(std::memory_order_acquire);
    void* context = FreeContext.load(std::memory_order_relaxed);
    if (observer != nullptr)
        observer(block, size, TReleaseStage::Held, context);
    SecureWipe(block, size);
    if (observer != nullptr)
        observer(block, size, TReleaseStage::Wiped, context);
    std::uint64_t source = kFromHeap;
    std::memcpy(&source, HeaderOf(block) + sizeof size, sizeof source);
    if (source == kFromSlab)
        SlabRelease(HeaderOf(block));
    else
        ReleaseWipedHeapBlock(HeaderOf(block));
}

// Never the C library's realloc: it would free the old block without wiping it.
void* EngineRealloc(void* block, int requested)
{
    if (block == nullptr)
        return EngineMalloc(requested);
    if (requested <= 0)
        return nullptr;
    const std::size_t size = UsableSize(block);
    if (RoundUp(static_cast<std::size_t>(requested)) == size)
        return block;
    void* moved = EngineMalloc(requested);
    if (moved == nullptr)
        return nullptr; // the old block stays the caller's, untouched
    std::memcpy(moved, block, std::min(size, UsableSize(moved)));
    EngineFree(block);
    return moved;
}

int EngineSize(void* block)
{
    return block != nullptr ? static_cast<int>(UsableSize(block)) : 0;
}

int EngineRoundup(int requested)
{
    return requested <= 0 ? 0 : static_cast<int>(RoundUp(static_cast<std::size_t>(requested)));
}

int EngineInit(void*)
{
    return SQLITE_OK;
}

void EngineShutdown(void*) {}

int InstallOnce()
{
    static const sqlite3_mem_methods methods = {EngineMalloc,   EngineFree,    EngineRealloc,
                                                EngineSize,     EngineRoundup, EngineInit,
                                                EngineShutdown, nullptr};
    SetUpSlabPools();
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

} // namespace

int KeyvaleInstallEngineAllocator()
{
    static const int result = InstallOnce();
    return result;
}

void KeyvaleReleaseEngineSlabs() noexcept
{
    for (std::size_t i = 0; i < SlabPoolCount; ++i) {
        TSlabPool& pool = SlabPools[i];
        const std::lock_guard<std::mutex> guard(pool.Lock);
        while (pool.Empty != nullptr) {
            TSlab* slab = pool.Empty;
            pool.Empty = slab->Next;
            UnmapSlab(slab);
        }
        pool.EmptyCount = 0;
    }
}

TEngineSlabs KeyvaleEngineSlabs() noexcept
{
    TEngineSlabs slabs;
    slabs.Held = SlabsHeld.load(std::memory_order_relaxed);
    slabs.Mapped = SlabsMapped.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < SlabPoolCount; ++i) {
        TSlabPool& pool = SlabPools[i];
        const std::lock_guard<std::mutex> guard(pool.Lock);
        slabs.Kept += pool.EmptyCount;
    }
    return slabs;
}

void SetEngineFreeObserver(TEngineFreeObserver observer, void* context) noexcept
{
    FreeObserver.store(nullptr, std::memory_order_release);
    FreeContext.store(context, std::memory_order_relaxed);
    FreeObserver.store(observer, std::memory_order_release);
}
