// The category and account commands of the menus, each checked on the vault's rows afterwards:
// adding, renaming and deleting categories, deleting accounts and emptying the Trash, moving
// accounts, copying their fields, opening their web sites and launching their applications.

#include "MainWindowTestSupport.h"
#include "commands/KeyvaleAccountCommands.h"
#include "commands/KeyvaleMenus.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "fzrtFileUtils.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>

using namespace Qt::StringLiterals;

class CategoryCommandsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        UnlockSampleVault();
    }

    QAction* Item(const char* name) const
    {
        auto* action = window->findChild<QAction*>(QLatin1String(name));
        if (action == nullptr)
            ADD_FAILURE() << "no menu item " << name;
        return action;
    }

    int AddGroup(const QString& name, int parent = -1)
    {
        VaultFile().Execute(
            QStringLiteral("INSERT INTO groups(GroupName, GroupParent) VALUES (?, ?)"),
            {name, qint64{parent}});
        return static_cast<int>(VaultFile().LastInsertRowId());
    }

    int AddAccount(const QString& title, int group)
    {
        VaultFile().Execute(QStringLiteral("INSERT INTO accounts(Title, GroupID) VALUES (?, ?)"),
                            {title, qint64{group}});
        return static_cast<int>(VaultFile().LastInsertRowId());
    }

    int GroupOf(const QString& title)
    {
        return static_cast<int>(QueryInt(
            VaultFile(), QStringLiteral("SELECT GroupID FROM accounts WHERE Title=?"), {title}));
    }

    int CountWhere(const QString& condition, const std::vector<TKeyvaleSqlValue>& values = {})
    {
        return static_cast<int>(
            QueryInt(VaultFile(), QStringLiteral("SELECT COUNT(*) FROM ") + condition, values));
    }

    // Reloads the tree after rows were written beside the window.
    void Reload(int selectGroupID = kcAllItems)
    {
        window->Tree().DatabaseLoadGroups(selectGroupID);
        SelectTreeItem(selectGroupID);
    }

    // Scripts the category dialog: a name typed, a parent chosen, OK pressed.
    void AnswerCategoryDialog(const QString& name, const QString& parent = QStringLiteral("None"))
    {
        user.RunDialog([name, parent](QDialog& dialog) {
            auto* parents = Child<QComboBox>(dialog, "cboGroupParent");
            parents->setCurrentIndex(parents->findText(parent));
            Child<QLineEdit>(dialog, "txtGroupName")->setText(name);
            Child<QPushButton>(dialog, "btnOk")->click();
        });
    }
};

// The rows "abc" and "100x" sit in the vault so that a pattern match would misfire: if "_" or "%"
// acted as wildcards, "A_c" would match "abc" and "100%" would match "100x", and both would be
// refused.
TEST_F(CategoryCommandsTest, AddingStoresTheTrimmedNameVerbatimAndRefusesClashes)
{
    AddGroup(QStringLiteral("abc"));
    AddGroup(QStringLiteral("100x"));
    Reload();
    // Banking is a sample category, so its id is read from the vault rather than assumed; it is
    // the parent expected for the "Kid" case.
    const int banking = static_cast<int>(QueryInt(
        VaultFile(), QStringLiteral("SELECT GroupID FROM groups WHERE GroupName='Banking'")));
    // The refusal is scripted by its exact text, so a different message would not be answered as
    // expected.
    const QString clash =
        QStringLiteral("A category by that name already exists. Please choose another.");
    struct TCase
    {
        const char* Typed;
        const char* Parent;
        // An empty Stored string marks a refused case: the clash message is scripted and the row
        // count must not change.
        const char* Stored; // "" when refused
    };
    const TCase cases[] = {
        {"  Bank Cards  ", "None", "Bank Cards"},
        {"Joe's \"Vault\"", "None", "Joe's \"Vault\""},
        {"A_c", "None", "A_c"},    // "_" is no wildcard: "abc" does not clash
        {"100%", "None", "100%"},  // nor is "%"
        {"BANKING", "None", ""},   // letter case does not make another name
        {" Banking ", "None", ""}, // nor do blanks around it
        {"Kid", "Banking", "Kid"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The count is taken on each pass, because each accepted case adds one row that stays for
        // the later ones.
        const int before = CountWhere(QStringLiteral("groups"));
        AnswerCategoryDialog(QString::fromUtf8(c.Typed), QLatin1String(c.Parent));
        // Answers are queued before the trigger because the dialog and the message open modally
        // inside trigger() and take their scripted answers there.
        if (*c.Stored == '\0')
            user.AnswerMessage(TModalResult::mrOk, clash);
        Item("miGroupAdd")->trigger();
        if (*c.Stored == '\0') {
            EXPECT_EQ(CountWhere(QStringLiteral("groups")), before);
            continue;
        }
        // "None" maps to -1, the same parent value AddGroup writes for a top-level category.
        const int parent = QLatin1String(c.Parent) == QLatin1String("None") ? -1 : banking;
        // The lookup matches both name and parent, so it also checks where the row was put: "Kid"
        // is found only with GroupParent equal to Banking's id.
        const int id = static_cast<int>(
            QueryInt(VaultFile(),
                     QStringLiteral("SELECT GroupID FROM groups WHERE GroupName=? AND "
                                    "GroupParent=?"),
                     {QString::fromUtf8(c.Stored), qint64{parent}}));
        ASSERT_GT(id, 0);
        EXPECT_EQ(CountWhere(QStringLiteral("groups")), before + 1);
        // After an add, the tree's current item is the new category, and its shown text is the
        // stored, trimmed name.
        EXPECT_EQ(CurrentTreeId(), id); // the new category is shown
        EXPECT_EQ(window->Tree().GetGroupTreeItem(id)->text(), QString::fromUtf8(c.Stored));
    }
}

TEST_F(CategoryCommandsTest, EditingRenamesAndRefusesANameTakenInAnyLetterCase)
{
    const int forums = static_cast<int>(QueryInt(
        VaultFile(), QStringLiteral("SELECT GroupID FROM groups WHERE GroupName='Forums'")));
    SelectTreeItem(forums);
    // The menu states are refreshed for the new selection before the edit item is triggered.
    window->SetMenuStatesAll();
    // The dialog opens with the current name. "banking" differs from the sample "Banking" only in
    // letter case and is still refused; the edit message names the parent category, unlike the add
    // message.
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtGroupName")->text(), QStringLiteral("Forums"));
        Child<QLineEdit>(dialog, "txtGroupName")->setText(QStringLiteral("banking"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("A category by that name already exists within the parent "
                                      "category. Please choose another."));
    Item("miGroupEdit")->trigger();
    EXPECT_EQ(QueryText(VaultFile(), QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"),
                        {qint64{forums}}),
              QStringLiteral("Forums"));

    // The blanks around the name are trimmed before it is stored, and the selection stays on the
    // renamed category.
    AnswerCategoryDialog(QStringLiteral(" Discussion "));
    Item("miGroupEdit")->trigger();
    EXPECT_EQ(QueryText(VaultFile(), QStringLiteral("SELECT GroupName FROM groups WHERE GroupID=?"),
                        {qint64{forums}}),
              QStringLiteral("Discussion"));
    EXPECT_EQ(CurrentTreeId(), forums);
}

TEST_F(CategoryCommandsTest, FixedItemsCanBeNeitherEditedNorDeleted)
{
    // These are the fixed tree items, each paired with the name it is shown under.
    const std::pair<int, const char*> items[] = {
        {kcUnspecified, "Unspecified"}, {kcAllItems, "All Items"},
        {kcFavorites, "Favorites"},     {kcTrash, "Trash"},
        {kcWeak, "Weak Passwords"},
    };
    // The group count is taken once; neither the loop nor the menu attempt may change it.
    const int groups = CountWhere(QStringLiteral("groups"));
    for (const auto& [id, text] : items) {
        SCOPED_TRACE(text);
        SelectTreeItem(id);
        // For kcTrash this builds: The "Trash" Category, followed by the refusal's ending.
        const QString quoted = QStringLiteral("The \"") + QLatin1String(text) + u"\" Category"_s;
        user.AnswerMessage(TModalResult::mrOk, quoted + u" can't be edited."_s);
        // The commands are called directly rather than through the menus, so each refusal comes
        // from the command itself and not from a disabled menu item.
        DoGroupAddEdit(*window, TKeyvaleGroupAddEditMode::gmEdit);
        user.AnswerMessage(TModalResult::mrOk, quoted + u" can't be deleted."_s);
        DoGroupDelete(*window);
    }
    // The menus allow the attempt for "Unspecified", whose id is a real one.
    SelectTreeItem(kcUnspecified);
    // After the menu states are refreshed for Unspecified, the popup delete item can be triggered
    // and still ends in the refusal message.
    window->SetMenuStatesAll();
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("The \"Unspecified\" Category can't be deleted."));
    Item("miPuGroupDelete")->trigger();
    EXPECT_EQ(CountWhere(QStringLiteral("groups")), groups);
}

// The category that collects orphaned accounts is known by its id: in a vault where it is not
// the first row it is still fixed, and a sub-category spelled like it is an ordinary one.
TEST_F(CategoryCommandsTest, TheCategoryOfOrphansIsKnownByItsIdNotByItsName)
{
    // The Unspecified row is renumbered from id 1 to 77, so the test can tell whether the commands
    // go by the id the vault holds.
    const int unspecified = 77;
    VaultFile().Execute(QStringLiteral("UPDATE groups SET GroupID=? WHERE GroupID=1"),
                        {qint64{unspecified}});
    const int banking = static_cast<int>(QueryInt(
        VaultFile(), QStringLiteral("SELECT GroupID FROM groups WHERE GroupName='Banking'")));
    // The lookalike has the same letters as the fixed category in another case and sits under
    // Banking. It holds one account, so its deletion has something to move.
    const int lookalike = AddGroup(QStringLiteral("UNSPECIFIED"), banking);
    AddAccount(QStringLiteral("Lookalike account"), lookalike);
    Reload();

    SelectTreeItem(unspecified);
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("The \"Unspecified\" Category can't be edited."));
    DoGroupAddEdit(*window, TKeyvaleGroupAddEditMode::gmEdit);
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("The \"Unspecified\" Category can't be deleted."));
    DoGroupDelete(*window);

    SelectTreeItem(lookalike);
    // The name is captured by reference because the script runs inside the command. The script
    // presses no button, so the edit ends without a change.
    QString offered;
    user.RunDialog([&offered](QDialog& dialog) {
        offered = Child<QLineEdit>(dialog, "txtGroupName")->text();
    }); // then cancelled
    DoGroupAddEdit(*window, TKeyvaleGroupAddEditMode::gmEdit);
    EXPECT_EQ(offered, QStringLiteral("UNSPECIFIED"));
    // A single Yes answers the delete question for the lookalike; no refusal is expected for it.
    user.AnswerMessage(TModalResult::mrYes);
    DoGroupDelete(*window);
    // Done checks that every scripted dialog and answer was used.
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(CountWhere(QStringLiteral("groups WHERE GroupID=?"), {qint64{lookalike}}), 0);
    EXPECT_EQ(CountWhere(QStringLiteral("groups WHERE GroupID=?"), {qint64{unspecified}}), 1);
    // The orphaned account goes to id 77, the renumbered fixed category, and not to any category
    // spelled like it.
    EXPECT_EQ(GroupOf(QStringLiteral("Lookalike account")), unspecified);

    // The assign submenu sets it apart at its end.
    const QList<QAction*> items = Item("miAccountAssignMNU")->menu()->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.back()->data().toInt(), unspecified);
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
}

TEST_F(CategoryCommandsTest, DeletingMovesTheAccountsOfTheCategoryAndItsChildren)
{
    struct TCase
    {
        const char* Name;
        // For example, {1, 2, 0} means the category holds one account, "Child 1" holds two and
        // "Child 2" none, so three accounts are moved.
        std::vector<int> Accounts; // of the category, then of each child
        // The status texts are compared exactly as the command writes them.
        const char* Status;
    };
    const TCase cases[] = {
        {"parent of two", {1, 2, 0}, "3 Accounts moved to unspecfied!"},
        {"single", {1}, "1 Account moved to unspecfied!"},
        {"empty", {0}, ""},
    };
    // The timer is looked up by object name so the test can check its interval and fire it.
    auto* statusTimer = Find<QTimer>("timerGroupDeleteStatus");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> ids = {AddGroup(QString::fromUtf8(c.Name))};
        for (std::size_t i = 1; i < c.Accounts.size(); ++i)
            ids.push_back(AddGroup(QStringLiteral("Child %1").arg(i), ids.front()));
        QStringList titles;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            for (int n = 0; n < c.Accounts[i]; ++n) {
                // Titles look like "single account 0.0": the category name, then the index of the
                // category in ids, then the account number.
                titles << QStringLiteral("%1 account %2.%3")
                              .arg(QString::fromUtf8(c.Name))
                              .arg(i)
                              .arg(n);
                AddAccount(titles.last(), ids[i]);
            }
        }
        Reload(ids.front());
        // The label is cleared so the check reads only this deletion's status.
        lblStatus->clear();

        const QString question =
            QStringLiteral("Do you wish to delete the Category \"%1\"?\n\nAny account entries "
                           "assigned to this Category will be moved to the Category "
                           "\"Unspecified\".")
                .arg(QString::fromUtf8(c.Name));
        // No keeps the category. Yes then removes the category and all its children, and moves
        // every account listed in titles to kcUnspecified.
        user.AnswerMessage(TModalResult::mrNo, question);
        Item("miGroupDelete")->trigger();
        EXPECT_EQ(CountWhere(QStringLiteral("groups WHERE GroupID=?"), {qint64{ids.front()}}), 1);

        user.AnswerMessage(TModalResult::mrYes, question);
        Item("miGroupDelete")->trigger();
        for (const int id : ids)
            EXPECT_EQ(CountWhere(QStringLiteral("groups WHERE GroupID=?"), {qint64{id}}), 0);
        for (const QString& title : titles)
            EXPECT_EQ(GroupOf(title), kcUnspecified) << title.toStdString();
        EXPECT_EQ(lblStatus->text(), QString::fromUtf8(c.Status));
        // The timer runs only when a status was written; deleting the empty category writes none.
        EXPECT_EQ(statusTimer->isActive(), *c.Status != '\0');
        if (statusTimer->isActive()) {
            EXPECT_EQ(statusTimer->interval(), 500);
            statusTimer->stop();
            // The timer is stopped and its timeout is emitted at once instead of waiting 500 ms.
            // The empty braces build the private-signal argument that QTimer::timeout carries, and
            // the handler must clear the label.
            Q_EMIT statusTimer->timeout({});
            EXPECT_TRUE(lblStatus->text().isEmpty());
        }
        // After the deletion the tree shows All Items, and the deleted category has no tree item.
        EXPECT_EQ(CurrentTreeId(), kcAllItems);
        EXPECT_EQ(window->Tree().GetGroupTreeItem(ids.front()), nullptr);
    }
}

TEST_F(CategoryCommandsTest, AFailedDeleteChangesNothing)
{
    const int parent = AddGroup(QStringLiteral("Parent"));
    const int child = AddGroup(QStringLiteral("Child"), parent);
    AddAccount(QStringLiteral("In parent"), parent);
    AddAccount(QStringLiteral("In child"), child);
    // The last write of the command fails.
    VaultFile().Execute(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON groups WHEN "
                                       "old.GroupName='Parent' BEGIN SELECT RAISE(ABORT, 'no'); "
                                       "END"));
    Reload(parent);
    // Yes answers the delete question; OK then dismisses the error message.
    user.AnswerMessage(TModalResult::mrYes);
    user.AnswerMessage(TModalResult::mrOk); // the error, shown; the menus stay usable
    Item("miGroupDelete")->trigger();
    // Exactly two messages are expected: the question and then the error.
    ASSERT_EQ(user.Messages.size(), 2u);
    EXPECT_EQ(user.Messages.back().Type, TMsgDlgType::mtError);
    // Both accounts keep their categories, so the moves made before the failed delete did not stay
    // in the vault.
    EXPECT_EQ(GroupOf(QStringLiteral("In parent")), parent);
    EXPECT_EQ(GroupOf(QStringLiteral("In child")), child);
    EXPECT_EQ(CountWhere(QStringLiteral("groups WHERE GroupID IN (?, ?)"),
                         {qint64{parent}, qint64{child}}),
              2);
}

TEST_F(CategoryCommandsTest, DeletingAccountsGoesToTheTrashOrAsksAndDeletesForGood)
{
    const QString question =
        QStringLiteral("Do you wish to permanently delete the selected accounts?");
    struct TCase
    {
        const char* Name;
        // DeleteToBin is the setting under test. FromTrash puts the account in the Trash before
        // the delete instead of in category 14.
        bool DeleteToBin;
        bool FromTrash;
        std::optional<TModalResult> Answer; // none: no question
        int GroupAfter;                     // 0: the row is gone
    };
    // With the setting on, an account outside the Trash moves there without a question. With the
    // setting off, a question is asked: Yes deletes the row and No keeps it where it was. Inside
    // the Trash the question is asked even with the setting on.
    const TCase cases[] = {
        {"to the Trash unasked", true, false, std::nullopt, kcTrash},
        {"asked, yes", false, false, TModalResult::mrYes, 0},
        {"asked, no", false, false, TModalResult::mrNo, 14},
        {"in the Trash, always asked", true, true, TModalResult::mrYes, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString title = QString::fromUtf8(c.Name);
        AddAccount(title, c.FromTrash ? kcTrash : 14);
        // The setting is written on each pass before the trigger, so each case runs with its own
        // value.
        EnsureKeyValeAppSettings().DeleteToBin = c.DeleteToBin;
        Reload();
        SelectAccounts(c.FromTrash ? kcTrash : 14, {title});
        if (c.Answer)
            user.AnswerMessage(*c.Answer, question);
        Item("miPUAccountDelete")->trigger();
        if (c.GroupAfter == 0)
            EXPECT_EQ(CountWhere(QStringLiteral("accounts WHERE Title=?"), {title}), 0);
        else
            EXPECT_EQ(GroupOf(title), c.GroupAfter);
        // The grid lists the title only while the account is still in the category shown. In
        // "asked, no" it stays in 14 and is listed; in "to the Trash unasked" it is now in the
        // Trash while 14 is shown, so it is gone.
        EXPECT_EQ(GridTitles().contains(title), c.GroupAfter == (c.FromTrash ? kcTrash : 14));
        // On every pass the Trash badge must equal the number of the Trash's rows in the vault.
        EXPECT_EQ(window->Tree().GetGroupTreeItem(kcTrash)->data(GroupCountTextRole).toString(),
                  QString::number(CountWhere(QStringLiteral("accounts WHERE GroupID=-3"))));
    }
}

TEST_F(CategoryCommandsTest, EmptyingTheTrashDeletesItsAccountsOnlyOnYes)
{
    AddAccount(QStringLiteral("Old one"), kcTrash);
    AddAccount(QStringLiteral("Old two"), kcTrash);
    Reload(kcTrash);
    const QString question = QStringLiteral("Do you wish to empty the Trash?\n\nAll accounts in "
                                            "the Trash will be permanently deleted.");
    // No leaves both accounts in the Trash. Yes, given through the popup item, deletes both of
    // them.
    user.AnswerMessage(TModalResult::mrNo, question);
    Item("miDBEmpty")->trigger();
    EXPECT_EQ(CountWhere(QStringLiteral("accounts WHERE GroupID=-3")), 2);

    user.AnswerMessage(TModalResult::mrYes, question);
    Item("miPuDBEmpty")->trigger();
    EXPECT_EQ(CountWhere(QStringLiteral("accounts WHERE GroupID=-3")), 0);
    EXPECT_EQ(CountWhere(QStringLiteral("accounts")), 4); // the samples stay
    // The Trash is the category shown, so its grid is now empty.
    EXPECT_TRUE(GridTitles().isEmpty());
}

// After emptying the Trash or deleting a category every badge shows the vault's count at
// once, and a badge's text is set once at most: only badges whose count changed, each once.
TEST_F(CategoryCommandsTest, AfterEmptyingTheTrashOrDeletingACategoryEachBadgeIsSetOnce)
{
    QStandardItemModel& tree = TreeItems();
    // This walks two levels, top-level items and their direct children, which is as deep as the
    // tree checked here goes.
    const auto treeItems = [&tree] {
        std::vector<QStandardItem*> items;
        for (int i = 0; i < tree.rowCount(); ++i) {
            items.push_back(tree.item(i));
            for (int j = 0; j < tree.item(i)->rowCount(); ++j)
                items.push_back(tree.item(i)->child(j));
        }
        return items;
    };
    // Maps each item's id to the count text its badge shows.
    const auto badges = [&] {
        QHash<int, QString> texts;
        for (const QStandardItem* item : treeItems())
            texts.insert(item->data(GroupIdRole).toInt(),
                         item->data(GroupCountTextRole).toString());
        return texts;
    };
    // The same ids go to DatabaseGroupGetCounts in the same order, so counts[i] belongs to ids[i].
    const auto vaultCounts = [&] {
        std::vector<int> ids;
        for (const QStandardItem* item : treeItems())
            ids.push_back(item->data(GroupIdRole).toInt());
        const std::vector<int> counts = DatabaseGroupGetCounts(VaultFile(), ids);
        QHash<int, QString> texts;
        for (std::size_t i = 0; i < ids.size(); ++i)
            texts.insert(ids[i], QString::number(counts[i]));
        return texts;
    };
    // Counts the dataChanged signals that touch each item's count text, keyed by item id.
    QHash<int, int> textChanges; // per item id
    QObject::connect(
        &tree, &QAbstractItemModel::dataChanged, &tree,
        [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
            // An empty roles list means any role may have changed, so it is counted. A non-empty
            // list counts only when it names the count-text role.
            if (!roles.isEmpty() && !roles.contains(GroupCountTextRole))
                return;
            // Each row in the signalled range is counted once, and its id is read from the index
            // under the same parent.
            for (int r = first.row(); r <= last.row(); ++r)
                ++textChanges[tree.index(r, 0, first.parent()).data(GroupIdRole).toInt()];
        });

    const QString question = QStringLiteral("Do you wish to empty the Trash?\n\nAll accounts in "
                                            "the Trash will be permanently deleted.");
    // The emptying is checked while the Trash, All Items and category 14 are shown in turn.
    for (const int shown : std::vector<int>{kcTrash, kcAllItems, 14}) {
        SCOPED_TRACE(shown);
        // Each round puts two accounts back in the Trash, which the previous emptying removed, so
        // every round starts from a Trash badge of "2".
        AddAccount(QStringLiteral("Gone one"), kcTrash);
        AddAccount(QStringLiteral("Gone two"), kcTrash);
        Reload(shown);
        const QHash<int, QString> before = badges();
        const QStringList gridBefore = GridTitles();
        ASSERT_EQ(before.value(kcTrash), QStringLiteral("2"));
        // The counter is cleared after Reload, so the rebuild's own changes are not counted.
        textChanges.clear();
        user.AnswerMessage(TModalResult::mrYes, question);
        Item("miDBEmpty")->trigger();
        const QHash<int, QString> after = badges();
        EXPECT_EQ(after, vaultCounts());
        EXPECT_EQ(after.value(kcTrash), QStringLiteral("0"));
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            // For example, the Trash badge goes from "2" to "0" and must change exactly once,
            // while a badge whose text stays the same must not change at all.
            EXPECT_EQ(textChanges.value(it.key()), it.value() != before.value(it.key()) ? 1 : 0)
                << "item " << it.key();
        }
        // The Trash's grid is empty; any other shows the rows it showed.
        EXPECT_EQ(GridTitles(), shown == kcTrash ? QStringList() : gridBefore);
        // A search in the emptied Trash finds nothing, and an account moved there shows up.
        if (shown == kcTrash) {
            // The search text is set and then cleared again, so the next load shows the whole
            // category.
            txtSearch->setText(QStringLiteral("Gone"));
            window->Grid().SearchAccountsForGroup();
            EXPECT_TRUE(GridTitles().isEmpty());
            txtSearch->setText(QString());
            // The row is written beside the window and the grid is reloaded directly. The row is
            // deleted again afterwards so the next round's Trash starts empty.
            AddAccount(QStringLiteral("Gone again"), kcTrash);
            window->Grid().LoadAccountsForGroup(kcTrash, false);
            EXPECT_EQ(GridTitles(), QStringList{QStringLiteral("Gone again")});
            VaultFile().Execute(QStringLiteral("DELETE FROM accounts WHERE GroupID=-3"));
        }
    }

    // A category with accounts goes; its accounts move to Unspecified and the rebuilt tree
    // shows the new counts.
    const int group = AddGroup(QStringLiteral("Short-lived"));
    // Two accounts are added so that the category deletion has counts to move to Unspecified.
    AddAccount(QStringLiteral("Moved one"), group);
    AddAccount(QStringLiteral("Moved two"), group);
    Reload(group);
    user.AnswerMessage(TModalResult::mrYes,
                       QStringLiteral("Do you wish to delete the Category \"Short-lived\"?\n\n"
                                      "Any account entries assigned to this Category will be "
                                      "moved to the Category \"Unspecified\"."));
    Item("miGroupDelete")->trigger();
    EXPECT_EQ(window->Tree().GetGroupTreeItem(group), nullptr);
    EXPECT_EQ(badges(), vaultCounts());
}

TEST_F(CategoryCommandsTest, FavouritesAreMovedAndDeletedLikeAnyAccount)
{
    // The pattern marks as favorites the two sample accounts whose titles begin with "Example C",
    // the two the grid check below names.
    VaultFile().Execute(
        QStringLiteral("UPDATE accounts SET Favorite=1 WHERE Title LIKE 'Example C%'"));
    Reload(kcFavorites);
    EXPECT_EQ(GridTitles(),
              (QStringList{u"Example Cloud Storage"_s, u"Example Community Forum"_s}));

    // Moved from the Favorites view to a category: still a favourite, now in that category.
    SelectAccounts(kcFavorites, {u"Example Cloud Storage"_s});
    QAction* banking = nullptr;
    // The Banking action is found by its shown text in the popup assign submenu.
    for (QAction* item : Item("miPUAccountAssignMNU")->menu()->actions()) {
        if (item->text() == QStringLiteral("Banking"))
            banking = item;
    }
    ASSERT_NE(banking, nullptr);
    banking->trigger();
    EXPECT_EQ(GroupOf(QStringLiteral("Example Cloud Storage")), 3);
    // The move changes only the category: the Favorite flag stays 1.
    EXPECT_EQ(QueryInt(VaultFile(), QStringLiteral("SELECT Favorite FROM accounts WHERE "
                                                   "Title='Example Cloud Storage'")),
              1);

    // Deleted from the Favorites view: to the Trash, and out of the view.
    EnsureKeyValeAppSettings().DeleteToBin = true;
    SelectAccounts(kcFavorites, {u"Example Community Forum"_s});
    // With DeleteToBin on, no question is scripted. The account moves to the Trash, and the
    // Favorites view drops it while the other favorite stays.
    Item("miAccountDelete")->trigger();
    EXPECT_EQ(GroupOf(QStringLiteral("Example Community Forum")), kcTrash);
    EXPECT_EQ(GridTitles(), QStringList{u"Example Cloud Storage"_s});
}

TEST_F(CategoryCommandsTest, DuplicateAndSortWorkOnTheGrid)
{
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    Item("miAccountDuplicate")->trigger();
    // The copy's title gets " (Duplicate)" appended, and the copy keeps the category of its
    // source.
    EXPECT_EQ(CountWhere(QStringLiteral("accounts WHERE Title=? AND GroupID=14"),
                         {QStringLiteral("Example Cloud Storage (Duplicate)")}),
              1);

    Item("miPUAccountSortDesc")->trigger();
    // Descending order clears ColumnDirection and ascending order sets it; each time the first
    // title shows that the grid was re-sorted.
    EXPECT_FALSE(EnsureKeyValeAppSettings().ColumnDirection);
    EXPECT_EQ(GridTitles().first(), QStringLiteral("Example Support Center"));
    Item("miPUAccountSortAsc")->trigger();
    EXPECT_TRUE(EnsureKeyValeAppSettings().ColumnDirection);
    EXPECT_EQ(GridTitles().first(), QStringLiteral("Example Cloud Storage"));
}

TEST_F(CategoryCommandsTest, CopyCommandsPutTheFocusedAccountsFieldOnTheClipboard)
{
    // The fields are written beside the window, and the Reload that follows makes the window read
    // them.
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET Username='jane', Password='S3cret!', "
                                       "Email1='jane@example.org' WHERE Title='Example Cloud "
                                       "Storage'"));
    Reload();
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    // The URL expected here is the one the sample account already holds.
    const std::pair<const char*, const char*> cases[] = {
        {"miAccountCopyUserName", "jane"},
        {"miPUAccountCopyPassword", "S3cret!"},
        {"miPUAccountCopyEmail", "jane@example.org"},
        {"miPUAccountCopyURL", "https://storage.example.com/"},
    };
    for (const auto& [item, expected] : cases) {
        SCOPED_TRACE(item);
        // The clipboard is primed with "before", so a command that copies nothing fails the check.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        Item(item)->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(expected));
    }
}

TEST_F(CategoryCommandsTest, WebAddressesOpenOnlyForHttpAndHttps)
{
    const std::pair<const char*, const char*> addresses[] = {
        {"example.com", "http://example.com"},
        {"  https://x.example.org/a?b=1  ", "https://x.example.org/a?b=1"},
        {"HTTP://Example.com/Path", "http://example.com/Path"},
        {"example.com:8080/x", "http://example.com:8080/x"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"mailto:jane@example.org", ""},
        {"ftp://example.com/", ""},
        {"http://", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : addresses)
        EXPECT_EQ(KeyvaleWebsiteUrl(QString::fromUtf8(text)).toString(), QLatin1String(expected))
            << text;

    std::vector<QUrl> opened;
    // The opener is replaced so URLs are recorded instead of opened.
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    Item("miAccountGotoURL")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://storage.example.com/")));

    VaultFile().Execute(
        QStringLiteral("UPDATE accounts SET Url=? WHERE Title=?"),
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("Example Cloud Storage")});
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    // A file URL is refused: nothing more is opened and one beep is counted.
    Item("miPUAccountGotoURL")->trigger();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(user.Beeps, 1);

    VaultFile().Execute(QStringLiteral("UPDATE accounts SET Url='' WHERE Title=?"),
                        {QStringLiteral("Example Cloud Storage")});
    SelectAccounts(14, {u"Example Cloud Storage"_s});
    // An empty Url leads to a message instead of a beep, and nothing is opened.
    user.AnswerMessage(TModalResult::mrOk, QStringLiteral("The account does not have a URL set."));
    Item("miAccountGotoURL")->trigger();
    EXPECT_EQ(opened.size(), 1u);
    // The test passes an empty opener once it is done with its vector.
    TzrtFiles::SetUrlOpener({});
}

TEST_F(CategoryCommandsTest, LaunchingNeedsAWholePathToAnExistingFileAndNoShell)
{
    const QString folder = MakeTestFolder(QStringLiteral("apps"));
    // Each file holds a shell header line, and only an executable one gets the owner's execute
    // bit.
    const auto makeFile = [&folder](const QString& name, bool executable) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    // The name contains a semicolon and a command. The case for it expects the whole path to reach
    // the starter as one program name with no arguments.
    const QString program = makeFile(QStringLiteral("tool; rm -rf ~"), true);
    const QString entry = makeFile(QStringLiteral("editor.desktop"), false);
    const QString document = makeFile(QStringLiteral("notes.txt"), false);

    std::vector<QStringList> started;
    // The starter is replaced so the test records the program name and arguments instead of
    // running anything.
    SetKeyvaleProcessStarter([&started](const QString& name, const QStringList& arguments) {
        started.push_back(QStringList{name} + arguments);
        return true;
    });
    std::vector<QUrl> opened;
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    const QString notFound = QStringLiteral("The application file could not be found:\n\n");
    struct TCase
    {
        QString Application;
        QString Message;
        QStringList Started;
        QUrl Opened;
    };
    // An empty value gives its own message, and a bare name, a missing path and a folder are all
    // reported as not found. An executable is started as it is, a .desktop entry is started
    // through "gio launch", and any other file is opened as a local file URL.
    const TCase cases[] = {
        {u""_s, u"The account does not have an associated application set."_s, {}, {}},
        {u"tool"_s, notFound + u"tool"_s, {}, {}},
        {folder + u"/missing"_s, notFound + folder + u"/missing"_s, {}, {}},
        {folder, notFound + folder, {}, {}},
        {program, u""_s, {program}, {}},
        {entry, u""_s, {u"gio"_s, u"launch"_s, entry}, {}},
        {document, u""_s, {}, QUrl::fromLocalFile(document)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Application.toStdString());
        started.clear();
        opened.clear();
        VaultFile().Execute(QStringLiteral("UPDATE accounts SET Application=? WHERE Title=?"),
                            {c.Application, QStringLiteral("Example Cloud Storage")});
        SelectAccounts(14, {u"Example Cloud Storage"_s});
        if (!c.Message.isEmpty())
            user.AnswerMessage(TModalResult::mrOk, c.Message);
        Item("miAccountLaunchApp")->trigger();
        // Only the first recorded start and the first opened URL are compared with the case; an
        // empty record compares as an empty list or URL.
        EXPECT_EQ(started.empty() ? QStringList() : started.front(), c.Started);
        EXPECT_EQ(opened.empty() ? QUrl() : opened.front(), c.Opened);
    }
    // Both replacements are emptied once the test is done with its vectors.
    SetKeyvaleProcessStarter({});
    TzrtFiles::SetUrlOpener({});
}
