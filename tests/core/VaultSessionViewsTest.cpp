// What the window's parts read and write through the session instead of the connection: the
// reads give what the vault holds (and nothing without one), the move of a category's accounts
// is a write of the session (busy, refused on a read-only vault, told), plain work off the UI
// thread holds the session as any run does, and a vault opened elsewhere becomes the session's.

#include "BackgroundWorkSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultLock.h"
#include "KeyvaleVaultSession.h"
#include "VaultHolderSupport.h"
#include "VaultTestPeer.h"
#include "VaultTestSupport.h"

#include <QSignalSpy>

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class VaultSessionViewsTest : public ::testing::Test
{
protected:
    void TearDown() override { session.Vault().Close(); }

    void OpenSampleVault()
    {
        vault = NewVault(true);
        ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()),
                  TKeyvaleVaultOpenResult::Ok);
        session.Categories().LoadGroups();
    }

    // A category of the samples that holds accounts, with how many.
    std::pair<int, int> CategoryWithAccounts()
    {
        for (const auto& group : session.Categories().Groups()) {
            const int count =
                DatabaseGroupGetCount(TKeyvaleVaultTestPeer::Connection(session), group->GroupID);
            if (!session.Categories().IsUnspecifiedGroup(group->GroupID) && count > 0)
                return {group->GroupID, count};
        }
        return {-1, 0};
    }

    TKeyvaleVaultSession session;
    QString vault;
};

TEST_F(VaultSessionViewsTest, ReadsGiveWhatTheVaultHoldsAndNothingWithoutOne)
{
    EXPECT_EQ(session.Categories().GroupIDOf(QStringLiteral("Unspecified")), -1);
    EXPECT_FALSE(session.Reads().HasAccount(1));
    EXPECT_FALSE(session.Reads().AttachmentData(1).has_value());

    OpenSampleVault();
    ASSERT_GT(session.Categories().UnspecifiedGroupID(), 0);
    // The name is matched without regard to letter case, and only as a name.
    struct Case
    {
        const char* Name;
        int Expected;
    };
    const Case cases[] = {
        {"Unspecified", session.Categories().UnspecifiedGroupID()},
        {"uNsPeCiFiEd", session.Categories().UnspecifiedGroupID()},
        {"No such category", -1},
        {"Unspecified' OR '1'='1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(session.Categories().GroupIDOf(QString::fromUtf8(c.Name)), c.Expected);
    }

    const int accountID =
        static_cast<int>(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                                  QStringLiteral("SELECT MIN(AccountID) FROM accounts")));
    EXPECT_TRUE(session.Reads().HasAccount(accountID));
    EXPECT_FALSE(session.Reads().HasAccount(99999));

    const QString file = MakeTestFolder(QStringLiteral("attached")) + QStringLiteral("/a.bin");
    WriteWholeFile(file, QByteArray("attached bytes\0with a zero", 26));
    const int fileID =
        DatabaseAddFileAttachment(TKeyvaleVaultTestPeer::Connection(session), file, accountID);
    EXPECT_EQ(session.Reads().AttachmentData(fileID),
              QByteArray("attached bytes\0with a zero", 26));
    EXPECT_FALSE(session.Reads().AttachmentData(fileID + 1000).has_value());
}

// The move holds the busy state, counts afresh what it cannot move row by row and tells the
// views to read again; a move that moved nothing tells nothing.
TEST_F(VaultSessionViewsTest, MovingACategorysAccountsToUnspecifiedIsAWriteOfTheSession)
{
    OpenSampleVault();
    const auto [category, count] = CategoryWithAccounts();
    ASSERT_NE(category, -1);
    session.Categories().CountGroups();
    ASSERT_TRUE(session.Categories().GroupCount(category).has_value());
    QSignalSpy changed(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
    QSignalSpy busy(&session.Work(), &TKeyvaleVaultWork::BusyChanged);

    EXPECT_EQ(session.Accounts().MoveAccountsToUnspecified(category), count);
    EXPECT_EQ(DatabaseGroupGetCount(TKeyvaleVaultTestPeer::Connection(session), category), 0);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(busy.size(), 2);
    EXPECT_EQ(session.Categories().GroupCount(category), 0) << "counted afresh";

    EXPECT_EQ(session.Accounts().MoveAccountsToUnspecified(category), 0);
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(VaultSessionViewsTest, AReadOnlyVaultRefusesTheMove)
{
    vault = NewVault(true);
    int category = -1;
    qint64 before = 0;
    {
        const auto writable = OpenVault(vault);
        category = static_cast<int>(
            QueryInt(*writable, QStringLiteral("SELECT GroupID FROM accounts WHERE GroupID > 0 "
                                               "GROUP BY GroupID ORDER BY COUNT(*) DESC")));
        before = DatabaseGroupGetCount(*writable, category);
    }
    ASSERT_GT(before, 0);
    const TReadOnlyVaultFile readOnly(vault);
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()),
              TKeyvaleVaultOpenResult::Ok);
    ASSERT_TRUE(session.Vault().ReadOnly());
    QSignalSpy changed(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
    try {
        session.Accounts().MoveAccountsToUnspecified(category);
        ADD_FAILURE() << "the move was not refused";
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_TRUE(error.ReadOnly());
    }
    EXPECT_EQ(DatabaseGroupGetCount(TKeyvaleVaultTestPeer::Connection(session), category), before);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(session.Work().Busy());
}

// Work without the connection is one more run off the UI thread: busy and in the background
// until its outcome was handled, and no other run may start meanwhile.
TEST_F(VaultSessionViewsTest, PlainWorkOffTheUiThreadHoldsTheSessionLikeAnyRun)
{
    OpenSampleVault();
    std::promise<void> release;
    int value = 0;
    bool busyInDone = false;
    session.Work().RunOffUiThread<int>(
        [released = release.get_future().share()](const std::atomic<bool>&) {
            released.wait();
            return 7;
        },
        [&](TKeyvaleOutcome<int> outcome) {
            value = outcome.Get();
            busyInDone = session.Work().Busy();
        });
    EXPECT_TRUE(session.Work().Busy());
    EXPECT_TRUE(session.Work().InBackground());
    EXPECT_THROW(session.Work().RunOffUiThread<int>([](const std::atomic<bool>&) { return 0; },
                                                    [](TKeyvaleOutcome<int>) {}),
                 std::logic_error);
    release.set_value();
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(busyInDone);
    EXPECT_FALSE(session.Work().Busy());

    // A failure reaches done as the work's exception.
    bool thrown = false;
    session.Work().RunOffUiThread<int>(
        [](const std::atomic<bool>&) -> int { throw std::runtime_error("refused"); },
        [&](TKeyvaleOutcome<int> outcome) {
            EXPECT_THROW(outcome.Get(), std::runtime_error);
            thrown = true;
        });
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_TRUE(thrown);
}

// A vault opened on a connection of its own becomes the session's, told as any opening; without
// its lock the file stays free for another opening.
TEST_F(VaultSessionViewsTest, AVaultOpenedElsewhereBecomesTheSessions)
{
    vault = NewVault(true);
    TKeyvaleOpenedVault opened;
    opened.Connection = OpenVault(vault);
    QSignalSpy openedSpy(&session.Vault(), &TKeyvaleOpenVault::VaultOpened);
    EXPECT_EQ(session.Vault().AdoptVault(opened, QString(), TestVaultPassword()),
              TKeyvaleVaultOpenResult::Ok);
    EXPECT_EQ(openedSpy.size(), 1);
    EXPECT_TRUE(session.Vault().Connected());
    EXPECT_FALSE(opened.Connection->Connected());
    EXPECT_EQ(session.Vault().Password(), TestVaultPassword());
    EXPECT_GT(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts")),
              0);
    EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(vault));
}

} // namespace
