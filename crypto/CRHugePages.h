#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Memory in whole 2 MB runs, aligned to 2 MB and offered to the kernel for huge pages: one page
// fault per 2 MB instead of one per 4 KB. On a large vault the faults of fresh memory cost more
// than what is then written into it. Only advice: without huge pages the memory works the same.

inline constexpr std::size_t KeyvaleHugePageSize = std::size_t{2} << 20;

// Size rounded up to whole huge pages.
constexpr std::size_t KeyvaleHugePageRoundUp(std::size_t size) noexcept
{
    return (size + KeyvaleHugePageSize - 1) / KeyvaleHugePageSize * KeyvaleHugePageSize;
}

// Maps size bytes of zeroed memory aligned to KeyvaleHugePageSize; null when the system has none
// to give. Each whole KeyvaleHugePageSize of it may be a huge page; a rest beyond the last whole
// one is memory in ordinary pages, so a size that is no multiple of KeyvaleHugePageSize costs
// no more memory than it asks for.
void* KeyvaleMapHugePages(std::size_t size) noexcept;
// Gives back what KeyvaleMapHugePages mapped, with the same size. The caller wipes first what
// must not be left behind.
void KeyvaleUnmapHugePages(void* pages, std::size_t size) noexcept;

// Gives back one whole huge page of what KeyvaleMapHugePages mapped (aligned, KeyvaleHugePageSize
// long), whatever it holds: it is wiped here, then kept for the next mapping of one huge page
// while a TKeyvaleSpareHugePages lives, else unmapped at once. The rest of its mapping stays the
// caller's. Safe from several threads at once.
void KeyvaleGiveBackHugePage(void* page) noexcept;

// While one of these lives, huge pages given back (KeyvaleGiveBackHugePage) are kept, up to a few
// dozen megabytes, and a mapping of one huge page takes a kept one instead of fresh memory: as a
// vault opens, the pages read ahead are given back as the engine copies them, and the engine's
// cache and the view's values grow meanwhile. Fresh memory costs a fault and the kernel's
// clearing of every byte; a kept page was wiped already and is in memory. The last one to go
// unmaps every page still kept.
class TKeyvaleSpareHugePages
{
public:
    TKeyvaleSpareHugePages() noexcept;
    ~TKeyvaleSpareHugePages();
    TKeyvaleSpareHugePages(const TKeyvaleSpareHugePages&) = delete;
    TKeyvaleSpareHugePages& operator=(const TKeyvaleSpareHugePages&) = delete;
};

// Arrays from this size on take whole huge pages.
inline constexpr std::size_t KeyvaleHugePageArrayMinimum = std::size_t{512} << 10;
// How many bytes an array of size bytes takes from KeyvaleMapHugePages: whole huge pages from
// KeyvaleHugePageArrayMinimum on, else 0 (the heap serves it). Every 4 KB of a large array on the
// heap is a page fault of its own, on some machines dearer than clearing a whole huge page; a
// huge page costs at most 1.5 MB more memory than the array asks for, and only arrays with an
// entry per account of a large vault come here.
constexpr std::size_t KeyvaleHugePageArrayBytes(std::size_t size) noexcept
{
    return size >= KeyvaleHugePageArrayMinimum ? KeyvaleHugePageRoundUp(size) : 0;
}
// An allocator for the arrays that hold something for every account of a vault (ids, sort keys,
// rows): a vault of 100,000 accounts makes several of megabytes each while it opens, and in
// blocks of the C library's heap every 4 KB of them would be a page fault of its own. Arrays
// that hold a huge page come from KeyvaleMapHugePages (KeyvaleHugePageArrayBytes); smaller ones
// from the heap as ever. The memory of a large array goes back to the system when it is freed.
template <class T> class TKeyvaleHugePageAllocator
{
public:
    using value_type = T;

    TKeyvaleHugePageAllocator() noexcept = default;
    template <class U> TKeyvaleHugePageAllocator(const TKeyvaleHugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t mapped = KeyvaleHugePageArrayBytes(count * sizeof(T));
        if (mapped == 0)
            return std::allocator<T>().allocate(count);
        void* pages = KeyvaleMapHugePages(mapped);
        if (pages == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }

    void deallocate(T* items, std::size_t count) noexcept
    {
        const std::size_t mapped = KeyvaleHugePageArrayBytes(count * sizeof(T));
        if (mapped == 0)
            std::allocator<T>().deallocate(items, count);
        else
            KeyvaleUnmapHugePages(items, mapped);
    }

    friend bool operator==(const TKeyvaleHugePageAllocator&,
                           const TKeyvaleHugePageAllocator&) noexcept
    {
        return true;
    }
};

template <class T> using TKeyvaleHugePageVector = std::vector<T, TKeyvaleHugePageAllocator<T>>;

// Makes room for more items in an array that grows to a length not known before, such as one
// entry per account of a view: once it holds a few kilobytes it grows straight into whole huge
// pages (at least doubling), so a large array does not pass through the heap's 4 KB pages on its
// way; a small one grows on the heap as ever.
template <class T> void KeyvaleReserveMore(TKeyvaleHugePageVector<T>& items, std::size_t more = 1)
{
    constexpr std::size_t kGrowFromBytes = std::size_t{64} << 10;
    const std::size_t needed = items.size() + more;
    if (needed <= items.capacity() || needed * sizeof(T) < kGrowFromBytes)
        return;
    items.reserve(
        std::max({2 * items.capacity(), needed, KeyvaleHugePageArrayMinimum / sizeof(T) + 1}));
}
