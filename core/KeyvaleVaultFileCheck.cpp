#include "KeyvaleVaultFileCheck.h"

#include "CRPageCodec.h"

#include <QFile>
#include <QtEndian>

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
