#pragma once

// Pages of an encrypted database file read ahead for a read transaction that reads every page
// (the page check when a vault opens): the file is read in one pass and its pages decoded on as
// many threads as the process may use cores, and each page read of the transaction is then a
// copy. The layer keeps
// them only while the engine holds at least a shared lock on the file, so no writer can change
// the file meanwhile, and drops them on any write, truncation, key change or unlock.

#include "CRPageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sqlite3.h>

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

    // Copies the decoded page when the read is one of the pages held: true then.
    bool Serve(void* buffer, int amount, sqlite3_int64 offset) const noexcept;

private:
    TCodecReadAhead(std::uint8_t* pages, std::size_t mappedSize, std::size_t count,
                    std::uint32_t pageSize) noexcept;

    std::uint8_t* FPages; // page 2 first
    std::size_t FMappedSize;
    std::size_t FCount;
    std::uint32_t FPageSize;
};
