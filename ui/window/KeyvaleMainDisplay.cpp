// Display modes, the start-up decision, files handed to the window, the status line, the
// caption, the search box and the buttons of the start screen and the toolbar.

#include "KeyValeSettings.h"
#include "commands/KeyvaleVaultCommands.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

const QString kVaultFilter = QStringLiteral("*.kvd;");

bool IsVaultFile(const QString& fileName)
{
    return TzrtFiles::IsSupportedFormat(fileName, kVaultFilter);
}

// The local files a drag carries, in their order.
QStringList DraggedFiles(const QMimeData* data)
{
    QStringList files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

} // namespace

void TfrmKeyvaleMain::SetDisplayMode(TKeyvaleDisplayMode mode)
{
    const bool wasEditing = FDisplayMode == TKeyvaleDisplayMode::AccountAdd ||
                            FDisplayMode == TKeyvaleDisplayMode::AccountEdit;
    FDisplayMode = mode;
    // Any change of page voids an accepted password still on show: its vault is not opened
    // behind the new page.
    timerPasswordPause->stop();
    FPendingUnlockFile.clear();
    FPendingUnlockPassword.Clear();
    // Nor does a password typed into the prompt stay behind the new page.
    ClearPasswordPrompt();

    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    if (mode != TKeyvaleDisplayMode::Main)
        UserInteractionReset();

    const bool editing =
        mode == TKeyvaleDisplayMode::AccountAdd || mode == TKeyvaleDisplayMode::AccountEdit;
    const bool mainPage = mode == TKeyvaleDisplayMode::Main || editing;

    layContentMain->setCurrentWidget(mainPage ? layContentDisplay : layContentPassword);
    layPassword->setVisible(!mainPage && mode != TKeyvaleDisplayMode::Blank);
    layPasswordPromptPW->setVisible(mode == TKeyvaleDisplayMode::Password);
    layPasswordPromptOpen->setVisible(mode == TKeyvaleDisplayMode::None);

    FGridPane->setVisible(!editing);
    FGridPane->AccountsGrid()->setEnabled(!editing);
    FGridPane->AccountPanel()->setEnabled(!editing);
    layGroups->setVisible(!editing);
    layContentAccountEdit->setVisible(editing);
    layToolbar->setVisible(mainPage);
    sbMain->setVisible(mainPage);

    const bool treeEnabled = !editing && mode != TKeyvaleDisplayMode::Password;
    FTree->View()->setEnabled(treeEnabled);
    FTree->View()->setContextMenuPolicy(editing ? Qt::NoContextMenu : Qt::CustomContextMenu);

    if (mode == TKeyvaleDisplayMode::Password) {
        btnPasswordPromptGo->setProperty("Tag", 0);
        btnPasswordPromptGo->setEnabled(true);
        txtPasswordPrompt->setEnabled(true);
        txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
        txtPasswordPrompt->setFocus();
        SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
        setWindowTitle(QFileInfo(txtPasswordPrompt->property("TagString").toString()).fileName());
    }

    setUpdatesEnabled(updates);

    if (wasEditing && !editing) {
        FAccountEditor->AccountEditorClosed();
        // The focus goes back to the grid, on the account just saved or the one selected
        // before, rather than to whatever control follows the hidden editor (Logout).
        if (mode == TKeyvaleDisplayMode::Main)
            FGridPane->FocusSelectedAccount();
    }
    if (editing)
        FAccountEditor->PrepareAccountEditing(mode == TKeyvaleDisplayMode::AccountAdd);
}

void TfrmKeyvaleMain::DoStartup()
{
    MenuLoadRecentMenuItems();
    SetMenuStatesAll();

    if (!FCommandLineArguments.isEmpty()) {
        // The first argument naming an existing vault is opened; the rest are ignored, and
        // unusable arguments never fall back to reopening the last vault.
        for (const QString& argument : FCommandLineArguments) {
            if (IsVaultFile(argument) && QFileInfo(argument).isFile()) {
                DoOpenDatabase(*this, argument);
                return;
            }
        }
        SetDisplayMode(TKeyvaleDisplayMode::None);
        return;
    }

    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.AutoOpenAtStart && !settings.AutoOpenDatabase.isEmpty() &&
        QFileInfo(settings.AutoOpenDatabase).isFile()) {
        DoOpenDatabase(*this, settings.AutoOpenDatabase);
        return;
    }
    SetDisplayMode(TKeyvaleDisplayMode::None);
}

void TfrmKeyvaleMain::OpenFile(const QString& fileName)
{
    if (IsVaultFile(fileName)) {
        DoOpenDatabase(*this, fileName);
    } else if (FDisplayMode == TKeyvaleDisplayMode::AccountAdd ||
               FDisplayMode == TKeyvaleDisplayMode::AccountEdit) {
        FAccountEditor->DoAttachFile(fileName);
    } else {
        ShowMessage(QStringLiteral("OpenFile called with non supported file type: ") + fileName);
    }
}

void TfrmKeyvaleMain::dragEnterEvent(QDragEnterEvent* event)
{
    FHandleDragDirectly = !DraggedFiles(event->mimeData()).isEmpty();
    if (!FHandleDragDirectly) {
        QMainWindow::dragEnterEvent(event);
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TfrmKeyvaleMain::dragMoveEvent(QDragMoveEvent* event)
{
    if (!FHandleDragDirectly) {
        QMainWindow::dragMoveEvent(event);
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void TfrmKeyvaleMain::dropEvent(QDropEvent* event)
{
    const QStringList files = DraggedFiles(event->mimeData());
    if (!FHandleDragDirectly || files.isEmpty()) {
        QMainWindow::dropEvent(event);
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    for (const QString& file : files) {
        OpenFile(file);
        if (IsVaultFile(file))
            break; // the first vault ends the drop
    }
}

void TfrmKeyvaleMain::SetStatusText(const QString& text)
{
    lblStatus->setText(text);
}

void TfrmKeyvaleMain::SetTimedMessage(const QString& text)
{
    SetStatusText(text);
    // A running period is not restarted: a second message is cleared when the first one's
    // two seconds end.
    if (!timerClearStatus->isActive())
        timerClearStatus->start();
}

void TfrmKeyvaleMain::timerClearStatusTimer()
{
    timerClearStatus->stop();
    try {
        SetStatusText(QString());
    } catch (const std::exception&) {
        LogIgnoredException(QStringLiteral("timerClearStatusTimer"));
    }
}

void TfrmKeyvaleMain::timerStopEditTimer()
{
    timerStopEdit->stop();
}

void TfrmKeyvaleMain::UpdateCaption()
{
    if (DatabaseConnected() && FSession.ReadOnly())
        setWindowTitle(QFileInfo(DatabaseFileName()).fileName() + QStringLiteral(" (read-only)"));
    else if (DatabaseConnected())
        setWindowTitle(QFileInfo(DatabaseFileName()).fileName());
    else
        setWindowTitle(QString());
}

void TfrmKeyvaleMain::UserInteractionReset()
{
    FSession.UserInteractionReset();
}

void TfrmKeyvaleMain::btnStartCreateClick()
{
    MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBNew));
}

void TfrmKeyvaleMain::btnStartOpenClick()
{
    MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBOpen));
}

void TfrmKeyvaleMain::AccountAddClick()
{
    RunCommand(TKeyvaleCommand::AccountAdd);
}

void TfrmKeyvaleMain::AccountEditClick()
{
    RunCommand(TKeyvaleCommand::AccountEdit);
}

void TfrmKeyvaleMain::btnLogout3Click()
{
    // The toolbar shows over the account editor too: the command leaves it first, asking
    // about its changes.
    MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBClose));
}

bool TfrmKeyvaleMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // The tree panel's width as the user leaves it, kept while its page is not shown.
        if (watched == layGroups && layGroups->isVisible())
            FGroupsPanelWidth = layGroups->width();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A toolbar label runs its picture's command; a disabled picture takes no clicks.
        const std::pair<QObject*, QToolButton*> labels[] = {
            {lblAddAccount, imgAddAccount},
            {lblAccountEdit2, imgAccountEdit2},
            {lblLogout, imgLogout2},
        };
        for (const auto& [label, image] : labels) {
            if (watched == label && image->isEnabled()) {
                image->click();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
