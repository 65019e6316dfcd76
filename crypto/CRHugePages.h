#pragma once

#include <cstddef>

// Memory in whole 2 MB runs, aligned to 2 MB and offered to the kernel for huge pages: one page
// fault per 2 MB instead of one per 4 KB. On a large vault the faults of fresh memory cost more
// than what is then written into it. Only advice: without huge pages the memory works the same.

inline constexpr std::size_t KeyvaleHugePageSize = std::size_t{2} << 20;

// Size rounded up to whole huge pages.
constexpr std::size_t KeyvaleHugePageRoundUp(std::size_t size) noexcept
{
    return (size + KeyvaleHugePageSize - 1) / KeyvaleHugePageSize * KeyvaleHugePageSize;
}

// Maps size bytes (a multiple of KeyvaleHugePageSize) of zeroed memory aligned to
// KeyvaleHugePageSize; null when the system has none to give.
void* KeyvaleMapHugePages(std::size_t size) noexcept;
// Gives back what KeyvaleMapHugePages mapped, with the same size. The caller wipes first what
// must not be left behind.
void KeyvaleUnmapHugePages(void* pages, std::size_t size) noexcept;
