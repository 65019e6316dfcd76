// The main window's state and lifecycle: creation, set-up, first activation, close and
// destruction.

#include "window/KeyvaleMain.h"

#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleRecentMenu.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <exception>
#include <utility>

TfrmKeyvaleMain::TfrmKeyvaleMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleMain"));
    FormCreate();
}

TfrmKeyvaleMain::~TfrmKeyvaleMain()
{
    FDestroying = true;
    // The window's own handlers, which read its members, stop following the session before
    // those go; its parts go after them with its children and find the session still there.
    // The session's signals come from its parts, which are its children.
    for (QObject* part : FSession.children())
        part->disconnect(this);
    FSession.disconnect(this);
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
    FActivated = false;
    FCommandLineArguments = QCoreApplication::arguments().mid(1);

    CreateComponents();
    ConnectSession();
    MenuCreateMenus();
    SetupUI();
    FollowCommandStates();
}

void TfrmKeyvaleMain::SetupUI()
{
    // Resizing below 800 by 550 snaps back to it.
    setMinimumSize(MinimumWidth, MinimumHeight);
    SetDisplayMode(TKeyvaleDisplayMode::Blank);
    FStatusLine->ProgressBar()->hide();
    FToolbar->hide();
    txtClipboard->hide();

    // None of the program's own files may keep it from starting: what cannot be read is
    // replaced by the defaults and named to the user once the window is up.
    FUnreadFiles.clear();
    const QString settingsFile = GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat");
    try {
        if (!LoadKeyValeAppSettings(settingsFile))
            FUnreadFiles.append(settingsFile);
    } catch (const std::exception&) {
        FUnreadFiles.append(settingsFile);
    }

    if (!FRecentMenu->LoadRecentList())
        FUnreadFiles.append(RecentListFile);

    TzrtForms forms;
    FormsDataFile = GetKeyvaleDataFolder() + QStringLiteral("KVForms.ini");
    forms.FDataFile = FormsDataFile;
    bool positioned = false;
    try {
        positioned = forms.PositionIfSaved(this, true);
        if (forms.SavedDataDamaged())
            FUnreadFiles.append(FormsDataFile);
    } catch (const std::exception&) {
        FUnreadFiles.append(FormsDataFile);
    }
    for (const QString& file : std::as_const(FUnreadFiles))
        qWarning().noquote() << "KeyVale could not read" << file;
    if (!positioned) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        resize(DefaultSize(workArea));
        forms.PositionForm(this, TzrtFormPosition::zfpCenterPrimary);
    }

    FStatusLine->SetStatusText(QString());
    FGridPane->UpdateViewMode();
    FGridPane->RestoreColumnWidths();
    FGridPane->SetNotesPanelVisibility();

    FGridPane->ClearSearchText();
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
    // A window closed before its first activation (a termination request) starts nothing.
    if (FActivated || FClosed)
        return;
    FActivated = true;
    ReportUnreadFiles();
    if (FClosed) // closed while the message was on screen
        return;
    DoStartup();
}

void TfrmKeyvaleMain::ReportUnreadFiles()
{
    if (FUnreadFiles.isEmpty())
        return;
    QString text = QStringLiteral("KeyVale could not read these files and started with default "
                                  "settings:\n") +
                   FUnreadFiles.join(QLatin1Char('\n'));
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    if (settings != nullptr && FUnreadFiles.contains(settings->SettingsFile()))
        text += QStringLiteral("\n\nThe settings file is kept beside itself with \".bad\" added "
                               "to its name when the new settings are saved.");
    FUnreadFiles.clear();
    KeyvaleUi().MessageDlg(this, TMsgDlgType::mtWarning, text, TMsgDlgButtons::mbOK,
                           TModalResult::mrOk);
}

void TfrmKeyvaleMain::QuitWhenWorkEnds()
{
    if (std::exchange(FQuitWhenWorkEnds, true))
        return;
    // The close runs from the event loop once the session is idle, not inside the signal of the
    // work's end, whose handlers are still on the call stack.
    connect(&FSession.Work(), &TKeyvaleVaultWork::BusyChanged, this, [this](bool busy) {
        if (busy)
            return;
        QTimer::singleShot(0, this, [this] {
            if (FQuitWhenWorkEnds && !FClosed && !FSession.Work().Busy())
                close();
        });
    });
}

void TfrmKeyvaleMain::CloseForTermination()
{
    FTerminating = true;
    close();
}

void TfrmKeyvaleMain::closeEvent(QCloseEvent* event)
{
    // Unsaved changes in the account editor keep the window open when the user says so; a
    // termination request waits for no one.
    if (!FClosed && !FTerminating && !FAccountEditor->LeaveAccountEditor()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmKeyvaleMain::BlankOwnClipboardText()
{
    if (!ClipboardHoldsOwnText())
        return;
    txtClipboard->setText(QStringLiteral(" "));
    SetClipboardText(txtClipboard->text());
}

void TfrmKeyvaleMain::FormClose()
{
    if (FClosed) // the settings are gone after the first close; never save defaults over them
        return;
    FClosed = true;

    FSession.Backup().BackupStop();
    // A vault whose accepted password is still on show is not opened into a closing window.
    FPasswordPrompt->CancelPendingUnlock();
    FGridPane->StopDeferredSearch();

    // Only what this program put on the clipboard is blanked; what the user copied from
    // another program since then is theirs.
    if (const TKeyValeAppSettings* settings = KeyValeAppSettings();
        settings && settings->ClearCBonExit)
        BlankOwnClipboardText();

    DatabaseClose();

    FGridPane->AccountsGrid()->hide();
    FGridPane->SaveColumnWidths();

    // Each file is saved on its own: one that cannot be written keeps none of the others
    // from being saved.
    QStringList failures;
    const auto attempt = [&failures](const auto& save) {
        try {
            save();
        } catch (const std::exception& error) {
            failures.append(QString::fromUtf8(error.what()));
        }
    };
    attempt([] { SaveKeyValeAppSettings(); });
    FreeKeyValeAppSettings();

    attempt([this] { FRecentMenu->SaveRecentList(); });

    attempt([this] {
        TzrtForms forms;
        forms.FDataFile = FormsDataFile;
        forms.SavePosition(this);
    });

    FGridPane->GridClear();
    ReportUnsavedFiles(failures);
}

void TfrmKeyvaleMain::ReportUnsavedFiles(const QStringList& failures)
{
    if (failures.isEmpty())
        return;
    for (const QString& failure : failures)
        qWarning().noquote() << failure;
    // A termination request must end the program without waiting for anyone.
    if (FTerminating)
        return;
    KeyvaleUi().MessageDlg(this, TMsgDlgType::mtError,
                           QStringLiteral("KeyVale could not save these files:\n") +
                               failures.join(QLatin1Char('\n')),
                           TMsgDlgButtons::mbOK, TModalResult::mrOk);
}

QString TfrmKeyvaleMain::LogIgnoredException(const QString& where)
{
    return KeyvaleLogIgnoredException(where);
}
