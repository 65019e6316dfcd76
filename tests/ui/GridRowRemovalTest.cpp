// Rows taken out of the accounts grid one at a time (as a delete or a move out of the view takes
// them) stay out whatever the grid does next: the fill reading the rows it had not reached, a
// search, a header sort, an account put back, or so many removals that the model tidies its
// rows. The grid's row header keeps one row's height for every row left.

#include "GridTestSupport.h"
#include "views/KeyvaleAccountsModel.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>
#include <functional>

namespace {

constexpr int kAccounts = 200; // more than a load reads before it returns
constexpr int kRowHeight = 40;

struct RemovalCase
{
    const char* Name;
    int EveryNth;   // every nth row from the top is removed, the bottom rows first
    bool FillFirst; // the fill has read every row before the removals
    // What the grid does after the removals.
    std::function<void(TKeyvaleAccountsModel&, QTableView&)> Then;
    const char* Search; // the search text in effect at the end
    bool SortedDescending;
    bool FirstRemovedPutBack;
};

} // namespace

TEST(GridRowRemovalTest, RemovedRowsStayOutWhateverTheGridDoesNext)
{
    const RemovalCase cases[] = {
        {"nothing", 3, false, {}, "", false, false},
        {"fill finished", 3, false, [](auto& model, auto&) { model.FinishFill(); }, "", false,
         false},
        {"search before the fill ended", 3, false,
         [](auto& model, auto&) { ASSERT_TRUE(model.SetSearchText(QStringLiteral("7"))); }, "7",
         false, false},
        {"search after the fill", 3, false,
         [](auto& model, auto&) {
             model.FinishFill();
             ASSERT_TRUE(model.SetSearchText(QStringLiteral("1")));
         },
         "1", false, false},
        {"header sort", 3, false,
         [](auto&, auto& grid) { grid.sortByColumn(0, Qt::DescendingOrder); }, "", true, false},
        {"first removed put back", 3, false, {}, "", false, true},
        {"most rows, tidied on the way", 1, true, {}, "", false, false},
    };
    // The rows change in the model only: one vault serves every case.
    GridTestVault vault;
    std::vector<int> ids; // in title order
    {
        TKeyvaleSqlTransaction adding(vault.Connection);
        for (int i = 0; i < kAccounts; ++i)
            ids.push_back(vault.AddSimple(QStringLiteral("acc%1").arg(i, 3, 10, QLatin1Char('0'))));
        adding.Commit();
    }
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyvaleAccountsModel model;
        ItemModelContract contract(model);
        QTableView grid;
        model.SetColumns({afTitle});
        grid.setModel(&model);
        ConfigureAccountsGrid(grid);
        ASSERT_TRUE(model.LoadAccounts(vault.Session, kcAllItems, QString(), true));
        ASSERT_TRUE(model.IsFilling());
        if (c.FillFirst)
            model.FinishFill();

        // From the bottom up, so each row removed is still where it was at the load; the
        // bottom rows were not read yet. With every row, one is left.
        std::vector<int> removed;
        for (int row = kAccounts - 1; row > 0; row -= c.EveryNth) {
            ASSERT_EQ(model.AccountIDAt(row), ids[static_cast<std::size_t>(row)]);
            removed.push_back(ids[static_cast<std::size_t>(row)]);
            model.RemoveAccountRow(row);
        }
        if (c.Then)
            c.Then(model, grid);
        if (c.FirstRemovedPutBack) {
            TKeyvaleAccount back;
            back.AccountID = removed.front();
            back.Title = QStringLiteral("acc%1").arg(kAccounts - 1);
            back.GroupID = GridTestVault::kUnspecifiedGroup;
            model.PutAccount(back, QByteArray());
            removed.erase(removed.begin());
        }
        model.FinishFill();

        std::vector<int> expected;
        for (int i = 0; i < kAccounts; ++i) {
            const int id = ids[static_cast<std::size_t>(i)];
            const QString title = QStringLiteral("acc%1").arg(i, 3, 10, QLatin1Char('0'));
            if (std::find(removed.begin(), removed.end(), id) == removed.end() &&
                title.contains(QString::fromLatin1(c.Search)))
                expected.push_back(id);
        }
        if (c.SortedDescending)
            std::reverse(expected.begin(), expected.end());
        std::vector<int> shown;
        for (int r = 0; r < model.rowCount(); ++r) {
            shown.push_back(model.AccountIDAt(r));
            EXPECT_EQ(model.RowOfAccountID(model.AccountIDAt(r)), r);
        }
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(model.LoadedCount(), kAccounts - static_cast<int>(removed.size()));
        for (const int id : removed)
            EXPECT_EQ(model.RowOfAccountID(id), -1) << id;
        // One header section of the same height for every row left.
        const QHeaderView& rows = *grid.verticalHeader();
        EXPECT_EQ(rows.count(), model.rowCount());
        EXPECT_EQ(rows.length(), kRowHeight * model.rowCount());
        if (model.rowCount() > 0) {
            EXPECT_EQ(rows.sectionPosition(model.rowCount() - 1),
                      kRowHeight * (model.rowCount() - 1));
        }
    }
}
