/*
 * Tests the account and category operations on an open vault, and the table of account fields
 * behind the columns, captions and search order. The fixture fixes the clock, opens a vault with
 * the sample accounts and attaches one file to accounts 2 and 4. Load reads every row into owned
 * objects in AccountID order. Pick hands a test some of those objects by id. State takes a
 * snapshot of the rows' categories and modified stamps and of the attachment owners, so a test can
 * compare before and after. Stamp gives the text a write at the fixed time leaves in a date
 * column.
 */
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "VaultTestSupport.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace {

// Every stamp written during a test comes from this moment unless the test moves the clock, so
// expected date texts can be built from it with Stamp.
const QDateTime kNow(QDate(2024, 3, 9), QTime(11, 22, 33, 444));

using TAccounts = std::vector<std::unique_ptr<TKeyvaleAccount>>;
// AccountID, GroupID and ModifiedDate of every row, and the owners of every attachment.
using TRowState = std::tuple<std::vector<std::tuple<qint64, qint64, QString>>, std::vector<qint64>>;

// A vault with the samples (ids 1-3 in category 14, id 4 in 13), one attachment each for
// accounts 2 and 4, and the clock fixed.
class AccountOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is fixed before the vault is made, so the samples are stamped with kNow; the
        // assigning test relies on that to tell written rows from skipped ones.
        SetKeyvaleClock([] { return kNow; });
        vault = OpenVault(NewVault(true));
        // One file is attached twice, so the files table starts with owners {2, 4} in FileID
        // order, which the deletion tests compare against.
        const QString file = MakeTestFolder(QStringLiteral("attach")) + QStringLiteral("/a.txt");
        WriteWholeFile(file, "attached bytes");
        DatabaseAddFileAttachment(*vault, file, 2);
        DatabaseAddFileAttachment(*vault, file, 4);
    }
    // Hands SetKeyvaleClock an empty function in place of the fixed one, so a test's clock is not
    // left for the next.
    void TearDown() override { SetKeyvaleClock({}); }

    TAccounts Load()
    {
        // The returned vector owns the accounts, so pointers from Pick are valid only while it
        // lives.
        TAccounts accounts;
        TKeyvaleSqlStatement rows(*vault,
                                  QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
        const TKeyvaleAccountRowReader reader(rows);
        while (rows.Step()) {
            accounts.push_back(std::make_unique<TKeyvaleAccount>());
            reader.Read(rows, *accounts.back(), KeyvaleNow());
        }
        return accounts;
    }

    // Keeps Load's order, not the order of ids, and silently skips ids that have no row.
    static std::vector<TKeyvaleAccount*> Pick(const TAccounts& accounts, std::vector<int> ids)
    {
        std::vector<TKeyvaleAccount*> picked;
        for (const auto& account : accounts) {
            if (std::find(ids.begin(), ids.end(), account->AccountID) != ids.end())
                picked.push_back(account.get());
        }
        return picked;
    }

    TRowState State()
    {
        TRowState state;
        TKeyvaleSqlStatement rows(
            *vault,
            QStringLiteral("SELECT AccountID, GroupID, ModifiedDate FROM accounts ORDER BY 1"));
        while (rows.Step())
            std::get<0>(state).emplace_back(rows.Int(0), rows.Int(1), rows.Text(2));
        TKeyvaleSqlStatement files(*vault,
                                   QStringLiteral("SELECT AccountID FROM files ORDER BY FileID"));
        while (files.Step())
            std::get<1>(state).push_back(files.Int(0));
        return state;
    }

    QString Stamp() const { return DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(kNow)); }

    std::unique_ptr<TKeyvaleSqlConnection> vault;
};

} // namespace

TEST(AccountColumns, FieldNumbersCaptionsAndSearchOrderComeFromTheOneTable)
{
    const char* const columns[AccountFieldCount] = {
        "Title",    "Company",  "Username",    "Password",     "PWStrength",   "GroupID",
        "Url",      "Email1",   "Email2",      "Custom0",      "Custom1",      "Custom2",
        "Custom3",  "Custom4",  "Custom5",     "Custom6",      "Custom7",      "Custom8",
        "Custom9",  "Custom10", "Custom11",    "Custom12",     "Custom13",     "Custom14",
        "Custom15", "Custom16", "Custom17",    "Custom18",     "Custom19",     "RegKey",
        "Note",     "Files",    "Application", "CreationDate", "ModifiedDate", "PWModifiedDate"};
    const char* const captions[AccountFieldCount] = {
        "Title",    "Company",  "UserID",      "Password", "Strength",      "Category",
        "URL",      "Email1",   "Email2",      "Custom0",  "Custom1",       "Custom2",
        "Custom3",  "Custom4",  "Custom5",     "Custom6",  "Custom7",       "Custom8",
        "Custom9",  "Custom10", "Custom11",    "Custom12", "Custom13",      "Custom14",
        "Custom15", "Custom16", "Custom17",    "Custom18", "Custom19",      "RegKey",
        "Note",     "Files",    "Application", "Created",  "Last Modified", "PW Modified"};
    // Both tables are checked index by index; SCOPED_TRACE names the field index that failed.
    for (int field = 0; field < AccountFieldCount; ++field) {
        SCOPED_TRACE(field);
        const auto i = static_cast<std::size_t>(field);
        EXPECT_EQ(AccountFieldColumns[i], QLatin1String(columns[i]));
        EXPECT_EQ(AccountFieldCaptions[i], QLatin1String(captions[i]));
    }

    // The search order differs from the field order: Note comes second, then the custom fields 0
    // to KeyvaleCustomFieldCount-1, and RegKey and Application last.
    QStringList search = {QStringLiteral("Title"),    QStringLiteral("Note"),
                          QStringLiteral("Company"),  QStringLiteral("Username"),
                          QStringLiteral("Password"), QStringLiteral("Url"),
                          QStringLiteral("Email1"),   QStringLiteral("Email2")};
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        search << QStringLiteral("Custom%1").arg(i);
    search << QStringLiteral("RegKey") << QStringLiteral("Application");
    QStringList actual;
    for (const QLatin1String column : AccountSearchColumns)
        actual << QString(column);
    EXPECT_EQ(actual, search);

    // Names are found without regard to case; nothing else is a column.
    ASSERT_NE(KeyvaleFindAccountColumn(QStringLiteral("URL")), nullptr);
    EXPECT_EQ(KeyvaleFindAccountColumn(QStringLiteral("URL"))->Name, QLatin1String("Url"));
    EXPECT_EQ(KeyvaleFindAccountColumn(QStringLiteral("Url2")), nullptr);
}

TEST(AccountColumns, OnlyAColumnOfTheTableOrdersTheAccountsQuery)
{
    // A known column is accepted in any letter case and kept as given, with NOCASE collation;
    // passing false yields DESC.
    EXPECT_EQ(DatabaseAccountsSelectSQL(QStringLiteral("pwmodifieddate"), false),
              QStringLiteral("SELECT * FROM accounts ORDER BY pwmodifieddate COLLATE NOCASE DESC"));
    // Injected SQL, an empty name, a name that is not an accounts column, and a bare number are
    // all refused by throwing.
    for (const QString& bad : {QStringLiteral("Title; DROP TABLE accounts"), QStringLiteral(""),
                               QStringLiteral("GroupName"), QStringLiteral("1")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(DatabaseAccountsOrderBySQL(bad, true), std::invalid_argument);
    }
}

// Each multi-row change fails at its third row: every row, attachment and object stays as it
// was, although the first two rows were written before the failure.
TEST_F(AccountOperations, AFailedMultiRowChangeChangesNothing)
{
    // Both triggers abort only on row 3. Pick gives rows 1, 2, 3 in that order, so two rows are
    // written before the failure. Matching State afterwards therefore shows the writes were rolled
    // back.
    vault->Execute(QStringLiteral("CREATE TRIGGER fail_update BEFORE UPDATE ON accounts "
                                  "WHEN OLD.AccountID=3 BEGIN SELECT RAISE(ABORT, 'disk full'); "
                                  "END"));
    vault->Execute(QStringLiteral("CREATE TRIGGER fail_delete BEFORE DELETE ON accounts "
                                  "WHEN OLD.AccountID=3 BEGIN SELECT RAISE(ABORT, 'disk full'); "
                                  "END"));
    // A day later, so any stamp left behind would differ from the snapshot.
    SetKeyvaleClock([] { return kNow.addDays(1); }); // any stamp written would show
    const struct
    {
        const char* name;
        std::function<void(const std::vector<TKeyvaleAccount*>&)> run;
    } cases[] = {
        {"assign to a category",
         [&](const auto& accounts) { DatabaseAssignAccountsToGroup(*vault, accounts, 5); }},
        {"move to the Trash",
         [&](const auto& accounts) { DatabaseDeleteAccounts(*vault, accounts, true); }},
        {"delete", [&](const auto& accounts) { DatabaseDeleteAccounts(*vault, accounts, false); }},
    };
    const TRowState before = State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TAccounts accounts = Load();
        EXPECT_THROW(c.run(Pick(accounts, {1, 2, 3})), TKeyvaleSqlError);
        EXPECT_EQ(State(), before);
        // The failure must not leave a transaction open on the connection.
        EXPECT_FALSE(vault->InTransaction());
        // The objects in memory are not updated either: none was set to category 5, and account 2
        // is still in 14.
        for (const auto& account : accounts)
            EXPECT_NE(account->GroupID, 5);
        EXPECT_EQ(accounts[1]->GroupID, 14);
    }
}

TEST_F(AccountOperations, AssigningSkipsAccountsAlreadyThereAndStampsTheOthers)
{
    const TAccounts accounts = Load();
    const QDateTime later = kNow.addDays(1); // the samples were stamped with kNow
    SetKeyvaleClock([later] { return later; });
    const QString stamp = DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(later));
    std::vector<int> progress;
    // Accounts 1, 3 and 4 are picked but 4 is already in 13, so only 1 and 3 are written. The
    // callback is called once per written row, giving done = 1 and then 2.
    DatabaseAssignAccountsToGroup(*vault, Pick(accounts, {1, 3, 4}), 13,
                                  [&progress](int done) { progress.push_back(done); });
    const TRowState after = State();
    const auto& rows = std::get<0>(after);
    EXPECT_EQ(rows[0], std::make_tuple(qint64{1}, qint64{13}, stamp));
    EXPECT_EQ(std::get<1>(rows[1]), 14); // not picked
    EXPECT_EQ(rows[2], std::make_tuple(qint64{3}, qint64{13}, stamp));
    EXPECT_NE(std::get<2>(rows[3]), stamp); // already in 13: not written
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    // The written objects get the new category and the later stamp in memory; account 2 was not
    // picked and keeps 14.
    EXPECT_EQ(accounts[0]->GroupID, 13);
    EXPECT_DOUBLE_EQ(accounts[0]->ModifiedDate, DateTimeFromQDateTime(later));
    EXPECT_EQ(accounts[1]->GroupID, 14);
}

TEST_F(AccountOperations, DeletingMovesToTheTrashOrRemovesRowsWithTheirAttachments)
{
    TAccounts accounts = Load();
    // Moving to the Trash keeps the row, sets GroupID to kcTrash and stamps it. The attachment
    // stays, so the owners are still {2, 4}.
    DatabaseDeleteAccounts(*vault, Pick(accounts, {2}), true);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT GroupID FROM accounts WHERE AccountID=2")),
              kcTrash);
    EXPECT_EQ(
        QueryText(*vault, QStringLiteral("SELECT ModifiedDate FROM accounts WHERE AccountID=2")),
        Stamp());
    EXPECT_EQ(accounts[1]->GroupID, kcTrash);
    EXPECT_EQ(std::get<1>(State()), (std::vector<qint64>{2, 4})); // the Trash keeps the files

    accounts = Load();
    // A real delete of 2 (now in the Trash) and 3 leaves two of the four rows. Only 2's attachment
    // goes with it; 3 had none.
    DatabaseDeleteAccounts(*vault, Pick(accounts, {2, 3}), false);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts")), 2);
    EXPECT_EQ(std::get<1>(State()), (std::vector<qint64>{4}));
}

TEST_F(AccountOperations, EmptyingTheTrashRemovesOnlyItsAccountsAndTheirFiles)
{
    // A vault with nothing in the Trash empties zero accounts. After 1 and 2 are moved there, two
    // are removed, leaving rows 3 and 4 and only account 4's file.
    EXPECT_EQ(DatabaseEmptyRecycleBin(*vault), 0);
    const TAccounts accounts = Load();
    DatabaseDeleteAccounts(*vault, Pick(accounts, {1, 2}), true);
    EXPECT_EQ(DatabaseEmptyRecycleBin(*vault), 2);
    const TRowState after = State();
    ASSERT_EQ(std::get<0>(after).size(), 2u);
    EXPECT_EQ(std::get<0>(std::get<0>(after)[0]), 3);
    EXPECT_EQ(std::get<1>(after), (std::vector<qint64>{4}));
}

TEST_F(AccountOperations, ModifyAddsEditsAndDeletesOneAccount)
{
    TKeyvaleAccount added(0.0);
    added.Title = QStringLiteral("New");
    added.Password = QStringLiteral("secret");
    // Adding writes the next id after the four samples, sets ReAttachFile and stamps CreationDate
    // with the fixed time.
    ASSERT_TRUE(DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *vault, added));
    EXPECT_EQ(added.AccountID, 5);
    EXPECT_TRUE(added.ReAttachFile);
    EXPECT_EQ(
        QueryText(*vault, QStringLiteral("SELECT CreationDate FROM accounts WHERE AccountID=5")),
        Stamp());

    // The password date moves only when the password changed, letter case included.
    const struct
    {
        const char* password;
        bool dateMoves;
    } cases[] = {{"secret", false}, {"Secret", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // Each case edits the last row (the added account 5) two days later. "secret" equals the
        // stored password, so its date stays. "Secret" differs only in letter case and moves it.
        // ModifiedDate moves in both cases.
        SetKeyvaleClock([] { return kNow.addDays(2); });
        TKeyvaleAccount edited = *Load().back();
        const TDateTime before = edited.PWModifiedDate;
        edited.Password = QLatin1String(c.password);
        ASSERT_TRUE(DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, *vault, edited));
        const TKeyvaleAccount stored = *Load().back();
        EXPECT_EQ(stored.Password, QLatin1String(c.password));
        EXPECT_DOUBLE_EQ(stored.ModifiedDate, DateTimeFromQDateTime(kNow.addDays(2)));
        EXPECT_EQ(stored.PWModifiedDate != before, c.dateMoves);
        SetKeyvaleClock([] { return kNow; });
    }

    // An id with no row: edit and delete both report false and leave every row and attachment as
    // it was.
    TKeyvaleAccount missing(0.0);
    missing.AccountID = 99;
    const TRowState before = State();
    EXPECT_FALSE(DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, *vault, missing));
    EXPECT_FALSE(DatabaseAccountModify(TKeyvaleModifyMode::kmmDelete, *vault, missing));
    EXPECT_EQ(State(), before);

    // Index 3 is account 4; deleting it removes its attachment, leaving owner 2 alone.
    TKeyvaleAccount withFile = *Load()[3];
    EXPECT_TRUE(DatabaseAccountModify(TKeyvaleModifyMode::kmmDelete, *vault, withFile));
    EXPECT_EQ(std::get<1>(State()), (std::vector<qint64>{2}));
}

TEST_F(AccountOperations, DuplicateIsANewRowWithTheSourcesIconAndAttachments)
{
    // Account 2 gets an icon so the duplicate's copy of it can be checked.
    vault->Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=2"),
                   {QByteArray("icon bytes")});
    // " (Duplicate)" is appended only when the title does not already end in that word. The word
    // is matched in any letter case and with or without the space.
    const struct
    {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Mail", "Mail (Duplicate)"},
        {"Mail (duplicate)", "Mail (duplicate)"},
        {"Mail(DUPLICATE)", "Mail(DUPLICATE)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TKeyvaleAccount source = *Load()[1];
        source.Title = QLatin1String(c.title);
        const TKeyvaleAccount unchanged = source;
        // The source object is left as it was. The new row's PreExportID names source 2, and the
        // icon and attachment bytes are copied. Every pass adds another duplicate.
        const int id = DatabaseDuplicateAccount(*vault, source);
        EXPECT_EQ(source.Title, unchanged.Title);
        EXPECT_EQ(source.AccountID, 2);
        const std::vector<TKeyvaleSqlValue> key = {qint64{id}};
        EXPECT_EQ(
            QueryText(*vault, QStringLiteral("SELECT Title FROM accounts WHERE AccountID=?"), key),
            QLatin1String(c.expected));
        EXPECT_EQ(QueryInt(*vault,
                           QStringLiteral("SELECT PreExportID FROM accounts WHERE AccountID=?"),
                           key),
                  2);
        EXPECT_EQ(DatabaseReadAccountIcon(*vault, id), QByteArray("icon bytes"));
        const auto files = DatabaseGetFileAttachments(*vault, id);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(DatabaseReadFileAttachment(*vault, files[0].FileID),
                  QByteArray("attached bytes"));
    }
    EXPECT_EQ(DatabaseGetFileAttachments(*vault, 2).size(), 1u);
}

TEST_F(AccountOperations, FavoriteIconAndAttachmentReads)
{
    // Only the Favorite flag is written: the title changed in memory is not stored, and an id with
    // no row gives false.
    TKeyvaleAccount account = *Load()[0];
    const QString titleBefore = account.Title;
    account.Title = QStringLiteral("not written");
    account.Favorite = true;
    EXPECT_TRUE(DatabaseWriteAccountFavorite(*vault, account));
    const TKeyvaleAccount stored = *Load()[0];
    EXPECT_TRUE(stored.Favorite);
    EXPECT_EQ(stored.Title, titleBefore);
    account.AccountID = 99;
    EXPECT_FALSE(DatabaseWriteAccountFavorite(*vault, account));

    // An empty array means the row exists with no icon; nullopt means there is no such row.
    EXPECT_EQ(DatabaseReadAccountIcon(*vault, 1), QByteArray()); // a row without an icon
    EXPECT_EQ(DatabaseReadAccountIcon(*vault, 99), std::nullopt);
    EXPECT_EQ(DatabaseReadFileAttachment(*vault, 99), std::nullopt);
    EXPECT_TRUE(DatabaseGetFileAttachments(*vault, 1).empty());
    const auto files = DatabaseGetFileAttachments(*vault, 4);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].FileName.endsWith(QStringLiteral("/a.txt")));
}

TEST_F(AccountOperations, CategoryLookUpsAndTheMoveToUnspecified)
{
    // Looking up a category ignores case, also for the non-ASCII "Ü". Unknown and empty names give
    // -1.
    const int own = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault,
                                        QStringLiteral("Über Uns"), 0, KeyvaleNoParent);
    const struct
    {
        const char* name;
        int id;
    } cases[] = {{"websites", 14}, {"ÜBER UNS", own}, {"Unknown", -1}, {"", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseGetGroupID(*vault, QString::fromUtf8(c.name)), c.id);
    }
    EXPECT_EQ(DatabaseGetGroupName(*vault, 14), QStringLiteral("Websites"));
    EXPECT_EQ(DatabaseGetGroupName(*vault, 99), QString());
    // On a closed connection the Trash still has its name; any other id gives an empty name and
    // any name gives -1.
    TKeyvaleSqlConnection closed;
    EXPECT_EQ(DatabaseGetGroupName(closed, kcTrash), QStringLiteral("Trash"));
    EXPECT_EQ(DatabaseGetGroupName(closed, 14), QString());
    EXPECT_EQ(DatabaseGetGroupID(closed, QStringLiteral("Websites")), -1);

    // All three accounts of category 14 go to Unspecified and are stamped with the fixed time.
    EXPECT_EQ(DatabaseMoveAccountsToUnspecified(*vault, 14), 3);
    EXPECT_EQ(DatabaseGroupGetCount(*vault, kcUnspecified), 3);
    EXPECT_EQ(
        QueryText(*vault, QStringLiteral("SELECT ModifiedDate FROM accounts WHERE AccountID=1")),
        Stamp());
    // Without an "Unspecified" category the accounts are left in none.
    DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, *vault, QString(), kcUnspecified, 0);
    // With the Unspecified category deleted, category 13's one account is left with GroupID -1.
    EXPECT_EQ(DatabaseMoveAccountsToUnspecified(*vault, 13), 1);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT GroupID FROM accounts WHERE AccountID=4")),
              -1);
}
