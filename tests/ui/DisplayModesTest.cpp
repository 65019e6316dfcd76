// The main window's pages, the start-up decision, files handed to the window, the status
// line, the caption and the search box.

#include "MainWindowTestSupport.h"
#include "views/KeyvaleStatusLine.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {

using Mode = TKeyvaleDisplayMode;

const char* ModeName(Mode mode)
{
    // Indexes the table by the mode's integer value, so the names must stay in the enum's order;
    // the names only label each case's SCOPED_TRACE output.
    static const char* const names[] = {"Blank",    "None",       "Main",
                                        "Password", "AccountAdd", "AccountEdit"};
    return names[static_cast<int>(mode)];
}

} // namespace

using DisplayModeTest = MainWindowFixture;

// Each row says, for one mode, which page the content stack shows, which panels are visible,
// whether the group tree and the grid are enabled, and whether entering the mode stops the backup
// timer.
TEST_F(DisplayModeTest, EachModeShowsItsPartsOfTheWindow)
{
    struct Case
    {
        Mode mode;
        bool mainPage, passwordBlock, passwordRow, startButtons, editor, toolbar, status;
        // The last two columns are gridEnabled and cancelsBackup; the comment above labels the
        // first eleven columns, with "cancel" on its own line.
        bool treePanel, treeEnabled, treePopup, gridEnabled, cancelsBackup;
    };
    const Case cases[] = {
        // mode             main  block  row    start  edit   tool   stat   panel  tree   popup grid
        // cancel
        {Mode::Blank, false, false, false, false, false, false, false, true, true, true, true,
         true},
        {Mode::None, false, true, false, true, false, false, false, true, true, true, true, true},
        {Mode::Main, true, false, false, false, false, true, true, true, true, true, true, false},
        {Mode::Password, false, true, true, false, false, false, false, true, false, true, true,
         true},
        {Mode::AccountAdd, true, false, false, false, true, true, true, false, false, false, false,
         true},
        {Mode::AccountEdit, true, false, false, false, true, true, true, false, false, false, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ModeName(c.mode));
        // Every case starts from Main, so the Main row checks a switch to the mode already in
        // force, and that switch is the only one that leaves the backup timer running.
        window->SetDisplayMode(Mode::Main);
        // The timer must be running before the switch, or cancelsBackup could not be told apart
        // from a timer that never started.
        timerBackup->start();
        window->SetDisplayMode(c.mode);

        EXPECT_EQ(window->DisplayMode(), c.mode);
        EXPECT_EQ(Find<QStackedWidget>("layContentMain")->currentWidget(),
                  c.mainPage ? Find<QWidget>("layContentDisplay")
                             : Find<QWidget>("layContentPassword"));
        // The password-page widgets are checked only while that page is current, and the main-page
        // widgets only while the display page is current.
        if (!c.mainPage) {
            EXPECT_EQ(!Find<QWidget>("layPassword")->isHidden(), c.passwordBlock);
            EXPECT_EQ(!Find<QWidget>("layPasswordPromptPW")->isHidden(), c.passwordRow);
            EXPECT_EQ(!Find<QWidget>("layPasswordPromptOpen")->isHidden(), c.startButtons);
        } else {
            // On the main page the details panel and the account editor take turns: the details
            // show exactly when the editor is hidden.
            EXPECT_EQ(!Find<QWidget>("layDetails")->isHidden(), !c.editor);
            EXPECT_EQ(!Find<QWidget>("layGroups")->isHidden(), c.treePanel);
            EXPECT_EQ(gridAccounts->isEnabled(), c.gridEnabled);
        }
        EXPECT_EQ(!Find<QWidget>("layContentAccountEdit")->isHidden(), c.editor);
        EXPECT_EQ(!Find<QWidget>("layToolbar")->isHidden(), c.toolbar);
        EXPECT_EQ(!Find<QWidget>("sbMain")->isHidden(), c.status);
        EXPECT_EQ(tvGroups->isEnabled(), c.treeEnabled);
        // A custom context-menu policy is how the test tells that the tree's popup is offered;
        // both editor modes drop it.
        EXPECT_EQ(tvGroups->contextMenuPolicy() == Qt::CustomContextMenu, c.treePopup);
        EXPECT_EQ(timerBackup->isActive(), !c.cancelsBackup);
    }
}

TEST_F(DisplayModeTest, WindowStartsBlankAndThePromptIsResetEachTimeItShows)
{
    // A fresh window has no vault, so it starts Blank with an empty caption, no toolbar, no
    // progress bar and no search clear button.
    EXPECT_EQ(window->DisplayMode(), Mode::Blank);
    EXPECT_TRUE(Find<QWidget>("layToolbar")->isHidden());
    EXPECT_TRUE(pbProgress->isHidden());
    EXPECT_TRUE(btnSearchClear->isHidden());
    EXPECT_EQ(window->windowTitle(), QString());

    // Leftover text and a failure placeholder are set before the switch, so the test shows that
    // entering Password mode resets both. The caption uses only the file name, so
    // "/some/where/Home.kvd" gives "Home.kvd".
    window->PasswordPrompt().SetPasswordPromptFileName(QStringLiteral("/some/where/Home.kvd"));
    txtPasswordPrompt->setText(QStringLiteral("left over"));
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Invalid password. Try again."));
    window->SetDisplayMode(Mode::Password);

    EXPECT_EQ(txtPasswordPrompt->text(), QString());
    EXPECT_EQ(txtPasswordPrompt->placeholderText(), QStringLiteral("Enter your password"));
    EXPECT_EQ(txtPasswordPrompt->property("StyleLookup").toString(),
              QStringLiteral("editpasswordnormalstyle"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Home.kvd"));
}

// --- start-up --------------------------------------------------------------------------------

class StartupTest : public MainWindowFixture
{
protected:
    // Each file holds one byte; the tests here never get further than the password prompt.
    // Upper.KVD checks that the extension is matched without regard to case.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        folder = MakeTestFolder(QStringLiteral("start"));
        vaultA = folder + QStringLiteral("/A.kvd");
        vaultB = folder + QStringLiteral("/B.kvd");
        upperVault = folder + QStringLiteral("/Upper.KVD");
        textFile = folder + QStringLiteral("/notes.txt");
        for (const QString& file : {vaultA, vaultB, upperVault, textFile})
            WriteWholeFile(file, "x");
    }

    QString folder, vaultA, vaultB, upperVault, textFile;
};

TEST_F(StartupTest, CommandLineAndLastVaultDecideWhatOpens)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        bool autoOpen;
        QString autoFile;
        QString opened; // empty: start screen
    };
    // This path is never written, so it stands for a last vault that has since been removed.
    const QString deleted = folder + QStringLiteral("/Deleted.kvd");
    // A case fills "opened" only when some vault reaches the password prompt. The first case opens
    // A even though B is the last vault. The second shows that any argument at all, even one that
    // opens nothing, stops the last vault from being reopened.
    const Case cases[] = {
        {"text file then vault", {textFile, vaultA}, true, vaultB, vaultA},
        {"only a text file ignores the last vault", {textFile}, true, vaultB, {}},
        {"first of two vaults", {vaultA, vaultB}, false, {}, vaultA},
        {"missing vault skipped",
         {folder + QStringLiteral("/Gone.kvd"), vaultB},
         false,
         {},
         vaultB},
        {"extension in capitals", {upperVault}, false, {}, upperVault},
        {"a folder named like a vault is no vault", {folder}, true, vaultA, {}},
        {"last vault reopened", {}, true, vaultB, vaultB},
        {"last vault deleted", {}, true, deleted, {}},
        {"reopening switched off", {}, false, vaultB, {}},
        {"no last vault", {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, because start-up runs only once per window.
        NewWindow();
        TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
        settings.AutoOpenAtStart = c.autoOpen;
        settings.AutoOpenDatabase = c.autoFile;
        Start(c.arguments);
        if (c.opened.isEmpty()) {
            EXPECT_EQ(window->DisplayMode(), Mode::None);
        } else {
            EXPECT_EQ(window->DisplayMode(), Mode::Password);
            EXPECT_EQ(window->windowTitle(), QFileInfo(c.opened).fileName());
            // Whatever vault opens is stored as the vault to reopen next time.
            EXPECT_EQ(settings.AutoOpenDatabase, c.opened);
        }
        // Start-up gives no message in any case, not even for the text-file argument that OpenFile
        // would report in Main mode.
        EXPECT_TRUE(user.Messages.empty());
    }
}

TEST_F(StartupTest, OnlyTheFirstActivationRunsTheStartUp)
{
    Start({vaultA});
    ASSERT_EQ(window->DisplayMode(), Mode::Password);
    // The mode is changed by hand, so a second start-up would show up as a switch back to
    // Password.
    window->SetDisplayMode(Mode::None);
    window->SetCommandLineArguments({vaultB});
    window->FormActivate();
    EXPECT_EQ(window->DisplayMode(), Mode::None);
}

TEST_F(StartupTest, OpenFileOpensVaultsAndRefusesOtherFilesOutsideTheEditor)
{
    window->SetDisplayMode(Mode::Main);
    // The expected message text and the reply to give are registered before the call that raises
    // the message.
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("OpenFile called with non supported file type: ") + textFile);
    window->OpenFile(textFile);
    EXPECT_EQ(user.Messages.size(), 1u);
    // The refused file leaves the window in Main mode.
    EXPECT_EQ(window->DisplayMode(), Mode::Main);

    window->OpenFile(vaultA);
    EXPECT_EQ(window->DisplayMode(), Mode::Password);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("A.kvd"));
    EXPECT_EQ(EnsureKeyValeAppSettings().AutoOpenDatabase, vaultA);
}

// Reuses StartupTest's folder and files, and adds a helper that sends the whole drag sequence to
// the window.
class DropTest : public StartupTest
{
protected:
    // Drags the files over the window and drops them, as the desktop does.
    void Drop(const QStringList& files)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        // The window has to accept the enter event, or the move and drop events that follow would
        // not be delivered.
        EXPECT_TRUE(enter.isAccepted());
        QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        // A file drag is offered as a link.
        EXPECT_EQ(move.dropAction(), Qt::LinkAction);
        QDropEvent drop(QPointF(12, 12), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
    }
};

// Starts at the start screen; of the two dropped vaults only A is opened and remembered.
TEST_F(DropTest, TwoVaultsOpenOnlyTheFirst)
{
    window->SetDisplayMode(Mode::None);
    Drop({vaultA, vaultB});
    EXPECT_EQ(window->DisplayMode(), Mode::Password);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("A.kvd"));
    EXPECT_EQ(EnsureKeyValeAppSettings().AutoOpenDatabase, vaultA);
    EXPECT_TRUE(user.Messages.empty());
}

TEST_F(DropTest, TextFileThenVaultGivesOneMessageAndOpensTheVault)
{
    window->SetDisplayMode(Mode::Main);
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("OpenFile called with non supported file type: ") + textFile);
    // The text file is dropped twice, once before B and once after, yet only one message is
    // expected; B still opens.
    Drop({textFile, vaultB, textFile});
    EXPECT_EQ(window->DisplayMode(), Mode::Password);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("B.kvd"));
    EXPECT_EQ(EnsureKeyValeAppSettings().AutoOpenDatabase, vaultB);
    EXPECT_EQ(user.Messages.size(), 1u);
}

// Dropping a text file while an account is being edited raises no message and leaves the editor
// open.
TEST_F(DropTest, FilesDroppedOnTheEditorGiveNoMessage)
{
    window->SetDisplayMode(Mode::AccountEdit);
    Drop({textFile});
    EXPECT_TRUE(user.Messages.empty());
    EXPECT_EQ(window->DisplayMode(), Mode::AccountEdit);
}

TEST_F(DropTest, DragsWithoutFilesAreLeftToTheWindow)
{
    QMimeData data;
    data.setText(QStringLiteral("just text"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt events start out accepted, so the flag is cleared first; otherwise the check below would
    // pass whatever the window did.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Nor is a link offered while it moves over the window, nor anything opened on a drop.
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(window.get(), &move);
    EXPECT_NE(move.dropAction(), Qt::LinkAction);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(12, 12), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // The window was never moved out of Blank, so Blank here means that the drop opened nothing.
    EXPECT_EQ(window->DisplayMode(), Mode::Blank);
    EXPECT_TRUE(user.Messages.empty());
}

// --- status line and caption ----------------------------------------------------------------

using StatusLineTest = MainWindowFixture;

TEST_F(StatusLineTest, TimedMessageClearsAfterItsPeriodWhichANewMessageDoesNotRestart)
{
    // Plain text does not start the clear timer.
    window->StatusLine().SetStatusText(QStringLiteral("plain"));
    EXPECT_FALSE(timerClearStatus->isActive());
    EXPECT_EQ(lblStatus->text(), QStringLiteral("plain"));

    window->StatusLine().SetTimedMessage(QStringLiteral("first"));
    ASSERT_TRUE(timerClearStatus->isActive());
    EXPECT_EQ(timerClearStatus->interval(), 2000);
    // The timer id is kept so the test can show that the second message did not restart the
    // running period.
    const int period = timerClearStatus->timerId();
    window->StatusLine().SetTimedMessage(QStringLiteral("second"));
    EXPECT_EQ(timerClearStatus->timerId(), period); // the running period goes on
    EXPECT_EQ(lblStatus->text(), QStringLiteral("second"));

    // Calls the timer's slot directly instead of waiting the 2000 ms.
    window->findChild<TKeyvaleStatusLine*>()->timerClearStatusTimer(); // the period ends
    EXPECT_EQ(lblStatus->text(), QString());
    EXPECT_FALSE(timerClearStatus->isActive());
}

// --- search box -----------------------------------------------------------------------------

using SearchBoxTest = MainWindowFixture;

TEST_F(SearchBoxTest, ClearButtonFollowsTheTextAndEscapeEmptiesTheBox)
{
    window->SetDisplayMode(Mode::Main);
    txtSearch->setText(QStringLiteral("mail"));
    EXPECT_FALSE(btnSearchClear->isHidden());
    // Started here so the test can show that Escape stops it.
    timerBackup->start();

    PressKey(txtSearch, Qt::Key_Escape);
    EXPECT_EQ(txtSearch->text(), QString());
    EXPECT_TRUE(btnSearchClear->isHidden());
    EXPECT_FALSE(timerBackup->isActive()); // a search is user activity

    txtSearch->setText(QStringLiteral("x"));
    // Setting the text and then clearing it in code hides the button too, so the button follows
    // the text and not only the Escape key.
    txtSearch->setText(QString()); // deleting the text by hand
    EXPECT_TRUE(btnSearchClear->isHidden());
}

TEST_F(SearchBoxTest, SearchDuringAFillWaitsForTheFillToReturn)
{
    // The sample vault has four accounts, and every one of them matches "example".
    UnlockSampleVault();
    int fills = 0;
    // Counted while this test runs only: the window's close at the end resets the model too.
    const QMetaObject::Connection counting = QObject::connect(
        &Accounts(), &QAbstractItemModel::modelReset, window.get(), [&fills] { ++fills; });
    // The text is typed here, but the search only runs on the Return at the end of the test, and
    // that search's grid fill is the one DuringNextFill catches.
    TypeText(txtSearch, QStringLiteral("example"));
    DuringNextFill([&] {
        // The user goes on typing while the first search narrows the grid.
        TypeText(txtSearch, QStringLiteral(" cloud"));
        PressKey(txtSearch, Qt::Key_Return);
        window->Grid().btnSearchClick(); // a second search while the first is queued adds nothing
        // The queued search's turn comes while the fill is still beneath: it waits again.
        timerSearchDeferred->stop();
        // The deferred timer is stopped and the search is run by hand, which imitates the timer
        // firing while the fill is still running; no reset has finished yet, so the count stays at
        // zero.
        window->Grid().RunDeferredSearch();
        EXPECT_EQ(fills, 0);
    });
    PressKey(txtSearch, Qt::Key_Return);
    EXPECT_EQ(fills, 1);
    // Only the first search's fill has finished, and it used "example", not the text typed during
    // the fill.
    EXPECT_EQ(GridTitles().size(), 4); // the first search's text matches every sample

    // The first pass lets the queued search run. The second shows that it does not run again,
    // because the count stays at two.
    QCoreApplication::processEvents(); // the queued search, once
    QCoreApplication::processEvents();
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(GridTitles(), QStringList{QStringLiteral("Example Cloud Storage")});
    EXPECT_FALSE(timerSearchDeferred->isActive());

    PressKey(txtSearch, Qt::Key_Escape); // and the box works as before
    EXPECT_EQ(GridTitles().size(), 4);
    // The lambda holds a reference to the local counter, so the connection must be cut before the
    // test returns and the fixture closes the window.
    QObject::disconnect(counting);
}

TEST_F(StartupTest, StartUpRunsOnceTheWindowIsShownEvenWithoutActivation)
{
    // No window manager activates the window: showing it is enough.
    window->SetCommandLineArguments({vaultA});
    // No activation is sent; showing the window and handling pending events is enough to run
    // start-up.
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DisplayMode(), Mode::Password);
    // After the mode is reset by hand, hiding and showing the window again must not run start-up a
    // second time.
    window->SetDisplayMode(Mode::None);
    window->hide();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DisplayMode(), Mode::None);
}
