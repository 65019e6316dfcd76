// Accounts written through the vault session reach the window's views: a save, a copy, the
// favourite marks, a move to a category and a delete update their own rows and move the tree's
// badges without reading the view again; an import reads the tree and the grid anew.

#include "EditorTestSupport.h"
#include "commands/KeyvaleAccountCommands.h"
#include "views/KeyvaleDetailsView.h"

#include <QAbstractItemModelTester>
#include <QHash>

#include <functional>

namespace {

// What the grid and the tree did while it lived: resets of the grid, rows it gained and lost,
// and how often each tree item's badge text was set.
class TViewChanges
{
public:
    TViewChanges(QAbstractItemModel& grid, QAbstractItemModel& tree)
    {
        QObject::connect(&grid, &QAbstractItemModel::modelReset, &FContext, [this] { ++Resets; });
        QObject::connect(
            &grid, &QAbstractItemModel::rowsInserted, &FContext,
            [this](const QModelIndex&, int first, int last) { Inserted += last - first + 1; });
        QObject::connect(
            &grid, &QAbstractItemModel::rowsRemoved, &FContext,
            [this](const QModelIndex&, int first, int last) { Removed += last - first + 1; });
        QObject::connect(
            &tree, &QAbstractItemModel::dataChanged, &FContext,
            [this](const QModelIndex& from, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(GroupCountTextRole))
                    ++BadgeSets[from.data(GroupIdRole).toInt()];
            });
    }

    int Resets = 0;
    int Inserted = 0;
    int Removed = 0;
    QHash<int, int> BadgeSets;

private:
    QObject FContext;
};

} // namespace

class AccountsUpdateTest : public BadgedEditorFixture
{
public:
    TfrmKeyvaleMain& Window() const { return *window; }
    // The star of the details view clicked for the grid's selection.
    void ToggleFavorite()
    {
        window->Grid().CreatePropertyControlsIfNeeded();
        window->Grid().UpdateAccountsSelection();
        window->findChild<TKeyvaleDetailsView*>()->ToggleFavorite();
    }
    // The selection assigned to a category, as its item in the Assign menu does.
    void Assign(int groupID)
    {
        window->RunCommand(TKeyvaleCommand::AccountAssign, {QString(), groupID});
    }
    // The selection deleted, as the menu does; Yes to the question a delete for good asks.
    void Delete(bool forGood)
    {
        if (forGood)
            user.AnswerMessage(TModalResult::mrYes);
        window->RunCommand(TKeyvaleCommand::AccountDelete);
    }
};

// Each write changes only the rows it wrote (no reload of the grid, the model checked
// throughout), the badges equal a fresh count of the vault file, and no badge is set more than
// once.
TEST_F(AccountsUpdateTest, WritesInPlaceMoveOnlyTheirRowsAndEachBadgeOnce)
{
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET Favorite=1 WHERE AccountID IN (1,2)"));
    window->Tree().DatabaseLoadGroups(kcAllItems); // the badges count them
    const struct
    {
        const char* name;
        int view;
        int account; // selected first
        std::function<void(AccountsUpdateTest&)> write;
        int rowsGained; // negative: lost
        QString selectedTitle;
        // As after a load: no row selected, the first one current.
        bool noneSelected = false;
    } cases[] = {
        {"duplicate in its category", kWebsites, 2,
         [](AccountsUpdateTest& f) { DuplicateSelectedAccount(f.Window()); }, 1,
         QStringLiteral("Example Cloud Storage (Duplicate)")},
        {"note saved in All Items", kcAllItems, 3,
         [](AccountsUpdateTest& f) {
             f.Window().SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
             f.E<QPlainTextEdit>("memoAcctNote")->setPlainText(QStringLiteral("changed"));
             f.SaveButton()->click();
         },
         0, QStringLiteral("Example Support Center")},
        {"weakened and moved to the Trash from All Items", kcAllItems, 4,
         [](AccountsUpdateTest& f) {
             f.Window().SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
             f.Field("txtPassword")->setText(QStringLiteral("a"));
             f.E<QComboBox>("cboGroup")->setCurrentText(QStringLiteral("Trash"));
             f.SaveButton()->click();
         },
         -1, QString()},
        {"favourite set in a category", kWebsites, 3,
         [](AccountsUpdateTest& f) { f.ToggleFavorite(); }, 0,
         QStringLiteral("Example Support Center")},
        {"favourite cleared in the Favorites view", kcFavorites, 1,
         [](AccountsUpdateTest& f) { f.ToggleFavorite(); }, -1, QString()},
        {"moved to another category in All Items", kcAllItems, 5,
         [](AccountsUpdateTest& f) { f.Assign(kSoftwareLicenses); }, 0, QString(), true},
        {"moved out of the category shown", kWebsites, 2,
         [](AccountsUpdateTest& f) { f.Assign(kBanking); }, -1, QString(), true},
        {"deleted to the Trash from a category", kBanking, 2,
         [](AccountsUpdateTest& f) { f.Delete(false); }, -1, QString(), true},
        {"deleted for good from the Trash", kcTrash, 2,
         [](AccountsUpdateTest& f) { f.Delete(true); }, -1, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectTreeItem(c.view);
        ASSERT_TRUE(window->Grid().SelectAccountByID(c.account));
        const int rows = Accounts().rowCount();
        QAbstractItemModelTester tester(&Accounts());
        const TViewChanges changes(Accounts(), TreeItems());

        c.write(*this);

        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
        EXPECT_EQ(changes.Resets, 0) << "the grid was read again";
        EXPECT_EQ(Accounts().rowCount(), rows + c.rowsGained);
        EXPECT_EQ(changes.Inserted - changes.Removed, c.rowsGained);
        if (!c.selectedTitle.isEmpty()) {
            ASSERT_NE(window->Grid().GetSelectedAccount(), nullptr);
            EXPECT_EQ(window->Grid().GetSelectedAccount()->Title, c.selectedTitle);
        }
        if (c.noneSelected) {
            EXPECT_EQ(window->Grid().GetSelectedRowCount(), 0);
            EXPECT_EQ(Find<QTableView>("gridAccounts")->currentIndex().row(),
                      Accounts().rowCount() > 0 ? 0 : -1);
        }
        const auto [shown, counted] = BadgesAndCounts();
        EXPECT_EQ(shown, counted);
        for (auto set = changes.BadgeSets.begin(); set != changes.BadgeSets.end(); ++set)
            EXPECT_LE(set.value(), 1) << "badge of " << set.key();
    }
    EXPECT_EQ(Stored(3)->Favorite, true);
    EXPECT_EQ(Stored(1)->Favorite, false);
}

// A mark that cannot be written leaves the vault, the grid's account, the star and the badges
// as they were, and the user is told.
TEST_F(AccountsUpdateTest, AFavouriteThatCannotBeWrittenChangesNothing)
{
    VaultFile().Execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF Favorite ON accounts WHEN "
                       "NEW.AccountID=2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    SelectTreeItem(kWebsites);
    auto* grid = Find<QTableView>("gridAccounts");
    grid->selectAll();
    ASSERT_EQ(window->Grid().GetSelectedRowCount(), 3);
    const auto before = BadgesAndCounts();
    user.AnswerMessage(TModalResult::mrOk);

    ToggleFavorite();

    EXPECT_TRUE(user.Done());
    for (TKeyvaleAccount* account : window->Grid().GetSelectedAccounts()) {
        EXPECT_FALSE(account->Favorite) << account->AccountID;
        EXPECT_FALSE(Stored(account->AccountID)->Favorite) << account->AccountID;
    }
    EXPECT_EQ(BadgesAndCounts(), before);
}
