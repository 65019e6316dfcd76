#include "KeyvaleVaultFileCheck.h"

#include <QFile>

namespace {

// The engine writes this text, zero byte included, at the start of every database file.
constexpr char kEngineMagic[] = "SQLite format 3";
constexpr qsizetype kEngineMagicSize = sizeof(kEngineMagic); // with the zero byte

} // namespace

bool IsKeyvaleVaultHeader(const QByteArray& AHeader)
{
    if (AHeader.size() < KeyvaleVaultHeaderSize)
        return false;
    return AHeader.startsWith(QByteArray(kEngineMagic, kEngineMagicSize));
}

bool IsKeyvaleVaultFile(const QString& AFileName)
{
    QFile file(AFileName);
    if (AFileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    return IsKeyvaleVaultHeader(file.read(KeyvaleVaultHeaderSize));
}

QString KeyvaleNotAVaultMessage()
{
    return QStringLiteral("This file is not a KeyVale vault.");
}
