// The details view of the main window: the read-only rows of the selected account right of
// the list in List mode, wired to the grid's selection, the open vault and the status line.

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleDetailsView.h"
#include "window/KeyvaleMain.h"

void TfrmKeyvaleMain::SetupDetailsView()
{
    vsbAccount->SetSelectionFunc([this] { return GetSelectedAccounts(); });
    vsbAccount->SetCategoryNameFunc([this](int groupID) { return CategoryNameOf(groupID); });
    vsbAccount->SetSaveDialogFunc([this](const QString& title, const QString& folder,
                                         const QString& fileName, const QString& filter) {
        dlgSave.Title = title;
        dlgSave.InitialDir = folder;
        dlgSave.FileName = fileName;
        dlgSave.Filter = filter;
        return KeyvaleUi().SaveFileDialog(this, dlgSave);
    });
    vsbAccount->SetTimedMessageFunc([this](const QString& message) { SetTimedMessage(message); });
}

void TfrmKeyvaleMain::CreatePropertyControlsIfNeeded()
{
    // The custom rows are captioned with the settings' labels when they are made.
    if (!vsbAccount->PropertiesInitialized())
        vsbAccount->SetCustomFieldNames(EnsureKeyValeAppSettings().CustomFields);
    vsbAccount->CreatePropertyControlsIfNeeded();
}

void TfrmKeyvaleMain::UpdateAccountsSelection()
{
    vsbAccount->UpdateAccountsSelection();
}

void TfrmKeyvaleMain::UpdatePropertyControlNames()
{
    vsbAccount->UpdatePropertyControlNames(EnsureKeyValeAppSettings().ViewMode);
}
