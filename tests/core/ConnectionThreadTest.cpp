// A connection runs without the engine's mutex and is used by one thread at a time: the thread
// that connected it or took it over, or, while it is lent, the work that borrowed it. Every use
// from another thread ends the program with a message naming the call; the hand-overs the
// program makes (a vault opened on one thread and taken over on another, a connection lent to
// work and taken back) leave each thread free to use it in its turn.

#include "KeyvaleSqlBlob.h"
#include "VaultTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

qint64 CountAccounts(TKeyvaleSqlConnection& vault)
{
    TKeyvaleSqlStatement count(vault, QStringLiteral("SELECT COUNT(*) FROM accounts"));
    return count.Step() ? count.Int(0) : -1;
}

// Runs step on a thread of its own and waits for it.
void OnAnotherThread(const std::function<void()>& step)
{
    std::thread(step).join();
}

class ConnectionThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!KeyvaleConnectionThreadChecked)
            GTEST_SKIP() << "this build leaves the connection's thread check out";
        // The work that holds a connection runs on threads of its own.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

} // namespace

TEST_F(ConnectionThreadTest, EachHandOverLeavesTheConnectionToOneThreadAtATime)
{
    const QString path = NewVault(true);
    // Opened on a thread of its own, as the unlock does, and taken over on this one.
    std::unique_ptr<TKeyvaleSqlConnection> opened;
    qint64 countedThere = -1;
    OnAnotherThread([&] {
        opened = OpenVaultFile(path, TestVaultPassword());
        countedThere = CountAccounts(*opened);
    });
    ASSERT_GT(countedThere, 0);
    TKeyvaleSqlConnection vault;
    vault.TakeOver(*opened);
    EXPECT_EQ(CountAccounts(vault), countedThere);

    // Lent to work, which writes through it, and taken back.
    vault.Lend();
    EXPECT_TRUE(vault.Lent());
    OnAnotherThread([&] {
        const TKeyvaleSqlBorrow borrowed(vault);
        TKeyvaleSqlTransaction transaction(vault);
        vault.Execute(QStringLiteral("DELETE FROM accounts WHERE AccountID=(SELECT MIN(AccountID) "
                                     "FROM accounts)"));
        transaction.Commit();
    });
    vault.TakeBack();
    EXPECT_FALSE(vault.Lent());
    EXPECT_EQ(CountAccounts(vault), countedThere - 1);

    // Closed, it may be set up and connected again on any thread, which then holds it.
    vault.Close();
    OnAnotherThread([&] {
        DatabaseSetupLiteConnection(vault, path, QString(), TestVaultPassword(), false);
        vault.Connect();
        EXPECT_EQ(CountAccounts(vault), countedThere - 1);
        vault.Close();
    });
}

TEST_F(ConnectionThreadTest, AUseFromAThreadThatDoesNotHoldTheConnectionEndsTheProgram)
{
    const auto vault = OpenVault(NewVault(true));
    TKeyvaleSqlStatement prepared(*vault, QStringLiteral("SELECT COUNT(*) FROM accounts"));
    const auto other = OpenVault(NewVault(false));
    const struct
    {
        const char* Name;
        std::function<void()> Use;
        const char* Message; // what the end of the program names
    } cases[] = {
        {"a statement prepared", [&] { CountAccounts(*vault); },
         "TKeyvaleSqlStatement::TKeyvaleSqlStatement"},
        {"a statement stepped", [&] { prepared.Step(); }, "TKeyvaleSqlStatement::Step"},
        {"a value bound", [&] { prepared.BindInt(1, 1); }, "TKeyvaleSqlStatement::BindInt"},
        {"a transaction begun", [&] { TKeyvaleSqlTransaction transaction(*vault); },
         "InTransaction"},
        {"a change of key", [&] { vault->EncryptDatabase(QStringLiteral("other")); },
         "EncryptDatabase"},
        {"a key set", [&] { vault->SetEncryptionKey(QStringLiteral("other")); },
         "SetEncryptionKey"},
        {"a close", [&] { vault->Close(); }, "TKeyvaleSqlConnection::Close"},
        {"a blob's size",
         [&] { SqlBlobSize(*vault, QStringLiteral("files"), QStringLiteral("File"), 1); },
         "SqlBlobSize"},
        {"a blob copied",
         [&] {
             TKeyvaleBlobCopy copy(*other, QStringLiteral("files"), 1, *vault,
                                   QStringLiteral("files"), 1, QStringLiteral("File"));
         },
         "TKeyvaleBlobCopy::TKeyvaleBlobCopy"},
    };
    // From its own thread while it is lent to work.
    vault->Lend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DEATH(c.Use(), std::string(c.Message) + ".*out of turn.*lent to work");
    }
    vault->TakeBack();
    // From a thread that never held it.
    for (const auto& c : {cases[0], cases[1], cases[6]}) {
        SCOPED_TRACE(c.Name);
        EXPECT_DEATH(OnAnotherThread(c.Use),
                     std::string(c.Message) + ".*out of turn.*another thread holds it");
    }
    EXPECT_GT(CountAccounts(*vault), 0) << "the holder uses it as before";
}

TEST_F(ConnectionThreadTest, AHandOverOutOfTurnEndsTheProgram)
{
    const auto vault = OpenVault(NewVault(false));
    EXPECT_DEATH(OnAnotherThread([&] { vault->Lend(); }), "lent the connection out of turn");
    EXPECT_DEATH({ const TKeyvaleSqlBorrow borrowed(*vault); },
                 "borrowed the connection out of turn.*not lent");
    EXPECT_DEATH(vault->TakeBack(), "took the connection back out of turn.*not lent");
    vault->Lend();
    EXPECT_DEATH(
        {
            const TKeyvaleSqlBorrow first(*vault);
            const TKeyvaleSqlBorrow second(*vault);
        },
        "borrowed the connection out of turn.*borrowed it already");
    EXPECT_DEATH(
        {
            const TKeyvaleSqlBorrow borrowed(*vault);
            vault->TakeBack();
        },
        "took the connection back out of turn.*borrowed it already")
        << "taken back while work holds it";
    vault->TakeBack();
}
