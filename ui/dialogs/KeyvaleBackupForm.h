#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TKeyvaleVaultSession;

// What the backup dialog makes: a copy of the open vault, or a portable version that carries
// the program and its settings along.
enum class TKeyvaleBackupDialogMode
{
    bdmBackup,
    bdmPortable
};

// Copies the open vault file (and, for a portable version, the program file, the settings file
// and the window-position file) into a folder the user picks.
class TfrmKeyvaleBackup : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleBackup(QWidget* parent = nullptr);

    // Readies the dialog to copy databaseFile (open in session, when given) starting in
    // folder.
    void Setup(const QString& databaseFile, TKeyvaleVaultSession* session, const QString& folder,
               TKeyvaleBackupDialogMode mode);
    // The folder typed in or chosen.
    QString Folder() const;

    TKeyvaleBackupDialogMode DialogMode() const { return FDialogMode; }
    void SetDialogMode(TKeyvaleBackupDialogMode mode);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblInstruction = nullptr;
    QLabel* lblSelect = nullptr;
    QLineEdit* txtFolder = nullptr;
    QToolButton* btnBrowse = nullptr;
    QLabel* imgFolderNotFound = nullptr;
    QLabel* lblFolderNotFound = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    QStringList FFilesList; // the files to copy, in order
    QString FFailure;       // the first copy that failed and why; empty when none did
    QString FDatabaseFile;  // the vault file
    // The session of the open vault, when the vault file is open: its copy is then taken under
    // the vault's lock, never in the middle of a change.
    TKeyvaleVaultSession* FSession = nullptr;

    void txtFolderChangeTracking();
    void btnBrowseClick();
    void btnOkClick();
    // Copies the listed files; true when every one was copied.
    bool DoBackup();
    // The vault file and, for a portable version, the program and its settings files.
    void BuildFileList();
    void AddFile(const QString& fileName);
    bool CopyTheFiles(const QString& folder);
    // True when the chosen folder is the vault's own folder, or a file of the list would be
    // copied onto itself, whatever the spelling of the paths.
    bool CopiesOntoItself(const QString& folder) const;

    TKeyvaleBackupDialogMode FDialogMode = TKeyvaleBackupDialogMode::bdmBackup;
};

// Shows the backup dialog over parent for the vault file, starting in folder. True when every file
// was copied; folder then holds the folder used. Cancelling leaves folder as it was.
bool ShowBackupDialog(QWidget* parent, const QString& databaseFile, QString& folder,
                      TKeyvaleBackupDialogMode mode);
// The same for the vault open in the session.
bool ShowBackupDialog(QWidget* parent, TKeyvaleVaultSession& session, QString& folder,
                      TKeyvaleBackupDialogMode mode);
