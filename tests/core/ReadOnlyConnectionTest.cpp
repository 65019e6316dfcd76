// A connection opened for reading only: it reads, refuses every write and leaves the file's
// bytes alone.

#include "VaultTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(ReadOnlyConnectionTest, ReadsButNeverWrites)
{
    const QString path = NewVault(true);
    const QByteArray before = ReadWholeFile(path);
    TKeyvaleSqlConnection connection;
    DatabaseSetupLiteConnection(connection, path, QString(), TestVaultPassword(), false);
    connection.ReadOnly = true;
    // Opening must succeed with ReadOnly set, so connecting to the vault needs no write.
    ASSERT_EQ(DatabaseConnectVault(connection, true), TKeyvaleVaultOpenResult::Ok);
    EXPECT_GT(QueryInt(connection, QStringLiteral("SELECT COUNT(*) FROM accounts")), 0);
    // A delete, a table creation and an update must each throw TKeyvaleSqlError.
    for (const char* sql :
         {"DELETE FROM accounts", "CREATE TABLE extra (a)", "UPDATE groups SET GroupName='x'"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(connection.Execute(QLatin1String(sql)), TKeyvaleSqlError);
    }
    connection.Close();
    // The byte comparison after Close shows that neither the refused statements nor opening and
    // closing changed the file.
    EXPECT_EQ(ReadWholeFile(path), before);

    // A missing file is not created.
    TKeyvaleSqlConnection missing;
    DatabaseSetupLiteConnection(missing, path + QStringLiteral(".none"), QString(), QString(),
                                false);
    missing.ReadOnly = true;
    // Connect must throw, and the file must still be absent afterwards.
    EXPECT_THROW(missing.Connect(), TKeyvaleSqlError);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".none")));
}
