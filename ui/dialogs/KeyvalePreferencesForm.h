#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

// What the Backup page asks of the open vault, answered at the moment of asking. A default-made
// one stands for no vault at all.
struct TKeyvalePreferencesVault
{
    // True while a vault is open.
    std::function<bool()> IsOpen;
    // The open vault's backup folder below the current backup location; throws when it cannot
    // be made.
    std::function<QString()> BackupFolder;
    // Backs the open vault up now, deleting no older backup, and tells done the new file, or
    // empty; the copy may end after the call returned.
    std::function<void(std::function<void(const QString&)> done)> BackupNow;
};

// The preferences: the General, Table Display and Backup pages over the settings object, the
// open vault's backups, and a page of custom-field labels that no toolbar item shows. The
// settings change only on OK (the backup folder at once on Change Location, put back on
// Cancel); writing the settings file is the caller's business.
class TfrmKeyvalePreferences : public QDialog
{
    Q_OBJECT

public:
    // vault: the open vault whose backups the Backup page lists.
    explicit TfrmKeyvalePreferences(TKeyvalePreferencesVault vault = {}, QWidget* parent = nullptr);

    // The page numbers of the toolbar items and the custom-field page.
    static constexpr int PageGeneral = 0;
    static constexpr int PageDisplay = 1;
    static constexpr int PageBackup = 2;
    static constexpr int PageCustom = 3;
    // The column set the boxes offer when there is no choice to show: Title, UserID, Password,
    // Password Strength, Category, Website and Company.
    static QList<int> DefaultDisplayColumns() { return {0, 2, 3, 4, 5, 6, 1}; }
    // The column numbers the boxes show for a "|"-separated column text: entries that are no
    // column number (0 to 35) are skipped; nothing left, or the Title alone (what the list
    // mode shows, and what a grid stores when nothing was chosen), gives the default set.
    static QList<int> DisplayColumnsOf(const QString& text);

    // Shows page (one of the page numbers above) as its toolbar item does.
    void DisplayModeChange(int page);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString FColumnDisplay; // the grid column choice being edited

    // Toolbar and pages.
    QToolButton* imgToolbarGeneral = nullptr;
    QLabel* lblToolbarGeneral = nullptr;
    QToolButton* imgToolbarDisplay = nullptr;
    QLabel* lblToolbarDisplay = nullptr;
    QToolButton* imgToolbarBackup = nullptr;
    QLabel* lblToolbarBackup = nullptr;
    QWidget* recGeneral = nullptr;
    QWidget* recDisplay = nullptr;
    QWidget* recBackup = nullptr;
    QScrollArea* scbPages = nullptr; // holds the pages
    QStackedWidget* layPages = nullptr;
    QWidget* layGeneral = nullptr;
    QWidget* layDisplay = nullptr;
    QWidget* layBackup = nullptr;
    QWidget* layCustom = nullptr;

    // General page.
    QCheckBox* chkHideUsernames = nullptr;
    QCheckBox* chkHidePasswords = nullptr;
    QCheckBox* chkShowNotesPanel = nullptr;
    QCheckBox* chkHideNotes = nullptr;
    QComboBox* cboViewMode = nullptr;
    QCheckBox* chkAutoOpen = nullptr;
    QCheckBox* chkWarnNoGroup = nullptr;
    QCheckBox* chkVerifyEmail = nullptr;
    QCheckBox* chkDeleteToBin = nullptr;
    QCheckBox* chkClearCBonExit = nullptr;
    QCheckBox* chkShowGroupCounts = nullptr;
    QCheckBox* chkAutoFavIcons = nullptr;

    // Backup page.
    QLabel* lblBackupFolder = nullptr;
    QTreeWidget* lvBackups = nullptr;
    QPushButton* btnBackupNow = nullptr;
    QPushButton* btnOpenBackupFolder = nullptr;
    QPushButton* btnChangeLocation = nullptr;

    // Custom-field page.
    QList<QLineEdit*> txtCustom;

    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void SettingsLoad();
    void SetupUI();
    void cboViewModeChange(bool byUser);
    void LoadDisplayOptions();
    // The checked column numbers, ascending, joined by "|"; "0" when none is checked.
    QString SaveDisplayFields() const;
    // The check box of a column number, or null.
    QCheckBox* GetControlForDisplaySetting(int number) const;
    void LoadCustomFields();
    void SaveCustomFields();
    void SettingsSave();
    void LoadBackupList();
    void AddBackupFile(const QString& fileName);

    void btnOkClick();
    void btnBackupNowClick();
    void btnChangeLocationClick();
    void btnOpenBackupFolderClick();

    // Sizes the dialog for its pages and the screen it is on.
    void FitToScreen();
    bool AnyColumnChecked() const;

    bool VaultOpen() const;

    TKeyvalePreferencesVault FVault;
    int FViewIndex = -1;           // the view-mode entry before the last change
    QString FOriginalBackupFolder; // put back by Cancel
};

// Opens the preferences over parent on page 0, 1 or 2 (any other value: General) and returns at
// once; once they were closed, done gets whether they closed with OK. done runs only while
// context lives.
void ShowKeyvalePreferencesDialog(QWidget* parent, const TKeyvalePreferencesVault& vault, int page,
                                  const QObject* context, std::function<void(bool saved)> done);
