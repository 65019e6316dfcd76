// The grid, the tree and the details view follow the vault session by themselves, each from the
// session and what its signal tells, never from what another of them set on hearing the same
// signal: connected to the session in another order, they show the same screen after each
// write a user makes.

#include "EditorTestSupport.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvaleDetailsView.h"
#include "views/KeyvaleGridPane.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDialog>
#include <QFile>

#include <array>
#include <functional>

namespace {

// What the window shows of the open vault.
struct TScreen
{
    QStringList Grid;     // the rows' titles, top to bottom
    QStringList Selected; // the selected rows' titles
    QString Current;      // the current row's title
    QStringList Tree;     // each item as "name count", in display order
    QString TreeCurrent;  // the tree's current item
    QStringList Details;  // the details' rows shown, as "caption: value"
    QString Note;         // the notes panel
};

// The four followers of the session's changes in the window, in the order they are connected to
// it when the window is built.
enum TFollower
{
    GridModel,
    Details,
    GridPane,
    Tree
};
using TOrder = std::array<TFollower, 4>;

} // namespace

class ViewsFollowInAnyOrderTest : public BadgedEditorFixture
{
public:
    // Opens a copy of the vault in a new window, its followers connected in that order.
    void OpenWithFollowers(const QString& vault, const TOrder& order)
    {
        NewWindow();
        Start({vault});
        Unlock(UsableVaultPassword());
        EnsureKeyValeAppSettings().ShowGroupCounts = true;
        EnsureKeyValeAppSettings().DeleteToBin = true;
        window->Tree().DatabaseLoadGroups(kcAllItems);

        TKeyvaleGridPane& pane = window->Grid();
        TKeyvaleAccountsModel& model = *pane.AccountsModel();
        TKeyvaleDetailsView& details = *pane.DetailsView();
        TKeyvaleCategoryTree& tree = window->Tree();
        const std::array<QObject*, 4> receivers = {&model, &details, &pane, &tree};
        const std::array<std::function<void()>, 4> follow = {
            [&model] { model.FollowSession(); }, [&details] { details.FollowSession(); },
            [&pane] { pane.FollowSession(); }, [&tree] { tree.FollowSession(); }};
        for (QObject* receiver : receivers)
            QObject::disconnect(&window->Session(), nullptr, receiver, nullptr);
        for (const TFollower follower : order)
            follow[follower]();
    }

    // Shows the tree item's accounts with the account of that title selected and current, its
    // details shown.
    void Select(int groupID, const QString& title)
    {
        SelectAccounts(groupID, {title});
        window->Grid().DoAccountSelection();
    }

    void ToggleFavorite()
    {
        window->Grid().CreatePropertyControlsIfNeeded();
        window->Grid().DetailsView()->ToggleFavorite();
    }

    TScreen Screen() const
    {
        TScreen screen;
        const TKeyvaleAccountsModel& model = Accounts();
        screen.Grid = GridTitles();
        for (const QModelIndex& row : gridAccounts->selectionModel()->selectedRows())
            screen.Selected << model.AccountAt(row.row())->Title;
        screen.Selected.sort();
        const QModelIndex current = gridAccounts->currentIndex();
        if (current.isValid())
            screen.Current = model.AccountAt(current.row())->Title;
        for (const QStandardItem* item : KeyvaleTreeItemsInOrder(TreeItems()))
            screen.Tree << item->text() + QLatin1Char(' ') +
                               item->data(GroupCountTextRole).toString();
        screen.TreeCurrent = tvGroups->currentIndex().data().toString();
        for (const TBFPropertyValue* row : window->Grid().DetailsView()->VisibleRows())
            screen.Details << row->PropertyText() + QStringLiteral(": ") + row->ValueText();
        screen.Note = memoNote->toPlainText();
        return screen;
    }
};

TEST_F(ViewsFollowInAnyOrderTest, WritesShowTheSameScreenWhateverOrderTheViewsHearOfThem)
{
    const QString cloud = QStringLiteral("Example Cloud Storage");
    const QString support = QStringLiteral("Example Support Center");
    const QString forum = QStringLiteral("Example Community Forum");
    const QString copy = cloud + QStringLiteral(" (Duplicate)");
    const struct
    {
        const char* Name;
        std::function<void()> Write;
        QStringList Selected; // what the grid selects after the write
        QString TreeCurrent;
    } steps[] = {
        {"an account added in a category",
         [&] {
             Select(kWebsites, cloud);
             window->RunCommand(TKeyvaleCommand::AccountAdd);
             Field("txtTitle")->setText(QStringLiteral("Added here"));
             Save();
         },
         {QStringLiteral("Added here")},
         QStringLiteral("Websites")},
        {"an account duplicated",
         [&] {
             Select(kWebsites, cloud);
             window->RunCommand(TKeyvaleCommand::AccountDuplicate);
         },
         {copy},
         QStringLiteral("Websites")},
        {"an account deleted to the Trash",
         [&] {
             Select(kWebsites, forum);
             window->RunCommand(TKeyvaleCommand::AccountDelete);
         },
         {},
         QStringLiteral("Websites")},
        {"an account moved to another category",
         [&] {
             Select(kWebsites, support);
             window->RunCommand(TKeyvaleCommand::AccountAssign, {QString(), kBanking});
         },
         {},
         QStringLiteral("Websites")},
        {"a favourite mark set",
         [&] {
             Select(kWebsites, copy);
             ToggleFavorite();
         },
         {copy},
         QStringLiteral("Websites")},
        {"a favourite mark cleared in the Favorites view",
         [&] {
             Select(kcFavorites, copy);
             ToggleFavorite();
         },
         {},
         QStringLiteral("Favorites")},
        {"the Trash emptied while shown",
         [&] {
             Select(kcTrash, forum);
             user.AnswerMessage(TModalResult::mrYes);
             window->RunCommand(TKeyvaleCommand::DBEmptyTrash);
         },
         {},
         QStringLiteral("Trash")},
        {"a category added",
         [&] {
             Select(kWebsites, cloud);
             user.RunDialog([](QDialog& dialog) {
                 Child<QLineEdit>(dialog, "txtGroupName")->setText(QStringLiteral("Travel"));
                 Child<QPushButton>(dialog, "btnOk")->click();
             });
             window->RunCommand(TKeyvaleCommand::GroupAdd);
         },
         {},
         QStringLiteral("Travel")},
        {"a category with an account deleted",
         [&] {
             Select(kBanking, support);
             user.AnswerMessage(TModalResult::mrYes);
             window->RunCommand(TKeyvaleCommand::GroupDelete);
         },
         {},
         QStringLiteral("All Items")},
    };
    const TOrder orders[] = {
        {GridModel, Details, GridPane, Tree},
        {Tree, GridPane, Details, GridModel},
        {GridPane, Tree, GridModel, Details},
    };

    // Every order starts from a copy of the same vault, at the same time of day.
    const QDateTime now(QDate(2026, 3, 14), QTime(9, 26, 53));
    SetKeyvaleClock([now] { return now; });
    window->DatabaseClose();
    std::vector<QString> copies;
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        copies.push_back(MakeTestFolder(QStringLiteral("order")) + QStringLiteral("/Vault.kvd"));
        ASSERT_TRUE(QFile::copy(sampleVault, copies.back()));
    }

    std::vector<std::vector<TScreen>> screens(std::size(orders));
    for (std::size_t o = 0; o < std::size(orders); ++o) {
        SCOPED_TRACE(testing::Message() << "order " << o);
        OpenWithFollowers(copies[o], orders[o]);
        QAbstractItemModelTester gridContract(&Accounts());
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Name);
            step.Write();
            QCoreApplication::processEvents();
            EXPECT_TRUE(user.Done());
            ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
            const TScreen screen = Screen();
            EXPECT_EQ(screen.Selected, step.Selected);
            EXPECT_EQ(screen.TreeCurrent, step.TreeCurrent);
            const auto [badges, counted] = BadgesAndCounts();
            EXPECT_EQ(badges, counted);
            screens[o].push_back(screen);
        }
        window->DatabaseClose();
    }

    for (std::size_t o = 1; o < std::size(orders); ++o) {
        for (std::size_t s = 0; s < std::size(steps); ++s) {
            SCOPED_TRACE(testing::Message() << "order " << o << ", " << steps[s].Name);
            const TScreen& expected = screens[0][s];
            const TScreen& shown = screens[o][s];
            EXPECT_EQ(shown.Grid, expected.Grid);
            EXPECT_EQ(shown.Selected, expected.Selected);
            EXPECT_EQ(shown.Current, expected.Current);
            EXPECT_EQ(shown.Tree, expected.Tree);
            EXPECT_EQ(shown.TreeCurrent, expected.TreeCurrent);
            EXPECT_EQ(shown.Details, expected.Details);
            EXPECT_EQ(shown.Note, expected.Note);
        }
    }
}
