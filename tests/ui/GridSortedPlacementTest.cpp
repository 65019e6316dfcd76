// A new account's row put into a grid sorted by a header click lands where sorting every row
// again would put it: the texts compared without regard to case, rows with equal texts in the
// order they had, the new one after its equals; descending as well as ascending; empty texts
// before every other in ascending order.

#include "GridTestSupport.h"
#include "views/KeyvaleAccountsModel.h"

#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <vector>

namespace {

struct PlacementCase
{
    const char* Name;
    Qt::SortOrder Order;
    const char* Title; // the new account's
};

// Titles with equal texts in several cases and two empty ones, stored in this order (which is
// not their sorted order).
const char* const kStoredTitles[] = {"delta", "Alpha", "charlie", "",        "Bravo", "echo",
                                     "bravo", "",      "CHARLIE", "foxtrot", "BRAVO", "alpha"};

struct ShownRow
{
    int ID;
    QString Title;
};

std::vector<ShownRow> ShownRows(TKeyvaleAccountsModel& model)
{
    std::vector<ShownRow> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back({model.AccountIDAt(r), model.AccountAt(r)->Title});
    return rows;
}

std::vector<int> IDsOf(const std::vector<ShownRow>& rows)
{
    std::vector<int> ids;
    for (const ShownRow& row : rows)
        ids.push_back(row.ID);
    return ids;
}

} // namespace

TEST(GridSortedPlacementTest, ANewRowLandsWhereSortingEveryRowAgainPutsIt)
{
    const PlacementCase cases[] = {
        {"first", Qt::AscendingOrder, "aardvark"},
        {"last", Qt::AscendingOrder, "zulu"},
        {"middle", Qt::AscendingOrder, "cat"},
        {"equal to several, another case", Qt::AscendingOrder, "bRaVo"},
        {"equal to the first rows", Qt::AscendingOrder, "ALPHA"},
        {"equal to the last row", Qt::AscendingOrder, "Foxtrot"},
        {"empty title", Qt::AscendingOrder, ""},
        {"descending, first", Qt::DescendingOrder, "zulu"},
        {"descending, last", Qt::DescendingOrder, "aardvark"},
        {"descending, middle", Qt::DescendingOrder, "cat"},
        {"descending, equal to several", Qt::DescendingOrder, "charlie"},
        {"descending, empty title", Qt::DescendingOrder, ""},
    };
    // The rows change in the model only: one vault serves every case.
    GridTestVault vault;
    int largestID = 0;
    {
        TKeyvaleSqlTransaction adding(vault.Connection);
        for (const char* title : kStoredTitles)
            largestID = std::max(largestID, vault.AddSimple(QString::fromUtf8(title)));
        adding.Commit();
    }
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyvaleAccountsModel model;
        ItemModelContract contract(model);
        QTableView grid;
        model.SetColumns({afTitle});
        grid.setModel(&model);
        ConfigureAccountsGrid(grid);
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
        grid.sortByColumn(0, c.Order);
        const std::vector<ShownRow> before = ShownRows(model);
        ASSERT_EQ(before.size(), std::size(kStoredTitles));

        // Where a sort of every row puts it: the rows as they were with the new one at the end,
        // sorted again.
        TKeyvaleAccount added;
        added.AccountID = largestID + 1;
        added.Title = QString::fromUtf8(c.Title);
        added.GroupID = GridTestVault::kUnspecifiedGroup;
        std::vector<ShownRow> expected = before;
        expected.push_back({added.AccountID, added.Title});
        std::stable_sort(expected.begin(), expected.end(),
                         [&c](const ShownRow& a, const ShownRow& b) {
                             const int compared = a.Title.compare(b.Title, Qt::CaseInsensitive);
                             return c.Order == Qt::AscendingOrder ? compared < 0 : compared > 0;
                         });
        const auto expectedRow = static_cast<int>(
            std::find_if(expected.begin(), expected.end(),
                         [&](const ShownRow& row) { return row.ID == added.AccountID; }) -
            expected.begin());

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        EXPECT_EQ(model.PutAccount(added, QByteArray()), expectedRow);
        EXPECT_EQ(IDsOf(ShownRows(model)), IDsOf(expected));
        ASSERT_EQ(inserted.count(), 1);
        EXPECT_EQ(inserted.front().at(1).toInt(), expectedRow);
        EXPECT_EQ(model.RowOfAccountID(added.AccountID), expectedRow);

        // A header click that sorts every row in the same direction leaves them as they are.
        grid.sortByColumn(0, c.Order);
        EXPECT_EQ(IDsOf(ShownRows(model)), IDsOf(expected));
    }
}
