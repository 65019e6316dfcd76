#pragma once

#include "KeyvaleCsvReader.h"
#include "KeyvaleDateTime.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class TKeyvaleFavIconFetch;
class QWidget;
class TKeyvaleCsvImport;
class TKeyvaleSharedFileImport;
class TKeyvaleVaultSession;

// How the import wizard starts: at its first page, with a CSV file, or with a shared file.
enum class TKeyValeImportDialogType
{
    aidDefault,
    aidFile,
    aidShared
};

// What the import wizard needs of the window it imports for, given by the command that runs it.
struct TKeyvaleImportTarget
{
    // The vault the records go into: without an open vault the import ends before it writes
    // anything. Its open file is never read as a shared file into itself. Once the records
    // are in, the session tells its subscribers (the tree and the grid read them anew).
    TKeyvaleVaultSession* Session = nullptr;
};

// Opens the import wizard over parent into the target and returns at once; once it was closed,
// done gets whether an import was completed. done runs only while context lives.
void ShowKeyvaleImportDialog(QWidget* parent, const TKeyvaleImportTarget& target,
                             const QString& fileName, TKeyValeImportDialogType dialogType,
                             const QObject* context, std::function<void(bool imported)> done);
enum class TKeyvaleSharedFileRefusal;

// One row of the matching grid: the value shown for a column of the file, and its target.
struct TKeyValeMatchFieldData
{
    QString FieldName;
    QString MatchField;
};

// The pauses of a running import, in milliseconds: after a record whose index is a multiple of
// the step, after any other record, and before the window reloads. Tests set them to zero.
struct TKeyvaleImportPauses
{
    int Long = 200;
    int Short = 100;
    int Done = 250;
};

// The import wizard: a CSV file (choose it, match its columns, import) or a shared vault file.
// Each record is written from a timer's tick, with the pause before the next tick, so the
// window stays responsive and Cancel is seen without any nested event loop; the transaction
// stays open across the ticks and is committed after the last record, or rolled back by
// Cancel or an error. A shared file's opening (a check of each of its pages) and the commit can
// take seconds: they run off the UI thread with the session busy.
class TfrmKeyvaleImport : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleImport(QWidget* parent = nullptr);
    ~TfrmKeyvaleImport() override;

    static TKeyvaleImportPauses& Pauses();
    // The pause after the record at lineIndex of a file of lineCount records.
    static int PauseAfterRecord(int lineIndex, int lineCount);

    // Readies the wizard for the target's vault: at its first page, with fileName chosen as a
    // CSV file or, for a shared import, as the shared file.
    void Setup(const TKeyvaleImportTarget& target, const QString& fileName,
               TKeyValeImportDialogType dialogType);
    // An import runs (from Import to its end): Cancel and closing the window ask it to stop.
    bool Importing() const { return FImporting; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QStackedWidget* layPages = nullptr;
    QWidget* laySelectType = nullptr;
    QLabel* lblSelectType = nullptr;
    QRadioButton* rbFile = nullptr;
    QLabel* lblImportTypeFileDesc = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* btnBrowseFile = nullptr;
    QRadioButton* rbShared = nullptr;
    QLabel* lbl1 = nullptr;
    QLineEdit* txtShared = nullptr;
    QPushButton* btnBrowseShared = nullptr;
    QCheckBox* chkImportFavIcons = nullptr;
    QWidget* layMatchFields = nullptr;
    QLabel* lblMatchFields = nullptr;
    QLabel* lblREcordCount = nullptr;
    QTableWidget* gridMatch = nullptr;
    QPushButton* btnRecordBack = nullptr;
    QPushButton* btnRecordNext = nullptr;
    QCheckBox* chkIgnoreHeader = nullptr;
    QWidget* layImport = nullptr;
    QLabel* lblImporting = nullptr;
    QProgressBar* pbImport = nullptr;
    QLabel* lblProgress = nullptr;
    QWidget* layResults = nullptr;
    QLabel* lblResults = nullptr;
    QPlainTextEdit* memoLog = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnAutoMatch = nullptr;
    QPushButton* btnInfo = nullptr;
    QTimer* timerImport = nullptr;

    TKeyvaleImportTarget FTarget; // the vault the records go into, and its window
    TKeyValeImportDialogType FDialogMode = TKeyValeImportDialogType::aidDefault;
    int FStep = 1;
    bool FImporting = false;
    bool FCancelImport = false;
    TDateTime FImportDateTime = 0;
    QString FLog;
    QString FImportFile;
    TKeyvaleCsvContent FCSV; // the records of the file last read
    QStringList FMatchFields;
    int FCSVIndex = 0;
    std::vector<TKeyValeMatchFieldData> FMatchData; // one per grid row

    void UIButtonClick(int tag);
    void GotoStep();
    bool CanGoNext();
    void DoImport();
    void ImportTypeOptionSelect();
    void BrowseLocalFile();
    void BrowseSharedFile();
    bool LoadLocalFileToCSV();
    void SetupMatchFields();
    bool IsGridLoaded() const;
    void AddEditCSVRecordNode(int recordIndex, bool addNew);
    void ChangeAllNodeCaptions(const QString& value);
    void NavigateRecords(bool forward);
    void UpdateRecordPosition();
    void DoAutoMatchFields();
    void BuildMatchFieldList();
    // Sets a row's target as the grid's drop-down does.
    void SetRowMatchField(int row, const QString& target);

    void AddNode(const QString& value, const QString& target, int columnIndex);
    void RefreshRow(int row);
    void ImportTick();
    void ImportIconArrived(const QString& iconFile);
    void ImportFinished(bool cancelled);
    void ImportFailed(const QString& text);
    void ReloadMainWindow();
    // Checks the chosen file and asks its password; goes on to StartSharedImport once the file
    // is to be imported, to SharedImportRefused otherwise.
    void PrepareSharedImport();
    // Opens the shared file with the login (wiped here) and checks it off the UI thread;
    // SharedImportStarted follows.
    void StartSharedImport(const QString& file, QString login);
    // The shared file opened and checked off the UI thread: on to its records, or told.
    void SharedImportStarted(TKeyvaleSharedFileRefusal refusal);
    // Back to the first page, the wizard closed as cancelled.
    void SharedImportRefused();
    // The shared import's commit, off the UI thread; ImportFinished or ImportFailed follows.
    void CommitSharedImport();
    // The CSV file's records, from the first on.
    void StartCsvImport();
    void SaveLog();

    std::unique_ptr<TKeyvaleCsvImport> FCsvImport;
    // The icon of the next record is fetched on a worker before the record is written.
    bool FFetchIcons = false;
    bool FIconReady = false;
    QString FIconFile; // the fetched icon of the next record, handed over when it is written
    TKeyvaleFavIconFetch* FIconFetch = nullptr;
    // Shared with the work that opens or commits it off the UI thread.
    std::shared_ptr<TKeyvaleSharedFileImport> FSharedImport;
    int FFirstLine = 0;
    bool FActivated = false;
};
