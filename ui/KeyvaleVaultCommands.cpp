// The vault file commands: create, open, save as, log out, delete and change of login.

#include "KeyvaleVaultCommands.h"

#include "KeyValeSettings.h"
#include "KeyvaleConvertMACForm.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDeleteDBForm.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleLoginForm.h"
#include "KeyvaleMain.h"
#include "KeyvaleUiServices.h"
#include "fzrtFileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

const QString kVaultExtension = QStringLiteral(".kvd");
const QString kVaultFilter = QStringLiteral("KeyVale Database Files (*.kvd)|*.kvd");

// A name is taken by a file, a folder or a dangling symbolic link alike.
bool NameIsTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

void DoCreateNewDatabase(TfrmKeyvaleMain& AWindow)
{
    TKeyvaleFileDialog& dialog = AWindow.SaveDatabaseDialog();
    dialog.DefaultExt = QStringLiteral("kvd");
    if (dialog.InitialDir.isEmpty())
        dialog.InitialDir = GetKeyvaleDocumentsFolder();
    dialog.Filter = kVaultFilter;
    dialog.FileName = QFileInfo(TzrtFiles::GetUniqueFilename(
                                    dialog.InitialDir, QStringLiteral("Untitled"), kVaultExtension))
                          .fileName();
    QString path = KeyvaleUi().SaveFileDialog(&AWindow, dialog);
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

    QString userName;
    QString password;
    if (!ShowLoginDialog(TLoginDialogMode::ldmCreate, userName, password, path, false))
        return;
    if (!DatabaseCreateNew(path, userName, password, true))
        return;
    if (!AWindow.DatabaseOpen(path, userName, password)) {
        ShowMessage(QStringLiteral("Error opening Database!"));
        return;
    }
    EnsureKeyValeAppSettings().AutoOpenDatabase = path;
    // The sample accounts' web-site icons are fetched here once the icon download exists.
    AWindow.LoadAccountsForGroup(AWindow.SelectedGroupID(), false);
}

void DoOpenDatabase(TfrmKeyvaleMain& AWindow, const QString& FileName)
{
    QString path = FileName;
    if (path.isEmpty()) {
        TKeyvaleFileDialog& dialog = AWindow.OpenDatabaseDialog();
        if (dialog.InitialDir.isEmpty())
            dialog.InitialDir = GetKeyvaleDocumentsFolder();
        dialog.Filter = QStringLiteral("KeyVale Database Files (*.kvd, *.jxm)|*.kvd;*.jxm");
        path = KeyvaleUi().OpenFileDialog(&AWindow, dialog);
    }

    if (TzrtFiles::IsSupportedFormat(path, QStringLiteral("*.jxm;"))) {
        ShowKeyvaleConvertMacDialog();
    } else if (!path.isEmpty() && QFileInfo(path).isFile()) {
        EnsureKeyValeAppSettings().AutoOpenDatabase = path;
        AWindow.DatabaseClose();
        AWindow.SetPasswordPromptFileName(path);
        AWindow.SetDisplayMode(TKeyvaleDisplayMode::Password);
    } else if (!path.isEmpty()) {
        ShowMessage(QStringLiteral("File Not Found:\n\n") + path);
    }
    AWindow.SetMenuStatesAll();
}

void DoSaveAs(TfrmKeyvaleMain& AWindow)
{
    const QString current = AWindow.DatabaseFileName();
    if (current.isEmpty())
        return;
    TKeyvaleFileDialog& dialog = AWindow.SaveDatabaseDialog();
    dialog.InitialDir = QFileInfo(current).absolutePath();
    dialog.Filter = kVaultFilter;
    dialog.FileName = QFileInfo(current).fileName();
    dialog.DefaultExt.clear(); // the chosen name is taken as it is
    const QString chosen = KeyvaleUi().SaveFileDialog(&AWindow, dialog);
    if (chosen.isEmpty())
        return;
    // Another spelling of the open file is the same file: copying it onto itself would
    // destroy it.
    if (KeyvaleSameFile(chosen, current)) {
        ShowMessage(QStringLiteral("Source and Destination were the same!"));
        return;
    }

    const QString userName = AWindow.LastUserName();
    QString password = AWindow.LastPassword();
    const TKeyvaleWipeOnExit wipePassword(password);
    AWindow.DatabaseClose();

    bool copied = false;
    try {
        // A whole, private copy or none: the copy has mode 0600 and reaches the chosen name only
        // once complete.
        copied = TzrtFiles::CopyPrivateFile(current, chosen) && QFileInfo::exists(chosen);
    } catch (...) {
        copied = false;
    }
    if (copied) {
        if (AWindow.DatabaseOpen(chosen, userName, password))
            return;
        ShowMessage(QStringLiteral("Error opening Database!"));
    } else {
        ShowMessage(QStringLiteral("An error occurred while copying file."));
    }
    AWindow.DatabaseOpen(current, userName, password);
}

void DoLogout(TfrmKeyvaleMain& AWindow)
{
    const QString path = AWindow.DatabaseFileName();
    if (path.isEmpty())
        return; // no vault open: nothing to log out of
    AWindow.DatabaseClose();
    DoOpenDatabase(AWindow, path);
}

void DoDeleteDatabase(TfrmKeyvaleMain& AWindow)
{
    bool toTrash = true;
    QString password = AWindow.LastPassword();
    const TKeyvaleWipeOnExit wipePassword(password);
    if (!ShowDeleteDatabaseDialog(password, toTrash))
        return;
    const QString path = AWindow.DatabaseFileName();
    AWindow.DatabaseClose();
    const bool deleted = toTrash ? TzrtFiles::RecycleFile(path) : QFile::remove(path);
    if (!deleted) {
        ShowMessage(QStringLiteral("The database delete failed to complete."));
        return;
    }
    ShowMessage(toTrash ? QStringLiteral("The database was successfully moved to the system trash.")
                        : QStringLiteral("The database was successfully deleted."));
    AWindow.MenuRemoveRecentMenuItem(path);
}

void DoChangeLogin(TfrmKeyvaleMain& AWindow)
{
    QString userName;
    QString password = AWindow.LastPassword();
    const TKeyvaleWipeOnExit wipePassword(password);
    if (!ShowLoginDialog(TLoginDialogMode::ldmChange, userName, password, QString(), false))
        return;
    // One engine transaction: when it fails the file keeps its old key and contents.
    AWindow.DatabaseChangeLogin(userName, password);
    AWindow.BackupResetTimer();
}

bool KeyvaleSameFile(const QString& APath1, const QString& APath2)
{
    if (APath1 == APath2)
        return true;
    const QFileInfo first(APath1);
    const QFileInfo second(APath2);
    if (first.exists() && second.exists()) {
        std::error_code error;
        const bool same = std::filesystem::equivalent(
            std::filesystem::path(QFile::encodeName(APath1).toStdString()),
            std::filesystem::path(QFile::encodeName(APath2).toStdString()), error);
        if (!error)
            return same;
    }
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}
