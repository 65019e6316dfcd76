#include "KeyvaleVaultFileCheck.h"

#include "CRPageCodec.h"
#include "CRSecureMemory.h"
#include "KeyvaleSecretText.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

// The engine writes this text, zero byte included, at the start of every database file.
constexpr char kEngineMagic[] = "SQLite format 3";
constexpr qsizetype kEngineMagicSize = sizeof(kEngineMagic); // with the zero byte

constexpr int kPageSizeOffset = 16;
constexpr int kChangeCounterOffset = 24;
constexpr int kPageCountOffset = 28;
constexpr int kValidForOffset = 92;

// The first bytes of every rollback journal the engine writes; a journal whose header it
// zeroed (a commit that ended) or never finished starts otherwise and is not rolled back.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// Byte 20 of the header: bytes the engine leaves unused at the end of every page.
constexpr int kReservedBytesOffset = 20;

// How much of the file after page 1 is decoded to find the key's pages: the roots of a vault's
// tables, made with the vault and never moved (nothing vacuums a vault), lie among its first
// pages, well inside this whatever the page size; little enough for a wrong password to be
// told at once.
constexpr qint64 kLaterPagesBytes = qint64{256} << 10;
constexpr qint64 kLaterPagesAtLeast = 16;
constexpr int kLaterPagesNeeded = 2;

// The b-tree page kinds of the engine's file format (byte 0 of a page's header).
constexpr std::uint8_t kIndexInterior = 0x02;
constexpr std::uint8_t kTableInterior = 0x05;
constexpr std::uint8_t kIndexLeaf = 0x0a;
constexpr std::uint8_t kTableLeaf = 0x0d;
// The engine never lets more fragmented bytes gather on a page than this.
constexpr std::uint32_t kMostFragmentedBytes = 60;

// True when a decoded page (not page 1, whose b-tree header follows the file header) is a
// well-formed b-tree page of a file of pageCount pages with usable bytes per page: a known
// kind, a cell pointer array that ends before the cell content, which lies in the page, every
// cell pointer inside the content, the chain of free blocks ascending inside it, and an
// interior page's right child one of the file's pages. Each holds for noise with odds of one
// in several; together far below one in a million.
bool IsBtreePage(const std::uint8_t* page, std::uint32_t usable, std::uint32_t pageCount)
{
    const std::uint8_t kind = page[0];
    const bool interior = kind == kIndexInterior || kind == kTableInterior;
    if (!interior && kind != kIndexLeaf && kind != kTableLeaf)
        return false;
    const std::uint32_t headerSize = interior ? 12 : 8;
    const std::uint32_t cells = LoadBigEndian16(page + 3);
    std::uint32_t content = LoadBigEndian16(page + 5);
    if (content == 0)
        content = 65536;
    if (content > usable || headerSize + 2 * cells > content || page[7] > kMostFragmentedBytes)
        return false;
    if (interior) {
        const std::uint32_t child = LoadBigEndian32(page + 8);
        if (child < 2 || child > pageCount)
            return false;
    }
    for (std::uint32_t cell = 0; cell < cells; ++cell) {
        const std::uint32_t at = LoadBigEndian16(page + headerSize + 2 * cell);
        if (at < content || at >= usable)
            return false;
    }
    std::uint32_t freeBlock = LoadBigEndian16(page + 1);
    while (freeBlock != 0) {
        if (freeBlock < content || freeBlock + 4 > usable)
            return false;
        const std::uint32_t next = LoadBigEndian16(page + freeBlock);
        const std::uint32_t size = LoadBigEndian16(page + freeBlock + 2);
        if (size < 4 || freeBlock + size > usable || (next != 0 && next < freeBlock + size))
            return false;
        freeBlock = next;
    }
    return true;
}

} // namespace

int KeyvaleVaultPageSize(const QByteArray& header)
{
    if (header.size() < kPageSizeOffset + 2)
        return 0;
    return static_cast<int>(
        KeyvaleDeclaredPageSize(reinterpret_cast<const std::uint8_t*>(header.constData())));
}

bool IsKeyvaleVaultHeader(const QByteArray& header)
{
    if (header.size() < KeyvaleVaultHeaderSize)
        return false;
    return header.startsWith(QByteArray(kEngineMagic, kEngineMagicSize)) &&
           KeyvaleVaultPageSize(header) > 0;
}

bool IsKeyvaleVaultFile(const QString& fileName)
{
    return CheckKeyvaleVaultHeader(fileName) != TKeyvaleVaultOpenResult::NotAVault;
}

TKeyvaleVaultOpenResult JudgeKeyvaleVaultFile(const QByteArray& header, qint64 fileSize)
{
    if (!IsKeyvaleVaultHeader(header))
        return TKeyvaleVaultOpenResult::NotAVault;
    // The engine only ever writes whole pages: a file cut short in the middle of one lost
    // part of the vault.
    const qint64 pageSize = KeyvaleVaultPageSize(header);
    if (fileSize % pageSize != 0 || fileSize < pageSize)
        return TKeyvaleVaultOpenResult::Damaged;
    // The header's page count holds only while its "valid for" number equals the change
    // counter; engines that do not keep it leave the two apart.
    const auto word = [&header](int offset) {
        return qFromBigEndian<quint32>(header.constData() + offset);
    };
    const quint32 pages = word(kPageCountOffset);
    if (pages > 0 && word(kValidForOffset) == word(kChangeCounterOffset) &&
        static_cast<qint64>(pages) * pageSize > fileSize)
        return TKeyvaleVaultOpenResult::Damaged;
    return TKeyvaleVaultOpenResult::Ok;
}

TKeyvaleVaultOpenResult CheckKeyvaleVaultFile(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return TKeyvaleVaultOpenResult::NotAVault;
    const QByteArray header = file.read(KeyvaleVaultHeaderSize);
    return JudgeKeyvaleVaultFile(header, file.size());
}

TKeyvaleVaultOpenResult CheckKeyvaleVaultHeader(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return TKeyvaleVaultOpenResult::NotAVault;
    return IsKeyvaleVaultHeader(file.read(KeyvaleVaultHeaderSize))
               ? TKeyvaleVaultOpenResult::Ok
               : TKeyvaleVaultOpenResult::NotAVault;
}

bool KeyvaleVaultJournalWaits(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    QFile journal(fileName + QStringLiteral("-journal"));
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    return journal.read(sizeof kJournalMagic) ==
           QByteArray::fromRawData(reinterpret_cast<const char*>(kJournalMagic),
                                   sizeof kJournalMagic);
}

bool KeyvaleKeyReadsLaterPages(const QString& fileName, const TKeyvaleSecretText& key)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(KeyvaleVaultHeaderSize);
    if (!IsKeyvaleVaultHeader(header))
        return false;
    const qint64 pageSize = KeyvaleVaultPageSize(header);
    const auto usable = static_cast<std::uint32_t>(
        pageSize - static_cast<std::uint8_t>(header[kReservedBytesOffset]));
    const qint64 pageCount = file.size() / pageSize;
    const qint64 lastPage =
        std::min(pageCount, 1 + std::max(kLaterPagesAtLeast, kLaterPagesBytes / pageSize));
    // The vaults' cipher, as every connection of the program keys it.
    TSQLiteCodec codec(std::string_view(key.Utf8(), key.Utf8Size()), {}, eaBlowfish);
    TSecureBuffer<std::uint8_t> page;
    page.Resize(static_cast<std::size_t>(pageSize));
    int wellFormed = 0;
    for (qint64 number = 2; number <= lastPage; ++number) {
        if (!file.seek((number - 1) * pageSize) ||
            file.read(reinterpret_cast<char*>(page.MutableData()), pageSize) != pageSize)
            return false;
        codec.DecodePage(page.MutableData(), page.Size(), static_cast<std::uint32_t>(number));
        if (IsBtreePage(page.Data(), usable, static_cast<std::uint32_t>(pageCount)) &&
            ++wellFormed == kLaterPagesNeeded)
            return true;
    }
    return false;
}

QString KeyvaleNotAVaultMessage()
{
    return QStringLiteral("This file is not a KeyVale vault.");
}

QString KeyvaleDamagedVaultMessage(const QString& backupFolder)
{
    if (backupFolder.isEmpty())
        return QStringLiteral("This vault is damaged and cannot be opened. No backup of it "
                              "exists yet.");
    return QStringLiteral("This vault is damaged and cannot be opened. Earlier copies are in the "
                          "backup folder: ") +
           backupFolder;
}

QString KeyvaleVaultInUseMessage()
{
    return QStringLiteral("This vault is in use by another program. Close it there and try "
                          "again.");
}

QString KeyvaleVaultReadOnlyMessage()
{
    return QStringLiteral("This vault is read-only.");
}
