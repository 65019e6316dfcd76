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
    return CheckKeyvaleVaultFile(fileName) != TKeyvaleVaultOpenResult::NotAVault;
}

TKeyvaleVaultOpenResult CheckKeyvaleVaultFile(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return TKeyvaleVaultOpenResult::NotAVault;
    const QByteArray header = file.read(KeyvaleVaultHeaderSize);
    if (!IsKeyvaleVaultHeader(header))
        return TKeyvaleVaultOpenResult::NotAVault;
    // The engine only ever writes whole pages: a file cut short in the middle of one lost
    // part of the vault.
    const qint64 pageSize = KeyvaleVaultPageSize(header);
    if (file.size() % pageSize != 0)
        return TKeyvaleVaultOpenResult::NotAVault;
    // The header's page count holds only while its "valid for" number equals the change
    // counter; engines that do not keep it leave the two apart.
    const auto word = [&header](int offset) {
        return qFromBigEndian<quint32>(header.constData() + offset);
    };
    const quint32 pages = word(kPageCountOffset);
    if (pages > 0 && word(kValidForOffset) == word(kChangeCounterOffset) &&
        static_cast<qint64>(pages) * pageSize > file.size())
        return TKeyvaleVaultOpenResult::Damaged;
    return TKeyvaleVaultOpenResult::Ok;
}

QString KeyvaleNotAVaultMessage()
{
    return QStringLiteral("This file is not a KeyVale vault.");
}

QString KeyvaleDamagedVaultMessage(const QString& backupFolder)
{
    return QStringLiteral("This vault is damaged and cannot be opened. Earlier copies are in the "
                          "backup folder: ") +
           backupFolder;
}

QString KeyvaleVaultInUseMessage()
{
    return QStringLiteral("This vault is in use by another program. Close it there and try "
                          "again.");
}
