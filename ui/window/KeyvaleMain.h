#pragma once

#include "KeyvaleAccount.h"
#include "KeyvaleExportFormat.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSecretText.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultSession.h"
#include "commands/KeyvaleCommandContext.h"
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
class TKeyvaleRecentMenu;
class TKeyvaleSiteIcons;
class TKeyvaleStatusLine;
class TKeyvaleToolbar;
class TKeyvaleExpander;
enum class TKeyvaleViewMode : int;

// The vault session the window shows and the keys its views share, the parts of the window that
// its widgets and the dialogs over it hold by reference. The window derives from this virtually:
// a virtual base is made before and destroyed after every other part of the object, QWidget's
// included, whose destructor deletes the child widgets and the dialogs parented to the window; so
// each of them finds the session whole for as long as it lives, whatever it does as it goes. (A
// base listed before QMainWindow would do too, but moc needs the QObject first.)
struct TKeyvaleMainSession
{
    TKeyvaleVaultSession FSession;
    TKeyvaleKeyTracker FKeys{FSession}; // the tree's, the search field's and the grid's keys
};

// The application's main window and its only long-lived window. It owns the vault session (the
// open vault, its login, the selected category and the automatic backup; see
// TKeyvaleVaultSession) and the pages between which the display modes switch, and follows the
// session's signals. The class is spread over several files by concern:
// state and lifecycle (KeyvaleMain.cpp), the layout of its parts (KeyvaleMainLayout.cpp: the
// toolbar, the password prompt's page with the start screen, the status line), display modes
// and caption (KeyvaleMainDisplay.cpp), the database operations and the session's signals
// (KeyvaleMainDatabase.cpp), what its three parts ask of it: the category tree
// (TKeyvaleCategoryTree, which follows the session itself), the grid pane (TKeyvaleGridPane:
// search row, grid, notes and details) and the account editor (TKeyvaleAccountEditor)
// (KeyvaleMainPanes.cpp), the menus, the route of the commands and what the commands ask of it
// (KeyvaleMainMenus.cpp; the commands themselves live in commands/ and see the window only as a
// TKeyvaleCommandContext).
class TfrmKeyvaleMain : public QMainWindow,
                        public TKeyvaleCommandContext,
                        private TKeyvaleGridPaneHost,
                        private TKeyvaleEditorHost,
                        private TKeyvaleCategoryTreeHost,
                        private virtual TKeyvaleMainSession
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
    // The recent-files list and its submenu.
    TKeyvaleRecentMenu& RecentMenu() override { return *FRecentMenu; }

    // --- display modes, start-up, status, caption, search (KeyvaleMainDisplay.cpp) ---------

    TKeyvaleDisplayMode DisplayMode() const { return FDisplayMode; }
    void SetDisplayMode(TKeyvaleDisplayMode mode) override;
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
    void UpdateCaption();

    // --- the password prompt's page, with the start screen (TKeyvalePasswordPrompt) -----------

    // The vault the prompt unlocks is set there (SetPasswordPromptFileName) before the switch
    // to Password.
    TKeyvalePasswordPrompt& PasswordPrompt() override { return *FPasswordPrompt; }

    // --- the status line (TKeyvaleStatusLine) ---------------------------------------------------

    // Its text, timed messages and notes, and the progress bar of long writes.
    TKeyvaleStatusLine& StatusLine() override { return *FStatusLine; }

    // --- database operations (KeyvaleMainDatabase.cpp) --------------------------------------

    // Opens the vault after its password was accepted; the engine checks every page first,
    // and a vault that fails the check is not opened. False when it did not open;
    // LastOpenResult then tells why.
    bool DatabaseOpen(const QString& fileName, const QString& userName,
                      const QString& password) override;
    TKeyvaleVaultOpenResult LastOpenResult() const { return FSession.Vault().LastOpenResult(); }
    void DatabaseClose() override;
    // Swallowed exceptions end here: a warning in the log names where and what (the text of
    // the exception being handled, when called inside a handler). Returns that text, for a
    // caller that tells the user.
    QString LogIgnoredException(const QString& where) override;

    // --- the category tree and its place in the window (KeyvaleMainPanes.cpp) ---------------

    // The categories, views and security checks with their count badges.
    TKeyvaleCategoryTree& Tree() override { return *FTree; }

    // --- the grid pane and its place in the window (KeyvaleMainPanes.cpp) ---------------------

    // The search row, the accounts grid with its notes panel and the details view.
    TKeyvaleGridPane& Grid() override { return *FGridPane; }
    void pumAccountsPopup(const QPoint& position) override;

    // --- menus and command dispatch (KeyvaleMainMenus.cpp) ----------------------------------

    // Builds the menu bar and the two pop-up menus; once, at creation.
    void MenuCreateMenus();
    // The assign-to-category submenus from the open vault's categories.
    void MenuLoadAssignToGroupsMenuItems();
    // Enables exactly the commands that can work in the window's present state: each item of
    // the menus, the pop-ups and the toolbar by its needs in the command tables. It runs by
    // itself whenever what they depend on changes (the grid's selection, the tree's choice, the
    // vault, the page shown, work starting or ending).
    void SetMenuStatesAll() override;
    // The state the items' needs are weighed against.
    TKeyvaleCommandState CommandState();
    // Keeps an item's state following its needs (the menus' items, made from the menu table).
    void AddCommandItem(QAction* action, TKeyvaleItemNeeds needs)
    {
        FCommandItems.emplace_back(action, needs);
    }
    // The one entry point of every command, whatever route the user took (menu item, key,
    // grid key, toolbar, start screen, pop-up): nothing runs while a long operation runs; the
    // command is one user action (a backup it arms outlives the resets of its own route), it
    // leaves the account editor first when its row says so, does nothing without what it
    // needs, and the menu states follow it. Errors are shown, not thrown.
    void RunCommand(TKeyvaleCommand command, const TKeyvaleCommandArgs& args = {}) override;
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
    // What the commands ask of the window (TKeyvaleCommandContext).
    QWidget* DialogParent() override;
    TKeyvaleFileDialog& SharedFileDialog() override { return dlgOpenShared; }

    // --- the account editor and web-site icons (KeyvaleMainPanes.cpp) ------------------------

    // The account editor, on the page of the editing modes.
    TKeyvaleAccountEditor& Editor() override { return *FAccountEditor; }
    // Closes the window once the work on the vault has ended (Quit chosen meanwhile).
    void QuitWhenWorkEnds() override;
    // Web-site icons, fetched off the UI thread and stored through the session; the grid and
    // the details show them on its signal.
    TKeyvaleSiteIcons& SiteIcons() override { return *FSiteIcons; }

    // --- preferences ---------------------------------------------------------------------------

    // The preferences were saved: the grid pane applies the view mode and the grid's settings,
    // and the counts and the menus follow.
    void ApplyPreferences(TKeyvaleViewMode previousViewMode) override;

    // --- what the vault commands and the rest of the program ask of the window -----------

    // The vault session the window shows; the views and dialogs hold it by reference.
    TKeyvaleVaultSession& Session() override { return FSession; }
    const TKeyvaleVaultSession& Session() const override { return FSession; }
    // Leaves one blank on the clipboard when it still holds what the program put there; what
    // another program put there since is left alone.
    void BlankOwnClipboardText() override;
    // The vault file choosers; each keeps its folder between uses.
    TKeyvaleFileDialog& OpenDatabaseDialog() override { return dlgOpenDB; }
    TKeyvaleFileDialog& SaveDatabaseDialog() override { return dlgSaveDB; }

private:
    TKeyvaleSiteIcons* FSiteIcons = nullptr;

    // --- state read and written by the other parts of the window --------------------------

    bool FHandleDragDirectly = false;                // the drag in progress carries files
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
    TKeyvaleFileDialog dlgOpenShared;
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
    void FormCreate();
    // The window's own following of the session: the recent list, the assign menus, the
    // progress bar and the input held while work runs off the UI thread. The tree and the grid
    // pane follow it by themselves.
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
    // The editor's messages go to the status line, timed.
    void SetTimedMessage(const QString& text) override;
    void FormClose();
    // Tells the user once which of the program's files could not be read.
    void ReportUnreadFiles();
    // Tells the user once which of the program's files could not be saved at close.
    void ReportUnsavedFiles(const QStringList& failures);

    bool FActivated = false;
    bool FClosed = false;
    bool FTerminating = false; // closing for a termination request
    QStringList FUnreadFiles;
    TKeyvaleDisplayMode FDisplayMode = TKeyvaleDisplayMode::Blank;
    TKeyvaleRecentMenu* FRecentMenu = nullptr;
    QStringList FCommandLineArguments;
    // Takes the window's input while the session's connection works off the UI thread.
    std::unique_ptr<QObject> FInputHold;
    int FGroupsPanelWidth = 0; // the tree panel's width, also while it is not on screen
    // The menu items whose states follow their needs, with those needs.
    std::vector<std::pair<QPointer<QAction>, TKeyvaleItemNeeds>> FCommandItems;
    // Quit was chosen while work ran: the window closes when the work ends.
    bool FQuitWhenWorkEnds = false;
    // Set once the window is going: its parts' signals set no states any more.
    bool FDestroying = false;
    // Connects every change the command states depend on to SetMenuStatesAll.
    void FollowCommandStates();
};
