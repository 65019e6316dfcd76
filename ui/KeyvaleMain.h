#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleSqlite.h"
#include "KeyvaleUiServices.h"
#include "KeyvaleVaultFileCheck.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;
class QVariantAnimation;
class TKeyvaleAccountsModel;
class TKeyvaleDetailsView;
class TKeyvaleExpander;

// The page the main window shows.
enum class TKeyvaleDisplayMode
{
    Blank,      // empty backdrop
    None,       // start screen: create or open a vault
    Main,       // category tree, accounts and details of the open vault
    Password,   // password prompt of the vault about to be opened
    AccountAdd, // account editor, new account
    AccountEdit // account editor, existing account
};

// What stands in for a table component of the form: the table it reads, the query its rows
// come from and whether it is open. The rows themselves are read with statements on the
// window's connection.
struct TKeyvaleTableState
{
    QString TableName;
    bool Active = false;

    void Close() { Active = false; }
};

// Data roles of the category tree's items.
enum TKeyvaleGroupItemRole
{
    GroupIdRole = Qt::UserRole + 1, // the item's id: a category id or a view's virtual id
    GroupCountTextRole,             // the badge's text ("" while counts are hidden)
    GroupBadgeWidthRole,            // the badge's width in pixels
    GroupBadgeVisibleRole,          // the badge is shown
    GroupBadgeFillRole,             // the badge's fill colour (QColor)
    GroupSectionBelowRole,          // a section label drawn below the item
    GroupSectionAboveRole           // a section label drawn above the item
};

// The application's main window and its only long-lived form. It owns the open vault's
// connection, the window's timers and the pages between which the display modes switch. The
// class is spread over several files by concern: state and lifecycle (KeyvaleMain.cpp), the
// widgets (KeyvaleMainLayout.cpp), display modes, status line, caption and search
// (KeyvaleMainDisplay.cpp), the password prompt (KeyvaleMainPassword.cpp), the database
// operations (KeyvaleMainDatabase.cpp), the category tree (KeyvaleMainTree.cpp), the accounts
// grid with its notes panel, view modes and column widths (KeyvaleMainGrid.cpp) and the
// details view (KeyvaleMainDetails.cpp).
class TfrmKeyvaleMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleMain(QWidget* parent = nullptr);
    ~TfrmKeyvaleMain() override;

    // --- lifecycle (KeyvaleMain.cpp) --------------------------------------------------------

    // Minimum size of the window.
    static constexpr int MinimumWidth = 800;
    static constexpr int MinimumHeight = 550;
    // Size of the window when no position was saved, for a screen's work area.
    static QSize DefaultSize(const QRect& workArea);

    // Runs the start-up work on the first activation only.
    void FormActivate();
    // Closes the window for a termination request (SIGTERM, SIGINT): its state is saved the
    // normal way, but nothing waits for the user; failures go to the standard error.
    void CloseForTermination();
    // The program's own files that could not be read at set-up (settings, recent list,
    // window positions); the window started with defaults in their place.
    const QStringList& UnreadFiles() const { return FUnreadFiles; }
    // The recent-files list as it stands, most recent last.
    const QStringList& RecentFiles() const { return FMRUList; }
    // Moves (or adds) the file to the end of the recent-files list; paths compare without
    // regard to case.
    void MenuAddRecentItem(const QString& fileName);
    // Removes the file from the recent-files list when it is there.
    void MenuRemoveRecentMenuItem(const QString& fileName);

    // --- display modes, start-up, status, caption, search (KeyvaleMainDisplay.cpp) ---------

    TKeyvaleDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TKeyvaleDisplayMode mode);
    // The start-up decision: a vault named on the command line, the last vault, or the start
    // screen.
    void DoStartup();
    // The arguments DoStartup looks at (the program's own arguments unless set).
    void SetCommandLineArguments(const QStringList& arguments)
    {
        FCommandLineArguments = arguments;
    }
    // A file handed to the window by the desktop or dropped on it.
    void OpenFile(const QString& fileName);
    void SetStatusText(const QString& text);
    void SetTimedMessage(const QString& text);
    void UpdateCaption();
    // User activity: a pending automatic backup is dropped.
    void UserInteractionReset();
    void UserInteractionIdle() {}

    void btnSearchClick();
    // The search's fill, deferred until a running fill has returned.
    void RunDeferredSearch();
    void txtSearchKeyUp(int key);
    void txtSearchChangeTracking();
    void btnSearchClearClick();
    void btnStartCreateClick();
    void btnStartOpenClick();
    void AccountAddClick();
    void AccountEditClick();
    void btnLogout3Click();
    void timerClearStatusTimer();
    void timerStopEditTimer();

    // --- password prompt (KeyvaleMainPassword.cpp) ------------------------------------------

    void btnPasswordPromptGoClick();
    void txtPasswordPromptChangeTracking();
    // End of the short pause that shows an accepted password before the vault opens.
    void timerPasswordPauseTimer();
    // Returns after the given time, letting the application's pending events run meanwhile.
    // It is a nested event loop: never call it where a command could re-enter the caller.
    void PauseForMilliSeconds(quint32 milliseconds);
    // How long an accepted password is shown before the vault opens.
    static constexpr int PasswordAcceptedPause = 500;

    // --- database operations (KeyvaleMainDatabase.cpp) --------------------------------------

    // Opens the vault after its password was accepted; the engine checks every page first,
    // and a vault that fails the check is not opened. False when it did not open;
    // LastOpenResult then tells why.
    bool DatabaseOpen(const QString& fileName, const QString& userName, const QString& password);
    TKeyvaleVaultOpenResult LastOpenResult() const { return FLastOpenResult; }
    void DatabaseClose();
    void DatabaseOpenAccountsTable();
    void DatabaseAccountModify(TKeyvaleModifyMode mode, TKeyvaleAccount& account);
    int DatabaseMoveAccountsToUnspecified(int oldGroupID);
    // The selection operations work on the grid's selected accounts; the routines below them
    // take the accounts in grid order. All rows are written in one transaction that is
    // committed only when every row was written.
    void AssignSelectedAccountsToGroup(int groupID);
    void DatabaseAssignAccountsToGroup(const std::vector<TKeyvaleAccount*>& accounts, int groupID);
    void DatabaseDeleteSelectedAccounts(bool deleteToRecycleBin);
    void DatabaseDeleteAccounts(const std::vector<TKeyvaleAccount*>& accounts,
                                bool deleteToRecycleBin);
    int DatabaseEmptyRecycleBin();
    QString DatabaseGetGroupName(int groupID);
    int DatabaseGetGroupID(const QString& groupName);
    void DuplicateSelectedAccount();
    // Writes a copy of the account (with its icon and attachments) as a new row and returns
    // the new row's id. The source object is left as it is.
    int DatabaseDuplicateAccount(const TKeyvaleAccount& source);
    // Swallowed exceptions end here.
    void LogIgnoredException(const QString& where) { Q_UNUSED(where); }

    // --- category tree (KeyvaleMainTree.cpp) ------------------------------------------------

    void DatabaseLoadGroups(int selectGroupID);
    void UpdateGroupCounts(bool indicateChanges);
    QStandardItem* GetGroupTreeItem(int groupID) const;
    void tvGroupsChange();
    void tvGroupsKeyUp(int key);
    void pumGroupsPopup(const QPoint& position);
    // Width of a count badge for its text.
    static int CountBadgeWidth(const QString& countText);
    static constexpr int TreeItemHeight = 28;

    // --- accounts grid, notes panel, view modes and column widths (KeyvaleMainGrid.cpp) -----

    // Refills the grid for a tree item's id and the search text. Without dontSelectAccount
    // the selection is cleared and the notes panel and details view follow it; callers that
    // pass true select an account themselves (SelectAccountByID).
    void LoadAccountsForGroup(int groupID, bool dontSelectAccount);
    // Narrows the grid to the search text; the rows are read again only when the grid does
    // not hold the selected item's accounts of the open vault.
    void SearchAccountsForGroup();
    // Frees every row's account; never raises.
    void GridClear();
    // The selection; rows are the model's rows. Nothing counts as selected without a vault.
    int GetSelectedRowCount();
    TKeyvaleAccount* GetSelectedAccount();
    int GetSelectedRow();
    int GetSelectedAccountID();
    std::vector<TKeyvaleAccount*> GetSelectedAccounts();
    bool SelectAccountByID(int accountID);
    // The notes panel and the details view for the current selection.
    void DoAccountSelection();
    // The tree's Trash item keeps its caption whatever the count.
    void SetRecycleBinCount(int count);
    // Applies the settings' view mode; the grid is left empty for the caller to reload.
    void UpdateViewMode();
    void SetNotesPanelVisibility();
    // Rebuilds the grid's columns from the settings (every column 125 wide) and empties it.
    void LoadColumns(bool setWidths);
    void RestoreColumnWidths();
    void SaveColumnWidths();
    // The field number of the grid's current sort column; -1 without one.
    int GridSortField();
    // A click on the notes memo reveals a hidden note.
    void memoNoteClick();
    // The notes expander was expanded or collapsed by hand.
    void expNotesResize();
    void pumAccountsPopup(const QPoint& position);

    // --- details view (KeyvaleMainDetails.cpp) ----------------------------------------------

    void CreatePropertyControlsIfNeeded();
    void UpdateAccountsSelection();
    void UpdatePropertyControlNames();
    // The details view wrote favourite marks: counts follow, and the Favorites view reloads
    // when marks were cleared there.
    void AccountPreviewFavoritesChanged(bool newState);

    // --- calls into the parts of the window built elsewhere (KeyvaleMainPending.cpp) -------

    // Menus and command states.
    void MenuCreateMenus();
    void MenuLoadRecentMenuItems();
    void MenuLoadAssignToGroupsMenuItems();
    void SetMenuStatesAll();
    void MenuFileAction(int commandID);
    void MenuAccountsAction(int commandID);
    // Automatic backup.
    void BackupResetTimer();
    // Account editor and attachments.
    void PrepareAccountEditing();
    void DoAttachFile(const QString& fileName);
    // The one way out of the account editor, taken before a command and before the window
    // closes. True when the window may go on (no editor open, or it was left); false when the
    // user chose to stay in the editor.
    bool LeaveAccountEditor();
    // Web-site icons: the path of a downloaded icon file for the address (the caller owns and
    // deletes it), or empty.
    QString RetrieveFavIconIfNeeded(const QString& url, bool force);

    // --- what the vault commands and the rest of the program ask of the window -----------

    // The open vault: whether it is open and its file (empty when none was opened).
    bool DatabaseConnected() const;
    // The open vault's connection for the dialogs that read and write it; null without one.
    TKeyvaleSqlConnection* DatabaseConnection() const
    {
        return DatabaseConnected() ? FDBConnection : nullptr;
    }
    QString DatabaseFileName() const;
    // The login the open vault was opened with; empty while none is open. The password is
    // kept in wiped storage of the window's own; each call makes a fresh copy, which the
    // caller wipes (KeyvaleWipeString) once it has been used.
    const QString& LastUserName() const { return FLastUserName; }
    QString LastPassword() const { return FLastPassword.ToString(); }
    // Re-keys the open vault in one engine transaction and keeps the new login for the
    // commands that reopen the vault.
    void DatabaseChangeLogin(const QString& userName, const QString& password);
    // Id of the tree item whose accounts the grid shows.
    int SelectedGroupID() const { return FSelectedGroupID; }
    // The open vault's categories, in tree order.
    const TKeyvaleGroupList& Groups() const { return GroupsList; }
    // The vault the password prompt unlocks; set before the switch to Password.
    void SetPasswordPromptFileName(const QString& fileName);
    // The vault file choosers; each keeps its folder between uses.
    TKeyvaleFileDialog& OpenDatabaseDialog() { return dlgOpenDB; }
    TKeyvaleFileDialog& SaveDatabaseDialog() { return dlgSaveDB; }

private:
    // --- state read and written by the other parts of the window --------------------------

    TKeyvaleSqlConnection LiteConnection1;
    TKeyvaleSqlConnection* FDBConnection = nullptr; // the connection in use
    TKeyvaleTableState tblAccounts;
    TKeyvaleTableState tblGroups;
    TKeyvaleTableState tblFiles;
    TKeyvaleTableState tblExport;
    QString FLastUserName;
    TKeyvaleSecretText FLastPassword;
    TKeyvaleVaultOpenResult FLastOpenResult = TKeyvaleVaultOpenResult::Ok;
    qint32 FSelectedGroupID = -1;
    bool FLoadingAccounts = false;
    bool FLoadingGroups = false;
    bool FCancelLoadingAccounts = false;
    QStandardItem* nodeRecycle = nullptr; // the tree's Trash item; null without a vault
    bool FaryPropertiesInitialized = false;
    std::unique_ptr<TKeyvaleAccount> FAccount; // the editor's account
    QStringList FGroupIDs;
    int FAutoBackupMinutes = 0;
    bool FAutoBackupInProgress = false;
    bool FHandleDragDirectly = false;
    bool FDeletingCustomItems = false;
    bool FMacCommandLineOpen = false;
    TKeyvaleGroupList GroupsList; // the open vault's categories, in tree order

    // --- widgets (KeyvaleMainLayout.cpp); found by object name ------------------------------

    QWidget* recBackground = nullptr;
    QWidget* layToolbar = nullptr;
    QToolButton* imgAddAccount = nullptr;
    QLabel* lblAddAccount = nullptr;
    QToolButton* imgAccountEdit2 = nullptr;
    QLabel* lblAccountEdit2 = nullptr;
    QToolButton* imgLogout2 = nullptr;
    QLabel* lblLogout = nullptr;
    QStackedWidget* layContentMain = nullptr;
    QWidget* layContentDisplay = nullptr;
    QSplitter* SplitterGroups = nullptr;
    QWidget* layGroups = nullptr;
    QTreeView* tvGroups = nullptr;
    QStandardItemModel* FGroupsModel = nullptr;
    QWidget* layRight = nullptr;
    QWidget* layDetails = nullptr;
    QLineEdit* txtSearch = nullptr;
    QPushButton* btnSearch = nullptr;
    QPushButton* btnSearchClear = nullptr;
    QSplitter* splitViewer = nullptr; // list panel | details, List mode
    QWidget* layGrid = nullptr;       // the grid and its notes panel
    QSplitter* splitNotes = nullptr;  // grid above the notes panel
    QTableView* gridAccounts = nullptr;
    TKeyvaleAccountsModel* FAccountsModel = nullptr;
    TKeyvaleExpander* expNotes = nullptr;
    QPlainTextEdit* memoNote = nullptr;
    QWidget* layAccount = nullptr; // the details view's place
    QWidget* recAcctBackground = nullptr;
    TKeyvaleDetailsView* vsbAccount = nullptr;
    QWidget* layContentAccountEdit = nullptr; // the editor's place
    QWidget* layContentPassword = nullptr;
    QWidget* layPassword = nullptr;
    QLabel* imgPasswordPromptIcon = nullptr;
    QWidget* layPasswordPromptPW = nullptr;
    QLineEdit* txtPasswordPrompt = nullptr;
    QPushButton* btnPasswordPromptGo = nullptr;
    QWidget* layPasswordPromptOpen = nullptr;
    QPushButton* btnStartCreate = nullptr;
    QPushButton* btnStartOpen = nullptr;
    QWidget* sbMain = nullptr;
    QLabel* lblStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLineEdit* txtClipboard = nullptr;
    QMenu* pumGroups = nullptr;
    QMenu* pumAccounts = nullptr;
    QTimer* timerStopEdit = nullptr;
    QTimer* timerClearStatus = nullptr;
    QTimer* timerBackup = nullptr;
    QTimer* timerCustomDelete = nullptr;
    QTimer* timerPasswordPause = nullptr;
    QTimer* timerSearchDeferred = nullptr;
    TKeyvaleFileDialog dlgOpenDB;
    TKeyvaleFileDialog dlgSaveDB;
    TKeyvaleFileDialog dlgSave;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void SetupUI();
    void CreateComponents();
    // The category tree's view: its section labels take no clicks and no highlight.
    static QTreeView* CreateGroupsTree(QWidget* parent);
    void SetupGroupsTree();
    void SetupAccountsGrid();
    void SetupDetailsView();
    // The load behind LoadAccountsForGroup and SearchAccountsForGroup; reread false narrows
    // the rows in hand when they are the item's.
    void FillAccountsGrid(int groupID, bool dontSelectAccount, bool reread);
    bool GridEventFilter(QObject* watched, QEvent* event);
    // Lets the grid handle a key and brings the current row into view when the key moved it.
    bool GridKeyPress(QKeyEvent* event);
    // The name of a category for the Category column and row.
    QString CategoryNameOf(int groupID);
    void FormClose();
    void FormDestroy();
    // Tells the user once which of the program's files could not be read.
    void ReportUnreadFiles();
    // Tells the user once which of the program's files could not be saved at close.
    void ReportUnsavedFiles(const QStringList& failures);
    void SetPasswordPromptStyle(const QString& style);
    // Empties the prompt's field and wipes the text it held.
    void ClearPasswordPrompt();
    void ApplySelectionStyling();
    QStandardItem* AddTreeNode(QStandardItem* parent, const QString& text, int id, int count);
    void SetBadgeCount(QStandardItem* item, int count);

    bool FActivated = false;
    bool FClosed = false;
    bool FTerminating = false; // closing for a termination request
    QStringList FUnreadFiles;
    TKeyvaleDisplayMode FDisplayMode = TKeyvaleDisplayMode::Blank;
    QStringList FMRUList;
    QStringList FCommandLineArguments;
    QString FPendingUnlockFile;                // the vault whose accepted password is being shown
    TKeyvaleSecretText FPendingUnlockPassword; // and its password, until the pause ends
    QHash<int, QPointer<QVariantAnimation>> FBadgeAnimations;
    bool FGridLoaded = false;  // the grid holds the rows of its model's item
    QString FMemoNoteHidden;   // the note behind the memo's placeholder
    int FListPanelWidth = 0;   // the list panel's width, also while it is not on screen
    int FGroupsPanelWidth = 0; // the tree panel's width, likewise

    bool FGridKeyForwarding = false; // GridKeyPress is handing a key to the grid
};

// The one main window, set while it exists.
extern TfrmKeyvaleMain* frmKeyvaleMain;

// What the user is told about a vault refused for that reason: the not-a-vault, damaged and
// in-use texts (the damaged one names the backup folder of the settings, or the default one);
// empty for Ok and InvalidPassword, whose texts belong to the place that asks.
QString KeyvaleVaultRefusalMessage(TKeyvaleVaultOpenResult result);
