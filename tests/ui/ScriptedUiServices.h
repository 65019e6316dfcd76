#pragma once

#include "TestSupport.h"
#include "support/KeyvaleUiServices.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The user, played from a script. Installed for its lifetime in place of the real dialogs:
// every message box, file chooser and modal dialog takes the next answer from the queue, in
// the order the program asks. A question that is not the next one scripted (or one asked when
// the script is used up) fails the test; so does a scripted answer left unused at the end.
// Every message shown is recorded, and so are the beeps and the file choosers' settings.
class TScriptedUiServices final : public TKeyvaleUiServices
{
public:
    using TDialogScript = std::function<void(QDialog&)>;

    struct TShownMessage
    {
        TMsgDlgType Type;
        QString Text;
        TMsgDlgButtons Buttons;
        TModalResult Default; // the button Return presses
    };

    TScriptedUiServices();
    ~TScriptedUiServices() override;
    TScriptedUiServices(const TScriptedUiServices&) = delete;
    TScriptedUiServices& operator=(const TScriptedUiServices&) = delete;

    // The next message box is answered with the result; with a text, it must show exactly that.
    TScriptedUiServices& AnswerMessage(TModalResult answer = TModalResult::mrOk,
                                       const QString& expectedText = QString());
    // The next open or save chooser returns the path (an empty path: cancelled).
    TScriptedUiServices& AnswerOpenFile(const QString& path);
    TScriptedUiServices& AnswerSaveFile(const QString& path);
    TScriptedUiServices& AnswerFolder(const QString& path);
    // The next modal dialog is shown and handed to the script, which fills its widgets and
    // presses its buttons. A dialog still open after the script counts as cancelled, as when the
    // user closes its window. A dialog of RunDialog is shown without modality; one of OpenDialog
    // is shown modal over its parent, as the user sees it, and its finished goes out from its
    // own signal, as it does for the user.
    TScriptedUiServices& RunDialog(TDialogScript script);
    // The same for a dialog of OpenDialog that the user leaves open after the script: the test
    // goes on while it is up (OpenDialogs) and closes it when it likes.
    TScriptedUiServices& KeepDialogOpen(TDialogScript script = {});
    // While the question (chooser, dialog) of the step scripted last is up, the user does this
    // first, for example presses a button of the window under it through the accessibility bus,
    // which a modal box does not block. The question's own event loop runs meanwhile, as it does
    // for the user: deletions asked for are carried out (deleteLater); the question's window is
    // a child of the window it was asked over, as on screen. The step's answer is given after.
    TScriptedUiServices& WhileUp(std::function<void()> action);
    // The dialogs of KeepDialogOpen, in the order opened; null once deleted.
    const std::vector<QPointer<QDialog>>& OpenDialogs() const { return FOpenDialogs; }

    // What the program showed.
    std::vector<TShownMessage> Messages;
    std::vector<TKeyvaleFileDialog> FileDialogs;
    int Beeps = 0;
    QStringList MessageTexts() const;
    // True when every scripted answer was used.
    bool Done() const { return FScript.empty(); }

    // TKeyvaleUiServices
    void Beep() override { ++Beeps; }

protected:
    TModalResult AskMessage(const TKeyvaleQuestion& question, TMsgDlgType type, const QString& text,
                            TMsgDlgButtons buttons, TModalResult defaultAnswer) override;
    QString AskOpenFile(const TKeyvaleQuestion& question,
                        const TKeyvaleFileDialog& dialog) override;
    QString AskSaveFile(const TKeyvaleQuestion& question,
                        const TKeyvaleFileDialog& dialog) override;
    QString AskFolder(const TKeyvaleQuestion& question, const QString& title,
                      const QString& folder) override;
    int AskDialog(const TKeyvaleQuestion& question, QDialog& dialog) override;
    void ShowOpenedDialog(QDialog& dialog) override;

private:
    enum class TKind
    {
        Message,
        OpenFile,
        SaveFile,
        Folder,
        Dialog
    };
    struct TStep
    {
        TKind Kind;
        TModalResult Answer = TModalResult::mrOk;
        QString Text; // expected message text, or the path to return
        TDialogScript Script;
        bool KeepOpen = false; // a dialog of OpenDialog left open after the script
        std::function<void()> WhileUp;
    };

    // The next step when it is of that kind; otherwise the test fails and null is returned.
    const TStep* Next(TKind kind, const QString& asked);
    // Runs the step's WhileUp, if any, as the user acting while the question is up.
    void ActWhileUp(const TKeyvaleQuestion& question, const TStep& step);

    std::deque<TStep> FScript;
    TStep FCurrent;
    std::vector<QPointer<QDialog>> FOpenDialogs;
};
