// The vault session on its own: opening and closing a real vault, the login kept only while it
// is open, the accounts written through it and what it tells about them, and the busy state
// that keeps a backup from starting in the middle of other work, and work run off the UI thread.

#include "BackgroundWorkSupport.h"
#include "KeyValeSettings.h"
#include "KeyvaleAccountColumns.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "KeyvaleVaultWrite.h"
#include "VaultTestPeer.h"
#include "VaultTestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using TAccounts = std::vector<std::unique_ptr<TKeyvaleAccount>>;

class VaultSessionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        session.Vault().Close();
        FreeKeyValeAppSettings(); // the backup folder was taken from the settings
    }

    void OpenSampleVault()
    {
        vault = NewVault(true);
        ASSERT_EQ(session.Vault().Open(vault, QString(), TestVaultPassword()),
                  TKeyvaleVaultOpenResult::Ok);
    }

    // The accounts of the open vault, read through the session's connection.
    TAccounts Accounts(const QString& where)
    {
        TAccounts accounts;
        TKeyvaleSqlStatement rows(TKeyvaleVaultTestPeer::Connection(session),
                                  QStringLiteral("SELECT * FROM accounts WHERE ") + where +
                                      QStringLiteral(" ORDER BY AccountID"));
        const TKeyvaleAccountRowReader reader(rows);
        while (rows.Step()) {
            accounts.push_back(std::make_unique<TKeyvaleAccount>());
            reader.Read(rows, *accounts.back(), KeyvaleNow());
        }
        return accounts;
    }

    static std::vector<TKeyvaleAccount*> Pointers(const TAccounts& accounts)
    {
        std::vector<TKeyvaleAccount*> pointers;
        for (const auto& account : accounts)
            pointers.push_back(account.get());
        return pointers;
    }

    TKeyvaleVaultSession session;
    QString vault;
};

} // namespace

TEST_F(VaultSessionTest, KeepsTheLoginOnlyWhileTheVaultIsOpen)
{
    QSignalSpy opened(&session.Vault(), &TKeyvaleOpenVault::VaultOpened);
    QSignalSpy closed(&session.Vault(), &TKeyvaleOpenVault::VaultClosed);
    OpenSampleVault();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(session.Vault().Connected());
    EXPECT_EQ(session.Vault().FileName(), vault);
    EXPECT_EQ(session.Vault().Password(), TestVaultPassword());
    EXPECT_GT(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts")),
              0);

    session.Backup().BackupResetTimer();
    session.Vault().Close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(session.Vault().Connected());
    EXPECT_TRUE(session.Vault().Password().isEmpty());
    EXPECT_TRUE(session.Vault().UserName().isEmpty());
    EXPECT_TRUE(session.Vault().FileName().isEmpty());
    EXPECT_FALSE(session.Backup().BackupTimer().isActive())
        << "a closed vault has nothing to back up";

    session.Vault().Close();
    EXPECT_EQ(closed.count(), 1) << "closing without a vault tells nobody";
}

TEST_F(VaultSessionTest, ARefusedVaultIsNotOpenedAndKeepsNoPassword)
{
    struct TCase
    {
        const char* Name;
        QString Password;
        bool Garbage; // the file is not a vault at all
        TKeyvaleVaultOpenResult Expected;
    };
    const TCase cases[] = {
        {"wrong password", QStringLiteral("not the password"), false,
         TKeyvaleVaultOpenResult::InvalidPassword},
        {"not a vault", TestVaultPassword(), true, TKeyvaleVaultOpenResult::NotAVault},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = NewVault(true);
        if (c.Garbage) {
            path = NewVaultPath(QStringLiteral("garbage"));
            WriteWholeFile(path, QByteArray(8192, 'x'));
        }
        QSignalSpy opened(&session.Vault(), &TKeyvaleOpenVault::VaultOpened);
        EXPECT_EQ(session.Vault().Open(path, QString(), c.Password), c.Expected);
        EXPECT_EQ(session.Vault().LastOpenResult(), c.Expected);
        EXPECT_EQ(opened.count(), 0);
        EXPECT_FALSE(session.Vault().Connected());
        EXPECT_TRUE(session.Vault().Password().isEmpty());
    }
}

TEST_F(VaultSessionTest, AccountsWrittenThroughTheSessionAreToldWhileItIsBusyOnlyMeanwhile)
{
    OpenSampleVault();
    const TAccounts accounts = Accounts(QStringLiteral("GroupID<>-3"));
    ASSERT_GE(accounts.size(), 2u);
    const std::vector<TKeyvaleAccount*> two = {accounts[0].get(), accounts[1].get()};
    const QList<int> ids = {two[0]->AccountID, two[1]->AccountID};

    QSignalSpy busy(&session.Work(), &TKeyvaleVaultWork::BusyChanged);
    // What a subscriber sees when the change arrives: the rows as written, the session idle.
    std::vector<qint64> inTrashWhenTold;
    std::vector<QList<int>> told;
    std::vector<TKeyvaleAccountsUpdate::TKind> kinds;
    QObject::connect(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
                     [&](const TKeyvaleAccountsUpdate& update) {
                         EXPECT_FALSE(session.Work().Busy());
                         inTrashWhenTold.push_back(QueryInt(
                             TKeyvaleVaultTestPeer::Connection(session),
                             QStringLiteral("SELECT COUNT(*) FROM accounts WHERE GroupID=-3")));
                         told.emplace_back(update.AccountIDs.begin(), update.AccountIDs.end());
                         kinds.push_back(update.Kind);
                     });
    bool busyWhileWriting = false;
    session.Accounts().DeleteAccounts(two, true,
                                      [&](int) { busyWhileWriting = session.Work().Busy(); });

    EXPECT_TRUE(busyWhileWriting);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.at(0), ids);
    EXPECT_EQ(kinds.at(0), TKeyvaleAccountsUpdate::TKind::Moved) << "to the Trash";
    EXPECT_EQ(inTrashWhenTold, std::vector<qint64>{2});
    ASSERT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
    EXPECT_FALSE(session.Work().Busy());

    // The same for a move to a category; the category's rows hold them afterwards.
    const int target = accounts.back()->GroupID;
    const TAccounts trashed = Accounts(QStringLiteral("GroupID=-3"));
    session.Accounts().AssignAccountsToGroup(Pointers(trashed), target);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told.at(1), ids);
    EXPECT_EQ(kinds.at(1), TKeyvaleAccountsUpdate::TKind::Moved);
    EXPECT_EQ(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts WHERE GroupID=?1 AND "
                                      "AccountID IN (?2, ?3)"),
                       {qint64{target}, qint64{ids[0]}, qint64{ids[1]}}),
              2);
    EXPECT_EQ(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts WHERE GroupID=-3")),
              0);

    // Emptying the Trash is told as a kind of its own, once the rows are gone, with the
    // Trash's count at 0.
    session.Accounts().DeleteAccounts(two, true);
    session.Categories().CountGroups();
    const int trashBefore = session.Categories().GroupCount(kcTrash).value_or(-1);
    std::vector<qint64> leftWhenEmptied;
    std::vector<std::optional<int>> trashWhenEmptied;
    std::vector<std::optional<int>> trashChange;
    QObject::connect(
        &session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
        [&](const TKeyvaleAccountsUpdate& update) {
            if (update.Kind != TKeyvaleAccountsUpdate::TKind::Emptied)
                return;
            EXPECT_FALSE(session.Work().Busy());
            leftWhenEmptied.push_back(QueryInt(
                TKeyvaleVaultTestPeer::Connection(session),
                QStringLiteral("SELECT COUNT(*) FROM accounts WHERE AccountID IN (?1, ?2)"),
                {qint64{ids[0]}, qint64{ids[1]}}));
            trashWhenEmptied.push_back(session.Categories().GroupCount(kcTrash));
            trashChange.push_back(update.CountChange(kcTrash));
        });
    EXPECT_EQ(session.Accounts().EmptyTrash(), 2);
    EXPECT_EQ(leftWhenEmptied, std::vector<qint64>{0});
    EXPECT_EQ(trashWhenEmptied, std::vector<std::optional<int>>{0});
    EXPECT_EQ(trashChange, std::vector<std::optional<int>>{-trashBefore});
}

TEST_F(VaultSessionTest, NoBackupStartsWhileTheSessionIsBusy)
{
    OpenSampleVault();
    {
        const TKeyvaleBusyScope outer(session.Work());
        const TKeyvaleBusyScope inner(session.Work()); // scopes nest
        bool refused = false;
        session.Backup().BackupNow(false, [&](const QString& file) { refused = file.isEmpty(); });
        EXPECT_TRUE(refused) << "refused at once";
        EXPECT_FALSE(session.Work().InBackground());
        // An armed backup whose minute is up waits for the work to end.
        session.Backup().BackupResetTimer();
        for (int tick = 0; tick < 8; ++tick)
            session.Backup().BackupTimerTick();
        EXPECT_TRUE(session.Backup().BackupTimer().isActive());
    }
    EXPECT_FALSE(session.Work().Busy());
    QString copy;
    session.Backup().BackupNow(false, [&](const QString& file) { copy = file; });
    EXPECT_TRUE(session.Work().Busy()) << "busy while the copy runs";
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_FALSE(session.Work().Busy());
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(QFileInfo(copy).isFile());
    EXPECT_TRUE(copy.startsWith(session.Backup().BackupFolder()));
}

// What the dialogs read and write of the vault goes through the session, and only while the
// connection is the UI thread's: never without a vault, never beside work off the UI thread.
TEST_F(VaultSessionTest, DialogsReachTheVaultOnlyWhileTheConnectionIsAtHand)
{
    const QString target = MakeTestFolder() + QStringLiteral("/copy.kvd");
    const auto checkRefused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_THROW(session.Reads().EmailSettings(), std::runtime_error);
        EXPECT_THROW(session.Reads().IconRows(), std::runtime_error);
        EXPECT_THROW(TKeyvaleVaultWrite{session}, std::runtime_error);
        EXPECT_NE(session.Backup().CopyVaultFile(target), TKeyvaleBackupResult::Copied);
        EXPECT_FALSE(QFileInfo::exists(target));
    };
    checkRefused("no vault");
    EXPECT_FALSE(session.Categories().GroupNameExists(QStringLiteral("Unspecified"), -1, -1));

    OpenSampleVault();
    {
        THeldBackgroundWork held(session);
        checkRefused("work off the UI thread");
        EXPECT_EQ(session.Backup().CopyVaultFile(target), TKeyvaleBackupResult::Waiting);
        held.LetGo();
        ASSERT_TRUE(FinishBackgroundWork(session));
    }
    EXPECT_FALSE(session.Reads().IconRows().empty());
    {
        const TKeyvaleVaultWrite write(session);
        EXPECT_TRUE(session.Work().Busy()) << "a write holds the busy state";
    }
    EXPECT_FALSE(session.Work().Busy());
    EXPECT_TRUE(session.Categories().GroupNameExists(QStringLiteral(" unspecified "), -1, -1));
    EXPECT_EQ(session.Backup().CopyVaultFile(target), TKeyvaleBackupResult::Copied);
    EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(vault));
}

// Beside work off the UI thread the connection is that work's: a read or write through the
// session from the UI thread meanwhile ends the program, naming the part's method, instead of
// meeting the work on a connection that runs without the engine's mutex. Once the work has
// ended, the same calls reach the vault.
TEST_F(VaultSessionTest, AReadOrWriteBesideWorkOffTheUiThreadEndsTheProgramNamingIt)
{
    if (!KeyvaleConnectionThreadChecked)
        GTEST_SKIP() << "this build leaves the connection's thread check out";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OpenSampleVault();
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"TKeyvaleCategories::GroupNameExists",
         [&] { session.Categories().GroupNameExists(QStringLiteral("Made"), -1, -1); }},
        {"TKeyvaleVaultReads::HasAccount", [&] { session.Reads().HasAccount(1); }},
        {"TKeyvaleVaultReads::AccountAttachments", [&] { session.Reads().AccountAttachments(1); }},
        {"TKeyvaleCategories::LoadGroups", [&] { session.Categories().LoadGroups(); }},
        {"TKeyvaleCategories::CountGroups", [&] { session.Categories().CountGroups(); }},
        {"TKeyvaleCategories::AddGroup",
         [&] { session.Categories().AddGroup(QStringLiteral("Made"), -1); }},
        {"TKeyvaleAccountWrites::EmptyTrash", [&] { session.Accounts().EmptyTrash(); }},
    };
    {
        THeldBackgroundWork held(session);
        for (const auto& [method, call] : calls) {
            SCOPED_TRACE(method);
            EXPECT_DEATH(call(),
                         std::string(method) + ".*out of turn.*lent to work on another thread");
        }
        held.LetGo();
        ASSERT_TRUE(FinishBackgroundWork(session));
    }
    for (const auto& [method, call] : calls) {
        SCOPED_TRACE(method);
        EXPECT_NO_THROW(call());
    }
    EXPECT_GT(session.Categories().GroupIDOf(QStringLiteral("Made")), 0);
}

TEST_F(VaultSessionTest, ABackupArmedInsideAUserActionSurvivesOnlyThatActionsResets)
{
    OpenSampleVault();
    struct TCase
    {
        const char* Name;
        bool ArmInside;  // armed inside the action, else before it
        bool ResetLater; // the reset comes from a later action, else from the same one
        bool Armed;
    };
    const TCase cases[] = {
        {"armed and reset in one action", true, false, true},
        {"armed, then reset by the next action", true, true, false},
        {"armed outside, reset inside an action", false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        session.Backup().BackupStop();
        if (!c.ArmInside)
            session.Backup().BackupResetTimer();
        {
            const TKeyvaleUserAction action(session.Work());
            if (c.ArmInside)
                session.Backup().BackupResetTimer();
            if (!c.ResetLater)
                session.Backup().UserInteractionReset();
        }
        if (c.ResetLater) {
            const TKeyvaleUserAction next(session.Work());
            session.Backup().UserInteractionReset();
        }
        EXPECT_EQ(session.Backup().BackupTimer().isActive(), c.Armed);
    }
}

// A save, a copy, favourite marks, moves and deletes written through the session are told with
// how far each count moved and which views select the accounts now: the counts before plus the
// moves are the counts of the vault afterwards, and the session's own counts follow.
TEST_F(VaultSessionTest, AccountsWrittenAreToldWithTheirCountMovesAndViews)
{
    OpenSampleVault();
    session.Categories().LoadGroups();
    session.Categories().CountGroups();
    const std::vector<int> ids = session.Categories().CountedGroupIDs();
    ASSERT_GT(ids.size(), 7u) << "the views and the categories";
    std::vector<int> counts =
        DatabaseGroupGetCounts(TKeyvaleVaultTestPeer::Connection(session), ids);

    std::vector<TKeyvaleAccountsUpdate::TKind> kinds;
    std::vector<std::vector<int>> told; // the accounts' ids of each update
    QObject::connect(
        &session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &session,
        [&](const TKeyvaleAccountsUpdate& update) {
            kinds.push_back(update.Kind);
            told.push_back(update.AccountIDs);
            ASSERT_EQ(update.CountedIDs, ids);
            for (std::size_t i = 0; i < ids.size(); ++i)
                counts[i] += update.CountChanges[i];
            const std::vector<int> stored =
                DatabaseGroupGetCounts(TKeyvaleVaultTestPeer::Connection(session), ids);
            EXPECT_EQ(counts, stored);
            for (std::size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(session.Categories().GroupCount(ids[i]), stored[i]) << "id " << ids[i];
            // Each view selects the accounts now as its filter does.
            ASSERT_EQ(update.Memberships.size(), update.AccountIDs.size());
            for (std::size_t a = 0; a < update.AccountIDs.size(); ++a) {
                const std::vector<int> now = DatabaseGroupMemberships(
                    TKeyvaleVaultTestPeer::Connection(session), update.AccountIDs[a], ids);
                for (std::size_t i = 0; i < ids.size(); ++i)
                    EXPECT_EQ(update.Selects(a, ids[i]), !now.empty() && now[i] != 0)
                        << "account " << update.AccountIDs[a] << " id " << ids[i];
            }
        });

    const auto favourites = [this] {
        return QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                        QStringLiteral("SELECT COUNT(*) FROM accounts WHERE Favorite=1"));
    };
    const qint64 favouritesBefore = favourites();
    TAccounts accounts = Accounts(QStringLiteral("GroupID<>-3 AND Favorite IS NOT 1"));
    ASSERT_GE(accounts.size(), 3u);
    TKeyvaleAccount& edited = *accounts[0];
    edited.Password = QStringLiteral("a"); // very weak now
    edited.PasswordStrength = 0;
    edited.GroupID = kcTrash;
    TKeyvaleAccountSave save;
    save.Mode = TKeyvaleModifyMode::kmmEdit;
    session.Accounts().SaveAccount(edited, save);

    TKeyvaleAccount added;
    added.Title = QStringLiteral("New");
    added.GroupID = accounts[1]->GroupID;
    added.Favorite = true;
    save.Mode = TKeyvaleModifyMode::kmmAdd;
    session.Accounts().SaveAccount(added, save);
    ASSERT_GT(added.AccountID, 0);

    const int copy = session.Accounts().DuplicateAccount(*accounts[1]);
    session.Accounts().WriteAccountFavorites({accounts[1].get(), accounts[2].get()}, true);
    EXPECT_TRUE(accounts[1]->Favorite);
    session.Accounts().WriteAccountFavorites({accounts[1].get()}, false);
    EXPECT_EQ(favourites(), favouritesBefore + 2) << "the new account and the third";

    // The favourite to another category, then to the Trash with the other, then out of the
    // vault.
    int otherGroup = -1;
    for (const auto& group : session.Categories().Groups()) {
        if (group->GroupID != accounts[2]->GroupID)
            otherGroup = group->GroupID;
    }
    ASSERT_GT(otherGroup, 0);
    const std::vector<TKeyvaleAccount*> both = {accounts[1].get(), accounts[2].get()};
    session.Accounts().AssignAccountsToGroup({accounts[2].get()}, otherGroup);
    session.Accounts().DeleteAccounts(both, true);
    session.Accounts().DeleteAccounts(both, false);

    using K = TKeyvaleAccountsUpdate::TKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Saved, K::Added, K::Added, K::Favorites, K::Favorites,
                                     K::Moved, K::Moved, K::Deleted}));
    const std::vector<int> pair = {accounts[1]->AccountID, accounts[2]->AccountID};
    EXPECT_EQ(told, (std::vector<std::vector<int>>{{edited.AccountID},
                                                   {added.AccountID},
                                                   {copy},
                                                   pair,
                                                   {accounts[1]->AccountID},
                                                   {accounts[2]->AccountID},
                                                   pair,
                                                   pair}));
}

// Categories written through the session: busy while written, told once committed, the
// categories in hand read again and the counts moved as the vault counts them (a new one holds
// nothing, a deleted one's accounts and its child's go to Unspecified). A failed write is told
// nothing and reaches the caller.
TEST_F(VaultSessionTest, CategoriesWrittenThroughTheSessionAreToldWithTheirCounts)
{
    OpenSampleVault();
    session.Categories().LoadGroups();
    session.Categories().CountGroups();
    QSignalSpy changed(&session.Categories(), &TKeyvaleCategories::GroupsChanged);
    QSignalSpy busy(&session.Work(), &TKeyvaleVaultWork::BusyChanged);
    const auto expectCountsAsStored = [this] {
        const std::vector<int> ids = session.Categories().CountedGroupIDs();
        const std::vector<int> stored =
            DatabaseGroupGetCounts(TKeyvaleVaultTestPeer::Connection(session), ids);
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(session.Categories().GroupCount(ids[i]), stored[i]) << "id " << ids[i];
    };
    const auto held = [this](int groupID) -> const TKeyvaleGroup* {
        for (const auto& group : session.Categories().Groups()) {
            if (group->GroupID == groupID)
                return group.get();
        }
        return nullptr;
    };

    const int parent = session.Categories().AddGroup(QStringLiteral("Travel"), -1);
    const int child = session.Categories().AddGroup(QStringLiteral("Flights"), parent);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(busy.count(), 4) << "busy and idle again for each";
    ASSERT_NE(held(child), nullptr);
    EXPECT_EQ(held(child)->GroupParentID, parent);
    EXPECT_EQ(session.Categories().GroupCount(child), 0);
    expectCountsAsStored();
    EXPECT_TRUE(session.Categories().KnownEmpty(child)) << "a view of it needs no read";

    const TAccounts accounts = Accounts(QStringLiteral("GroupID<>-3"));
    ASSERT_GE(accounts.size(), 3u);
    session.Accounts().AssignAccountsToGroup({accounts[0].get()}, parent);
    session.Accounts().AssignAccountsToGroup({accounts[1].get(), accounts[2].get()}, child);
    EXPECT_FALSE(session.Categories().KnownEmpty(child));
    EXPECT_FALSE(session.Categories().KnownEmpty(parent));

    session.Categories().EditGroup(child, QStringLiteral("Trains"), -1);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(held(child)->GroupName, QStringLiteral("Trains"));
    EXPECT_EQ(session.Categories().GroupName(child), QStringLiteral("Trains"));
    expectCountsAsStored();
    session.Categories().EditGroup(child, QStringLiteral("Trains"), parent);

    EXPECT_EQ(session.Categories().DeleteGroup(parent), 3);
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(held(parent), nullptr);
    EXPECT_EQ(held(child), nullptr);
    EXPECT_EQ(session.Categories().GroupCount(parent), std::nullopt);
    EXPECT_EQ(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM groups WHERE "
                                      "GroupID IN (?1, ?2)"),
                       {qint64{parent}, qint64{child}}),
              0);
    expectCountsAsStored();

    // A refused write leaves the categories and the counts as they were.
    TKeyvaleVaultTestPeer::Connection(session).Execute(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON groups BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    const std::size_t before = session.Categories().Groups().size();
    EXPECT_ANY_THROW(session.Categories().AddGroup(QStringLiteral("Refused"), -1));
    EXPECT_EQ(changed.count(), 5);
    EXPECT_EQ(session.Categories().Groups().size(), before);
    EXPECT_FALSE(session.Work().Busy());
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(session).InTransaction());
}

// Favourite marks are written all or none: when one row refuses, none is written, every
// account keeps its mark, nothing is told and the failure propagates.
TEST_F(VaultSessionTest, FavouriteMarksAreWrittenAllOrNone)
{
    OpenSampleVault();
    TAccounts accounts = Accounts(QStringLiteral("Favorite IS NOT 1"));
    ASSERT_GE(accounts.size(), 2u);
    ASSERT_EQ(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts WHERE Favorite=1")),
              0);
    // The second mark of the write is refused.
    TKeyvaleVaultTestPeer::Connection(session).Execute(QStringLiteral(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE OF Favorite ON accounts WHEN NEW.Favorite=1 "
        "AND (SELECT COUNT(*) FROM accounts WHERE Favorite=1)>0 BEGIN SELECT RAISE(ABORT, "
        "'refused'); END"));
    const std::vector<TKeyvaleAccount*> two = {accounts[0].get(), accounts[1].get()};
    QSignalSpy updated(&session.Accounts(), &TKeyvaleAccountWrites::AccountsUpdated);
    EXPECT_ANY_THROW(session.Accounts().WriteAccountFavorites(two, true));
    EXPECT_EQ(updated.count(), 0);
    EXPECT_FALSE(accounts[0]->Favorite);
    EXPECT_FALSE(accounts[1]->Favorite);
    EXPECT_EQ(QueryInt(TKeyvaleVaultTestPeer::Connection(session),
                       QStringLiteral("SELECT COUNT(*) FROM accounts WHERE Favorite=1")),
              0);
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(session).InTransaction());
}

// --- work off the UI thread --------------------------------------------------------------------

namespace {

// A job that waits on the session's connection until the test lets it go (or it is cancelled),
// then counts the accounts: a slow piece of work whose end the test decides.
class TGate
{
public:
    int Wait(TKeyvaleSqlConnection& connection, const std::atomic<bool>& cancel)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FOpen && !cancel)
            FChanged.wait_for(lock, std::chrono::milliseconds(1));
        lock.unlock();
        FReached = true;
        TKeyvaleSqlStatement count(connection, QStringLiteral("SELECT COUNT(*) FROM accounts"));
        count.Step();
        return static_cast<int>(count.Int(0));
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    bool Reached() const { return FReached; }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
    std::atomic<bool> FReached{false};
};

} // namespace

TEST_F(VaultSessionTest, WorkOffTheUiThreadLeavesTheEventLoopRunningAndHandsItsValueBack)
{
    OpenSampleVault();
    const qint64 stored = Accounts(QStringLiteral("1=1")).size();
    QSignalSpy busy(&session.Work(), &TKeyvaleVaultWork::BusyChanged);
    QSignalSpy background(&session.Work(), &TKeyvaleVaultWork::BackgroundChanged);
    TGate gate;
    int counted = -1;
    bool busyInDone = false;
    session.Vault().RunInBackground<int>(
        [&](TKeyvaleSqlConnection& connection, const std::atomic<bool>& cancel) {
            return gate.Wait(connection, cancel);
        },
        [&](TKeyvaleOutcome<int> outcome) {
            counted = outcome.Get();
            busyInDone = session.Work().Busy();
        });
    EXPECT_TRUE(session.Work().Busy());
    EXPECT_TRUE(session.Work().InBackground());
    // One run at a time; a backup asked for meanwhile is refused at once.
    EXPECT_THROW(session.Vault().RunInBackground<int>(
                     [](TKeyvaleSqlConnection&, const std::atomic<bool>&) { return 0; },
                     [](TKeyvaleOutcome<int>) {}),
                 std::logic_error);
    QString backup = QStringLiteral("not told");
    session.Backup().BackupNow(false, [&](const QString& file) { backup = file; });
    EXPECT_TRUE(backup.isEmpty());

    // The UI thread's timer fires while the work waits, and it is the timer that lets it go.
    bool fired = false;
    QTimer::singleShot(5, &session, [&] {
        fired = true;
        EXPECT_FALSE(gate.Reached());
        gate.Open();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.Work().Busy(); }, 30000));
    EXPECT_TRUE(fired);
    EXPECT_EQ(counted, stored);
    EXPECT_TRUE(busyInDone) << "busy until the outcome was handled";
    EXPECT_EQ(busy.size(), 2);
    EXPECT_EQ(background.size(), 2);
    EXPECT_FALSE(session.Work().InBackground());
}

TEST_F(VaultSessionTest, AFailureOffTheUiThreadReachesDoneAndAClosedSessionHearsNothing)
{
    OpenSampleVault();
    bool thrown = false;
    session.Vault().RunInBackground<int>(
        [](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
            connection.Execute(QStringLiteral("SELECT * FROM no_such_table"));
            return 0;
        },
        [&](TKeyvaleOutcome<int> outcome) {
            EXPECT_THROW(outcome.Get(), TKeyvaleSqlError);
            thrown = true;
        });
    ASSERT_TRUE(FinishBackgroundWork(session));
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(session.Work().Busy());

    // Closed while the work waits: the work is cancelled and waited for, done never runs.
    TGate gate;
    bool told = false;
    QSignalSpy closed(&session.Vault(), &TKeyvaleOpenVault::VaultClosed);
    session.Vault().RunInBackground<int>(
        [&](TKeyvaleSqlConnection& connection, const std::atomic<bool>& cancel) {
            return gate.Wait(connection, cancel);
        },
        [&](TKeyvaleOutcome<int>) { told = true; });
    session.Vault().Close();
    EXPECT_TRUE(gate.Reached());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(session.Work().Busy());
    EXPECT_FALSE(session.Vault().Connected());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(told);
}

// With the opening, the reads the views make first of a vault (the grid's ids, the tree's counts)
// run on its thread and connection, and are in hand when VaultOpened goes out. Reads that fail
// open the vault all the same; a refused vault is not read at all.
TEST_F(VaultSessionTest, AVaultOpenedOffTheUiThreadIsTheSessionsWithItsLogin)
{
    vault = NewVault(true);
    const struct
    {
        const char* Name;
        QString Password;
        bool ReadsFail;
        TKeyvaleVaultOpenResult Expected;
    } cases[] = {
        {"the right password", TestVaultPassword(), false, TKeyvaleVaultOpenResult::Ok},
        {"a wrong one", QStringLiteral("not it"), false, TKeyvaleVaultOpenResult::InvalidPassword},
        {"first reads that fail", TestVaultPassword(), true, TKeyvaleVaultOpenResult::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QSignalSpy opened(&session.Vault(), &TKeyvaleOpenVault::VaultOpened);
        std::optional<TKeyvaleVaultOpenResult> result;
        bool busyWhenOpened = true;
        // Written by the work, read here once its outcome came back through the event queue.
        std::optional<int> read;
        std::thread::id readOn;
        std::optional<int> readWhenOpened;
        QObject::connect(&session.Vault(), &TKeyvaleOpenVault::VaultOpened, &session, [&] {
            busyWhenOpened = session.Work().Busy();
            readWhenOpened = read;
        });
        session.Vault().OpenInBackground(
            vault, QString(), c.Password,
            [&](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) { result = outcome.Get(); },
            [&](TKeyvaleSqlConnection& connection, const std::atomic<bool>&) {
                readOn = std::this_thread::get_id();
                read = DatabaseGroupGetCounts(connection, {kcAllItems}).front();
                if (c.ReadsFail)
                    throw std::runtime_error("disk I/O error");
            });
        EXPECT_FALSE(session.Vault().Connected())
            << "nothing is the session's before the work ends";
        ASSERT_TRUE(FinishBackgroundWork(session));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.Expected);
        EXPECT_EQ(session.Vault().LastOpenResult(), c.Expected);
        const bool ok = c.Expected == TKeyvaleVaultOpenResult::Ok;
        EXPECT_EQ(session.Vault().Connected(), ok);
        EXPECT_EQ(opened.size(), ok ? 1 : 0);
        EXPECT_EQ(session.Vault().Password(), ok ? c.Password : QString());
        if (ok) {
            EXPECT_FALSE(busyWhenOpened) << "the tree and the grid fill as after any open";
            EXPECT_FALSE(Accounts(QStringLiteral("1=1")).empty());
            const auto stored = static_cast<int>(Accounts(QStringLiteral("GroupID<>-3")).size());
            EXPECT_EQ(read, stored);
            EXPECT_EQ(readWhenOpened, stored) << "read before the hand-over";
            EXPECT_NE(readOn, std::this_thread::get_id());
        } else {
            EXPECT_FALSE(read.has_value());
        }
        session.Vault().Close();
        QObject::disconnect(&session.Vault(), &TKeyvaleOpenVault::VaultOpened, &session, nullptr);
    }
}

// Off the UI thread the vault is handed over before its pages are checked, so that the views
// fill at once; until the check has passed nothing may write to it, and a vault that fails the
// check is closed again with its file as it was. The work asked for beside the check runs first,
// and its step only when the vault passed.
TEST_F(VaultSessionTest, AVaultOpenedOffTheUiThreadIsShownBeforeItsCheckAndRefusedUnchanged)
{
    const QString sound = NewVault(true);
    AddManyAccounts(sound, TestVaultPassword());
    const QByteArray original = ReadWholeFile(sound);
    const std::vector<int> leaves = AccountLeafPages(sound, TestVaultPassword());
    ASSERT_GE(leaves.size(), 3u);
    const TVaultDamage swapped = VaultDamages().front();
    ASSERT_EQ(swapped.Expected, TKeyvaleVaultOpenResult::Damaged);
    const struct
    {
        const char* Name;
        QByteArray Bytes;
        TKeyvaleVaultOpenResult Expected;
    } cases[] = {
        {"a sound vault", original, TKeyvaleVaultOpenResult::Ok},
        {swapped.Name, swapped.Make(original, leaves), TKeyvaleVaultOpenResult::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteWholeFile(sound, c.Bytes);
        QSignalSpy opened(&session.Vault(), &TKeyvaleOpenVault::VaultOpened);
        QSignalSpy closed(&session.Vault(), &TKeyvaleOpenVault::VaultClosed);
        std::optional<TKeyvaleVaultOpenResult> result;
        int askedAfterOpened = -1;
        bool pendingWhenAsked = false;
        std::optional<bool> writeRefused;
        bool stepRan = false;
        session.Vault().OpenInBackground(
            sound, QString(), TestVaultPassword(),
            [&](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) { result = outcome.Get(); },
            [](TKeyvaleSqlConnection&, const std::atomic<bool>&) {},
            [&]() -> TKeyvaleOpenVault::TBesideCheck {
                askedAfterOpened = static_cast<int>(opened.size());
                pendingWhenAsked = session.Vault().CheckPending();
                return [&](TKeyvaleSqlConnection& connection,
                           const std::atomic<bool>&) -> std::function<void()> {
                    try {
                        connection.Execute(QStringLiteral("DELETE FROM accounts"));
                        writeRefused = false;
                    } catch (const TKeyvaleSqlError&) {
                        writeRefused = true;
                    }
                    return [&] { stepRan = true; };
                };
            });
        ASSERT_TRUE(FinishBackgroundWork(session));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.Expected);
        EXPECT_EQ(session.Vault().LastOpenResult(), c.Expected);
        EXPECT_EQ(askedAfterOpened, 1) << "shown before the check";
        EXPECT_TRUE(pendingWhenAsked);
        EXPECT_FALSE(session.Vault().CheckPending());
        EXPECT_EQ(writeRefused, std::optional<bool>(true));
        const bool ok = c.Expected == TKeyvaleVaultOpenResult::Ok;
        EXPECT_EQ(stepRan, ok);
        EXPECT_EQ(session.Vault().Connected(), ok);
        EXPECT_EQ(closed.size(), ok ? 0 : 1);
        EXPECT_FALSE(session.Work().Busy());
        if (ok) {
            EXPECT_EQ(Accounts(QStringLiteral("1=1")).size(), 304u);
            TKeyvaleVaultTestPeer::Connection(session).Execute(
                QStringLiteral("UPDATE accounts SET Title='w'"));
        } else {
            EXPECT_EQ(session.Vault().Password(), QString());
            EXPECT_EQ(ReadWholeFile(sound), c.Bytes);
        }
        session.Vault().Close();
    }
}
