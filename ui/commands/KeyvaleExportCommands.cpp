// The export driver and the export and share commands of the menus.

#include "KeyValeSettings.h"
#include "KeyvaleExportFileNames.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleVaultExport.h"
#include "commands/KeyvaleCommandContext.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleExportSharedForm.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvaleGridPane.h"
#include "views/KeyvaleStatusLine.h"

#include <QDate>
#include <QStandardItem>
#include <QTimer>

#include <memory>

namespace {

QStringList CustomFieldLabels()
{
    const TKeyValeAppSettings* settings = KeyValeAppSettings();
    return settings != nullptr ? settings->CustomFields
                               : TKeyValeAppSettings::DefaultCustomFields();
}

// Goes on with the export the user asked for in the dialog just closed, as the rest of a command
// goes on after its dialog (KeyvaleContinueCommand): a backup copy the timer began while the
// dialog was up still holds the vault, and is waited for; for a vault closed meanwhile nothing is
// written. The password waits in wiped storage.
void ContinueExport(TKeyvaleCommandContext& context, const TKeyvaleDialogStart& start,
                    QString& password, std::function<void(const QString& password)> exportNow)
{
    auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    KeyvaleWipeString(password);
    KeyvaleContinueCommand(context, start,
                           [secret = std::move(secret), exportNow = std::move(exportNow)] {
                               QString text = secret->ToString();
                               const TKeyvaleWipeOnExit wipeText(text);
                               exportNow(text);
                           });
}

} // namespace

bool PerformExport(TKeyvaleCommandContext& context, TjxmExportMode mode, TjxmExportFormat format,
                   const QString& fileName, bool hasGroup, bool hasSelection,
                   const QString& password, bool includeSubcategories,
                   std::function<void(bool written)> done)
{
    Q_UNUSED(hasGroup);
    Q_UNUSED(hasSelection);
    context.StatusLine().StartClearing();
    if (format == TjxmExportFormat::efPDF) {
        ShowMessage(QStringLiteral("Export To PDF not implemented yet."));
        return false;
    }
    if (format == TjxmExportFormat::efHTML) {
        ShowMessage(QStringLiteral("Export To HTML not implemented yet."));
        return false;
    }
    const bool shared = format == TjxmExportFormat::efDB;
    const QString failed =
        shared ? QStringLiteral("Export Failed.") : QStringLiteral("Export FAILED!");
    TKeyvaleVaultSession& session = context.Session();
    if (!context.DatabaseConnected() || session.Work().InBackground() || session.Work().Busy()) {
        context.StatusLine().SetStatusText(failed);
        return false;
    }
    // Another spelling of the open vault is the same file: writing there would destroy it.
    if (KeyvaleSameFile(fileName, context.DatabaseFileName())) {
        ShowMessage(QStringLiteral("Source and Destination were the same!"));
        context.StatusLine().SetStatusText(failed);
        return false;
    }

    // What the export needs of the window and the settings is taken here; the accounts are
    // read and the file written off the UI thread.
    TKeyvaleVaultExport request;
    request.Scope.Mode = mode;
    request.Scope.GroupID = context.SelectedGroupID();
    request.Scope.IncludeSubcategories = includeSubcategories;
    request.Scope.Now = KeyvaleNowDateTime();
    if (mode == TjxmExportMode::jxmemSelected) {
        for (const TKeyvaleAccount* account : context.Grid().GetSelectedAccounts())
            request.Scope.SelectedAccountIDs.push_back(account->AccountID);
    }
    request.Format = format;
    request.FileName = fileName;
    request.CustomFields = CustomFieldLabels();
    request.Password = std::make_shared<const TKeyvaleSecretText>(password);
    KeyvaleExportInBackground(
        session, std::move(request),
        [&context, failed, shared, fileName,
         done = std::move(done)](TKeyvaleOutcome<TKeyvaleVaultExportResult> outcome) {
            // A failed export says which file was not written and why.
            const auto tellFailure = [&fileName](const QString& reason) {
                MessageDlg(QStringLiteral("The accounts were not exported to ") + fileName +
                               QStringLiteral(": ") + reason,
                           TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
            };
            bool written = false;
            try {
                const TKeyvaleVaultExportResult& result = outcome.Get();
                if (result.NoAccounts) {
                    // A shared file without accounts carries nothing to anyone: none is made,
                    // and the user is told why instead of reading of a success.
                    context.StatusLine().SetStatusText(QString());
                    ShowMessage(
                        QStringLiteral("There are no accounts to share: no shared file was made."));
                } else {
                    if (result.Outcome == TKeyvaleExportOutcome::CannotConnect)
                        ShowMessage(QStringLiteral(
                            "Error connecting to shared keyvale database. Unable to export!"));
                    if (result.Outcome == TKeyvaleExportOutcome::NoPassword)
                        ShowMessage(QStringLiteral("A shared file needs a password."));
                    written = result.Outcome == TKeyvaleExportOutcome::Ok;
                    context.StatusLine().SetStatusText(
                        written ? QStringLiteral("Export Successfull.") : failed);
                    if (!written && !shared)
                        tellFailure(result.Reason.isEmpty()
                                        ? QStringLiteral("the file could not be written")
                                        : result.Reason);
                }
            } catch (const std::exception& error) {
                // The vault could not be read: nothing was written.
                context.StatusLine().SetStatusText(failed);
                tellFailure(QString::fromUtf8(error.what()));
            }
            if (done)
                done(written);
        });
    return true;
}

void MenusDoExportDialog(TKeyvaleCommandContext& context, TjxmExportFormat format)
{
    if (!context.DatabaseConnected())
        return;
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    const bool hasSelection = context.Grid().GetSelectedRowCount() > 0;
    const bool hasGroup = !context.Groups().empty();
    QString fileName = KeyvaleProposedExportFileName(context.DatabaseFileName());
    QString password;
    const TKeyvaleDialogStart start = KeyvaleDialogStart(context, true);
    if (!ShowExportDialog(context.DialogParent(), mode, format, fileName, hasGroup, hasSelection,
                          password))
        return;
    ContinueExport(context, start, password,
                   [&context, mode, format, fileName, hasGroup, hasSelection](const QString& text) {
                       PerformExport(context, mode, format, fileName, hasGroup, hasSelection, text,
                                     false);
                   });
}

void MenusDoExportSharedDialog(TKeyvaleCommandContext& context, bool fromCategoryMenu)
{
    if (!context.DatabaseConnected())
        return;
    const bool hasSelection = context.Grid().GetSelectedRowCount() > 0;
    const bool hasGroup = true; // the share dialog always offers the category
    const QStandardItem* item = context.Tree().GetGroupTreeItem(context.SelectedGroupID());
    const QString categoryName = item != nullptr ? item->text() : QString();
    TjxmExportMode mode = fromCategoryMenu ? TjxmExportMode::jxmemGroup
                          : hasSelection   ? TjxmExportMode::jxmemSelected
                                           : TjxmExportMode::jxmemAll;

    TKeyvaleShareSelection selection;
    const std::vector<TKeyvaleAccount*> selected = context.Grid().GetSelectedAccounts();
    selection.Count = static_cast<int>(selected.size());
    if (!selected.empty()) {
        selection.FirstTitle = selected.front()->Title;
        selection.FirstUsername = selected.front()->Username;
    }
    QString fileName = KeyvaleProposedSharedFileName(context.DatabaseFileName(), mode, categoryName,
                                                     selection, QDate::currentDate());

    QString password;
    bool sendByEmail = false;
    bool includeSubcategories = false;
    const TKeyvaleDialogStart start = KeyvaleDialogStart(context, true);
    if (!ShowExportSharedDialog(context.DialogParent(), mode, fileName, hasGroup, hasSelection,
                                password, sendByEmail, includeSubcategories, categoryName))
        return;
    ContinueExport(
        context, start, password,
        [&context, mode, fileName, hasGroup, hasSelection, sendByEmail,
         includeSubcategories](const QString& text) {
            PerformExport(
                context, mode, TjxmExportFormat::efDB, fileName, hasGroup, hasSelection, text,
                includeSubcategories, [&context, fileName, sendByEmail](bool written) {
                    // Only a file that is really there is offered for sending, once
                    // the export has ended.
                    if (written && sendByEmail)
                        QTimer::singleShot(0, context.DialogParent(), [&context, fileName] {
                            ShowKeyValeEmailDialog(context.DialogParent(), &context.Session(),
                                                   QString(), fileName);
                        });
                });
        });
}
