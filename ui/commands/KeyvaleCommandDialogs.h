#pragma once

// The dialogs and command routines that the menu commands open, each built in its own file.
// Dialogs are shown modally over the main window; none of them blocks a test (they run
// through KeyvaleUi().RunDialog).

#include "KeyvaleExportFormat.h"

#include <QString>

#include <functional>

class QWidget;
class TKeyvaleVaultSession;
class TfrmKeyvaleMain;
struct TKeyvalePreferencesVault;

// What the backup dialog makes: a copy of the open vault, or a portable version that carries
// the program and its settings along.
enum class TKeyvaleBackupDialogMode
{
    bdmBackup,
    bdmPortable
};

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

// The import target of the window's open vault.
TKeyvaleImportTarget KeyvaleImportTargetOf(TfrmKeyvaleMain& window);

// Tools: several passwords at once, to the clipboard or a text file.
void ShowKeyvaleGeneratePWMultiDialog(QWidget* parent);

// File: the import wizard over parent into the target; true after a completed import.
bool ShowKeyvaleImportDialog(QWidget* parent, const TKeyvaleImportTarget& target,
                             const QString& fileName, TKeyValeImportDialogType dialogType);

// File and pop-ups: export of accounts in a format, and sharing them as a shared vault file
// (fromCategoryMenu: started from the category tree's pop-up).
void MenusDoExportDialog(TfrmKeyvaleMain& window, TjxmExportFormat format);
void MenusDoExportSharedDialog(TfrmKeyvaleMain& window, bool fromCategoryMenu);

// File: the backup dialog; Tools: the preferences.
void MenusDoBackupDialog(TfrmKeyvaleMain& window, TKeyvaleBackupDialogMode mode);
void MenuDoOptionsDialog(TfrmKeyvaleMain& window);
// What the preferences' Backup page asks of the window's open vault.
TKeyvalePreferencesVault KeyvalePreferencesVaultOf(TfrmKeyvaleMain& window);

// Tools and accounts: the e-mail settings and the send dialog over parent, for the open vault
// (null: none is open); an empty recipient or attachment leaves that box empty.
void ShowEmailSettingsDialog(QWidget* parent, TKeyvaleVaultSession* vault);
bool ShowKeyValeEmailDialog(QWidget* parent, TKeyvaleVaultSession* vault, const QString& toAddress,
                            const QString& attachmentFile);

// Tools: fetches the web-site icons of the window's accounts anew (its open vault, the accounts
// selected in its grid); true when it ran to the end.
bool ShowWebsiteUpdateIconsDialog(TfrmKeyvaleMain& window);

// Pairs with another running copy of the program on the local network.
void ShowKeyvaleTetherDialog(QWidget* parent);
