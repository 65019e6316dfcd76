// Reading a shared vault file into a vault: columns, icons, attachments and categories come
// across; damaged, hostile and foreign files are refused or read safely, the vault unchanged.

#include "CsvFileSupport.h"
#include "ExchangeTestSupport.h"
#include "KeyvaleSharedFileReader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The password holds a non-ASCII letter, so the writer and the reader must agree on how it is
// encoded.
const QString kSharePassword = QStringLiteral("share wörd");

// A shared file as the export writes one, filled through the storage layer.
class TSharedFile
{
public:
    // The shared file is made the same way as a vault, in a fresh test folder, and stays open on
    // Connection until Close.
    explicit TSharedFile(const QString& password = kSharePassword)
    {
        Path = MakeTestFolder(QStringLiteral("share")) + QStringLiteral("/out.kvs");
        DatabaseCreateNew(Path, QString(), password, false);
        Connection = OpenVaultFile(Path, password);
    }
    // Rows go in directly with chosen ids, so tests can point a category at a parent the file
    // lacks.
    void Group(int id, const QString& name, int parent)
    {
        Connection->Execute(
            QStringLiteral("INSERT INTO groups (GroupID, GroupName, GroupParent) VALUES (?,?,?)"),
            {qint64{id}, name, qint64{parent}});
    }
    // Password, Custom[3], CuName[3] and Note are all derived from the title, so a reader test can
    // check each column by title alone. A null icon means none is written; an empty but non-null
    // array would still be stored.
    int Account(const QString& title, int groupID, const QByteArray& icon = QByteArray())
    {
        TKeyvaleAccount account;
        account.Title = title;
        account.GroupID = groupID;
        account.Password = title + QStringLiteral("-pw");
        account.Custom[3] = QStringLiteral("c3 of ") + title;
        account.CuName[3] = QStringLiteral("label");
        account.Note = QStringLiteral("n1\nn2");
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *Connection, account);
        if (!icon.isNull())
            Connection->Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                                {icon, qint64{account.AccountID}});
        return account.AccountID;
    }
    // FileID is left to the table, so attachments of one account keep their insertion order.
    void File(int accountID, const QString& name, const QByteArray& bytes)
    {
        Connection->Execute(
            QStringLiteral("INSERT INTO files (AccountID, Filename, AttachedDate, "
                           "File) VALUES (?,?,?,?)"),
            {qint64{accountID}, name, QStringLiteral("2024-01-01 00:00:00.000"), bytes});
    }
    // The connection goes before the reader opens the file.
    QString Close()
    {
        // Releasing the connection lets the reader open the file, and lets ReadWholeFile see the
        // bytes as they rest on disk.
        Connection.reset();
        return Path;
    }

    QString Path;
    std::unique_ptr<TKeyvaleSqlConnection> Connection;
};

// This runs the import as the wizard does: Start, then ImportNext until AtEnd, then Finish. A
// refusal from Start returns at once, with no step and no Finish.
TKeyvaleSharedFileRefusal ImportAll(TKeyvaleVaultSession& vault, const QString& path,
                                    const QString& password = kSharePassword)
{
    TKeyvaleSharedFileImport import(vault, path, password);
    const TKeyvaleSharedFileRefusal refusal = import.Start();
    if (refusal != TKeyvaleSharedFileRefusal::None)
        return refusal;
    while (!import.AtEnd())
        import.ImportNext();
    import.Finish();
    return refusal;
}

int GroupOf(TKeyvaleSqlConnection& vault, const QString& title)
{
    // The tests keep titles unique, so the first row answered is the account's.
    return static_cast<int>(
        QueryInt(vault, QStringLiteral("SELECT GroupID FROM accounts WHERE Title=?"), {title}));
}

} // namespace

class SharedFileReaderTest : public ::testing::Test
{
protected:
    TTestVault vault;
};

TEST_F(SharedFileReaderTest, AccountsComeAcrossWithIconsAndAttachments)
{
    TSharedFile shared;
    shared.Group(5, QStringLiteral("Mail"), -1);
    // The length is given, so all 9 bytes form the icon.
    const int a = shared.Account(QStringLiteral("A"), 5, QByteArray("\x89PNG icon", 9));
    const int b = shared.Account(QStringLiteral("B"), -1);
    // The explicit length keeps the NUL byte and what follows, so an attachment cut short at a NUL
    // would fail the check below.
    shared.File(a, QStringLiteral("/home/u/one.txt"), QByteArray("one\0bytes", 9));
    shared.File(a, QStringLiteral("/home/u/two.bin"), QByteArray(3000, '\x07'));
    shared.File(b, QStringLiteral("b.txt"), QByteArray("b"));
    // Read while the file is still open; it is only checked to be non-empty at the end.
    const QByteArray fileBefore = ReadWholeFile(shared.Path);
    const QString path = shared.Close();
    const QByteArray fileAtRest = ReadWholeFile(path);

    ASSERT_EQ(ImportAll(vault.Session(), path), TKeyvaleSharedFileRefusal::None);
    // The second run adds two more accounts but no second "Mail" category, because categories are
    // matched by name.
    ASSERT_EQ(ImportAll(vault.Session(), path),
              TKeyvaleSharedFileRefusal::None); // twice: two copies

    // Importing must leave the shared file byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(path), fileAtRest); // read only
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), 4);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups")), 1);
    // Ordered by AccountID, the two imports give A, B, A, B, which is why even indices are A.
    TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
    int index = 0;
    while (rows.Step()) {
        TKeyvaleAccount account;
        DatabaseAssignRecordToAccount(rows, account);
        const bool isA = index % 2 == 0;
        SCOPED_TRACE(index);
        EXPECT_EQ(account.Title, isA ? u"A" : u"B");
        EXPECT_EQ(account.Password, account.Title + QStringLiteral("-pw"));
        EXPECT_EQ(account.Custom[3], QStringLiteral("c3 of ") + account.Title);
        EXPECT_EQ(account.CuName[3], u"label");
        EXPECT_EQ(account.Note, u"n1\nn2");
        // PreExportID carries the account's id in the shared file, so both copies of A show a.
        EXPECT_EQ(account.PreExportID, isA ? a : b);
        // A's category id is looked up by name, because the vault gives "Mail" its own id rather
        // than the file's 5.
        EXPECT_EQ(account.GroupID, isA ? DatabaseGetGroupID(*vault, QStringLiteral("Mail")) : -1);
        // value_or("none") tells a missing icon from an empty one: B must read back as present but
        // empty.
        EXPECT_EQ(DatabaseReadAccountIcon(*vault, account.AccountID).value_or("none"),
                  isA ? QByteArray("\x89PNG icon", 9) : QByteArray());
        const auto files = DatabaseGetFileAttachments(*vault, account.AccountID);
        // files[0] is the first attachment inserted, as the names checked next show.
        ASSERT_EQ(files.size(), isA ? 2u : 1u);
        EXPECT_EQ(files[0].FileName, isA ? u"/home/u/one.txt" : u"b.txt");
        EXPECT_EQ(DatabaseReadFileAttachment(*vault, files[0].FileID).value_or("none"),
                  isA ? QByteArray("one\0bytes", 9) : QByteArray("b"));
        if (isA) {
            EXPECT_EQ(DatabaseReadFileAttachment(*vault, files[1].FileID).value_or("none"),
                      QByteArray(3000, '\x07'));
        }
        ++index;
    }
    EXPECT_EQ(index, 4);
    EXPECT_NE(fileBefore, QByteArray());
}

TEST_F(SharedFileReaderTest, CategoriesAreMatchedByNameWithOneParentLevel)
{
    // Three categories exist before the import: Unspecified, HOME, and Banks under HOME.
    const int unspecified = vault.AddGroup(QStringLiteral("Unspecified"));
    const int localParent = vault.AddGroup(QStringLiteral("HOME"));
    const int elsewhere = vault.AddGroup(QStringLiteral("Banks"), localParent);
    TSharedFile shared;
    // It matches the local "HOME" regardless of case, so Garden is made under HOME, as checked
    // below.
    shared.Group(1, QStringLiteral("Home"), -1);
    shared.Group(2, QStringLiteral("Garden"), 1); // new, under the local parent
    // It is matched to the local Banks even though that sits under HOME and this one at the top
    // level.
    shared.Group(3, QStringLiteral("banks"), -1); // exists elsewhere in the tree
    // Quotes and SQL text must be stored verbatim as a category name.
    shared.Group(4, QStringLiteral("O'Brien \"quoted\"; DROP TABLE accounts"), -1);
    // Its parent is not in the file, so it is made at the top level.
    shared.Group(6, QStringLiteral("Orphan"), 99); // parent missing from the file
    // No account uses it, so it is never made in the vault.
    shared.Group(7, QStringLiteral("Unused"), -1);
    struct Case
    {
        const char* title;
        int sharedGroup;
        int expectedParent; // of the account's category; -2: check the id below instead
        int expectedID;
    };
    shared.Account(QStringLiteral("garden"), 2);
    shared.Account(QStringLiteral("bank"), 3);
    shared.Account(QStringLiteral("quote"), 4);
    shared.Account(QStringLiteral("orphan"), 6);
    // A category id the file lacks puts the account in Unspecified.
    shared.Account(QStringLiteral("missing"), 42);
    // So does -3; only -1 keeps the account without a category.
    shared.Account(QStringLiteral("trash"), -3);
    shared.Account(QStringLiteral("none"), -1);
    ASSERT_EQ(ImportAll(vault.Session(), shared.Close()), TKeyvaleSharedFileRefusal::None);

    const auto parentOf = [this](int id) {
        return QueryInt(*vault, QStringLiteral("SELECT GroupParent FROM groups WHERE GroupID=?"),
                        {qint64{id}});
    };
    const int garden = GroupOf(*vault, QStringLiteral("garden"));
    EXPECT_EQ(DatabaseGetGroupName(*vault, garden), u"Garden");
    EXPECT_EQ(parentOf(garden), localParent);
    EXPECT_EQ(GroupOf(*vault, QStringLiteral("bank")), elsewhere);
    const int quote = GroupOf(*vault, QStringLiteral("quote"));
    EXPECT_EQ(DatabaseGetGroupName(*vault, quote), u"O'Brien \"quoted\"; DROP TABLE accounts");
    const int orphan = GroupOf(*vault, QStringLiteral("orphan"));
    EXPECT_EQ(DatabaseGetGroupName(*vault, orphan), u"Orphan");
    EXPECT_EQ(parentOf(orphan), -1);
    EXPECT_EQ(GroupOf(*vault, QStringLiteral("missing")), unspecified);
    EXPECT_EQ(GroupOf(*vault, QStringLiteral("trash")), unspecified);
    EXPECT_EQ(GroupOf(*vault, QStringLiteral("none")), -1);
    EXPECT_EQ(DatabaseGetGroupID(*vault, QStringLiteral("Unused")), -1);
    // Six categories: the three local ones plus Garden, the quoted name and Orphan. Home and banks
    // were matched, and Unused was skipped.
    EXPECT_EQ(DatabaseGetGroups(*vault).size(), 6u); // three here before, three made
}

TEST_F(SharedFileReaderTest, PlainSharedFileOpensWithoutPassword)
{
    // An empty password makes a shared file that opens without one; the default TSharedFile is
    // locked by kSharePassword.
    TSharedFile shared{QString()};
    shared.Account(QStringLiteral("plain"), -1);
    const QString path = shared.Close();
    EXPECT_TRUE(TKeyvaleSharedFileImport::OpensWithoutPassword(path));
    EXPECT_EQ(ImportAll(vault.Session(), path, QString()), TKeyvaleSharedFileRefusal::None);
    EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT Title FROM accounts")), u"plain");

    TSharedFile locked;
    EXPECT_FALSE(TKeyvaleSharedFileImport::OpensWithoutPassword(locked.Close()));
}

TEST_F(SharedFileReaderTest, DamagedAndHostileFilesAreRefusedWithTheVaultUnchanged)
{
    vault.AddGroup(QStringLiteral("Mine"));
    TKeyvaleAccount mine;
    mine.Title = QStringLiteral("mine");
    DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *vault, mine);
    // Each refused case is compared against this snapshot, so a refusal must undo anything it
    // began.
    const QString before = VaultSnapshot(*vault);

    struct Case
    {
        const char* name;
        // A null change leaves the file as written, which the wrong-password case relies on.
        std::function<void(TSharedFile&)> change; // run on the file's own connection
        QString password;
        TKeyvaleSharedFileRefusal refusal;
    };
    // Each SQL text is a string literal, so the captured pointer outlives the cases array.
    const auto run = [](const char* sql) {
        return [sql](TSharedFile& file) { file.Connection->Execute(QLatin1String(sql)); };
    };
    const Case cases[] = {
        {"wrong password", nullptr, QStringLiteral("wrong"),
         TKeyvaleSharedFileRefusal::InvalidPassword},
        {"no files table", run("DROP TABLE files"), kSharePassword,
         TKeyvaleSharedFileRefusal::NotAVault},
        {"files is a virtual table",
         [](TSharedFile& file) {
             file.Connection->Execute(QStringLiteral("DROP TABLE files"));
             // The columns keep their names, so only the kind of table differs from a real one.
             file.Connection->Execute(
                 QStringLiteral("CREATE VIRTUAL TABLE files USING fts5(FileID, AccountID, "
                                "Filename, AttachedDate, File)"));
         },
         kSharePassword, TKeyvaleSharedFileRefusal::NotAVault},
        {"a table whose statement holds the word VIRTUAL",
         run("ALTER TABLE files ADD COLUMN Origin TEXT DEFAULT 'VIRTUAL'"), kSharePassword,
         TKeyvaleSharedFileRefusal::None},
        {"missing account column", run("ALTER TABLE accounts DROP COLUMN CuName19"), kSharePassword,
         TKeyvaleSharedFileRefusal::WrongContent},
        {"missing group column", run("ALTER TABLE groups DROP COLUMN GroupParent"), kSharePassword,
         TKeyvaleSharedFileRefusal::WrongContent},
        {"accounts is a view",
         [](TSharedFile& file) {
             file.Connection->Execute(QStringLiteral("ALTER TABLE accounts RENAME TO real"));
             // The view has the same name and columns as the table it replaces, so only the kind
             // of object tells them apart.
             file.Connection->Execute(QStringLiteral("CREATE VIEW accounts AS SELECT * FROM real"));
         },
         kSharePassword, TKeyvaleSharedFileRefusal::NotAVault},
        {"a trigger that would write",
         run("CREATE TRIGGER t AFTER INSERT ON groups BEGIN DELETE FROM accounts; END"),
         kSharePassword, TKeyvaleSharedFileRefusal::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSharedFile shared;
        shared.Group(1, QStringLiteral("G"), -1);
        shared.Account(QStringLiteral("from share"), 1);
        if (c.change)
            c.change(shared);
        const QString path = shared.Close();
        const QByteArray fileBefore = ReadWholeFile(path);
        // Accepted files go into a vault of their own, leaving this test's vault for the snapshot
        // comparison of refused cases.
        if (c.refusal == TKeyvaleSharedFileRefusal::None) {
            // Read safely: the file's own trigger never runs on our vault.
            TTestVault other;
            EXPECT_EQ(ImportAll(other.Session(), path, c.password), c.refusal);
            // One account means the file's trigger, which would delete accounts after a category
            // is inserted, did not act on the target.
            EXPECT_EQ(QueryInt(*other, QStringLiteral("SELECT COUNT(*) FROM accounts")), 1);
        } else {
            EXPECT_EQ(ImportAll(vault.Session(), path, c.password), c.refusal);
            EXPECT_EQ(VaultSnapshot(*vault), before);
            // A refusal must also leave no transaction open on the vault.
            EXPECT_FALSE(vault->InTransaction());
        }
        // The file itself must be unchanged whether it was accepted or refused.
        EXPECT_EQ(ReadWholeFile(path), fileBefore);
    }

    const QString folder = MakeTestFolder();
    // An empty file, the SQLite header text with nothing after it, and 4096 bytes of 'x' are each
    // refused in some way.
    const QByteArray garbage[] = {QByteArray(), QByteArray("SQLite format 3"),
                                  QByteArray(4096, 'x')};
    for (const QByteArray& bytes : garbage) {
        WriteWholeFile(folder + QStringLiteral("/g.kvs"), bytes);
        EXPECT_NE(ImportAll(vault.Session(), folder + QStringLiteral("/g.kvs"), QString()),
                  TKeyvaleSharedFileRefusal::None);
    }
    // A path that does not exist is refused too.
    EXPECT_NE(ImportAll(vault.Session(), folder + QStringLiteral("/missing.kvs"), QString()),
              TKeyvaleSharedFileRefusal::None);
    EXPECT_EQ(VaultSnapshot(*vault), before);
}

TEST_F(SharedFileReaderTest, AbortUndoesWhatWasCopied)
{
    const QString before = VaultSnapshot(*vault);
    TSharedFile shared;
    shared.Group(1, QStringLiteral("New"), -1);
    const int a = shared.Account(QStringLiteral("a"), 1);
    shared.File(a, QStringLiteral("f"), QByteArray("f"));
    shared.Account(QStringLiteral("b"), 1);
    TKeyvaleSharedFileImport import(vault.Session(), shared.Close(), kSharePassword);
    ASSERT_EQ(import.Start(), TKeyvaleSharedFileRefusal::None);
    // Count covers accounts only: two, though account a also has an attachment.
    EXPECT_EQ(import.Count(), 2);
    import.ImportNext();
    import.Abort();
    EXPECT_EQ(VaultSnapshot(*vault), before);
}

TEST_F(SharedFileReaderTest, LargeAttachmentsComeAcrossWholeInSlicesAndAnAbortUndoesThem)
{
    // A slice of one piece and a part of a second.
    const qint64 budget = KeyvaleBlobPieceSize;
    QByteArray large(static_cast<qsizetype>(budget + 12345), Qt::Uninitialized);
    // The pattern changes with position, so a slice copied to the wrong place or twice would not
    // equal the original.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    const QByteArray small("small\0file", 10);
    // The layouts a file made elsewhere may give its attachments' table: the reader must not be
    // led to another row's bytes by a column that hides the row ids, nor fail without them.
    struct Case
    {
        const char* name;
        // Null keeps the files table as TSharedFile creates it.
        const char* files; // the files table's definition, or null for ours
    };
    const Case cases[] = {
        {"as the program writes it", nullptr},
        {"a column named rowid",
         "CREATE TABLE files(rowid INTEGER, FileID INTEGER, AccountID INTEGER, Filename TEXT, "
         "AttachedDate TEXT, File BLOB)"},
        {"no row ids",
         "CREATE TABLE files(FileID INTEGER PRIMARY KEY, AccountID INTEGER, Filename TEXT, "
         "AttachedDate TEXT, File BLOB) WITHOUT ROWID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestVault target;
        const QString before = VaultSnapshot(*target);
        TSharedFile shared;
        if (c.files != nullptr) {
            shared.Connection->Execute(QStringLiteral("DROP TABLE files"));
            shared.Connection->Execute(QLatin1String(c.files));
        }
        const int a = shared.Account(QStringLiteral("A"), -1);
        const int b = shared.Account(QStringLiteral("B"), -1);
        // FileIDs are given explicitly, so the order by FileID and the rowid values set below are
        // fixed.
        const auto add = [&](int account, int id, const QString& name,
                             const TKeyvaleSqlValue& value) {
            shared.Connection->Execute(
                QStringLiteral("INSERT INTO files (FileID, AccountID, Filename, AttachedDate, "
                               "File) VALUES (?,?,?,'2024-01-01 00:00:00.000',?)"),
                {qint64{id}, qint64{account}, name, value});
        };
        add(a, 1, QStringLiteral("large.bin"), large);
        // A non-null empty value is stored as a zero-length value rather than NULL.
        add(a, 2, QStringLiteral("empty"), QByteArray(""));
        // A text value where an attachment's bytes belong; it must come across as a blob with the
        // same bytes.
        add(a, 3, QStringLiteral("text"), QStringLiteral("stored as text"));
        add(b, 4, QStringLiteral("small"), small);
        if (c.files != nullptr && QByteArray(c.files).startsWith("CREATE TABLE files(rowid"))
            shared.Connection->Execute(QStringLiteral("UPDATE files SET rowid = 5 - FileID"));
        const QString path = shared.Close();

        // Stopped in the middle of the large attachment: nothing of the import stays.
        {
            // CopyBudget limits how many bytes one ImportNext copies, so the large attachment
            // takes more than one step.
            TKeyvaleSharedFileImport import(target.Session(), path, kSharePassword);
            import.CopyBudget = budget;
            ASSERT_EQ(import.Start(), TKeyvaleSharedFileRefusal::None);
            import.ImportNext(); // account A
            import.ImportNext(); // the first slice of its large attachment
            // The second slice of the large attachment is still to come.
            EXPECT_FALSE(import.AtEnd());
            import.Abort();
            EXPECT_FALSE(target->InTransaction());
            // Account A, its attachments and the half-copied blob are all gone.
            EXPECT_EQ(VaultSnapshot(*target), before);
        }

        // A fresh import into the same target after the abort must then copy everything.
        TKeyvaleSharedFileImport import(target.Session(), path, kSharePassword);
        import.CopyBudget = budget;
        ASSERT_EQ(import.Start(), TKeyvaleSharedFileRefusal::None);
        int calls = 0;
        while (!import.AtEnd()) {
            import.ImportNext();
            ++calls;
        }
        import.Finish();
        // Imported counts accounts, not attachments.
        EXPECT_EQ(import.Imported(), 2);
        if (c.files == nullptr) {
            // Two accounts, four attachments and one more slice for the 12345 bytes past the first
            // piece give at least 7 steps; this is checked only for the program's own layout.
            EXPECT_GE(calls, 2 + 4 + 1); // two accounts, four attachments, one more slice
        }

        TKeyvaleSqlStatement rows(
            *target, QStringLiteral("SELECT Filename, typeof(File), File FROM files ORDER BY "
                                    "FileID"));
        std::vector<std::pair<QString, QString>> kinds;
        std::vector<QByteArray> values;
        while (rows.Step()) {
            kinds.emplace_back(rows.Text(0), rows.Text(1));
            values.push_back(rows.Blob(2));
        }
        const std::vector<std::pair<QString, QString>> expectedKinds = {
            {QStringLiteral("large.bin"), QStringLiteral("blob")},
            {QStringLiteral("empty"), QStringLiteral("blob")},
            {QStringLiteral("text"), QStringLiteral("blob")},
            {QStringLiteral("small"), QStringLiteral("blob")}};
        EXPECT_EQ(kinds, expectedKinds);
        ASSERT_EQ(values.size(), 4u);
        // Comparing with == keeps a failure from printing the whole large array.
        EXPECT_TRUE(values[0] == large);
        // The empty attachment reads back as an empty array.
        EXPECT_EQ(values[1], QByteArray());
        EXPECT_EQ(values[2], QByteArray("stored as text"));
        EXPECT_EQ(values[3], small);
    }
}

// Attachments of more bytes than the import's limit leave none of their pages in the vault's
// cache once committed: the window reads the accounts again afterwards, never the attachment,
// and the pages would stay until the vault closes. A smaller import leaves the cache as it is,
// for the reads that follow. Either way the vault holds the file's bytes.
TEST_F(SharedFileReaderTest, ALargeImportGivesTheCachedPagesOfItsAttachmentsBack)
{
    // A little over 3 MiB, which is above the 1 MiB limit and below the 16 MiB one used below.
    QByteArray large(static_cast<qsizetype>((3 << 20) + 777), Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    TSharedFile shared;
    shared.File(shared.Account(QStringLiteral("A"), -1), QStringLiteral("large.bin"), large);
    const QString path = shared.Close();
    struct Case
    {
        const char* name;
        // Assigned to KeptCopyBytes, the number of attachment bytes past which the import gives
        // back its cached pages.
        qint64 limit;
        bool released;
    };
    const Case cases[] = {
        {"more than the limit", qint64{1} << 20, true},
        {"within the limit", qint64{16} << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestVault target;
        TKeyvaleSharedFileImport import(target.Session(), path, kSharePassword);
        import.KeptCopyBytes = c.limit;
        ASSERT_EQ(import.Start(), TKeyvaleSharedFileRefusal::None);
        while (!import.AtEnd())
            import.ImportNext();
        import.Finish();
        int cached = 0;
        int highest = 0;
        // SQLITE_DBSTATUS_CACHE_USED answers the approximate heap bytes held by the connection's
        // page cache.
        ASSERT_EQ(
            sqlite3_db_status(target->Handle(), SQLITE_DBSTATUS_CACHE_USED, &cached, &highest, 0),
            SQLITE_OK);
        // When released, under a quarter of the attachment's size remains cached; when kept, more
        // than the whole attachment remains.
        if (c.released)
            EXPECT_LT(cached, large.size() / 4);
        else
            EXPECT_GT(cached, large.size());
        TKeyvaleSqlStatement file(*target, QStringLiteral("SELECT File FROM files"));
        // Exactly one row must hold the attachment, with every byte of it.
        ASSERT_TRUE(file.Step());
        EXPECT_TRUE(file.Blob(0) == large);
        EXPECT_FALSE(file.Step());
    }
}
