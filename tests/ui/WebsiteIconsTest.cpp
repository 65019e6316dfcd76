// Web-site icons against a loopback HTTP(S) peer: which addresses are asked, what is stored,
// and that an account keeps its icon whenever no new one arrives.

#include "BackgroundWorkSupport.h"
#include "CsvFileSupport.h"
#include "KeyvaleFavIcons.h"
#include "LoopbackNetwork.h"
#include "MainWindowTestSupport.h"
#include "VaultFileSupport.h"
#include "VaultTestPeer.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "commands/KeyvaleVaultCommands.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"
#include "support/KeyvaleSiteIcons.h"
#include "views/KeyvaleAccountFields.h"
#include "views/KeyvaleDetailsView.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

using namespace Qt::StringLiterals;

const QByteArray kPngSignature("\x89PNG", 4);

class WebsiteIconsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = true;
        const TTestCertificate& certificate = TestCertificate();
        peer = std::make_unique<TPythonPeer>(
            QStringLiteral("http_peer.py"), QStringList{certificate.CertFile, certificate.KeyFile});
        ASSERT_TRUE(peer->Started());
        QStringList routes;
        for (const char* host :
             {"icons.test", "www.icons.test", "html.test", "www.html.test", "none.test",
              "www.none.test", "www-only.test", "www.www-only.test", "slow.test"}) {
            routes << QLatin1String(host) + QStringLiteral(":80:127.0.0.1:") +
                          QString::number(peer->Port(0));
            routes << QLatin1String(host) + QStringLiteral(":443:127.0.0.1:") +
                          QString::number(peer->Port(1));
        }
        // The sample accounts' sites (libcurl's connect-to takes no wildcard).
        for (const char* site : {"forum", "storage", "support", "store"}) {
            const QString host = QLatin1String(site) + QStringLiteral(".example.com");
            routes << host + QStringLiteral(":443:127.0.0.1:") + QString::number(peer->Port(1));
            routes << host + QStringLiteral(":80:127.0.0.1:") + QString::number(peer->Port(0));
        }
        route = std::make_unique<TLoopbackRoute>(routes);
    }

    // The requests the peer saw since the last call: "host path" each.
    QStringList NewRequests()
    {
        const QStringList lines = peer->Lines(0, 0);
        QStringList requests;
        for (qsizetype i = seen; i < lines.size(); ++i)
            requests << lines[i].section(QLatin1Char(' '), 1, 2);
        seen = lines.size();
        return requests;
    }

    QStringList IconFolderEntries() const
    {
        return QDir(KeyvaleIconTempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<TPythonPeer> peer;
    std::unique_ptr<TLoopbackRoute> route;
    qsizetype seen = 0;
};

struct IconCase
{
    const char* url;
    bool force;
    bool automatic; // the AutoRetrieveFavIcons setting
    bool found;
    std::vector<const char*> requests;
};

TEST_F(WebsiteIconsTest, CandidatesAreTriedInOrderAndOnlyAnImageCounts)
{
    const IconCase cases[] = {
        {"https://www.icons.test/login?x=1", false, true, true, {"icons.test /favicon.ico"}},
        {"http://www-only.test/",
         false,
         true,
         true,
         {"www-only.test /favicon.ico", "www.www-only.test /favicon.ico"}},
        // An HTML page with status 200 is no icon.
        {"http://html.test/",
         true,
         true,
         false,
         {"html.test /favicon.ico", "www.html.test /favicon.ico"}},
        // The peer's certificate does not name none.test: both https candidates fail the
        // host check before a request is sent, and only the http twins reach the peer.
        {"HTTPS://None.Test ",
         true,
         true,
         false,
         {"none.test /favicon.ico", "www.none.test /favicon.ico"}},
        {"icons.test", true, true, false, {}},
        {"http://localhost/", true, true, false, {}},
        {"", true, true, false, {}},
        {"http://icons.test/", false, false, false, {}},
        {"http://icons.test/", true, false, true, {"icons.test /favicon.ico"}},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.url);
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = c.automatic;
        const QString icon =
            window->SiteIcons().RetrieveFavIconIfNeeded(QString::fromLatin1(c.url), c.force);
        EXPECT_EQ(!icon.isEmpty(), c.found);
        if (!icon.isEmpty()) {
            EXPECT_TRUE(ReadWholeFile(icon).startsWith(kPngSignature));
            QFile::remove(icon);
        }
        QStringList expected;
        for (const char* request : c.requests)
            expected << QLatin1String(request);
        EXPECT_EQ(NewRequests(), expected);
        EXPECT_TRUE(IconFolderEntries().isEmpty());
    }
    EnsureKeyValeAppSettings().AutoRetrieveFavIcons = true;
}

class IconUpdateTest : public WebsiteIconsTest
{
protected:
    void SetUp() override
    {
        WebsiteIconsTest::SetUp();
        UnlockSampleVault();
        TKeyvaleSqlConnection& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
        TKeyvaleSqlStatement ids(
            vault, QStringLiteral("SELECT AccountID FROM accounts ORDER BY AccountID"));
        while (ids.Step())
            accounts.push_back(static_cast<int>(ids.Int(0)));
        ASSERT_EQ(accounts.size(), 4u);
        // A site with an icon, an HTML-only site and a dead site (both with an old icon), and
        // an account without a web address.
        SetRow(accounts[0], QStringLiteral("http://icons.test/"), QByteArray());
        SetRow(accounts[1], QStringLiteral("http://html.test/"), "OLD1");
        SetRow(accounts[2], QString(), "OLD2");
        SetRow(accounts[3], QStringLiteral("https://none.test/"), "OLD3");
        modified = Column(QStringLiteral("ModifiedDate"));
    }

    void SetRow(int id, const QString& url, const QByteArray& icon)
    {
        TKeyvaleVaultTestPeer::Connection(window->Session())
            .Execute(QStringLiteral(
                         "UPDATE accounts SET URL=?, FavIcon=?, FavIconPath=? WHERE AccountID=?"),
                     {url, icon, QStringLiteral("/old/path.png"), static_cast<qint64>(id)});
    }

    QStringList Column(const QString& name)
    {
        QStringList values;
        for (const int id : accounts) {
            TKeyvaleSqlStatement row(TKeyvaleVaultTestPeer::Connection(window->Session()),
                                     QStringLiteral("SELECT * FROM accounts WHERE AccountID=?"));
            row.BindInt(1, id);
            EXPECT_TRUE(row.Step());
            values << row.Text(name);
        }
        return values;
    }

    QList<QByteArray> Icons()
    {
        QList<QByteArray> icons;
        for (const int id : accounts)
            icons << DatabaseReadAccountIcon(TKeyvaleVaultTestPeer::Connection(window->Session()),
                                             id)
                         .value_or("?");
        return icons;
    }

    // Runs the dialog: chooses the mode and presses OK; onProgress runs at each step.
    bool RunUpdate(const char* mode,
                   const std::function<void(TfrmKeyvaleWebsiteIconsUpdate&, int)>& onProgress = {})
    {
        ScriptUpdate(mode, onProgress);
        return Update();
    }

    // The update through the command's dialog; true when it ran to the end.
    bool Update()
    {
        bool completed = false;
        ShowWebsiteUpdateIconsDialog(*window, [&completed](bool done) { completed = done; });
        return completed;
    }

    // The script of the dialog that RunUpdate runs, for a run through the command.
    void ScriptUpdate(const char* mode,
                      const std::function<void(TfrmKeyvaleWebsiteIconsUpdate&, int)>& onProgress)
    {
        user.RunDialog([mode, onProgress](QDialog& dialog) {
            auto& form = static_cast<TfrmKeyvaleWebsiteIconsUpdate&>(dialog);
            form.SetPauseMs(0);
            Child<QRadioButton>(dialog, mode)->setChecked(true);
            if (onProgress)
                QObject::connect(Child<QProgressBar>(form, "pbProgress"),
                                 &QProgressBar::valueChanged, &form,
                                 [&form, onProgress](int value) { onProgress(form, value); });
            Child<QPushButton>(dialog, "btnOK")->click();
            // The update goes on beside the window's events and closes the dialog at its end.
            EXPECT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 30000));
        });
    }

    std::vector<int> accounts;
    QStringList modified;
};

TEST_F(IconUpdateTest, AllFillsTheIconsItFindsAndKeepsTheRest)
{
    ASSERT_TRUE(RunUpdate("rbAll"));
    const QList<QByteArray> icons = Icons();
    EXPECT_TRUE(icons[0].startsWith(kPngSignature));
    EXPECT_EQ(icons.mid(1), (QList<QByteArray>{"OLD1", "OLD2", "OLD3"}));
    EXPECT_EQ(Column(QStringLiteral("FavIconPath")),
              (QStringList{QString(), QStringLiteral("/old/path.png"),
                           QStringLiteral("/old/path.png"), QStringLiteral("/old/path.png")}));
    EXPECT_EQ(Column(QStringLiteral("ModifiedDate")), modified);
    EXPECT_TRUE(IconFolderEntries().isEmpty());
    EXPECT_TRUE(user.Messages.empty());
}

// Through the command: each icon reaches the grid's row as it is written, told by the session,
// and the account selected before stays selected and shown in the details, as after any edit.
TEST_F(IconUpdateTest, TheGridKeepsItsSelectionAndShowsEachIconAsItIsWritten)
{
    window->Grid().LoadAccountsForGroup(kcAllItems, true);
    ASSERT_TRUE(window->Grid().SelectAccountByID(accounts[0]));
    window->Grid().DoAccountSelection(); // shown in the details, as a click shows it
    TKeyvaleAccountsModel& model = Accounts();
    QAbstractItemModelTester tester(&model);
    const auto decoration = [&model](int accountID) {
        return model.data(model.index(model.RowOfAccountID(accountID), 0), Qt::DecorationRole)
            .value<QIcon>()
            .cacheKey();
    };
    const qint64 before = decoration(accounts[0]);
    const QString title = model.AccountAt(model.RowOfAccountID(accounts[0]))->Title;
    std::vector<std::vector<int>> told; // the ids of each Icons update
    QObject::connect(&window->Session().Accounts(), &TKeyvaleAccountWrites::AccountsUpdated, &model,
                     [&told](const TKeyvaleAccountsUpdate& update) {
                         if (update.Kind == TKeyvaleAccountsUpdate::TKind::Icons)
                             told.push_back(update.AccountIDs);
                     });

    ScriptUpdate("rbAll", {});
    window->RunCommand(TKeyvaleCommand::UpdateIcons);
    EXPECT_TRUE(user.Done());
    ASSERT_EQ(told.size(), 1u); // only the site with an icon gave one
    EXPECT_EQ(told.front(), std::vector<int>{accounts[0]});
    EXPECT_NE(decoration(accounts[0]), before);
    EXPECT_EQ(window->Grid().GetSelectedAccountID(), accounts[0]);
    EXPECT_EQ(window->Grid().GetSelectedRowCount(), 1);
    EXPECT_EQ(gridAccounts->currentIndex().row(), model.RowOfAccountID(accounts[0]));
    EXPECT_EQ(Find<TKeyvaleDetailsView>("vsbAccount")->GetPropertyItemByID(afTitle)->ValueText(),
              title);
}

// While the update runs the session is busy: a command asked for meanwhile does not start.
TEST_F(IconUpdateTest, NoCommandStartsWhileTheUpdateRuns)
{
    std::vector<bool> busy;
    ASSERT_TRUE(RunUpdate("rbAll", [&](TfrmKeyvaleWebsiteIconsUpdate&, int) {
        busy.push_back(window->Session().Work().Busy());
        // Refused, the generator shows no dialog (an unscripted one fails the test).
        window->RunCommand(TKeyvaleCommand::GeneratePassword);
    }));
    EXPECT_EQ(busy, std::vector<bool>(accounts.size(), true));
    EXPECT_FALSE(window->Session().Work().Busy());
    EXPECT_TRUE(user.Done());
}

// Other work the session runs off the UI thread (a backup copy the timer began while the dialog
// waited for the user) has the connection: the update begins at its end.
TEST_F(IconUpdateTest, TheUpdateWaitsForOtherWorkOnTheVaultToEnd)
{
    THeldBackgroundWork held(window->Session());
    int accountsWhileHeld = -1;
    user.RunDialog([&](QDialog& dialog) {
        auto& form = static_cast<TfrmKeyvaleWebsiteIconsUpdate&>(dialog);
        form.SetPauseMs(0);
        Child<QPushButton>(form, "btnOK")->click();
        // The accounts in turn are counted when the update begins.
        accountsWhileHeld = Child<QProgressBar>(form, "pbProgress")->maximum();
        held.LetGo();
        EXPECT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 30000));
    });
    const bool completed = Update();
    EXPECT_TRUE(completed);
    EXPECT_EQ(accountsWhileHeld, 0);
    EXPECT_TRUE(Icons()[0].startsWith(kPngSignature));
}

TEST_F(IconUpdateTest, MissingLeavesAccountsWithAnIconUntouched)
{
    SetRow(accounts[1], QStringLiteral("http://icons.test/"), "OLD1");
    NewRequests();
    ASSERT_TRUE(RunUpdate("rbMissing"));
    EXPECT_EQ(NewRequests(), QStringList{QStringLiteral("icons.test /favicon.ico")});
    const QList<QByteArray> icons = Icons();
    EXPECT_TRUE(icons[0].startsWith(kPngSignature));
    EXPECT_EQ(icons[1], QByteArray("OLD1"));
    EXPECT_EQ(Column(QStringLiteral("FavIconPath")).mid(1),
              QStringList(3, QStringLiteral("/old/path.png")));
}

TEST_F(IconUpdateTest, CancelStopsAfterTheAccountInProgress)
{
    SetRow(accounts[1], QStringLiteral("http://icons.test/"), "OLD1");
    bool cancelPressed = false;
    EXPECT_FALSE(RunUpdate("rbAll", [&](TfrmKeyvaleWebsiteIconsUpdate& form, int value) {
        if (value == 1 && !cancelPressed) {
            cancelPressed = true;
            Child<QPushButton>(form, "btnCancel")->click();
            EXPECT_TRUE(form.isVisible()); // the update ends first
        }
    }));
    const QList<QByteArray> icons = Icons();
    EXPECT_TRUE(icons[0].startsWith(kPngSignature));
    EXPECT_EQ(icons[1], QByteArray("OLD1"));
}

TEST_F(IconUpdateTest, SelectedNeedsASelectionAndTouchesOnlyIt)
{
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Update Website Icons"));
        EXPECT_FALSE(Child<QRadioButton>(dialog, "rbSelected")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAll")->isChecked());
        EXPECT_FALSE(Child<QProgressBar>(dialog, "pbProgress")->isVisible());
    }); // closed without choosing
    EXPECT_FALSE(Update());
    EXPECT_EQ(Icons()[0], QByteArray());

    SetRow(accounts[1], QStringLiteral("http://icons.test/"), "OLD1");
    window->Grid().LoadAccountsForGroup(-1, true);
    ASSERT_TRUE(window->Grid().SelectAccountByID(accounts[1]));
    ASSERT_TRUE(RunUpdate("rbSelected"));
    const QList<QByteArray> icons = Icons();
    EXPECT_EQ(icons[0], QByteArray());
    EXPECT_TRUE(icons[1].startsWith(kPngSignature));
}

TEST_F(WebsiteIconsTest, ANewVaultFetchesTheIconsOfItsSampleAccounts)
{
    const QString path = MakeTestFolder(QStringLiteral("new")) + QStringLiteral("/Icons.kvd");
    user.AnswerSaveFile(path)
        .RunDialog([](QDialog& dialog) {
            const QString password = UsableVaultPassword();
            Child<QLineEdit>(dialog, "txtPassword")->setText(password);
            Child<QLineEdit>(dialog, "txtPassword3")->setText(password);
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrYes);
    DoCreateNewDatabase(*window);
    ASSERT_TRUE(window->DatabaseConnected());
    // The icons arrive after the vault is open, one after another.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->SiteIcons().IconQueue().Idle(); }, 30000));
    TKeyvaleSqlStatement rows(TKeyvaleVaultTestPeer::Connection(window->Session()),
                              QStringLiteral("SELECT URL, FavIcon FROM accounts"));
    int withIcon = 0;
    while (rows.Step()) {
        SCOPED_TRACE(rows.Text(0).toStdString());
        EXPECT_TRUE(rows.Blob(1).startsWith(kPngSignature)) << rows.Blob(1).toHex().toStdString();
        ++withIcon;
    }
    EXPECT_EQ(withIcon, 4);
}

// Saves in the editor against a site that takes its time with the icon.
class IconAfterSaveTest : public WebsiteIconsTest
{
public:
    void SetUp() override
    {
        WebsiteIconsTest::SetUp();
        UnlockSampleVault();
        TKeyvaleSqlStatement ids(
            TKeyvaleVaultTestPeer::Connection(window->Session()),
            QStringLiteral("SELECT AccountID FROM accounts ORDER BY AccountID"));
        while (ids.Step())
            accounts.push_back(static_cast<int>(ids.Int(0)));
        ASSERT_GE(accounts.size(), 2u);
        // No account starts with an icon.
        TKeyvaleVaultTestPeer::Connection(window->Session())
            .Execute(QStringLiteral("UPDATE accounts SET FavIcon=NULL, FavIconPath=''"), {});
    }

    // Saves the account in the editor with that web address.
    void SaveWithAddress(int accountID, const QString& url)
    {
        SelectTreeItem(kcAllItems);
        ASSERT_TRUE(window->Grid().SelectAccountByID(accountID));
        window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
        Find<QLineEdit>("txtURL")->setText(url);
        Find<QPushButton>("btnAcctEditSave")->click();
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    }

    QByteArray Icon(int accountID)
    {
        return DatabaseReadAccountIcon(TKeyvaleVaultTestPeer::Connection(window->Session()),
                                       accountID)
            .value_or(QByteArray());
    }

    bool WaitForIcons()
    {
        return QTest::qWaitFor([this] { return window->SiteIcons().IconQueue().Idle(); }, 30000);
    }

    void CloseVault() { window->DatabaseClose(); }

    std::vector<int> accounts;
};

TEST_F(IconAfterSaveTest, TheSaveReturnsAtOnceAndTheIconFollowsIntoTheRow)
{
    const int id = accounts[0];
    TKeyvaleAccountsModel& model = Accounts();
    const auto decoration = [&model](int accountID) {
        return model.data(model.index(model.RowOfAccountID(accountID), 0), Qt::DecorationRole)
            .value<QIcon>()
            .cacheKey();
    };
    SaveWithAddress(id, QStringLiteral("slow.test"));
    EXPECT_EQ(decoration(id), decoration(accounts[1])); // both without an icon
    // The site answers after a second and a half: the save did not wait for it.
    EXPECT_TRUE(Icon(id).isEmpty());
    EXPECT_FALSE(window->SiteIcons().IconQueue().Idle());
    // Meanwhile the window goes on with its events: a queued call and a timer run while the
    // download is still held.
    bool queuedRanDuringDownload = false;
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            queuedRanDuringDownload = !window->SiteIcons().IconQueue().Idle() && Icon(id).isEmpty();
        },
        Qt::QueuedConnection);
    int ticksDuringDownload = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (Icon(id).isEmpty())
            ++ticksDuringDownload;
    });
    ticker.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Icon(id).isEmpty(); }, 30000));
    ticker.stop();
    EXPECT_TRUE(queuedRanDuringDownload);
    EXPECT_GT(ticksDuringDownload, 1);
    EXPECT_TRUE(Icon(id).startsWith(kPngSignature));
    EXPECT_TRUE(Icon(accounts[1]).isEmpty());
    // The grid shows it: the row's icon is no longer the default one.
    EXPECT_NE(decoration(id), decoration(accounts[1]));
    EXPECT_TRUE(WaitForIcons());
    EXPECT_TRUE(IconFolderEntries().isEmpty());
}

struct LateIconCase
{
    const char* name;
    // What happens while the first account's icon is on its way.
    std::function<void(IconAfterSaveTest&)> meanwhile;
    bool stored; // the first account gets it
};

TEST_F(IconAfterSaveTest, ALateIconLandsOnlyWhereItWasMeantFor)
{
    const LateIconCase cases[] = {
        {"another account saved",
         [](IconAfterSaveTest& t) { t.SaveWithAddress(t.accounts[1], u"http://none.test/"_s); },
         true},
        {"the same account saved with another address",
         [](IconAfterSaveTest& t) { t.SaveWithAddress(t.accounts[0], u"http://none.test/"_s); },
         false},
        // Last: the vault stays closed.
        {"the vault closed", [](IconAfterSaveTest& t) { t.CloseVault(); }, false},
    };
    for (const LateIconCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKeyvaleVaultTestPeer::Connection(window->Session())
            .Execute(QStringLiteral("UPDATE accounts SET FavIcon=NULL, FavIconPath=''"), {});
        SaveWithAddress(accounts[0], QStringLiteral("http://slow.test/"));
        c.meanwhile(*this);
        ASSERT_TRUE(WaitForIcons());
        std::unique_ptr<TKeyvaleSqlConnection> file =
            OpenVaultFile(sampleVault, UsableVaultPassword());
        const QByteArray first = DatabaseReadAccountIcon(*file, accounts[0]).value_or("");
        EXPECT_EQ(first.startsWith(kPngSignature), c.stored);
        if (!c.stored) {
            EXPECT_TRUE(first.isEmpty());
        }
        EXPECT_TRUE(DatabaseReadAccountIcon(*file, accounts[1]).value_or("").isEmpty());
        EXPECT_TRUE(IconFolderEntries().isEmpty());
    }
}

TEST_F(WebsiteIconsTest, AnImportStoresTheIconOfEachRecordItFindsOne)
{
    UnlockSampleVault();
    TfrmKeyvaleImport::Pauses() = {0, 0, 0};
    TKeyvaleAccount withIcon;
    withIcon.Title = QStringLiteral("Slow site");
    withIcon.URL = QStringLiteral("slow.test");
    TKeyvaleAccount without;
    without.Title = QStringLiteral("Dead site");
    without.URL = QStringLiteral("http://none.test/");
    const QString path = MakeTestFolder(QStringLiteral("import")) + QStringLiteral("/in.csv");
    WriteWholeFile(path, ExportFileBytes({ExportValues(withIcon, QString()),
                                          ExportValues(without, QString())}));
    bool paintedDuringImport = false;
    const auto Count = [this](const QString& title) {
        TKeyvaleSqlStatement row(TKeyvaleVaultTestPeer::Connection(window->Session()),
                                 QStringLiteral("SELECT COUNT(*) FROM accounts WHERE Title=?"));
        row.BindText(1, title);
        return row.Step() ? row.Int(0) : -1;
    };
    user.RunDialog([&](QDialog& d) {
        auto& dialog = static_cast<TfrmKeyvaleImport&>(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        Child<QCheckBox>(dialog, "chkImportFavIcons")->setChecked(true);
        Child<QPushButton>(dialog, "btnNext")->click(); // Import
        // The first record waits for its slow icon while the dialog goes on with its events:
        // a timer fires while the peer holds the request and the record is not written yet.
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const bool asked = peer->Lines(0, 0)
                                   .join(QLatin1Char('\n'))
                                   .contains(QStringLiteral("slow.test /favicon.ico"));
            if (dialog.Importing() && asked && Count(withIcon.Title) == 0)
                paintedDuringImport = true;
        });
        ticker.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Importing(); }, 30000));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    bool imported = false;
    ShowKeyvaleImportDialog(window.get(), KeyvaleImportTargetOf(*window), QString(),
                            TKeyValeImportDialogType::aidFile, window.get(),
                            [&imported](bool done) { imported = done; });
    EXPECT_TRUE(imported);
    TfrmKeyvaleImport::Pauses() = {};
    EXPECT_TRUE(paintedDuringImport);
    auto& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
    const auto icon = [&vault](const QString& title) {
        TKeyvaleSqlStatement row(vault,
                                 QStringLiteral("SELECT FavIcon FROM accounts WHERE Title=?"));
        row.BindText(1, title);
        return row.Step() ? row.Blob(0) : QByteArray("?");
    };
    EXPECT_TRUE(icon(withIcon.Title).startsWith(kPngSignature));
    EXPECT_TRUE(icon(without.Title).isEmpty());
    EXPECT_TRUE(IconFolderEntries().isEmpty());
}

} // namespace

// A late icon changes the vault as a save does: the automatic backup is armed again.
TEST_F(IconAfterSaveTest, ALateIconArmsTheAutomaticBackup)
{
    SaveWithAddress(accounts[0], QStringLiteral("http://slow.test/"));
    QTimer& backup = window->Session().Backup().BackupTimer();
    ASSERT_TRUE(backup.isActive());          // armed by the save
    window->Session().Backup().BackupStop(); // as once the backup it asked for was taken
    ASSERT_TRUE(WaitForIcons());
    EXPECT_TRUE(Icon(accounts[0]).startsWith(kPngSignature));
    EXPECT_TRUE(backup.isActive());
}

// An icon that arrives while other work holds the vault (an import's open transaction, a busy
// session) waits until that work is over: it neither rides on the work's commit nor goes with
// its rollback, and it is not lost.
TEST_F(IconAfterSaveTest, AnIconArrivingWhileTheVaultIsHeldIsStoredOnceItIsIdle)
{
    struct THold
    {
        const char* name;
        // Takes hold of the vault; the function returned lets go of it.
        std::function<std::function<void()>(TfrmKeyvaleMain&)> take;
    };
    const THold holds[] = {
        {"a transaction, rolled back",
         [](TfrmKeyvaleMain& w) -> std::function<void()> {
             TKeyvaleVaultTestPeer::Connection(w.Session()).Execute(QStringLiteral("BEGIN"));
             return [&w] {
                 TKeyvaleVaultTestPeer::Connection(w.Session()).Execute(QStringLiteral("ROLLBACK"));
             };
         }},
        {"the session busy",
         [](TfrmKeyvaleMain& w) -> std::function<void()> {
             auto busy = std::make_shared<TKeyvaleBusyScope>(w.Session().Work());
             return [busy] { busy->Release(); };
         }},
    };
    for (const THold& hold : holds) {
        SCOPED_TRACE(hold.name);
        TKeyvaleVaultTestPeer::Connection(window->Session())
            .Execute(QStringLiteral("UPDATE accounts SET FavIcon=NULL, FavIconPath=''"), {});
        SaveWithAddress(accounts[0], QStringLiteral("http://slow.test/"));
        auto* fetch = window->SiteIcons().IconQueue().findChild<TKeyvaleFavIconFetch*>();
        ASSERT_NE(fetch, nullptr);
        QSignalSpy arrived(fetch, &TKeyvaleFavIconFetch::Finished);
        const std::function<void()> letGo = hold.take(*window);
        ASSERT_TRUE(arrived.wait(30000));
        ASSERT_FALSE(arrived.first().at(0).toString().isEmpty()); // an icon came
        EXPECT_TRUE(Icon(accounts[0]).isEmpty());
        EXPECT_FALSE(window->SiteIcons().IconQueue().Idle());
        letGo();
        ASSERT_TRUE(WaitForIcons());
        EXPECT_TRUE(Icon(accounts[0]).startsWith(kPngSignature));
        EXPECT_TRUE(IconFolderEntries().isEmpty());
    }
}
