/*
 * Answers each question the program asks (message box, open-file, save-file and folder chooser,
 * modal dialog) from a queue of steps the test lines up beforehand, taking them front first and
 * failing the test when the kind asked does not match. Construction registers the object as the
 * program's UI services and destruction unregisters it. Messages and file dialogs are recorded as
 * they are asked. A step may carry a WhileUp action, run while the question counts as up, after
 * which pending deferred deletions are delivered. TDeleteHold keeps a scripted dialog alive until
 * its script returns.
 */
#include "ScriptedUiServices.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>
#include <utility>

namespace {

// True while a WhileUp action's question runs its own event loop: the deletions asked for go
// through then, as they do for the user, whatever the script holds.
bool gInQuestionLoop = false;

// Keeps a dialog that finished inside its script from being deleted before the script returns:
// a script's waits run the events (deleteLater's among them), and the script still holds the
// dialog by reference. The deletion comes once the script has returned.
class TDeleteHold final : public QObject
{
public:
    explicit TDeleteHold(QDialog& dialog) : FDialog(&dialog) { dialog.installEventFilter(this); }
    ~TDeleteHold() override
    {
        // The QPointer is null once the dialog is destroyed, so there is no filter to remove and
        // nothing to delete.
        if (!FDialog)
            return;
        FDialog->removeEventFilter(this);
        // Only a deletion this filter swallowed is asked for again; the filter is already removed,
        // so the new DeferredDelete goes through.
        if (FHeld)
            FDialog->deleteLater();
    }
    TDeleteHold(const TDeleteHold&) = delete;
    TDeleteHold& operator=(const TDeleteHold&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Lets every other event through, and also the dialog's own deletion while a WhileUp
        // question's loop runs, so that deletion happens at once.
        if (watched != FDialog || event->type() != QEvent::DeferredDelete || gInQuestionLoop)
            return false;
        // Returning true swallows the event; FHeld makes the destructor post the deletion again.
        FHeld = true;
        return true;
    }

private:
    QPointer<QDialog> FDialog;
    bool FHeld = false;
};

// Maps a TKind, cast to int, to its name by position, so the five names must keep the enum's
// order.
const char* KindName(int kind)
{
    static const char* const names[] = {"message box", "open-file chooser", "save-file chooser",
                                        "folder chooser", "modal dialog"};
    return names[kind];
}

} // namespace

TScriptedUiServices::TScriptedUiServices()
{
    SetKeyvaleUiServices(this);
}

TScriptedUiServices::~TScriptedUiServices()
{
    SetKeyvaleUiServices(nullptr);
    // Leftover steps mean the program asked fewer questions than scripted; reports the count and
    // the kind of the first one not used.
    if (!FScript.empty())
        ADD_FAILURE() << FScript.size() << " scripted answer(s) never asked for, the first a "
                      << KindName(static_cast<int>(FScript.front().Kind));
}

TScriptedUiServices& TScriptedUiServices::AnswerMessage(TModalResult answer,
                                                        const QString& expectedText)
{
    // An empty expectedText is not checked against the asked text (see AskMessage).
    FScript.push_back({TKind::Message, answer, expectedText, {}, false, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::AnswerOpenFile(const QString& path)
{
    FScript.push_back({TKind::OpenFile, TModalResult::mrOk, path, {}, false, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::AnswerSaveFile(const QString& path)
{
    FScript.push_back({TKind::SaveFile, TModalResult::mrOk, path, {}, false, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::AnswerFolder(const QString& path)
{
    FScript.push_back({TKind::Folder, TModalResult::mrOk, path, {}, false, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::RunDialog(TDialogScript script)
{
    FScript.push_back({TKind::Dialog, TModalResult::mrOk, {}, std::move(script), false, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::KeepDialogOpen(TDialogScript script)
{
    // Same as RunDialog, but the step's KeepOpen flag leaves the dialog shown after its script,
    // tracked by ShowOpenedDialog.
    FScript.push_back({TKind::Dialog, TModalResult::mrOk, {}, std::move(script), true, {}});
    return *this;
}

TScriptedUiServices& TScriptedUiServices::WhileUp(std::function<void()> action)
{
    // Attaches to the most recently queued step, so it must come right after the Answer or Run
    // call it belongs to.
    if (FScript.empty())
        ADD_FAILURE() << "WhileUp without a scripted question";
    else
        FScript.back().WhileUp = std::move(action);
    return *this;
}

void TScriptedUiServices::ActWhileUp(const TKeyvaleQuestion& question, const TStep& step)
{
    if (!step.WhileUp)
        return;
    // Stands for the question's own window, which the window under it owns.
    const QObject questionWindow(question.Owner());
    // Copied because step may be FCurrent, which a question asked from inside the action
    // overwrites through Next.
    const std::function<void()> action = step.WhileUp;
    action();
    // Saves the outer value so a nested question restores it instead of clearing it.
    const bool outer = std::exchange(gInQuestionLoop, true);
    // Delivers the deletions a real question's event loop would, with TDeleteHold letting them
    // through.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gInQuestionLoop = outer;
}

QStringList TScriptedUiServices::MessageTexts() const
{
    QStringList texts;
    for (const TShownMessage& message : Messages)
        texts << message.Text;
    return texts;
}

const TScriptedUiServices::TStep* TScriptedUiServices::Next(TKind kind, const QString& asked)
{
    // On an empty queue or a kind mismatch the queue is left as it is and null is returned, so the
    // caller answers as if the question was turned down.
    if (FScript.empty()) {
        ADD_FAILURE() << "unexpected " << KindName(static_cast<int>(kind)) << ": "
                      << asked.toStdString();
        return nullptr;
    }
    if (FScript.front().Kind != kind) {
        ADD_FAILURE() << "expected a " << KindName(static_cast<int>(FScript.front().Kind))
                      << ", the program asked a " << KindName(static_cast<int>(kind)) << ": "
                      << asked.toStdString();
        return nullptr;
    }
    // The returned pointer is to FCurrent and stays valid only until the next question.
    FCurrent = std::move(FScript.front());
    FScript.pop_front();
    return &FCurrent;
}

TModalResult TScriptedUiServices::AskMessage(const TKeyvaleQuestion& question, TMsgDlgType type,
                                             const QString& text, TMsgDlgButtons buttons,
                                             TModalResult defaultAnswer)
{
    Messages.push_back({type, text, buttons, defaultAnswer});
    // The turned-down answer for the buttons: mbYesNo gives mrNo, mbYesNoCancel gives mrCancel,
    // any other set gives mrOk.
    const TModalResult refused = buttons == TMsgDlgButtons::mbYesNo         ? TModalResult::mrNo
                                 : buttons == TMsgDlgButtons::mbYesNoCancel ? TModalResult::mrCancel
                                                                            : TModalResult::mrOk;
    const TStep* step = Next(TKind::Message, text);
    if (step == nullptr)
        return refused;
    if (!step->Text.isEmpty()) {
        EXPECT_EQ(text.toStdString(), step->Text.toStdString());
    }
    // mbOK accepts only mrOk, mbYesNo only mrYes or mrNo, and any other set anything except mrOk.
    const bool fits = buttons == TMsgDlgButtons::mbOK      ? step->Answer == TModalResult::mrOk
                      : buttons == TMsgDlgButtons::mbYesNo ? step->Answer == TModalResult::mrYes ||
                                                                 step->Answer == TModalResult::mrNo
                                                           : step->Answer != TModalResult::mrOk;
    EXPECT_TRUE(fits) << "answer does not fit the buttons of: " << text.toStdString();
    // Read before ActWhileUp, whose action may ask further questions that overwrite FCurrent.
    const TModalResult answer = step->Answer;
    ActWhileUp(question, *step);
    return answer;
}

QString TScriptedUiServices::AskOpenFile(const TKeyvaleQuestion& question,
                                         const TKeyvaleFileDialog& dialog)
{
    FileDialogs.push_back(dialog);
    const TStep* step = Next(TKind::OpenFile, dialog.Filter);
    if (step == nullptr)
        return QString();
    const QString path = step->Text;
    ActWhileUp(question, *step);
    return path;
}

QString TScriptedUiServices::AskSaveFile(const TKeyvaleQuestion& question,
                                         const TKeyvaleFileDialog& dialog)
{
    FileDialogs.push_back(dialog);
    const TStep* step = Next(TKind::SaveFile, dialog.Filter);
    if (step == nullptr)
        return QString();
    const QString path = step->Text;
    ActWhileUp(question, *step);
    return path;
}

QString TScriptedUiServices::AskFolder(const TKeyvaleQuestion& question, const QString& title,
                                       const QString& folder)
{
    // The start folder is ignored; the title only labels failure messages.
    Q_UNUSED(folder);
    const TStep* step = Next(TKind::Folder, title);
    if (step == nullptr)
        return QString();
    const QString path = step->Text;
    ActWhileUp(question, *step);
    return path;
}

int TScriptedUiServices::AskDialog(const TKeyvaleQuestion& question, QDialog& dialog)
{
    const TStep* step = Next(TKind::Dialog, dialog.objectName());
    if (step == nullptr)
        return QDialog::Rejected;
    // The script may itself open dialogs, which take further steps: keep this one's script.
    const TDialogScript script = step->Script;
    const TStep current = *step;
    // Starts as Rejected so a dialog its script hides without accepting reports a rejection.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    if (script)
        script(dialog);
    ActWhileUp(question, current);
    // Still shown after script and action: treated as closed by the user.
    if (dialog.isVisible()) {
        dialog.reject(); // left open: the user closed its window
        return QDialog::Rejected;
    }
    return dialog.result();
}

void TScriptedUiServices::ShowOpenedDialog(QDialog& dialog)
{
    // For dialogs shown without waiting for a result; a missing or mismatched step rejects it at
    // once.
    const TStep* step = Next(TKind::Dialog, dialog.objectName());
    if (step == nullptr) {
        dialog.reject();
        return;
    }
    const TDialogScript script = step->Script;
    const bool keepOpen = step->KeepOpen;
    // The script or the deletions it runs may destroy the dialog, so it is checked through this
    // pointer afterwards.
    const QPointer<QDialog> shown(&dialog);
    dialog.setResult(QDialog::Rejected);
    dialog.show(); // modal already, as OpenDialog makes it
    if (script) {
        // Lives only while the script runs; leaving this scope posts again any deletion it
        // swallowed.
        const TDeleteHold hold(dialog);
        script(dialog);
    }
    if (keepOpen) {
        // Not rejected: the dialog stays up, remembered in FOpenDialogs.
        FOpenDialogs.push_back(shown);
        return;
    }
    // Left open: the user closed its window.
    if (QDialog* const left = shown.data(); left != nullptr && !left->isHidden())
        left->reject();
}
