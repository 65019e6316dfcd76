// The grid's model and the details view follow the session's changes of accounts themselves:
// writes made through the session beside the window's commands (an icon, a save, favourite
// marks on copies of the grid's accounts, the Trash emptied, an import, a move of very many
// accounts) show in the grid's rows, the details and the badges, the model checked throughout.
// The model finds a row by its account's id however its rows moved.

#include "EditorTestSupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultWrite.h"
#include "views/KeyvaleDetailsView.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>

#include <functional>
#include <random>

namespace {

// A small picture as an icon's stored bytes.
QByteArray IconBytes(Qt::GlobalColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class AccountsFollowTest : public BadgedEditorFixture
{
public:
    using MainWindowFixture::Accounts;
    using MainWindowFixture::GridTitles;
    using MainWindowFixture::TreeItems;
    TKeyvaleVaultSession& Session() const { return window->Session(); }
    TKeyvaleDetailsView& Details() const { return *Find<TKeyvaleDetailsView>("vsbAccount"); }
    QString DetailsTitle() const { return Details().GetPropertyItemByID(afTitle)->ValueText(); }
    // The account as the vault holds it now, as a copy of the grid's row would be.
    TKeyvaleAccount StoredCopy(int accountID)
    {
        std::unique_ptr<TKeyvaleAccount> stored = Stored(accountID);
        return stored ? *stored : TKeyvaleAccount();
    }
    // The ids of the grid's rows, top to bottom.
    std::vector<int> GridIDs() const
    {
        std::vector<int> ids;
        for (int r = 0; r < Accounts().rowCount(); ++r)
            ids.push_back(Accounts().AccountIDAt(r));
        return ids;
    }
    // A new category and a new account in it, written beside the window as an import does.
    int WriteBeside(const QString& title)
    {
        const int group = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, VaultFile(),
                                              QStringLiteral("Imported"), -1, -1);
        TKeyvaleAccount account;
        account.Title = title;
        account.GroupID = group;
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, VaultFile(), account);
        return account.AccountID;
    }
};

// Each write goes through the session alone; the window's commands take no part. What the grid,
// the details of the selected account and the badges show follows it.
TEST_F(AccountsFollowTest, WritesThroughTheSessionShowInTheGridTheDetailsAndTheBadges)
{
    const struct
    {
        const char* name;
        int view;
        int account; // selected, its details shown
        std::function<void(AccountsFollowTest&)> write;
        std::function<void(AccountsFollowTest&)> check;
    } cases[] = {
        {"a save of a copy of the row", kWebsites, 2,
         [](AccountsFollowTest& f) {
             TKeyvaleAccount copy = f.StoredCopy(2);
             copy.Title = QStringLiteral("Renamed elsewhere");
             TKeyvaleAccountSave save;
             save.Mode = TKeyvaleModifyMode::kmmEdit;
             f.Session().Accounts().SaveAccount(copy, save);
         },
         [](AccountsFollowTest& f) {
             EXPECT_TRUE(f.GridTitles().contains(QStringLiteral("Renamed elsewhere")));
             EXPECT_EQ(f.DetailsTitle(), QStringLiteral("Renamed elsewhere"));
         }},
        {"a save that takes the row out of the category shown", kWebsites, 2,
         [](AccountsFollowTest& f) {
             TKeyvaleAccount copy = f.StoredCopy(2);
             copy.GroupID = kBanking;
             TKeyvaleAccountSave save;
             save.Mode = TKeyvaleModifyMode::kmmEdit;
             f.Session().Accounts().SaveAccount(copy, save);
         },
         [](AccountsFollowTest& f) {
             const std::vector<int> ids = f.GridIDs();
             EXPECT_EQ(std::count(ids.begin(), ids.end(), 2), 0);
         }},
        {"a favourite mark on a copy of the row", kWebsites, 3,
         [](AccountsFollowTest& f) {
             TKeyvaleAccount copy = f.StoredCopy(3);
             f.Session().Accounts().WriteAccountFavorites({&copy}, true);
         },
         [](AccountsFollowTest& f) {
             TKeyvaleAccountsModel& model = f.Accounts();
             EXPECT_TRUE(model.AccountAt(model.RowOfAccountID(3))->Favorite);
             EXPECT_EQ(f.Details().GetPropertyItemByID(afTitle)->FavoriteType(), 1);
         }},
        {"a new account in the category shown", kWebsites, 1,
         [](AccountsFollowTest& f) {
             TKeyvaleAccount added;
             added.Title = QStringLiteral("Added elsewhere");
             added.GroupID = kWebsites;
             TKeyvaleAccountSave save;
             save.Mode = TKeyvaleModifyMode::kmmAdd;
             f.Session().Accounts().SaveAccount(added, save);
         },
         [](AccountsFollowTest& f) {
             EXPECT_TRUE(f.GridTitles().contains(QStringLiteral("Added elsewhere")));
         }},
        {"an icon", kcAllItems, 1,
         [](AccountsFollowTest& f) {
             TKeyvaleVaultWrite write(f.Session());
             write.StoreAccountIcon(1, IconBytes(Qt::red));
             write.Commit();
         },
         [](AccountsFollowTest& f) {
             EXPECT_EQ(f.Accounts()
                           .data(f.Accounts().index(f.Accounts().RowOfAccountID(1), 0),
                                 Qt::DecorationRole)
                           .value<QIcon>()
                           .pixmap(16, 16)
                           .toImage()
                           .pixelColor(8, 8),
                       QColor(Qt::red));
         }},
        {"the Trash emptied while shown", kcTrash, -1,
         [](AccountsFollowTest& f) {
             TKeyvaleAccountsModel& model = f.Accounts();
             ASSERT_GT(model.rowCount(), 0) << "the sample vault has accounts in the Trash";
             f.Session().Accounts().EmptyTrash();
         },
         [](AccountsFollowTest& f) { EXPECT_EQ(f.Accounts().rowCount(), 0); }},
        {"an import with a category of its own", kcAllItems, 1,
         [](AccountsFollowTest& f) {
             f.WriteBeside(QStringLiteral("Imported account"));
             f.Session().Accounts().NotifyAccountsChanged({});
         },
         [](AccountsFollowTest& f) {
             EXPECT_TRUE(f.GridTitles().contains(QStringLiteral("Imported account")));
             bool inTree = false;
             for (const TTreeRow& row : TreeRows(f.TreeItems()))
                 inTree = inTree || row.Text == QStringLiteral("Imported");
             EXPECT_TRUE(inTree);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.view == kcTrash) {
            // Something in the Trash to empty.
            settings->DeleteToBin = true;
            SelectTreeItem(kSoftwareLicenses);
            ASSERT_TRUE(window->Grid().SelectAccountByID(4));
            window->RunCommand(TKeyvaleCommand::AccountDelete);
        }
        SelectTreeItem(c.view);
        window->Grid().LoadAccountsForGroup(c.view, false);
        if (c.account > 0)
            ASSERT_TRUE(window->Grid().SelectAccountByID(c.account));
        else
            Find<QTableView>("gridAccounts")->selectAll();
        window->Grid().CreatePropertyControlsIfNeeded();
        window->Grid().DoAccountSelection();
        QAbstractItemModelTester tester(&Accounts());

        c.write(*this);

        c.check(*this);
        const auto [shown, counted] = BadgesAndCounts();
        EXPECT_EQ(shown, counted);
    }
}

// An import is counted afresh before the views hear of it: when the update goes out, the
// session's counts are the vault's and the grid's view comes read with them.
TEST_F(AccountsFollowTest, AnImportIsCountedBeforeTheViewsHearOfIt)
{
    SelectTreeItem(kcAllItems);
    const int imported = WriteBeside(QStringLiteral("Imported account"));
    bool told = false;
    QObject::connect(&Session().Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &Accounts(),
                     [&](const TKeyvaleAccountsUpdate& update) {
                         told = true;
                         EXPECT_EQ(update.Kind, TKeyvaleAccountsUpdate::TKind::Reloaded);
                         EXPECT_TRUE(update.GroupsChanged);
                         const std::vector<int> ids = Session().Categories().CountedGroupIDs();
                         const std::vector<int> stored = DatabaseGroupGetCounts(VaultFile(), ids);
                         for (std::size_t i = 0; i < ids.size(); ++i)
                             EXPECT_EQ(Session().Categories().GroupCount(ids[i]), stored[i])
                                 << ids[i];
                         EXPECT_EQ(update.CountChange(kcAllItems), 1);
                     });
    Session().Accounts().NotifyAccountsChanged({imported});
    EXPECT_TRUE(told);
    EXPECT_GE(Accounts().RowOfAccountID(imported), 0);
}

// A move of more accounts than are followed row by row: counted afresh, the grid's view read in
// the same pass, and what the grid and the badges show is the vault's.
TEST_F(AccountsFollowTest, AMoveOfVeryManyAccountsShowsTheVaultAsItIs)
{
    {
        TKeyvaleSqlTransaction transaction(VaultFile());
        for (int i = 0; i < 1005; ++i) {
            TKeyvaleAccount account;
            account.Title = QStringLiteral("Bulk %1").arg(i, 4, 10, QLatin1Char('0'));
            account.GroupID = kUnspecified;
            DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, VaultFile(), account);
        }
        transaction.Commit();
    }
    Session().Accounts().NotifyAccountsChanged({});
    SelectTreeItem(kUnspecified);
    window->Grid().LoadAccountsForGroup(kUnspecified, false);
    ASSERT_GT(Accounts().rowCount(), 1000);
    Find<QTableView>("gridAccounts")->selectAll();
    QAbstractItemModelTester tester(&Accounts());
    bool viewRead = false;
    QObject::connect(&Session().Accounts(), &TKeyvaleAccountWrites::AccountsUpdated,
                     &window->Grid(), [&](const TKeyvaleAccountsUpdate& update) {
                         viewRead = update.ShownView != nullptr && update.Memberships.empty();
                     });
    QObject::connect(&Session().Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &Accounts(),
                     [&](const TKeyvaleAccountsUpdate&) {
                         const std::vector<int> ids = Session().Categories().CountedGroupIDs();
                         const std::vector<int> stored = DatabaseGroupGetCounts(VaultFile(), ids);
                         for (std::size_t i = 0; i < ids.size(); ++i)
                             EXPECT_EQ(Session().Categories().GroupCount(ids[i]), stored[i])
                                 << ids[i];
                     });

    window->RunCommand(TKeyvaleCommand::AccountAssign, {QString(), kBanking});

    EXPECT_TRUE(viewRead);
    EXPECT_EQ(Accounts().rowCount(), 0);
    const auto [shown, counted] = BadgesAndCounts();
    EXPECT_EQ(shown, counted);
    SelectTreeItem(kBanking);
    EXPECT_GT(Accounts().rowCount(), 1000);
}

// Rows put in, moved and taken out many times over (far more than the model's index of rows
// follows without being made again), with and without a search text: every row is found by its
// account's id, and an id no row shows is not.
TEST_F(AccountsFollowTest, RowsAreFoundByIdHoweverTheyMoved)
{
    for (const QString& search : {QString(), QStringLiteral("e")}) {
        SCOPED_TRACE(search.toStdString());
        SelectTreeItem(kcAllItems);
        window->Grid().LoadAccountsForGroup(kcAllItems, false);
        TKeyvaleAccountsModel& model = Accounts();
        ASSERT_TRUE(model.SetSearchText(search));
        QAbstractItemModelTester tester(&model);
        std::mt19937 random(7);
        int nextID = 50000;
        std::vector<int> gone;
        for (int step = 0; step < 300; ++step) {
            const int rows = model.rowCount();
            const int kind = static_cast<int>(random() % 3);
            if (kind == 0 || rows < 3) {
                TKeyvaleAccount added;
                added.AccountID = ++nextID;
                added.Title = QStringLiteral("e%1").arg(random() % 1000);
                model.PutAccount(added, QByteArray());
            } else if (kind == 1) {
                const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
                TKeyvaleAccount moved = *model.AccountAt(row);
                moved.Title = QStringLiteral("e%1").arg(random() % 1000);
                model.PutAccount(moved, QByteArray());
            } else {
                const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
                gone.push_back(model.AccountIDAt(row));
                model.RemoveAccountRow(row);
            }
            for (int r = 0; r < model.rowCount(); ++r)
                ASSERT_EQ(model.RowOfAccountID(model.AccountIDAt(r)), r) << "step " << step;
            for (const int id : gone)
                ASSERT_EQ(model.RowOfAccountID(id), -1) << "step " << step;
        }
    }
}
