#pragma once

#include "fzrtFileUtils.h" // KeyvaleSameFile

#include <QString>

class TKeyvaleCommandContext;

// The commands that act on a vault file as a whole. Each works on the window it is given.

// Asks for a new file and its master password, writes the vault with its categories and
// sample accounts, and opens it.
void DoCreateNewDatabase(TKeyvaleCommandContext& context);
// Leaves the window at the password prompt of the file (asked for when fileName is empty).
// The vault that was open is closed once a file was chosen.
void DoOpenDatabase(TKeyvaleCommandContext& context, const QString& fileName);
// Copies the open vault to another file and opens the copy.
void DoSaveAs(TKeyvaleCommandContext& context);
// Closes the open vault and shows its password prompt.
void DoLogout(TKeyvaleCommandContext& context);
// Deletes the open vault's file (to the Trash or for good) after the password was confirmed.
void DoDeleteDatabase(TKeyvaleCommandContext& context);
// Gives the open vault a new master password; the re-key runs off the UI thread and a failure
// is shown when it ends.
void DoChangeLogin(TKeyvaleCommandContext& context);
