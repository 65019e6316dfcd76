#include "CRCodecReadAhead.h"

#include "CRHugePages.h"

#include <algorithm>
#include <cstring>
#include <sched.h>
#include <thread>

namespace {

// The file is read in runs of this size: a read's length is an int.
constexpr std::size_t kReadRun = std::size_t{64} << 20;
// Beyond this many threads the copy of the pages, not their decoding, sets the pace.
constexpr unsigned kMaxThreads = 8;

} // namespace

TCodecReadAhead::TCodecReadAhead(std::uint8_t* pages, std::size_t count, std::uint32_t pageSize)
    : FPages(pages), FCount(count), FPageSize(pageSize),
      FPagesPerRegion(KeyvaleHugePageSize / pageSize)
{
    const std::size_t regions = (count + FPagesPerRegion - 1) / FPagesPerRegion;
    FCopied.assign(count, false);
    FReleased.assign(regions, false);
    FLeft.resize(regions);
    for (std::size_t region = 0; region < regions; ++region)
        FLeft[region] = static_cast<std::uint32_t>(PagesInRegion(region));
}

TCodecReadAhead::~TCodecReadAhead()
{
    // Regions given back are no longer ours.
    for (std::size_t region = 0; region < FReleased.size(); ++region) {
        if (!FReleased[region])
            Release(region);
    }
}

std::size_t TCodecReadAhead::PagesInRegion(std::size_t region) const noexcept
{
    return std::min(FPagesPerRegion, FCount - region * FPagesPerRegion);
}

std::uint8_t* TCodecReadAhead::RegionStart(std::size_t region) const noexcept
{
    return FPages + region * FPagesPerRegion * FPageSize;
}

void TCodecReadAhead::Release(std::size_t region) noexcept
{
    // The pool wipes the region's plain pages as it takes them back.
    KeyvaleGiveBackHugePage(RegionStart(region));
    FReleased[region] = true;
}

unsigned TCodecReadAhead::Threads() noexcept
{
    // The cores this process may run on (taskset, a container's CPU set), not the machine's: more
    // threads than those would only take turns.
    unsigned cores = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (cores == 0) // more cores than the set has room for
        cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxThreads);
}

std::unique_ptr<TCodecReadAhead>
TCodecReadAhead::Read(sqlite3_file* lower, const TSQLiteCodec& codec, std::uint32_t pageSize)
{
    const unsigned threads = Threads();
    sqlite3_int64 fileSize = 0;
    if (pageSize == 0 || lower->pMethods->xFileSize(lower, &fileSize) != SQLITE_OK || fileSize <= 0)
        return nullptr;
    const auto pageCount = static_cast<std::size_t>(fileSize) / pageSize;
    if (pageCount < MinimumPages || static_cast<std::size_t>(fileSize) > MaximumBytes)
        return nullptr;
    const std::size_t count = pageCount - 1; // page 1 is read as ever
    const std::size_t size = count * pageSize;
    const std::size_t mappedSize = KeyvaleHugePageRoundUp(size);
    auto* pages = static_cast<std::uint8_t*>(KeyvaleMapHugePages(mappedSize));
    if (pages == nullptr)
        return nullptr;
    std::unique_ptr<TCodecReadAhead> held;
    try {
        held.reset(new TCodecReadAhead(pages, count, pageSize));
    } catch (...) {
        KeyvaleUnmapHugePages(pages, mappedSize);
        throw;
    }
    for (std::size_t done = 0; done < size;) {
        const std::size_t run = std::min(kReadRun, size - done);
        if (lower->pMethods->xRead(lower, pages + done, static_cast<int>(run),
                                   static_cast<sqlite3_int64>(pageSize + done)) != SQLITE_OK)
            return nullptr;
        done += run;
    }
    codec.DecodePages(pages, count, pageSize, 2, threads);
    return held;
}

bool TCodecReadAhead::Serve(void* buffer, int amount, sqlite3_int64 offset) noexcept
{
    if (amount != static_cast<int>(FPageSize) || offset < static_cast<sqlite3_int64>(FPageSize) ||
        offset % FPageSize != 0)
        return false;
    const auto index = static_cast<std::size_t>(offset / FPageSize) - 1;
    if (index >= FCount)
        return false;
    const std::size_t region = index / FPagesPerRegion;
    if (FReleased[region])
        return false;
    std::memcpy(buffer, FPages + index * FPageSize, FPageSize);
    if (!FCopied[index]) {
        FCopied[index] = true;
        if (--FLeft[region] == 0)
            Release(region);
    }
    return true;
}
