#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "VaultTestSupport.h"

#include <QDateTime>

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A vault whose accounts are stored in the reverse of their title order, so table order and
// display order (by title) differ everywhere: display row i is the title TitleOf(i), stored
// as the (kCount - i)-th row.
class AccountRowSourceTest : public ::testing::Test
{
protected:
    static constexpr int kCount = 100;
    static constexpr std::size_t kCheck = TKeyvaleAccountRowSource::RowsPerBudgetCheck;

    void SetUp() override
    {
        path = NewVault(false);
        vault = OpenVault(path);
        TKeyvaleSqlTransaction transaction(*vault);
        for (int i = kCount - 1; i >= 0; --i) {
            TKeyvaleAccount account;
            account.Title = TitleOf(i);
            account.GroupID = 1;
            account.Note = QStringLiteral("note %1").arg(i);
            TKeyvaleSqlRecord record;
            DatabaseAssignAccountToRecord(record, account);
            if (i == 3)
                record.SetValue(QStringLiteral("FavIcon"), QByteArray("icon bytes"));
            ids[i] = static_cast<int>(SqlInsertRecord(*vault, QStringLiteral("accounts"), record));
        }
        transaction.Commit();
    }

    static QString TitleOf(int index)
    {
        return QStringLiteral("Account %1").arg(index, 3, 10, QLatin1Char('0'));
    }

    // Ascending: display row i is TitleOf(i); descending: display order is table order.
    void Open(bool ascending = true)
    {
        ASSERT_TRUE(source.Prepare(*vault, kcAllItems, QDateTime::currentDateTime(),
                                   QStringLiteral("Title"), ascending));
        source.Switch();
        ASSERT_EQ(source.Count(), static_cast<std::size_t>(kCount));
    }

    // The display rows read so far.
    std::set<std::size_t> ReadRows() const
    {
        std::set<std::size_t> read;
        for (std::size_t i = 0; i < source.Count(); ++i) {
            if (source.IsRead(i))
                read.insert(i);
        }
        return read;
    }

    // The display rows [from, to).
    static std::set<std::size_t> Range(std::size_t from, std::size_t to)
    {
        std::set<std::size_t> rows;
        for (std::size_t i = from; i < to; ++i)
            rows.insert(i);
        return rows;
    }

    QString path;
    std::unique_ptr<TKeyvaleSqlConnection> vault;
    TKeyvaleAccountRowSource source;
    int ids[kCount] = {};
};

// A budget that lasts for checks questions and is used up from then on.
TKeyvaleAccountRowSource::TOverBudget BudgetOf(int checks)
{
    return [left = checks]() mutable { return left-- <= 0; };
}

} // namespace

TEST_F(AccountRowSourceTest, TheIdsComeFirstInDisplayOrderAndNoAccountIsRead)
{
    Open();
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(source.AccountIDAt(static_cast<std::size_t>(i)), ids[i]) << i;
    EXPECT_TRUE(ReadRows().empty());
    EXPECT_TRUE(source.IsReading());
    EXPECT_EQ(source.Passed(), 0u);
    EXPECT_EQ(source.TrashCount(), 0);

    // One row on demand, far from the first ones: that row only.
    const TKeyvaleAccountRow& row = source.Row(kCount - 1);
    ASSERT_NE(row.Account, nullptr);
    EXPECT_EQ(row.Account->Title, TitleOf(kCount - 1));
    EXPECT_EQ(row.Account->AccountID, ids[kCount - 1]);
    EXPECT_EQ(ReadRows(), Range(kCount - 1, kCount));
}

TEST_F(AccountRowSourceTest, ASliceKeepsToItsBudgetCountedInRows)
{
    const struct Case
    {
        const char* Name;
        bool InDisplayOrder;
        std::size_t MinRows;
        int Checks; // questions the budget answers with "go on"
        std::size_t Passed;
        std::set<std::size_t> Read;
    } cases[] = {
        // The first rows whatever the budget, then a budget check's worth of rows per answer.
        {"display order, budget used up", true, 5, 0, 5 + kCheck, Range(0, 5 + kCheck)},
        {"display order, two answers", true, 5, 2, 5 + 3 * kCheck, Range(0, 5 + 3 * kCheck)},
        {"display order, no first rows", true, 0, 0, kCheck, Range(0, kCheck)},
        // In table order the rows stored first are the last ones shown; none of them passes.
        {"table order, budget used up", false, 5, 0, 5,
         [] {
             std::set<std::size_t> rows = Range(0, 5);
             for (std::size_t i = kCount - kCheck; i < kCount; ++i)
                 rows.insert(i);
             return rows;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open();
        std::vector<std::size_t> passed;
        source.ReadSlice(c.MinRows, BudgetOf(c.Checks), c.InDisplayOrder,
                         [&passed](std::size_t index) { passed.push_back(index); });
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < c.Passed; ++i)
            expected.push_back(i);
        EXPECT_EQ(passed, expected);
        EXPECT_EQ(source.Passed(), c.Passed);
        EXPECT_EQ(ReadRows(), c.Read);
        EXPECT_TRUE(source.IsReading());
    }
}

TEST_F(AccountRowSourceTest, SlicesPassEveryRowOnceInDisplayOrderAndReadItFully)
{
    // The ids as a vault has them, then far apart, then below zero: the table order reading
    // finds the rows of each.
    const char* const layouts[] = {nullptr, "UPDATE accounts SET AccountID = AccountID * 1000003",
                                   "UPDATE accounts SET AccountID = -AccountID"};
    for (const char* layout : layouts) {
        if (layout != nullptr)
            vault->Execute(QString::fromLatin1(layout));
        for (const bool inDisplayOrder : {true, false}) {
            SCOPED_TRACE(std::string(layout != nullptr ? layout : "as stored") +
                         (inDisplayOrder ? ", display order" : ", table order"));
            Open();
            std::vector<std::size_t> passed;
            int slices = 0;
            while (source.IsReading() && slices < 10 * kCount) {
                source.ReadSlice(1, BudgetOf(0), inDisplayOrder,
                                 [&passed](std::size_t index) { passed.push_back(index); });
                ++slices;
            }
            ASSERT_FALSE(source.IsReading());
            EXPECT_GT(slices, 1);
            ASSERT_EQ(passed.size(), static_cast<std::size_t>(kCount));
            for (std::size_t i = 0; i < passed.size(); ++i) {
                EXPECT_EQ(passed[i], i);
                const TKeyvaleAccountRow& row = source.Row(i);
                ASSERT_TRUE(source.IsRead(i));
                EXPECT_EQ(row.Account->Title, TitleOf(static_cast<int>(i)));
                EXPECT_EQ(row.Account->Note, QStringLiteral("note %1").arg(i));
                EXPECT_EQ(row.FavIcon, i == 3 ? QByteArray("icon bytes") : QByteArray());
            }
        }
    }
}

TEST_F(AccountRowSourceTest, RowsDeletedAfterTheIdsWereReadStayEmpty)
{
    for (const bool inDisplayOrder : {true, false}) {
        SCOPED_TRACE(inDisplayOrder);
        SetUp(); // a fresh vault: the deletions below are for this round only
        Open();
        source.Row(0);
        for (const int gone : {0, 50, kCount - 1})
            vault->Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=?"),
                           {qint64{ids[gone]}});
        source.ReadSlice(0, {}, inDisplayOrder); // no budget: to the end
        ASSERT_FALSE(source.IsReading());
        for (int i = 0; i < kCount; ++i) {
            const TKeyvaleAccount& account = *source.Row(static_cast<std::size_t>(i)).Account;
            EXPECT_EQ(account.AccountID, ids[i]);
            // Read before its deletion, the first row keeps what it read.
            const bool empty = i == 50 || i == kCount - 1;
            EXPECT_EQ(account.Title, empty ? QString() : TitleOf(i)) << i;
        }
    }
}

TEST_F(AccountRowSourceTest, AClosedVaultLeavesTheRowsNotReadYetEmpty)
{
    Open();
    source.ReadSlice(10, BudgetOf(0), true);
    vault->Close();
    source.ReadSlice(10, BudgetOf(0), false);
    EXPECT_EQ(source.Row(5).Account->Title, TitleOf(5));
    EXPECT_EQ(source.Row(60).Account->Title, QString());
    EXPECT_EQ(source.Row(60).Account->AccountID, ids[60]);
    source.ReadAll();
    EXPECT_FALSE(source.IsReading());
    EXPECT_EQ(ReadRows(), Range(0, kCount));
}

TEST_F(AccountRowSourceTest, RemovedAndReorderedRows)
{
    Open();
    std::vector<int> passedIds;
    const auto pass = [&](std::size_t index) { passedIds.push_back(source.AccountIDAt(index)); };
    // Three rows passed, and reading in table order has begun, so it must find the moved rows
    // again.
    source.ReadSlice(3, BudgetOf(0), false, pass);
    source.Remove(0);          // a passed row
    source.Remove(kCount - 2); // the last row, read in table order already
    source.Remove(40);         // a row not read yet; display row 41 before
    source.ReadAll(pass);
    ASSERT_EQ(source.Count(), static_cast<std::size_t>(kCount - 3));
    std::vector<int> shown;
    for (std::size_t i = 0; i < source.Count(); ++i)
        shown.push_back(source.AccountIDAt(i));
    std::vector<int> expected(ids + 1, ids + kCount - 1);
    expected.erase(expected.begin() + 40);
    EXPECT_EQ(shown, expected);
    for (std::size_t i = 0; i < source.Count(); ++i)
        EXPECT_EQ(source.Row(i).Account->AccountID, shown[i]);
    // Every row still in the view was passed once, in display order.
    std::vector<int> expectedPassed = {ids[0]};
    expectedPassed.insert(expectedPassed.end(), shown.begin(), shown.end());
    EXPECT_EQ(passedIds, expectedPassed);

    // A new order takes the accounts with their rows; unpassed rows are read first.
    Open();
    source.ReadSlice(0, BudgetOf(0), true);
    std::vector<std::size_t> reversed;
    for (std::size_t i = source.Count(); i-- > 0;)
        reversed.push_back(i);
    source.Reorder(reversed);
    EXPECT_FALSE(source.IsReading());
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(source.Row(static_cast<std::size_t>(i)).Account->Title, TitleOf(kCount - 1 - i));
}

TEST_F(AccountRowSourceTest, RowsRemovedDuringReadingInTableOrderKeepTheirOwnAccounts)
{
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending);
        Open(ascending);
        source.ReadSlice(0, BudgetOf(0), false);
        source.Remove(0);
        source.Remove(20);
        source.ReadSlice(0, BudgetOf(1), false);
        source.Remove(30);
        source.ReadAll();
        ASSERT_EQ(source.Count(), static_cast<std::size_t>(kCount - 3));
        for (std::size_t i = 0; i < source.Count(); ++i) {
            const TKeyvaleAccount& account = *source.Row(i).Account;
            const int id = source.AccountIDAt(i);
            EXPECT_EQ(account.AccountID, id) << i;
            const int title = static_cast<int>(std::find(ids, ids + kCount, id) - ids);
            EXPECT_EQ(account.Title, TitleOf(title)) << i;
        }
    }
}

TEST_F(AccountRowSourceTest, SeveralRowsReadTogether)
{
    Open();
    source.ReadRows({7, 93, 7, 500, 42});
    EXPECT_EQ(ReadRows(), (std::set<std::size_t>{7, 42, 93}));
    EXPECT_EQ(source.Row(93).Account->Title, TitleOf(93));
}

// The ids read on another thread through another connection of the vault make the same view as
// a load that reads them itself: the same rows in the same order, the same counts, and every row
// read through the source's own connection.
TEST_F(AccountRowSourceTest, IdsReadElsewhereMakeTheSameViewAsALoadThatReadsThem)
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<int> counted{kcAllItems, 1, kcTrash};
    const struct
    {
        const char* Name;
        bool Ascending;
    } cases[] = {{"ascending", true}, {"descending", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyvaleViewIDs view;
        view.GroupID = kcAllItems;
        view.Now = now;
        view.OrderColumn = QStringLiteral("Title");
        view.Ascending = c.Ascending;
        view.CountedGroupIDs = counted;
        bool read = false;
        std::thread([&] {
            const std::unique_ptr<TKeyvaleSqlConnection> other = OpenVault(path);
            read = view.Read(*other);
        }).join();
        ASSERT_TRUE(read);

        TKeyvaleAccountRowSource itself;
        ASSERT_TRUE(itself.Prepare(*vault, kcAllItems, now, QStringLiteral("Title"), c.Ascending,
                                   {}, counted));
        itself.Switch();
        source.Prepare(*vault, std::move(view));
        source.Switch();
        ASSERT_EQ(source.Count(), itself.Count());
        EXPECT_EQ(source.GroupCounts(), itself.GroupCounts());
        EXPECT_EQ(source.GroupCounts(), (std::vector<int>{kCount, kCount, 0}));
        EXPECT_EQ(source.TrashCount(), itself.TrashCount());
        source.ReadAll();
        for (std::size_t i = 0; i < source.Count(); ++i) {
            ASSERT_EQ(source.AccountIDAt(i), itself.AccountIDAt(i)) << i;
            EXPECT_EQ(source.Row(i).Account->Title, itself.Row(i).Account->Title) << i;
        }
        EXPECT_EQ(source.Row(0).Account->Title, TitleOf(c.Ascending ? 0 : kCount - 1));
    }
}

TEST_F(AccountRowSourceTest, ACancelledPrepareKeepsTheRowsInHand)
{
    Open();
    source.Row(1);
    int asked = 0;
    EXPECT_FALSE(source.Prepare(*vault, 1, QDateTime::currentDateTime(), QStringLiteral("Title"),
                                true, [&asked] { return ++asked >= 3; }));
    source.Switch(); // nothing prepared: nothing changes
    EXPECT_EQ(source.Count(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(source.Row(1).Account->Title, TitleOf(1));
    EXPECT_TRUE(source.IsReading());
}

TEST_F(AccountRowSourceTest, EarlierViewsAreFreedASliceAtATime)
{
    Open();
    source.ReadAll();
    EXPECT_FALSE(source.HasSetAside());
    Open(); // the first view is set aside
    source.Close();
    EXPECT_EQ(source.Count(), 0u);
    EXPECT_FALSE(source.IsReading());
    ASSERT_TRUE(source.HasSetAside());
    // Two views of kCount rows; a used-up budget frees only a few rows per slice.
    int slices = 0;
    while (source.FreeSetAside(BudgetOf(0)))
        ++slices;
    EXPECT_FALSE(source.HasSetAside());
    EXPECT_GE(slices, 2 * kCount / 16);
    // A budget that never runs out frees everything at once.
    Open();
    Open();
    EXPECT_FALSE(source.FreeSetAside({}));
    EXPECT_FALSE(source.HasSetAside());
}
