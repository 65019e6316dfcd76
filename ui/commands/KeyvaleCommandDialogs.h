#pragma once

// The commands that run a dialog over the window and act on what it hands back, each built in
// its own file. Dialogs are shown modally over the main window; none of them blocks a test
// (they run through KeyvaleUi().RunDialog).

#include "KeyvaleExportFormat.h"

#include <QString>

#include <functional>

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
// selected in its grid); true when it ran to the end.
bool ShowWebsiteUpdateIconsDialog(TKeyvaleCommandContext& context);
