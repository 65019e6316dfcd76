// Display modes, the start-up decision, files handed to the window and the caption.

#include "KeyValeSettings.h"
#include "commands/KeyvaleVaultCommands.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleRecentMenu.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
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
    FPasswordPrompt->CancelPendingUnlock();
    // Nor does a password typed into the prompt stay behind the new page.
    FPasswordPrompt->ClearPasswordPrompt();

    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    if (mode != TKeyvaleDisplayMode::Main)
        FSession.Backup().UserInteractionReset();

    const bool editing =
        mode == TKeyvaleDisplayMode::AccountAdd || mode == TKeyvaleDisplayMode::AccountEdit;
    const bool mainPage = mode == TKeyvaleDisplayMode::Main || editing;

    layContentMain->setCurrentWidget(mainPage ? layContentDisplay : FPasswordPrompt);
    FPasswordPrompt->ShowPage(mode == TKeyvaleDisplayMode::Password ? TKeyvalePromptPage::Password
                              : mode == TKeyvaleDisplayMode::None   ? TKeyvalePromptPage::Start
                                                                    : TKeyvalePromptPage::Hidden);

    FGridPane->setVisible(!editing);
    FGridPane->AccountsGrid()->setEnabled(!editing);
    FGridPane->AccountPanel()->setEnabled(!editing);
    layGroups->setVisible(!editing);
    layContentAccountEdit->setVisible(editing);
    FToolbar->setVisible(mainPage);
    FStatusLine->setVisible(mainPage);

    const bool treeEnabled = !editing && mode != TKeyvaleDisplayMode::Password;
    FTree->View()->setEnabled(treeEnabled);
    FTree->View()->setContextMenuPolicy(editing ? Qt::NoContextMenu : Qt::CustomContextMenu);

    if (mode == TKeyvaleDisplayMode::Password) {
        FPasswordPrompt->ResetPrompt();
        setWindowTitle(QFileInfo(FPasswordPrompt->FileName()).fileName());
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
    // The page decides which commands can work.
    SetMenuStatesAll();
}

void TfrmKeyvaleMain::DoStartup()
{
    FRecentMenu->MenuLoadRecentMenuItems();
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

void TfrmKeyvaleMain::UpdateCaption()
{
    if (DatabaseConnected() && FSession.Vault().ReadOnly())
        setWindowTitle(QFileInfo(DatabaseFileName()).fileName() + QStringLiteral(" (read-only)"));
    else if (DatabaseConnected())
        setWindowTitle(QFileInfo(DatabaseFileName()).fileName());
    else
        setWindowTitle(QString());
}

bool TfrmKeyvaleMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // The tree panel's width as the user leaves it, kept while its page is not shown.
        if (watched == layGroups && layGroups->isVisible())
            FGroupsPanelWidth = layGroups->width();
    }
    return QMainWindow::eventFilter(watched, event);
}
