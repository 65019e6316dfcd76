#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleExportFormat.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultSession.h"
#include "commands/KeyvaleCommands.h"
#include "editor/KeyvaleAccountEditor.h"
#include "support/KeyvaleGroupItemRoles.h"
#include "support/KeyvaleKeyTracker.h"
#include "support/KeyvaleUiServices.h"
#include "views/KeyvaleCategoryTree.h"
#include "views/KeyvaleGridPane.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAction;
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
class TKeyvaleAccountEditor;
class TKeyvaleAccountsModel;
class TKeyvaleDetailsView;
class TKeyvalePasswordPrompt;
class TKeyvaleSiteIcons;
class TKeyvaleStatusLine;
class TKeyvaleToolbar;
class TKeyvaleExpander;
enum class TKeyvaleViewMode : int;
enum class TKeyValeImportDialogType;

// The page the main window shows.
enum class TKeyvaleGroupAddEditMode;

enum class TKeyvaleDisplayMode
{
    Blank,      // empty backdrop
    None,       // start screen: create or open a vault
    Main,       // category tree, accounts and details of the open vault
    Password,   // password prompt of the vault about to be opened
    AccountAdd, // account editor, new account
    AccountEdit // account editor, existing account
};

// The application's main window and its only long-lived window. It owns the vault session (the
// open vault, its login, the selected category and the automatic backup; see
// TKeyvaleVaultSession), the window's timers and the pages between which the display modes
// switch, and follows the session's signals. The class is spread over several files by concern:
// state and lifecycle (KeyvaleMain.cpp), the layout of its parts (KeyvaleMainLayout.cpp: the
// toolbar, the password prompt's page with the start screen, the status line), display modes
// and caption (KeyvaleMainDisplay.cpp), the database operations and the session's signals
// (KeyvaleMainDatabase.cpp), what its three parts ask of it: the category tree
// (TKeyvaleCategoryTree, which follows the session itself), the grid pane (TKeyvaleGridPane:
// search row, grid, notes and details) and the account editor (TKeyvaleAccountEditor)
// (KeyvaleMainPanes.cpp), the menus and commands (KeyvaleMenus.cpp) and export
// (KeyvaleMainExport.cpp).
class TfrmKeyvaleMain : public QMainWindow,
                        private TKeyvaleGridPaneHost,
                        private TKeyvaleEditorHost,
                        private TKeyvaleCategoryTreeHost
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
    // The recent-files list as it stands, most recent last.
    const QStringList& RecentFiles() const { return FMRUList; }
    // Moves (or adds) the file to the end of the recent-files list; paths compare exactly.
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
    void SetStatusText(const QString& text) override;
    void SetTimedMessage(const QString& text) override;
    void UpdateCaption();
    // User activity: a pending automatic backup is dropped.
    void UserInteractionReset();

    void timerStopEditTimer();

    // --- the password prompt's page, with the start screen (TKeyvalePasswordPrompt) -----------

    // The vault the prompt unlocks is set there (SetPasswordPromptFileName) before the switch
    // to Password.
    TKeyvalePasswordPrompt& PasswordPrompt() { return *FPasswordPrompt; }

    // --- database operations (KeyvaleMainDatabase.cpp) --------------------------------------

    // Opens the vault after its password was accepted; the engine checks every page first,
    // and a vault that fails the check is not opened. False when it did not open;
    // LastOpenResult then tells why.
    bool DatabaseOpen(const QString& fileName, const QString& userName, const QString& password);
    TKeyvaleVaultOpenResult LastOpenResult() const { return FSession.LastOpenResult(); }
    void DatabaseClose();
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
    // Swallowed exceptions end here: a warning in the log names where and what (the text of
    // the exception being handled, when called inside a handler). Returns that text, for a
    // caller that tells the user.
    QString LogIgnoredException(const QString& where);

    // --- the category tree and its place in the window (KeyvaleMainPanes.cpp) ---------------

    // The categories, views and security checks with their count badges.
    TKeyvaleCategoryTree& Tree() { return *FTree; }

    // --- the grid pane and its place in the window (KeyvaleMainPanes.cpp) ---------------------

    // The search row, the accounts grid with its notes panel and the details view.
    TKeyvaleGridPane& Grid() { return *FGridPane; }
    // The tree's Trash item keeps its caption whatever the count.
    void SetRecycleBinCount(int count) override;
    void pumAccountsPopup(const QPoint& position) override;

    // --- menus, command dispatch, category and account commands (KeyvaleMenus.cpp) -------

    // Builds the menu bar and the two pop-up menus; once, at creation.
    void MenuCreateMenus();
    // The recent-files submenu from the recent list, newest first, existing files only.
    void MenuLoadRecentMenuItems();
    // The assign-to-category submenus from the open vault's categories.
    void MenuLoadAssignToGroupsMenuItems();
    // Enables exactly the commands that can work in the window's present state.
    void SetMenuStatesAll() override;
    // The one entry point of every command, whatever route the user took (menu item, key,
    // grid key, toolbar, start screen, pop-up): nothing runs while a long operation runs; the
    // command is one user action (a backup it arms outlives the resets of its own route), it
    // leaves the account editor first when its row says so, does nothing without what it
    // needs, and the menu states follow it. Errors are shown, not thrown.
    void RunCommand(TKeyvaleCommand command, const TKeyvaleCommandArgs& args = {});
    // The command table: each command's name, needs, editor rule and handler.
    static std::span<const TKeyvaleCommandInfo> CommandTable();
    // The session is busy with a long operation (the progress bar shows): no command starts
    // meanwhile.
    bool LongOperationRunning() const { return FSession.Busy(); }
    // Runs the command of a menu item (its "CommandID" property) through MenuCommandID.
    void MenuCommand(QAction* sender);
    // The menu command dispatcher: hands the id to the action routine of its menu below;
    // recent-file items need theirs (1003). Ids of no menu do nothing.
    void MenuCommandID(int commandID, QAction* sender = nullptr);
    // The action routines of the five menus, for the ids of theirs (1000-1099 File, 1100-1199
    // Categories, 1200-1299 Accounts, 1300-1399 Tools, 1400-1499 Help). Each runs the command
    // the way RunCommand does; an id it does not know says "Not Implemented Yet." (Help's are
    // ignored). The start screen's buttons and the log-out handler call MenuFileAction.
    void MenuFileAction(int commandID, QAction* sender = nullptr);
    void MenuGroupsAction(int commandID);
    void MenuAccountsAction(int commandID);
    void MenuToolsAction(int commandID);
    void MenuHelpAction(int commandID);
    // Moves the selected accounts to the category of an assign-to-category item.
    void AssignToGroupMenuItemClick(int groupID);
    void DoGroupAddEdit(TKeyvaleGroupAddEditMode mode);
    void DoGroupDelete();
    void MenuDoAccountDelete();
    void MenuDoEmptyRecycleBin();

    // --- export (KeyvaleMainExport.cpp) ----------------------------------------------------

    // Writes the accounts of the scope (the tree's item for a category, the grid's selected
    // rows for a selection; never the Trash's) as a CSV, text or shared file, off the UI thread,
    // and tells the outcome in the status line; done(written) follows, true only when the file
    // was written. False when the export was refused at once (done does not run then): the open
    // vault itself is refused as the destination. A shared file needs a password. The two
    // availability flags do not change the export.
    bool PerformExport(TjxmExportMode mode, TjxmExportFormat format, const QString& fileName,
                       bool hasGroup, bool hasSelection, const QString& password,
                       bool includeSubcategories, std::function<void(bool written)> done = {});

    // --- the account editor and web-site icons (KeyvaleMainPanes.cpp, KeyvaleMainIcons.cpp) ---

    // The account editor, on the page of the editing modes.
    TKeyvaleAccountEditor& Editor() { return *FAccountEditor; }
    // Web-site icons, fetched off the UI thread and stored through the session; the grid and
    // the details show them on its signal.
    TKeyvaleSiteIcons& SiteIcons() { return *FSiteIcons; }

    // --- the automatic backup ------------------------------------------------------------------

    // The session's backup under the window's names (see TKeyvaleVaultSession).
    void BackupResetTimer() { FSession.BackupResetTimer(); }
    // The backup timer's tick (every 15 s while armed).
    void timerBackupTimer() { FSession.BackupTimerTick(); }
    // One backup copied off the UI thread; done gets the new file's path, or empty.
    void DoAutoDatabaseBackup(bool purgeOld, std::function<void(const QString&)> done = {})
    {
        FSession.BackupNow(purgeOld, std::move(done));
    }
    QString VaultBackupFolder() { return FSession.BackupFolder(); }
    // The preferences were saved: the grid pane applies the view mode and the grid's settings,
    // and the counts and the menus follow.
    void ApplyPreferences(TKeyvaleViewMode previousViewMode);

    // --- what the vault commands and the rest of the program ask of the window -----------

    // The vault session the window shows; the views and dialogs hold it by reference.
    TKeyvaleVaultSession& Session() { return FSession; }
    // The open vault: whether it is open and its file (empty when none was opened).
    bool DatabaseConnected() const { return FSession.Connected(); }
    // The open vault's connection for the web-site icons' code alone, until it reads and writes
    // through the session too; null without a vault, and while the connection works off the UI
    // thread. Nothing else under ui/ may use it (the check of ui/'s sources allows this line).
    TKeyvaleSqlConnection* DatabaseConnection()
    {
        return !FSession.InBackground() ? FSession.OpenConnection() : nullptr;
    }
    QString DatabaseFileName() const { return FSession.FileName(); }
    // The login the open vault was opened with; empty while none is open. Each call of
    // LastPassword makes a fresh copy, which the caller wipes (KeyvaleWipeString) once used.
    const QString& LastUserName() const { return FSession.UserName(); }
    QString LastPassword() const { return FSession.Password(); }
    // Re-keys the open vault in one engine transaction, off the UI thread, and keeps the new
    // login for the commands that reopen the vault; done gets the outcome (a failure keeps the
    // old login and the file as it was).
    void DatabaseChangeLogin(const QString& userName, const QString& password,
                             std::function<void(TKeyvaleOutcome<bool>)> done)
    {
        FSession.ChangeLoginInBackground(userName, password, std::move(done));
    }
    // Leaves one blank on the clipboard when it still holds what the program put there; what
    // another program put there since is left alone.
    void BlankOwnClipboardText();
    // Id of the tree item whose accounts the grid shows.
    int SelectedGroupID() const { return FSession.SelectedGroupID(); }
    // The open vault's categories, in tree order.
    const TKeyvaleGroupList& Groups() const { return FSession.Groups(); }
    // The vault file choosers; each keeps its folder between uses.
    TKeyvaleFileDialog& OpenDatabaseDialog() { return dlgOpenDB; }
    TKeyvaleFileDialog& SaveDatabaseDialog() { return dlgSaveDB; }

private:
    TKeyvaleSiteIcons* FSiteIcons = nullptr;

    // --- state read and written by the other parts of the window --------------------------

    TKeyvaleVaultSession FSession;
    TKeyvaleKeyTracker FKeys{FSession}; // the tree's, the search field's and the grid's keys
    bool FHandleDragDirectly = false;   // the drag in progress carries files
    TKeyvaleAccountEditor* FAccountEditor = nullptr; // object name layAcctEdit

    // --- widgets (KeyvaleMainLayout.cpp); found by object name ------------------------------

    QWidget* recBackground = nullptr;
    TKeyvaleToolbar* FToolbar = nullptr; // object name layToolbar
    QStackedWidget* layContentMain = nullptr;
    QWidget* layContentDisplay = nullptr;
    QSplitter* SplitterGroups = nullptr;
    QWidget* layGroups = nullptr;
    TKeyvaleCategoryTree* FTree = nullptr; // its view's object name is tvGroups
    QWidget* layRight = nullptr;
    TKeyvaleGridPane* FGridPane = nullptr;             // object name layDetails
    QWidget* layContentAccountEdit = nullptr;          // the editor's place
    TKeyvalePasswordPrompt* FPasswordPrompt = nullptr; // object name layContentPassword
    TKeyvaleStatusLine* FStatusLine = nullptr;         // object name sbMain
    QLineEdit* txtClipboard = nullptr;
    QMenu* pumGroups = nullptr;
    QMenu* pumAccounts = nullptr;
    QMenu* mnuFile = nullptr;
    QMenu* mnuGroups = nullptr;
    QMenu* mnuAccounts = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuHelp = nullptr;
    QTimer* timerGroupDeleteStatus = nullptr; // clears the moved-accounts note
    TKeyvaleFileDialog dlgOpenShared;
    QTimer* timerStopEdit = nullptr;
    QTimer* timerCustomDelete = nullptr;
    TKeyvaleFileDialog dlgOpenDB;
    TKeyvaleFileDialog dlgSaveDB;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The one route of every command: RunCommand and the action routines of the menus run
    // the command of the id behind an error guard, as the command of menu (the id's hundreds:
    // 10 File ... 14 Help); DispatchCommand holds the steps every command takes, and
    // RunCommandInRange the handler of one id of a range.
    void RunMenuAction(int commandID, int menu, const TKeyvaleCommandArgs& args);
    void DispatchCommand(int commandID, int menu, const TKeyvaleCommandArgs& args);
    void RunCommandInRange(int commandID, int first, int last, const TKeyvaleCommandArgs& args);
    bool CommandCanRun(TKeyvaleCommandNeeds needs);
    // The import wizard of that type; counts and the backup follow.
    void RunImport(TKeyValeImportDialogType type);
    // The grid in ascending or descending order of its sort column.
    void SortAccounts(bool ascending);

    void FormCreate();
    // The window follows the session: the tree and the grid fill when a vault opens and empty
    // when it closes, update the rows written in place or reload after other changes of
    // accounts, and the progress bar shows while it is busy.
    void ConnectSession();
    void SetupUI();
    void CreateComponents();
    // What the category tree asks of the window (TKeyvaleCategoryTreeHost).
    void TreeSelectionChanging() override;
    void TreeItemSelected(int groupID) override;
    void TreeKeyActivity() override;
    // What the grid pane asks of the window (TKeyvaleGridPaneHost).
    void GridEditRequested() override;
    void GridDeleteRequested() override;
    int GroupsPanelWidth() const override { return FGroupsPanelWidth; }
    void SetGroupsPanelWidth(int width) override;
    void SetupAccountEditor();
    // What the account editor asks of the window (TKeyvaleEditorHost).
    TKeyvaleAccount* EditorSourceAccount() override;
    const QStandardItemModel& EditorGroupsModel() override;
    void EditorLeft(bool saved) override;
    bool EditorGeneratePassword(QString& password) override;
    void EditorSendEmail(const QString& address) override;
    void EditorIconAfterSave(int accountID, const QString& address, bool fetch) override;
    // What only the window does after the session changed accounts (the grid, the details and
    // the tree's badges follow it themselves): the tree rebuilt after an import that brought
    // categories, and the selection after the write.
    void ShowAccountsUpdate(const TKeyvaleAccountsUpdate& update);
    void FormClose();
    void FormDestroy();
    // Tells the user once which of the program's files could not be read.
    void ReportUnreadFiles();
    // Tells the user once which of the program's files could not be saved at close.
    void ReportUnsavedFiles(const QStringList& failures);

    bool FActivated = false;
    bool FClosed = false;
    bool FTerminating = false; // closing for a termination request
    QStringList FUnreadFiles;
    TKeyvaleDisplayMode FDisplayMode = TKeyvaleDisplayMode::Blank;
    QStringList FMRUList;
    QStringList FCommandLineArguments;
    // Takes the window's input while the session's connection works off the UI thread.
    std::unique_ptr<QObject> FInputHold;
    int FGroupsPanelWidth = 0; // the tree panel's width, also while it is not on screen
};
