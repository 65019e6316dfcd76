/*
 * Tests the SQL layer against real SQLite files: connecting, binding and reading values, finding
 * columns by name, the one-statement rule, error codes, transaction guards, records and the
 * identifier filter. The DatabaseLayer fixture gives each of its tests a new scratch database with
 * one table `t` that has a column of every storage class. Rows counts that table, so a test can
 * show what a rollback or a refused statement left behind. The TEST cases that do not use the
 * fixture build their own connections, so they can see Connect fail.
 */
#include "KeyvaleSqlite.h"
#include "VaultTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <limits>
#include <sqlite3.h>

namespace {

// A plain scratch database opened through the layer, with one table of every column kind.
class DatabaseLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPath = MakeTestFolder(QStringLiteral("layer")) + QStringLiteral("/scratch.db");
        FConnection.Database = FPath;
        // Set because the file does not exist yet; without it Connect throws SQLITE_CANTOPEN, as
        // MissingFileIsCreatedOnlyWhenForced shows.
        FConnection.ForceCreateDatabase = true;
        FConnection.Connect();
        // One column per storage class (integer key, text, integer, real, blob), so each test can
        // write and read any kind of value.
        FConnection.Execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, "
                                           "name TEXT, amount INTEGER, ratio REAL, data BLOB)"));
    }

    // The row count of `t`, which tests compare with what should be left after a commit, a
    // rollback or a refused statement.
    qint64 Rows() { return QueryInt(FConnection, QStringLiteral("SELECT COUNT(*) FROM t")); }

    QString FPath;
    TKeyvaleSqlConnection FConnection;
};

} // namespace

TEST(DatabaseConnection, MissingFileIsCreatedOnlyWhenForced)
{
    const QString path = MakeTestFolder(QStringLiteral("conn")) + QStringLiteral("/new.db");
    TKeyvaleSqlConnection connection;
    connection.Database = path;
    connection.ForceCreateDatabase = false;
    try {
        // Connect must throw here; FAIL is reached only if it returned normally.
        connection.Connect();
        FAIL() << "connecting to a missing file without force-create succeeded";
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_EQ(error.PrimaryCode(), SQLITE_CANTOPEN);
    }
    // The failed attempt leaves the object closed and creates no file, so the same object can be
    // retried below.
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(QFileInfo::exists(path));

    // The same object connects once ForceCreateDatabase is set, so the failure above depended only
    // on that flag.
    connection.ForceCreateDatabase = true;
    connection.Connect();
    EXPECT_TRUE(connection.Connected());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST(DatabaseConnection, FileThatIsNoDatabaseFailsAtConnect)
{
    const QString path = MakeTestFolder(QStringLiteral("conn")) + QStringLiteral("/junk.db");
    // 4096 bytes of 'x' have no database header, so opening reports SQLITE_NOTADB rather than
    // CANTOPEN.
    WriteWholeFile(path, QByteArray(4096, 'x'));
    TKeyvaleSqlConnection connection;
    connection.Database = path;
    try {
        connection.Connect();
        FAIL() << "a file of junk connected";
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_EQ(error.PrimaryCode(), SQLITE_NOTADB);
    }
    EXPECT_FALSE(connection.Connected());
    // The file is compared byte for byte, so the failed connect wrote nothing into it.
    EXPECT_EQ(ReadWholeFile(path), QByteArray(4096, 'x'));
}

TEST(DatabaseConnection, TemporaryDataStaysInMemory)
{
    const QString path = MakeTestFolder(QStringLiteral("conn")) + QStringLiteral("/t.db");
    TKeyvaleSqlConnection connection;
    connection.Database = path;
    connection.ForceCreateDatabase = true;
    connection.Connect();
    EXPECT_EQ(QueryInt(connection, QStringLiteral("PRAGMA temp_store")), 2); // 2 = MEMORY
}

TEST(DatabaseConnection, KeyTextIsAppliedAtTheOneMarkedPlace)
{
    // Until the page codec is linked in, a key is refused the way a wrong key is refused:
    // the connect fails and the file stays as it was.
    const QString path = MakeTestFolder(QStringLiteral("conn")) + QStringLiteral("/plain.db");
    {
        TKeyvaleSqlConnection create;
        create.Database = path;
        create.ForceCreateDatabase = true;
        create.Connect();
        create.Execute(QStringLiteral("CREATE TABLE t (x)"));
    }
    // A snapshot of the plain file, taken so the end of the test can show that the refused key
    // changed no byte of it.
    const QByteArray before = ReadWholeFile(path);
    TKeyvaleSqlConnection connection;
    connection.Database = path;
    // The key is set before Connect, because the key is applied while the connection opens.
    connection.SetEncryptionKey(QStringLiteral("some key"));
    EXPECT_THROW(connection.Connect(), TKeyvaleSqlError);
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(DatabaseConnection, UsingAClosedConnectionThrows)
{
    TKeyvaleSqlConnection connection;
    // Never connected: both running a text and preparing a statement must throw instead of
    // reaching a null handle.
    EXPECT_THROW(connection.Execute(QStringLiteral("SELECT 1")), TKeyvaleSqlError);
    EXPECT_THROW(TKeyvaleSqlStatement(connection, QStringLiteral("SELECT 1")), TKeyvaleSqlError);
    connection.Close(); // harmless
}

TEST_F(DatabaseLayer, EveryValueKindRoundTripsThroughParameters)
{
    // The length is passed because an embedded NUL would otherwise end the array at its first
    // byte.
    QByteArray binary("\0\x01\xff'\"%", 6);
    const struct Case
    {
        const char* label;
        TKeyvaleSqlValue value;
        int type;
    } cases[] = {
        {"null", nullptr, SQLITE_NULL},
        {"integer max", std::numeric_limits<qint64>::max(), SQLITE_INTEGER},
        {"integer min", std::numeric_limits<qint64>::min(), SQLITE_INTEGER},
        {"double", 3.25, SQLITE_FLOAT},
        {"empty text is text, not NULL", QString(), SQLITE_TEXT},
        {"blob with NUL and quotes", binary, SQLITE_BLOB},
        {"empty blob is a blob, not NULL", QByteArray(), SQLITE_BLOB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case inserts a row of its own and reads it back by LastInsertRowId, so no case
        // reads another case's value.
        TKeyvaleSqlStatement insert(FConnection, QStringLiteral("INSERT INTO t(data) VALUES (?)"));
        insert.Bind(1, c.value);
        insert.Execute();
        TKeyvaleSqlStatement read(FConnection,
                                  QStringLiteral("SELECT data, typeof(data) FROM t WHERE id=?"));
        read.BindInt(1, FConnection.LastInsertRowId());
        ASSERT_TRUE(read.Step());
        // Equality alone would let a value slip through that the engine stored in another class;
        // the typeof check below catches that, for example an empty QString stored as NULL.
        EXPECT_EQ(read.Value(0), c.value);
        // Maps the SQLite type constant to the name that typeof() returns, e.g. SQLITE_FLOAT to
        // "real".
        const QString expectedType = c.type == SQLITE_NULL      ? QStringLiteral("null")
                                     : c.type == SQLITE_INTEGER ? QStringLiteral("integer")
                                     : c.type == SQLITE_FLOAT   ? QStringLiteral("real")
                                     : c.type == SQLITE_TEXT    ? QStringLiteral("text")
                                                                : QStringLiteral("blob");
        EXPECT_EQ(read.Text(1), expectedType);
    }
}

TEST_F(DatabaseLayer, HostileTextsAreStoredAndFoundAsPlainValues)
{
    for (const QString& text : HostileTexts()) {
        SCOPED_TRACE(text.toStdString());
        // The text goes in only as a bound parameter, so quotes or semicolons in it cannot become
        // SQL.
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES (?)"), {text});
        EXPECT_EQ(
            QueryInt(FConnection, QStringLiteral("SELECT COUNT(*) FROM t WHERE name=?"), {text}),
            1);
        EXPECT_EQ(QueryText(FConnection, QStringLiteral("SELECT name FROM t WHERE id=?"),
                            {FConnection.LastInsertRowId()}),
                  text);
    }
    // One row per text: none of them ran as an extra statement or was lost.
    EXPECT_EQ(Rows(), static_cast<qint64>(HostileTexts().size()));
}

TEST_F(DatabaseLayer, NullColumnsReadAsZeroAndEmpty)
{
    // Only the id is given, so the four other columns are NULL.
    FConnection.Execute(QStringLiteral("INSERT INTO t(id) VALUES (1)"));
    TKeyvaleSqlStatement read(FConnection, QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(read.Step());
    EXPECT_TRUE(read.IsNull(QStringLiteral("name")));
    // Reading NULL by name gives 0, 0.0 or an empty value instead of throwing, and IsNull is the
    // only way to tell it from a stored zero.
    EXPECT_EQ(read.Int(QStringLiteral("amount")), 0);
    EXPECT_EQ(read.Double(QStringLiteral("ratio")), 0.0);
    EXPECT_TRUE(read.Text(QStringLiteral("name")).isEmpty());
    EXPECT_TRUE(read.Blob(QStringLiteral("data")).isEmpty());
    // Only the one row was inserted, so the second Step reports the end.
    EXPECT_FALSE(read.Step());
}

TEST_F(DatabaseLayer, ColumnsAreFoundByNameWithoutRegardToCase)
{
    FConnection.Execute(QStringLiteral("INSERT INTO t(name, amount) VALUES (?, ?)"),
                        {QStringLiteral("n"), qint64{7}});
    TKeyvaleSqlStatement read(FConnection, QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(read.Step());
    for (const QString& name :
         {QStringLiteral("amount"), QStringLiteral("AMOUNT"), QStringLiteral("Amount")}) {
        // SELECT * keeps the table's order id, name, amount, ratio, data, so amount is at index 2
        // however its name is spelled.
        EXPECT_EQ(read.ColumnIndex(name), 2);
        EXPECT_EQ(read.Int(name), 7);
    }
    // ColumnIndex answers -1 for an unknown name, while the typed readers throw with the name in
    // the message.
    EXPECT_EQ(read.ColumnIndex(QStringLiteral("missing")), -1);
    try {
        read.Text(QStringLiteral("missing"));
        FAIL() << "a missing column was read";
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_STREQ(error.what(), "Field 'missing' not found");
    }
}

TEST_F(DatabaseLayer, OneStatementPerText)
{
    // A second statement would never run, or would run unseen: refused at prepare.
    EXPECT_THROW(FConnection.Execute(QStringLiteral("DELETE FROM t; DROP TABLE t")),
                 TKeyvaleSqlError);
    // The table still exists, which shows that neither half of the refused text ran.
    EXPECT_EQ(
        QueryInt(FConnection, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='t'")),
        1);
    // A trailing semicolon followed by whitespace is still one statement.
    EXPECT_NO_THROW(FConnection.Execute(QStringLiteral("DELETE FROM t ;\n ")));
    EXPECT_THROW(FConnection.Execute(QStringLiteral("SELEKT 1")), TKeyvaleSqlError);
}

TEST_F(DatabaseLayer, StepErrorsThrowWithTheEngineCode)
{
    FConnection.Execute(QStringLiteral("CREATE TABLE u (x UNIQUE)"));
    FConnection.Execute(QStringLiteral("INSERT INTO u VALUES (1)"));
    try {
        // The second insert of 1 breaks the UNIQUE constraint. Code keeps the extended code and
        // PrimaryCode its primary part, so both can be checked.
        FConnection.Execute(QStringLiteral("INSERT INTO u VALUES (1)"));
        FAIL();
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_EQ(error.Code(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_EQ(error.PrimaryCode(), SQLITE_CONSTRAINT);
    }
}

TEST_F(DatabaseLayer, TransactionRollsBackUnlessCommitted)
{
    {
        // Left without Commit, the guard's destructor rolls the insert back.
        TKeyvaleSqlTransaction transaction(FConnection);
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('a')"));
        EXPECT_TRUE(FConnection.InTransaction());
    }
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(FConnection.InTransaction());

    try {
        TKeyvaleSqlTransaction transaction(FConnection);
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('b')"));
        // The missing table makes this Execute throw, the guard unwinds before Commit, and the 'b'
        // row goes with it.
        FConnection.Execute(QStringLiteral("INSERT INTO missing VALUES (1)"));
        transaction.Commit();
    } catch (const TKeyvaleSqlError&) {
    }
    EXPECT_EQ(Rows(), 0) << "a failed multi-row change left rows behind";

    {
        TKeyvaleSqlTransaction transaction(FConnection);
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('c')"));
        transaction.Commit();
    }
    EXPECT_EQ(Rows(), 1);

    // Committed changes survive a new connection.
    FConnection.Close();
    FConnection.Connect();
    EXPECT_EQ(Rows(), 1);
}

TEST_F(DatabaseLayer, NestedGuardsRollBackOnlyTheirOwnPart)
{
    TKeyvaleSqlTransaction outer(FConnection);
    FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('outer')"));
    {
        // This inner guard ends without Commit and drops only the 'dropped' row; the outer guard
        // and its row stay open.
        TKeyvaleSqlTransaction inner(FConnection);
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('dropped')"));
    }
    {
        TKeyvaleSqlTransaction inner(FConnection);
        FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('kept')"));
        inner.Commit();
    }
    outer.Commit();
    // group_concat over rows ordered by id gives the surviving names in insert order.
    EXPECT_EQ(QueryText(FConnection, QStringLiteral("SELECT group_concat(name, ',') FROM "
                                                    "(SELECT name FROM t ORDER BY id)")),
              QStringLiteral("outer,kept"));
}

TEST_F(DatabaseLayer, ClosingWithAnOpenTransactionDiscardsIt)
{
    // The guard is held in a unique_ptr so it can be destroyed after Close, not before.
    auto transaction = std::make_unique<TKeyvaleSqlTransaction>(FConnection);
    FConnection.Execute(QStringLiteral("INSERT INTO t(name) VALUES ('a')"));
    FConnection.Close();
    transaction.reset(); // the guard of a closed connection does nothing
    // The reopened file has no row, so closing discarded the uncommitted insert.
    FConnection.Connect();
    EXPECT_EQ(Rows(), 0);
}

TEST_F(DatabaseLayer, RecordsInsertAndUpdateByColumnName)
{
    TKeyvaleSqlRecord record;
    record.SetValue(QStringLiteral("name"), QStringLiteral("first"));
    record.SetValue(QStringLiteral("amount"), qint64{3});
    // Names match without regard to case, so this replaces the value of "name" and the record
    // keeps two fields.
    record.SetValue(QStringLiteral("NAME"), QStringLiteral("second")); // same column
    ASSERT_EQ(record.Fields().size(), 2u);
    const qint64 id = SqlInsertRecord(FConnection, QStringLiteral("t"), record);

    TKeyvaleSqlRecord change;
    change.SetValue(QStringLiteral("amount"), qint64{4});
    // SqlUpdateRecord answers the number of rows changed: 1 for the row's id, 0 for an id that has
    // no row.
    EXPECT_EQ(SqlUpdateRecord(FConnection, QStringLiteral("t"), change, QStringLiteral("id"), id),
              1);
    EXPECT_EQ(
        SqlUpdateRecord(FConnection, QStringLiteral("t"), change, QStringLiteral("id"), id + 1), 0);

    TKeyvaleSqlStatement read(FConnection, QStringLiteral("SELECT name, amount FROM t WHERE id=?"));
    read.BindInt(1, id);
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Text(0), QStringLiteral("second"));
    EXPECT_EQ(read.Int(1), 4);

    TKeyvaleSqlRecord hostile;
    // A column name that is not a plain identifier is refused with std::invalid_argument before
    // any SQL is built, and the same goes for the table name below.
    hostile.SetValue(QStringLiteral("name) VALUES (1); DROP TABLE t; --"), qint64{1});
    EXPECT_THROW(SqlInsertRecord(FConnection, QStringLiteral("t"), hostile), std::invalid_argument);
    EXPECT_THROW(SqlInsertRecord(FConnection, QStringLiteral("t; DROP TABLE t"), record),
                 std::invalid_argument);
    // Still one row: neither refused call inserted anything or dropped the table.
    EXPECT_EQ(Rows(), 1);
}

TEST(SqlIdentifiers, OnlyPlainNamesReachSqlText)
{
    const struct Case
    {
        const char* name;
        bool plain;
    } cases[] = {
        {"accounts", true},
        {"export", true},
        {"Custom19", true},
        {"a_b", true},
        {"", false},
        {"1abc", false},
        {"_x", false},
        {"a b", false},
        {"a;b", false},
        {"a'b", false},
        {"a\"b", false},
        {"a-b", false},
        {"sqlite_master", false},
        {"SQLITE_temp", false},
        {"ab\xc3\xa9", false},
    };
    // Accepted names start with a letter and hold only letters, digits and underscores. Names with
    // a leading digit or underscore, spaces, quotes, punctuation or other characters are refused,
    // as is the sqlite_ prefix in any case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainSqlIdentifier(QString::fromUtf8(c.name)), c.plain);
    }
    // 64 characters is the longest name accepted; 65 is refused.
    EXPECT_TRUE(IsPlainSqlIdentifier(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(IsPlainSqlIdentifier(QString(65, QLatin1Char('a'))));
}
