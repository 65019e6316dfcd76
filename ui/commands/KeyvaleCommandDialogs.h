#pragma once

// The dialogs and command routines that the menu commands open, each built in its own file.
// Dialogs are shown modally over the main window; none of them blocks a test (they run
// through KeyvaleUi().RunDialog).

#include "KeyvaleExportFormat.h"

#include <QString>

class TfrmKeyvaleMain;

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

// Tools: several passwords at once, to the clipboard or a text file.
void ShowKeyvaleGeneratePWMultiDialog();

// File: the import wizard; true after a completed import.
bool ShowKeyvaleImportDialog(const QString& fileName, TKeyValeImportDialogType dialogType);

// File and pop-ups: export of accounts in a format, and sharing them as a shared vault file
// (fromCategoryMenu: started from the category tree's pop-up).
void MenusDoExportDialog(TfrmKeyvaleMain& window, TjxmExportFormat format);
void MenusDoExportSharedDialog(TfrmKeyvaleMain& window, bool fromCategoryMenu);

// File: the backup dialog; Tools: the preferences.
void MenusDoBackupDialog(TfrmKeyvaleMain& window, TKeyvaleBackupDialogMode mode);
void MenuDoOptionsDialog(TfrmKeyvaleMain& window);

// Tools and accounts: the e-mail settings and the send dialog (an empty recipient or
// attachment leaves that box empty).
void ShowEmailSettingsDialog();
bool ShowKeyValeEmailDialog(const QString& toAddress, const QString& attachmentFile);

// Tools: fetches the web-site icons of the vault's accounts anew; true when it ran to the end.
bool ShowWebsiteUpdateIconsDialog();

// Pairs with another running copy of the program on the local network.
void ShowKeyvaleTetherDialog();
