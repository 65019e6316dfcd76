// A scratch table "export" that an older program left in a vault is dropped, and its rows do
// not survive in the file.

#include "KeyvaleDatabase.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kMarker = QStringLiteral("LEFTOVER-MARKER-4F1C");

// A plain vault (so that the file's bytes can be searched) with a filled scratch table.
QString VaultWithScratchTable()
{
    const QString path = NewVaultPath(QStringLiteral("leftover"));
    DatabaseCreateNew(path, QString(), QString(), true);
    const auto vault = OpenVault(path, QString());
    DatabaseCreateAccountsTable(*vault, QStringLiteral("export"));
    for (int i = 0; i < 50; ++i)
        vault->Execute(QStringLiteral("INSERT INTO export(Title, Password) VALUES (?, ?)"),
                       {kMarker, kMarker + QString::number(i)});
    return path;
}

} // namespace

TEST(LeftoverTables, TheScratchTableGoesWithEveryCopyOfItsRows)
{
    const QString path = VaultWithScratchTable();
    ASSERT_TRUE(ReadWholeFile(path).contains(kMarker.toLatin1()));
    {
        const auto vault = OpenVault(path, QString());
        const qint64 secureDelete = QueryInt(*vault, QStringLiteral("PRAGMA secure_delete"));
        DatabaseDropLeftoverTables(*vault);
        EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                  "name='export'")),
                  0);
        EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), 4);
        EXPECT_EQ(QueryInt(*vault, QStringLiteral("PRAGMA secure_delete")), secureDelete)
            << "the connection's setting is as it was";
    }
    EXPECT_FALSE(ReadWholeFile(path).contains(kMarker.toLatin1()));
}

TEST(LeftoverTables, AVaultWithoutOneIsNotWritten)
{
    const QString path = NewVault(true);
    const QByteArray before = ReadWholeFile(path);
    {
        const auto vault = OpenVault(path);
        DatabaseDropLeftoverTables(*vault);
        DatabaseDropLeftoverTables(*vault);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
}
