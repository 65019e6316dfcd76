// The category tree follows the vault session by itself: the badges of the ids a write lists
// show the session's numbers, every badge when the write cannot tell which moved, and the
// categories written through the session appear in the tree without a command rebuilding it.

#include "EditorTestSupport.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialog>

namespace {

const QColor kFill(0xFF4F4F52); // a badge at rest
const QColor kUp(0xFF229BDA);   // the flash of a count that went up
const QColor kDown(0xFFE87272); // and of one that went down

// How often a model was reset while it lived.
class TResets
{
public:
    explicit TResets(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &FContext, [this] { ++Count; });
    }
    int Count = 0;

private:
    QObject FContext;
};

} // namespace

class CategoryTreeSessionTest : public BadgedEditorFixture
{
protected:
    QStandardItem* Item(int id) const { return window->Tree().GetGroupTreeItem(id); }
    QString Badge(int id) const { return Item(id)->data(GroupCountTextRole).toString(); }
    QColor Fill(int id) const { return Item(id)->data(GroupBadgeFillRole).value<QColor>(); }
    int Counted(int id) { return DatabaseGroupGetCounts(VaultFile(), {id}).front(); }
};

// The session's count of each listed id shows with the flash of its change; an id the update
// does not list keeps its badge even when the session's number for it differs. An update that
// cannot tell which counts moved shows all of the session's numbers, and when the session lost
// its counts the tree counts the vault again.
TEST_F(CategoryTreeSessionTest, AWriteShowsTheSessionsCountsOfTheIdsItLists)
{
    const int websites = Counted(kWebsites);
    const int banking = Counted(kBanking);
    const struct
    {
        const char* name;
        std::vector<int> listed; // the update's ids (empty: it cannot tell)
        bool countsLost;         // the session forgot its counts before the update
        int websitesShown;
        QColor websitesFill;
        int bankingShown;
        QColor bankingFill;
    } cases[] = {
        {"Websites listed", {kWebsites}, false, websites + 5, kUp, banking, kFill},
        {"Banking listed", {kBanking}, false, websites, kFill, banking - 1, kDown},
        {"both listed", {kWebsites, kBanking}, false, websites + 5, kUp, banking - 1, kDown},
        {"counts unknown to the update", {}, false, websites + 5, kUp, banking - 1, kDown},
        // Account 1 left Websites for Banking in the file, behind the session's back.
        {"counts lost by the session", {kWebsites}, true, websites - 1, kDown, banking + 1, kUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->Tree().DatabaseLoadGroups(kcAllItems);
        QAbstractItemModelTester tester(&TreeItems());
        ASSERT_EQ(Badge(kWebsites), QString::number(websites));
        ASSERT_EQ(Badge(kBanking), QString::number(banking));
        TKeyvaleVaultSession& session = window->Session();
        std::vector<int> ids = session.Categories().CountedGroupIDs();
        std::vector<int> counts;
        for (const int id : ids)
            counts.push_back(id == kWebsites  ? websites + 5
                             : id == kBanking ? banking - 1
                                              : session.Categories().GroupCount(id).value());
        session.Categories().SetGroupCounts(ids, counts);
        if (c.countsLost) {
            VaultFile().Execute(QStringLiteral("UPDATE accounts SET GroupID=? WHERE AccountID=1"),
                                {qint64{kBanking}});
            session.Categories().SetGroupCounts({}, {});
        }
        TKeyvaleAccountsUpdate update;
        update.Kind = TKeyvaleAccountsUpdate::TKind::Saved;
        update.CountedIDs = c.listed;
        update.CountChanges.assign(c.listed.size(), 0);

        Q_EMIT session.Accounts().AccountsUpdated(update);

        EXPECT_EQ(Badge(kWebsites), QString::number(c.websitesShown));
        EXPECT_EQ(Fill(kWebsites), c.websitesFill);
        EXPECT_EQ(Badge(kBanking), QString::number(c.bankingShown));
        EXPECT_EQ(Fill(kBanking), c.bankingFill);
        EXPECT_EQ(Badge(kcAllItems),
                  QString::number(session.Categories().GroupCount(kcAllItems).value()));
        if (c.countsLost)
            VaultFile().Execute(QStringLiteral("UPDATE accounts SET GroupID=? WHERE AccountID=1"),
                                {qint64{kWebsites}});
    }
}

// Categories added, renamed and deleted through the session show in the tree once the window's
// events have run, the selected item stays selected, and the grid is not read again for it.
TEST_F(CategoryTreeSessionTest, CategoriesWrittenThroughTheSessionShowInTheTree)
{
    SelectTreeItem(kWebsites);
    QAbstractItemModelTester tester(&TreeItems());
    const TResets gridResets(Accounts());
    TKeyvaleVaultSession& session = window->Session();

    const int travel = session.Categories().AddGroup(QStringLiteral("Travel"), -1);
    QCoreApplication::processEvents();
    ASSERT_NE(Item(travel), nullptr);
    EXPECT_EQ(Item(travel)->text(), QStringLiteral("Travel"));
    EXPECT_EQ(Badge(travel), QStringLiteral("0"));

    const int trips = session.Categories().AddGroup(QStringLiteral("Trips"), travel);
    QCoreApplication::processEvents();
    ASSERT_NE(Item(trips), nullptr);
    EXPECT_EQ(Item(trips)->parent(), Item(travel));

    session.Categories().EditGroup(travel, QStringLiteral("Journeys"), -1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Item(travel)->text(), QStringLiteral("Journeys"));

    session.Categories().DeleteGroup(travel);
    QCoreApplication::processEvents();
    EXPECT_EQ(Item(travel), nullptr);
    EXPECT_EQ(Item(trips), nullptr);

    EXPECT_EQ(CurrentTreeId(), kWebsites);
    EXPECT_EQ(tvGroups->selectionModel()->selectedIndexes(),
              QModelIndexList{Item(kWebsites)->index()});
    EXPECT_TRUE(Item(kWebsites)->font().bold()) << "the selection's styling";
    EXPECT_EQ(session.Categories().SelectedGroupID(), kWebsites);
    EXPECT_EQ(gridResets.Count, 0) << "the grid was read again";
    EXPECT_EQ(BadgesAndCounts().first, BadgesAndCounts().second);
}

// The Add Category command builds the tree once for the category it added, however the
// session's change of categories reaches the tree.
TEST_F(CategoryTreeSessionTest, TheAddCategoryCommandBuildsTheTreeOnce)
{
    SelectTreeItem(kWebsites);
    const TResets treeResets(TreeItems());
    user.RunDialog([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtGroupName")->setText(QStringLiteral("Travel"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });

    window->RunCommand(TKeyvaleCommand::GroupAdd);
    QCoreApplication::processEvents();

    EXPECT_TRUE(user.Done());
    ASSERT_EQ(TreeItems().itemFromIndex(tvGroups->currentIndex())->text(),
              QStringLiteral("Travel"));
    EXPECT_EQ(window->Session().Categories().SelectedGroupID(),
              tvGroups->currentIndex().data(GroupIdRole).toInt());
    EXPECT_EQ(treeResets.Count, 1);
}
