/*
 * Copies the open vault into a folder the user picks; for a portable version it also copies the
 * program, the settings file and FormsDataFile. Setup stores the session and the vault file and
 * fills in the folder field. txtFolderChangeTracking keeps Copy enabled only while that folder
 * exists. Pressing Copy rebuilds the file list and refuses a destination that is the vault's
 * folder or would copy a file onto itself. It waits out background work on the open vault, then
 * copies each file in the way its kind needs. Only when every file is copied is the dialog
 * accepted and the folder handed back.
 */
#include "dialogs/KeyvaleBackupForm.h"

#include "KeyValeSettings.h"
#include "KeyvaleBackup.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleVaultSession.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <cstdio>
#include <exception>

namespace {

constexpr int kClientWidth = 620;
constexpr int kClientHeight = 149;

// Appends a slash only when there is none, so "/a/b" and "/a/b/" both give "/a/b/" and a file name
// can be added straight on.
QString WithTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The program file is no secret and must stay executable: it keeps its permissions, and like
// every copy here it reaches its name only when whole.
bool CopyKeepingPermissions(const QString& source, const QString& target)
{
    const QString temporary = target + QStringLiteral(".part");
    // QFile::copy will not overwrite an existing file, so a .part left over from an earlier failed
    // attempt is removed first.
    QFile::remove(temporary);
    if (!QFile::copy(source, temporary))
        return false;
    if (std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        // If the rename fails, the partial copy is removed, so no .part stays behind in the
        // destination.
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace

TfrmKeyvaleBackup::TfrmKeyvaleBackup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleBackup"));

    auto* layout = new QVBoxLayout(this);
    lblInstruction = new QLabel(this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    lblInstruction->setWordWrap(true);

    lblSelect = new QLabel(QStringLiteral("Destination folder"), this);
    lblSelect->setObjectName(QStringLiteral("lblSelect"));
    auto* folderRow = new QHBoxLayout;
    txtFolder = new QLineEdit(this);
    txtFolder->setObjectName(QStringLiteral("txtFolder"));
    txtFolder->setReadOnly(true);
    lblSelect->setBuddy(txtFolder);
    btnBrowse = new QToolButton(this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    btnBrowse->setToolTip(QStringLiteral("Select a Destination Folder"));
    folderRow->addWidget(txtFolder, 1);
    folderRow->addWidget(btnBrowse);

    auto* noticeRow = new QHBoxLayout;
    imgFolderNotFound = new QLabel(this);
    imgFolderNotFound->setObjectName(QStringLiteral("imgFolderNotFound"));
    imgFolderNotFound->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16));
    lblFolderNotFound = new QLabel(QStringLiteral("The destination folder does not exist!"), this);
    lblFolderNotFound->setObjectName(QStringLiteral("lblFolderNotFound"));
    lblFolderNotFound->setStyleSheet(QStringLiteral("color: #d00000;"));
    imgFolderNotFound->hide();
    lblFolderNotFound->hide();
    noticeRow->addWidget(imgFolderNotFound);
    noticeRow->addWidget(lblFolderNotFound, 1);

    // The button box puts Copy and Cancel in the platform's order.
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    // The box's own accepted signal would close the dialog before anything is copied. With it cut,
    // Copy only runs btnOkClick, which calls accept() itself after a successful copy.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleBackup::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnBrowse, &QToolButton::clicked, this, &TfrmKeyvaleBackup::btnBrowseClick);
    // textChanged fires for typing and for setText from Browse and Setup, so the Copy button and
    // the notice always follow the field.
    connect(txtFolder, &QLineEdit::textChanged, this, &TfrmKeyvaleBackup::txtFolderChangeTracking);

    layout->addWidget(lblInstruction);
    layout->addWidget(lblSelect);
    layout->addLayout(folderRow);
    layout->addLayout(noticeRow);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // SetDialogMode below overrides this at once: 129 pixels high for a backup, 149 for a portable
    // version.
    setFixedSize(kClientWidth, kClientHeight);
    // Setting the mode here gives the dialog a title and instruction even when Setup is never
    // called.
    SetDialogMode(TKeyvaleBackupDialogMode::bdmBackup);
}

void TfrmKeyvaleBackup::SetDialogMode(TKeyvaleBackupDialogMode mode)
{
    FDialogMode = mode;
    if (mode == TKeyvaleBackupDialogMode::bdmBackup) {
        lblInstruction->setText(
            QStringLiteral("This will copy the current database file to the destination folder. "));
        setWindowTitle(QStringLiteral("Backup KeyVale Database"));
        setFixedSize(kClientWidth, kClientHeight - 20);
    } else {
        lblInstruction->setText(QStringLiteral(
            "This will copy the program file, settings files, and the current database file to "
            "the destination folder. The program can then be run from that location."));
        setWindowTitle(QStringLiteral("Make Portable Version"));
        setFixedSize(kClientWidth, kClientHeight);
    }
}

void TfrmKeyvaleBackup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

void TfrmKeyvaleBackup::txtFolderChangeTracking()
{
    const QString folder = txtFolder->text().trimmed();
    // Surrounding spaces are ignored. An empty field, a missing path or a path to a file all count
    // as no folder.
    const bool exists = !folder.isEmpty() && QFileInfo(folder).isDir();
    lblFolderNotFound->setVisible(!exists);
    imgFolderNotFound->setVisible(!exists);
    btnOk->setEnabled(exists);
}

void TfrmKeyvaleBackup::btnBrowseClick()
{
    const QString chosen = KeyvaleUi().FolderDialog(
        this, QStringLiteral("Select a Destination Folder"), txtFolder->text());
    // An empty result means the folder dialog was cancelled, and the field keeps its old text.
    if (!chosen.isEmpty())
        txtFolder->setText(chosen);
}

bool TfrmKeyvaleBackup::CopiesOntoItself(const QString& folder) const
{
    const QString target = WithTrailingSlash(folder);
    // Choosing the vault's own folder is refused in both modes, even before any file is looked at.
    if (KeyvaleSameFile(QFileInfo(FDatabaseFile).absolutePath(), folder))
        return true;
    // Folders compare by identity; the files too, for the settings files of a portable
    // version whose folder may be the destination.
    for (const QString& file : FFilesList) {
        const QString copy = target + QFileInfo(file).fileName();
        // A copy that does not exist yet cannot be the same file, so only existing targets are
        // compared.
        if (QFileInfo::exists(copy) && KeyvaleSameFile(file, copy))
            return true;
    }
    return false;
}

void TfrmKeyvaleBackup::btnOkClick()
{
    const QString folder = txtFolder->text().trimmed();
    // CopiesOntoItself reads FFilesList, so the list is rebuilt first from the current mode and
    // files.
    BuildFileList();
    if (CopiesOntoItself(folder)) {
        MessageDlg(this,
                   QStringLiteral("The source and destination folders are the same, please choose "
                                  "another destination."),
                   TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        return;
    }
    // Work off the UI thread has the vault (the program's own automatic copy, say): the copy
    // follows once it has ended, unless the dialog was closed meanwhile.
    if (FSession != nullptr && FSession->Vault().Connected() && FSession->Work().InBackground() &&
        FFilesList.contains(FDatabaseFile)) {
        // Disabled so the user cannot queue a second run while the dialog waits.
        btnOk->setEnabled(false);
        FSession->Work().WhenConnectionFree(this, [this] {
            // Re-evaluates the folder, which turns Copy back on only if the folder still exists.
            txtFolderChangeTracking();
            // Once the connection is free, a still-open dialog retries the whole click, including
            // the self-copy check and another wait if work is running again.
            if (isVisible())
                btnOkClick();
        });
        return;
    }
    // On success the dialog is accepted, which lets RunBackupDialog hand the folder back.
    if (DoBackup()) {
        MessageDlg(
            this, QStringLiteral("The files where successfully copied to:\n\n") + txtFolder->text(),
            TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        accept();
        return;
    }
    // The dialog stays open after a failure, so the user can pick another folder and try again.
    MessageDlg(this,
               QStringLiteral("There was an error copying the files. Please check the destination "
                              "and try again.") +
                   (FFailure.isEmpty() ? QString() : QStringLiteral("\n\n") + FFailure),
               TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void TfrmKeyvaleBackup::AddFile(const QString& fileName)
{
    // Only files: a folder (such as an application bundle) is not copied.
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile() && !FFilesList.contains(fileName))
        FFilesList << fileName;
}

void TfrmKeyvaleBackup::BuildFileList()
{
    // The database is listed first; the portable extras follow only in portable mode.
    FFilesList.clear();
    AddFile(FDatabaseFile);
    if (FDialogMode == TKeyvaleBackupDialogMode::bdmPortable) {
        AddFile(GetApplicationExecutable());
        if (const TKeyValeAppSettings* settings = KeyValeAppSettings())
            AddFile(settings->SettingsFile());
        AddFile(FormsDataFile);
    }
}

bool TfrmKeyvaleBackup::DoBackup()
{
    // Copy is disabled while copying and enabled again afterwards, whatever the result.
    btnOk->setEnabled(false);
    BuildFileList();
    bool result = false;
    // Repeats the self-copy check. It returns false without copying and leaves FFailure as it was.
    if (!CopiesOntoItself(txtFolder->text().trimmed()))
        result = CopyTheFiles(txtFolder->text().trimmed());
    btnOk->setEnabled(true);
    return result;
}

bool TfrmKeyvaleBackup::CopyTheFiles(const QString& folder)
{
    const QString target = WithTrailingSlash(folder);
    const QString program = GetApplicationExecutable();
    // An empty list counts as failure. For example, if the vault file is missing, AddFile skips
    // it, the backup list is empty, and the generic error is shown without a file name.
    bool all = !FFilesList.isEmpty();
    FFailure.clear();
    for (const QString& file : FFilesList) {
        const QString copy = target + QFileInfo(file).fileName();
        // The vault and the settings are private (0600); the program keeps its modes.
        bool copied = false;
        QString reason;
        // The program file is matched by its path, so it takes the permission-keeping copy.
        if (file == program) {
            copied = CopyKeepingPermissions(file, copy);
        } else if (file == FDatabaseFile && FSession != nullptr && FSession->Vault().Connected() &&
                   FSession->Vault().FileName() == file) {
            try {
                // A vault open in this session is copied through the session, not read from disk
                // directly.
                const TKeyvaleBackupResult result = FSession->Backup().CopyVaultFile(copy);
                copied = result == TKeyvaleBackupResult::Copied;
                // Any result other than Copied or Failed means the vault was busy, so that reason
                // is given in place of a write error.
                if (result == TKeyvaleBackupResult::Failed)
                    reason = TzrtFiles::LastWriteError();
                else if (!copied)
                    reason = QStringLiteral("a change to the vault is under way");
            } catch (const std::exception& error) {
                copied = false;
                reason = QString::fromUtf8(error.what());
            }
        } else {
            // Everything else, including a vault file that is not the one open in the session,
            // gets a private copy.
            copied = TzrtFiles::CopyPrivateFile(file, copy);
            if (!copied)
                reason = TzrtFiles::LastWriteError();
        }
        // The first failure is the one told, with the file it struck.
        if (!copied && FFailure.isEmpty())
            FFailure = QFileInfo(file).fileName() + QStringLiteral(": ") +
                       (reason.isEmpty() ? QStringLiteral("the copy failed") : reason);
        all = all && copied; // a failing copy is skipped; the next file is still tried
    }
    return all;
}

void TfrmKeyvaleBackup::Setup(const QString& databaseFile, TKeyvaleVaultSession* session,
                              const QString& folder, TKeyvaleBackupDialogMode mode)
{
    FSession = session;
    txtFolder->setText(folder);
    // Called directly so the Copy button and the notice match the new folder even when setText
    // leaves the text unchanged, as with an empty folder.
    txtFolderChangeTracking();
    FDatabaseFile = databaseFile;
    SetDialogMode(mode);
}

QString TfrmKeyvaleBackup::Folder() const
{
    return txtFolder->text();
}

namespace {

bool RunBackupDialog(QWidget* parent, const QString& databaseFile, TKeyvaleVaultSession* session,
                     QString& folder, TKeyvaleBackupDialogMode mode)
{
    TfrmKeyvaleBackup dialog(parent);
    dialog.Setup(databaseFile, session, folder, mode);
    // The folder is written back only on Accepted, and btnOkClick accepts only after DoBackup
    // returned true.
    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted)
        return false;
    folder = dialog.Folder();
    return true;
}

} // namespace

bool ShowBackupDialog(QWidget* parent, const QString& databaseFile, QString& folder,
                      TKeyvaleBackupDialogMode mode)
{
    // Without a session, the vault file is copied as a plain private file.
    return RunBackupDialog(parent, databaseFile, nullptr, folder, mode);
}

bool ShowBackupDialog(QWidget* parent, TKeyvaleVaultSession& session, QString& folder,
                      TKeyvaleBackupDialogMode mode)
{
    // The vault's file name comes from the session, so the session can take the vault's copy
    // itself.
    return RunBackupDialog(parent, session.Vault().FileName(), &session, folder, mode);
}
