// The category tree: order and ids, count badges and their flash, selection and reselection,
// keys, the pop-up's selection and the error report.

#include "MainWindowTestSupport.h"

#include <QAccessible>
#include <QTimer>
#include <QTreeView>
#include <QVariantAnimation>

#include <functional>
#include <string>

namespace {

const QColor kFill(0xFF4F4F52);
const QColor kUp(0xFF229BDA);
const QColor kDown(0xFFE87272);

// Builds the expected rows from (text, id, depth) triples, turning each UTF-8 literal into a
// QString so the list compares with what TreeRows returns.
std::vector<TTreeRow> Rows(std::initializer_list<std::tuple<const char*, int, int>> rows)
{
    std::vector<TTreeRow> result;
    for (const auto& [text, id, depth] : rows)
        result.push_back({QString::fromUtf8(text), id, depth});
    return result;
}

// Reads the badge colour the tree keeps in the item's GroupBadgeFillRole; an item with nothing in
// that role gives a default QColor, which equals none of the three constants.
QColor Fill(const QStandardItem* item)
{
    return item->data(GroupBadgeFillRole).value<QColor>();
}

// The badge's text as the item holds it in GroupCountTextRole; with counts hidden it is an empty
// string.
QString Badge(const QStandardItem* item)
{
    return item->data(GroupCountTextRole).toString();
}

} // namespace

class CategoryTreeTest : public MainWindowFixture
{
protected:
    // Adds categories to a vault before it is opened; returns their ids in order.
    std::vector<int> AddCategories(const QString& path,
                                   const std::vector<std::pair<QString, int>>& categories)
    {
        // The vault file is opened here with the test password, before the window opens it.
        const std::unique_ptr<TKeyvaleSqlConnection> connection =
            OpenVaultFile(path, UsableVaultPassword());
        std::vector<int> ids;
        for (const auto& [name, parent] : categories) {
            // Parents of 1000 and up point into the ids already added: Kittens with 1001 takes
            // ids[1], the id Cats was given. An entry may only name an earlier entry, since ids is
            // indexed without a check. Smaller values are passed on unchanged.
            const int resolvedParent =
                parent >= 1000 ? ids[static_cast<size_t>(parent - 1000)] : parent;
            // Each new id is pushed in list order, so ids[i] belongs to the i-th entry of
            // categories.
            ids.push_back(DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *connection, name, 0,
                                              resolvedParent));
        }
        return ids;
    }

    QStandardItem* Item(int id) { return window->Tree().GetGroupTreeItem(id); }

    // Jumps every running flash to its last frame by setting its time to its duration. The tests
    // can then read the resting fill without waiting on the animations' timers. The flashes are
    // found as QVariantAnimation children of the tree's model.
    void FinishFlashes()
    {
        for (QVariantAnimation* animation : TreeItems().findChildren<QVariantAnimation*>())
            animation->setCurrentTime(animation->duration());
    }
};

TEST_F(CategoryTreeTest, NewVaultShowsViewsCategoriesUnspecifiedAndChecksInOrder)
{
    OpenVault(MakeVault());
    EXPECT_EQ(TreeRows(TreeItems()), Rows({{"All Items", -1, 0},
                                           {"Favorites", -4, 0},
                                           {"Trash", -3, 0},
                                           {"Affiliates", 2, 0},
                                           {"Banking", 3, 0},
                                           {"Credit Cards", 4, 0},
                                           {"Driver Licenses", 5, 0},
                                           {"Email Accounts", 6, 0},
                                           {"Forums", 7, 0},
                                           {"Identities", 8, 0},
                                           {"Passports", 10, 0},
                                           {"Passwords", 9, 0},
                                           {"Social Networks", 11, 0},
                                           {"Social Security Numbers", 12, 0},
                                           {"Software Licenses", 13, 0},
                                           {"Websites", 14, 0},
                                           {"Unspecified", 1, 0},
                                           {"Very Weak Passwords", -8, 0},
                                           {"Weak Passwords", -7, 0},
                                           {"Passwords 6-12 months old", -6, 0},
                                           {"Passwords 1+ years old", -5, 0}}));
    // The section labels are not rows. They are text in roles of their neighbours: "Categories"
    // below Trash, "Security Checks" above Very Weak Passwords.
    EXPECT_EQ(Item(kcTrash)->data(GroupSectionBelowRole).toString(), QStringLiteral("Categories"));
    EXPECT_EQ(Item(kcVeryWeak)->data(GroupSectionAboveRole).toString(),
              QStringLiteral("Security Checks"));
    // Id -2 lies between the ids of Trash and Very Weak Passwords, yet no item has it.
    EXPECT_EQ(Item(-2), nullptr);
    // Groups holds the 14 categories with ids 1 to 14, in the tree's order, with Unspecified last
    // rather than in its alphabetical place.
    ASSERT_EQ(window->Groups().size(), 14u);
    EXPECT_EQ(window->Groups().front()->GroupName, QStringLiteral("Affiliates"));
    EXPECT_EQ(window->Groups().back()->GroupName, QStringLiteral("Unspecified"));

    // All Items is selected and bold, its accounts in the grid; the rest plain.
    EXPECT_EQ(CurrentTreeId(), kcAllItems);
    EXPECT_EQ(window->SelectedGroupID(), kcAllItems);
    // The sample vault's four accounts.
    EXPECT_EQ(Accounts().rowCount(), 4);
    EXPECT_TRUE(Item(kcAllItems)->font().bold());
    EXPECT_FALSE(Item(3)->font().bold());

    // Once loaded, the tree answers the user: a click on an item shows its accounts.
    EXPECT_TRUE(tvGroups->isEnabled());
    // Id 13 is Software Licenses, whose single sample account shows alone in the grid.
    SelectTreeItem(13);
    EXPECT_EQ(GridTitles(), QStringList{QStringLiteral("Example Software Applications")});
}

TEST_F(CategoryTreeTest, ChildrenOrphansAndGrandchildrenFindTheirPlaces)
{
    const QString path = MakeVault();
    // Parent ids >= 1000 name an earlier entry of this list.
    const std::vector<int> ids =
        AddCategories(path, {{QStringLiteral("Zoo"), -1},
                             {QStringLiteral("Cats"), 1000},
                             {QStringLiteral("Apes"), 1000},
                             {QStringLiteral("Kittens"), 1001},          // a child of a child
                             {QStringLiteral("Orphan"), 999},            // its parent row is gone
                             {QStringLiteral("Under Unspecified"), 1}}); // Unspecified comes last
    OpenVault(path);
    const std::vector<TTreeRow> rows = TreeRows(TreeItems());
    // The last 12 rows run from Websites to the checks. Within Zoo, Apes comes before Cats by
    // name. The grandchild Kittens is expected at depth 0 after Zoo's children, and Orphan, whose
    // parent id matches no row, also lands at the top level before Unspecified.
    ASSERT_GE(rows.size(), 12u);
    const std::vector<TTreeRow> tail(rows.end() - 12, rows.end());
    EXPECT_EQ(tail, Rows({{"Websites", 14, 0},
                          {"Zoo", ids[0], 0},
                          {"Apes", ids[2], 1},
                          {"Cats", ids[1], 1},
                          {"Kittens", ids[3], 0},
                          {"Orphan", ids[4], 0},
                          {"Under Unspecified", ids[5], 0},
                          {"Unspecified", 1, 0},
                          {"Very Weak Passwords", -8, 0},
                          {"Weak Passwords", -7, 0},
                          {"Passwords 6-12 months old", -6, 0},
                          {"Passwords 1+ years old", -5, 0}}));
    // 14 built-in categories plus the 6 added here.
    EXPECT_EQ(window->Groups().size(), 20u);
    EXPECT_EQ(window->Tree().GetGroupTreeItem(ids[1])->parent(),
              window->Tree().GetGroupTreeItem(ids[0]));
    EXPECT_EQ(window->Tree().GetGroupTreeItem(999999), nullptr);
}

TEST_F(CategoryTreeTest, ReloadingSelectsTheAskedItemAndExpandsItsParent)
{
    const QString path = MakeVault();
    const std::vector<int> ids =
        AddCategories(path, {{QStringLiteral("Zoo"), -1}, {QStringLiteral("Cats"), 1000}});
    OpenVault(path);
    // The backup timer is started so that the check after the reload shows whether the selection
    // stopped it.
    timerBackup->start();

    // Every badge shows its count, whether the grid's load of the selected item took them
    // or, with nothing selected, a pass of their own.
    const auto expectCounts = [&] {
        for (const int id : std::initializer_list<int>{kcAllItems, kcFavorites, kcTrash, 14, ids[0],
                                                       ids[1], kcWeak}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Badge(Item(id)), QString::number(DatabaseGroupGetCount(VaultFile(), id)));
            EXPECT_EQ(Fill(Item(id)), kFill);
        }
    };
    // Asking for Cats selects it, expands its parent Zoo and makes it bold.
    window->Tree().DatabaseLoadGroups(ids[1]);
    EXPECT_EQ(CurrentTreeId(), ids[1]);
    EXPECT_TRUE(tvGroups->isExpanded(Item(ids[0])->index()));
    EXPECT_TRUE(tvGroups->selectionModel()->isSelected(Item(ids[1])->index()));
    EXPECT_TRUE(Item(ids[1])->font().bold());
    EXPECT_FALSE(timerBackup->isActive()); // a selection is user activity
    expectCounts();

    // With Unspecified asked for, nothing ends up selected, yet every badge still carries its
    // count.
    window->Tree().DatabaseLoadGroups(1); // Unspecified is never reselected
    EXPECT_TRUE(tvGroups->selectionModel()->selectedIndexes().isEmpty());
    expectCounts();

    window->Tree().DatabaseLoadGroups(kcAllItems);
    EXPECT_EQ(CurrentTreeId(), kcAllItems);
    expectCounts();
}

TEST_F(CategoryTreeTest, BadgesCountEachViewAndAreSizedByTheirDigits)
{
    OpenVault(MakeVault());
    EXPECT_EQ(Badge(Item(kcAllItems)), QStringLiteral("4"));
    EXPECT_EQ(Badge(Item(14)), QStringLiteral("3")); // Websites: three samples
    EXPECT_EQ(Badge(Item(13)), QStringLiteral("1")); // Software Licenses
    EXPECT_EQ(Badge(Item(kcTrash)), QStringLiteral("0"));
    for (const int id :
         std::initializer_list<int>{kcAllItems, kcFavorites, kcTrash, 3, 1, kcVeryWeak, kcWeak,
                                    kcSixToTwelveMonths, kcOlderThanYear}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Badge(Item(id)), QString::number(DatabaseGroupGetCount(VaultFile(), id)));
        EXPECT_TRUE(Item(id)->data(GroupBadgeVisibleRole).toBool());
        EXPECT_EQ(Fill(Item(id)), kFill);
    }

    // The width grows by 7 for each character of text: 25 for one, 32 for two, 39 for three. "-1"
    // measures like "10" because only the length counts.
    const std::pair<const char*, int> widths[] = {{"9", 25}, {"10", 32}, {"100", 39}, {"-1", 32}};
    for (const auto& [text, width] : widths)
        EXPECT_EQ(TKeyvaleCategoryTree::CountBadgeWidth(QLatin1String(text)), width) << text;
    // All Items shows "4", a single character, hence 25.
    EXPECT_EQ(Item(kcAllItems)->data(GroupBadgeWidthRole).toInt(), 25);
}

TEST_F(CategoryTreeTest, ABadgeFlashesBlueWhenItsCountRisesRedWhenItFallsAndFadesBack)
{
    OpenVault(MakeVault());
    TKeyvaleAccount account;
    account.Title = QStringLiteral("New");
    account.GroupID = 3;
    // An account added to Banking (id 3) through the session raises Banking from 0 to 1 and All
    // Items with it, so both flash; Websites does not change and stays at rest.
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, account);
    EXPECT_EQ(Badge(Item(3)), QStringLiteral("1"));
    EXPECT_EQ(Fill(Item(3)), kUp);
    EXPECT_EQ(Fill(Item(kcAllItems)), kUp);
    EXPECT_EQ(Fill(Item(14)), kFill); // unchanged: no flash
    // Once the flash is over the fill is back to the resting colour.
    FinishFlashes();
    EXPECT_EQ(Fill(Item(3)), kFill);

    // Deleting the same account takes Banking back to 0, a fall, so it flashes red.
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmDelete, account);
    EXPECT_EQ(Badge(Item(3)), QStringLiteral("0"));
    EXPECT_EQ(Fill(Item(3)), kDown);
}

TEST_F(CategoryTreeTest, HiddenCountsShowNoBadgeAndFlashOnceWhenTurnedOn)
{
    // Counts are turned off before the vault opens, so the first load already builds no badge
    // text.
    EnsureKeyValeAppSettings().ShowGroupCounts = false;
    OpenVault(MakeVault());
    EXPECT_FALSE(Item(kcAllItems)->data(GroupBadgeVisibleRole).toBool());
    EXPECT_EQ(Badge(Item(kcAllItems)), QString());
    // Refreshing while the setting is off keeps the badge hidden.
    window->Tree().UpdateGroupCounts(true);
    EXPECT_FALSE(Item(kcAllItems)->data(GroupBadgeVisibleRole).toBool());

    EnsureKeyValeAppSettings().ShowGroupCounts = true;
    window->Tree().UpdateGroupCounts(true);
    EXPECT_TRUE(Item(kcAllItems)->data(GroupBadgeVisibleRole).toBool());
    EXPECT_EQ(Badge(Item(kcAllItems)), QStringLiteral("4"));
    // Turned on, each badge compares against no previous number: a positive count (4) flashes as a
    // rise, while a count of 0 flashes as a fall.
    EXPECT_EQ(Fill(Item(kcAllItems)), kUp); // from nothing to 4
    EXPECT_EQ(Fill(Item(kcTrash)), kDown);  // from nothing to 0
    EXPECT_EQ(Item(kcTrash)->data(GroupBadgeWidthRole).toInt(), 25);
}

// The badges and section labels are painted; a screen reader hears them as each item's
// description, read through the tree's accessible cells: "Trash, 0", and the label over the first
// item of its section.
TEST_F(CategoryTreeTest, AScreenReaderHearsEachItemsCountAndTheSectionItOpens)
{
    // Events are processed first so that the accessible table matches the laid-out view. row() is
    // relative to the item's parent, which fits the top-level items used here. The cell reads as
    // name, " / ", description, for example "Trash / 0".
    const auto described = [this](int id) {
        QCoreApplication::processEvents();
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(tvGroups);
        QAccessibleTableInterface* table = tree != nullptr ? tree->tableInterface() : nullptr;
        QAccessibleInterface* cell =
            table != nullptr ? table->cellAt(Item(id)->index().row(), 0) : nullptr;
        if (cell == nullptr)
            return QStringLiteral("(no cell)");
        return cell->text(QAccessible::Name) + QStringLiteral(" / ") +
               cell->text(QAccessible::Description);
    };
    const auto accountIn = [this](int group) {
        TKeyvaleAccount account;
        account.Title = QStringLiteral("New");
        account.GroupID = group;
        window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, account);
    };
    struct Case
    {
        const char* Name;
        bool Counts;
        std::function<void()> Change;
        std::vector<std::pair<int, const char*>> Heard;
    };
    // The tree as the user sees it: laid out on the screen, where the reader finds its rows.
    window->show();
    // Very Weak's count depends on the sample passwords, so it is read from the file once the
    // vault is open and the expected text is built from it.
    const int veryWeak = [this] {
        OpenVault(MakeVault());
        return DatabaseGroupGetCount(VaultFile(), kcVeryWeak);
    }();
    const std::string veryWeakHeard =
        "Very Weak Passwords / " + std::to_string(veryWeak) + ", Security Checks";
    // The cases run in order on one vault: the second adds an account to Affiliates, 0 becoming 1,
    // and the third hides the counts. With counts hidden the description keeps the section label
    // but loses the number.
    const Case cases[] = {
        {"opened",
         true,
         [] {},
         {{kcAllItems, "All Items / 4"},
          {kcTrash, "Trash / 0"},
          {2, "Affiliates / 0, Categories"},
          {14, "Websites / 3"},
          {kcVeryWeak, veryWeakHeard.c_str()}}},
        {"an account added", true, [&] { accountIn(2); }, {{2, "Affiliates / 1, Categories"}}},
        {"counts hidden",
         false,
         [this] { window->Tree().DatabaseLoadGroups(-1); },
         {{kcTrash, "Trash / "}, {2, "Affiliates / Categories"}, {14, "Websites / "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The setting is applied before the case's change, so the reload in "counts hidden" reads
        // it as false.
        EnsureKeyValeAppSettings().ShowGroupCounts = c.Counts;
        c.Change();
        for (const auto& [id, heard] : c.Heard)
            EXPECT_EQ(described(id).toStdString(), heard);
    }
}

TEST_F(CategoryTreeTest, SelectingAnItemShowsItsAccountsAndKeysCountAsActivity)
{
    OpenVault(MakeVault());
    // Starting from display mode None shows that a selection switches the window back to Main.
    window->SetDisplayMode(TKeyvaleDisplayMode::None);
    tvGroups->setCurrentIndex(Item(14)->index());
    EXPECT_EQ(window->SelectedGroupID(), 14);
    EXPECT_EQ(Accounts().rowCount(), 3);
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    EXPECT_TRUE(Item(14)->font().bold());
    EXPECT_FALSE(Item(kcAllItems)->font().bold());

    // Return on the tree leaves the running backup timer alone; Down moves the selection, which
    // counts as activity and stops it.
    timerBackup->start();
    PressKey(tvGroups, Qt::Key_Return);
    EXPECT_TRUE(timerBackup->isActive());
    PressKey(tvGroups, Qt::Key_Down);
    EXPECT_FALSE(timerBackup->isActive());
}

TEST_F(CategoryTreeTest, RightClickSelectsTheItemUnderTheMouse)
{
    Start();
    OpenVault(MakeVault());
    window->show();
    const QRect banking = tvGroups->visualRect(Item(3)->index());
    ASSERT_TRUE(banking.isValid());
    // The pop-up point is in viewport coordinates: the centre of Banking's rectangle selects
    // Banking.
    window->Tree().pumGroupsPopup(banking.center());
    EXPECT_EQ(CurrentTreeId(), 3);
    // 50 pixels below the viewport there is no item, and the selection stays on Banking.
    window->Tree().pumGroupsPopup(QPoint(5, tvGroups->viewport()->height() + 50)); // nothing
    EXPECT_EQ(CurrentTreeId(), 3);
}

TEST_F(CategoryTreeTest, AFailedReloadNamesItsStepAndLeavesTheTreeUsable)
{
    OpenVault(MakeVault());
    // Renaming the table makes the category load fail. The one scripted answer takes the single
    // error box that follows.
    VaultFile().Execute(QStringLiteral("ALTER TABLE groups RENAME TO old_groups"));
    user.AnswerMessage();
    window->Tree().DatabaseLoadGroups(kcAllItems);
    ASSERT_EQ(user.Messages.size(), 1u);
    // The report names the failed step, "Loading Categories", right after its prefix.
    EXPECT_TRUE(user.Messages[0].Text.startsWith(
        QStringLiteral("Error loading categories: Loading Categories\n")))
        << user.Messages[0].Text.toStdString();
    EXPECT_TRUE(tvGroups->isEnabled());

    // Once the categories can be read again, the tree loads and answers clicks.
    VaultFile().Execute(QStringLiteral("ALTER TABLE old_groups RENAME TO groups"));
    // With the table back, the same reload succeeds, and a click on Websites shows its three
    // accounts.
    window->Tree().DatabaseLoadGroups(kcAllItems);
    SelectTreeItem(14);
    EXPECT_EQ(window->SelectedGroupID(), 14);
    EXPECT_EQ(Accounts().rowCount(), 3);
}
