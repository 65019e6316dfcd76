#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QEvent;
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

// One question in progress: a message box, a chooser or a dialog run to its end, asked over a
// widget (its owner) from inside a handler of the owner's window. The handler waits for the
// answer, so its window must outlive the question: while the question is up, the deletion of
// the owner's window and of every window under it is held back until the question is over, and
// once the owner or one of those windows goes off screen (its Cancel or close box pressed
// through the accessibility bus, which a modal box does not block), the question is withdrawn:
// its own window is closed and the handler gets the refusal (No, Cancel, OK, no file), so that
// it goes on, if at all, as for a question the user turned down.
class TKeyvaleQuestion final : public QObject
{
public:
    // owner null: the topmost modal dialog, else the active window.
    explicit TKeyvaleQuestion(QWidget* owner);
    ~TKeyvaleQuestion() override;
    TKeyvaleQuestion(const TKeyvaleQuestion&) = delete;
    TKeyvaleQuestion& operator=(const TKeyvaleQuestion&) = delete;

    QWidget* Owner() const { return FOwner; }
    bool Withdrawn() const { return FWithdrawn; }
    // What closes the question's own window when it is withdrawn.
    void OnWithdrawn(std::function<void()> close) const { FClose = std::move(close); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Withdraw();

    QWidget* FOwner;
    std::vector<QPointer<QWidget>> FWatched; // the owner and the windows under it
    std::vector<QPointer<QObject>> FHeldDeletions;
    mutable std::function<void()> FClose;
    bool FWithdrawn = false;
};

class TKeyvaleUiServices
{
public:
    virtual ~TKeyvaleUiServices() = default;

    // Each of the questions below is asked over parent (null: the topmost modal dialog, else the
    // active window) and ends with it (see TKeyvaleQuestion).

    // defaultAnswer is the button Return presses: Yes for most questions, No where yes
    // cannot be undone; a box with OK only ignores it.
    TModalResult MessageDlg(QWidget* parent, TMsgDlgType type, const QString& text,
                            TMsgDlgButtons buttons, TModalResult defaultAnswer);
    // The chosen path, or an empty text when the dialog was cancelled. The save chooser asks
    // before replacing an existing file.
    QString OpenFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog);
    QString SaveFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog);
    QString FolderDialog(QWidget* parent, const QString& title, const QString& folder);
    virtual void Beep() = 0;
    // Shows the dialog modally and returns its result (QDialog::Accepted or Rejected); the
    // dialog is a question over its parent.
    int RunDialog(QDialog& dialog);

    // Shows the dialog modally over its parent, as RunDialog does, but returns at once, without
    // an event loop of its own: the window goes on painting and its own work (a copy off the UI
    // thread, a timer) goes on, while the user's clicks and keys wait for the dialog.
    // finished(result) runs once, from the dialog's finished signal, and only while context lives:
    // the connection ends with it, so a dialog that outlives its caller calls nothing back (a
    // dialog deleted with its parent sends no finished). The dialog is made with new; the services
    // delete it after finished (deleteLater), so finished may still read it.
    void OpenDialog(QDialog* dialog, const QObject* context, std::function<void(int)> finished);

protected:
    // The questions themselves, asked over question.Owner(); a question's own window is closed
    // through question.OnWithdrawn. The answer of a withdrawn question is not read.
    virtual TModalResult AskMessage(const TKeyvaleQuestion& question, TMsgDlgType type,
                                    const QString& text, TMsgDlgButtons buttons,
                                    TModalResult defaultAnswer) = 0;
    virtual QString AskOpenFile(const TKeyvaleQuestion& question,
                                const TKeyvaleFileDialog& dialog) = 0;
    virtual QString AskSaveFile(const TKeyvaleQuestion& question,
                                const TKeyvaleFileDialog& dialog) = 0;
    virtual QString AskFolder(const TKeyvaleQuestion& question, const QString& title,
                              const QString& folder) = 0;
    virtual int AskDialog(const TKeyvaleQuestion& question, QDialog& dialog) = 0;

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
// The same, asked over a window or widget of the caller's (a dialog from its own handlers), so
// that it ends when that goes.
void ShowMessage(QWidget* parent, const QString& text);
TModalResult MessageDlg(QWidget* parent, const QString& text, TMsgDlgType type,
                        TMsgDlgButtons buttons, TModalResult defaultAnswer = TModalResult::mrYes);

// Qt's form of a "Description|*.a;*.b|..." filter: "Description (*.a *.b);;...". An existing
// pattern list in brackets at the end of a description is replaced by the one after the "|".
// "*.*" becomes "*": Qt's chooser would hide the names without a dot under it.
QString KeyvaleQtFileFilter(const QString& filter);
