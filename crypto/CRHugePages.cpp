#include "CRHugePages.h"

#include "CRSecureMemory.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace {

// Huge pages given back while a TKeyvaleSpareHugePages lives, wiped, for the next mapping of one.
// Enough for what opening a large vault takes while its read-ahead gives pages back.
constexpr std::size_t kMostSpare = 32;

struct TSparePages
{
    std::mutex Lock;
    std::array<void*, kMostSpare> Pages{};
    std::size_t Count = 0;
    int Holders = 0;
};

TSparePages& Spare()
{
    static TSparePages spare;
    return spare;
}

void* TakeSparePage() noexcept
{
    TSparePages& spare = Spare();
    const std::lock_guard<std::mutex> guard(spare.Lock);
    return spare.Count > 0 ? spare.Pages[--spare.Count] : nullptr;
}

} // namespace

void* KeyvaleMapHugePages(std::size_t size) noexcept
{
    if (size == 0 || size > SIZE_MAX - 2 * KeyvaleHugePageSize)
        return nullptr;
    if (size == KeyvaleHugePageSize) {
        if (void* kept = TakeSparePage())
            return kept;
    }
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

void KeyvaleGiveBackHugePage(void* page) noexcept
{
    if (page == nullptr)
        return;
    // Wiped here, outside the lock, whoever gave it back: a kept page is handed out again as
    // zeroed memory, and what it held must not linger in the pool meanwhile.
    SecureWipe(page, KeyvaleHugePageSize);
    {
        TSparePages& spare = Spare();
        const std::lock_guard<std::mutex> guard(spare.Lock);
        if (spare.Holders > 0 && spare.Count < kMostSpare) {
            spare.Pages[spare.Count++] = page;
            return;
        }
    }
    munmap(page, KeyvaleHugePageSize);
}

TKeyvaleSpareHugePages::TKeyvaleSpareHugePages() noexcept
{
    TSparePages& spare = Spare();
    const std::lock_guard<std::mutex> guard(spare.Lock);
    ++spare.Holders;
}

TKeyvaleSpareHugePages::~TKeyvaleSpareHugePages()
{
    std::array<void*, kMostSpare> pages{};
    std::size_t count = 0;
    {
        TSparePages& spare = Spare();
        const std::lock_guard<std::mutex> guard(spare.Lock);
        if (--spare.Holders > 0)
            return;
        pages = spare.Pages;
        count = std::exchange(spare.Count, 0);
    }
    for (std::size_t i = 0; i < count; ++i)
        munmap(pages[i], KeyvaleHugePageSize);
}
