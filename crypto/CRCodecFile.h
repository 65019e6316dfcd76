#pragma once

// What the file layer (CRCodecVfs.cpp) and the key entry points (CRCodecKeys.cpp) share: the
// layer's file object and the few routines each needs of the other. Not for callers outside the
// layer; they include CRCodecVfs.h.

#include "CRCodecReadAhead.h"
#include "CRPageCodec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sqlite3.h>
#include <vector>

enum class TCodecFileKind
{
    Database,
    Journal
};

// One open main database file or main journal of the layer. It lives in the memory that the
// engine allocates for every file of the layer (the layer's szOsFile), laid out as
//   [ the engine's sqlite3_file | TCodecFile | the lower layer's file object ]
// so opening a file allocates nothing. Files of other kinds never get one: they are the lower
// layer's files from the start, at the start of the same memory.
struct TCodecFile
{
    TCodecFile(TCodecFileKind kind, TCodecFile* database) noexcept : Kind(kind), Database(database)
    {}

    TCodecFileKind Kind;

    // Database files: the codec (none until an "ENCRYPTION" pragma with a known name), the
    // connection that opened the file, and the page size of the last page access.
    std::unique_ptr<TSQLiteCodec> Codec;
    sqlite3* Connection = nullptr;
    std::uint32_t PageSize = 0;
    // The layout of page 1 as last read or written: -1 unknown, 0 current, 1 older.
    int OlderLayout = -1;
    // The lock the engine holds on the file; whether the next read transaction is to read
    // every page (KeyvaleFcntlReadAhead), and the pages read ahead for it.
    int LockLevel = SQLITE_LOCK_NONE;
    bool ReadAheadAsked = false;
    std::unique_ptr<TCodecReadAhead> ReadAhead;
    // Encrypted database files: a keyed sum of each page's decoded image as the file holds it,
    // by page number (0: not known), taken when the page is read and dropped when it is written.
    // A journal image with the same sum is the file's own page, so its encrypted bytes are
    // copied from the file instead of encrypted again. The sums hold for the read key of
    // ImageSumsStamp and the file as of change counter ImageSumsCounter.
    std::vector<std::uint64_t> ImageSums;
    std::uint64_t ImageSumsStamp = 0;
    std::uint32_t ImageSumsCounter = 0;
    // Encrypted database files: whole pages the engine wrote that are not in the file yet,
    // plain, in the order written (page HeldNumbers[i] at HeldPages + i * HeldPageSize). They
    // are encrypted together and reach the file before any other operation on the file or its
    // journal (CodecFlushHeldPages).
    TSecureBuffer<std::uint8_t> HeldPages;
    std::vector<std::uint32_t> HeldNumbers;
    std::uint32_t HeldPageSize = 0;

    // Journals: their database file, the last page number the engine wrote or read (each page
    // image follows its 4-byte number), and the checksum sums of the last image.
    TCodecFile* Database = nullptr;
    sqlite3_int64 PageNumberOffset = -1;
    std::uint32_t PageNumber = 0;
    sqlite3_int64 ImageEnd = -1;
    std::uint32_t PlainSum = 0;
    std::uint32_t CipherSum = 0;
    // An image copied from the database file.
    std::vector<std::uint8_t> StoredImage;

    // The lower layer's file object, which follows this one in the engine's memory.
    sqlite3_file* Lower() noexcept;
};

constexpr std::size_t CodecRoundUp(std::size_t size, std::size_t alignment) noexcept
{
    return (size + alignment - 1) / alignment * alignment;
}

// Where the layer's file object and the lower one start in the engine's memory.
inline constexpr std::size_t CodecFileOffset =
    CodecRoundUp(sizeof(sqlite3_file), alignof(TCodecFile));
inline constexpr std::size_t CodecLowerFileOffset =
    CodecRoundUp(CodecFileOffset + sizeof(TCodecFile), alignof(std::max_align_t));

inline sqlite3_file* TCodecFile::Lower() noexcept
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) - CodecFileOffset +
                                           CodecLowerFileOffset);
}

extern const sqlite3_io_methods CodecIoMethods;

// The layer's file behind an engine file object; null when it is none of the layer's (a file
// of another layer, or one the layer handed straight to the lower layer).
inline TCodecFile* CodecFileOf(sqlite3_file* file) noexcept
{
    if (file == nullptr || file->pMethods != &CodecIoMethods)
        return nullptr;
    return std::launder(
        reinterpret_cast<TCodecFile*>(reinterpret_cast<char*>(file) + CodecFileOffset));
}

// Reads a database file of the layer as the engine sees it: pages decoded, and the header of
// the older page-1 layout decoded.
int CodecReadDatabase(TCodecFile& file, std::uint8_t* bytes, int amount, sqlite3_int64 offset);

// Encrypts the pages held back from the file's writes and writes them; a journal's are its
// database file's. Called before anything else reaches the file or its journal, and before a
// key changes. The pages are dropped whether or not the writes succeed.
int CodecFlushHeldPages(TCodecFile& file) noexcept;

// Handles a pragma that reached a database file of the layer ("encryption", the key pragmas,
// "activate_extensions"). Returns SQLITE_NOTFOUND for every other pragma; on failure puts the
// message into arguments[0], as the engine expects of SQLITE_FCNTL_PRAGMA.
int CodecHandlePragma(TCodecFile& file, char** arguments);
