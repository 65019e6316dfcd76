/*
 * Tests DatabaseSaveAccount on a fresh vault. Each test starts with one saved account and a
 * scratch folder, writes attachment or icon files into that folder, saves with a
 * TKeyvaleAccountSave that holds the mode, the paths to add and the file ids to remove, then reads
 * the accounts and files tables back. The fixture helpers turn those tables into comparable
 * values: Attachments gives name and bytes in stored order, FilesColumn the stored count, and
 * State a tuple covering every column a save may touch. Failures are forced with SQL triggers or
 * refused file kinds, and the tests check that a failed save leaves nothing behind.
 */
#include "KeyvaleDatabase.h"
#include "KeyvaleRegularFile.h"
#include "VaultTestSupport.h"
#include "WatchdogSupport.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// Builds a payload of exactly size bytes, so the tests can hit the size limits to the byte.
QByteArray Bytes(qint64 size, char fill = 'x')
{
    return QByteArray(static_cast<qsizetype>(size), fill);
}

// An empty vault (no samples) with one account to edit.
class AccountSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = MakeTestFolder(QStringLiteral("files"));
        vault = OpenVault(NewVault(false));
        account.Title = QStringLiteral("Bank");
        account.Password = QStringLiteral("first");
        account.GroupID = 1;
        // A default TKeyvaleAccountSave acts as an add, as the first test's new account shows.
        // After this call account holds its stored AccountID, which the tests later edit and
        // compare against.
        TKeyvaleAccountSave add;
        DatabaseSaveAccount(*vault, account, add);
    }

    // Returns the full path, and the vault stores that full path as the FileName, so the path can
    // be compared directly with what Attachments returns.
    QString File(const QString& name, const QByteArray& content)
    {
        const QString path = folder + QLatin1Char('/') + name;
        WriteWholeFile(path, content);
        return path;
    }

    // (Filename, bytes) of the account's attachments in their stored order.
    std::vector<std::pair<QString, QByteArray>> Attachments(int accountID)
    {
        std::vector<std::pair<QString, QByteArray>> files;
        // Each listed attachment is read back by its FileID, so the pairs reflect the stored bytes
        // and not the source files on disk.
        for (const TKeyvaleFileAttachment& file : DatabaseGetFileAttachments(*vault, accountID))
            files.emplace_back(file.FileName,
                               DatabaseReadFileAttachment(*vault, file.FileID).value());
        return files;
    }

    qint64 FilesColumn(int accountID)
    {
        // Reads the count from the row itself, so the tests can check that the stored column
        // agrees with the in-memory account.Files.
        return QueryInt(*vault, QStringLiteral("SELECT Files FROM accounts WHERE AccountID=?"),
                        {qint64{accountID}});
    }

    // Everything a save could change.
    std::tuple<qint64, qint64, QString, qint64> State()
    {
        // group_concat joins every account's title and count into one string, and
        // total(length(File)) sums the blob sizes and yields 0.0 rather than NULL when there are
        // no rows. A changed title, count or blob therefore shows up as a difference in the tuple.
        return {QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")),
                QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM files")),
                QueryText(*vault, QStringLiteral("SELECT group_concat(Title || '/' || Files) "
                                                 "FROM accounts")),
                QueryInt(*vault, QStringLiteral("SELECT total(length(File)) FROM files"))};
    }

    QString folder;
    std::unique_ptr<TKeyvaleSqlConnection> vault;
    TKeyvaleAccount account;
};

} // namespace

TEST_F(AccountSave, AddAndEditStoreRowAttachmentsAndCountInTheOrderAdded)
{
    const QString a = File(QStringLiteral("a.bin"), "alpha");
    const QString b = File(QStringLiteral("b.bin"), QByteArray("\0\1\2", 3));
    const QString c = File(QStringLiteral("c.bin"), "gamma");

    TKeyvaleAccount added;
    added.Title = QStringLiteral("New");
    TKeyvaleAccountSave changes;
    // Listed as c, a, b on purpose, so that stored order can be told apart from alphabetical name
    // order.
    changes.AddFiles = {c, a, b};
    const TKeyvaleAccountSaveResult result = DatabaseSaveAccount(*vault, added, changes);
    // The new row gets an id above the fixture account's id, and both the object's Files and the
    // row's column become 3.
    ASSERT_GT(added.AccountID, account.AccountID);
    EXPECT_EQ(added.Files, 3);
    EXPECT_EQ(FilesColumn(added.AccountID), 3);
    const std::vector<std::pair<QString, QByteArray>> stored = {
        {c, "gamma"}, {a, "alpha"}, {b, QByteArray("\0\1\2", 3)}};
    EXPECT_EQ(Attachments(added.AccountID), stored);
    ASSERT_EQ(result.AddedFileIDs.size(), 3u);

    // The edit removes the first file and adds one: the others keep their order, the new one
    // comes last; an id of another account's file is not the edit's to delete.
    TKeyvaleAccount other;
    TKeyvaleAccountSave otherFiles;
    otherFiles.AddFiles = {a};
    // other is a second account that holds its own copy of a.bin. Its first file id is the foreign
    // id the edit below tries to remove.
    const int foreignFile = DatabaseSaveAccount(*vault, other, otherFiles).AddedFileIDs.front();

    TKeyvaleAccountSave edit;
    edit.Mode = TKeyvaleModifyMode::kmmEdit;
    edit.AddFiles = {File(QStringLiteral("d.bin"), "delta")};
    // Only the first id belongs to the edited account, so the count goes 3 - 1 + 1 = 3 while the
    // other account keeps its 1 file.
    edit.RemoveFileIDs = {result.AddedFileIDs[0], foreignFile};
    DatabaseSaveAccount(*vault, added, edit);
    EXPECT_EQ(added.Files, 3);
    EXPECT_EQ(FilesColumn(added.AccountID), 3);
    const std::vector<std::pair<QString, QByteArray>> edited = {
        {a, "alpha"}, {b, QByteArray("\0\1\2", 3)}, {folder + QStringLiteral("/d.bin"), "delta"}};
    EXPECT_EQ(Attachments(added.AccountID), edited);
    EXPECT_EQ(Attachments(other.AccountID).size(), 1u);
}

// A write that fails anywhere in the save leaves the vault and the account object as they
// were; once the cause is gone, a retry stores exactly one set.
TEST_F(AccountSave, AFailedSaveStoresNothingAndARetryStoresOneSet)
{
    // Each trigger aborts one statement the save issues, and the cases cover both modes: the
    // attachment insert and the Files count update on add, and the row update and the old
    // attachment delete on edit.
    const struct
    {
        const char* name;
        const char* trigger;
        TKeyvaleModifyMode mode;
    } cases[] = {
        {"attachment insert on add",
         "CREATE TRIGGER fail BEFORE INSERT ON files BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         TKeyvaleModifyMode::kmmAdd},
        {"count update on add",
         "CREATE TRIGGER fail BEFORE UPDATE OF Files ON accounts BEGIN SELECT RAISE(ABORT, 'x'); "
         "END",
         TKeyvaleModifyMode::kmmAdd},
        {"row update on edit",
         "CREATE TRIGGER fail BEFORE UPDATE OF Title ON accounts BEGIN SELECT RAISE(ABORT, 'x'); "
         "END",
         TKeyvaleModifyMode::kmmEdit},
        {"attachment delete on edit",
         "CREATE TRIGGER fail BEFORE DELETE ON files BEGIN SELECT RAISE(ABORT, 'x'); END",
         TKeyvaleModifyMode::kmmEdit},
    };
    // One stored file for the edits to remove.
    TKeyvaleAccountSave seed;
    seed.Mode = TKeyvaleModifyMode::kmmEdit;
    seed.AddFiles = {File(QStringLiteral("old.bin"), "old")};
    // oldFile always holds the id of the fixture account's single attachment. Each edit case
    // removes it and the restore step below replaces it, so the id is refreshed after every edit
    // case.
    int oldFile = DatabaseSaveAccount(*vault, account, seed).AddedFileIDs.front();
    const QString attachment = File(QStringLiteral("new.bin"), "new bytes");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool adding = c.mode == TKeyvaleModifyMode::kmmAdd;
        // Add cases start from an unsaved account so that a successful retry creates a row; edit
        // cases start from the stored account.
        TKeyvaleAccount work = adding ? TKeyvaleAccount() : account;
        work.Title = QStringLiteral("Changed");
        // The failed call must leave AccountID, Files and ModifiedDate on the object exactly as in
        // this snapshot.
        const TKeyvaleAccount before = work;
        TKeyvaleAccountSave changes;
        changes.Mode = c.mode;
        changes.AddFiles = {attachment};
        if (!adding)
            changes.RemoveFileIDs = {oldFile};
        // Taken before the trigger exists. State reads only the data in accounts and files, so
        // creating the trigger does not change it.
        const auto state = State();

        vault->Execute(QString::fromLatin1(c.trigger));
        // RAISE(ABORT) surfaces as TKeyvaleSqlError. An unchanged State and no open transaction
        // together show that the whole save was undone, not only the failing statement.
        EXPECT_THROW(DatabaseSaveAccount(*vault, work, changes), TKeyvaleSqlError);
        EXPECT_EQ(State(), state);
        EXPECT_FALSE(vault->InTransaction());
        EXPECT_EQ(work.AccountID, before.AccountID);
        EXPECT_EQ(work.Files, before.Files);
        EXPECT_EQ(work.ModifiedDate, before.ModifiedDate);

        vault->Execute(QStringLiteral("DROP TRIGGER fail"));
        // The same work and changes objects are retried. Because the failed call left them
        // untouched, this success must store exactly one new attachment and, for an add, exactly
        // one new row.
        const TKeyvaleAccountSaveResult result = DatabaseSaveAccount(*vault, work, changes);
        EXPECT_EQ(result.AddedFileIDs.size(), 1u);
        // The count is 1 in both modes: an add holds just the new file, and an edit removed
        // oldFile and added one.
        EXPECT_EQ(FilesColumn(work.AccountID), 1);
        EXPECT_EQ(Attachments(work.AccountID).back().second, QByteArray("new bytes"));
        EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")),
                  std::get<0>(state) + (adding ? 1 : 0));
        if (!adding) {
            // Put the edited account back as the next case expects it.
            TKeyvaleAccountSave restore;
            restore.Mode = TKeyvaleModifyMode::kmmEdit;
            // Swaps the file the retry added for a fresh old.bin and adopts work as the fixture
            // account, so the next edit case again has one known file to remove.
            restore.AddFiles = {File(QStringLiteral("old.bin"), "old")};
            restore.RemoveFileIDs = {result.AddedFileIDs.front()};
            account = work;
            const int again = DatabaseSaveAccount(*vault, account, restore).AddedFileIDs.front();
            oldFile = again;
        }
    }
}

// Only regular files of the allowed size are stored, and a refused one is never opened: a
// FIFO without a writer or /dev/zero would block or never end. The checks run before the
// transaction, so nothing of the save is written.
TEST_F(AccountSave, RefusedFilesAreNeverReadAndStopTheWholeSave)
{
    const QString fifo = folder + QStringLiteral("/pipe");
    // A FIFO with no writer: opening it for reading would block, and the watchdog below guards
    // against that.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder + QStringLiteral("/link.bin");
    // link.bin is a symlink to this regular file, and the cases expect it to be stored under the
    // link's own path.
    const QString target = File(QStringLiteral("target.bin"), "linked");
    ASSERT_TRUE(QFile::link(target, link));

    const struct
    {
        const char* name;
        QString path;
        bool stored;
    } cases[] = {
        {"FIFO", fifo, false},
        {"device", QStringLiteral("/dev/zero"), false},
        {"folder", folder, false},
        {"missing file", folder + QStringLiteral("/none.bin"), false},
        {"3,072,000 bytes", File(QStringLiteral("big.bin"), Bytes(3072000)), false},
        {"3,071,999 bytes", File(QStringLiteral("limit.bin"), Bytes(3071999)), true},
        {"link to a regular file", link, true},
    };
    // Covers the whole loop with a 20 second limit, so an open that blocks shows up with this
    // message instead of as a hang.
    const TWatchdog watchdog(std::chrono::seconds(20), "the file check blocked");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyvaleAccount work = account;
        work.Title = QStringLiteral("Not stored unless the file is");
        TKeyvaleAccountSave changes;
        changes.Mode = TKeyvaleModifyMode::kmmEdit;
        changes.AddFiles = {c.path};
        const auto state = State();
        if (c.stored) {
            DatabaseSaveAccount(*vault, work, changes);
            EXPECT_EQ(Attachments(account.AccountID).back().first, c.path);
            // Clearing the attachments after each stored case lets back() on the next stored case
            // be that case's own file.
            DatabaseDeleteFilesForAccount(*vault, account.AccountID);
        } else {
            // The refusal is TKeyvaleFileRefused, not an SQL error. The title is checked on the
            // object as well as through State in the vault.
            EXPECT_THROW(DatabaseSaveAccount(*vault, work, changes), TKeyvaleFileRefused);
            EXPECT_EQ(State(), state);
            EXPECT_EQ(work.Title, QStringLiteral("Not stored unless the file is"));
        }
    }
    // The reader on its own: the same kinds are refused, the limit holds to the byte.
    EXPECT_THROW(KeyvaleReadRegularFile(fifo), TKeyvaleFileRefused);
    EXPECT_THROW(KeyvaleReadRegularFile(QStringLiteral("/dev/zero")), TKeyvaleFileRefused);
    EXPECT_THROW(KeyvaleReadRegularFile(folder), TKeyvaleFileRefused);
    EXPECT_EQ(KeyvaleReadRegularFile(link), QByteArray("linked"));
    // The second argument is an inclusive byte limit: the 6-byte target passes at 6 and is refused
    // at 5.
    EXPECT_EQ(KeyvaleReadRegularFile(link, 6), QByteArray("linked"));
    EXPECT_THROW(KeyvaleReadRegularFile(link, 5), TKeyvaleFileRefused);
}

// An edit keeps the stored icon (a downloaded one has no file of the user's behind it) until a
// new icon file arrives; icon files may have at most 1,024,000 bytes.
TEST_F(AccountSave, AnEditKeepsTheStoredIconUntilANewOneArrives)
{
    const auto icon = [&] {
        return QueryValue(*vault, QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=?"),
                          {qint64{account.AccountID}});
    };
    // The blob is written straight with SQL and FavIconPath stays empty, the same as for an icon
    // that has no user file behind it.
    vault->Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                   {QByteArray("downloaded icon"), qint64{account.AccountID}});
    ASSERT_TRUE(account.FavIconPath.isEmpty());

    TKeyvaleAccountSave edit;
    edit.Mode = TKeyvaleModifyMode::kmmEdit;
    account.Note = QStringLiteral("no new icon");
    // A save with an empty FavIconPath must neither clear nor overwrite the stored blob.
    DatabaseSaveAccount(*vault, account, edit);
    EXPECT_EQ(icon(), TKeyvaleSqlValue(QByteArray("downloaded icon")));

    const struct
    {
        const char* name;
        qint64 size;
        bool stored;
    } cases[] = {{"1,024,000 bytes", 1024000, true}, {"1,024,001 bytes", 1024001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = Bytes(c.size, 'i');
        const QString path = File(QStringLiteral("icon.png"), content);
        TKeyvaleAccount work = account;
        // Both fields point at the new file. After a stored save FavIcon is emptied, while the
        // file itself stays on disk.
        work.FavIcon = path;
        work.FavIconPath = path;
        if (c.stored) {
            DatabaseSaveAccount(*vault, work, edit);
            EXPECT_EQ(icon(), TKeyvaleSqlValue(content));
            EXPECT_TRUE(work.FavIcon.isEmpty());
            EXPECT_TRUE(QFile::exists(path)) << "the user's own icon file stays";
        } else {
            const auto before = icon();
            EXPECT_THROW(DatabaseSaveAccount(*vault, work, edit), TKeyvaleFileRefused);
            // A refused icon leaves the previously stored blob in place.
            EXPECT_EQ(icon(), before);
        }
    }
}
