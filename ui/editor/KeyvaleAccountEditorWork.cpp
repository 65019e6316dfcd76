// The account editor's work: preparing it for an add or an edit, the save with its questions,
// Cancel and Escape, leaving with unsaved changes, the icon, the buttons of the form and the
// attachments. The vault is read and written through the session.

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleRegularFile.h"
#include "KeyvaleVaultSession.h"
#include "PasswordStrengthUtils.h"
#include "editor/KeyvaleAccountEditor.h"
#include "fzrtFileUtils.h"
#include "fzrtInternetUtils.h"
#include "support/KeyvaleGroupItemRoles.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

#include <exception>

namespace {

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

// --- preparing ------------------------------------------------------------------------------

void TKeyvaleAccountEditor::PrepareAccountEditing(bool adding)
{
    TKeyvaleAccountEditor& editor = *this;
    // Clear empties the form and stops a pending row deletion, so nothing of an earlier edit
    // survives; FGroupIDs is emptied too because the category list is rebuilt below.
    editor.Clear();
    FGroupIDs.clear();
    FEditing = true;
    FAdding = adding;
    // Read once; stored attachments and the stored icon are only read while a vault is open.
    const bool connected = FSession.Vault().Connected();
    if (adding) {
        FAccount = std::make_unique<TKeyvaleAccount>();
        // A new account takes the selected category when its id is zero or more; any negative
        // selection (for example -3) becomes -1.
        FAccount->GroupID = FSession.Categories().SelectedGroupID() >= 0
                                ? FSession.Categories().SelectedGroupID()
                                : -1;
        FAccount->GroupImage = 2;
    } else {
        // The editor works on a copy: the grid's account changes only once a save committed.
        TKeyvaleAccount* selected = FHost.EditorSourceAccount();
        // With no single source account FAccount stays null, which the block below turns into a
        // form that only offers Cancel.
        FAccount = selected != nullptr ? std::make_unique<TKeyvaleAccount>(*selected) : nullptr;
    }
    editor.btnAcctEditSave->setText(adding ? QStringLiteral("Add") : QStringLiteral("Save"));
    editor.btnAcctEditSave->setAccessibleName(editor.btnAcctEditSave->text());
    editor.NavButtonDown(1);
    if (!FAccount) {
        // Nothing (or more than one row) selected: there is nothing to edit, only to cancel.
        editor.SetInputEnabled(false);
        // Marking unmodified here makes Modified false, so LeaveAccountEditor cancels without
        // asking.
        editor.MarkUnmodified();
        return;
    }

    // Runs after FAccount is set because the list preselects FAccount->GroupID.
    AccountEditLoadGroupsCombo();
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    editor.LoadAccountInfo(*FAccount, settings.HideUsernames, settings.HidePasswords);
    if (connected && FAccount->AccountID >= 0)
        editor.LoadFiles(FSession.Reads().AccountAttachments(FAccount->AccountID));

    if (adding) {
        editor.SetIconPicture(QPixmap());
        if (editor.txtURL->text().isEmpty())
            editor.txtURL->setText(QStringLiteral("http://"));
    } else if (connected) {
        const std::optional<QByteArray> icon = FSession.Reads().AccountIcon(FAccount->AccountID);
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
    editor.SetInputEnabled(true);
    // The baseline is taken after every field, row, file and icon is loaded, so only the user's
    // later edits make Modified true.
    editor.MarkUnmodified();
    if (editor.txtTitle->isEnabled())
        editor.txtTitle->setFocus();
}

// Builds the list from the top-level categories and their direct children only, keeping FGroupIDs
// parallel to it so that list index i stands for the id in FGroupIDs[i]. The account's category is
// preselected; if it is not listed, the first unspecified top-level category is, and otherwise the
// first entry.
void TKeyvaleAccountEditor::AccountEditLoadGroupsCombo()
{
    QComboBox* combo = cboGroup;
    combo->clear();
    FGroupIDs.clear();
    // True only for the edit of an existing account; only then is the trash offered as a category.
    const bool editing = FEditing && !FAdding;
    const QStandardItemModel& groups = FHost.EditorGroupsModel();
    const int accountGroup = FAccount ? FAccount->GroupID : -1;
    int unspecifiedPos = -1;
    int matchPos = -1;
    const auto add = [&](const QStandardItem* item) {
        const int id = item->data(GroupIdRole).toInt();
        // Only the first entry with the account's id is remembered, so a duplicate later in the
        // list is never preselected.
        if (id == accountGroup && matchPos < 0)
            matchPos = combo->count();
        combo->addItem(item->text());
        FGroupIDs << QString::number(id);
    };
    for (int i = 0; i < groups.rowCount(); ++i) {
        const QStandardItem* item = groups.item(i);
        const int id = item->data(GroupIdRole).toInt();
        if (id == kcAllItems || id == kcFavorites || (id <= kcOlderThanYear && id >= kcVeryWeak))
            continue;
        if (id == kcTrash && !editing)
            continue;
        // Only top-level categories are tested as unspecified, and only the first one found
        // counts.
        if (FSession.Categories().IsUnspecifiedGroup(id) && unspecifiedPos < 0)
            unspecifiedPos = combo->count();
        add(item);
        for (int j = 0; j < item->rowCount(); ++j)
            add(item->child(j));
    }
    int position = matchPos >= 0 ? matchPos : unspecifiedPos;
    if (position < 0 || position >= combo->count())
        position = 0;
    if (combo->count() > 0)
        combo->setCurrentIndex(position);
    // Shows between 1 and 20 rows at once: 35 categories show 20, 4 show 4, an empty list shows 1.
    combo->setMaxVisibleItems(std::min(20, std::max(1, combo->count())));
}

// --- saving ---------------------------------------------------------------------------------

int TKeyvaleAccountEditor::VerifyEmailAddresses()
{
    const QString address = txtContactEmail->text();
    // Blank or whitespace-only text counts as no address; any other text is checked as typed,
    // untrimmed.
    if (address.trimmed().isEmpty())
        return 0;
    return VerifyEmailAddress(address) ? 0 : 1;
}

void TKeyvaleAccountEditor::btnAcctEditSaveClick()
{
    if (!FEditing || !FAccount)
        return;
    QPushButton* save = btnAcctEditSave;
    // Disabled while the save's dialogs are up so a second click cannot start another save; it is
    // enabled again only when the save failed and the editor is still open.
    save->setEnabled(false);
    if (!AccountEditSave() && FEditing)
        save->setEnabled(true);
}

bool TKeyvaleAccountEditor::AccountEditSave()
{
    TKeyvaleAccountEditor& editor = *this;
    const TKeyValeAppSettings& settings = EnsureKeyValeAppSettings();
    const int position = editor.cboGroup->currentIndex();
    // An empty list gives index -1, so no category is read from FGroupIDs and the
    // unspecified-category check is skipped.
    const bool knownPosition = position >= 0 && position < FGroupIDs.size();
    if (settings.WarnNoGroup && knownPosition &&
        FSession.Categories().IsUnspecifiedGroup(FGroupIDs[position].toInt())) {
        MessageDlg(this, NoGroupWarning(), TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        editor.cboGroup->setFocus();
        return false;
    }
    // Return goes back to the address to mend it; saving it as it stands takes a Yes.
    if (settings.VerifyEmail && VerifyEmailAddresses() == 1 &&
        MessageDlg(this, EmailQuestion(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo,
                   TModalResult::mrNo) == TModalResult::mrNo) {
        editor.txtContactEmail->setFocus();
        return false;
    }

    // A row whose delete button was pressed is gone before the rows are read.
    editor.FinishPendingDelete();

    const bool adding = FAdding;
    // The save is built on a copy of FAccount, so a failed save leaves FAccount as loaded and a
    // retry starts from the same values.
    TKeyvaleAccount work = *FAccount;
    if (knownPosition)
        work.GroupID = FGroupIDs[position].toInt(); // an empty list keeps the category
    work.Title = editor.txtTitle->text();

    // This prefixed address is both stored and handed to the icon fetch after the save.
    const QString address =
        IncludeLeadingHttpProtocol(editor.txtURL->text(), QStringLiteral("http"));
    // Without an icon the site's own is fetched after the save, off the UI thread; it lands in
    // the row when it arrives.
    const bool fetchIcon = editor.IconPath().isEmpty() && settings.AutoRetrieveFavIcons;
    // Only an icon picked in this session with a path replaces FavIcon and FavIconPath; otherwise
    // the stored icon fields are kept as they were.
    if (editor.IconChosen() && !editor.IconPath().isEmpty()) {
        work.FavIcon = editor.IconPath();
        work.FavIconPath = editor.IconPath();
    }
    work.Username = editor.txtUserName->text();
    work.Password = editor.txtPassword->text();
    // The strength is recomputed from the typed password at every save.
    work.PasswordStrength = PassphraseScore(work.Password);
    work.URL = address;
    work.Email1 = editor.txtContactEmail->text();
    work.Company = editor.txtCompany->text();
    work.Note = editor.memoAcctNote->toPlainText();
    work.RegKey = editor.memoRegKey->toPlainText();
    work.Application = editor.txtApp->text();
    work.Favorite = editor.Favorite();
    // Reads the rows only after FinishPendingDelete above, so a row whose deletion was still
    // waiting is not written.
    editor.WriteCustomItems(work);

    TKeyvaleAccountSave changes;
    changes.Mode = adding ? TKeyvaleModifyMode::kmmAdd : TKeyvaleModifyMode::kmmEdit;
    changes.AddFiles = editor.AddedFiles();
    changes.RemoveFileIDs = editor.RemovedFileIDs();
    try {
        // A closed vault is raised inside the try, so it takes the same "could not be saved"
        // message and keeps the editor open.
        if (!FSession.Vault().Connected())
            throw std::runtime_error("No vault is open.");
        // The grid's row and the tree's counts follow the session's AccountsUpdated.
        FSession.Accounts().SaveAccount(work, changes);
    } catch (const TKeyvaleFileRefused& refused) {
        // A refused file shows only its own text; any other std::exception is shown after the
        // "could not be saved" line. Both keep the editor open with everything as typed.
        MessageDlg(this, QString::fromStdString(refused.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return false;
    } catch (const std::exception& error) {
        MessageDlg(this,
                   QStringLiteral("The account could not be saved.\n") +
                       QString::fromStdString(error.what()),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return false;
    }

    // A fetch still under way for this account would bring an icon this save did not ask for.
    FHost.EditorIconAfterSave(work.AccountID, address, fetchIcon);

    // Leave the editor.
    FAccount.reset();
    FHost.EditorLeft(true);
    return true;
}

// --- cancelling and leaving -----------------------------------------------------------------

void TKeyvaleAccountEditor::btnAcctEditCancelClick()
{
    if (!FEditing)
        return;
    // Disabled so a second Cancel press cannot reach the host again while it leaves the editor.
    btnAcctEditCancel->setEnabled(false);
    // Nothing was copied into any account: the grid's object and the vault are as they were.
    FAccount.reset();
    FHost.EditorLeft(false);
}

// With no account or no change it cancels without asking. Otherwise Yes saves, No discards and any
// other answer stays in the editor.
bool TKeyvaleAccountEditor::LeaveAccountEditor()
{
    if (!FEditing)
        return true;
    if (!FAccount || !Modified()) {
        btnAcctEditCancelClick();
        return true;
    }
    switch (MessageDlg(this, QStringLiteral("Do you want to save the changes to this account?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNoCancel)) {
    case TModalResult::mrYes:
        btnAcctEditSaveClick();
        // True only once FEditing is false, which happens in AccountEditorClosed; a refused or
        // failed save leaves it true.
        return !FEditing; // a save stopped by a question or an error stays
    case TModalResult::mrNo:
        btnAcctEditCancelClick();
        return true;
    default:
        return false;
    }
}

void TKeyvaleAccountEditor::AccountEditorClosed()
{
    Clear();
    FAccount.reset();
    FGroupIDs.clear();
    // With FEditing false, Save, Cancel, attaching and LeaveAccountEditor no longer act on the
    // form.
    FEditing = false;
    FAdding = false;
}

// --- icon, buttons and attachments ----------------------------------------------------------

void TKeyvaleAccountEditor::imgAccountEditClick()
{
    // Picks a picture file, rejecting anything that is not a regular file, is larger than
    // KeyvaleMaxIconSize or does not load as a picture. A chosen picture is shown and its path
    // marked as chosen, which makes the save store it.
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
    // The folder of the chosen file becomes the start folder of the editor's next file chooser.
    dlgOpenEditor.InitialDir = QFileInfo(path).absolutePath();

    const TKeyvaleFileFacts facts = KeyvaleFileFacts(path);
    if (facts.Kind != TKeyvaleFileKind::Regular) {
        MessageDlg(this, QStringLiteral("The image could not be read: ") + path,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    // A size equal to the limit passes here, whereas DoAttachFile also turns away a file whose
    // size equals its limit.
    if (facts.Size > KeyvaleMaxIconSize) {
        ShowMessage(this, QStringLiteral("The maximum file size for images is 1MB."));
        return;
    }
    QPixmap picture;
    bool loaded = false;
    try {
        // The read is capped at the same limit; a read that throws is handled like a picture that
        // does not load.
        loaded = picture.loadFromData(KeyvaleReadRegularFile(path, KeyvaleMaxIconSize));
    } catch (const std::exception&) {
        loaded = false;
    }
    if (!loaded) {
        MessageDlg(this,
                   QStringLiteral("The image failed to load, it may be an unsupported image type."),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    SetIconPicture(picture);
    SetIconFile(path, true);
}

// Dispatches on the numbers listed with UIButtonClicked; an unknown number does nothing.
void TKeyvaleAccountEditor::AccountEditUIButtonClick(int tag)
{
    TKeyvaleAccountEditor& editor = *this;
    switch (tag) {
    case 1:
        SetClipboardText(editor.txtUserName->text());
        FHost.SetTimedMessage(QStringLiteral("The Username has been copied to the clipboard."));
        break;
    case 2:
        // The password goes through the secret clipboard call, the user name through the plain
        // one.
        SetClipboardSecret(editor.txtPassword->text());
        FHost.SetTimedMessage(QStringLiteral("The Password has been copied to the clipboard."));
        break;
    case 3: {
        // The generator starts from the current password; the local copy is wiped whether or not a
        // new one was taken.
        QString password = editor.txtPassword->text();
        if (FHost.EditorGeneratePassword(password)) {
            editor.txtPassword->setText(password);
            editor.txtPassword->setCursorPosition(static_cast<int>(password.size()));
        }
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
        if (url.isValid() && !url.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            TzrtFiles::Open(url.toString());
        break;
    }
    case 5:
        AccountEditBrowseForFile(0);
        break;
    case 6:
        if (MessageDlg(this, QStringLiteral("Do you wish to remove the associated application?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
            editor.txtApp->clear();
        break;
    case 7:
        FHost.EditorSendEmail(editor.txtContactEmail->text());
        break;
    case 8:
        AccountEditBrowseForFile(1);
        break;
    default:
        break;
    }
}

void TKeyvaleAccountEditor::AccountEditBrowseForFile(int mode)
{
    if (!FAccount)
        return;
    // Filter and start folder are changed on a copy, so only the chosen folder is written back for
    // later choosers.
    TKeyvaleFileDialog dialog = dlgOpenEditor;
    dialog.FileName.clear();
    // Mode 0 picks an application into txtApp; any other mode attaches the file.
    if (mode == 0) {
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
        txtApp->setText(path);
    else
        DoAttachFile(path);
}

// Attaches one file while an edit is open: it must be a regular file smaller than
// KeyvaleAttachmentSizeLimit, and it is listed with fileID 0, so AddedFiles hands it to the next
// save.
void TKeyvaleAccountEditor::DoAttachFile(const QString& fileName)
{
    if (!FEditing || !FAccount)
        return;
    // Only the file's status is looked at here; its bytes are read once, at the save.
    const TKeyvaleFileFacts facts = KeyvaleFileFacts(fileName);
    if (facts.Kind != TKeyvaleFileKind::Regular) {
        MessageDlg(this, QStringLiteral("The file could not be attached: ") + fileName,
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    if (facts.Size >= KeyvaleAttachmentSizeLimit) {
        ShowMessage(this, QStringLiteral("The maximum file size allowed is 3MB"));
        return;
    }
    AttachFile(fileName, 0);
}

void TKeyvaleAccountEditor::dropAttachDropped(const QStringList& files)
{
    // Each file is checked on its own: one that is turned away shows its message and the rest are
    // still attached, in the order of the drop.
    for (const QString& file : files)
        DoAttachFile(file);
}
