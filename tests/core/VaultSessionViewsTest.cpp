// What the window's parts read and write through the session instead of the connection: the
// reads give what the vault holds (and nothing without one), the move of a category's accounts
// is a write of the session (busy, refused on a read-only vault, told), plain work off the UI
// thread holds the session as any run does, and a vault opened elsewhere becomes the session's.

#include "BackgroundWorkSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultLock.h"
#include "KeyvaleVaultSession.h"
#include "VaultHolderSupport.h"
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
    void TearDown() override { session.Close(); }

    void OpenSampleVault()
    {
        vault = NewVault(true);
        ASSERT_EQ(session.Open(vault, QString(), TestVaultPassword()), TKeyvaleVaultOpenResult::Ok);
        session.LoadGroups();
    }

    // A category of the samples that holds accounts, with how many.
    std::pair<int, int> CategoryWithAccounts()
    {
        for (const auto& group : session.Groups()) {
            const int count = DatabaseGroupGetCount(session.Connection(), group->GroupID);
            if (!session.IsUnspecifiedGroup(group->GroupID) && count > 0)
                return {group->GroupID, count};
        }
        return {-1, 0};
    }

    TKeyvaleVaultSession session;
    QString vault;
};

TEST_F(VaultSessionViewsTest, ReadsGiveWhatTheVaultHoldsAndNothingWithoutOne)
{
    EXPECT_EQ(session.GroupIDOf(QStringLiteral("Unspecified")), -1);
    EXPECT_FALSE(session.HasAccount(1));
    EXPECT_FALSE(session.AttachmentData(1).has_value());

    OpenSampleVault();
    ASSERT_GT(session.UnspecifiedGroupID(), 0);
    // The name is matched without regard to letter case, and only as a name.
    struct Case
    {
        const char* Name;
        int Expected;
    };
    const Case cases[] = {
        {"Unspecified", session.UnspecifiedGroupID()},
        {"uNsPeCiFiEd", session.UnspecifiedGroupID()},
        {"No such category", -1},
        {"Unspecified' OR '1'='1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(session.GroupIDOf(QString::fromUtf8(c.Name)), c.Expected);
    }

    const int accountID = static_cast<int>(
        QueryInt(session.Connection(), QStringLiteral("SELECT MIN(AccountID) FROM accounts")));
    EXPECT_TRUE(session.HasAccount(accountID));
    EXPECT_FALSE(session.HasAccount(99999));

    const QString file = MakeTestFolder(QStringLiteral("attached")) + QStringLiteral("/a.bin");
    WriteWholeFile(file, QByteArray("attached bytes\0with a zero", 26));
    const int fileID = DatabaseAddFileAttachment(session.Connection(), file, accountID);
    EXPECT_EQ(session.AttachmentData(fileID), QByteArray("attached bytes\0with a zero", 26));
    EXPECT_FALSE(session.AttachmentData(fileID + 1000).has_value());
}

// The move holds the busy state, counts afresh what it cannot move row by row and tells the
// views to read again; a move that moved nothing tells nothing.
TEST_F(VaultSessionViewsTest, MovingACategorysAccountsToUnspecifiedIsAWriteOfTheSession)
{
    OpenSampleVault();
    const auto [category, count] = CategoryWithAccounts();
    ASSERT_NE(category, -1);
    session.CountGroups();
    ASSERT_TRUE(session.GroupCount(category).has_value());
    QSignalSpy changed(&session, &TKeyvaleVaultSession::AccountsUpdated);
    QSignalSpy busy(&session, &TKeyvaleVaultSession::BusyChanged);

    EXPECT_EQ(session.MoveAccountsToUnspecified(category), count);
    EXPECT_EQ(DatabaseGroupGetCount(session.Connection(), category), 0);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(busy.size(), 2);
    EXPECT_EQ(session.GroupCount(category), 0) << "counted afresh";

    EXPECT_EQ(session.MoveAccountsToUnspecified(category), 0);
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
    ASSERT_EQ(session.Open(vault, QString(), TestVaultPassword()), TKeyvaleVaultOpenResult::Ok);
    ASSERT_TRUE(session.ReadOnly());
    QSignalSpy changed(&session, &TKeyvaleVaultSession::AccountsUpdated);
    try {
        session.MoveAccountsToUnspecified(category);
        ADD_FAILURE() << "the move was not refused";
    } catch (const TKeyvaleSqlError& error) {
        EXPECT_TRUE(error.ReadOnly());
    }
    EXPECT_EQ(DatabaseGroupGetCount(session.Connection(), category), before);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(session.Busy());
}

// Work without the connection is one more run off the UI thread: busy and in the background
// until its outcome was handled, and no other run may start meanwhile.
TEST_F(VaultSessionViewsTest, PlainWorkOffTheUiThreadHoldsTheSessionLikeAnyRun)
{
    OpenSampleVault();
    std::promise<void> release;
    int value = 0;
    bool busyInDone = false;
    session.RunOffUiThread<int>(
        [released = release.get_future().share()](const std::atomic<bool>&) {
            released.wait();
            return 7;
        },
        [&](TKeyvaleOutcome<int> outcome) {
            value = outcome.Get();
            busyInDone = session.Busy();
        });
    EXPECT_TRUE(session.Busy());
    EXPECT_TRUE(session.InBackground());
    EXPECT_THROW(session.RunOffUiThread<int>([](const std::atomic<bool>&) { return 0; },
                                             [](TKeyvaleOutcome<int>) {}),
                 std::logic_error);
    release.set_value();
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(busyInDone);
    EXPECT_FALSE(session.Busy());

    // A failure reaches done as the work's exception.
    bool thrown = false;
    session.RunOffUiThread<int>(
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
    QSignalSpy openedSpy(&session, &TKeyvaleVaultSession::VaultOpened);
    EXPECT_EQ(session.AdoptVault(opened, QString(), TestVaultPassword()),
              TKeyvaleVaultOpenResult::Ok);
    EXPECT_EQ(openedSpy.size(), 1);
    EXPECT_TRUE(session.Connected());
    EXPECT_FALSE(opened.Connection->Connected());
    EXPECT_EQ(session.Password(), TestVaultPassword());
    EXPECT_GT(QueryInt(session.Connection(), QStringLiteral("SELECT COUNT(*) FROM accounts")), 0);
    EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(vault));
}

} // namespace
