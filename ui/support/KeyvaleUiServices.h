#pragma once

#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QObject;
class QWidget;

// Everything through which the program asks the user something or reaches outside the window:
// message boxes, file and folder choosers, the beep and the showing of dialogs. The windows
// never call QMessageBox, QFileDialog, QDialog::exec or QDialog::open themselves; they go
// through the installed services object, so that tests can answer every question from a script
// and never block on a modal event loop.

// The kind of a message box, which chooses its icon and title.
enum class TMsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation
};

// The buttons of a message box.
enum class TMsgDlgButtons
{
    mbOK,
    mbYesNo,
    mbYesNoCancel // Yes, No and Cancel; Escape or closing the box answers Cancel
};

// The button that closed a message box. Closing a Yes/No box by other means counts as No.
enum class TModalResult
{
    mrOk,
    mrYes,
    mrNo,
    mrCancel
};

// The settings of a file dialog; a window keeps one per dialog, so a second use starts where
// the first left off.
// Filter uses the "Description|*.a;*.b" form (pairs separated by "|").
struct TKeyvaleFileDialog
{
    QString Title;
    QString InitialDir;
    QString FileName; // proposed name (save) or preselected file (open)
    QString Filter;
    QString DefaultExt; // without the dot; appended by the chooser to a name without extension
};

class TKeyvaleUiServices
{
public:
    virtual ~TKeyvaleUiServices() = default;

    // defaultAnswer is the button Return presses: Yes for most questions, No where yes
    // cannot be undone; a box with OK only ignores it.
    virtual TModalResult MessageDlg(QWidget* parent, TMsgDlgType type, const QString& text,
                                    TMsgDlgButtons buttons, TModalResult defaultAnswer) = 0;
    // The chosen path, or an empty text when the dialog was cancelled. The save chooser asks
    // before replacing an existing file.
    virtual QString OpenFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog) = 0;
    virtual QString SaveFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog) = 0;
    virtual QString FolderDialog(QWidget* parent, const QString& title, const QString& folder) = 0;
    virtual void Beep() = 0;
    // Shows the dialog modally and returns its result (QDialog::Accepted or Rejected).
    virtual int RunDialog(QDialog& dialog) = 0;

    // Shows the dialog modally over its parent, as RunDialog does, but returns at once, without
    // an event loop of its own: the window goes on painting and its own work (a copy off the UI
    // thread, a timer) goes on, while the user's clicks and keys wait for the dialog.
    // finished(result) runs once, from the dialog's finished signal, and only while context lives:
    // the connection ends with it, so a dialog that outlives its caller calls nothing back (a
    // dialog deleted with its parent sends no finished). The dialog is made with new; the services
    // delete it after finished (deleteLater), so finished may still read it.
    void OpenDialog(QDialog* dialog, const QObject* context, std::function<void(int)> finished);

protected:
    // Puts a dialog of OpenDialog on screen, its finished signal already connected. Services
    // that answer every dialog themselves may leave it to RunDialog: the dialog is run there
    // and finishes with the result it returned, unless it finished there already.
    virtual void ShowOpenedDialog(QDialog& dialog);
};

// True while a dialog of OpenDialog over window (or over one of its dialogs) is up: its
// commands wait for it, as a click on the window does. A dialog run by RunDialog has an event
// loop of its own, which takes every key and click meant for the window until it ends.
bool KeyvaleDialogOpenOver(const QWidget& window);

// The services in use: the installed object, otherwise the production one on Qt's widgets.
TKeyvaleUiServices& KeyvaleUi();
// Installs another services object (tests); null goes back to the production one. The caller
// keeps ownership and must uninstall the object before destroying it.
void SetKeyvaleUiServices(TKeyvaleUiServices* services);

// Short forms of the calls the windows make most.
void ShowMessage(const QString& text); // information box with OK
TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TModalResult defaultAnswer = TModalResult::mrYes);

// Qt's form of a "Description|*.a;*.b|..." filter: "Description (*.a *.b);;...". An existing
// pattern list in brackets at the end of a description is replaced by the one after the "|".
// "*.*" becomes "*": Qt's chooser would hide the names without a dot under it.
QString KeyvaleQtFileFilter(const QString& filter);
