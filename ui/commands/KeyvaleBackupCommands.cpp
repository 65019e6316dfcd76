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
    window.KeepListPanelWidth();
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

void TfrmKeyvaleMain::KeepListPanelWidth()
{
    // Only a panel on the screen has a width of the user's; a hidden one (no vault open) has
    // whatever size Qt gave it, and its width is kept in FListPanelWidth meanwhile.
    TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    if (settings.ViewMode == TKeyvaleViewMode::List && layGrid->isVisible())
        settings.ColumnWidthList = layGrid->width();
}

void TfrmKeyvaleMain::ApplyPreferences(TKeyvaleViewMode previousViewMode)
{
    const bool sameMode = EnsureKeyValeAppSettings().ViewMode == previousViewMode;
    // The selection is kept by account, not by row: the rows are read anew.
    std::vector<int> selectedIDs;
    int currentID = -1;
    if (sameMode) {
        for (const TKeyvaleAccount* account : GetSelectedAccounts())
            selectedIDs.push_back(account->AccountID);
        if (const TKeyvaleAccount* account = GetSelectedAccount())
            currentID = account->AccountID;
    }

    const int listPanelWidth = FListPanelWidth;
    const bool listPanelShown = layGrid->isVisible();
    // The grid's columns are rebuilt at their default width; the same columns keep the widths
    // the user gave them.
    QHeaderView* header = gridAccounts->horizontalHeader();
    QStringList columnsBefore;
    QList<int> widthsBefore;
    for (int i = 0; i < header->count(); ++i) {
        columnsBefore << FAccountsModel->headerData(i, Qt::Horizontal).toString();
        widthsBefore << header->sectionSize(i);
    }
    UpdateViewMode();
    if (sameMode && EnsureKeyValeAppSettings().ViewMode == TKeyvaleViewMode::Grid &&
        header->count() == columnsBefore.size()) {
        bool sameColumns = true;
        for (int i = 0; i < header->count() && sameColumns; ++i)
            sameColumns =
                FAccountsModel->headerData(i, Qt::Horizontal).toString() == columnsBefore[i];
        for (int i = 0; sameColumns && i < header->count(); ++i)
            header->resizeSection(i, widthsBefore[i]);
    }
    if (sameMode && !listPanelShown &&
        EnsureKeyValeAppSettings().ViewMode == TKeyvaleViewMode::List)
        FListPanelWidth = listPanelWidth; // the hidden panel keeps the width it will be shown at
    LoadAccountsForGroup(SelectedGroupID(), false);

    QItemSelectionModel* selection = gridAccounts->selectionModel();
    selection->clearSelection();
    if (sameMode) {
        for (const int id : selectedIDs) {
            const int row = FAccountsModel->RowOfAccountID(id);
            if (row >= 0)
                selection->select(FAccountsModel->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        const int current = currentID >= 0 ? FAccountsModel->RowOfAccountID(currentID) : -1;
        if (current >= 0)
            selection->setCurrentIndex(FAccountsModel->index(current, 0),
                                       QItemSelectionModel::NoUpdate);
    } else if (FAccountsModel->rowCount() > 0) {
        selection->select(FAccountsModel->index(0, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection->setCurrentIndex(FAccountsModel->index(0, 0), QItemSelectionModel::NoUpdate);
    }

    DoAccountSelection();
    gridAccounts->viewport()->update();
    UpdatePropertyControlNames();
    UpdateAccountsSelection();
    UpdateGroupCounts(false);
    SetMenuStatesAll();
}
