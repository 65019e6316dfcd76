// The shared vault file as the storage layer reads it back.

#include "ExportTestSupport.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleExportWriter.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleSharedFileWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <vector>

namespace {

// Every column of a row of the accounts table, by name.
std::map<QString, TKeyvaleSqlValue> AccountRow(TKeyvaleSqlConnection& vault, int accountID)
{
    // The row is looked up through a bound parameter; an id with no row makes Step fail and
    // returns an empty map, so two missing rows would compare equal.
    TKeyvaleSqlStatement row(vault, QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
    row.BindInt(1, accountID);
    std::map<QString, TKeyvaleSqlValue> values;
    if (!row.Step())
        return values;
    // Only the columns named by KeyvaleAccountColumnNames are read, each by FieldIndex, so the
    // map's contents do not depend on the table's physical column order.
    for (const QString& name : KeyvaleAccountColumnNames())
        values[name] = row.Value(row.FieldIndex(name));
    return values;
}

// FileID is not a member: it is used only to order rows. This lets attachment rows from two
// different vaults compare equal.
struct TFileRow
{
    qint64 AccountID;
    QString Filename;
    QString AttachedDate;
    QByteArray File;
    // The defaulted comparison lets EXPECT_EQ compare whole rows field by field, blob bytes
    // included.
    bool operator==(const TFileRow&) const = default;
};

// Rows come back in FileID order, and the checks below index into that order.
std::vector<TFileRow> FileRows(TKeyvaleSqlConnection& vault)
{
    std::vector<TFileRow> rows;
    TKeyvaleSqlStatement files(
        vault, QStringLiteral("SELECT AccountID, Filename, AttachedDate, File FROM files ORDER BY "
                              "FileID"));
    while (files.Step())
        rows.push_back({files.Int(0), files.Text(1), files.Text(2), files.Blob(3)});
    return rows;
}

// GroupID and GroupParent are read as integers, so a parent of any id compares as a plain number.
struct TGroupRow
{
    qint64 GroupID;
    QString GroupName;
    qint64 GroupParent;
    bool operator==(const TGroupRow&) const = default;
};

// Ordering by GroupID lets the category lists of two vaults be compared as whole vectors.
std::vector<TGroupRow> GroupRows(TKeyvaleSqlConnection& vault)
{
    std::vector<TGroupRow> rows;
    TKeyvaleSqlStatement groups(
        vault,
        QStringLiteral("SELECT GroupID, GroupName, GroupParent FROM groups ORDER BY GroupID"));
    while (groups.Step())
        rows.push_back({groups.Int(0), groups.Text(1), groups.Int(2)});
    return rows;
}

class SharedFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture's Ids map takes account titles to source AccountIDs; SetUp then adds four
        // attachments across three of those accounts and sets an icon on a fourth.
        fixture = MakeExportFixture();
        TKeyvaleSqlConnection& vault = *fixture.Vault;
        const QString folder = MakeTestFolder(QStringLiteral("attach"));
        // Each attachment is first written as a real file in a fresh folder and then attached by
        // path; Ids.at throws if a title is not in the fixture.
        const auto attach = [&](const char* title, const char* name, const QByteArray& bytes) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            WriteWholeFile(path, bytes);
            DatabaseAddFileAttachment(vault, path, fixture.Ids.at(QString::fromUtf8(title)));
        };
        // The explicit length of 14 keeps the embedded zero byte, which the const char*
        // constructor would stop at without it.
        attach("Plain", "statement.pdf", QByteArray("%PDF\x00\x01\xff binary", 14));
        attach("Notes", "notes.txt", QByteArrayLiteral("some notes"));
        // A second, 70000-byte file on Plain, so one account carries two attachments.
        attach("Plain", "second.bin", QByteArray(70000, '\x5a'));
        attach("Deleted", "deleted.txt", QByteArrayLiteral("must not travel"));
        // A FavIcon blob on one account, so the column-by-column account comparison also covers a
        // binary icon.
        vault.Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                      {QByteArray("\x89PNG icon bytes", 15),
                       qint64{fixture.Ids.at(QStringLiteral("Quoted, \"tricky\""))}});
        shared = MakeTestFolder(QStringLiteral("shared")) + QStringLiteral("/Shared.kvs");
    }

    TExportFixture fixture;
    QString shared;
    // A non-ASCII character in the sharing password.
    const QString password = QStringLiteral("Sharing pässword 9");
};

} // namespace

TEST_F(SharedFile, CarriesTheAccountsTheirAttachmentsAndEveryCategory)
{
    TKeyvaleSqlConnection& source = *fixture.Vault;
    // An empty selection gives the fixture's default export list, which is pinned here to five
    // accounts.
    const std::vector<int> ids = KeyvaleExportAccountIDs(source, {});
    ASSERT_EQ(ids.size(), 5u);
    ASSERT_TRUE(ExportToSharedFile(shared, password, source, ids));

    const auto file = OpenVaultFile(shared, password);
    // The accounts: ids 1, 2, ... in export order, the source id as PreExportID, every other
    // column as stored in the source (the icon included).
    ASSERT_EQ(QueryInt(*file, QStringLiteral("SELECT COUNT(*) FROM accounts")), 5);
    // Trace for the second exported account: its source id ids[1] becomes AccountID 2 and is kept
    // as PreExportID 2's value; every other column must equal the source row.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto expected = AccountRow(source, ids[i]);
        expected[QStringLiteral("AccountID")] = qint64(i + 1);
        expected[QStringLiteral("PreExportID")] = qint64{ids[i]};
        EXPECT_EQ(AccountRow(*file, static_cast<int>(i + 1)), expected) << "account " << i + 1;
    }
    EXPECT_EQ(QueryInt(*file, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE GroupID=?"),
                       {qint64{kcTrash}}),
              0);

    // Attachments under the shared ids: Plain is 1, Notes 3; the Trash's stay behind.
    const std::vector<TFileRow> files = FileRows(*file);
    ASSERT_EQ(files.size(), 3u);
    const std::vector<TFileRow> sourceFiles = FileRows(source);
    // Shared FileIDs follow the account export order. Plain's two files, from source rows 0 and 2,
    // therefore come before the Notes file from source row 1. The Deleted account's file is the
    // fourth source row and is absent.
    EXPECT_EQ(files[0], (TFileRow{1, sourceFiles[0].Filename, sourceFiles[0].AttachedDate,
                                  QByteArray("%PDF\x00\x01\xff binary", 14)}));
    EXPECT_EQ(files[1], (TFileRow{1, sourceFiles[2].Filename, sourceFiles[2].AttachedDate,
                                  QByteArray(70000, '\x5a')}));
    EXPECT_EQ(files[2], (TFileRow{3, sourceFiles[1].Filename, sourceFiles[1].AttachedDate,
                                  QByteArrayLiteral("some notes")}));

    // Every category with its id, name and parent, used or not.
    EXPECT_EQ(GroupRows(*file), GroupRows(source));
    // All three categories of the source arrive, even ones no exported account uses.
    EXPECT_EQ(GroupRows(*file).size(), 3u);

    // A vault of its own kind: empty user name, the program's version, and no backup folder.
    EXPECT_EQ(QueryText(*file, QStringLiteral("SELECT Username FROM userinfo")), QString());
    EXPECT_EQ(QueryText(*file, QStringLiteral("SELECT DBVersion FROM userinfo")),
              QStringLiteral("6"));
    EXPECT_EQ(QueryText(*file, QStringLiteral("SELECT Setting3 FROM settings")), QString());
    // The email table is expected to be empty.
    EXPECT_EQ(QueryInt(*file, QStringLiteral("SELECT COUNT(*) FROM email")), 0);
}

TEST_F(SharedFile, TakesTheSelectionInItsOrderAndNoBackupFolder)
{
    // The backup folder's subfolders are listed before the export and again after it; an unchanged
    // list means the export made no backup.
    const QString backups = GetKeyvaleDataFolder() + QStringLiteral("Backups");
    const QStringList before = QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const int notes = fixture.Ids.at(QStringLiteral("Notes"));
    const int plain = fixture.Ids.at(QStringLiteral("Plain"));
    // The selection order is Notes then Plain, so Notes must become AccountID 1 and Plain
    // AccountID 2.
    ASSERT_TRUE(ExportToSharedFile(shared, password, *fixture.Vault, {notes, plain}));
    const auto file = OpenVaultFile(shared, password);
    EXPECT_EQ(QueryText(*file, QStringLiteral("SELECT Title FROM accounts WHERE AccountID=1")),
              QStringLiteral("Notes"));
    EXPECT_EQ(QueryInt(*file, QStringLiteral("SELECT PreExportID FROM accounts WHERE AccountID=2")),
              plain);
    // Both of Plain's attachments move under its new id 2.
    EXPECT_EQ(QueryInt(*file, QStringLiteral("SELECT COUNT(*) FROM files WHERE AccountID=2")), 2);
    EXPECT_EQ(QDir(backups).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

TEST_F(SharedFile, OpensWithTheSharingPasswordAlone)
{
    ASSERT_TRUE(ExportToSharedFile(shared, password, *fixture.Vault,
                                   KeyvaleExportAccountIDs(*fixture.Vault, {})));
    EXPECT_TRUE(DatabaseCheckPassword(shared, password));
    // Neither an empty password nor the export vault's password opens the file; only the sharing
    // password does.
    EXPECT_FALSE(DatabaseCheckPassword(shared, QString()));
    EXPECT_FALSE(DatabaseCheckPassword(shared, ExportVaultPassword()));
    // This checks the file's raw bytes for the literal; finding it would mean that text was
    // written readable.
    EXPECT_FALSE(ReadWholeFile(shared).contains("s3cret!"));

    // Made from code without a password (as other programs' files may be), it opens plain.
    const QString plainFile = shared + QStringLiteral(".plain.kvs");
    // With an empty password the file is expected to open with an empty password.
    ASSERT_TRUE(ExportToSharedFile(plainFile, QString(), *fixture.Vault,
                                   KeyvaleExportAccountIDs(*fixture.Vault, {})));
    EXPECT_TRUE(DatabaseCheckPassword(plainFile, QString()));
}

TEST_F(SharedFile, CopiesValuesAsTheyAreStoredWhateverTheyHold)
{
    // Texts that would break SQL built from values, in the category names too.
    TKeyvaleSqlConnection& source = *fixture.Vault;
    // The category named here is the fixture's Forums group.
    source.Execute(QStringLiteral("UPDATE groups SET GroupName=? WHERE GroupID=?"),
                   {QStringLiteral("x'); DROP TABLE accounts; --"), qint64{fixture.Forums}});
    source.Execute(QStringLiteral("UPDATE accounts SET Note=? WHERE AccountID=?"),
                   {QStringLiteral("O'Brien's \"quoted\" ?1 :name"),
                    qint64{fixture.Ids.at(QStringLiteral("Notes"))}});
    ASSERT_TRUE(ExportToSharedFile(shared, password, source, KeyvaleExportAccountIDs(source, {})));
    const auto file = OpenVaultFile(shared, password);
    EXPECT_EQ(GroupRows(*file), GroupRows(source));
    // The note holds quotes and placeholder-like tokens (?1, :name). The test expects them back
    // verbatim, which would fail if values were spliced into SQL text.
    EXPECT_EQ(QueryText(*file, QStringLiteral("SELECT Note FROM accounts WHERE Title='Notes'")),
              QStringLiteral("O'Brien's \"quoted\" ?1 :name"));
}
