#pragma once

// Looks for texts anywhere in the process's writable memory: the heap (live blocks and freed
// ones alike), the stacks, the data of every library. The texts to look for and the pages the
// search reads into live in a mapping of their own that the search leaves out, so that the
// search never finds itself.

#include <QString>
#include <QStringEncoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

class TMemoryScan
{
public:
    // One place a text was found: its address and the mapping's name (empty for anonymous
    // memory, "[heap]", "[stack]" or a file's path).
    struct TFind
    {
        std::uintptr_t Address;
        std::string Mapping;
    };

    TMemoryScan()
    {
        void* area =
            mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED)
            throw std::runtime_error("no memory for the scan");
        FArea = static_cast<char*>(area);
    }
    ~TMemoryScan()
    {
        std::memset(FArea, 0, kAreaSize);
        munmap(FArea, kAreaSize);
    }
    TMemoryScan(const TMemoryScan&) = delete;
    TMemoryScan& operator=(const TMemoryScan&) = delete;

    // Adds the text's UTF-8 and UTF-16 forms as two needles; the text itself should be a
    // literal (read-only memory, which the search leaves out). Returns the UTF-8 needle's index;
    // the UTF-16 one follows it.
    std::size_t AddText(const QString& text)
    {
        const std::size_t index = FNeedles.size();
        // Encoded straight into the search's own mapping: no copy of it reaches the heap.
        QStringEncoder encoder(QStringEncoder::Utf8);
        char* start = Reserve(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
        char* end = encoder.appendToBuffer(start, text);
        FNeedles.push_back({start, static_cast<std::size_t>(end - start)});
        FUsed = static_cast<std::size_t>(end - FArea);
        const std::size_t utf16Size = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
        char* utf16 = Reserve(utf16Size);
        // constData(), unlike utf16(), never makes a copy of a literal's text.
        std::memcpy(utf16, text.constData(), utf16Size);
        FNeedles.push_back({utf16, utf16Size});
        FUsed += utf16Size;
        return index;
    }

    std::size_t NeedleCount() const { return FNeedles.size(); }

    // Every place each needle is found in writable memory now.
    std::vector<std::vector<TFind>> Scan()
    {
        std::vector<std::vector<TFind>> found(FNeedles.size());
        std::size_t longest = 1;
        for (const TNeedle& needle : FNeedles)
            longest = std::max(longest, needle.Size);
        // The pages the search reads into follow the needles in the mapping.
        char* buffer = FArea + RoundUp(FUsed);
        const std::size_t bufferSize = kAreaSize - RoundUp(FUsed);
        if (bufferSize < 2 * longest + 4096)
            throw std::runtime_error("the scan's needles fill its mapping");
        const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (memory < 0)
            throw std::runtime_error("cannot read /proc/self/mem");
        for (const TRange& range : WritableRanges()) {
            std::uintptr_t at = range.Start;
            std::size_t carried = 0; // the tail of the last block, for texts across blocks
            while (at < range.End) {
                const std::size_t want =
                    std::min<std::size_t>(range.End - at, bufferSize - carried);
                const ssize_t got = pread(memory, buffer + carried, want, static_cast<off_t>(at));
                if (got <= 0)
                    break; // an unreadable page (a guard): the rest of the range is skipped
                const std::size_t size = carried + static_cast<std::size_t>(got);
                const std::uintptr_t base = at - carried;
                for (std::size_t n = 0; n < FNeedles.size(); ++n) {
                    const TNeedle& needle = FNeedles[n];
                    const char* from = buffer;
                    const char* end = buffer + size;
                    while (true) {
                        // The C library's search: the test binaries are built unoptimized,
                        // and the scan reads every writable page of the process.
                        const char* hit = static_cast<const char*>(memmem(
                            from, static_cast<std::size_t>(end - from), needle.Data, needle.Size));
                        if (hit == nullptr)
                            break;
                        // Hits in the carried tail were counted with the block before.
                        if (static_cast<std::size_t>(hit - buffer) + needle.Size > carried)
                            found[n].push_back(
                                {base + static_cast<std::size_t>(hit - buffer), range.Name});
                        from = hit + 1;
                    }
                }
                at += static_cast<std::size_t>(got);
                carried = std::min(size, longest - 1);
                std::memmove(buffer, buffer + size - carried, carried);
            }
        }
        close(memory);
        std::memset(buffer, 0, bufferSize);
        return found;
    }

private:
    static constexpr std::size_t kAreaSize = 4u << 20;
    // Larger writable mappings are the sanitizer's shadow and reserves, not data of ours.
    static constexpr std::size_t kLargestRange = std::size_t{1} << 32;

    struct TNeedle
    {
        const char* Data;
        std::size_t Size;
    };
    struct TRange
    {
        std::uintptr_t Start;
        std::uintptr_t End;
        std::string Name;
    };

    static std::size_t RoundUp(std::size_t size) { return (size + 4095) & ~std::size_t{4095}; }

    char* Reserve(std::size_t size)
    {
        if (FUsed + size + 4096 > kAreaSize / 2)
            throw std::runtime_error("too many needles");
        return FArea + FUsed;
    }

    std::vector<TRange> WritableRanges() const
    {
        std::vector<TRange> ranges;
        FILE* maps = std::fopen("/proc/self/maps", "re");
        if (maps == nullptr)
            throw std::runtime_error("cannot read /proc/self/maps");
        char line[4096];
        const auto own = reinterpret_cast<std::uintptr_t>(FArea);
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            unsigned long start = 0;
            unsigned long end = 0;
            char perms[8] = {};
            int nameAt = 0;
            if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &nameAt) < 3)
                continue;
            std::string name = nameAt > 0 ? std::string(line + nameAt) : std::string();
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            if (perms[0] != 'r' || perms[1] != 'w' || end - start > kLargestRange ||
                name == "[vvar]" || name == "[vsyscall]")
                continue;
            if (start <= own && own < end) { // the search's own mapping is left out
                if (start < own)
                    ranges.push_back({start, own, name});
                if (own + kAreaSize < end)
                    ranges.push_back({own + kAreaSize, end, name});
                continue;
            }
            ranges.push_back({start, end, name});
        }
        std::fclose(maps);
        return ranges;
    }

    char* FArea = nullptr;
    std::size_t FUsed = 0;
    std::vector<TNeedle> FNeedles;
};
