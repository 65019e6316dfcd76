#pragma once

// Pages of an encrypted database file read ahead for a read transaction that reads every page
// (the page check when a vault opens): the file is read in one pass and its pages decoded on as
// many threads as the process may use cores, and each page read of the transaction is then a
// copy. The layer keeps
// them only while the engine holds at least a shared lock on the file, so no writer can change
// the file meanwhile, and drops them on any write, truncation, key change or unlock. The engine
// keeps every page it reads in its own cache, so each page is asked for about once: each huge page
// of pages held here is wiped and given back (KeyvaleGiveBackHugePage) as soon as every page on it
// has been copied, and while a vault opens the engine's cache, which grows meanwhile, takes that
// memory up again instead of fresh memory.

#include "CRPageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sqlite3.h>
#include <vector>

class TCodecReadAhead
{
public:
    // Files of fewer pages are read page by page as ever: not worth the threads. So are large
    // files: every page is held here at once, and a vault of large attachments would cost
    // memory of their size for a read that needs a few pages at a time.
    static constexpr std::size_t MinimumPages = 256;
    static constexpr std::size_t MaximumBytes = std::size_t{128} << 20;

    // The threads a read-ahead decodes on: the cores the process may run on (its affinity), at
    // most eight.
    static unsigned Threads() noexcept;

    // Reads and decodes pages 2 to the last whole page of the file through lower; null when the
    // file is too small or too large or the memory is not there, and when the read fails (the
    // page reads then go to the file and report their own errors). Errors of the codec propagate.
    // On a single core the pages are decoded on the calling thread: one read of the file still
    // costs less than a read per page.
    static std::unique_ptr<TCodecReadAhead> Read(sqlite3_file* lower, const TSQLiteCodec& codec,
                                                 std::uint32_t pageSize);
    ~TCodecReadAhead();
    TCodecReadAhead(const TCodecReadAhead&) = delete;
    TCodecReadAhead& operator=(const TCodecReadAhead&) = delete;

    // Copies the decoded page when the read is one of the pages held: true then. A page whose
    // huge page was given back is not held any more.
    bool Serve(void* buffer, int amount, sqlite3_int64 offset) noexcept;

private:
    TCodecReadAhead(std::uint8_t* pages, std::size_t count, std::uint32_t pageSize);

    // The pages of a region (the pages held on one huge page), and where they start.
    std::size_t PagesInRegion(std::size_t region) const noexcept;
    std::uint8_t* RegionStart(std::size_t region) const noexcept;
    // Gives the region's memory back, wiped by the pool: it is no longer ours.
    void Release(std::size_t region) noexcept;

    std::uint8_t* FPages; // page 2 first
    std::size_t FCount;
    std::uint32_t FPageSize;
    std::size_t FPagesPerRegion;
    std::vector<bool> FCopied;        // by page: copied at least once
    std::vector<std::uint32_t> FLeft; // by region: pages not copied yet; 0 once given back
    std::vector<bool> FReleased;      // by region
};
