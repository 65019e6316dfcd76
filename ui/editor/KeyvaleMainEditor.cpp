// The account editor of the main window: preparing it for an add or an edit, the save with its
// questions, the grid after a save, Cancel and Escape, leaving with unsaved changes, the
// icon, the buttons of the form and the attachments.

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleRegularFile.h"
#include "PasswordStrengthUtils.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "editor/KeyvaleAccountEditor.h"
#include "fzrtFileUtils.h"
#include "fzrtInternetUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleAccountsModel.h"
#include "window/KeyvaleMain.h"
#include "window/KeyvaleMainIcons.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <exception>

namespace {

// True in both the add and the edit mode. The save, cancel, leave and attach handlers return early
// outside them.
bool IsEditing(TKeyvaleDisplayMode mode)
{
    return mode == TKeyvaleDisplayMode::AccountAdd || mode == TKeyvaleDisplayMode::AccountEdit;
}

// This is the start folder for the icon and attachment dialogs when no folder has been remembered
// yet.
QString DocumentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString NoGroupWarning()
{
    return QStringLiteral("The category is Unspecifed. Please specify a category before "
                          "proceeding.\n\nTip: You can turn off the \"Unspecified category "
                          "warning\" in the Preferences dialog.");
}

QString EmailQuestion()
{
    return QStringLiteral("The Contact Email address appears to be in the incorrect format.\n\n"
                          "Would you like to save the Account Information anyways?");
}

} // namespace

// Builds the editor into its placeholder without margins and routes each of its signals to this
// window's handlers. The editor shares timerCustomDelete with the window. This must run before any
// other method here, because they dereference FAccountEditor without a check.
void TfrmKeyvaleMain::SetupAccountEditor()
{
    auto* layout = new QVBoxLayout(layContentAccountEdit);
    layout->setContentsMargins(0, 0, 0, 0);
    FAccountEditor = new TKeyvaleAccountEditor(*timerCustomDelete, layContentAccountEdit);
    layout->addWidget(FAccountEditor);
    connect(FAccountEditor, &TKeyvaleAccountEditor::SaveClicked, this,
            &TfrmKeyvaleMain::btnAcctEditSaveClick);
    connect(FAccountEditor, &TKeyvaleAccountEditor::CancelClicked, this,
            &TfrmKeyvaleMain::btnAcctEditCancelClick);
    connect(FAccountEditor, &TKeyvaleAccountEditor::UIButtonClicked, this,
            &TfrmKeyvaleMain::AccountEditUIButtonClick);
    connect(FAccountEditor, &TKeyvaleAccountEditor::IconClicked, this,
            &TfrmKeyvaleMain::imgAccountEditClick);
    connect(FAccountEditor, &TKeyvaleAccountEditor::FilesDropped, this,
            &TfrmKeyvaleMain::dropAttachDropped);
    connect(FAccountEditor, &TKeyvaleAccountEditor::UserActivity, this,
            &TfrmKeyvaleMain::UserInteractionReset);
}

// --- preparing ------------------------------------------------------------------------------

void TfrmKeyvaleMain::PrepareAccountEditing()
{
    // Starts from a cleared editor and an empty FGroupIDs, so the fields, files and category list
    // of the previous account never carry over.
    TKeyvaleAccountEditor& editor = *FAccountEditor;
    editor.Clear();
    FGroupIDs.clear();
    const bool adding = FDisplayMode == TKeyvaleDisplayMode::AccountAdd;
    const bool connected = FDBConnection != nullptr && FDBConnection->Connected();
    if (adding) {
        FAccount = std::make_unique<TKeyvaleAccount>();
        // A negative selection, which is a view rather than a category, becomes -1. The combo
        // loader then falls back to the unspecified category or to its first entry.
        FAccount->GroupID = SelectedGroupID() >= 0 ? SelectedGroupID() : -1;
        FAccount->GroupImage = 2;
    } else {
        // The editor works on a copy: the grid's account changes only once a save committed.
        TKeyvaleAccount* selected =
            FGridPane->GetSelectedRowCount() == 1 ? FGridPane->GetSelectedAccount() : nullptr;
        FAccount = selected != nullptr ? std::make_unique<TKeyvaleAccount>(*selected) : nullptr;
    }
    // The accessible name follows the caption, so a screen reader announces Add or Save as shown.
    editor.btnAcctEditSave->setText(adding ? QStringLiteral("Add") : QStringLiteral("Save"));
    editor.btnAcctEditSave->setAccessibleName(editor.btnAcctEditSave->text());
    editor.NavButtonDown(1);
    if (!FAccount) {
        // Nothing (or more than one row) selected: there is nothing to edit, only to cancel.
        editor.SetInputEnabled(false);
        // Marked unmodified, so LeaveAccountEditor only cancels this empty editor and does not ask
        // to save it.
        editor.MarkUnmodified();
        return;
    }

    // Rebuilds FGroupIDs as well: the save reads the category id by the combo's index into that
    // list.
    AccountEditLoadGroupsCombo();
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    editor.LoadAccountInfo(*FAccount, settings.HideUsernames, settings.HidePasswords);
    // Attachments are read only for an account already stored (AccountID >= 0) and only over an
    // open connection.
    if (connected && FAccount->AccountID >= 0)
        editor.LoadFiles(DatabaseGetFileAttachments(*FDBConnection, FAccount->AccountID));
    // The grid stays disabled while editing, so the selection cannot move under the copy. Save and
    // cancel enable it again.
    FGridPane->AccountsGrid()->setEnabled(false);

    if (adding) {
        editor.SetIconPicture(QPixmap());
        if (editor.txtURL->text().isEmpty())
            editor.txtURL->setText(QStringLiteral("http://"));
    } else if (connected) {
        const std::optional<QByteArray> icon =
            DatabaseReadAccountIcon(*FDBConnection, FAccount->AccountID);
        // A missing or empty blob clears the picture. Bytes that do not decode clear only the
        // button's icon.
        if (icon.has_value() && !icon->isEmpty()) {
            QPixmap picture;
            if (picture.loadFromData(*icon))
                editor.SetIconPicture(picture);
            else
                editor.imgAccountEdit->setIcon(QIcon()); // a blob that is no picture
        } else {
            editor.SetIconPicture(QPixmap());
        }
    }
    // MarkUnmodified comes after every programmatic setText above, so only the user's own edits
    // count as changes when leaving.
    editor.SetInputEnabled(true);
    editor.MarkUnmodified();
    // The focus goes to the title only if SetInputEnabled left that field enabled.
    if (editor.txtTitle->isEnabled())
        editor.txtTitle->setFocus();
}

// Lists each top-level group followed by its children, and appends their ids to FGroupIDs in step,
// so combo index i names FGroupIDs[i]. Example: A (id 5) with child B (id 7), then C (id 9), give
// the entries A, B, C and the ids "5", "7", "9".
void TfrmKeyvaleMain::AccountEditLoadGroupsCombo()
{
    QComboBox* combo = FAccountEditor->cboGroup;
    combo->clear();
    FGroupIDs.clear();
    const bool editing = FDisplayMode == TKeyvaleDisplayMode::AccountEdit;
    const int accountGroup = FAccount ? FAccount->GroupID : -1;
    int unspecifiedPos = -1;
    int matchPos = -1;
    const auto add = [&](const QStandardItem* item) {
        const int id = item->data(GroupIdRole).toInt();
        // combo->count() is read before addItem, so it is the index the new entry will get. Only
        // the first match is kept.
        if (id == accountGroup && matchPos < 0)
            matchPos = combo->count();
        combo->addItem(item->text());
        FGroupIDs << QString::number(id);
    };
    for (int i = 0; i < FGroupsModel->rowCount(); ++i) {
        const QStandardItem* item = FGroupsModel->item(i);
        const int id = item->data(GroupIdRole).toInt();
        // Views that are not categories, namely All Items, Favorites and the ids from kcVeryWeak
        // to kcOlderThanYear, are never offered as a place to save into. Their children are
        // skipped along with them.
        if (id == kcAllItems || id == kcFavorites || (id <= kcOlderThanYear && id >= kcVeryWeak))
            continue;
        // The Trash is offered only when editing, so an existing account can stay in it or be
        // moved to it. A new account cannot be added there.
        if (id == kcTrash && !editing)
            continue;
        if (FSession.IsUnspecifiedGroup(id) && unspecifiedPos < 0)
            unspecifiedPos = combo->count();
        add(item);
        for (int j = 0; j < item->rowCount(); ++j)
            add(item->child(j));
    }
    // The account's own category wins, then the first unspecified one, then 0. Example: group 42
    // is not listed and the unspecified category sits at index 3, so index 3 is selected.
    int position = matchPos >= 0 ? matchPos : unspecifiedPos;
    if (position < 0 || position >= combo->count())
        position = 0;
    if (combo->count() > 0)
        combo->setCurrentIndex(position);
    // The drop-down shows between 1 and 20 rows: 5 entries show 5, 35 show 20, and an empty combo
    // still reserves 1.
    combo->setMaxVisibleItems(std::min(20, std::max(1, combo->count())));
}

// --- saving ---------------------------------------------------------------------------------

int TfrmKeyvaleMain::VerifyEmailAddresses()
{
    // Returns 1 only for a non-blank address that VerifyEmailAddress rejects. A blank or
    // whitespace-only field returns 0.
    const QString address = FAccountEditor->txtContactEmail->text();
    if (address.trimmed().isEmpty())
        return 0;
    return VerifyEmailAddress(address) ? 0 : 1;
}

void TfrmKeyvaleMain::btnAcctEditSaveClick()
{
    if (!IsEditing(FDisplayMode) || !FAccount)
        return;
    QPushButton* save = FAccountEditor->btnAcctEditSave;
    // The button is off while the save asks its questions, so a second click cannot start another
    // save. It comes back only if the save failed and the editor is still open.
    save->setEnabled(false);
    if (!AccountEditSave() && IsEditing(FDisplayMode))
        save->setEnabled(true);
}

// Returns true only when the account was saved and the editor left. Every false return leaves
// FAccount and the form as they were, so the user can correct the form and try again.
bool TfrmKeyvaleMain::AccountEditSave()
{
    TKeyvaleAccountEditor& editor = *FAccountEditor;
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    const int position = editor.cboGroup->currentIndex();
    // Guards the index into FGroupIDs against an empty combo (index -1) and against a combo longer
    // than the list.
    const bool knownPosition = position >= 0 && position < FGroupIDs.size();
    // With the warning enabled, a save into an unspecified category is refused and the focus goes
    // to the combo.
    if (settings.WarnNoGroup && knownPosition &&
        FSession.IsUnspecifiedGroup(FGroupIDs[position].toInt())) {
        MessageDlg(NoGroupWarning(), TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        editor.cboGroup->setFocus();
        return false;
    }
    // Return goes back to the address to mend it; saving it as it stands takes a Yes.
    if (settings.VerifyEmail && VerifyEmailAddresses() == 1 &&
        MessageDlg(EmailQuestion(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                   TModalResult::mrNo) == TModalResult::mrNo) {
        // Answering No keeps the editor open, with the focus in the address field for correction.
        editor.txtContactEmail->setFocus();
        return false;
    }

    // A row whose delete button was pressed is gone before the rows are read.
    editor.FinishPendingDelete();

    const bool adding = FDisplayMode == TKeyvaleDisplayMode::AccountAdd;
    // The form is copied into a copy of the account, so a failed SaveAccount leaves FAccount
    // untouched for another attempt.
    TKeyvaleAccount work = *FAccount;
    if (knownPosition)
        work.GroupID = FGroupIDs[position].toInt(); // an empty list keeps the category
    work.Title = editor.txtTitle->text();

    // The same value is stored as the URL and used for the icon fetch below.
    const QString address =
        IncludeLeadingHttpProtocol(editor.txtURL->text(), QStringLiteral("http"));
    // Without an icon the site's own is fetched after the save, off the UI thread; it lands in
    // the row when it arrives.
    const bool fetchIcon = editor.IconPath().isEmpty() && settings.AutoRetrieveFavIcons;
    // Only a picture picked in this session replaces both icon fields. Otherwise the copy keeps
    // the account's existing icon values.
    if (editor.IconChosen() && !editor.IconPath().isEmpty()) {
        work.FavIcon = editor.IconPath();
        work.FavIconPath = editor.IconPath();
    }
    work.Username = editor.txtUserName->text();
    work.Password = editor.txtPassword->text();
    // The strength is recomputed from the password at each save, so it matches the stored text.
    work.PasswordStrength = PassphraseScore(work.Password);
    work.URL = address;
    work.Email1 = editor.txtContactEmail->text();
    work.Company = editor.txtCompany->text();
    work.Note = editor.memoAcctNote->toPlainText();
    work.RegKey = editor.memoRegKey->toPlainText();
    work.Application = editor.txtApp->text();
    work.Favorite = editor.Favorite();
    editor.WriteCustomItems(work);

    TKeyvaleAccountSave changes;
    changes.Mode = adding ? TKeyvaleModifyMode::kmmAdd : TKeyvaleModifyMode::kmmEdit;
    // Files added in the editor are passed as paths; according to DoAttachFile's note, their bytes
    // are read only now, inside SaveAccount.
    changes.AddFiles = editor.AddedFiles();
    changes.RemoveFileIDs = editor.RemovedFileIDs();
    try {
        // A closed vault is turned into an ordinary exception and reported by the general handler
        // with its heading.
        if (!FSession.Connected())
            throw std::runtime_error("No vault is open.");
        // The grid's row and the tree's counts follow the session's AccountsUpdated.
        FSession.SaveAccount(work, changes);
    } catch (const TKeyvaleFileRefused& refused) {
        // A refused file is shown with its own message alone. Any other exception gets the general
        // heading in front of its text.
        MessageDlg(QString::fromStdString(refused.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return false;
    } catch (const std::exception& error) {
        MessageDlg(QStringLiteral("The account could not be saved.\n") +
                       QString::fromStdString(error.what()),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return false;
    }

    // A fetch still under way for this account would bring an icon this save did not ask for.
    IconQueue().Forget(work.AccountID);
    if (fetchIcon)
        RetrieveFavIconLater(work.AccountID, address);

    // Leave the editor.
    FAccount.reset();
    // The exit steps match Cancel, plus rerunning the grid's selection handling and repainting its
    // viewport, so the saved row is drawn afresh.
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    SetMenuStatesAll();
    FGridPane->AccountsGrid()->setEnabled(true);
    FGridPane->DoAccountSelection();
    FGridPane->AccountsGrid()->viewport()->update();
    BackupResetTimer();
    return true;
}

// listedNow, when set, is the session's count of whether an added account belongs to the shown
// view. Without it, the view's rule is applied here.
void TfrmKeyvaleMain::AccountEditUpdateGrid(bool added, const TKeyvaleAccount& saved,
                                            std::optional<int> listedNow)
{
    const int shown = SelectedGroupID();
    // Only the saved account's row changes: it is updated, or added, in place and moved to its
    // place in the grid's order; reloading the view would cost as much as the vault is large.
    // A security check's view is the vault's to judge (ages, strengths): a changed title there
    // reads it afresh, as does a grid that holds another view.
    const bool securityCheck =
        shown < 0 && shown != kcAllItems && shown != kcTrash && shown != kcFavorites;
    // The row and the old title are read before PutAccount overwrites the model's copy. row is -1
    // for an added account or one the model does not hold.
    const int row = added ? -1 : FGridPane->AccountsModel()->RowOfAccountID(saved.AccountID);
    const bool titleChanged = row >= 0 && FGridPane->AccountsModel()->AccountAt(row)->Title !=
                                              saved.Title; // the row as it was
    // A model that holds a group other than the one the tree shows, or a security-check view where
    // the title changed, is reloaded whole and the account selected again.
    if (FGridPane->AccountsModel()->GroupID() != shown || (securityCheck && titleChanged)) {
        FGridPane->LoadAccountsForGroup(shown, true);
        FGridPane->SelectAccountByID(saved.AccountID);
        return;
    }
    const auto put = [this, &saved] {
        // The icon is read back from the vault, so the row shows what was stored. A missing icon
        // becomes an empty array.
        const std::optional<QByteArray> icon =
            DatabaseReadAccountIcon(*FDBConnection, saved.AccountID);
        FGridPane->AccountsModel()->PutAccount(saved, icon.value_or(QByteArray()));
        FGridPane->SelectAccountByID(saved.AccountID);
    };
    if (added) {
        // The view's own filter, as the tree counts it, when the session read it.
        const bool listed =
            listedNow.has_value()
                ? *listedNow > 0
                : saved.GroupID == shown || (shown == kcAllItems && saved.GroupID != kcTrash) ||
                      (shown == kcFavorites && saved.Favorite && saved.GroupID != kcTrash);
        if (listed)
            put();
        return;
    }
    // In a category or the Trash, the account leaves when its category is now another one.
    // Security-check views start at false and keep the row.
    bool leftView = (shown >= 0 || shown == kcTrash) && saved.GroupID != shown;
    if (shown == kcAllItems) // All Items lists every account outside the Trash
        leftView = saved.GroupID == kcTrash;
    // A favourite stays in the Favorites view; one that is no favourite any more leaves it.
    if (shown == kcFavorites)
        leftView = !saved.Favorite || saved.GroupID == kcTrash;
    if (leftView) {
        // An account that is not in the model has no row to remove.
        if (row < 0)
            return;
        // The last row is not removed; the group is reloaded instead.
        if (FGridPane->AccountsModel()->rowCount() <= 1)
            FGridPane->LoadAccountsForGroup(shown, false);
        else
            FGridPane->AccountsModel()->RemoveAccountRow(row);
    } else {
        put();
    }
}

// --- cancelling and leaving -----------------------------------------------------------------

void TfrmKeyvaleMain::btnAcctEditCancelClick()
{
    // Ignored outside add and edit. Disabling Cancel makes a repeated click during the exit do
    // nothing.
    if (!IsEditing(FDisplayMode))
        return;
    FAccountEditor->btnAcctEditCancel->setEnabled(false);
    FGridPane->AccountsGrid()->setEnabled(true);
    // Nothing was copied into any account: the grid's object and the vault are as they were.
    FAccount.reset();
    SetDisplayMode(TKeyvaleDisplayMode::Main);
    SetMenuStatesAll();
}

// Returns whether the caller may move on: true outside editing, after a cancel, or after a save
// that left the editor. It returns false on Cancel in the dialog or when the save stayed. An empty
// or unmodified editor is cancelled without asking.
bool TfrmKeyvaleMain::LeaveAccountEditor()
{
    if (!IsEditing(FDisplayMode))
        return true;
    if (!FAccount || !FAccountEditor->Modified()) {
        btnAcctEditCancelClick();
        return true;
    }
    switch (MessageDlg(QStringLiteral("Do you want to save the changes to this account?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNoCancel)) {
    case TModalResult::mrYes:
        btnAcctEditSaveClick();
        return !IsEditing(FDisplayMode); // a save stopped by a question or an error stays
    case TModalResult::mrNo:
        btnAcctEditCancelClick();
        return true;
    // Cancel, or closing the dialog, keeps the editor open with its changes.
    default:
        return false;
    }
}

void TfrmKeyvaleMain::AccountEditorClosed()
{
    // Clears the editor, the account and the category list without touching the display mode or
    // the grid.
    FAccountEditor->Clear();
    FAccount.reset();
    FGroupIDs.clear();
}

// --- icon, buttons and attachments ----------------------------------------------------------

void TfrmKeyvaleMain::imgAccountEditClick()
{
    // Works only with an account in the editor. The next dialog remembers the folder of the last
    // picked image.
    if (!FAccount)
        return;
    if (dlgOpenEditor.InitialDir.isEmpty())
        dlgOpenEditor.InitialDir = DocumentsFolder();
    dlgOpenEditor.Filter =
        QStringLiteral("Image Files (*.bmp, *.jpg, *.png, *.ico)|*.bmp;*.jpg;*.png;*.ico");
    dlgOpenEditor.FileName.clear();
    const QString path = KeyvaleUi().OpenFileDialog(this, dlgOpenEditor);
    if (path.isEmpty())
        return;
    dlgOpenEditor.InitialDir = QFileInfo(path).absolutePath();

    const TKeyvaleFileFacts facts = KeyvaleFileFacts(path);
    if (facts.Kind != TKeyvaleFileKind::Regular) {
        MessageDlg(QStringLiteral("The image could not be read: ") + path, TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return;
    }
    // The size is checked from the file's status before any read. The read is capped at the same
    // limit, and any exception while reading counts as a failed load.
    if (facts.Size > KeyvaleMaxIconSize) {
        ShowMessage(QStringLiteral("The maximum file size for images is 1MB."));
        return;
    }
    QPixmap picture;
    bool loaded = false;
    try {
        loaded = picture.loadFromData(KeyvaleReadRegularFile(path, KeyvaleMaxIconSize));
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        MessageDlg(QStringLiteral("The image failed to load, it may be an unsupported image type."),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    // The picture and its path are set only after decoding succeeded, so a file that fails leaves
    // the previous icon in place.
    FAccountEditor->SetIconPicture(picture);
    FAccountEditor->SetIconFile(path, true);
}

void TfrmKeyvaleMain::AccountEditUIButtonClick(int tag)
{
    TKeyvaleAccountEditor& editor = *FAccountEditor;
    // Tags 1 to 8 come from the editor's buttons. Any other tag does nothing.
    switch (tag) {
    case 1:
        SetClipboardText(editor.txtUserName->text());
        SetTimedMessage(QStringLiteral("The Username has been copied to the clipboard."));
        break;
    case 2:
        SetClipboardSecret(editor.txtPassword->text());
        SetTimedMessage(QStringLiteral("The Password has been copied to the clipboard."));
        break;
    case 3: {
        QString password = editor.txtPassword->text();
        // The generator starts from the current password. The field changes only when the dialog
        // is accepted, and the cursor then goes to the end of the text.
        if (ShowGeneratePWDialog(this, password, false)) {
            editor.txtPassword->setText(password);
            editor.txtPassword->setCursorPosition(static_cast<int>(password.size()));
        }
        // The local copy is wiped whether or not the dialog was accepted.
        KeyvaleWipeString(password);
        break;
    }
    case 4: {
        // Only web addresses: a local path or another scheme typed here is never opened.
        const QString text = editor.txtURL->text().trimmed();
        if (text.isEmpty())
            break;
        const QUrl url(IncludeLeadingHttpProtocol(text, QStringLiteral("http")));
        const QString scheme = url.scheme().toLower();
        // A value without a host, or with a scheme other than http or https after the prefix step,
        // is dropped without a message.
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            TzrtFiles::Open(url.toString());
        break;
    }
    case 5:
        // Mode 0 puts an application path into the Application field. Mode 1 (tag 8) attaches a
        // file.
        AccountEditBrowseForFile(0);
        break;
    case 6:
        if (MessageDlg(QStringLiteral("Do you wish to remove the associated application?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
            editor.txtApp->clear();
        break;
    case 7:
        ShowKeyValeEmailDialog(this, DatabaseConnection(), editor.txtContactEmail->text(),
                               QString());
        break;
    case 8:
        AccountEditBrowseForFile(1);
        break;
    default:
        break;
    }
}

// Works on a copy of the shared dialog, so this filter and start folder do not stick. Only the
// folder of a picked file is written back to the shared dialog.
void TfrmKeyvaleMain::AccountEditBrowseForFile(int mode)
{
    if (!FAccount)
        return;
    TKeyvaleFileDialog dialog = dlgOpenEditor;
    dialog.FileName.clear();
    if (mode == 0) {
        // Without a remembered folder, applications start in /Applications and other files in
        // Documents.
        if (dialog.InitialDir.isEmpty())
            dialog.InitialDir = QStringLiteral("/Applications");
        dialog.Filter = QStringLiteral("Applications (*.app)|*.app");
    } else {
        if (dialog.InitialDir.isEmpty())
            dialog.InitialDir = DocumentsFolder();
        dialog.Filter = QStringLiteral("All Files (*.*)|*.*");
    }
    const QString path = KeyvaleUi().OpenFileDialog(this, dialog);
    if (path.isEmpty())
        return;
    dlgOpenEditor.InitialDir = QFileInfo(path).absolutePath();
    if (mode == 0)
        FAccountEditor->txtApp->setText(path);
    else
        DoAttachFile(path);
}

void TfrmKeyvaleMain::DoAttachFile(const QString& fileName)
{
    // Attaching works only in add or edit mode with an account. A refused file shows a message and
    // the editor is unchanged.
    if (!IsEditing(FDisplayMode) || !FAccount)
        return;
    // Only the file's status is looked at here; its bytes are read once, at the save.
    const TKeyvaleFileFacts facts = KeyvaleFileFacts(fileName);
    if (facts.Kind != TKeyvaleFileKind::Regular) {
        MessageDlg(QStringLiteral("The file could not be attached: ") + fileName,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    // The limit is exclusive: a file of exactly KeyvaleAttachmentSizeLimit bytes is refused.
    if (facts.Size >= KeyvaleAttachmentSizeLimit) {
        ShowMessage(QStringLiteral("The maximum file size allowed is 3MB"));
        return;
    }
    FAccountEditor->AttachFile(fileName, 0);
}

void TfrmKeyvaleMain::dropAttachDropped(const QStringList& files)
{
    // Each dropped path is checked on its own, so one refused file shows its message and the rest
    // are still attached.
    for (const QString& file : files)
        DoAttachFile(file);
}
