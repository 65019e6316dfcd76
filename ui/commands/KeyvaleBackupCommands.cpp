// The backup dialog and preferences commands, and what the window does once the preferences
// were saved.

#include "KeyValeSettings.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleBackupForm.h"
#include "dialogs/KeyvalePreferencesForm.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <exception>

void MenusDoBackupDialog(TfrmKeyvaleMain& window, TKeyvaleBackupDialogMode mode)
{
    if (!window.DatabaseConnected())
        return; // nothing to copy
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    QString folder = settings.LastCopied;
    // A portable version carries the settings file: it goes out as it stands now.
    try {
        SaveKeyValeAppSettings();
    } catch (const std::exception&) {
        const QString why = window.LogIgnoredException(QStringLiteral("MenusDoBackupDialog"));
        if (mode == TKeyvaleBackupDialogMode::bdmPortable)
            ShowMessage(QStringLiteral("The settings could not be saved first, so the portable "
                                       "version carries them as they were last saved.\n\n") +
                        why);
    }
    if (ShowBackupDialog(&window, window.Session(), folder, mode))
        settings.LastCopied = folder;
}

void MenuDoOptionsDialog(TfrmKeyvaleMain& window)
{
    const TKeyvaleViewMode previous = EnsureKeyValeAppSettings().ViewMode;
    window.Grid().KeepListPanelWidth();
    const bool saved = ShowKeyvalePreferencesDialog(&window, KeyvalePreferencesVaultOf(window),
                                                    TfrmKeyvalePreferences::PageGeneral);
    if (saved)
        window.ApplyPreferences(previous);
    // A backup made with the dialog's button wrote the vault's last backup time.
    if (window.DatabaseConnected())
        window.BackupResetTimer();
}

TKeyvalePreferencesVault KeyvalePreferencesVaultOf(TfrmKeyvaleMain& window)
{
    TKeyvalePreferencesVault vault;
    vault.IsOpen = [&window] { return window.DatabaseConnected(); };
    vault.BackupFolder = [&window] { return window.VaultBackupFolder(); };
    vault.BackupNow = [&window](std::function<void(const QString&)> done) {
        window.DoAutoDatabaseBackup(false, std::move(done));
    };
    return vault;
}
