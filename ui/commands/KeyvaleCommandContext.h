#pragma once

// What a command needs of the window it runs in. The commands live below the window: they see
// the views, the editor and the dialogs, and reach the window only through this interface,
// which the main window implements.

#include "KeyvaleGroup.h"
#include "KeyvaleVaultSession.h"
#include "commands/KeyvaleCommands.h"

#include <QString>

#include <functional>

class QWidget;
class TKeyvaleAccountEditor;
class TKeyvaleCategoryTree;
class TKeyvaleGridPane;
class TKeyvalePasswordPrompt;
class TKeyvaleRecentMenu;
class TKeyvaleSiteIcons;
class TKeyvaleStatusLine;
struct TKeyvaleFileDialog;
enum class TKeyvaleViewMode : int;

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

class TKeyvaleCommandContext
{
public:
    // --- the window and its parts -------------------------------------------------------------

    // The window the commands' dialogs sit on; closing it quits the program.
    virtual QWidget* DialogParent() = 0;
    // The vault session the window shows.
    virtual TKeyvaleVaultSession& Session() = 0;
    virtual const TKeyvaleVaultSession& Session() const = 0;
    // The search row, the accounts grid with its notes panel and the details view.
    virtual TKeyvaleGridPane& Grid() = 0;
    virtual void SetDisplayMode(TKeyvaleDisplayMode mode) = 0;
    // Enables exactly the commands that can work in the window's present state.
    virtual void SetMenuStatesAll() = 0;
    // The one entry point of every command, whatever route started it: the command leaves the
    // account editor first when its row says so, does nothing without what it needs, and the
    // menu states follow it.
    virtual void RunCommand(TKeyvaleCommand command, const TKeyvaleCommandArgs& args = {}) = 0;
    // The account editor, on the page of the editing modes.
    virtual TKeyvaleAccountEditor& Editor() = 0;
    // Quit was chosen while work on the vault runs: the window closes once it has ended.
    virtual void QuitWhenWorkEnds() = 0;

    // The status line: its text, its timed messages and notes, and the bar that counts the
    // rows of a long write.
    virtual TKeyvaleStatusLine& StatusLine() = 0;
    // The categories, views and security checks with their count badges.
    virtual TKeyvaleCategoryTree& Tree() = 0;

    // --- the vault file ---------------------------------------------------------------------

    // Opens the vault after its password was accepted; false when it did not open.
    virtual bool DatabaseOpen(const QString& fileName, const QString& userName,
                              const QString& password) = 0;
    virtual void DatabaseClose() = 0;
    // The password prompt's page; the vault it unlocks is set there before the switch to
    // Password.
    virtual TKeyvalePasswordPrompt& PasswordPrompt() = 0;
    // The file choosers of vaults and of shared files; each keeps its folder between uses.
    virtual TKeyvaleFileDialog& OpenDatabaseDialog() = 0;
    virtual TKeyvaleFileDialog& SaveDatabaseDialog() = 0;
    virtual TKeyvaleFileDialog& SharedFileDialog() = 0;
    // The recent-files list and its submenu.
    virtual TKeyvaleRecentMenu& RecentMenu() = 0;
    // Leaves one blank on the clipboard when it still holds what the program put there.
    virtual void BlankOwnClipboardText() = 0;
    // The web-site icons of the open vault's accounts: fetched off the UI thread, when the
    // settings ask for them, and stored through the session.
    virtual TKeyvaleSiteIcons& SiteIcons() = 0;
    // The preferences were saved: the views, the counts and the menus follow.
    virtual void ApplyPreferences(TKeyvaleViewMode previousViewMode) = 0;
    // A swallowed exception ends here: logged with where it happened; returns its text.
    virtual QString LogIgnoredException(const QString& where) = 0;

    // --- the session, under the names the commands use -------------------------------------------

    bool DatabaseConnected() const { return Session().Vault().Connected(); }
    // The open vault's file; empty when none was opened.
    QString DatabaseFileName() const { return Session().Vault().FileName(); }
    // The login the open vault was opened with; empty while none is open. Each call of
    // LastPassword makes a fresh copy, which the caller wipes (KeyvaleWipeString) once used.
    const QString& LastUserName() const { return Session().Vault().UserName(); }
    QString LastPassword() const { return Session().Vault().Password(); }
    // Id of the tree item whose accounts the grid shows.
    int SelectedGroupID() const { return Session().Categories().SelectedGroupID(); }
    // The open vault's categories, in tree order.
    const TKeyvaleGroupList& Groups() const { return Session().Categories().Groups(); }
    // The session is busy with a long operation (the progress bar shows): no command starts
    // meanwhile.
    bool LongOperationRunning() const { return Session().Work().Busy(); }
    // The session's automatic backup (see TKeyvaleVaultSession).
    void BackupResetTimer() { Session().Backup().BackupResetTimer(); }
    QString VaultBackupFolder() { return Session().Backup().BackupFolder(); }
    // One backup copied off the UI thread; done gets the new file's path, or empty.
    void DoAutoDatabaseBackup(bool purgeOld, std::function<void(const QString&)> done = {})
    {
        Session().Backup().BackupNow(purgeOld, std::move(done));
    }
    // Re-keys the open vault in one engine transaction, off the UI thread, and keeps the new
    // login for the commands that reopen the vault; done gets the outcome (a failure keeps the
    // old login and the file as it was).
    void DatabaseChangeLogin(const QString& userName, const QString& password,
                             std::function<void(TKeyvaleOutcome<bool>)> done)
    {
        Session().Vault().ChangeLoginInBackground(userName, password, std::move(done));
    }

protected:
    virtual ~TKeyvaleCommandContext() = default;
};
