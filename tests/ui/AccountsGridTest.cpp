/*
 * Tests the accounts model behind the grid against a small vault built for each test. It covers
 * what each view and security check lists, the search across columns, cell texts and masking, row
 * icons, sorting, the selection helpers, the grid and list layouts, the notes panel and the
 * favourite write. The background tests fill a view larger than one load reads, checking that rows
 * show at once, are read on demand or by the event loop's fill, and stay consistent through
 * searches, removals, sorts, held reads and a fill read on another thread. Each accounts model
 * runs under an ItemModelContract, so a breach of Qt's item model rules fails the test.
 */
#include "GridTestSupport.h"
#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "PasswordStrengthUtils.h"
#include "views/KeyvaleAccountsModel.h"

#include <QAbstractListModel>
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QSet>
#include <QStringList>
#include <QTableView>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Password ages are counted from this date, and StoredDaysBack writes stored dates relative to it,
// so the age checks do not depend on the real day.
const QDate kToday(2025, 6, 15);

// ClockFixture installs this as the program's clock. Noon UTC matches the 12:00:00.000 time that
// StoredDaysBack writes.
QDateTime FixedNow()
{
    return QDateTime(kToday, QTime(12, 0), QTimeZone::utc());
}

// The stored password-change text of a change age days before the fixed "now".
QString StoredDaysBack(int age)
{
    // For age 180 this gives "2024-12-17 12:00:00.000", because addDays counts back across the
    // year boundary.
    return kToday.addDays(-age).toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" 12:00:00.000");
}

// Collects the titles in row order, so a test can compare the shown order directly.
QStringList Titles(const TKeyvaleAccountsModel& model)
{
    QStringList titles;
    for (int r = 0; r < model.rowCount(); ++r)
        titles << model.AccountAt(r)->Title;
    return titles;
}

// Sorts a copy for the cases where only the set of rows matters, not their order.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

// Reads the DisplayRole text of a cell, which is the text the grid shows, masked or not.
QString Cell(const TKeyvaleAccountsModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// Every field a grid column can show, so a cell can be read by field number.
QList<int> AllGridFields()
{
    // Column f then shows field f, so a column number given to Cell is also a field number.
    QList<int> fields;
    for (int f = 0; f < AccountGridFieldCount; ++f)
        fields << f;
    return fields;
}

// Installs FixedNow before each test and passes an empty clock afterwards, so the fixed date is
// not left behind for later tests.
class ClockFixture : public ::testing::Test
{
protected:
    void SetUp() override { SetKeyvaleClock(&FixedNow); }
    void TearDown() override { SetKeyvaleClock({}); }
};

// --- the filter of views and security checks ------------------------------------------------

class GridFilterTest : public ClockFixture
{
protected:
    // Builds accounts at the edges of each check. There are strengths on either side of the weak
    // bands (19/20 and 39/40), empty and NULL passwords with weak strengths, and a favourite.
    // There is a Trash account that is weak and a favourite, password ages around 180 and 365
    // days, an unreadable date, and an old change with no password.
    void SetUp() override
    {
        ClockFixture::SetUp();
        Add(QStringLiteral("VeryWeak19"), 1, QStringLiteral("p"), 19);
        Add(QStringLiteral("Weak20"), 1, QStringLiteral("p"), 20);
        Add(QStringLiteral("Weak39"), 2, QStringLiteral("p"), 39);
        Add(QStringLiteral("Good40"), 2, QStringLiteral("p"), 40);
        Add(QStringLiteral("EmptyPw25"), 1, QString(), 25);
        Add(QStringLiteral("EmptyPw5"), 1, QString(), 5);
        // Set to NULL by a direct UPDATE, so the checks see a NULL column and not only the empty
        // passwords above.
        const int nullWeak = Add(QStringLiteral("NullPw25"), 1, QStringLiteral("p"), 25);
        vault.Execute(QStringLiteral("UPDATE accounts SET Password=NULL WHERE AccountID=?"),
                      {qint64{nullWeak}});
        const int favorite = Add(QStringLiteral("Favourite"), 2, QStringLiteral("p"), 60);
        vault.Execute(QStringLiteral("UPDATE accounts SET Favorite=1 WHERE AccountID=?"),
                      {qint64{favorite}});
        // Weak and, by the next line, a favourite while in the Trash, so the cases show that
        // Favourites and the strength checks both leave the Trash out.
        const int trash = Add(QStringLiteral("TrashWeak"), kcTrash, QStringLiteral("p"), 25);
        vault.Execute(QStringLiteral("UPDATE accounts SET Favorite=1 WHERE AccountID=?"),
                      {qint64{trash}});
        // Every password changed "now" unless a case says otherwise.
        vault.Execute(QStringLiteral("UPDATE accounts SET PWModifiedDate=?"), {StoredDaysBack(0)});
        // These ages lie on both sides of the six-month and one-year limits. AddAged runs after
        // the blanket UPDATE above, so its own date is the one that stands.
        for (const int age : {180, 181, 364, 365, 800})
            AddAged(QStringLiteral("Age%1").arg(age), 1, age);
        AddAged(QStringLiteral("TrashAge800"), kcTrash, 800);
        // Strength 60 keeps this account out of the strength checks, so only its unreadable date
        // is under test.
        const int unreadable = Add(QStringLiteral("AgeUnreadable"), 1, QStringLiteral("p"), 60);
        vault.Execute(QStringLiteral("UPDATE accounts SET PWModifiedDate=? WHERE AccountID=?"),
                      {QStringLiteral("not a date"), qint64{unreadable}});
        // An old change without a password: the checks count it, so they list it.
        const int oldEmpty = Add(QStringLiteral("OldEmptyPw"), 2, QString(), 0);
        vault.Execute(QStringLiteral("UPDATE accounts SET PWModifiedDate=? WHERE AccountID=?"),
                      {StoredDaysBack(400), qint64{oldEmpty}});
    }

    int Add(const QString& title, int group, const QString& password, int strength)
    {
        return vault.AddSimple(title, group, password, strength);
    }

    void AddAged(const QString& title, int group, int age)
    {
        // A non-empty password with strength 60 keeps aged accounts out of the strength checks, so
        // each one lands only where its age puts it.
        const int id = Add(title, group, QStringLiteral("p"), 60);
        vault.Execute(QStringLiteral("UPDATE accounts SET PWModifiedDate=? WHERE AccountID=?"),
                      {StoredDaysBack(age), qint64{id}});
    }

    // The contract is declared after the model, so it is destroyed first and never watches a model
    // that is gone.
    GridTestVault vault;
    TKeyvaleAccountsModel model;
    ItemModelContract contract{model};
};

TEST_F(GridFilterTest, EachViewListsExactlyWhatTheTreeCounts)
{
    const QStringList live = {QStringLiteral("VeryWeak19"), QStringLiteral("Weak20"),
                              QStringLiteral("Weak39"),     QStringLiteral("Good40"),
                              QStringLiteral("EmptyPw25"),  QStringLiteral("EmptyPw5"),
                              QStringLiteral("NullPw25"),   QStringLiteral("Favourite"),
                              QStringLiteral("Age180"),     QStringLiteral("Age181"),
                              QStringLiteral("Age364"),     QStringLiteral("Age365"),
                              QStringLiteral("Age800"),     QStringLiteral("AgeUnreadable"),
                              QStringLiteral("OldEmptyPw")};
    const struct
    {
        int GroupID;
        QStringList Expected;
    } cases[] = {
        {kcAllItems, live},
        {kcTrash, {QStringLiteral("TrashAge800"), QStringLiteral("TrashWeak")}},
        {kcFavorites, {QStringLiteral("Favourite")}},
        // Empty and NULL passwords are never weak; the Trash is never checked.
        {kcVeryWeak, {QStringLiteral("VeryWeak19")}},
        {kcWeak, {QStringLiteral("Weak20"), QStringLiteral("Weak39")}},
        // Ages at the limits: 180 days is in neither check, 181 and 364 are six to twelve
        // months, 365 is a year; an unreadable date is in neither.
        {kcSixToTwelveMonths, {QStringLiteral("Age181"), QStringLiteral("Age364")}},
        {kcOlderThanYear,
         {QStringLiteral("Age365"), QStringLiteral("Age800"), QStringLiteral("OldEmptyPw")}},
        // A real category lists only its own accounts.
        {2,
         {QStringLiteral("Weak39"), QStringLiteral("Good40"), QStringLiteral("Favourite"),
          QStringLiteral("OldEmptyPw")}},
        {77, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GroupID);
        // Reloads the same model for each view. The fourth argument is the direction, ascending
        // here.
        ASSERT_TRUE(model.LoadAccounts(vault.Session, c.GroupID, QString(), true));
        EXPECT_EQ(Sorted(Titles(model)), Sorted(c.Expected));
        // The row count must equal what DatabaseGroupGetCount gives for the same view, so the grid
        // never lists more or fewer accounts than the tree's counts say.
        EXPECT_EQ(model.rowCount(), DatabaseGroupGetCount(vault.Connection, c.GroupID));
        // The Trash count stays 2 whatever view is loaded, the two Trash accounts added in SetUp.
        EXPECT_EQ(model.TrashCount(), 2);
        EXPECT_EQ(model.GroupID(), c.GroupID);
    }
}

TEST_F(GridFilterTest, AnEmptyViewHasNoRows)
{
    // Every field is a column, so the data() call below asks through a real column of an empty
    // view.
    model.SetColumns(AllGridFields());
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_GT(model.rowCount(), 0);
    // Group 77 holds no account, so this view is empty. AccountAt and data for row 0 then give
    // nullptr and an invalid QVariant instead of reading past the rows.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, 77, QString(), true));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.AccountAt(0), nullptr);
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
}

TEST(GridLoad, WithoutAConnectionTheGridIsEmptied)
{
    GridTestVault vault;
    vault.AddSimple(QStringLiteral("One"));
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_EQ(model.rowCount(), 1);
    vault.Connection.Close();
    // With the connection closed the load still returns true and leaves no rows, so the grid is
    // emptied rather than left showing the old rows.
    EXPECT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    EXPECT_EQ(model.rowCount(), 0);
}

// A superseding search's stop request stops every load and search until loading resumes; the
// rows stay as they were meanwhile.
TEST(GridLoad, AStopRequestHoldsUntilLoadingResumes)
{
    GridTestVault vault;
    vault.AddSimple(QStringLiteral("One"));
    vault.AddSimple(QStringLiteral("Two"));
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_EQ(model.rowCount(), 2);

    // After CancelLoading both a search and a load return false and change nothing. The row count
    // and GroupID stay those of the last load, not group 77.
    model.CancelLoading();
    EXPECT_TRUE(model.LoadingCancelled());
    EXPECT_FALSE(model.SetSearchText(QStringLiteral("one")));
    EXPECT_FALSE(model.LoadAccounts(vault.Session, 77, QString(), true));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.GroupID(), kcAllItems);

    // Only ResumeLoading lifts the stop. The same search then narrows the two rows to the one
    // titled One.
    model.ResumeLoading();
    EXPECT_TRUE(model.SetSearchText(QStringLiteral("one")));
    EXPECT_EQ(model.rowCount(), 1);
}

// A model of a session reads the session's open vault, and lets go of its rows when the vault
// closes.
TEST(GridLoad, AModelOfASessionFollowsItsVault)
{
    GridTestVault vault;
    vault.AddSimple(QStringLiteral("One"));
    vault.AddSimple(QStringLiteral("Two"));
    TKeyvaleVaultSession session;
    TKeyvaleAccountsModel model(session);
    const ItemModelContract contract(model);
    // Load takes no vault argument and reads the session's vault. Without an open vault it still
    // returns true.
    EXPECT_TRUE(model.Load(kcAllItems, QString(), true));
    EXPECT_EQ(model.rowCount(), 0) << "no vault open yet";

    ASSERT_EQ(session.Vault().Open(vault.Path(), QString(), QString()),
              TKeyvaleVaultOpenResult::Ok);
    // The lower-case "tw" finds "Two", so the search ignores case here too.
    ASSERT_TRUE(model.Load(kcAllItems, QStringLiteral("tw"), true));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.AccountAt(0)->Title, QStringLiteral("Two"));

    // Closing the vault empties the model at once, with no new load.
    session.Vault().Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.AccountAt(0), nullptr);
}

// Ids read ahead elsewhere (the unlock reads them off the UI thread) spare a load its pass over
// the vault only when they are what that load would read, and only once. An account stored after
// they were read tells which rows a load shows: the read-ahead ones lack it.
TEST(GridLoad, IdsReadAheadAreTakenOnlyByTheLoadTheyAnswerAndOnlyOnce)
{
    GridTestVault vault;
    for (const char* title : {"Alpha", "Beta", "Gamma"})
        vault.AddSimple(QString::fromLatin1(title), 1);
    vault.AddSimple(QStringLiteral("Delta"), 2);
    // A connection of its own, opened on the vault's file, does the reading ahead apart from the
    // model's load.
    TKeyvaleSqlConnection elsewhere;
    DatabaseSetupLiteConnection(elsewhere, vault.Path(), QString(), QString(), false);
    elsewhere.Connect();
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    // The views whose counts are read along with the ids. The offer and the load must name the
    // same list for the offer to be taken.
    const std::vector<int> counted{kcAllItems, 1, 2};
    // Taken from the model, so the offer's order matches the load's. The cases then vary only the
    // group, the direction, the counted ids and a clear.
    const QString order = model.LoadOrderColumn();
    const auto rowIDs = [&model] {
        std::vector<int> ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids.push_back(model.AccountIDAt(row));
        return ids;
    };

    // Only the first case matches the offer in every respect. Each other case changes one thing
    // and must read the vault itself.
    const struct
    {
        const char* Name;
        int GroupID;
        bool Ascending;
        std::vector<int> Counted;
        bool ClearFirst;
        bool Taken;
    } cases[] = {
        {"the load they answer", kcAllItems, true, counted, false, true},
        {"another view", 1, true, counted, false, false},
        {"the other direction", kcAllItems, false, counted, false, false},
        {"other counted ids", kcAllItems, true, {kcAllItems}, false, false},
        {"a load after the grid was cleared", kcAllItems, true, counted, true, false},
    };
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh offer each case, read before the later account is added, so its ids lack that
        // account.
        TKeyvaleViewIDs ahead;
        ahead.GroupID = kcAllItems;
        ahead.Now = KeyvaleNowDateTime();
        ahead.OrderColumn = order;
        ahead.Ascending = true;
        ahead.CountedGroupIDs = counted;
        ASSERT_TRUE(ahead.Read(elsewhere));
        std::vector<int> aheadIDs;
        for (const TKeyvaleAccountRow& row : ahead.Rows)
            aheadIDs.push_back(row.AccountID);
        const std::vector<int> aheadCounts = ahead.GroupCounts;
        model.OfferViewIDs(std::move(ahead));

        // Added after the offer was read. Rows that include it came from the vault, and rows that
        // lack it came from the offer.
        vault.AddSimple(QStringLiteral("Later %1").arg(++added), 1);
        // In the last case the offer is made before Clear, and the load after Clear does not take
        // it.
        if (c.ClearFirst)
            model.Clear();
        ASSERT_TRUE(
            model.LoadAccounts(vault.Session, c.GroupID, QString(), c.Ascending, {}, c.Counted));
        TKeyvaleGroupAccounts stored;
        // The ids and counts a load would read now, compared with whichever source the case
        // expects.
        ASSERT_TRUE(DatabaseGroupAccountIDs(vault.Connection, c.GroupID, KeyvaleNowDateTime(),
                                            order, c.Ascending, stored, {}, c.Counted));
        EXPECT_EQ(rowIDs(), c.Taken ? aheadIDs : stored.AccountIDs);
        EXPECT_EQ(model.GroupCounts(), c.Taken ? aheadCounts : stored.GroupCounts);
        if (c.Taken) {
            // Taken once: the same load again reads the vault.
            ASSERT_TRUE(
                model.LoadAccounts(vault.Session, c.GroupID, QString(), true, {}, c.Counted));
            EXPECT_EQ(rowIDs(), stored.AccountIDs);
            EXPECT_EQ(model.GroupCounts(), stored.GroupCounts);
        }
        // Reads every remaining row before the title check on row 0.
        model.FinishFill();
        EXPECT_FALSE(model.AccountAt(0)->Title.isEmpty())
            << "the rows are read through the load's connection";
    }
}

TEST(GridLoad, ACancelledLoadOrSearchLeavesTheRowsAsTheyWere)
{
    GridTestVault vault;
    for (const char* title : {"Alpha", "Beta", "Gamma", "Delta"})
        vault.AddSimple(QString::fromLatin1(title));
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QStringLiteral("alpha"), true));
    ASSERT_EQ(Titles(model), QStringList{QStringLiteral("Alpha")});

    int polled = 0;
    // Cancels on the second poll, so the load stops partway through the four rows.
    const auto cancelAfterTwo = [&polled] { return ++polled >= 2; };
    EXPECT_FALSE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true, cancelAfterTwo));
    EXPECT_EQ(polled, 2); // polled after every row
    // The cancelled load keeps the old rows and the old search text "alpha", which the next line
    // checks.
    EXPECT_EQ(Titles(model), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(Str(model.SearchText()), "alpha");

    polled = 0;
    // A cancelled search also leaves the rows as they were. Clearing the search afterwards is not
    // cancelled and shows all four.
    EXPECT_FALSE(model.SetSearchText(QStringLiteral("a"), cancelAfterTwo));
    EXPECT_EQ(Titles(model), QStringList{QStringLiteral("Alpha")});
    EXPECT_TRUE(model.SetSearchText(QString()));
    EXPECT_EQ(model.rowCount(), 4);
}

// --- the search --------------------------------------------------------------------------

class GridSearchTest : public ClockFixture
{
protected:
    // Each account hides the text to find in a different column. Mailbox has it in Email2 and the
    // password. Shop has it in a note with ß and Ü and in a custom value beside its label. abc has
    // it in Application and RegKey, next to a short Title and Company whose ends touch.
    void SetUp() override
    {
        ClockFixture::SetUp();
        TKeyvaleAccount mail;
        mail.Title = QStringLiteral("Mailbox");
        mail.Email2 = QStringLiteral("someone@example.org");
        mail.Password = QStringLiteral("Hunter2");
        mail.GroupID = 1;
        vault.Add(mail);

        TKeyvaleAccount shop;
        shop.Title = QStringLiteral("Shop");
        shop.Note = QStringLiteral("Straße 5\nMÜLLER");
        shop.Password = QStringLiteral("xyzzy");
        shop.GroupID = 1;
        shop.SetCustomValues(19, QStringLiteral("PIN label"), QStringLiteral("pin 4711"));
        vault.Add(shop);

        TKeyvaleAccount app;
        app.Title = QStringLiteral("abc");
        app.Company = QStringLiteral("def");
        app.Application = QStringLiteral("TextEditor");
        app.RegKey = QStringLiteral("REG-0042");
        app.PasswordStrength = 90; // "Very Strong": the band text is not searched
        app.GroupID = 2;
        vault.Add(app);
    }

    GridTestVault vault;
};

TEST_F(GridSearchTest, SearchAcrossColumnsIgnoringCase)
{
    // Surrounding spaces are dropped, so three spaces act as no search and "  shop  " finds Shop.
    // "cd" finds nothing because the texts of Title and Company are matched one at a time, not
    // joined.
    const struct
    {
        const char* Search;
        QStringList Expected;
    } cases[] = {
        {"MAIL", {QStringLiteral("Mailbox")}}, // Title and Email2 in lower case
        {"EXAMPLE.ORG", {QStringLiteral("Mailbox")}},
        {"hunter2", {QStringLiteral("Mailbox")}}, // a masked password by its real text
        {"müller", {QStringLiteral("Shop")}},     // the note, non-ASCII
        {"STRASSE", {QStringLiteral("Shop")}},    // full upper-casing on both sides
        {"PIN 47", {QStringLiteral("Shop")}},     // Custom19
        {"editor", {QStringLiteral("abc")}},      // Application
        {"reg-00", {QStringLiteral("abc")}},      // RegKey
        {"   ", {QStringLiteral("Mailbox"), QStringLiteral("Shop"), QStringLiteral("abc")}},
        {"  shop  ", {QStringLiteral("Shop")}},
        {"cd", {}},          // "abc" + "def" never join across two columns
        {"Very Strong", {}}, // strength band text
        {"PIN label", {}},   // custom labels are not searched
        {"Unspecified", {}}, // a category name
        {"nothing like it", {}},
    };
    // One model loaded without a search is narrowed case by case with SetSearchText, while a fresh
    // model loads with the search. Both must give the same rows, and LoadedCount stays 3, so
    // narrowing never drops loaded accounts.
    TKeyvaleAccountsModel loaded;
    const ItemModelContract loadedContract(loaded);
    ASSERT_TRUE(loaded.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Search);
        // fromUtf8 because some cases hold non-ASCII text.
        const QString search = QString::fromUtf8(c.Search);
        TKeyvaleAccountsModel model;
        const ItemModelContract contract(model);
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, search, true));
        EXPECT_EQ(Sorted(Titles(model)), Sorted(c.Expected)) << "load";
        ASSERT_TRUE(loaded.SetSearchText(search));
        EXPECT_EQ(Sorted(Titles(loaded)), Sorted(c.Expected)) << "search on loaded rows";
        EXPECT_EQ(loaded.LoadedCount(), 3);
    }
}

TEST_F(GridSearchTest, SearchNarrowsOnlyTheViewItIsIn)
{
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    // Group 2 holds only abc, so "mail" finds nothing there even though Mailbox matches elsewhere.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, 2, QStringLiteral("mail"), true));
    EXPECT_EQ(model.rowCount(), 0);
    // In group 1, "o" finds Mailbox and Shop but not abc, whose "TextEditor" also has an "o" but
    // lies in group 2.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, 1, QStringLiteral("o"), true));
    EXPECT_EQ(Sorted(Titles(model)), Sorted({QStringLiteral("Mailbox"), QStringLiteral("Shop")}));
}

TEST_F(GridSearchTest, AnEditedAccountIsFoundByItsNewText)
{
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // The row is found again through the account's id, the way a caller holding only the id would
    // find it.
    const int row = model.RowOfAccountID(model.AccountAt(0)->AccountID);
    model.AccountAt(row)->Note = QStringLiteral("freshly typed");
    // After AccountChanged the search judges the edited note, as the single match below shows.
    model.AccountChanged(row);
    ASSERT_TRUE(model.SetSearchText(QStringLiteral("FRESHLY")));
    EXPECT_EQ(model.rowCount(), 1);
}

// --- cell texts -------------------------------------------------------------------------------

TEST(GridCells, TextsByFieldAndHideOptions)
{
    // One account fills each field a case reads. The empty account shows that a missing password
    // is still masked and otherwise shows nothing.
    TKeyvaleAccount account;
    account.Title = QStringLiteral("Bank");
    account.Company = QStringLiteral("ACME");
    account.Username = QStringLiteral("jdoe");
    account.Password = QStringLiteral("s3cret");
    account.PasswordStrength = 45;
    account.GroupID = 7;
    account.URL = QStringLiteral("https://bank.example");
    account.Email1 = QStringLiteral("a@b.c");
    // Each '\r' and each '\n' becomes one space in the cell, so "\r\n" gives two: "line one  line
    // two three".
    account.Note = QStringLiteral("line one\r\nline two\nthree");
    account.Files = 2;
    account.SetCustomValues(3, QStringLiteral("PIN"), QStringLiteral("1234"));
    // Midnight, so the Created cell is the short date alone.
    account.CreationDate = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));

    TKeyvaleAccount empty;

    // Four bullets, the text expected for a hidden username, password or note.
    const QString bullets = QStringLiteral("\u2022\u2022\u2022\u2022");
    QString band;
    // The band text for 45 comes from PassphraseInfoScoreStr, so the expectation follows that
    // function's wording instead of a fixed name.
    PassphraseInfoScoreStr(45, band);
    // The callback the cell text uses to name a category. Here it only formats the group id.
    const auto category = [](int groupID) { return QStringLiteral("Group %1").arg(groupID); };
    // With every flag set, only Username, Password and Note are masked, as the cases show. Title,
    // Company, the strength band, the category, URL, email, custom values, Files and Created show
    // plainly.
    const TKeyvaleHideOptions shown{false, false, false};
    const TKeyvaleHideOptions hidden{true, true, true};

    const struct
    {
        const TKeyvaleAccount* Account;
        int Field;
        TKeyvaleHideOptions Hide;
        QString Expected;
    } cases[] = {
        {&account, afTitle, hidden, QStringLiteral("Bank")},
        {&account, afCompany, hidden, QStringLiteral("ACME")},
        {&account, afUsername, shown, QStringLiteral("jdoe")},
        {&account, afUsername, hidden, bullets},
        {&account, afPassword, shown, QStringLiteral("s3cret")},
        {&account, afPassword, hidden, bullets},
        {&empty, afPassword, hidden, bullets}, // also when there is none
        {&empty, afPassword, shown, QString()},
        {&account, afStrength, hidden, band},
        {&account, afCategory, hidden, QStringLiteral("Group 7")},
        {&account, afURL, hidden, QStringLiteral("https://bank.example")},
        {&account, afEmail1, hidden, QStringLiteral("a@b.c")},
        {&account, afCustom0 + 3, hidden, QStringLiteral("1234")},
        {&account, afNote, shown, QStringLiteral("line one  line two three")},
        {&account, afNote, hidden, bullets},
        {&account, afFiles, hidden, QStringLiteral("2")},
        {&account, afCreated, hidden, QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        EXPECT_EQ(Str(AccountCellText(*c.Account, c.Field, c.Hide, category)), Str(c.Expected));
    }
    // The band text was filled, so the strength case compared a real text and not two empty ones.
    EXPECT_EQ(band.isEmpty(), false);
}

TEST(GridCells, DatesShowTheTimeUnlessMidnight)
{
    // A time other than midnight is written after the short date, which makes the text longer than
    // the date alone and puts its minutes "30" in it.
    const QDateTime withTime(QDate(2024, 3, 5), QTime(14, 30, 15));
    const QString text = AccountGridDateText(DateTimeFromQDateTime(withTime));
    EXPECT_TRUE(text.startsWith(QLocale().toString(withTime.date(), QLocale::ShortFormat)));
    EXPECT_GT(text.size(), QLocale().toString(withTime.date(), QLocale::ShortFormat).size());
    EXPECT_TRUE(text.contains(QStringLiteral("30"))) << Str(text);
}

TEST(GridCells, ModelShowsMaskedTextsButKeepsTheRealValues)
{
    GridTestVault vault;
    TKeyvaleAccount account;
    account.Title = QStringLiteral("Mail");
    account.Username = QStringLiteral("me");
    account.Password = QStringLiteral("real password");
    account.Note = QStringLiteral("a\nb");
    account.GroupID = 1;
    vault.Add(account);

    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    // The columns are Title, Username, Password and Note, so cells 1 to 3 fall under the hide
    // options.
    model.SetColumns({afTitle, afUsername, afPassword, afNote});
    model.SetHideOptions({true, true, true});
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // KeyvaleMaskedText is the masked text the model's cells show.
    const QString bullets = KeyvaleMaskedText();
    EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("Mail"));
    EXPECT_EQ(Cell(model, 0, 1), bullets);
    EXPECT_EQ(Cell(model, 0, 2), bullets);
    EXPECT_EQ(Cell(model, 0, 3), bullets);
    // Masking changes only the text shown; the account still holds its password.
    EXPECT_EQ(model.AccountAt(0)->Password, QStringLiteral("real password"));

    model.SetHideOptions({false, false, false});
    EXPECT_EQ(Cell(model, 0, 2), QStringLiteral("real password"));
    // The note's newline becomes one space: "a\nb" becomes "a b".
    EXPECT_EQ(Cell(model, 0, 3), QStringLiteral("a b"));
    // The header of the Username column is the header caption "Username", not "UserID".
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Username"));
    // The model marks cells as not editable itself, apart from the view's edit triggers.
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

TEST(GridCells, RowIconsFromTheStoredIcon)
{
    GridTestVault vault;
    const int withIcon = vault.AddSimple(QStringLiteral("A icon"));
    const int broken = vault.AddSimple(QStringLiteral("B broken"));
    vault.AddSimple(QStringLiteral("C none"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A valid PNG, bytes that decode as no image, and no icon at all make up the three rows.
    vault.Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                  {png, qint64{withIcon}});
    vault.Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=?"),
                  {QByteArray("not an image"), qint64{broken}});

    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    model.SetColumns({afTitle, afPassword});
    QPixmap fallback(4, 4);
    fallback.fill(Qt::blue);
    // The default icon is what a row without a stored icon shows.
    model.SetDefaultIcon(QIcon(fallback));
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    const auto icon = [&model](int rowNumber) {
        return model.data(model.index(rowNumber, 0), Qt::DecorationRole).value<QIcon>();
    };
    EXPECT_FALSE(icon(0).isNull());
    EXPECT_EQ(icon(0).pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
    // Bytes that fail to decode give a null icon, not the default.
    EXPECT_TRUE(icon(1).isNull());
    EXPECT_EQ(icon(2).pixmap(4, 4).toImage().pixelColor(1, 1), QColor(Qt::blue));
    // Only column 0 carries an icon.
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DecorationRole).isValid());
}

// --- sorting ---------------------------------------------------------------------------------

class GridSortTest : public ::testing::Test
{
protected:
    // Four titles in mixed case, stored out of title order, with usernames ordered differently
    // from the titles, so a sort by either column gives a distinct order.
    void SetUp() override
    {
        const struct
        {
            const char* Title;
            const char* Username;
        } accounts[] = {{"b", "zed"}, {"A", "Xavier"}, {"c", "yves"}, {"a2", "amy"}};
        for (const auto& a : accounts) {
            TKeyvaleAccount account;
            account.Title = QString::fromLatin1(a.Title);
            account.Username = QString::fromLatin1(a.Username);
            account.Password = QStringLiteral("pw1");
            account.GroupID = 1;
            vault.Add(account);
        }
        model.SetColumns({afTitle, afUsername, afPassword});
        // Only the second flag is set. The usernames stay readable for the username sort, while
        // the passwords show masked for the masked-sort test.
        model.SetHideOptions({false, true, false});
        grid.setModel(&model);
        // Gives the view the selection, edit and row-height settings that GridModes checks.
        ConfigureAccountsGrid(grid);
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    }

    GridTestVault vault;
    TKeyvaleAccountsModel model;
    ItemModelContract contract{model};
    QTableView grid;
};

// A SortField of -1 means no header sort yet. The load then orders by Title, ignoring case, so A
// comes before a2.
TEST_F(GridSortTest, LoadsInTitleOrderUntilAHeaderIsClicked)
{
    EXPECT_EQ(model.SortField(), -1);
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("A"), QStringLiteral("a2"),
                                          QStringLiteral("b"), QStringLiteral("c")}));
    // A false direction reverses the same title order: c, b, a2, A.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), false));
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("c"), QStringLiteral("b"),
                                          QStringLiteral("a2"), QStringLiteral("A")}));
}

TEST_F(GridSortTest, HeaderClickSortsIgnoringCaseAndSetsTheLoadingOrder)
{
    grid.sortByColumn(1, Qt::AscendingOrder); // what a click on the Username header does
    // The usernames amy, Xavier, yves and zed put the titles as a2, A, c, b. Case is ignored,
    // since Xavier sorts between amy and yves.
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("a2"), QStringLiteral("A"),
                                          QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(model.SortField(), afUsername);

    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("c"), QStringLiteral("b"),
                                          QStringLiteral("a2"), QStringLiteral("A")}));

    // The next load reads the table in the order of the sort column, in the direction given.
    grid.sortByColumn(1, Qt::DescendingOrder);
    // The header said descending, but this load passes true, so the usernames come back with amy
    // first.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("a2"), QStringLiteral("A"),
                                          QStringLiteral("c"), QStringLiteral("b")}));
    EXPECT_EQ(model.SortField(), afUsername);

    // Rebuilding the columns forgets the sort column.
    model.SetColumns({afTitle});
    EXPECT_EQ(model.SortField(), -1);
}

TEST_F(GridSortTest, MaskedColumnsSortAsEqualAndKeepTheOrder)
{
    grid.sortByColumn(2, Qt::AscendingOrder); // masked passwords: all "••••"
    // All the password cells are equal, so the rows stay in their previous title order; the sort
    // is stable.
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("A"), QStringLiteral("a2"),
                                          QStringLiteral("b"), QStringLiteral("c")}));
}

// A descending Title sort on the "a" search gives a2 then A. Clearing the search then shows all
// four rows in that same order, so the sort outlasts the search.
TEST_F(GridSortTest, SortingASearchedGridKeepsTheSearch)
{
    ASSERT_TRUE(model.SetSearchText(QStringLiteral("a")));
    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("a2"), QStringLiteral("A")}));
    ASSERT_TRUE(model.SetSearchText(QString()));
    EXPECT_EQ(Titles(model), (QStringList{QStringLiteral("c"), QStringLiteral("b"),
                                          QStringLiteral("a2"), QStringLiteral("A")}));
}

// Rows whose keys differ only in letter case keep their order in both directions, accented
// letters sort by their folded code points, and rows far apart trade places (the reorder
// moves rows in cycles): checked on every row, with the selection riding along.
TEST(GridSortOrder, EqualKeysKeepTheirOrderAndEveryRowLandsOnce)
{
    GridTestVault vault;
    const struct
    {
        const char* Title;
        const char* Username;
    } accounts[] = {{"t1", "beta"},  {"t2", "Alpha"},      {"t3", "BETA"},  {"t4", "\u00e9mile"},
                    {"t5", "alpha"}, {"t6", "\u00c9MILE"}, {"t7", "gamma"}, {"t8", ""}};
    for (const auto& a : accounts) {
        TKeyvaleAccount account;
        account.Title = QString::fromUtf8(a.Title);
        account.Username = QString::fromUtf8(a.Username);
        account.GroupID = 1;
        vault.Add(account);
    }
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    model.SetColumns({afTitle, afUsername});
    model.SetHideOptions({false, false, false});
    QTableView grid;
    grid.setModel(&model);
    ConfigureAccountsGrid(grid);
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // Loaded in storage order, which here is also title order.
    ASSERT_EQ(Titles(model), (QStringList{u"t1"_s, u"t2"_s, u"t3"_s, u"t4"_s, u"t5"_s, u"t6"_s,
                                          u"t7"_s, u"t8"_s}));
    const int t3 = model.AccountIDAt(2);
    // t3 is selected to show that the selection moves with its account through both sorts.
    ASSERT_TRUE(SelectAccountByID(grid, t3));

    grid.sortByColumn(1, Qt::AscendingOrder);
    // Ascending by username, the empty name of t8 comes first. Alpha and alpha follow in stored
    // order (t2, t5), then beta and BETA (t1, t3), then gamma (t7). émile and ÉMILE (t4, t6) come
    // last, after gamma, because é folds to a code point above the ASCII letters.
    EXPECT_EQ(Titles(model), (QStringList{u"t8"_s, u"t2"_s, u"t5"_s, u"t1"_s, u"t3"_s, u"t7"_s,
                                          u"t4"_s, u"t6"_s}));
    EXPECT_EQ(GetSelectedAccountID(grid), t3);
    // t3 is fifth after the ascending sort, which is row 4.
    EXPECT_EQ(GetSelectedRow(grid, true), 4);

    grid.sortByColumn(1, Qt::DescendingOrder);
    // Descending order reverses the keys but not the ties: t1 still precedes t3, t2 precedes t5,
    // and t4 precedes t6.
    EXPECT_EQ(Titles(model), (QStringList{u"t4"_s, u"t6"_s, u"t7"_s, u"t1"_s, u"t3"_s, u"t2"_s,
                                          u"t5"_s, u"t8"_s}));
    EXPECT_EQ(GetSelectedAccountID(grid), t3);

    // Each row still has its own values after the moves: the cells follow their rows.
    for (int r = 0; r < model.rowCount(); ++r) {
        const TKeyvaleAccount* account = model.AccountAt(r);
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), account->Username) << r;
        EXPECT_EQ(model.AccountIDAt(r), account->AccountID) << r;
    }
}

// --- selection -------------------------------------------------------------------------------

class GridSelectionTest : public GridSortTest
{
protected:
    // Finds an account's id by its title, and gives -1 when no row has that title.
    int IdOf(const char* title)
    {
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.AccountAt(r)->Title == QLatin1String(title))
                return model.AccountAt(r)->AccountID;
        }
        return -1;
    }

    // Clears first, so the rows given make up the whole selection. Each row is selected across all
    // its columns.
    void SelectRows(std::initializer_list<int> rows)
    {
        grid.selectionModel()->clearSelection();
        for (const int r : rows)
            grid.selectionModel()->select(model.index(r, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

// The helpers get true here. WithoutAConnectionNothingCountsAsSelected covers false.
TEST_F(GridSelectionTest, NothingIsSelectedAfterALoad)
{
    EXPECT_EQ(GetSelectedRowCount(grid, true), 0);
    EXPECT_EQ(GetSelectedAccount(grid, true), nullptr);
    EXPECT_EQ(GetSelectedRow(grid, true), -1);
    EXPECT_EQ(GetSelectedAccountID(grid), -1);
    EXPECT_TRUE(GetSelectedAccounts(grid, true).empty());
}

TEST_F(GridSelectionTest, SelectAccountByIdSelectsItsRowOnly)
{
    // Three rows are selected first, so the check shows that SelectAccountByID replaces the
    // selection rather than adding to it.
    SelectRows({0, 1, 2});
    const int id = IdOf("b");
    ASSERT_TRUE(SelectAccountByID(grid, id));
    EXPECT_EQ(GetSelectedRowCount(grid, true), 1);
    ASSERT_NE(GetSelectedAccount(grid, true), nullptr);
    EXPECT_EQ(GetSelectedAccount(grid, true)->Title, QStringLiteral("b"));
    // b is row 2 in the title order A, a2, b, c, and the current cell moves to that row's first
    // column.
    EXPECT_EQ(GetSelectedRow(grid, true), 2);
    EXPECT_EQ(GetSelectedAccountID(grid), id);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(grid.currentIndex().column(), 0);

    // An unknown id unselects everything and puts the current cell on row 0.
    ASSERT_TRUE(SelectAccountByID(grid, 999999));
    EXPECT_EQ(GetSelectedRowCount(grid, true), 0);
    EXPECT_EQ(grid.currentIndex().row(), 0);
}

TEST_F(GridSelectionTest, WithoutAConnectionNothingCountsAsSelected)
{
    // With false, every helper that takes the flag reports nothing selected, even though the grid
    // has a row selected.
    ASSERT_TRUE(SelectAccountByID(grid, IdOf("c")));
    EXPECT_EQ(GetSelectedRowCount(grid, false), 0);
    EXPECT_EQ(GetSelectedAccount(grid, false), nullptr);
    EXPECT_EQ(GetSelectedRow(grid, false), -1);
    EXPECT_TRUE(GetSelectedAccounts(grid, false).empty());
    // The id reads the grid's own selection.
    EXPECT_EQ(GetSelectedAccountID(grid), IdOf("c"));
}

TEST_F(GridSelectionTest, SeveralRowsGiveNoSingleAccount)
{
    // With two rows selected, the single-account helpers give nullptr and -1, while
    // GetSelectedAccounts returns both.
    SelectRows({3, 1});
    EXPECT_EQ(GetSelectedRowCount(grid, true), 2);
    EXPECT_EQ(GetSelectedAccount(grid, true), nullptr);
    EXPECT_EQ(GetSelectedRow(grid, true), -1);
    EXPECT_EQ(GetSelectedAccountID(grid), -1);
    const std::vector<TKeyvaleAccount*> selected = GetSelectedAccounts(grid, true);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->Title, QStringLiteral("a2")); // row order
    EXPECT_EQ(selected[1]->Title, QStringLiteral("c"));
}

TEST_F(GridSelectionTest, TheSelectionFollowsItsAccountThroughASort)
{
    // A starts on row 0 and moves to row 3 under the descending title sort, still selected.
    const int id = IdOf("A");
    ASSERT_TRUE(SelectAccountByID(grid, id));
    ASSERT_EQ(GetSelectedRow(grid, true), 0);
    grid.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(GetSelectedRow(grid, true), 3);
    EXPECT_EQ(GetSelectedAccountID(grid), id);
}

// A search and a reload each clear the selection. After the "a" search, a2 is row 1, behind A.
TEST_F(GridSelectionTest, ASearchOrReloadClearsTheSelection)
{
    ASSERT_TRUE(SelectAccountByID(grid, IdOf("b")));
    ASSERT_TRUE(model.SetSearchText(QStringLiteral("a")));
    EXPECT_EQ(GetSelectedRowCount(grid, true), 0);
    ASSERT_TRUE(SelectAccountByID(grid, IdOf("a2")));
    EXPECT_EQ(GetSelectedRow(grid, true), 1);
    EXPECT_EQ(GetSelectedAccount(grid, true)->Title, QStringLiteral("a2"));
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    EXPECT_EQ(GetSelectedRowCount(grid, true), 0);
}

TEST_F(GridSelectionTest, AnEmptyGridSelectsNothing)
{
    // On an empty grid SelectAccountByID still returns true and selects nothing.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, 77, QString(), true));
    EXPECT_TRUE(SelectAccountByID(grid, 1));
    EXPECT_EQ(GetSelectedRowCount(grid, true), 0);
    EXPECT_EQ(GetSelectedAccount(grid, true), nullptr);
}

TEST_F(GridSelectionTest, RemovingARowFreesItAndKeepsTheOthers)
{
    // Removing row 1 (a2) leaves three rows and a LoadedCount of 3, so the account leaves the
    // loaded set as well as the view.
    model.RemoveAccountRow(1);
    EXPECT_EQ(Titles(model),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(model.LoadedCount(), 3);
}

// --- view modes --------------------------------------------------------------------------------

TEST(GridModes, GridAndListLayouts)
{
    TKeyvaleAccountsModel model;
    const ItemModelContract contract(model);
    QTableView grid;
    grid.setModel(&model);
    ConfigureAccountsGrid(grid);
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 40);

    // Grid mode shows the seven default fields under a header. List mode shows one Title column
    // with the header hidden and the last section stretched across the view.
    const struct
    {
        TKeyvaleViewMode Mode;
        int Columns;
        bool Header;
        bool Stretch;
    } cases[] = {
        {TKeyvaleViewMode::Grid, 7, true, false},
        {TKeyvaleViewMode::List, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        // An empty settings text gives each mode's default columns, which the expected counts rely
        // on.
        model.SetColumns(AccountColumnsFromSettings(c.Mode, QString()));
        ApplyAccountsGridViewMode(grid, c.Mode);
        EXPECT_EQ(model.columnCount(), c.Columns);
        EXPECT_EQ(model.FieldOfColumn(0), afTitle);
        EXPECT_EQ(grid.horizontalHeader()->isHidden(), !c.Header);
        EXPECT_EQ(grid.horizontalHeader()->stretchLastSection(), c.Stretch);
    }
}

// --- notes panel and favourite write ------------------------------------------------------------

TEST(GridNotes, PanelStates)
{
    // With no account the panel is disabled. With the note hidden, Text is the prompt and
    // HiddenText keeps the note, while an account without a note shows nothing even when hiding.
    TKeyvaleAccount withNote;
    withNote.Note = QStringLiteral("the note");
    TKeyvaleAccount noNote;
    const struct
    {
        const TKeyvaleAccount* Account;
        bool Hide;
        bool Enabled;
        QString Text;
        QString Hidden;
    } cases[] = {
        {nullptr, false, false, QString(), QString()},
        {&withNote, false, true, QStringLiteral("the note"), QString()},
        {&withNote, true, true, QStringLiteral("(Hidden) - click to show"),
         QStringLiteral("the note")},
        {&noNote, true, true, QString(), QString()},
    };
    for (const auto& c : cases) {
        const TKeyvaleNotesPanelState state = NotesPanelStateFor(c.Account, c.Hide);
        EXPECT_EQ(state.Enabled, c.Enabled);
        EXPECT_EQ(state.Text, c.Text);
        EXPECT_EQ(state.HiddenText, c.Hidden);
    }
}

// The title in memory differs from the stored one, so reading Title back shows that only Favorite
// was written.
TEST(GridFavorite, WritesOnlyTheFavoriteColumn)
{
    GridTestVault vault;
    const int id = vault.AddSimple(QStringLiteral("Keep me"));
    TKeyvaleAccount account;
    account.AccountID = id;
    account.Title = QStringLiteral("changed in memory");
    account.Favorite = true;
    ASSERT_TRUE(DatabaseWriteAccountFavorite(vault.Connection, account));
    TKeyvaleSqlStatement read(
        vault.Connection, QStringLiteral("SELECT Favorite, Title FROM accounts WHERE AccountID=?"));
    read.BindInt(1, id);
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.Int(0), 1);
    EXPECT_EQ(read.Text(1), QStringLiteral("Keep me"));
    // An id with no row makes the write return false.
    account.AccountID = id + 100;
    EXPECT_FALSE(DatabaseWriteAccountFavorite(vault.Connection, account));
}

} // namespace

// --- filling a large view in the background ------------------------------------------------------

namespace {

// More accounts than a load reads before it returns, stored in the reverse of their title
// order, so reading in table order and showing in title order differ everywhere. Every
// seventh note holds "needle".
class GridBackgroundFillTest : public ::testing::Test
{
protected:
    static constexpr int kCount = 300;

    void SetUp() override
    {
        // One transaction for all 300 adds.
        TKeyvaleSqlTransaction transaction(vault.Connection);
        // Counting down stores Account 299 first, so table order is the reverse of title order.
        for (int i = kCount - 1; i >= 0; --i) {
            TKeyvaleAccount account;
            account.Title = TitleOf(i);
            account.GroupID = GridTestVault::kUnspecifiedGroup;
            account.Note = i % 7 == 0 ? QStringLiteral("a needle here") : QStringLiteral("hay");
            // ids[i] is the AccountID of TitleOf(i), whatever row that account ends up in.
            ids[i] = vault.Add(account);
        }
        transaction.Commit();
        model.SetColumns({afTitle});
        grid.setModel(&model);
    }

    static QString TitleOf(int index)
    {
        // Zero-padded to three digits, so text order and index order agree: Account 007 sorts
        // before Account 010.
        return QStringLiteral("Account %1").arg(index, 3, 10, QLatin1Char('0'));
    }

    // The titles a finished load shows: every account, or those whose note has the needle.
    static QStringList Expected(bool needleOnly)
    {
        QStringList titles;
        for (int i = 0; i < kCount; ++i) {
            if (!needleOnly || i % 7 == 0)
                titles << TitleOf(i);
        }
        return titles;
    }

    // Turns the event loop until the fill ends. The cap of 100000 turns makes a fill that never
    // ends fail the assert instead of hanging the test.
    void RunEventLoopUntilFilled()
    {
        for (int turns = 0; model.IsFilling() && turns < 100000; ++turns)
            QCoreApplication::processEvents();
        ASSERT_FALSE(model.IsFilling());
    }

    // The rows shown so far: always the start of what the finished fill shows.
    void ExpectPrefixOf(const QStringList& final)
    {
        const QStringList shown = Titles(model);
        ASSERT_LE(shown.size(), final.size());
        EXPECT_EQ(shown, final.mid(0, shown.size()));
    }

    GridTestVault vault;
    TKeyvaleAccountsModel model;
    ItemModelContract contract{model};
    QTableView grid;
    int ids[kCount] = {};
};

} // namespace

TEST_F(GridBackgroundFillTest, EveryRowShowsAtOnceAndIsReadOnDemandOrInTheBackground)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // The load returns before every row is read and leaves the rest to the fill.
    ASSERT_TRUE(model.IsFilling());
    // Even so, every row counts at once: rowCount and LoadedCount are the full 300.
    EXPECT_EQ(model.rowCount(), kCount);
    EXPECT_EQ(model.LoadedCount(), kCount);
    // A row far beyond the first ones is read when asked for; its id needs no read.
    EXPECT_EQ(model.AccountIDAt(kCount - 1), ids[kCount - 1]);
    EXPECT_EQ(model.AccountAt(kCount - 1)->Title, TitleOf(kCount - 1));
    EXPECT_EQ(Cell(model, 200, 0), TitleOf(200));

    // The fill the event loop runs leaves the rows in title order, Account 000 first, even though
    // it reads in table order.
    RunEventLoopUntilFilled();
    EXPECT_EQ(Titles(model), Expected(false));
    // Row 7 is Account 007; every seventh account carries the needle.
    EXPECT_EQ(model.AccountAt(7)->Note, QStringLiteral("a needle here"));
    EXPECT_EQ(model.AccountAt(8)->AccountID, ids[8]);
}

TEST_F(GridBackgroundFillTest, ASearchDuringTheFillShowsMatchesAsTheFillReachesThem)
{
    const struct Case
    {
        const char* name;
        const char* atLoad;     // the search text the load starts with
        const char* duringFill; // set after the load returned, or null
        bool needleOnly;        // what the finished fill shows
    } cases[] = {
        {"search from the start", "needle", nullptr, true},
        {"search typed during the fill", "", "NEEDLE", true},
        {"search cleared during the fill", "needle", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloaded for each case, so the fill always starts afresh from the load.
        ASSERT_TRUE(
            model.LoadAccounts(vault.Session, kcAllItems, QString::fromLatin1(c.atLoad), true));
        ASSERT_TRUE(model.IsFilling());
        if (c.duringFill != nullptr) {
            ASSERT_TRUE(model.SetSearchText(QString::fromLatin1(c.duringFill)));
        }
        const QStringList final = Expected(c.needleOnly);
        // After each zero-length ContinueFill step, the rows shown are the start of the final
        // list, and no row is out of place.
        ExpectPrefixOf(final);
        // Even with a zero time budget each call moves the fill on, so the loop ends. It returns
        // false once the fill is done.
        while (model.ContinueFill(std::chrono::nanoseconds::zero()))
            ExpectPrefixOf(final);
        EXPECT_EQ(Titles(model), final);
    }
}

TEST_F(GridBackgroundFillTest, ASelectionOfRowsNotReadYetGivesTheirAccounts)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // Selecting all rows while most are unread must still give each account, in row order, with
    // its title.
    grid.selectAll();
    const std::vector<TKeyvaleAccount*> selected = GetSelectedAccounts(grid, true);
    ASSERT_EQ(selected.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(selected[static_cast<std::size_t>(i)]->Title, TitleOf(i)) << i;
    RunEventLoopUntilFilled();
    EXPECT_EQ(Titles(model), Expected(false));
}

TEST_F(GridBackgroundFillTest, SelectingAnAccountTheSearchHasNotReachedFinishesTheFill)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QStringLiteral("needle"), true));
    ASSERT_TRUE(model.IsFilling());
    // (299 / 7) * 7 = 294, the last index with the needle, which the search has not reached yet.
    const int last = (kCount - 1) / 7 * 7;
    ASSERT_TRUE(SelectAccountByID(grid, ids[last]));
    // Selecting that account finishes the fill, so its row exists to be selected.
    EXPECT_FALSE(model.IsFilling());
    ASSERT_NE(GetSelectedAccount(grid, true), nullptr);
    EXPECT_EQ(GetSelectedAccount(grid, true)->Title, TitleOf(last));
    EXPECT_EQ(GetSelectedAccountID(grid), ids[last]);
}

TEST_F(GridBackgroundFillTest, RemovingOrSortingRowsDuringTheFill)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // Once reading in table order has begun, so it must find the moved rows again.
    ASSERT_TRUE(model.ContinueFill(std::chrono::nanoseconds::zero()));
    // Row 0 is Account 000. After that removal, row kCount - 2 is 298, which holds the former last
    // row, Account 299.
    model.RemoveAccountRow(0);
    model.RemoveAccountRow(kCount - 2); // the last row, not read yet
    RunEventLoopUntilFilled();
    // mid(1, 298) is Account 001 through Account 298, the accounts left after both removals.
    EXPECT_EQ(Titles(model), Expected(false).mid(1, kCount - 2));

    // A header click needs every row: the fill is finished first.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_TRUE(model.IsFilling());
    // The model's own sort finishes the fill before ordering the rows.
    model.sort(0, Qt::DescendingOrder);
    EXPECT_FALSE(model.IsFilling());
    QStringList descending = Expected(false);
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(Titles(model), descending);
}

TEST_F(GridBackgroundFillTest, ASortOrdersByTheCellTextsAndRowsAreReadOnDemandAfterIt)
{
    // Password dates in the program's own form, one of them in another form it reads too.
    vault.Connection.Execute(
        QStringLiteral("UPDATE accounts SET PWModifiedDate = printf('%04d-%02d-15 10:%02d:00.000', "
                       "2000 + AccountID % 20, 1 + AccountID % 12, AccountID % 60)"));
    // This date drops the zero padding and the seconds. Its cell must still match the grid's text
    // for 2010-06-01 10:11.
    vault.Connection.Execute(
        QStringLiteral("UPDATE accounts SET PWModifiedDate = '2010-6-1 10:11' WHERE AccountID=?"),
        {qint64{ids[3]}});
    model.SetColumns({afTitle, afNote, afPWModified});
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_TRUE(model.IsFilling());
    // Changed in place before the fill reached the row: the change is what sorts.
    const int edited = model.RowOfAccountID(ids[150]);
    ASSERT_GE(edited, 0);
    model.AccountAt(edited)->Title = QStringLiteral("zzz edited");
    model.AccountChanged(edited);

    for (const int column : {0, 1, 2}) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // The trace value is the column times 10 plus the order, which is 0 for ascending and
            // 1 for descending.
            SCOPED_TRACE(column * 10 + order);
            model.sort(column, order);
            ASSERT_FALSE(model.IsFilling());
            ASSERT_EQ(model.rowCount(), kCount);
            // Each pair of neighbouring cells must be in order, ignoring case, so the whole column
            // is checked.
            for (int r = 1; r < kCount; ++r) {
                const int c =
                    Cell(model, r - 1, column).compare(Cell(model, r, column), Qt::CaseInsensitive);
                ASSERT_TRUE(order == Qt::AscendingOrder ? c <= 0 : c >= 0) << r;
            }
            // Rows at both ends and in the middle must still match their own cell text and id
            // after the rows were moved.
            for (const int r : {0, 1, kCount / 2, kCount - 1}) {
                EXPECT_EQ(model.AccountAt(r)->AccountID, model.AccountIDAt(r));
                EXPECT_EQ(model.AccountAt(r)->Title, Cell(model, r, 0));
            }
        }
    }
    model.sort(0, Qt::DescendingOrder);
    // The edited title comes first under a descending title sort, ahead of every "Account" title.
    EXPECT_EQ(Cell(model, 0, 0), QStringLiteral("zzz edited"));
    EXPECT_EQ(model.AccountIDAt(0), ids[150]);
    const int odd = model.RowOfAccountID(ids[3]);
    EXPECT_EQ(Cell(model, odd, 2), AccountGridDateText(DateTimeFromQDateTime(
                                       QDateTime(QDate(2010, 6, 1), QTime(10, 11)))));
}

TEST_F(GridBackgroundFillTest, ASearchAfterTheLoadWasReplacedJudgesTheNewRows)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // Every row is read before the first search.
    model.FinishFill();
    ASSERT_TRUE(model.SetSearchText(QStringLiteral("needle")));
    EXPECT_EQ(Titles(model), Expected(true));

    // Changed in the vault: a load reads it afresh, and its search does not see the old text.
    vault.Connection.Execute(QStringLiteral("UPDATE accounts SET Note='Nadel, NEEDLE too' "
                                            "WHERE AccountID=?"),
                             {qint64{ids[1]}});
    // Account 007 loses its needle and Account 001 gains one, with the word in upper case.
    vault.Connection.Execute(QStringLiteral("UPDATE accounts SET Note='hay' WHERE AccountID=?"),
                             {qint64{ids[7]}});
    // Run once on the loaded grid and once after Clear, so that neither the old rows nor a cleared
    // grid lend the old notes to the search.
    for (const bool clearedFirst : {false, true}) {
        SCOPED_TRACE(clearedFirst);
        if (clearedFirst)
            model.Clear();
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
        // Searched right after the load, before the fill has reached most rows. Only Account 001
        // holds "needle too".
        ASSERT_TRUE(model.SetSearchText(QStringLiteral("needle too")));
        EXPECT_EQ(Titles(model), QStringList{TitleOf(1)});
        model.FinishFill();
        ASSERT_TRUE(model.SetSearchText(QStringLiteral("nEEdle")));
        QStringList expected = Expected(true);
        expected.removeAll(TitleOf(7));
        // Account 001 goes second, after Account 000, matching the title order of the final list.
        expected.insert(1, TitleOf(1));
        EXPECT_EQ(Titles(model), expected);
    }
}

TEST_F(GridBackgroundFillTest, AClearedGridOrAClosedVaultStopsTheFill)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    // Clear stops the fill and empties the grid at once.
    model.Clear();
    EXPECT_FALSE(model.IsFilling());
    EXPECT_EQ(model.rowCount(), 0);
    RunEventLoopUntilFilled(); // frees what the load had read

    // Closed under a fill: nothing is read through the closed connection any more; the rows
    // not read yet stay empty until the next load.
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    EXPECT_EQ(model.AccountAt(0)->Title, TitleOf(0));
    vault.Connection.Close();
    // Row 150's id came with the load, but its title would need a read, so the cell stays empty
    // after the close.
    EXPECT_EQ(model.AccountAt(150)->Title, QString());
    EXPECT_EQ(model.AccountAt(150)->AccountID, ids[150]);
    RunEventLoopUntilFilled();
    EXPECT_EQ(model.rowCount(), kCount);
    EXPECT_EQ(model.AccountAt(1)->Title, TitleOf(1));
}

// --- the contract check the grid tests run under -------------------------------------------------

namespace {

// Announces a row that it never adds.
class MisreportingModel : public QAbstractListModel
{
public:
    // Always reports one row, so announcing an insert at row 1 while the count stays 1 breaks the
    // contract.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 1;
    }
    QVariant data(const QModelIndex& /*index*/, int /*role*/) const override { return {}; }
    void AnnounceRow()
    {
        beginInsertRows(QModelIndex(), 1, 1);
        endInsertRows();
    }
};

} // namespace

// EXPECT_NONFATAL_FAILURE passes only if the contract reports a failure whose text contains "item
// model contract", which shows that the checker behind the other tests really fires.
TEST(GridModelContract, ABreachOfTheContractFailsTheTest)
{
    MisreportingModel model;
    const ItemModelContract contract(model);
    EXPECT_NONFATAL_FAILURE(model.AnnounceRow(), "item model contract");
}

// While the vault's connection works on another thread the model reads nothing: rows not read
// yet show empty cells and the event loop's fill waits; let go, they show the vault as it is then.
TEST_F(GridBackgroundFillTest, HeldReadsShowUnreadRowsEmptyAndReadThemOnceLetGo)
{
    ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
    ASSERT_TRUE(model.IsFilling());
    const QString first = Cell(model, 0, 0);
    EXPECT_EQ(first, TitleOf(0));
    // Reads are held from here on: a row read before still shows, and an unread row shows empty.
    model.HoldReads(true);
    EXPECT_EQ(Cell(model, 0, 0), first) << "a row read already still shows";
    EXPECT_EQ(Cell(model, 200, 0), QString());
    // The event loop turns while reads are held, and the fill must not read meanwhile, as the
    // changed titles later show.
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    // The work on the other thread changes every title meanwhile.
    vault.Connection.Execute(QStringLiteral("UPDATE accounts SET Title = 'Changed ' || Title"));
    // Once let go, row 200 is read on demand and shows the changed title, so nothing was read for
    // it while held.
    model.HoldReads(false);
    EXPECT_EQ(Cell(model, 200, 0), QStringLiteral("Changed ") + TitleOf(200));
    // A row neither asked for nor in the first slice (which reads in table order, from the
    // last title up) is read by the fill once let go.
    RunEventLoopUntilFilled();
    EXPECT_EQ(Cell(model, 150, 0), QStringLiteral("Changed ") + TitleOf(150));
}

// The rest of a fill read on the thread the connection works on while reads are held: once its
// step ran here, every row shows what the vault held without a read of its own (the connection
// is gone by then), in display order, and the fill ends at once. A step for a view replaced in
// the meantime gives the new view nothing.
TEST_F(GridBackgroundFillTest, RowsReadOnAnotherThreadShowWithoutReadingAgain)
{
    for (const bool replaced : {true, false}) { // the connection closes in the last case
        SCOPED_TRACE(replaced ? "the view replaced meanwhile" : "the same view");
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
        model.HoldReads(true);
        // FillElsewhere gives work for the connection's thread. The work returns a step to run
        // back on this thread.
        const auto work = model.FillElsewhere();
        ASSERT_TRUE(work);
        std::function<void()> step;
        // Lent to the other thread as the session lends it to work of its own.
        vault.Connection.Lend();
        // The borrow holds the lent connection for the worker thread's scope, and join waits for
        // the work before TakeBack.
        std::thread([&] {
            const TKeyvaleSqlBorrow borrowed(vault.Connection);
            // The work runs with a flag that asks for no cancellation and hands back the step.
            step = work(vault.Connection, std::atomic<bool>(false));
        }).join();
        vault.Connection.TakeBack();
        ASSERT_TRUE(step);
        if (replaced) {
            // Loading the Trash replaces the view before the step runs.
            ASSERT_TRUE(model.LoadAccounts(vault.Session, kcTrash, QString(), true));
        }
        step();
        if (replaced) {
            // The Trash view stays empty: the step for the old view puts none of its rows into it.
            EXPECT_EQ(model.rowCount(), 0);
            model.HoldReads(false);
            continue;
        }
        TKeyvaleSqlConnection& connection = vault.Connection;
        // With the connection closed, any row the step did not deliver would show an empty title,
        // so the checks below prove the rows came from the step.
        connection.Close();
        model.HoldReads(false);
        RunEventLoopUntilFilled();
        EXPECT_EQ(Titles(model), Expected(false));
        EXPECT_EQ(model.AccountAt(kCount - 1)->Title, TitleOf(kCount - 1));
    }
}
