#pragma once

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

// How many bytes an array of size bytes takes from KeyvaleMapHugePages: whole huge pages when
// rounding up costs at most a quarter more memory, else its own size (whole huge pages and a
// rest in ordinary pages); 0 when that would hold no huge page at all (the heap serves it).
constexpr std::size_t KeyvaleHugePageArrayBytes(std::size_t size) noexcept
{
    const std::size_t rounded = KeyvaleHugePageRoundUp(size);
    if (rounded >= size && rounded - size <= size / 4)
        return rounded;
    return size >= KeyvaleHugePageSize ? size : 0;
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
