#include "CREngineMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>

namespace {

// The header keeps the block's usable size; its length keeps the engine's blocks as aligned as
// malloc's own.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kGranule = 8;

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

void* EngineMalloc(int requested)
{
    if (requested <= 0)
        return nullptr;
    const std::size_t size = RoundUp(static_cast<std::size_t>(requested));
    auto* raw = static_cast<unsigned char*>(std::malloc(kHeaderSize + size));
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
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
    std::free(HeaderOf(block));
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
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}

} // namespace

int KeyvaleInstallEngineAllocator()
{
    static const int result = InstallOnce();
    return result;
}

void SetEngineFreeObserver(TEngineFreeObserver observer, void* context) noexcept
{
    FreeObserver.store(nullptr, std::memory_order_release);
    FreeContext.store(context, std::memory_order_relaxed);
    FreeObserver.store(observer, std::memory_order_release);
}
