// The details view of the main window: the read-only rows of the selected account right of
// the list in List mode, wired to the grid's selection, the open vault and the status line.

#include "KeyValeSettings.h"
#include "KeyvaleAccountsModel.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDetailsView.h"
#include "KeyvaleGroup.h"
#include "KeyvaleMain.h"
#include "KeyvaleUiServices.h"

void TfrmKeyvaleMain::SetupDetailsView()
{
    vsbAccount->SetSelectionFunc([this] { return GetSelectedAccounts(); });
    vsbAccount->SetCategoryNameFunc([this](int AGroupID) { return CategoryNameOf(AGroupID); });
    vsbAccount->SetFavoriteWriter([this](TKeyvaleAccount& AAccount) {
        DatabaseWriteAccountFavorite(*FDBConnection, AAccount);
    });
    vsbAccount->SetSaveDialogFunc([this](const QString& ATitle, const QString& AFolder,
                                         const QString& AFileName, const QString& AFilter) {
        dlgSave.Title = ATitle;
        dlgSave.InitialDir = AFolder;
        dlgSave.FileName = AFileName;
        dlgSave.Filter = AFilter;
        return KeyvaleUi().SaveFileDialog(this, dlgSave);
    });
    vsbAccount->SetTimedMessageFunc([this](const QString& AMessage) { SetTimedMessage(AMessage); });
    connect(vsbAccount, &TKeyvaleDetailsView::FavoritesChanged, this,
            &TfrmKeyvaleMain::AccountPreviewFavoritesChanged);
}

void TfrmKeyvaleMain::CreatePropertyControlsIfNeeded()
{
    // The custom rows are captioned with the settings' labels when they are made.
    if (!vsbAccount->PropertiesInitialized())
        vsbAccount->SetCustomFieldNames(EnsureKeyValeAppSettings().CustomFields);
    vsbAccount->CreatePropertyControlsIfNeeded();
    FaryPropertiesInitialized = vsbAccount->PropertiesInitialized();
}

void TfrmKeyvaleMain::UpdateAccountsSelection()
{
    const bool connected = FDBConnection != nullptr && FDBConnection->Connected();
    vsbAccount->SetSelectedGroupID(FSelectedGroupID);
    vsbAccount->SetConnection(connected ? FDBConnection : nullptr);
    vsbAccount->UpdateAccountsSelection();
}

void TfrmKeyvaleMain::UpdatePropertyControlNames()
{
    vsbAccount->UpdatePropertyControlNames(EnsureKeyValeAppSettings().ViewMode);
}

void TfrmKeyvaleMain::AccountPreviewFavoritesChanged(bool ANewState)
{
    UpdateGroupCounts(false);
    // Accounts whose mark was cleared leave the Favorites view.
    if (FSelectedGroupID == kcFavorites && !ANewState)
        LoadAccountsForGroup(kcFavorites, false);
}
