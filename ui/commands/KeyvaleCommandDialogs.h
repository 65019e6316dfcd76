#pragma once

// The commands that run a dialog over the window and act on what it hands back, each built in
// its own file. Dialogs are shown modally over the main window; none of them blocks a test
// (they run through KeyvaleUi()). A dialog after which the command works on the vault is opened
// without an event loop of its own (KeyvaleUi().OpenDialog), and the command goes on once it
// was closed (KeyvaleAfterDialog).

#include "KeyvaleExportFormat.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <utility>

class TKeyvaleCommandContext;
struct TKeyvaleImportTarget;
struct TKeyvalePreferencesVault;
enum class TKeyvaleBackupDialogMode;

// The import target of the window's open vault.
TKeyvaleImportTarget KeyvaleImportTargetOf(TKeyvaleCommandContext& context);

// Writes the accounts of the scope (the tree's item for a category, the grid's selected rows
// for a selection; never the Trash's) as a CSV, text or shared file, off the UI thread, and
// tells the outcome in the status line; done(written) follows, true only when the file was
// written. False when the export was refused at once (done does not run then): the open vault
// itself is refused as the destination. A shared file needs a password. The two availability
// flags do not change the export.
bool PerformExport(TKeyvaleCommandContext& context, TjxmExportMode mode, TjxmExportFormat format,
                   const QString& fileName, bool hasGroup, bool hasSelection,
                   const QString& password, bool includeSubcategories,
                   std::function<void(bool written)> done = {});

// File and pop-ups: export of accounts in a format, and sharing them as a shared vault file
// (fromCategoryMenu: started from the category tree's pop-up).
void MenusDoExportDialog(TKeyvaleCommandContext& context, TjxmExportFormat format);
void MenusDoExportSharedDialog(TKeyvaleCommandContext& context, bool fromCategoryMenu);

// File: the backup dialog; Tools: the preferences.
void MenusDoBackupDialog(TKeyvaleCommandContext& context, TKeyvaleBackupDialogMode mode);
void MenuDoOptionsDialog(TKeyvaleCommandContext& context);
// What the preferences' Backup page asks of the window's open vault.
TKeyvalePreferencesVault KeyvalePreferencesVaultOf(TKeyvaleCommandContext& context);

// Tools: fetches the web-site icons of the window's accounts anew (its open vault, the accounts
// selected in its grid) through its dialog; an update that ran to the end arms the backup, and
// done(completed) follows once the dialog was closed.
void ShowWebsiteUpdateIconsDialog(TKeyvaleCommandContext& context,
                                  std::function<void(bool completed)> done = {});

// --- going on after a dialog ----------------------------------------------------------------

// Runs a command's work as the command itself would run, the error guard included: an error is
// told in a message box, as the application tells any other.
void KeyvaleRunCommandStep(const std::function<void()>& step);

// The moment a command opened its dialog: its user action and the vault then open.
struct TKeyvaleDialogStart
{
    quint64 UserAction = 0;
    quint64 VaultGeneration = 0;
    bool NeedsVault = true;
};
TKeyvaleDialogStart KeyvaleDialogStart(TKeyvaleCommandContext& context, bool needsVault);

// Runs step, the rest of the command that opened a dialog, once the dialog was closed: after the
// work that runs off the UI thread meanwhile (a backup copy the timer began) has ended, inside
// the command's own user action (a backup it arms survives that action's resets), behind the
// error guard, and followed by the menu states. It does not run when the vault the dialog was
// opened for was closed meanwhile (NeedsVault), nor once the window's session has gone.
void KeyvaleContinueCommand(TKeyvaleCommandContext& context, const TKeyvaleDialogStart& start,
                            std::function<void()> step);

// The finished handler of a command's dialog: then(results...) goes on as KeyvaleContinueCommand
// says. Made while the command runs, before its dialog opens.
template <class F>
auto KeyvaleAfterDialog(TKeyvaleCommandContext& context, F then, bool needsVault = true)
{
    return [&context, start = KeyvaleDialogStart(context, needsVault),
            then = std::move(then)](auto... results) {
        KeyvaleContinueCommand(context, start, [then, results...] { then(results...); });
    };
}
