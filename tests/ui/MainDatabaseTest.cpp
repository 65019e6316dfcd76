// The main window's database operations: opening and closing a vault, the accounts' order,
// one account's add, save and delete, and the operations on several accounts.

#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleAccountCommands.h"
#include "views/KeyvaleRecentMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace {

// kNow is the clock's starting value in every test and kLater the value tests switch to before a
// second write. Comparing the two stamps tells an operation's own date apart from the account's
// creation date.
const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0));
const QDateTime kLater(QDate(2024, 6, 2), QTime(8, 30));

} // namespace

// Each test starts with a fresh vault opened in the window. The program's clock is pinned to this
// fixture's `now` field, so a test moves time only by assigning to that field.
class MainDatabaseTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The lambda reads `now` on every call rather than copying it. Later assignments such as
        // now = kLater therefore change the dates the window stamps on rows.
        SetKeyvaleClock([this] { return now; });
        vault = MakeVault();
        // After this open the tests expect the Main display, the file's name as the window title
        // and four accounts in All Items.
        OpenVault(vault);
    }

    // What the vault file holds, read beside the window's connection.
    TKeyvaleSqlConnection& db() { return VaultFile(); }

    // A new account in the category, written through the window.
    std::unique_ptr<TKeyvaleAccount> AddAccount(const QString& title, int groupID,
                                                const QString& password = QStringLiteral("pw"))
    {
        auto account = std::make_unique<TKeyvaleAccount>();
        account->Title = title;
        account->GroupID = groupID;
        account->Password = password;
        // kmmAdd writes the row and fills the object's AccountID, CreationDate and PWModifiedDate,
        // as the add test checks. The object is returned so later edits and deletes work on that
        // same object.
        window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *account);
        return account;
    }

    // The attachment is added from a file path, so the content is first written to disk and then
    // stored against the account. The value returned is whatever DatabaseAddFileAttachment gives.
    int Attach(int accountID, const QByteArray& content)
    {
        const QString file = MakeTestFolder(QStringLiteral("att")) + QStringLiteral("/a.bin");
        WriteWholeFile(file, content);
        return DatabaseAddFileAttachment(db(), file, accountID);
    }

    // Counts the attachment rows of one account. Deleting an account for good is expected to bring
    // this to zero, while moving it to the Trash leaves it unchanged.
    qint64 FilesOf(int accountID)
    {
        return QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM files WHERE AccountID=?"),
                        {qint64{accountID}});
    }

    // Reads the stored category of the account's row. For an account whose row was deleted for
    // good, the tests expect -1 here.
    int GroupOf(int accountID)
    {
        return static_cast<int>(
            QueryInt(db(), QStringLiteral("SELECT GroupID FROM accounts WHERE AccountID=?"),
                     {qint64{accountID}}));
    }

    // Makes every write of the account's row fail, as a full disk or a locked file would.
    void BreakWritesOf(int accountID)
    {
        // The trigger aborts any UPDATE of this one account's row with an error, while writes to
        // every other row still succeed. A test can then see whether an earlier successful write
        // in the same operation is undone. The update covers assigning and moving to the Trash.
        db().Execute(QStringLiteral("CREATE TRIGGER fail_update BEFORE UPDATE ON accounts "
                                    "WHEN OLD.AccountID = %1 BEGIN SELECT RAISE(ABORT, 'disk "
                                    "full'); END")
                         .arg(accountID));
        // A second trigger for DELETE makes deleting for good fail on the same row as well.
        db().Execute(QStringLiteral("CREATE TRIGGER fail_delete BEFORE DELETE ON accounts "
                                    "WHEN OLD.AccountID = %1 BEGIN SELECT RAISE(ABORT, 'disk "
                                    "full'); END")
                         .arg(accountID));
    }

    // True when the window holds no transaction open on the file: another connection can
    // take it whole.
    bool NoTransactionHoldsTheFile()
    {
        try {
            // BEGIN EXCLUSIVE on the test's own connection cannot take the file while the window's
            // connection still has a write transaction open. It then throws instead of returning.
            db().Execute(QStringLiteral("BEGIN EXCLUSIVE"));
            // The exclusive transaction is committed straight away, so the check itself leaves no
            // lock or change behind.
            db().Execute(QStringLiteral("COMMIT"));
            return true;
        } catch (const TKeyvaleSqlError&) {
            // Any SQL error here is read as a transaction still open elsewhere.
            return false;
        }
    }

    // The fixture's clock reads this value; tests move it with addDays or by assigning kLater.
    QDateTime now = kNow;
    QString vault;
};

TEST_F(MainDatabaseTest, OpenConnectsShowsTheVaultAndRemembersIt)
{
    EXPECT_TRUE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), vault);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    // The title is the vault file's name alone, without its folder.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vault.kvd"));
    EXPECT_EQ(window->LastUserName(), QString());
    EXPECT_EQ(window->LastPassword(), UsableVaultPassword());
    // A single open leaves exactly one entry in the recent list.
    EXPECT_EQ(window->RecentMenu().RecentFiles(), QStringList{vault});
    // The vault's categories and accounts are read from the start.
    EXPECT_EQ(TreeItems().rowCount(), 21);
    EXPECT_EQ(CurrentTreeId(), kcAllItems);
    EXPECT_EQ(Accounts().rowCount(), 4);
    // The e-mail table exists once the vault is open; the half-open test below relies on the open
    // creating it.
    EXPECT_EQ(
        QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='email'")), 1);
}

TEST_F(MainDatabaseTest, CloseForgetsTheVaultAndEmptiesTheWindow)
{
    // The search text and the running backup timer are set first so the close can be seen to reset
    // both.
    txtSearch->setText(QStringLiteral("find me"));
    timerBackup->start();
    window->DatabaseClose();
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(window->DatabaseFileName(), QString());
    EXPECT_EQ(window->LastPassword(), QString());
    EXPECT_EQ(window->windowTitle(), QString());
    EXPECT_EQ(txtSearch->text(), QString());
    EXPECT_FALSE(timerBackup->isActive());
    EXPECT_EQ(TreeItems().rowCount(), 0);
    // Even the Trash item is gone from the tree once no vault is connected.
    EXPECT_EQ(window->Tree().GetGroupTreeItem(kcTrash), nullptr);
    EXPECT_TRUE(window->Groups().empty());
    EXPECT_EQ(Accounts().rowCount(), 0);
    // No account of the closed vault can be read any more.
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    EXPECT_EQ(Accounts().rowCount(), 0);
    EXPECT_EQ(window->Grid().GetSelectedAccount(), nullptr);
    window->DatabaseClose(); // harmless a second time
}

TEST_F(MainDatabaseTest, RecentListMovesTheOpenedVaultToTheEndComparingPathsExactly)
{
    // Linux file names tell letter case apart: another spelling is another file.
    const QString other = MakeVault(QStringLiteral("Other"));
    // Opening a second vault appends it to the end of the recent list.
    ASSERT_TRUE(window->DatabaseOpen(other, QString(), UsableVaultPassword()));
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{vault, other}));
    // Adding a path already in the list moves it to the end instead of adding it twice.
    window->RecentMenu().MenuAddRecentItem(vault);
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{other, vault}));
    // The upper-case spelling matches no entry exactly, so it is appended as a third item.
    window->RecentMenu().MenuAddRecentItem(vault.toUpper());
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{other, vault, vault.toUpper()}));
    // Removal also compares exactly, so the lower-case spelling removes nothing.
    window->RecentMenu().MenuRemoveRecentMenuItem(other.toLower());
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{other, vault, vault.toUpper()}));
    window->RecentMenu().MenuRemoveRecentMenuItem(other);
    EXPECT_EQ(window->RecentMenu().RecentFiles(), (QStringList{vault, vault.toUpper()}));
}

TEST_F(MainDatabaseTest, ClosingTheWindowClosesTheVaultAndWritesTheRecentList)
{
    // Closing the window must both disconnect the vault and save the recent list to
    // RecentListFile.
    window->close();
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(LoadRecentList(RecentListFile), QStringList{vault});
}

TEST_F(MainDatabaseTest, AccountsAreReadInTheViewsOrder)
{
    // Titles that only sort right without regard to letter case.
    AddAccount(QStringLiteral("alpha"), 3);
    // For example, without regard to case the order is alpha, example zero, Zulu. A plain
    // code-point order would put Zulu first, since capitals sort before lowercase letters.
    AddAccount(QStringLiteral("Zulu"), 3);
    AddAccount(QStringLiteral("example zero"), 3);
    struct Case
    {
        TKeyvaleViewMode mode;
        bool ascending;
    };
    // The cases cover both directions, both view modes and the Unset mode.
    const Case cases[] = {
        {TKeyvaleViewMode::List, true},
        {TKeyvaleViewMode::List, false},
        {TKeyvaleViewMode::Grid, true},
        {TKeyvaleViewMode::Unset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.mode) << (c.ascending ? " ascending" : " descending"));
        EnsureKeyValeAppSettings().ViewMode = c.mode;
        EnsureKeyValeAppSettings().ColumnDirection = c.ascending;
        // The settings are changed first and UpdateViewMode is called before reloading, so the
        // reload uses the new order.
        window->Grid().UpdateViewMode();
        window->Grid().LoadAccountsForGroup(kcAllItems, false);
        // The expected list is built from the grid's own titles and then sorted. The check is
        // therefore only about order. Seven is the vault's four accounts plus the three added
        // above.
        QStringList expected = GridTitles();
        ASSERT_EQ(expected.size(), 7);
        expected.sort(Qt::CaseInsensitive);
        if (!c.ascending)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(GridTitles(), expected);
    }
}

TEST_F(MainDatabaseTest, AddStampsTheDatesAndEditKeepsThePasswordDateUnlessThePasswordChanged)
{
    const auto account = AddAccount(QStringLiteral("Mail"), 3, QStringLiteral("secret"));
    ASSERT_GT(account->AccountID, 0);
    // A newly added account comes back with ReAttachFile set.
    EXPECT_TRUE(account->ReAttachFile);
    const TDateTime created = DateTimeFromQDateTime(kNow);
    EXPECT_DOUBLE_EQ(account->CreationDate, created);
    EXPECT_DOUBLE_EQ(account->PWModifiedDate, created);
    EXPECT_EQ(QueryText(db(), QStringLiteral("SELECT Title FROM accounts WHERE AccountID=?"),
                        {qint64{account->AccountID}}),
              QStringLiteral("Mail"));

    struct Case
    {
        const char* name;
        QString password;
        bool passwordDateChanges;
    };
    // A change in letter case alone counts as a new password and restamps its date.
    const Case cases[] = {
        {"same password", QStringLiteral("secret"), false},
        {"only the letter case changed", QStringLiteral("Secret"), true},
        {"new password", QStringLiteral("another"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit happens one day later than the last, so a new stamp always differs from the
        // one kept in `before`.
        now = now.addDays(1);
        const TDateTime before = account->PWModifiedDate;
        account->Password = c.password;
        // The note changes on every edit, so each edit writes something even when the password
        // stays the same.
        account->Note = QString::fromUtf8(c.name);
        window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, *account);
        EXPECT_DOUBLE_EQ(account->ModifiedDate, DateTimeFromQDateTime(now));
        EXPECT_DOUBLE_EQ(account->PWModifiedDate,
                         c.passwordDateChanges ? DateTimeFromQDateTime(now) : before);
        // The stored date must match the object's date in its SQL text form, so the object and the
        // file agree.
        EXPECT_EQ(QueryText(db(),
                            QStringLiteral("SELECT PWModifiedDate FROM accounts WHERE AccountID=?"),
                            {qint64{account->AccountID}}),
                  DatabaseDateTimeToSQLDateTime(account->PWModifiedDate));
        EXPECT_EQ(QueryText(db(), QStringLiteral("SELECT Note FROM accounts WHERE AccountID=?"),
                            {qint64{account->AccountID}}),
                  QString::fromUtf8(c.name));
    }
}

TEST_F(MainDatabaseTest, EditOfAMissingRowSavesNothingAndDeleteTakesTheAttachments)
{
    TKeyvaleAccount ghost;
    ghost.AccountID = 9999;
    ghost.Title = QStringLiteral("ghost");
    const qint64 before = QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM accounts"));
    // An edit of an ID with no row adds nothing; the row count stays as it was.
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, ghost);
    EXPECT_EQ(QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM accounts")), before);

    const auto doomed = AddAccount(QStringLiteral("Doomed"), 3);
    const auto kept = AddAccount(QStringLiteral("Kept"), 3);
    Attach(doomed->AccountID, "one");
    Attach(doomed->AccountID, "two");
    Attach(kept->AccountID, "three");
    // Deleting one account removes its own two attachments and leaves the other account's
    // attachment alone.
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmDelete, *doomed);
    EXPECT_EQ(GroupOf(doomed->AccountID), -1);
    EXPECT_EQ(FilesOf(doomed->AccountID), 0);
    EXPECT_EQ(FilesOf(kept->AccountID), 1);
}

TEST_F(MainDatabaseTest, AccountsOfADeletedCategoryMoveToUnspecified)
{
    // The Unspecified category's ID is looked up by name, so the test does not depend on its
    // number.
    const int unspecified = window->Session().Categories().GroupIDOf(QStringLiteral("Unspecified"));
    const auto a = AddAccount(QStringLiteral("A"), 5);
    const auto b = AddAccount(QStringLiteral("B"), 5);
    const auto c = AddAccount(QStringLiteral("C"), 6);
    now = kLater;
    // Two accounts are moved. The return value counts them, and the account in category 6 is not
    // touched.
    EXPECT_EQ(window->Session().Accounts().MoveAccountsToUnspecified(5), 2);
    EXPECT_EQ(GroupOf(a->AccountID), unspecified);
    EXPECT_EQ(GroupOf(b->AccountID), unspecified);
    EXPECT_EQ(GroupOf(c->AccountID), 6);
    // Each moved row gets ModifiedDate set to the clock at the time of the move.
    EXPECT_EQ(QueryText(db(), QStringLiteral("SELECT ModifiedDate FROM accounts WHERE AccountID=?"),
                        {qint64{a->AccountID}}),
              DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kLater)));
}

TEST_F(MainDatabaseTest, AssigningMovesEachAccountAndSkipsThoseAlreadyThere)
{
    const auto a = AddAccount(QStringLiteral("A"), 3);
    const auto b = AddAccount(QStringLiteral("B"), 4);
    const auto c = AddAccount(QStringLiteral("C"), 4);
    now = kLater;
    // Accounts b and c are already in category 4, so only a is written.
    AssignAccountsWithProgress(*window, {a.get(), b.get(), c.get()}, 4);
    EXPECT_EQ(GroupOf(a->AccountID), 4);
    EXPECT_EQ(a->GroupID, 4);
    EXPECT_DOUBLE_EQ(a->ModifiedDate, DateTimeFromQDateTime(kLater));
    // Already there: nothing written.
    EXPECT_DOUBLE_EQ(b->ModifiedDate, DateTimeFromQDateTime(kNow));
    EXPECT_EQ(QueryText(db(), QStringLiteral("SELECT ModifiedDate FROM accounts WHERE AccountID=?"),
                        {qint64{b->AccountID}}),
              DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kNow)));
    // Whether or not a progress bar was shown, it is hidden again at the end.
    EXPECT_TRUE(pbProgress->isHidden());
}

TEST_F(MainDatabaseTest, AFailedMoveOrDeleteLeavesEveryAccountAsItWas)
{
    const auto a = AddAccount(QStringLiteral("A"), 3);
    const auto b = AddAccount(QStringLiteral("B"), 3);
    // The attachment shows whether a failed delete for good also leaves a's files in place.
    Attach(a->AccountID, "file");
    // Account b comes after a in every selection below, so a's write has already succeeded when
    // b's write fails.
    BreakWritesOf(b->AccountID);

    struct Case
    {
        const char* name;
        std::function<void()> operation;
    };
    const Case cases[] = {
        {"assign",
         [&] {
             AssignAccountsWithProgress(*window, {a.get(), b.get()}, 4);
         }},
        {"to the Trash",
         [&] {
             DeleteAccountsWithProgress(*window, {a.get(), b.get()}, true);
         }},
        {"for good",
         [&] {
             DeleteAccountsWithProgress(*window, {a.get(), b.get()}, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SQL error comes out of the operation to the caller.
        EXPECT_THROW(c.operation(), TKeyvaleSqlError);
        // The failure must not leave a transaction open on the file.
        EXPECT_TRUE(NoTransactionHoldsTheFile());
        EXPECT_EQ(GroupOf(a->AccountID), 3); // the first row's write was rolled back
        // The in-memory account is put back too, not only its row.
        EXPECT_EQ(a->GroupID, 3);
        EXPECT_EQ(FilesOf(a->AccountID), 1);
        // The cases run one after another on the same two accounts, so each case also relies on
        // the previous one having left a unchanged.
        EXPECT_TRUE(pbProgress->isHidden());
    }
}

TEST_F(MainDatabaseTest, DeletingMovesToTheTrashOrRemovesRowsAndAttachments)
{
    std::vector<std::unique_ptr<TKeyvaleAccount>> accounts;
    std::vector<TKeyvaleAccount*> selection;
    for (int i = 0; i < 12; ++i) { // more than ten: the progress bar's case
        accounts.push_back(AddAccount(QStringLiteral("Acc %1").arg(i), 3));
        Attach(accounts.back()->AccountID, "x");
        selection.push_back(accounts.back().get());
    }
    // The first six accounts go to the Trash and the other six are deleted for good, so both paths
    // run with the same data.
    const std::vector<TKeyvaleAccount*> firstHalf(selection.begin(), selection.begin() + 6);
    const std::vector<TKeyvaleAccount*> secondHalf(selection.begin() + 6, selection.end());

    // Moving to the Trash changes the category both in the row and in the object, and keeps the
    // attachments.
    DeleteAccountsWithProgress(*window, firstHalf, true);
    for (const TKeyvaleAccount* account : firstHalf) {
        EXPECT_EQ(GroupOf(account->AccountID), kcTrash);
        EXPECT_EQ(account->GroupID, kcTrash);
        EXPECT_EQ(FilesOf(account->AccountID), 1);
    }
    // Deleting for good removes each row together with its attachments.
    DeleteAccountsWithProgress(*window, secondHalf, false);
    for (const TKeyvaleAccount* account : secondHalf) {
        EXPECT_EQ(GroupOf(account->AccountID), -1);
        EXPECT_EQ(FilesOf(account->AccountID), 0);
    }
    EXPECT_TRUE(pbProgress->isHidden());
}

TEST_F(MainDatabaseTest, EmptyingTheTrashRemovesOnlyItsAccountsAndTheirFiles)
{
    // Accounts are put straight into the Trash so that emptying it has exactly two to remove.
    const auto trashed1 = AddAccount(QStringLiteral("T1"), kcTrash);
    const auto trashed2 = AddAccount(QStringLiteral("T2"), kcTrash);
    const auto kept = AddAccount(QStringLiteral("K"), 3);
    Attach(trashed1->AccountID, "a");
    Attach(trashed2->AccountID, "b");
    Attach(kept->AccountID, "c");
    const qint64 before = QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM accounts"));

    EXPECT_EQ(EmptyTrashWithoutAsking(*window), 2); // how many went
    EXPECT_EQ(QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM accounts WHERE GroupID=-3")), 0);
    EXPECT_EQ(QueryInt(db(), QStringLiteral("SELECT COUNT(*) FROM accounts")), before - 2);
    // The attachments of the removed accounts go as well, while the kept account still has its
    // file.
    EXPECT_EQ(FilesOf(trashed1->AccountID) + FilesOf(trashed2->AccountID), 0);
    EXPECT_EQ(FilesOf(kept->AccountID), 1);
    // The window goes on reading the accounts that are left.
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    EXPECT_TRUE(GridTitles().contains(QStringLiteral("K")));
    EXPECT_FALSE(GridTitles().contains(QStringLiteral("T1")));
}

TEST_F(MainDatabaseTest, CategoryNamesAndIdsAreLookedUp)
{
    EXPECT_EQ(window->Session().Categories().GroupName(kcTrash), QStringLiteral("Trash"));
    EXPECT_EQ(window->Session().Categories().GroupName(3), QStringLiteral("Banking"));
    EXPECT_EQ(window->Session().Categories().GroupName(777), QString());
    // Looking up by name ignores letter case.
    EXPECT_EQ(window->Session().Categories().GroupIDOf(QStringLiteral("bAnKiNg")), 3);
    EXPECT_EQ(window->Session().Categories().GroupIDOf(QStringLiteral("Nothing")), -1);
    // A name containing quotes is looked up as plain text and matches no category.
    EXPECT_EQ(window->Session().Categories().GroupIDOf(QStringLiteral("Banking' OR '1'='1")), -1);

    window->DatabaseClose();
    // Once the vault is closed, the Trash's name still resolves, but the vault's own categories
    // return an empty name or -1.
    EXPECT_EQ(window->Session().Categories().GroupName(kcTrash), QStringLiteral("Trash"));
    EXPECT_EQ(window->Session().Categories().GroupName(3), QString());
    EXPECT_EQ(window->Session().Categories().GroupIDOf(QStringLiteral("Banking")), -1);
}

TEST_F(MainDatabaseTest, DuplicateIsANewRowWithIconAndAttachmentsAndLeavesTheSourceAlone)
{
    struct Case
    {
        QString title, expected;
    };
    // "Bank" becomes "Bank (Duplicate)". The three titles that already end in "(duplicate)", in
    // any letter case and even without the space, are copied unchanged.
    const Case cases[] = {
        {QStringLiteral("Bank"), QStringLiteral("Bank (Duplicate)")},
        {QStringLiteral("Bank (Duplicate)"), QStringLiteral("Bank (Duplicate)")},
        {QStringLiteral("Bank (DUPLICATE)"), QStringLiteral("Bank (DUPLICATE)")},
        {QStringLiteral("Bank(duplicate)"), QStringLiteral("Bank(duplicate)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The clock is reset on each pass so every source account is created at kNow.
        now = kNow;
        const auto source = AddAccount(c.title, 3, QStringLiteral("pw1"));
        // The icon is written straight into the row so the test can check that the copy carries
        // the same bytes.
        db().Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                     {QByteArray("\x89PNG icon"), qint64{source->AccountID}});
        Attach(source->AccountID, "first");
        Attach(source->AccountID, "second");
        // A snapshot of the source, used to check that duplicating does not change it.
        const TKeyvaleAccount before = *source;

        // The copy is made at kLater, yet its CreationDate is expected to be kNow: the date comes
        // from the source, not the clock.
        now = kLater;
        const int copy = window->Session().Accounts().DuplicateAccount(*source);
        ASSERT_GT(copy, source->AccountID);
        EXPECT_EQ(source->AccountID, before.AccountID);
        EXPECT_EQ(source->Title, before.Title);
        EXPECT_EQ(source->PreExportID, before.PreExportID);

        EXPECT_EQ(QueryText(db(), QStringLiteral("SELECT Title FROM accounts WHERE AccountID=?"),
                            {qint64{copy}}),
                  c.expected);
        // The copy records the source's AccountID in PreExportID.
        EXPECT_EQ(QueryInt(db(),
                           QStringLiteral("SELECT PreExportID FROM accounts WHERE AccountID=?"),
                           {qint64{copy}}),
                  source->AccountID);
        EXPECT_EQ(QueryText(db(),
                            QStringLiteral("SELECT CreationDate FROM accounts WHERE AccountID=?"),
                            {qint64{copy}}),
                  DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kNow)));
        // The icon is read through a statement so it comes back as a blob rather than as text or a
        // number.
        TKeyvaleSqlStatement icon(db(),
                                  QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=?"));
        icon.BindInt(1, copy);
        ASSERT_TRUE(icon.Step());
        EXPECT_EQ(icon.Blob(0), QByteArray("\x89PNG icon"));
        icon.Reset();
        // The attachments' contents are joined in FileID order. "first,second" shows both were
        // copied, in the order they were added.
        EXPECT_EQ(
            QueryText(db(),
                      QStringLiteral("SELECT group_concat(CAST(File AS TEXT), ',') FROM "
                                     "(SELECT File FROM files WHERE AccountID=? ORDER BY FileID)"),
                      {qint64{copy}}),
            QStringLiteral("first,second"));
        EXPECT_EQ(FilesOf(source->AccountID), 2);
    }
}

TEST_F(MainDatabaseTest, NoVaultIsLeftHalfOpenWhenItsTablesFail)
{
    const QString broken = MakeVault(QStringLiteral("Broken"));
    {
        // The connection lives only inside this block, so the file is closed before the window
        // opens it.
        const std::unique_ptr<TKeyvaleSqlConnection> connection =
            OpenVaultFile(broken, UsableVaultPassword());
        // The e-mail table made on every open cannot be made: its name is taken.
        connection->Execute(QStringLiteral("DROP TABLE email"));
        // An index named email takes the name, so creating the e-mail table during the open fails.
        connection->Execute(QStringLiteral("CREATE INDEX email ON accounts(Title)"));
    }
    // The open throws the SQL error out, and the window stays disconnected with no title.
    EXPECT_THROW(window->DatabaseOpen(broken, QString(), UsableVaultPassword()), TKeyvaleSqlError);
    EXPECT_FALSE(window->DatabaseConnected());
    EXPECT_EQ(window->windowTitle(), QString());
}
