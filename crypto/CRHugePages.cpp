#include "CRHugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void* KeyvaleMapHugePages(std::size_t size) noexcept
{
    if (size == 0 || size > SIZE_MAX - 2 * KeyvaleHugePageSize)
        return nullptr;
    // Mapped with room to spare, then trimmed to an aligned run of whole system pages. The kernel
    // makes huge pages only of the whole aligned 2 MB runs of the advised range.
    const auto systemPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size = (size + systemPage - 1) / systemPage * systemPage;
    const std::size_t mappedSize = size + KeyvaleHugePageSize;
    void* mapped =
        mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + KeyvaleHugePageSize - 1) & ~(KeyvaleHugePageSize - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + mappedSize;
    if (aligned + size < end)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void KeyvaleUnmapHugePages(void* pages, std::size_t size) noexcept
{
    if (pages != nullptr)
        munmap(pages, size);
}
