// The main window's state and lifecycle: creation, set-up, first activation, close and
// destruction, and the recent-files list.

#include "KeyvaleMain.h"

#include "KeyValeSettings.h"
#include "KeyvaleAccountsModel.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"
#include "fzrtMiscUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

TfrmKeyvaleMain* frmKeyvaleMain = nullptr;

TfrmKeyvaleMain::TfrmKeyvaleMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleMain"));
    frmKeyvaleMain = this;
    FormCreate();
}

TfrmKeyvaleMain::~TfrmKeyvaleMain()
{
    FormDestroy();
    if (frmKeyvaleMain == this)
        frmKeyvaleMain = nullptr;
}

QSize TfrmKeyvaleMain::DefaultSize(const QRect& workArea)
{
    const int width = workArea.width() >= 1921 ? 1024 : static_cast<int>(workArea.width() * 0.8);
    const int height = workArea.height() >= 769 ? 768 : static_cast<int>(workArea.height() * 0.8);
    return {width, height};
}

void TfrmKeyvaleMain::FormCreate()
{
    // The desktop's open-file requests are wired to OpenFile by the main routine, which owns
    // the application delegate.
    FMacCommandLineOpen = false;
    FActivated = false;
    FLoadingAccounts = false;
    FLoadingGroups = false;
    FCancelLoadingAccounts = false;
    FAutoBackupInProgress = false;
    FDeletingCustomItems = false;
    FAccount.reset();
    FSelectedGroupID = -1;
    FGroupIDs.clear();
    GroupsList.clear();
    FCommandLineArguments = QCoreApplication::arguments().mid(1);

    CreateComponents();
    MenuCreateMenus();
    SetupUI();
}

void TfrmKeyvaleMain::SetupUI()
{
    // Resizing below 800 by 550 snaps back to it.
    setMinimumSize(MinimumWidth, MinimumHeight);
    SetDisplayMode(TKeyvaleDisplayMode::Blank);
    pbProgress->hide();
    layToolbar->hide();
    txtClipboard->hide();

    InitializeApplicationFolders();
    LoadKeyValeAppSettings(GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat"));

    FDBConnection = &LiteConnection1;

    RecentListFile = GetKeyvaleDataFolder() + QStringLiteral("KVRecent.dat");
    FMRUList = LoadRecentList(RecentListFile);
    FilterRecentList(FMRUList);

    TzrtForms forms;
    FormsDataFile = GetKeyvaleDataFolder() + QStringLiteral("KVForms.ini");
    forms.FDataFile = FormsDataFile;
    if (!forms.PositionIfSaved(this, true)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        resize(DefaultSize(workArea));
        forms.PositionForm(this, TzrtFormPosition::zfpCenterPrimary);
    }

    lblStatus->clear();
    UpdateViewMode();
    RestoreColumnWidths();
    SetNotesPanelVisibility();

    btnSearchClear->hide();
    UpdateCaption();
}

bool TfrmKeyvaleMain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(event);
}

void TfrmKeyvaleMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Without a window manager (or under one that does not activate new windows) the window
    // is never activated: the start-up then runs once the window is on screen.
    if (!FActivated)
        QTimer::singleShot(0, this, &TfrmKeyvaleMain::FormActivate);
}

void TfrmKeyvaleMain::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    DoStartup();
}

void TfrmKeyvaleMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmKeyvaleMain::FormClose()
{
    if (FClosed) // the settings are gone after the first close; never save defaults over them
        return;
    FClosed = true;

    timerBackup->stop();
    // A vault whose accepted password is still on show is not opened into a closing window.
    timerPasswordPause->stop();
    FPendingUnlockFile.clear();
    FPendingUnlockPassword.Clear();
    timerSearchDeferred->stop();

    if (const TKeyValeAppSettings* settings = KeyValeAppSettings();
        settings && settings->ClearCBonExit) {
        txtClipboard->setText(QStringLiteral(" "));
        SetClipboardText(txtClipboard->text());
    }

    DatabaseClose();

    gridAccounts->hide();
    SaveColumnWidths();

    SaveKeyValeAppSettings();
    FreeKeyValeAppSettings();

    SaveRecentList(FMRUList, RecentListFile);

    TzrtForms forms;
    forms.FDataFile = FormsDataFile;
    forms.SavePosition(this);

    GridClear();
}

void TfrmKeyvaleMain::FormDestroy()
{
    // The tree's items point at nothing of the list, so the list can go first.
    GroupsList.clear();
    FGroupIDs.clear();
    nodeRecycle = nullptr;
    // The grid's fill reads through the vault connection, which goes before the grid does.
    if (FAccountsModel != nullptr)
        FAccountsModel->Clear();
}

void TfrmKeyvaleMain::MenuAddRecentItem(const QString& FileName)
{
    for (qsizetype i = FMRUList.size() - 1; i >= 0; --i) {
        if (FMRUList[i].compare(FileName, Qt::CaseInsensitive) == 0)
            FMRUList.removeAt(i);
    }
    FMRUList.append(FileName);
    MenuLoadRecentMenuItems();
}

void TfrmKeyvaleMain::MenuRemoveRecentMenuItem(const QString& FileName)
{
    for (qsizetype i = 0; i < FMRUList.size(); ++i) {
        if (FMRUList[i].compare(FileName, Qt::CaseInsensitive) == 0) {
            FMRUList.removeAt(i);
            MenuLoadRecentMenuItems();
            return;
        }
    }
}

bool TfrmKeyvaleMain::DatabaseConnected() const
{
    return FDBConnection != nullptr && FDBConnection->Connected();
}

QString TfrmKeyvaleMain::DatabaseFileName() const
{
    return FDBConnection != nullptr ? FDBConnection->Database : QString();
}

void TfrmKeyvaleMain::DatabaseChangeLogin(const QString& AUserName, const QString& APassword)
{
    // When the re-key fails the file keeps its old key, and so does the window.
    QString key = AUserName + APassword;
    const TKeyvaleWipeOnExit wipeKey(key);
    FDBConnection->EncryptDatabase(key);
    FLastUserName = AUserName;
    FLastPassword.Assign(APassword);
}

void TfrmKeyvaleMain::SetPasswordPromptFileName(const QString& AFileName)
{
    // The prompt's tag text names the vault; the prompt and the caption read it from there.
    txtPasswordPrompt->setProperty("TagString", AFileName);
}
