// The window's own writes of one account and of a category's accounts go through the session:
// the grid and the counts follow what the session tells.

#include "MainWindowTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class WindowVaultWritesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        vault = MakeVault();
        OpenVault(vault);
    }

    // The number the tree's item of that id shows, as the session counts it.
    int Count(int groupID) const
    {
        return window->Session().Categories().GroupCount(groupID).value_or(-1);
    }

    QString vault;
};

// An add, an edit and a delete through the window show in the grid at once, with the counts;
// an edit of an account no longer in the vault saves nothing and tells nothing.
TEST_F(WindowVaultWritesTest, OneAccountsWritesShowInTheGridAndTheCounts)
{
    SelectTreeItem(kcAllItems);
    window->Grid().LoadAccountsForGroup(kcAllItems, false);
    window->Session().Categories().CountGroups();
    const int rows = Accounts().rowCount();
    const int all = Count(kcAllItems);
    ASSERT_GT(all, 0);
    QSignalSpy updated(&window->Session().Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);

    TKeyvaleAccount account;
    account.Title = QStringLiteral("Written through the window");
    account.GroupID = window->Session().Categories().UnspecifiedGroupID();
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, account);
    EXPECT_EQ(updated.size(), 1);
    EXPECT_EQ(Accounts().rowCount(), rows + 1);
    EXPECT_TRUE(GridTitles().contains(account.Title));
    EXPECT_EQ(Count(kcAllItems), all + 1);

    account.Title = QStringLiteral("Saved again");
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, account);
    EXPECT_EQ(updated.size(), 2);
    EXPECT_TRUE(GridTitles().contains(account.Title));

    TKeyvaleAccount ghost;
    ghost.AccountID = 99999;
    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmEdit, ghost);
    EXPECT_EQ(updated.size(), 2);

    window->Session().Accounts().DatabaseAccountModify(TKeyvaleModifyMode::kmmDelete, account);
    EXPECT_EQ(updated.size(), 3);
    EXPECT_EQ(Accounts().rowCount(), rows);
    EXPECT_FALSE(GridTitles().contains(account.Title));
    EXPECT_EQ(Count(kcAllItems), all);
}

// The accounts of a category moved to Unspecified leave the category's view at once.
TEST_F(WindowVaultWritesTest, AccountsMovedToUnspecifiedLeaveTheCategorysView)
{
    window->Session().Categories().CountGroups();
    int category = -1;
    for (const auto& group : window->Groups()) {
        if (!window->Session().Categories().IsUnspecifiedGroup(group->GroupID) &&
            Count(group->GroupID) > 0) {
            category = group->GroupID;
            break;
        }
    }
    ASSERT_NE(category, -1) << "the samples have a category with accounts";
    SelectTreeItem(category);
    window->Grid().LoadAccountsForGroup(category, false);
    const int inCategory = Accounts().rowCount();
    ASSERT_GT(inCategory, 0);

    EXPECT_EQ(window->Session().Accounts().MoveAccountsToUnspecified(category), inCategory);
    EXPECT_EQ(Accounts().rowCount(), 0);
    EXPECT_EQ(window->Session().Accounts().MoveAccountsToUnspecified(category), 0);
}

} // namespace
