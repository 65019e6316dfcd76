// The file layer of page encryption: which files it takes, how it finds the pages in the reads
// and writes of the database file and its journal, and the pass-through of everything else.
// How the layer works as a whole, and the file format, are described in CRCodecVfs.h.

#include "CRCodecVfs.h"

#include "CRByteOrder.h"
#include "CRCodecFile.h"
#include "CREngineMemory.h"
#include "CRIgnoredFailure.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <random>

namespace {

// The engine never writes the page that holds this file offset (its lock byte range).
constexpr std::uint32_t kPendingByte = 0x40000000;
constexpr std::uint32_t kMinPageSize = 512;
constexpr std::uint32_t kMaxPageSize = 65536;

bool IsPageSize(int amount) noexcept
{
    return amount >= static_cast<int>(kMinPageSize) && amount <= static_cast<int>(kMaxPageSize) &&
           (amount & (amount - 1)) == 0;
}

// The sum the engine's journal checksum adds up: every 200th byte from the page's end.
std::uint32_t JournalSampleSum(const std::uint8_t* page, int size) noexcept
{
    std::uint32_t sum = 0;
    for (int i = size - 200; i > 0; i -= 200)
        sum += page[i];
    return sum;
}

// The layer's file object behind a file whose methods are the layer's.
TCodecFile& AsCodecFile(sqlite3_file* file) noexcept
{
    return *std::launder(
        reinterpret_cast<TCodecFile*>(reinterpret_cast<char*>(file) + CodecFileOffset));
}

sqlite3_vfs* LowerVfs(sqlite3_vfs* vfs) noexcept
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// ---- database file ----------------------------------------------------------------------------

bool IsPageAccess(int amount, sqlite3_int64 offset) noexcept
{
    return IsPageSize(amount) && offset >= 0 && offset % amount == 0;
}

std::uint32_t PageNumberAt(int amount, sqlite3_int64 offset) noexcept
{
    return static_cast<std::uint32_t>(offset / amount) + 1;
}

int DatabaseRead(TCodecFile& file, std::uint8_t* bytes, int amount, sqlite3_int64 offset,
                 int readResult)
{
    TSQLiteCodec* codec = file.Codec.get();
    if (IsPageAccess(amount, offset)) {
        file.PageSize = static_cast<std::uint32_t>(amount);
        const std::uint32_t number = PageNumberAt(amount, offset);
        if (number == 1)
            file.OlderLayout = KeyvaleIsCurrentPageOneLayout(bytes) ? 0 : 1;
        if (codec != nullptr)
            codec->DecodePage(bytes, static_cast<std::size_t>(amount), number);
        return readResult;
    }
    if (codec == nullptr || !codec->ReadsEncrypted())
        return readResult;
    // Besides whole pages the engine reads only inside the plain header of page 1.
    if (offset < 0 || offset + amount > static_cast<sqlite3_int64>(KeyvalePageOnePlainSize))
        return SQLITE_IOERR_READ;
    if (readResult != SQLITE_OK ||
        offset + amount <= static_cast<sqlite3_int64>(KeyvaleOlderPageOnePlainSize))
        return readResult;
    // The request itself may show the current layout's plain payload fractions; else page 1
    // as last seen tells. (Were the file replaced meanwhile, the engine would see a changed
    // header, read page 1 again and so correct the layout.)
    if (offset <= 21 && offset + amount >= 24) {
        if (bytes[21 - offset] == 0x40 && bytes[22 - offset] == 0x20 && bytes[23 - offset] == 0x20)
            return readResult;
    } else if (file.OlderLayout == 0) {
        return readResult;
    }
    // A file in the older layout has its header encrypted from byte 16 on: decode the start of
    // the run so that the engine sees the plain page size and change counter.
    std::array<std::uint8_t, KeyvaleOlderPageOneHeadSize> head{};
    const int rc =
        file.Lower()->pMethods->xRead(file.Lower(), head.data(), static_cast<int>(head.size()), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    if (!KeyvaleIsCurrentPageOneLayout(head.data())) {
        codec->DecodeOlderHeader(head.data());
        const sqlite3_int64 from = std::max<sqlite3_int64>(offset, KeyvaleOlderPageOnePlainSize);
        std::memcpy(bytes + (from - offset), head.data() + from,
                    static_cast<std::size_t>(offset + amount - from));
    }
    return readResult;
}

// ---- pages held back ---------------------------------------------------------------------------

// A commit writes its pages one by one, and a page encrypted alone is one long dependency chain
// through the cipher. Pages written one after another are therefore held here, plain, up to
// these bounds, then encrypted together (the cipher steps their chains side by side) and
// written, consecutive pages in one write. Any other operation on the file or on its journal
// writes them first, so the engine finds the file exactly as if each write had gone through at
// once: the journal is synced before the first page is held, and the file's own sync (or the
// commit's sync file-control when syncs are off) finds every page written.
constexpr std::size_t kHeldBytes = std::size_t{256} << 10;
constexpr std::size_t kHeldPages = 64;
// The lower layer writes at most 128 KiB - 1 bytes in one call (it masks the length); the engine
// itself never writes more than one page of at most 64 KiB.
constexpr std::size_t kMaxWrite = std::size_t{64} << 10;

std::size_t HeldCapacity(std::uint32_t pageSize) noexcept
{
    return std::clamp<std::size_t>(kHeldBytes / pageSize, 1, kHeldPages);
}

int HoldPage(TCodecFile& file, const std::uint8_t* bytes, int amount, std::uint32_t number)
{
    const auto size = static_cast<std::uint32_t>(amount);
    // A page held already is written before it is held again; a page of another size (a copy
    // that changes the page size) likewise.
    if (!file.HeldNumbers.empty() &&
        (size != file.HeldPageSize || std::find(file.HeldNumbers.begin(), file.HeldNumbers.end(),
                                                number) != file.HeldNumbers.end())) {
        const int rc = CodecFlushHeldPages(file);
        if (rc != SQLITE_OK)
            return rc;
    }
    const std::size_t capacity = HeldCapacity(size);
    if (file.HeldNumbers.empty()) {
        file.HeldPageSize = size;
        if (file.HeldPages.Size() < capacity * size)
            file.HeldPages.Resize(capacity * size);
        file.HeldNumbers.reserve(kHeldPages);
    }
    std::memcpy(file.HeldPages.MutableData() + file.HeldNumbers.size() * size, bytes, size);
    file.HeldNumbers.push_back(number);
    return file.HeldNumbers.size() >= capacity ? CodecFlushHeldPages(file) : SQLITE_OK;
}

int DatabaseWrite(TCodecFile& file, const std::uint8_t* bytes, int amount, sqlite3_int64 offset)
{
    sqlite3_file* lower = file.Lower();
    TSQLiteCodec* codec = file.Codec.get();
    const bool page = IsPageAccess(amount, offset);
    if (page)
        file.PageSize = static_cast<std::uint32_t>(amount);
    if (codec == nullptr || !codec->WritesEncrypted()) {
        const int rc = CodecFlushHeldPages(file);
        return rc != SQLITE_OK ? rc : lower->pMethods->xWrite(lower, bytes, amount, offset);
    }
    // Only whole pages can be encrypted: never let anything else reach the file plain.
    if (!page)
        return SQLITE_IOERR_WRITE;
    const std::uint32_t number = PageNumberAt(amount, offset);
    // A copy that changes the page size (VACUUM after "PRAGMA page_size") writes pages of the
    // new size in chunks of the old one, which no reader could decode page by page.
    if (number == 1 && KeyvaleDeclaredPageSize(bytes) != static_cast<std::uint32_t>(amount))
        return SQLITE_READONLY;
    if (number == 1)
        file.OlderLayout = 0;
    return HoldPage(file, bytes, amount, number);
}

// ---- sums of the pages as the file holds them
// ----------------------------------------------------

// The file's change counter sits at bytes 24 to 27 of page 1, in the plain header.
constexpr sqlite3_int64 kChangeCounterOffset = 24;

std::uint64_t RotateLeft(std::uint64_t value, int bits) noexcept
{
    return (value << bits) | (value >> (64 - bits));
}

// A sum of the image under a key drawn once per process, four lanes of multiply-rotate rounds
// and a final mix: two different images agree by chance about once in 2^64 checks, and no file's
// content can be made to agree on purpose without the key.
std::uint64_t ImageSum(const std::uint8_t* image, std::size_t size) noexcept
{
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ULL;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4FULL;
    static const std::uint64_t key = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    std::uint64_t lanes[4] = {key + k1 + k2, key + k2, key, key - k1};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word;
            std::memcpy(&word, image + i + 8 * lane, 8);
            lanes[lane] = RotateLeft(lanes[lane] + word * k2, 31) * k1;
        }
    }
    std::uint64_t sum = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) +
                        RotateLeft(lanes[2], 12) + RotateLeft(lanes[3], 18) + size;
    for (; i < size; ++i)
        sum = RotateLeft(sum ^ (image[i] * k1), 11) * k2;
    sum ^= sum >> 33;
    sum *= k2;
    sum ^= sum >> 29;
    sum *= k1;
    sum ^= sum >> 32;
    return sum == 0 ? 1 : sum;
}

// The sums hold only for the file as last seen under the current read key.
bool ImageSumsHold(TCodecFile& file) noexcept
{
    TSQLiteCodec* codec = file.Codec.get();
    if (codec == nullptr || !codec->ReadsEncrypted())
        return false;
    if (file.ImageSumsStamp != codec->ReadKeyStamp()) {
        file.ImageSums.clear();
        file.ImageSumsStamp = codec->ReadKeyStamp();
    }
    return true;
}

// The change counter in bytes read from or written to the file at offset, when they hold it.
bool ChangeCounterIn(const std::uint8_t* bytes, int amount, sqlite3_int64 offset,
                     std::uint32_t& counter) noexcept
{
    if (offset > kChangeCounterOffset || offset + amount < kChangeCounterOffset + 4)
        return false;
    counter = LoadBigEndian32(bytes + (kChangeCounterOffset - offset));
    return true;
}

void SetImageSum(TCodecFile& file, std::uint32_t number, std::uint64_t sum) noexcept
{
    try {
        if (number >= file.ImageSums.size())
            file.ImageSums.resize(std::max<std::size_t>(number + 1, file.ImageSums.size() * 2));
        file.ImageSums[number] = sum;
    } catch (...) {
        CRLogIgnoredFailure("SetImageSum");
        file.ImageSums.clear(); // only a shortcut
    }
}

// After a page read: the decoded image's sum (page 1, whose layouts differ, is never summed).
void NotePageRead(TCodecFile& file, const std::uint8_t* image, int amount,
                  sqlite3_int64 offset) noexcept
{
    // Another writer's counter: any page may have changed since it was summed.
    std::uint32_t counter = 0;
    if (ChangeCounterIn(image, amount, offset, counter) && counter != file.ImageSumsCounter) {
        file.ImageSums.clear();
        file.ImageSumsCounter = counter;
    }
    if (!IsPageAccess(amount, offset) || !ImageSumsHold(file))
        return;
    const std::uint32_t number = PageNumberAt(amount, offset);
    if (number != 1)
        SetImageSum(file, number, ImageSum(image, static_cast<std::size_t>(amount)));
}

// Before a write: the page's sum no longer holds.
void NoteWrite(TCodecFile& file, const std::uint8_t* bytes, int amount,
               sqlite3_int64 offset) noexcept
{
    // Our own commit writes the counter it raised.
    ChangeCounterIn(bytes, amount, offset, file.ImageSumsCounter);
    if (!IsPageAccess(amount, offset)) {
        file.ImageSums.clear();
        return;
    }
    const std::uint32_t number = PageNumberAt(amount, offset);
    if (number < file.ImageSums.size())
        file.ImageSums[number] = 0;
}

// The encrypted bytes of page number as the database file holds them, when they are the
// encryption of image under the read key; null otherwise.
const std::uint8_t* StoredPageImage(TCodecFile& journal, const std::uint8_t* image, int amount,
                                    std::uint32_t number)
{
    TCodecFile& database = *journal.Database;
    if (number == 1 || number >= database.ImageSums.size() || database.ImageSums[number] == 0 ||
        !ImageSumsHold(database) || database.PageSize != static_cast<std::uint32_t>(amount))
        return nullptr;
    if (database.ImageSums[number] != ImageSum(image, static_cast<std::size_t>(amount)))
        return nullptr;
    journal.StoredImage.resize(static_cast<std::size_t>(amount));
    sqlite3_file* lower = database.Lower();
    if (lower->pMethods->xRead(lower, journal.StoredImage.data(), amount,
                               static_cast<sqlite3_int64>(number - 1) * amount) != SQLITE_OK)
        return nullptr;
    return journal.StoredImage.data();
}

// ---- journal ------------------------------------------------------------------------------------

// Journal records are a 4-byte page number, the page image and a 4-byte checksum, behind a header
// whose size is a multiple of 8; the page sizes are multiples of 8 too, so images, and only
// images and checksums, start 4 bytes past a multiple of 8. The engine's own records that follow
// the same pattern (the name of a multi-database super-journal) carry the pending-byte page's
// number, which is never a page of the file.
bool JournalImagePage(TCodecFile& file, int amount, sqlite3_int64 offset, std::uint32_t& number)
{
    if (!IsPageSize(amount) || offset < 4 || offset % 8 != 4)
        return false;
    const std::uint32_t pageSize = file.Database->PageSize;
    if (pageSize != 0 && pageSize != static_cast<std::uint32_t>(amount))
        return false;
    if (file.PageNumberOffset == offset - 4) {
        number = file.PageNumber;
    } else {
        std::uint8_t raw[4] = {};
        if (file.Lower()->pMethods->xRead(file.Lower(), raw, 4, offset - 4) != SQLITE_OK)
            return false;
        number = LoadBigEndian32(raw);
    }
    return number != 0 && number != kPendingByte / static_cast<std::uint32_t>(amount) + 1;
}

TSQLiteCodec* JournalCodec(const TCodecFile& file) noexcept
{
    TSQLiteCodec* codec = file.Database->Codec.get();
    // Images are written and read back with the read key: during a re-key that is the old key,
    // which the rollback of a failed re-key needs.
    return codec != nullptr && codec->ReadsEncrypted() ? codec : nullptr;
}

int JournalRead(TCodecFile& file, std::uint8_t* bytes, int amount, sqlite3_int64 offset,
                int readResult)
{
    TSQLiteCodec* codec = JournalCodec(file);
    if (amount == 4) {
        if (offset % 8 == 0) {
            file.PageNumberOffset = offset;
            file.PageNumber = LoadBigEndian32(bytes);
        } else if (codec != nullptr && offset == file.ImageEnd && readResult == SQLITE_OK) {
            // The stored checksum covers the encrypted image; the engine checks it against the
            // image it was given, the decoded one.
            StoreBigEndian32(bytes, LoadBigEndian32(bytes) - file.CipherSum + file.PlainSum);
            file.ImageEnd = -1;
        }
        return readResult;
    }
    std::uint32_t number = 0;
    if (codec != nullptr && JournalImagePage(file, amount, offset, number)) {
        file.CipherSum = JournalSampleSum(bytes, amount);
        codec->DecodePage(bytes, static_cast<std::size_t>(amount), number);
        file.PlainSum = JournalSampleSum(bytes, amount);
        file.ImageEnd = offset + amount;
    }
    return readResult;
}

int JournalWrite(TCodecFile& file, const std::uint8_t* bytes, int amount, sqlite3_int64 offset)
{
    sqlite3_file* lower = file.Lower();
    TSQLiteCodec* codec = JournalCodec(file);
    if (amount == 4) {
        if (offset % 8 == 0) {
            file.PageNumberOffset = offset;
            file.PageNumber = LoadBigEndian32(bytes);
        } else if (codec != nullptr && offset == file.ImageEnd) {
            // The checksum of the image as it lies in the file, as a page codec inside the
            // engine would have computed it: a hot journal then rolls back the same whatever key
            // the opener holds, and it says nothing about the plain page.
            std::uint8_t stored[4];
            StoreBigEndian32(stored, LoadBigEndian32(bytes) - file.PlainSum + file.CipherSum);
            file.ImageEnd = -1;
            return lower->pMethods->xWrite(lower, stored, 4, offset);
        }
        return lower->pMethods->xWrite(lower, bytes, amount, offset);
    }
    std::uint32_t number = 0;
    if (codec != nullptr && JournalImagePage(file, amount, offset, number)) {
        // Pages are encrypted the same way wherever they lie, so an image the file still holds
        // is the file's own encrypted page.
        const std::uint8_t* encoded = StoredPageImage(file, bytes, amount, number);
        if (encoded == nullptr)
            encoded = codec->EncodePage(bytes, static_cast<std::size_t>(amount), number, true);
        file.PlainSum = JournalSampleSum(bytes, amount);
        file.CipherSum = JournalSampleSum(encoded, amount);
        file.ImageEnd = offset + amount;
        return lower->pMethods->xWrite(lower, encoded, amount, offset);
    }
    return lower->pMethods->xWrite(lower, bytes, amount, offset);
}

// ---- io methods of the layer's files ------------------------------------------------------------

int CodecClose(sqlite3_file* file)
{
    TCodecFile& codecFile = AsCodecFile(file);
    const int flushed = CodecFlushHeldPages(codecFile);
    sqlite3_file* lower = codecFile.Lower();
    const int rc = lower->pMethods->xClose(lower);
    codecFile.~TCodecFile();
    return flushed != SQLITE_OK ? flushed : rc;
}

// ---- pages read ahead ---------------------------------------------------------------------------

void DropReadAhead(TCodecFile& file) noexcept
{
    file.ReadAhead.reset();
    file.ReadAheadAsked = false;
}

// A page read of the transaction the read-ahead was asked for: the first one reads every page.
bool ReadAheadServes(TCodecFile& file, void* buffer, int amount, sqlite3_int64 offset) noexcept
{
    if (file.ReadAheadAsked && IsPageAccess(amount, offset) &&
        file.LockLevel >= SQLITE_LOCK_SHARED) {
        file.ReadAheadAsked = false;
        TSQLiteCodec* codec = file.Codec.get();
        try {
            if (codec != nullptr && codec->ReadsEncrypted())
                file.ReadAhead =
                    TCodecReadAhead::Read(file.Lower(), *codec, static_cast<std::uint32_t>(amount));
        } catch (...) {
            // Only a shortcut: without it the pages are read one by one as ever.
            CRLogIgnoredFailure("ReadAheadServes");
            file.ReadAhead.reset();
        }
    }
    if (!file.ReadAhead || !file.ReadAhead->Serve(buffer, amount, offset))
        return false;
    file.PageSize = static_cast<std::uint32_t>(amount);
    return true;
}

int CodecRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    TCodecFile& codecFile = AsCodecFile(file);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const int flushed = CodecFlushHeldPages(codecFile);
    if (flushed != SQLITE_OK)
        return flushed;
    try {
        if (codecFile.Kind == TCodecFileKind::Database &&
            ReadAheadServes(codecFile, buffer, amount, offset)) {
            NotePageRead(codecFile, bytes, amount, offset);
            return SQLITE_OK;
        }
        sqlite3_file* lower = codecFile.Lower();
        const int rc = lower->pMethods->xRead(lower, buffer, amount, offset);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            return rc;
        if (codecFile.Kind == TCodecFileKind::Journal)
            return JournalRead(codecFile, bytes, amount, offset, rc);
        const int result = DatabaseRead(codecFile, bytes, amount, offset, rc);
        // A short read is padded with zeros, which the file does not hold.
        if (result == SQLITE_OK)
            NotePageRead(codecFile, bytes, amount, offset);
        return result;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        CRLogIgnoredFailure("CodecRead");
        return SQLITE_IOERR_READ;
    }
}

int CodecWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    TCodecFile& codecFile = AsCodecFile(file);
    DropReadAhead(codecFile);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    try {
        if (codecFile.Kind == TCodecFileKind::Journal) {
            const int flushed = CodecFlushHeldPages(codecFile);
            return flushed != SQLITE_OK ? flushed : JournalWrite(codecFile, bytes, amount, offset);
        }
        NoteWrite(codecFile, bytes, amount, offset);
        return DatabaseWrite(codecFile, bytes, amount, offset);
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        CRLogIgnoredFailure("CodecWrite");
        return SQLITE_IOERR_WRITE;
    }
}

// Without shared memory the engine could use WAL only with exclusive locking, and would then mark
// the file as a WAL database that no later connection of this layer can open.
bool RefuseWal(char** arguments)
{
    const char* name = arguments[1];
    const char* value = arguments[2];
    if (name == nullptr || value == nullptr || sqlite3_stricmp(name, "journal_mode") != 0 ||
        sqlite3_stricmp(value, "wal") != 0)
        return false;
    arguments[0] =
        sqlite3_mprintf("%s", "WAL is not available: this file keeps a rollback journal");
    return true;
}

int CodecFileControl(sqlite3_file* file, int op, void* argument)
{
    TCodecFile& codecFile = AsCodecFile(file);
    // Among them the commit's sync request, which comes even when syncs are off.
    const int flushed = CodecFlushHeldPages(codecFile);
    if (flushed != SQLITE_OK)
        return flushed;
    if (codecFile.Kind == TCodecFileKind::Database) {
        if (op == KeyvaleFcntlReadAhead) {
            DropReadAhead(codecFile);
            codecFile.ReadAheadAsked = true;
            return SQLITE_OK;
        }
        if (op == SQLITE_FCNTL_PRAGMA) {
            // A key may change: pages decoded under the old one are dropped (every statement's
            // pragmas come here, the page check's own among them: the ask stays).
            codecFile.ReadAhead.reset();
            auto** arguments = static_cast<char**>(argument);
            if (RefuseWal(arguments))
                return SQLITE_ERROR;
            const int rc = CodecHandlePragma(codecFile, arguments);
            if (rc != SQLITE_NOTFOUND)
                return rc;
        } else if (op == SQLITE_FCNTL_PDB) {
            // The engine names the connection that opened the file, once its b-tree is open:
            // pragmas that reach the file need it.
            codecFile.Connection = *static_cast<sqlite3**>(argument);
        }
    }
    sqlite3_file* lower = codecFile.Lower();
    return lower->pMethods->xFileControl(lower, op, argument);
}

// The rest is the lower file's own.

int CodecTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    TCodecFile& codecFile = AsCodecFile(file);
    const int flushed = CodecFlushHeldPages(codecFile);
    if (flushed != SQLITE_OK)
        return flushed;
    DropReadAhead(codecFile);
    codecFile.ImageSums.clear();
    sqlite3_file* lower = codecFile.Lower();
    return lower->pMethods->xTruncate(lower, size);
}

int CodecSync(sqlite3_file* file, int flags)
{
    const int flushed = CodecFlushHeldPages(AsCodecFile(file));
    if (flushed != SQLITE_OK)
        return flushed;
    sqlite3_file* lower = AsCodecFile(file).Lower();
    return lower->pMethods->xSync(lower, flags);
}

int CodecFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    const int flushed = CodecFlushHeldPages(AsCodecFile(file));
    if (flushed != SQLITE_OK)
        return flushed;
    sqlite3_file* lower = AsCodecFile(file).Lower();
    return lower->pMethods->xFileSize(lower, size);
}

int CodecLock(sqlite3_file* file, int level)
{
    TCodecFile& codecFile = AsCodecFile(file);
    const int flushed = CodecFlushHeldPages(codecFile);
    if (flushed != SQLITE_OK)
        return flushed;
    sqlite3_file* lower = codecFile.Lower();
    const int rc = lower->pMethods->xLock(lower, level);
    if (rc == SQLITE_OK)
        codecFile.LockLevel = std::max(codecFile.LockLevel, level);
    return rc;
}

int CodecUnlock(sqlite3_file* file, int level)
{
    TCodecFile& codecFile = AsCodecFile(file);
    // Held pages reach the file while the lock still keeps everyone else out.
    const int flushed = CodecFlushHeldPages(codecFile);
    // Without the shared lock a writer may change the file: the pages read ahead go first.
    if (level < SQLITE_LOCK_SHARED)
        DropReadAhead(codecFile);
    sqlite3_file* lower = codecFile.Lower();
    const int rc = lower->pMethods->xUnlock(lower, level);
    codecFile.LockLevel = std::min(codecFile.LockLevel, level);
    return flushed != SQLITE_OK ? flushed : rc;
}

int CodecCheckReservedLock(sqlite3_file* file, int* result)
{
    const int flushed = CodecFlushHeldPages(AsCodecFile(file));
    if (flushed != SQLITE_OK)
        return flushed;
    sqlite3_file* lower = AsCodecFile(file).Lower();
    return lower->pMethods->xCheckReservedLock(lower, result);
}

int CodecSectorSize(sqlite3_file* file)
{
    sqlite3_file* lower = AsCodecFile(file).Lower();
    return lower->pMethods->xSectorSize(lower);
}

int CodecDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* lower = AsCodecFile(file).Lower();
    return lower->pMethods->xDeviceCharacteristics(lower);
}

} // namespace

// Version 1: no shared memory (so no WAL) and no memory-mapped pages, which would hand the
// engine encrypted bytes.
const sqlite3_io_methods CodecIoMethods = {
    1,
    CodecClose,
    CodecRead,
    CodecWrite,
    CodecTruncate,
    CodecSync,
    CodecFileSize,
    CodecLock,
    CodecUnlock,
    CodecCheckReservedLock,
    CodecFileControl,
    CodecSectorSize,
    CodecDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

namespace {

// ---- the layer ----------------------------------------------------------------------------------

int CodecOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    file->pMethods = nullptr;
    // Temporary files would hold plain pages (connections keep them in memory instead), and WAL
    // is not supported.
    constexpr int kRefused = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                             SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_WAL;
    if (name == nullptr || (flags & kRefused) != 0)
        return SQLITE_CANTOPEN;
    sqlite3_vfs* lower = LowerVfs(vfs);
    // Files that hold no pages are the lower layer's alone.
    if ((flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) == 0)
        return lower->xOpen(lower, name, file, flags, outFlags);

    TCodecFile* database = nullptr;
    TCodecFileKind kind = TCodecFileKind::Database;
    if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
        kind = TCodecFileKind::Journal;
        database = CodecFileOf(sqlite3_database_file_object(name));
        if (database == nullptr || database->Kind != TCodecFileKind::Database)
            return SQLITE_CANTOPEN;
    }
    auto* codecFile =
        new (reinterpret_cast<char*>(file) + CodecFileOffset) TCodecFile(kind, database);
    sqlite3_file* lowerFile = codecFile->Lower();
    const int rc = lower->xOpen(lower, name, lowerFile, flags, outFlags);
    if (rc != SQLITE_OK) {
        if (lowerFile->pMethods != nullptr)
            lowerFile->pMethods->xClose(lowerFile);
        codecFile->~TCodecFile();
        return rc;
    }
    file->pMethods = &CodecIoMethods;
    return SQLITE_OK;
}

int CodecDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return LowerVfs(vfs)->xDelete(LowerVfs(vfs), name, syncDir);
}

int CodecAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result)
{
    return LowerVfs(vfs)->xAccess(LowerVfs(vfs), name, flags, result);
}

int CodecFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return LowerVfs(vfs)->xFullPathname(LowerVfs(vfs), name, size, out);
}

void* CodecDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return LowerVfs(vfs)->xDlOpen(LowerVfs(vfs), name);
}

void CodecDlError(sqlite3_vfs* vfs, int size, char* message)
{
    LowerVfs(vfs)->xDlError(LowerVfs(vfs), size, message);
}

void (*CodecDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return LowerVfs(vfs)->xDlSym(LowerVfs(vfs), handle, symbol);
}

void CodecDlClose(sqlite3_vfs* vfs, void* handle)
{
    LowerVfs(vfs)->xDlClose(LowerVfs(vfs), handle);
}

int CodecRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return LowerVfs(vfs)->xRandomness(LowerVfs(vfs), size, out);
}

int CodecSleep(sqlite3_vfs* vfs, int microseconds)
{
    return LowerVfs(vfs)->xSleep(LowerVfs(vfs), microseconds);
}

int CodecCurrentTime(sqlite3_vfs* vfs, double* now)
{
    return LowerVfs(vfs)->xCurrentTime(LowerVfs(vfs), now);
}

int CodecGetLastError(sqlite3_vfs* vfs, int size, char* message)
{
    return LowerVfs(vfs)->xGetLastError(LowerVfs(vfs), size, message);
}

int CodecCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now)
{
    return LowerVfs(vfs)->xCurrentTimeInt64(LowerVfs(vfs), now);
}

int RegisterOnce()
{
    // The engine's memory holds decrypted pages: it must go through the wiping allocator from
    // the engine's first allocation on, or not be used for encrypted files at all.
    int rc = KeyvaleInstallEngineAllocator();
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_initialize();
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_vfs* base = sqlite3_vfs_find("unix");
    if (base == nullptr)
        return SQLITE_ERROR;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    // Room for the layer's file object and the lower one behind it; a file handed straight to
    // the lower layer uses the start of the same room.
    vfs.szOsFile = static_cast<int>(CodecLowerFileOffset) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = KeyvaleCodecVfsName;
    vfs.pAppData = base;
    vfs.xOpen = CodecOpen;
    vfs.xDelete = CodecDelete;
    vfs.xAccess = CodecAccess;
    vfs.xFullPathname = CodecFullPathname;
    vfs.xDlOpen = base->xDlOpen != nullptr ? CodecDlOpen : nullptr;
    vfs.xDlError = base->xDlError != nullptr ? CodecDlError : nullptr;
    vfs.xDlSym = base->xDlSym != nullptr ? CodecDlSym : nullptr;
    vfs.xDlClose = base->xDlClose != nullptr ? CodecDlClose : nullptr;
    vfs.xRandomness = CodecRandomness;
    vfs.xSleep = CodecSleep;
    vfs.xCurrentTime = CodecCurrentTime;
    vfs.xGetLastError = CodecGetLastError;
    vfs.xCurrentTimeInt64 =
        base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr ? CodecCurrentTimeInt64 : nullptr;
    return sqlite3_vfs_register(&vfs, 0);
}

} // namespace

int CodecReadDatabase(TCodecFile& file, std::uint8_t* bytes, int amount, sqlite3_int64 offset)
{
    const int flushed = CodecFlushHeldPages(file);
    if (flushed != SQLITE_OK)
        return flushed;
    sqlite3_file* lower = file.Lower();
    const int rc = lower->pMethods->xRead(lower, bytes, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    return DatabaseRead(file, bytes, amount, offset, rc);
}

int CodecFlushHeldPages(TCodecFile& file) noexcept
{
    TCodecFile& database = file.Kind == TCodecFileKind::Journal ? *file.Database : file;
    const std::size_t count = database.HeldNumbers.size();
    if (count == 0)
        return SQLITE_OK;
    const std::size_t size = database.HeldPageSize;
    std::uint8_t* held = database.HeldPages.MutableData();
    int rc = SQLITE_OK;
    try {
        std::array<std::uint8_t*, kHeldPages> pages{};
        for (std::size_t i = 0; i < count; ++i)
            pages[i] = held + i * size;
        // Pages are held only while the write key is set, and a key change writes them first.
        database.Codec->EncodePagesInPlace(pages.data(), database.HeldNumbers.data(), count, size);
        sqlite3_file* lower = database.Lower();
        for (std::size_t first = 0; first < count && rc == SQLITE_OK;) {
            std::size_t last = first + 1;
            while (last < count && (last - first + 1) * size <= kMaxWrite &&
                   database.HeldNumbers[last] == database.HeldNumbers[last - 1] + 1)
                ++last;
            rc = lower->pMethods->xWrite(
                lower, held + first * size, static_cast<int>((last - first) * size),
                static_cast<sqlite3_int64>(database.HeldNumbers[first] - 1) * size);
            first = last;
        }
    } catch (const std::bad_alloc&) {
        rc = SQLITE_NOMEM;
    } catch (...) {
        CRLogIgnoredFailure("CodecFlushHeldPages");
        rc = SQLITE_IOERR_WRITE;
    }
    if (rc != SQLITE_OK)
        SecureWipe(held, count * size); // some may still be plain
    database.HeldNumbers.clear();
    return rc;
}

int KeyvaleRegisterCodecVfs()
{
    static const int result = RegisterOnce();
    return result;
}
