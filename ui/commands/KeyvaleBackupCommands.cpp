// The backup dialog and preferences commands, and what the window does once the preferences
// were saved.

#include "KeyValeSettings.h"
#include "commands/KeyvaleCommandContext.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleBackupForm.h"
#include "dialogs/KeyvalePreferencesForm.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleGridPane.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <exception>

void MenusDoBackupDialog(TKeyvaleCommandContext& context, TKeyvaleBackupDialogMode mode)
{
    if (!context.DatabaseConnected())
        return; // nothing to copy
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    QString folder = settings.LastCopied;
    // A portable version carries the settings file: it goes out as it stands now.
    try {
        SaveKeyValeAppSettings();
    } catch (const std::exception&) {
        const QString why = context.LogIgnoredException(QStringLiteral("MenusDoBackupDialog"));
        if (mode == TKeyvaleBackupDialogMode::bdmPortable)
            ShowMessage(QStringLiteral("The settings could not be saved first, so the portable "
                                       "version carries them as they were last saved.\n\n") +
                        why);
    }
    if (ShowBackupDialog(context.DialogParent(), context.Session(), folder, mode))
        settings.LastCopied = folder;
}

void MenuDoOptionsDialog(TKeyvaleCommandContext& context)
{
    const TKeyvaleViewMode previous = EnsureKeyValeAppSettings().ViewMode;
    context.Grid().KeepListPanelWidth();
    ShowKeyvalePreferencesDialog(context.DialogParent(), KeyvalePreferencesVaultOf(context),
                                 TfrmKeyvalePreferences::PageGeneral, &context.Session(),
                                 KeyvaleAfterDialog(
                                     context,
                                     [&context, previous](bool saved) {
                                         if (saved)
                                             context.ApplyPreferences(previous);
                                         // A backup made with the dialog's button wrote the vault's
                                         // last backup time.
                                         if (context.DatabaseConnected())
                                             context.BackupResetTimer();
                                     },
                                     false));
}

TKeyvalePreferencesVault KeyvalePreferencesVaultOf(TKeyvaleCommandContext& context)
{
    TKeyvalePreferencesVault vault;
    vault.IsOpen = [&context] { return context.DatabaseConnected(); };
    vault.BackupFolder = [&context] { return context.VaultBackupFolder(); };
    vault.BackupNow = [&context](std::function<void(const QString&)> done) {
        // The program's own copy (or other work off the UI thread) may have the vault: this
        // backup follows once that has ended.
        TKeyvaleVaultSession& session = context.Session();
        session.Work().WhenConnectionFree(&session, [&context, done = std::move(done)] {
            context.DoAutoDatabaseBackup(false, done);
        });
    };
    return vault;
}
