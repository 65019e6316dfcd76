#include "CRSecureMemory.h"

#include <atomic>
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

void WipeFreedHeapBlocks() noexcept
{
    // The C library fills each freed block with this byte (and each new block with its
    // complement, which costs a second fill of what is allocated, never more).
    mallopt(M_PERTURB, 0xA5);
}

#ifdef KEYVALE_SANITIZED
#include <sanitizer/asan_interface.h>

// Under AddressSanitizer its own allocator replaces the C library's and ignores the setting
// above; it is told to fill freed blocks in the same way, so that the sanitized builds keep no
// more of what they freed than the program does.
extern "C" const char* __asan_default_options()
{
    return "max_free_fill_size=2147483647:free_fill_byte=165";
}
#endif
