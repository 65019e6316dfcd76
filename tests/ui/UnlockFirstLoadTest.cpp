// The unlock reads the grid's first view (the ids of All Items and the tree's counts) with the
// opening, off the UI thread; the grid's first load must take what it read rather than pass over
// the vault again, which would show the same rows, only later.

#include "MainWindowTestSupport.h"
#include "SqlStatementLog.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <map>

namespace {

// How many times each statement passed over the whole accounts table.
std::map<std::string, int> PassesOverAccounts(const TSqlStatementLog& log)
{
    std::map<std::string, int> passes;
    for (const TSqlStatementRun& run : log.FullPasses("accounts"))
        ++passes[run.Sql];
    return passes;
}

} // namespace

class UnlockFirstLoadTest : public MainWindowFixture
{
protected:
    void UnlockAndFill(const QString& vault)
    {
        Start({vault});
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        Unlock(UsableVaultPassword());
        for (int turns = 0; Accounts().IsFilling() && turns < 100000; ++turns)
            QCoreApplication::processEvents();
        ASSERT_FALSE(Accounts().IsFilling());
    }
};

// Each pass over the accounts table runs once from the password to every row shown, whatever
// order the categories are stored in: a sub-category stored before a top-level one puts the
// tree's order of the counts apart from the stored order.
TEST_F(UnlockFirstLoadTest, EveryAccountIsReadOnceFromThePasswordToAFilledGrid)
{
    struct TCase
    {
        const char* Name;
        const char* Folder;
        const char* Categories; // run on the vault before it is unlocked
    };
    const TCase cases[] = {
        {"categories as made", "Made", nullptr},
        {"a sub-category stored between top-level ones", "SubFirst",
         "INSERT INTO groups(GroupName, GroupParent) VALUES "
         "('Sub', (SELECT MIN(GroupID) FROM groups)), ('Later', -1)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NewWindow();
        const QString vault = MakeVault(QString::fromLatin1(c.Folder));
        AddManyAccounts(vault, UsableVaultPassword());
        int stored = 0;
        {
            const auto file = OpenVaultFile(vault, UsableVaultPassword());
            // In a category, so that All Items lists them.
            file->Execute(QStringLiteral("UPDATE accounts SET GroupID=(SELECT MIN(GroupID) FROM "
                                         "groups) WHERE GroupID IS NULL"));
            if (c.Categories != nullptr)
                file->Execute(QString::fromLatin1(c.Categories));
            TKeyvaleSqlStatement count(*file, QStringLiteral("SELECT COUNT(*) FROM accounts"));
            ASSERT_TRUE(count.Step());
            stored = static_cast<int>(count.Int(0));
        }
        QAbstractItemModelTester tester(&Accounts());

        const TSqlStatementLog log;
        UnlockAndFill(vault);

        EXPECT_EQ(CurrentTreeId(), kcAllItems);
        EXPECT_EQ(Accounts().rowCount(), stored);
        const std::map<std::string, int> passes = PassesOverAccounts(log);
        EXPECT_FALSE(passes.empty()) << "the log saw no pass over the accounts";
        for (const auto& [sql, count] : passes)
            EXPECT_EQ(count, 1) << sql;
    }
}
