// Telling a vault file from any other file by its plain header, before a password is tried.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultFileCheck.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The engine's header: its magic text with the zero byte, padded to the header's length.
QByteArray EngineHeader(int length = KeyvaleVaultHeaderSize)
{
    QByteArray header("SQLite format 3", 16); // with the zero byte
    header.append(QByteArray(std::max(0, length - 16), '\x01'));
    return header.left(length);
}

} // namespace

TEST(VaultFileCheckTest, OnlyAWholeEngineHeaderMakesAVault)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool vault;
    };
    const QByteArray text("This is a shopping list, not a vault.\nmilk\neggs\nbread and butter "
                          "and jam for the week ahead of us\n");
    QByteArray magicWithoutZero = EngineHeader();
    magicWithoutZero[15] = ' ';
    const Case cases[] = {
        {"a text file", text, false},
        {"an empty file", QByteArray(), false},
        {"a short text", QByteArray("hello"), false},
        {"the magic text alone", EngineHeader(16), false},
        {"a header one byte short", EngineHeader(KeyvaleVaultHeaderSize - 1), false},
        {"the magic without its zero byte", magicWithoutZero, false},
        {"the magic in other letter case", QByteArray("sqlite format 3", 16) + EngineHeader(84),
         false},
        {"the magic after other bytes", QByteArray("#") + EngineHeader(), false},
        {"a whole header", EngineHeader(), true},
        {"a header and pages", EngineHeader() + QByteArray(4096, '\x7f'), true},
    };
    const QString folder = MakeTestFolder(QStringLiteral("header"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKeyvaleVaultHeader(c.bytes), c.vault);
        const QString path = folder + QStringLiteral("/file.kvd");
        WriteWholeFile(path, c.bytes);
        EXPECT_EQ(IsKeyvaleVaultFile(path), c.vault);
        EXPECT_EQ(ReadWholeFile(path), c.bytes); // only read
    }
}

TEST(VaultFileCheckTest, MissingFilesAndFoldersAreNoVaultsAndNothingIsCreated)
{
    const QString folder = MakeTestFolder(QStringLiteral("missing"));
    EXPECT_FALSE(IsKeyvaleVaultFile(folder + QStringLiteral("/none.kvd")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/none.kvd")));
    EXPECT_FALSE(IsKeyvaleVaultFile(folder));
    EXPECT_FALSE(IsKeyvaleVaultFile(QString()));
}

TEST(VaultFileCheckTest, NewVaultsPassPlainAndEncrypted)
{
    const QString folder = MakeTestFolder(QStringLiteral("vaults"));
    for (const QString& password : {QString(), QStringLiteral("Vault-Pass7")}) {
        SCOPED_TRACE(password.toStdString());
        const QString path = folder + QStringLiteral("/v") + QString::number(password.size()) +
                             QStringLiteral(".kvd");
        ASSERT_TRUE(DatabaseCreateNew(path, QString(), password, false));
        EXPECT_TRUE(IsKeyvaleVaultFile(path));
    }
}
