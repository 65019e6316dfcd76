#include "CRSecureMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string.h>

namespace {

// Set by tests only; read on every release.
std::atomic<TSecureReleaseObserver> ReleaseObserver{nullptr};
std::atomic<void*> ReleaseContext{nullptr};

} // namespace

void SecureWipe(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size != 0)
        explicit_bzero(data, size);
}

void* SecureAllocate(std::size_t size)
{
    return ::operator new(size);
}

void SecureRelease(void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    const TSecureReleaseObserver observer = ReleaseObserver.load(std::memory_order_acquire);
    void* context = ReleaseContext.load(std::memory_order_relaxed);
    if (observer != nullptr)
        observer(block, size, TReleaseStage::Held, context);
    SecureWipe(block, size);
    if (observer != nullptr)
        observer(block, size, TReleaseStage::Wiped, context);
    ::operator delete(block);
}

void SetSecureReleaseObserver(TSecureReleaseObserver observer, void* context) noexcept
{
    ReleaseObserver.store(nullptr, std::memory_order_release);
    ReleaseContext.store(context, std::memory_order_relaxed);
    ReleaseObserver.store(observer, std::memory_order_release);
}

// Under AddressSanitizer its own allocator replaces the C library's: see below.
#if defined(KEYVALE_SANITIZED) || defined(__SANITIZE_ADDRESS__)
#define KEYVALE_OWN_FREE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYVALE_OWN_FREE 0
#endif
#endif
#ifndef KEYVALE_OWN_FREE
#define KEYVALE_OWN_FREE 1
#endif

#if KEYVALE_OWN_FREE

// The C library's own entry points behind free and realloc.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_realloc(void* block, std::size_t size);
}

namespace {

std::atomic<bool> WipeOnFree{false};

// glibc keeps the size of a block in the word in front of it; this bit marks a block that has
// pages of its own, which free gives straight back to the system: nothing of it stays readable.
constexpr std::size_t kChunkHasOwnPages = 2;

void WipeHeapBlock(void* block) noexcept
{
    std::size_t header = 0;
    std::memcpy(&header, static_cast<const char*>(block) - sizeof header, sizeof header);
    if ((header & kChunkHasOwnPages) == 0)
        explicit_bzero(block, malloc_usable_size(block));
}

} // namespace

// The program's free and realloc stand in for the C library's in the whole process: every
// library calls these, the toolkit's strings and byte arrays and the standard library's delete
// alike. The C library's own fill of freed blocks (M_PERTURB) leaves out the small blocks it
// keeps per thread for quick reuse, which is where most short texts end up; wiping here, before
// the C library sees the block, covers every size.
extern "C" void free(void* block) noexcept
{
    if (block != nullptr && WipeOnFree.load(std::memory_order_relaxed))
        WipeHeapBlock(block);
    __libc_free(block);
}

extern "C" void* realloc(void* block, std::size_t size) noexcept
{
    if (block == nullptr || !WipeOnFree.load(std::memory_order_relaxed))
        return __libc_realloc(block, size);
    if (size == 0) {
        free(block);
        return nullptr;
    }
    // The C library would free the old block (or the part cut off) without us seeing it: a
    // block that has to move is copied here and wiped; one that shrinks by less than half stays.
    const std::size_t usable = malloc_usable_size(block);
    if (size <= usable && size >= usable / 2)
        return block;
    void* moved = __libc_malloc(size);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, size < usable ? size : usable);
    free(block);
    return moved;
}

// The C library's reallocarray reaches its realloc without passing through ours.
extern "C" void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

void WipeFreedHeapBlocks() noexcept
{
    WipeOnFree.store(true, std::memory_order_relaxed);
}

void ReleaseWipedHeapBlock(void* block) noexcept
{
    __libc_free(block);
}

#else

void WipeFreedHeapBlocks() noexcept
{
    // AddressSanitizer's allocator fills the blocks it frees (below).
}

void ReleaseWipedHeapBlock(void* block) noexcept
{
    std::free(block);
}

#endif

#ifdef KEYVALE_SANITIZED
#include <sanitizer/asan_interface.h>

// Under AddressSanitizer its own allocator replaces the C library's, and with it the free
// above; it is told to fill the blocks it frees instead, so that the sanitized builds keep no
// more of what they freed than the program does.
extern "C" const char* __asan_default_options()
{
    return "max_free_fill_size=2147483647:free_fill_byte=165";
}
#endif
