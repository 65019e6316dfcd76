#pragma once

class QDialog;

// Keys the user typed for a modal dialog that reached the window behind it are typed into the
// dialog once it has the focus, in the order typed. The window manager hands the focus to a new
// window a moment after it appears (longer on a busy machine); keys typed meanwhile, or typed
// ahead while the command was still opening the dialog, are sent to the window that had the
// focus, which the dialog blocks, and Qt drops them there before any widget sees them: the first
// characters of a name typed at once, or an Escape typed right after the command, would be lost.
// Every modal window the UI services put up takes them: dialogs, message boxes and choosers.
// Only on X11 (elsewhere the call does nothing); lives as long as the dialog.
void KeyvaleKeepKeysForDialog(QDialog& dialog);

// Keys typed right behind a command wait until the command has run, so that a key typed right
// after the one that opens a dialog (Escape behind its shortcut) reaches the dialog instead of
// the window it blocks. Called once, with the application; only on X11.
void KeyvaleKeysWaitTheirTurn();
