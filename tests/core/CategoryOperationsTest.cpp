/*
 * Checks category views and checks, category editing, file attachments and table deletion on
 * vaults built by the test support helpers. Many checks use the SQLite engine as the oracle. The
 * Condition and Parameters that DatabaseGroupFilter returns are run in a plain SELECT, and the
 * results must agree with DatabaseGroupGetCount, DatabaseGroupGetCounts and
 * DatabaseGroupAccountIDs. Tests that depend on dates either fix the clock through
 * SetKeyvaleClock, which the fixture's TearDown clears, or compare against the engine's own
 * date('now', ...) on the real clock.
 */
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "VaultTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace {

// Splices the filter's condition into a SELECT, binds its parameters and returns the matching
// AccountIDs in ascending order. That order is also the insertion order of the rows inserted
// below, so the result can be compared directly with row ids collected while inserting.
std::vector<qint64> Ids(TKeyvaleSqlConnection& connection, const TKeyvaleAccountFilter& filter)
{
    TKeyvaleSqlStatement select(connection, QStringLiteral("SELECT * FROM accounts WHERE ") +
                                                filter.Condition +
                                                QStringLiteral(" ORDER BY AccountID"));
    select.BindAll(filter.Parameters);
    std::vector<qint64> ids;
    while (select.Step())
        ids.push_back(select.Int(QStringLiteral("AccountID")));
    return ids;
}

class CategoryOperations : public ::testing::Test
{
protected:
    // An empty function restores the real clock, so a fixed clock set by one test does not carry
    // over into the next.
    void TearDown() override { SetKeyvaleClock({}); }
};

} // namespace

TEST_F(CategoryOperations, CountsOfANewVaultWithSamples)
{
    auto vault = OpenVault(NewVault(true));
    // Expected counts for the vault created with samples: three accounts in category 14, one in
    // 13, four in all, and none in the checks. Ids -2 and 99 have no rows and must give 0, not an
    // error.
    const struct Case
    {
        int id;
        int count;
    } cases[] = {{14, 3},
                 {13, 1},
                 {1, 0},
                 {kcAllItems, 4},
                 {kcTrash, 0},
                 {kcFavorites, 0},
                 {kcOlderThanYear, 0},
                 {kcSixToTwelveMonths, 0},
                 {kcWeak, 0},
                 {kcVeryWeak, 0},
                 {-2, 0},
                 {99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(DatabaseGroupGetCount(*vault, c.id), c.count);
    }
}

// Each row and the ids whose view or check must list it; the counts and the rows that the
// shared condition selects must both agree with it.
TEST_F(CategoryOperations, ViewsAndChecksSelectExactlyTheirAccounts)
{
    // A fixed noon UTC clock makes each row's age in days exact, and the same moment is passed to
    // DatabaseGroupFilter below.
    const QDateTime now(QDate(2024, 6, 15), QTime(12, 0), Qt::UTC);
    SetKeyvaleClock([now] { return now; });
    auto vault = OpenVault(NewVault(false));
    const QDate today = now.date();

    // Judging by the rows, strengths 0 and 19 count as very weak, 20 and 39 as weak, and 40 as
    // neither. Only Favorite 1 counts as a favorite, not 2. Trash rows appear in no check even
    // when they are weak, old or favorite.
    const struct Row
    {
        int group;
        int strength;
        std::optional<const char*> password;
        // Rows with no value store NULL, and such rows fall in neither date check.
        std::optional<int> daysSinceChange; // password date, in days before today
        int favorite;
        std::set<int> ids;
    } rows[] = {
        {5, 0, "x", 179, 0, {kcAllItems, 5, kcVeryWeak}},
        {5, 19, "x", 180, 0, {kcAllItems, 5, kcVeryWeak}},         // day 180 itself is not older
        {5, 19, "", 181, 0, {kcAllItems, 5, kcSixToTwelveMonths}}, // empty: not weak
        {5, 19, std::nullopt, 363, 0, {kcAllItems, 5, kcSixToTwelveMonths}}, // NULL: not weak
        {6, 20, "x", 364, 1, {kcAllItems, 6, kcWeak, kcSixToTwelveMonths, kcFavorites}},
        {6, 39, "x", 365, 2, {kcAllItems, 6, kcWeak, kcOlderThanYear}},
        {6, 40, "x", std::nullopt, 0, {kcAllItems, 6}},
        {kcTrash, 0, "x", 400, 1, {kcTrash}},
        {kcTrash, 25, "x", 200, 0, {kcTrash}},
        {-2, 100, "x", std::nullopt, 0, {kcAllItems, -2}},
    };
    std::vector<qint64> rowIds;
    for (const Row& row : rows) {
        // nullopt becomes SQL NULL through nullptr, while an empty string stays an empty text
        // value.
        const TKeyvaleSqlValue password =
            row.password ? TKeyvaleSqlValue(QString::fromUtf8(*row.password)) : nullptr;
        // The change time is 10:30 on the day that many days before today, converted into the
        // stored date text by the same helpers the application uses.
        const TKeyvaleSqlValue changed =
            row.daysSinceChange
                ? TKeyvaleSqlValue(DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(
                      QDateTime(today.addDays(-*row.daysSinceChange), QTime(10, 30)))))
                : nullptr;
        vault->Execute(
            QStringLiteral("INSERT INTO accounts(GroupID, PWStrength, Password, "
                           "PWModifiedDate, Favorite) VALUES (?, ?, ?, ?, ?)"),
            {qint64{row.group}, qint64{row.strength}, password, changed, qint64{row.favorite}});
        // rowIds[i] belongs to rows[i], and this pairing is what builds each id's expected list.
        rowIds.push_back(vault->LastInsertRowId());
    }
    // GroupIDs of other types: a number that is no whole number and a text never equal a
    // category's id; NULL is not outside the Trash either.
    std::vector<std::set<int>> rowSets;
    // The expectations are copied out so that the odd groups can be appended with their own sets,
    // keeping rowSets and rowIds the same length and index-aligned.
    for (const Row& row : rows)
        rowSets.push_back(row.ids);
    const std::pair<TKeyvaleSqlValue, std::set<int>> oddGroups[] = {
        {5.5, {kcAllItems}}, {QStringLiteral("6x"), {kcAllItems}}, {nullptr, {}}};
    for (const auto& [group, ids] : oddGroups) {
        // These rows have strength 100 and no change date, so no strength or date check can select
        // them.
        vault->Execute(QStringLiteral("INSERT INTO accounts(GroupID, PWStrength, Password) "
                                      "VALUES (?, 100, 'x')"),
                       {group});
        rowIds.push_back(vault->LastInsertRowId());
        rowSets.push_back(ids);
    }

    // For each id, the expected list is every row whose set names it, in insertion order. Id 7
    // names no row, so its list is empty. Both the count and the filter's rows must match that
    // list.
    for (const int id :
         std::initializer_list<int>{kcAllItems, kcTrash, kcFavorites, kcOlderThanYear,
                                    kcSixToTwelveMonths, kcWeak, kcVeryWeak, -2, 5, 6, 7}) {
        SCOPED_TRACE(id);
        std::vector<qint64> expected;
        for (std::size_t i = 0; i < rowSets.size(); ++i) {
            if (rowSets[i].count(id) != 0)
                expected.push_back(rowIds[i]);
        }
        EXPECT_EQ(DatabaseGroupGetCount(*vault, id), static_cast<int>(expected.size()));
        EXPECT_EQ(Ids(*vault, DatabaseGroupFilter(id, now)), expected);
    }

    // The tree's counts from one pass give each id's count as above.
    const std::vector<int> ids = {kcAllItems,
                                  kcTrash,
                                  kcFavorites,
                                  kcOlderThanYear,
                                  kcSixToTwelveMonths,
                                  kcWeak,
                                  kcVeryWeak,
                                  -2,
                                  5,
                                  6,
                                  7,
                                  6};
    std::vector<int> oneByOne;
    // The list repeats 6, and the batch result must still hold one entry per requested id, in
    // request order.
    for (const int id : ids)
        oneByOne.push_back(static_cast<int>(Ids(*vault, DatabaseGroupFilter(id, now)).size()));
    EXPECT_EQ(DatabaseGroupGetCounts(*vault, ids), oneByOne);
    // An empty request gives an empty result rather than a failure.
    EXPECT_TRUE(DatabaseGroupGetCounts(*vault, {}).empty());

    // And the same counts from the pass that reads a view's ids, for any view.
    for (const int view : std::initializer_list<int>{kcAllItems, kcWeak, 6}) {
        SCOPED_TRACE(view);
        TKeyvaleGroupAccounts result;
        // The trailing {} passes no poll callback, and the final argument asks for the same group
        // counts in the same pass as the ids.
        ASSERT_TRUE(DatabaseGroupAccountIDs(*vault, view, now, QStringLiteral("Title"), true,
                                            result, {}, ids));
        EXPECT_EQ(result.GroupCounts, oneByOne);
        // Two rows have GroupID kcTrash, and TrashCount reports them whichever view is read.
        EXPECT_EQ(result.TrashCount, 2);
        EXPECT_EQ(static_cast<int>(result.AccountIDs.size()),
                  static_cast<int>(Ids(*vault, DatabaseGroupFilter(view, now)).size()));
    }
}

TEST_F(CategoryOperations, DateChecksMatchTheEnginesOwnDateArithmetic)
{
    // The checks compare with whole UTC days before now, as the engine's date('now', ...)
    // gives them; the engine is the oracle here, on the real clock.
    auto vault = OpenVault(NewVault(false));
    // Today is taken in UTC so that the dates stored here line up with the engine's 'now', which
    // is also in UTC.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // A single transaction around about four hundred inserts.
    TKeyvaleSqlTransaction transaction(*vault);
    // Days 170 to 372 straddle both the 180-day and the 364-day boundaries with a margin on each
    // side. The times 00:59 and 23:59 put each date at both ends of its day.
    for (int days = 170; days <= 372; ++days) {
        for (const int hour : {0, 23}) {
            const QString changed = DatabaseDateTimeToSQLDateTime(
                DateTimeFromQDateTime(QDateTime(today.addDays(-days), QTime(hour, 59))));
            vault->Execute(
                QStringLiteral("INSERT INTO accounts(GroupID, PWModifiedDate) VALUES (?, ?)"),
                {qint64{days % 7 == 0 ? kcTrash : 4}, changed});
        }
    }
    transaction.Commit();
    const struct Case
    {
        int id;
        const char* engineCondition;
    } cases[] = {
        {kcSixToTwelveMonths, "(PWModifiedDate < date('now','-180 day')) AND (PWModifiedDate > "
                              "date('now','-364 day')) AND GroupID!=-3"},
        {kcOlderThanYear, "PWModifiedDate <= date('now','-364 day') AND GroupID!=-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const qint64 engine =
            QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE ") +
                                 QLatin1String(c.engineCondition));
        // A non-zero engine count makes the equality below mean something, since two zeros would
        // also agree.
        EXPECT_GT(engine, 0);
        EXPECT_EQ(DatabaseGroupGetCount(*vault, c.id), engine);
    }
}

TEST_F(CategoryOperations, CountFailuresGiveMinusOne)
{
    auto vault = OpenVault(NewVault(false));
    // Without the accounts table every count query fails. Each failure gives -1, and the batch
    // form gives -1 for each requested id.
    vault->Execute(QStringLiteral("DROP TABLE accounts"));
    for (const int id : std::initializer_list<int>{kcAllItems, kcTrash, kcVeryWeak, 3})
        EXPECT_EQ(DatabaseGroupGetCount(*vault, id), -1) << id;
    EXPECT_EQ(DatabaseGroupGetCounts(*vault, {kcAllItems, 3}), (std::vector<int>{-1, -1}));

    // A default-constructed connection that was never opened also gives -1.
    TKeyvaleSqlConnection closed;
    EXPECT_EQ(DatabaseGroupGetCount(closed, kcAllItems), -1);
}

TEST_F(CategoryOperations, AddEditAndDeleteCategories)
{
    auto vault = OpenVault(NewVault(true));
    // With the sample vault the next new ids are 15 and then 16, and the child stores its parent's
    // id in GroupParent.
    const int id = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("Travel"),
                                       0, KeyvaleNoParent);
    EXPECT_EQ(id, 15);
    const int child =
        DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("Hotels"), 0, id);
    EXPECT_EQ(child, 16);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT GroupParent FROM groups WHERE GroupID=?"),
                       {qint64{child}}),
              id);

    // Editing returns the edited id. KeyvaleNoParent is then stored as GroupParent -1.
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, *vault, QStringLiteral("Lodging"),
                                  child, KeyvaleNoParent),
              child);
    EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"),
                        {qint64{child}}),
              QStringLiteral("Lodging"));
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT GroupParent FROM groups WHERE GroupID=?"),
                       {qint64{child}}),
              -1);
    // Saving unchanged values still finds the row.
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, *vault, QStringLiteral("Lodging"),
                                  child, KeyvaleNoParent),
              child);
    // Editing an id with no row returns -1.
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, *vault, QStringLiteral("x"), 99, -1),
              -1);

    // Deleting a category leaves its accounts and sub-categories to the caller.
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, *vault, QString(), 14, 0), 1);
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, *vault, QString(), 14, 0), 0);
    EXPECT_EQ(DatabaseGroupModify(TKeyvaleModifyMode::kmmDelete, *vault, QString(), 99, 0), 0);
    EXPECT_EQ(DatabaseGroupGetCount(*vault, 14), 3);

    const qint64 before = QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups"));
    // A mode value outside the enumeration gives -1 and leaves the number of category rows
    // unchanged.
    EXPECT_EQ(
        DatabaseGroupModify(static_cast<TKeyvaleModifyMode>(7), *vault, QStringLiteral("x"), 1, -1),
        -1);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups")), before);
}

TEST_F(CategoryOperations, CategoryNamesRoundTripUnchanged)
{
    auto vault = OpenVault(NewVault(false));
    // Every name is both inserted as a new row and written over this one row by an edit, so the
    // add path and the edit path both have to store it exactly.
    const int renamed = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault,
                                            QStringLiteral("placeholder"), 0, -1);
    for (const QString& name : HostileTexts()) {
        SCOPED_TRACE(name.toStdString());
        const int id = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, name, 0, -1);
        EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"),
                            {qint64{id}}),
                  name);
        DatabaseGroupModify(TKeyvaleModifyMode::kmmEdit, *vault, name, renamed, -1);
        EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"),
                            {qint64{renamed}}),
                  name);
    }
    // One new row per name plus the reused row means no name created or removed extra rows.
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups")),
              static_cast<qint64>(HostileTexts().size()) + 1);
    // The accounts table still exists after every name has been stored.
    EXPECT_EQ(QueryInt(*vault,
                       QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='accounts'")),
              1);
}

TEST_F(CategoryOperations, AnAttachmentKeepsItsAccountNameDateAndBytes)
{
    // The time includes milliseconds, and AttachedDate must equal this exact moment converted by
    // the same helpers.
    const QDateTime moment(QDate(2023, 9, 8), QTime(7, 6, 5, 4));
    SetKeyvaleClock([moment] { return moment; });
    auto vault = OpenVault(NewVault(false));
    const QString folder = MakeTestFolder(QStringLiteral("attach"));
    // Each byte is i * 31 truncated to a char, so the content changes with position across all
    // 70,000 bytes.
    QByteArray content(70'000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31);
    const QString path = folder + QStringLiteral("/scan.pdf");
    WriteWholeFile(path, content);

    const int fileId = DatabaseAddFileAttachment(*vault, path, 7);
    TKeyvaleSqlStatement row(*vault, QStringLiteral("SELECT * FROM files WHERE FileID=?"));
    row.BindInt(1, fileId);
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.Int(QStringLiteral("AccountID")), 7);
    // Filename keeps the whole path exactly as it was passed in.
    EXPECT_EQ(row.Text(QStringLiteral("Filename")), path);
    EXPECT_EQ(row.Text(QStringLiteral("AttachedDate")),
              DatabaseDateTimeToSQLDateTime(DateTimeFromQDateTime(moment)));
    EXPECT_EQ(row.Blob(QStringLiteral("File")), content);

    // Attaching the same file again adds a second row rather than reusing the first.
    const int second = DatabaseAddFileAttachment(*vault, path, 7);
    EXPECT_NE(second, fileId);

    // An empty file is an attachment with no bytes, not a missing one.
    const QString empty = folder + QStringLiteral("/empty.txt");
    WriteWholeFile(empty, QByteArray());
    const int emptyId = DatabaseAddFileAttachment(*vault, empty, 8);
    // typeof must be blob: an empty file is stored as a zero-length blob, not as NULL.
    EXPECT_EQ(QueryText(*vault, QStringLiteral("SELECT typeof(File) FROM files WHERE FileID=?"),
                        {qint64{emptyId}}),
              QStringLiteral("blob"));
}

TEST_F(CategoryOperations, FileNamesRoundTripUnchanged)
{
    auto vault = OpenVault(NewVault(false));
    const QString folder = MakeTestFolder(QStringLiteral("names"));
    for (QString name : HostileTexts()) {
        // A slash would act as a folder separator in the path, so it is replaced before the name
        // is used as a file name.
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + QLatin1Char('/') + name;
        // Each file holds its own name in UTF-8, so a row holding another file's bytes would not
        // match.
        WriteWholeFile(path, name.toUtf8());
        const int id = DatabaseAddFileAttachment(*vault, path, 1);
        TKeyvaleSqlStatement row(*vault,
                                 QStringLiteral("SELECT Filename, File FROM files WHERE FileID=?"));
        row.BindInt(1, id);
        ASSERT_TRUE(row.Step());
        EXPECT_EQ(row.Text(0), path);
        EXPECT_EQ(row.Blob(1), name.toUtf8());
    }
}

TEST_F(CategoryOperations, AFileThatCannotBeReadIsNotAttached)
{
    auto vault = OpenVault(NewVault(false));
    const QString folder = MakeTestFolder(QStringLiteral("bad"));
    for (const QString& path :
         {folder + QStringLiteral("/missing.bin"), folder, QStringLiteral("/proc/self/mem")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_ANY_THROW(DatabaseAddFileAttachment(*vault, path, 3));
    }
    // No failed attach leaves a row behind.
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM files")), 0);
}

TEST_F(CategoryOperations, DeletingAttachments)
{
    auto vault = OpenVault(NewVault(false));
    const QString path = MakeTestFolder(QStringLiteral("del")) + QStringLiteral("/a.txt");
    WriteWholeFile(path, QByteArray("abc"));
    const int a1 = DatabaseAddFileAttachment(*vault, path, 1);
    // Account 1 gets two attachments and account 2 gets two, so deleting one account's files must
    // leave the other account's files.
    DatabaseAddFileAttachment(*vault, path, 1);
    const int b1 = DatabaseAddFileAttachment(*vault, path, 2);
    const int b2 = DatabaseAddFileAttachment(*vault, path, 2);

    DatabaseDeleteFilesForAccount(*vault, 1);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM files WHERE AccountID=1")), 0);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM files WHERE AccountID=2")), 2);

    DatabaseDeleteFile(*vault, b1);
    DatabaseDeleteFile(*vault, a1); // already gone: nothing happens
    // With one row left, group_concat yields that single id, which must be b2. This shows that
    // deleting a1 again changed nothing and removed no other row.
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT group_concat(FileID) FROM files")), b2);
}

TEST_F(CategoryOperations, DeleteTableDropsOnlyPlainNamedTables)
{
    auto vault = OpenVault(NewVault(true));
    // DatabaseCreateAccountsTable makes a table named export that can then be dropped.
    DatabaseCreateAccountsTable(*vault, QStringLiteral("export"));
    DatabaseDeleteTable(*vault, QStringLiteral("export"));
    EXPECT_EQ(
        QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='export'")),
        0);
    EXPECT_NO_THROW(DatabaseDeleteTable(*vault, QStringLiteral("export"))); // missing: no error

    // Names with a semicolon, a space, a quote, an engine table name or no text at all are
    // rejected with std::invalid_argument.
    for (const QString& name :
         {QStringLiteral("accounts; DROP TABLE groups"), QStringLiteral("x ; DROP TABLE groups"),
          QStringLiteral("sqlite_master"), QStringLiteral("\"groups\""), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(DatabaseDeleteTable(*vault, name), std::invalid_argument);
    }
    // The sample accounts and all 14 categories are still there after the rejected names.
    EXPECT_EQ(DatabaseGroupGetCount(*vault, kcAllItems), 4);
    EXPECT_EQ(QueryInt(*vault, QStringLiteral("SELECT COUNT(*) FROM groups")), 14);
}

TEST_F(CategoryOperations, ARollbackUndoesEveryRowOfAMultiRowChange)
{
    auto vault = OpenVault(NewVault(true));
    try {
        TKeyvaleSqlTransaction transaction(*vault);
        // Moves category 14's three accounts into the Trash and deletes account 1's files, and
        // only then fails on a name containing a space.
        vault->Execute(QStringLiteral("UPDATE accounts SET GroupID=? WHERE GroupID=?"),
                       {qint64{kcTrash}, qint64{14}});
        DatabaseDeleteFilesForAccount(*vault, 1);
        DatabaseDeleteTable(*vault, QStringLiteral("bad name")); // fails half-way
        transaction.Commit();
    } catch (const std::exception&) {
    }
    // The transaction leaves scope without Commit, and both earlier changes must be undone:
    // category 14 keeps its three accounts and the Trash stays empty.
    EXPECT_EQ(DatabaseGroupGetCount(*vault, 14), 3);
    EXPECT_EQ(DatabaseGroupGetCount(*vault, kcTrash), 0);
}

namespace {

// The ids of a view as the engine orders them by title (ORDER BY … COLLATE NOCASE).
std::vector<int> EngineOrderByTitle(TKeyvaleSqlConnection& vault, int groupID, const QDateTime& now,
                                    bool ascending)
{
    // The oracle reuses the view's own condition and parameters, so it sees exactly the rows the
    // grid selects and differs only in how it orders them.
    const TKeyvaleAccountFilter filter = DatabaseGroupFilter(groupID, now);
    TKeyvaleSqlStatement engine(
        vault, QStringLiteral("SELECT AccountID FROM accounts WHERE ") + filter.Condition +
                   QStringLiteral(" ORDER BY Title COLLATE NOCASE ") +
                   (ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")));
    engine.BindAll(filter.Parameters);
    std::vector<int> ids;
    while (engine.Step())
        ids.push_back(static_cast<int>(engine.Int(0)));
    return ids;
}

} // namespace

// The grid's ids in the order the engine's ORDER BY … COLLATE NOCASE gives, for keys of every
// storage class: the engine is the oracle. Keys are distinct, so the order is fully defined.
TEST_F(CategoryOperations, GroupAccountIdsSortLikeTheEngine)
{
    auto vault = OpenVault(NewVault(false));
    TKeyvaleSqlTransaction transaction(*vault);
    // The keys cover text in mixed case, with accents, punctuation, a trailing space, digits and
    // the empty string, as well as integers, reals, blobs and NULL. This spreads them over every
    // storage class that the engine orders.
    const std::vector<TKeyvaleSqlValue> keys = {
        QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alphA2"),
        QStringLiteral("Zulu"), QStringLiteral("_under"), QStringLiteral("[bracket"),
        QStringLiteral("\u00e9clair"), QStringLiteral("\u00c9CLAIR2"), QStringLiteral("alp"),
        QStringLiteral(""), qint64{42}, qint64{-7}, 2.5, qint64{3}, -1e300,
        QByteArray("\x00\x01", 2), QByteArray("\xff"), QByteArray("A"), nullptr,
        QStringLiteral("Beta "), QStringLiteral("10"), QStringLiteral("9"),
        // Keys alike in their first eight bytes.
        QStringLiteral("Prefix12"), QStringLiteral("prefix12A"), QStringLiteral("PREFIX12b"),
        QStringLiteral("prefix12\u00e9"), QStringLiteral("prefix1"),
        QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07", 8),
        QByteArray("\x00\x01\x02\x03\x04\x05\x06\x07\x00", 9),
        QByteArray("\x00\x01\x02\x03\x04\x05\x06\x08", 8)};
    int seed = 0;
    for (const TKeyvaleSqlValue& key : keys) {
        // Spread over categories and the Trash, so the filter matters as well.
        const qint64 group = ++seed % 5 == 0 ? qint64{kcTrash} : qint64{1 + seed % 3};
        vault->Execute(QStringLiteral("INSERT INTO accounts(GroupID, Title) VALUES (?, ?)"),
                       {group, key});
    }
    transaction.Commit();

    const QDateTime now = KeyvaleNowDateTime();
    // Id 77 has no rows, so its view must come back empty rather than fail.
    for (const int id : std::initializer_list<int>{kcAllItems, kcTrash, 2, 77}) {
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << id << (ascending ? " asc" : " desc"));
            const std::vector<int> expected = EngineOrderByTitle(*vault, id, now, ascending);

            TKeyvaleGroupAccounts result;
            ASSERT_TRUE(DatabaseGroupAccountIDs(*vault, id, now, QStringLiteral("Title"), ascending,
                                                result));
            EXPECT_EQ(result.AccountIDs, expected);
            // TrashCount is the Trash's size whichever view is read.
            EXPECT_EQ(result.TrashCount, DatabaseGroupGetCount(*vault, kcTrash));
        }
    }
}

// A view large enough that its arrays grow past the heap: the same order as the engine's, for
// keys that share long beginnings.
TEST_F(CategoryOperations, GroupAccountIdsOfALargeViewSortLikeTheEngine)
{
    auto vault = OpenVault(NewVault(false));
    TKeyvaleSqlTransaction transaction(*vault);
    // One prepared insert is rebound and executed for each row.
    TKeyvaleSqlStatement insert(
        *vault, QStringLiteral("INSERT INTO accounts(GroupID, Title) VALUES (?, ?)"));
    const QStringList beginnings = {QStringLiteral("Account "), QStringLiteral("account x"),
                                    QStringLiteral("B"), QStringLiteral("\u00e9t\u00e9 ")};
    std::uint32_t random = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential step. Different bit ranges choose the beginning, a number from 0
        // to 999, and whether the row goes to the Trash.
        random = random * 1103515245u + 12345u;
        // Distinct keys (the number at the end), so the order is fully defined.
        const QString title = beginnings[static_cast<int>(random >> 16) % beginnings.size()] +
                              QString::number((random >> 8) % 1000) + QLatin1Char('-') +
                              QString::number(i);
        insert.BindInt(1, (random >> 4) % 7 == 0 ? kcTrash : 1);
        insert.BindText(2, title);
        insert.Execute();
    }
    transaction.Commit();

    const QDateTime now = KeyvaleNowDateTime();
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "asc" : "desc");
        const std::vector<int> expected = EngineOrderByTitle(*vault, kcAllItems, now, ascending);

        TKeyvaleGroupAccounts result;
        ASSERT_TRUE(DatabaseGroupAccountIDs(*vault, kcAllItems, now, QStringLiteral("Title"),
                                            ascending, result));
        // Roughly six rows in seven stay outside the Trash, so the view must hold more than 15,000
        // ids for the size to matter.
        EXPECT_GT(expected.size(), 15000u);
        EXPECT_EQ(result.AccountIDs, expected);
    }
}

TEST_F(CategoryOperations, GroupAccountIdsKeepTableOrderForEqualKeysAndRefuseOtherColumns)
{
    auto vault = OpenVault(NewVault(false));
    std::vector<int> inserted;
    for (const char* title : {"same", "SAME", "Same", "other"}) {
        vault->Execute(QStringLiteral("INSERT INTO accounts(GroupID, Title) VALUES (1, ?)"),
                       {QString::fromLatin1(title)});
        inserted.push_back(static_cast<int>(vault->LastInsertRowId()));
    }
    const QDateTime now = KeyvaleNowDateTime();
    TKeyvaleGroupAccounts result;
    ASSERT_TRUE(
        DatabaseGroupAccountIDs(*vault, kcAllItems, now, QStringLiteral("Title"), true, result));
    // Under NOCASE the three spellings of same are equal. Ascending puts other first and keeps the
    // equal keys in table order.
    EXPECT_EQ(result.AccountIDs,
              (std::vector<int>{inserted[3], inserted[0], inserted[1], inserted[2]}));
    ASSERT_TRUE(
        DatabaseGroupAccountIDs(*vault, kcAllItems, now, QStringLiteral("Title"), false, result));
    // Descending does not reverse the equal keys either: they stay in table order ahead of other.
    EXPECT_EQ(result.AccountIDs,
              (std::vector<int>{inserted[0], inserted[1], inserted[2], inserted[3]}));

    int polled = 0;
    // The callback returns true on its second call, which stops the read and makes the call return
    // false. polled must then be exactly 2, so the callback is not called again after stopping.
    EXPECT_FALSE(DatabaseGroupAccountIDs(*vault, kcAllItems, now, QStringLiteral("Title"), true,
                                         result, [&polled] { return ++polled == 2; }));
    EXPECT_EQ(polled, 2);
    // A sort column carrying extra SQL is rejected with std::invalid_argument.
    EXPECT_THROW(DatabaseGroupAccountIDs(*vault, kcAllItems, now,
                                         QStringLiteral("Title; DROP TABLE accounts"), true,
                                         result),
                 std::invalid_argument);
}
