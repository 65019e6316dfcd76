// The vault file commands: create, open, save as, log out, delete and change of login.

#include "commands/KeyvaleVaultCommands.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleVaultLock.h"
#include "commands/KeyvaleCommandContext.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleConvertMACForm.h"
#include "dialogs/KeyvaleDeleteDBForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleSiteIcons.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleRecentMenu.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const QString kVaultExtension = QStringLiteral(".kvd");
const QString kVaultFilter = QStringLiteral("KeyVale Database Files (*.kvd)|*.kvd");

// A name is taken by a file, a folder or a dangling symbolic link alike.
bool NameIsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The end of a change of login. The re-key is one engine transaction, off the UI thread: when it
// fails the file keeps its old key and contents, and the user reads why as for any failed command.
void ReportChangeOfLogin(TKeyvaleCommandContext& context, TKeyvaleOutcome<bool> outcome)
{
    try {
        outcome.Get();
    } catch (const std::exception& error) {
        MessageDlg(QStringLiteral("The master password was not changed: ") +
                       QString::fromUtf8(error.what()),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    context.BackupResetTimer();
}

} // namespace

void DoCreateNewDatabase(TKeyvaleCommandContext& context)
{
    TKeyvaleFileDialog& dialog = context.SaveDatabaseDialog();
    dialog.DefaultExt = QStringLiteral("kvd");
    if (dialog.InitialDir.isEmpty())
        dialog.InitialDir = GetKeyvaleDocumentsFolder();
    dialog.Filter = kVaultFilter;
    dialog.FileName = QFileInfo(TzrtFiles::GetUniqueFilename(
                                    dialog.InitialDir, QStringLiteral("Untitled"), kVaultExtension))
                          .fileName();
    QString path = KeyvaleUi().SaveFileDialog(context.DialogParent(), dialog);
    if (path.isEmpty())
        return;

    if (ExtractFileExt(path) != kVaultExtension) {
        path += kVaultExtension;
        // The chooser asked about the name without the extension; a file under the name
        // actually written is replaced only when the user says so.
        if (NameIsTaken(path) &&
            MessageDlg(QFileInfo(path).fileName() +
                           QStringLiteral(" already exists.\nDo you want to replace it?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
            return;
    }

    // The vault is written once the user has chosen its password; whatever is open meanwhile
    // stays open until then.
    OpenLoginDialog(
        context.DialogParent(), {TLoginDialogMode::ldmCreate, path, QString(), QString(), false},
        &context.Session(),
        KeyvaleAfterDialog(
            context,
            [&context, path](const QString& userName, const TKeyvaleSecretText& secret) {
                QString password = secret.ToString();
                const TKeyvaleWipeOnExit wipePassword(password);
                if (!DatabaseCreateNew(path, userName, password, true))
                    return;
                if (!context.DatabaseOpen(path, userName, password)) {
                    ShowMessage(QStringLiteral("Error opening Database!"));
                    return;
                }
                // The tree and the grid showed the new vault when it opened.
                EnsureKeyValeAppSettings().AutoOpenDatabase = path;
                context.SiteIcons().FetchVaultIcons();
            },
            false));
}

void DoOpenDatabase(TKeyvaleCommandContext& context, const QString& fileName)
{
    QString path = fileName;
    if (path.isEmpty()) {
        TKeyvaleFileDialog& dialog = context.OpenDatabaseDialog();
        if (dialog.InitialDir.isEmpty())
            dialog.InitialDir = GetKeyvaleDocumentsFolder();
        dialog.Filter = QStringLiteral("KeyVale Database Files (*.kvd, *.jxm)|*.kvd;*.jxm");
        path = KeyvaleUi().OpenFileDialog(context.DialogParent(), dialog);
    }

    if (TzrtFiles::IsSupportedFormat(path, QStringLiteral("*.jxm;"))) {
        ShowKeyvaleConvertMacDialog(context.DialogParent());
    } else if (!path.isEmpty() && QFileInfo(path).isFile()) {
        EnsureKeyValeAppSettings().AutoOpenDatabase = path;
        context.DatabaseClose();
        // A vault another window has open is told before its password is asked for: the
        // opening itself would refuse it.
        if (TKeyvaleVaultLock::LockedElsewhere(path)) {
            // Also on the standard error, where the session's log keeps why a program started
            // on the vault (from a file manager, say) did not open it.
            qWarning().noquote() << "KeyVale did not open" << path + QLatin1Char(':')
                                 << KeyvaleVaultOpenElsewhereMessage();
            ShowMessage(KeyvaleVaultOpenElsewhereMessage());
            context.SetDisplayMode(TKeyvaleDisplayMode::None);
            context.SetMenuStatesAll();
            return;
        }
        context.PasswordPrompt().SetPasswordPromptFileName(path);
        context.SetDisplayMode(TKeyvaleDisplayMode::Password);
    } else if (!path.isEmpty()) {
        ShowMessage(QStringLiteral("File Not Found:\n\n") + path);
    }
    context.SetMenuStatesAll();
}

void DoSaveAs(TKeyvaleCommandContext& context)
{
    const QString current = context.DatabaseFileName();
    if (current.isEmpty())
        return;
    TKeyvaleFileDialog& dialog = context.SaveDatabaseDialog();
    dialog.InitialDir = QFileInfo(current).absolutePath();
    dialog.Filter = kVaultFilter;
    dialog.FileName = QFileInfo(current).fileName();
    dialog.DefaultExt.clear(); // the chosen name is taken as it is
    const QString chosen = KeyvaleUi().SaveFileDialog(context.DialogParent(), dialog);
    if (chosen.isEmpty())
        return;
    // Another spelling of the open file is the same file: copying it onto itself would
    // destroy it.
    if (KeyvaleSameFile(chosen, current)) {
        ShowMessage(QStringLiteral("Source and Destination were the same!"));
        return;
    }

    const QString userName = context.LastUserName();
    QString password = context.LastPassword();
    const TKeyvaleWipeOnExit wipePassword(password);
    context.DatabaseClose();

    bool copied = false;
    try {
        // A whole, private copy or none: the copy has mode 0600 and reaches the chosen name only
        // once complete.
        copied = TzrtFiles::CopyPrivateFile(current, chosen) && QFileInfo::exists(chosen);
    } catch (const std::exception&) {
        context.LogIgnoredException(QStringLiteral("DoSaveAs, copy"));
        copied = false;
    }
    if (copied) {
        if (context.DatabaseOpen(chosen, userName, password)) {
            // The copy carries the original's backup-folder name; sharing it, each vault's
            // purge would delete the other's backups. A copy that cannot have a folder of its
            // own is not kept: the original opens again as it was.
            QString failure;
            try {
                context.Session().Backup().NewBackupFolder(EnsureKeyValeAppSettings().BackupFolder);
            } catch (const std::exception&) {
                failure = context.LogIgnoredException(QStringLiteral("DoSaveAs, backup folder"));
            }
            if (failure.isEmpty())
                return;
            context.DatabaseClose();
            // The copy was written through a link of that name: the file it names goes.
            const QString written = QFileInfo(chosen).canonicalFilePath();
            QFile::remove(written.isEmpty() ? chosen : written);
            ShowMessage(QStringLiteral("The copy could not be given a backup folder of its own, "
                                       "so its backups and those of this vault would delete "
                                       "each other. Save As was cancelled and the copy "
                                       "removed.\n\n") +
                        failure);
        } else {
            ShowMessage(QStringLiteral("Error opening Database!"));
        }
    } else {
        ShowMessage(QStringLiteral("An error occurred while copying file."));
    }
    context.DatabaseOpen(current, userName, password);
}

void DoLogout(TKeyvaleCommandContext& context)
{
    const QString path = context.DatabaseFileName();
    if (path.isEmpty())
        return; // no vault open: nothing to log out of
    context.DatabaseClose();
    // A password or note copied from the vault does not outlive the session it came from.
    context.BlankOwnClipboardText();
    DoOpenDatabase(context, path);
}

void DoDeleteDatabase(TKeyvaleCommandContext& context)
{
    QString password = context.LastPassword();
    const TKeyvaleWipeOnExit wipePassword(password);
    // The vault the dialog was opened for is the one deleted: one closed meanwhile stays.
    ShowDeleteDatabaseDialog(
        context.DialogParent(), password, &context.Session(),
        KeyvaleAfterDialog(context, [&context](bool toTrash) {
            const QString path = context.DatabaseFileName();
            context.DatabaseClose();
            // No vault is open any more, whatever becomes of its file: the start screen offers
            // what can be done next, as after a log-out with no vault to return to.
            context.SetDisplayMode(TKeyvaleDisplayMode::None);
            const bool deleted = toTrash ? TzrtFiles::RecycleFile(path) : QFile::remove(path);
            if (!deleted) {
                ShowMessage(QStringLiteral("The database delete failed to complete."));
                return;
            }
            ShowMessage(
                toTrash ? QStringLiteral("The database was successfully moved to the system trash.")
                        : QStringLiteral("The database was successfully deleted."));
            context.RecentMenu().MenuRemoveRecentMenuItem(path);
        }));
}

void DoChangeLogin(TKeyvaleCommandContext& context)
{
    QString oldPassword = context.LastPassword();
    const TKeyvaleWipeOnExit wipeOldPassword(oldPassword);
    // The vault the dialog was opened for is the one re-keyed: one closed meanwhile is not.
    OpenLoginDialog(context.DialogParent(),
                    {TLoginDialogMode::ldmChange, QString(), QString(), oldPassword, false},
                    &context.Session(),
                    KeyvaleAfterDialog(context, [&context](const QString& userName,
                                                           const TKeyvaleSecretText& secret) {
                        QString password = secret.ToString();
                        const TKeyvaleWipeOnExit wipePassword(password);
                        context.DatabaseChangeLogin(
                            userName, password, [&context](TKeyvaleOutcome<bool> outcome) {
                                ReportChangeOfLogin(context, std::move(outcome));
                            });
                    }));
}
