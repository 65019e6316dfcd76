// The export driver of the main window and the export and share commands of the menus.

#include "KeyValeSettings.h"
#include "KeyvaleExportFileNames.h"
#include "KeyvaleVaultExport.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleExportSharedForm.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleStatusLine.h"
#include "window/KeyvaleMain.h"

#include <QDate>
#include <QStandardItem>
#include <QTimer>

namespace {

// Gives the custom-field labels for the export, taking them from the application settings, or the
// defaults when no settings object exists.
QStringList CustomFieldLabels()
{
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    return settings != nullptr ? settings->CustomFields
                               : TKeyValeAppSettings::DefaultCustomFields();
}

} // namespace

// Returns true once the export has been handed to the background, and false when it is refused
// before that. The done callback is called only in the true case, after the background work ends.
bool TfrmKeyvaleMain::PerformExport(TjxmExportMode mode, TjxmExportFormat format,
                                    const QString& fileName, bool hasGroup, bool hasSelection,
                                    const QString& password, bool includeSubcategories,
                                    std::function<void(bool written)> done)
{
    Q_UNUSED(hasGroup);
    Q_UNUSED(hasSelection);
    FStatusLine->StartClearing();
    if (format == TjxmExportFormat::efPDF) {
        ShowMessage(QStringLiteral("Export To PDF not implemented yet."));
        return false;
    }
    if (format == TjxmExportFormat::efHTML) {
        ShowMessage(QStringLiteral("Export To HTML not implemented yet."));
        return false;
    }
    // Only the database format counts as a shared export here. It gets the milder failure text and
    // no detailed error dialog.
    const bool shared = format == TjxmExportFormat::efDB;
    const QString failed =
        shared ? QStringLiteral("Export Failed.") : QStringLiteral("Export FAILED!");
    // The export is refused without an open vault, or while the session is busy or already working
    // in the background.
    if (!DatabaseConnected() || FSession.InBackground() || FSession.Busy()) {
        SetStatusText(failed);
        return false;
    }
    // Another spelling of the open vault is the same file: writing there would destroy it.
    if (KeyvaleSameFile(fileName, DatabaseFileName())) {
        ShowMessage(QStringLiteral("Source and Destination were the same!"));
        SetStatusText(failed);
        return false;
    }

    // What the export needs of the window and the settings is taken here; the accounts are
    // read and the file written off the UI thread.
    TKeyvaleVaultExport request;
    // The scope is read from the window now. A selection or category change made while the export
    // runs does not alter what is exported.
    request.Scope.Mode = mode;
    request.Scope.GroupID = SelectedGroupID();
    request.Scope.IncludeSubcategories = includeSubcategories;
    request.Scope.Now = KeyvaleNowDateTime();
    // Only the selected-accounts mode records account IDs; the other modes leave the list empty.
    if (mode == TjxmExportMode::jxmemSelected) {
        for (const TKeyvaleAccount* account : FGridPane->GetSelectedAccounts())
            request.Scope.SelectedAccountIDs.push_back(account->AccountID);
    }
    request.Format = format;
    request.FileName = fileName;
    request.CustomFields = CustomFieldLabels();
    request.Password = std::make_shared<const TKeyvaleSecretText>(password);
    KeyvaleExportInBackground(
        FSession, std::move(request),
        [this, failed, shared, fileName,
         done = std::move(done)](TKeyvaleOutcome<TKeyvaleVaultExportResult> outcome) {
            // A failed export says which file was not written and why.
            const auto tellFailure = [&fileName](const QString& reason) {
                MessageDlg(QStringLiteral("The accounts were not exported to ") + fileName +
                               QStringLiteral(": ") + reason,
                           TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
            };
            bool written = false;
            try {
                // Failures raised by Get reach the catch below, where nothing is reported as
                // written.
                const TKeyvaleVaultExportResult& result = outcome.Get();
                if (result.NoAccounts) {
                    // A shared file without accounts carries nothing to anyone: none is made,
                    // and the user is told why instead of reading of a success.
                    SetStatusText(QString());
                    ShowMessage(
                        QStringLiteral("There are no accounts to share: no shared file was made."));
                } else {
                    // CannotConnect and NoPassword each show their own message. Only Ok counts as
                    // written; every other outcome sets the failure status.
                    if (result.Outcome == TKeyvaleExportOutcome::CannotConnect)
                        ShowMessage(QStringLiteral(
                            "Error connecting to shared keyvale database. Unable to export!"));
                    if (result.Outcome == TKeyvaleExportOutcome::NoPassword)
                        ShowMessage(QStringLiteral("A shared file needs a password."));
                    written = result.Outcome == TKeyvaleExportOutcome::Ok;
                    SetStatusText(written ? QStringLiteral("Export Successfull.") : failed);
                    // Only non-shared exports get the detailed dialog. For example, a shared
                    // export ending in NoPassword shows its password message and sets "Export
                    // Failed." as the status, but raises no dialog.
                    if (!written && !shared)
                        tellFailure(result.Reason.isEmpty()
                                        ? QStringLiteral("the file could not be written")
                                        : result.Reason);
                }
            } catch (const std::exception& error) {
                // The vault could not be read: nothing was written.
                SetStatusText(failed);
                tellFailure(QString::fromUtf8(error.what()));
            }
            // Every path of the callback reaches this point, the exception path included, so the
            // caller always learns whether a file was written.
            if (done)
                done(written);
        });
    return true;
}

// Runs the plain export dialog with all accounts as the starting mode and a file name proposed
// from the open vault's name.
void MenusDoExportDialog(TfrmKeyvaleMain& window, TjxmExportFormat format)
{
    if (!window.DatabaseConnected())
        return;
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    // Both flags go to the dialog, which uses them to decide what it offers. PerformExport itself
    // ignores them.
    const bool hasSelection = window.Grid().GetSelectedRowCount() > 0;
    const bool hasGroup = !window.Groups().empty();
    QString fileName = KeyvaleProposedExportFileName(window.DatabaseFileName());
    QString password;
    if (!ShowExportDialog(&window, mode, format, fileName, hasGroup, hasSelection, password))
        return;
    window.PerformExport(mode, format, fileName, hasGroup, hasSelection, password, false);
    // The password is wiped as soon as PerformExport returns. The export works from the secret
    // text built from it, not from this string.
    KeyvaleWipeString(password);
}

// Runs the share dialog for a shared database file, proposing a name from the vault, the mode, the
// category and the selection.
void MenusDoExportSharedDialog(TfrmKeyvaleMain& window, bool fromCategoryMenu)
{
    if (!window.DatabaseConnected())
        return;
    const bool hasSelection = window.Grid().GetSelectedRowCount() > 0;
    const bool hasGroup = true; // the share dialog always offers the category
    const QStandardItem* item = window.Tree().GetGroupTreeItem(window.SelectedGroupID());
    // With no tree item for the selected group, the category name is empty.
    const QString categoryName = item != nullptr ? item->text() : QString();
    // The category menu always shares the category. Otherwise a grid selection shares the selected
    // rows, for example three selected rows give jxmemSelected, and no selection shares
    // everything.
    TjxmExportMode mode = fromCategoryMenu ? TjxmExportMode::jxmemGroup
                          : hasSelection   ? TjxmExportMode::jxmemSelected
                                           : TjxmExportMode::jxmemAll;

    // The count and the first selected account's title and username feed the proposed file name.
    TKeyvaleShareSelection selection;
    const std::vector<TKeyvaleAccount*> selected = window.Grid().GetSelectedAccounts();
    selection.Count = static_cast<int>(selected.size());
    if (!selected.empty()) {
        selection.FirstTitle = selected.front()->Title;
        selection.FirstUsername = selected.front()->Username;
    }
    QString fileName = KeyvaleProposedSharedFileName(window.DatabaseFileName(), mode, categoryName,
                                                     selection, QDate::currentDate());

    QString password;
    bool sendByEmail = false;
    bool includeSubcategories = false;
    if (!ShowExportSharedDialog(&window, mode, fileName, hasGroup, hasSelection, password,
                                sendByEmail, includeSubcategories, categoryName))
        return;
    // The window is captured by reference, so this callback relies on the window outliving the
    // background export.
    window.PerformExport(mode, TjxmExportFormat::efDB, fileName, hasGroup, hasSelection, password,
                         includeSubcategories, [&window, fileName, sendByEmail](bool written) {
                             // Only a file that is really there is offered for sending, once
                             // the export has ended.
                             if (written && sendByEmail)
                                 QTimer::singleShot(0, &window, [&window, fileName] {
                                     // The zero-delay timer opens the email dialog from the event
                                     // loop, after the export's callback has returned.
                                     ShowKeyValeEmailDialog(&window, &window.Session(), QString(),
                                                            fileName);
                                 });
                         });
    // The share password is wiped here in the same way as in the plain export.
    KeyvaleWipeString(password);
}
