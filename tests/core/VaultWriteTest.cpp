// The write the session hands out for writes from outside its own commands: each kind of write is
// told to the views once, at the commit, on the UI thread; a write that ends without its commit
// is undone and told nothing; it is refused when there is no vault to write now.

#include "BackgroundWorkSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "KeyvaleVaultWrite.h"
#include "VaultHolderSupport.h"
#include "VaultTestPeer.h"
#include "VaultTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Every test gets a new vault with sample content, opened on the session, and a listener that
// records each AccountsUpdated update. TearDown closes the vault so the session ends each test
// closed.
class VaultWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sample content matters: AnAccount needs an existing account, and the icon cases
        // write to it.
        vault = NewVault(true);
        ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()),
                  TKeyvaleVaultOpenResult::Ok);
        session.Categories().LoadGroups();
        // With the session as context object, Qt runs the lambda on the session's thread.
        // toldOnUiThread only holds the result for the latest update, so it is only meaningful
        // when exactly one update arrived.
        QObject::connect(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
                         [this](const TKeyvaleAccountsUpdate& update) {
                             told.push_back(update);
                             toldOnUiThread = QThread::currentThread() == session.thread();
                         });
    }
    void TearDown() override { session.Vault().Close(); }

    // Reads the lowest AccountID whose GroupID is not -3 straight from the session's connection;
    // it is read again after the commit when checking which account an Icons update names.
    int AnAccount()
    {
        return static_cast<int>(
            QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                     QStringLiteral("SELECT MIN(AccountID) FROM accounts WHERE GroupID<>-3")));
    }
    // The table text is pasted into the SQL, so callers can append a WHERE clause, as the checks
    // on files and groups do.
    qint64 Count(const QString& table)
    {
        return QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                        QStringLiteral("SELECT COUNT(*) FROM ") + table);
    }

    TKeyvaleVaultSession session;
    QString vault;
    std::vector<TKeyvaleAccountsUpdate> told;
    bool toldOnUiThread = false;
};

TKeyvaleAccount NewAccount(const QString& title)
{
    TKeyvaleAccount account;
    account.Title = title;
    return account;
}

} // namespace

// The cases run one after another on the same vault, so accounts from earlier cases remain. That
// is why the account count is taken again for each case, and why the e-mail settings and the
// attachment are only checked after the loop.
TEST_F(VaultWriteTest, EachKindOfWriteIsToldOnceAtTheCommit)
{
    struct Case
    {
        const char* Name;
        std::function<void(TKeyvaleVaultWrite&, int account)> Write; // account: one of the vault's
        std::optional<TKeyvaleAccountsUpdate::TKind> Told;           // none: the views hear nothing
        bool NewGroups; // the update says the categories differ
    };
    // Two of the cases expect no update at all: an icon store that finds no account, and the
    // e-mail settings.
    const Case cases[] = {
        {"accounts and their attachments",
         [](TKeyvaleVaultWrite& write, int) {
             TKeyvaleAccount one = NewAccount(QStringLiteral("one"));
             TKeyvaleAccount two = NewAccount(QStringLiteral("two"));
             write.AddAttachment(write.AddAccount(one), QStringLiteral("a.txt"),
                                 QStringLiteral("2024-01-01 00:00:00.000"), QByteArray("a"));
             // Worked: this case adds two accounts, so the Reloaded update must list two IDs; the
             // category case adds none, so its update lists zero IDs but sets GroupsChanged.
             write.AddAccount(two, nullptr);
         },
         TKeyvaleAccountsUpdate::TKind::Reloaded, false},
        {"a category",
         [](TKeyvaleVaultWrite& write, int) {
             write.AddGroup(QStringLiteral("Brought along"), KeyvaleNoParent);
         },
         TKeyvaleAccountsUpdate::TKind::Reloaded, true},
        {"an icon",
         [](TKeyvaleVaultWrite& write, int account) {
             EXPECT_TRUE(write.StoreAccountIcon(account, QByteArray("icon")));
         },
         TKeyvaleAccountsUpdate::TKind::Icons, false},
        {"the icon of no account",
         [](TKeyvaleVaultWrite& write, int) {
             // 999999 is used as an ID that no account has: the store reports false, and no update
             // follows.
             EXPECT_FALSE(write.StoreAccountIcon(999999, QByteArray("icon")));
         },
         std::nullopt, false},
        {"the e-mail settings",
         [](TKeyvaleVaultWrite& write, int) {
             TKeyvaleEmailSettings settings;
             settings.HostSend = QStringLiteral("smtp.example.org");
             write.StoreEmailSettings(settings);
         },
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        told.clear();
        const qint64 accountsBefore = Count(QStringLiteral("accounts"));
        // A new spy per case, so it counts only this case's GroupsChanged signals.
        QSignalSpy groups(&session.Categories(), &TKeyvaleCategories::GroupsChanged);
        {
            // The open write makes the session busy until Commit; the update comes only after
            // Commit, when the session is idle again.
            TKeyvaleVaultWrite write(session);
            EXPECT_TRUE(session.Work().Busy());
            // AnAccount queries the connection while the write is open, before the case's writes
            // run.
            c.Write(write, AnAccount());
            EXPECT_TRUE(told.empty()) << "nothing is told before the commit";
            write.Commit();
            EXPECT_FALSE(session.Work().Busy()) << "the views hear of it with the session idle";
        }
        // An ASSERT here stops the whole test at the first wrong case, and SCOPED_TRACE names that
        // case.
        ASSERT_EQ(told.size(), c.Told ? 1u : 0u);
        // A reload reads the categories again, and tells it once.
        EXPECT_EQ(groups.count(), c.Told == TKeyvaleAccountsUpdate::TKind::Reloaded ? 1 : 0);
        if (!c.Told)
            continue;
        const TKeyvaleAccountsUpdate& update = told.front();
        EXPECT_EQ(update.Kind, *c.Told);
        if (update.Kind == TKeyvaleAccountsUpdate::TKind::Icons) {
            // The icon case adds no account, so AnAccount gives the same ID as the one whose icon
            // was stored.
            EXPECT_EQ(update.AccountIDs, std::vector<int>{AnAccount()});
            EXPECT_TRUE(update.CountedIDs.empty()) << "no count moved";
        } else {
            // For a reload, the IDs listed must equal the number of accounts this case added.
            EXPECT_EQ(static_cast<qint64>(update.AccountIDs.size()),
                      Count(QStringLiteral("accounts")) - accountsBefore);
            EXPECT_EQ(update.GroupsChanged, c.NewGroups);
        }
    }
    // Reads goes back to the vault, so this shows the e-mail settings were committed even though
    // no update was sent.
    EXPECT_EQ(session.Reads().EmailSettings()->HostSend, u"smtp.example.org");
    // Exactly one file row, from the first case, after all the commits.
    EXPECT_EQ(Count(QStringLiteral("files WHERE Filename='a.txt'")), 1);
}

// The write mixes an account, a category and an icon, then fails part-way; leaving scope without
// Commit must undo all of it and send nothing.
TEST_F(VaultWriteTest, AWriteEndedWithoutItsCommitIsUndoneAndToldNothing)
{
    const qint64 accounts = Count(QStringLiteral("accounts"));
    QSignalSpy groups(&session.Categories(), &TKeyvaleCategories::GroupsChanged);
    {
        TKeyvaleVaultWrite write(session);
        TKeyvaleAccount account = NewAccount(QStringLiteral("half"));
        write.AddAccount(account);
        write.AddGroup(QStringLiteral("half"), KeyvaleNoParent);
        // The result is not checked; only the absence of an update after the failure matters.
        write.StoreAccountIcon(AnAccount(), QByteArray("icon"));
        // A failure half-way: the attachment's source is not there; the error reaches the
        // caller.
        EXPECT_THROW(write.AddAttachmentCopy(account.AccountID, QStringLiteral("gone"), QString(),
                                             TKeyvaleVaultTestPeer::Connection(session),
                                             QStringLiteral("files"), 999999,
                                             QStringLiteral("File")),
                     TKeyvaleSqlError);
    }
    EXPECT_EQ(Count(QStringLiteral("accounts")), accounts);
    EXPECT_EQ(Count(QStringLiteral("groups WHERE GroupName='half'")), 0);
    // No transaction may be left open on the connection after the undo.
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(session).InTransaction());
    EXPECT_FALSE(session.Work().Busy());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(groups.count(), 0);
}

// A write is refused in three states: while background work holds the connection, with no vault
// open, and with the vault file read-only.
TEST_F(VaultWriteTest, AWriteIsRefusedWithoutAVaultToWriteNow)
{
    {
        // While the held work runs, constructing a write must throw before it touches the
        // connection.
        THeldBackgroundWork held(session);
        EXPECT_THROW(TKeyvaleVaultWrite{session}, std::runtime_error)
            << "work off the UI thread has the connection";
        // The work is released and waited for, so the session is idle before the vault is closed.
        held.LetGo();
        ASSERT_TRUE(FinishBackgroundWork(session));
    }
    EXPECT_FALSE(session.Work().Busy());
    session.Vault().Close();
    EXPECT_THROW(TKeyvaleVaultWrite{session}, std::runtime_error) << "no vault";
    EXPECT_THROW(TKeyvaleVaultWrite::CheckWritable(session), std::runtime_error);

    // The object stays alive to the end of the test, and the vault is reopened under it, where the
    // session must report it read-only.
    const TReadOnlyVaultFile readOnly(vault);
    ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()),
              TKeyvaleVaultOpenResult::Ok);
    ASSERT_TRUE(session.Vault().ReadOnly());
    // Both the static check and a write's constructor must throw TKeyvaleSqlError carrying the
    // read-only message; any other exception type would escape the try and fail the test.
    for (const auto& open :
         std::vector<std::function<void()>>{[this] { TKeyvaleVaultWrite::CheckWritable(session); },
                                            [this] { const TKeyvaleVaultWrite write(session); }}) {
        try {
            open();
            ADD_FAILURE() << "the write was not refused";
        } catch (const TKeyvaleSqlError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), KeyvaleVaultReadOnlyMessage());
        }
    }
    // Being refused must not leave the session marked busy.
    EXPECT_FALSE(session.Work().Busy());
    session.Vault().Close();
}

// An import that commits off the UI thread, while the session's work holds the connection: the
// views hear of it once, on the UI thread, after the work's outcome was handled, never from the
// work's thread.
TEST_F(VaultWriteTest, ACommitOffTheUiThreadIsToldOnTheUiThreadOnceTheWorkWasHandled)
{
    // The write must be built before RunOffUiThread, because a write is refused while background
    // work holds the connection; it is shared so the work's lambda can use it on its own thread.
    auto write = std::make_shared<TKeyvaleVaultWrite>(session);
    std::vector<QString> order;
    QObject::connect(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
                     [&] { order.push_back(QStringLiteral("told")); });
    // The add and the commit run on the work's thread; the outcome handler then logs "done" and
    // checks for a positive new ID.
    session.Work().RunOffUiThread<int>(
        [write](const std::atomic<bool>&) {
            TKeyvaleAccount account = NewAccount(QStringLiteral("off the UI thread"));
            const int id = write->AddAccount(account);
            write->Commit();
            return id;
        },
        [&](TKeyvaleOutcome<int> outcome) {
            order.push_back(QStringLiteral("done"));
            EXPECT_GT(outcome.Get(), 0);
        });
    ASSERT_TRUE(FinishBackgroundWork(session));
    // Drops the test's own reference to the write once the work has finished with it.
    write.reset();
    QElapsedTimer waited;
    waited.start();
    // The update is delivered through the UI thread's events, so they are pumped for up to 10
    // seconds until it arrives.
    while (told.empty() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents(); // a second announcement would be out by now
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(toldOnUiThread);
    // The outcome handler has to run before the update is delivered.
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("done"), QStringLiteral("told")}));
    EXPECT_EQ(told.front().Kind, TKeyvaleAccountsUpdate::TKind::Reloaded);
    EXPECT_FALSE(session.Work().Busy());
    EXPECT_FALSE(session.Work().InBackground());
}
