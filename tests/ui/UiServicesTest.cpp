// The seam through which the windows ask the user: Qt's filter form, and the scripted user
// that the window tests rely on to catch unexpected questions.

#include "ScriptedUiServices.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

// A filter is a list of "description|patterns" pairs. Each pair becomes "description (patterns)",
// with ';' between patterns turned into spaces, and pairs are joined by ";;". For example
// "Text|*.txt;*.csv" gives "Text (*.txt *.csv)". A description that already ends in parentheses
// has them replaced by the patterns, and "*.*" becomes "*". An empty filter stays empty.
TEST(UiServices, FileFiltersBecomeQtFilters)
{
    struct Case
    {
        QString filter, expected;
    };
    const Case cases[] = {
        {QStringLiteral("KeyVale Database Files (*.kvd)|*.kvd"),
         QStringLiteral("KeyVale Database Files (*.kvd)")},
        {QStringLiteral("KeyVale Database Files (*.kvd, *.jxm)|*.kvd;*.jxm"),
         QStringLiteral("KeyVale Database Files (*.kvd *.jxm)")},
        {QStringLiteral("All Files (*.*)|*.*|Text|*.txt;*.csv"),
         QStringLiteral("All Files (*);;Text (*.txt *.csv)")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        EXPECT_EQ(KeyvaleQtFileFilter(c.filter), c.expected);
    }
}

TEST(UiServices, ScriptedUserAnswersInOrderAndRecordsWhatWasShown)
{
    TScriptedUiServices user;
    // Answers are queued in the order the program is expected to ask. The message answer also
    // carries the text the program must show.
    user.AnswerMessage(TModalResult::mrYes, QStringLiteral("Sure?"))
        .AnswerOpenFile(QStringLiteral("/v/a.kvd"));
    EXPECT_EQ(
        MessageDlg(QStringLiteral("Sure?"), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo),
        TModalResult::mrYes);
    TKeyvaleFileDialog dialog;
    dialog.Filter = QStringLiteral("x|*.kvd");
    EXPECT_EQ(KeyvaleUi().OpenFileDialog(nullptr, dialog), QStringLiteral("/v/a.kvd"));
    KeyvaleUi().Beep();
    // Besides answering, the scripted user records each message text, chooser and beep, for the
    // test to inspect afterwards.
    EXPECT_EQ(user.MessageTexts(), QStringList{QStringLiteral("Sure?")});
    EXPECT_EQ(user.FileDialogs.size(), 1u);
    EXPECT_EQ(user.Beeps, 1);
    // Done() is true once every queued answer has been used.
    EXPECT_TRUE(user.Done());
}

TEST(UiServices, ScriptedUserFailsTheTestOnUnexpectedQuestions)
{
    TScriptedUiServices user;
    TModalResult answer = TModalResult::mrYes;
    // A message with no scripted answer is reported as a non-fatal test failure naming its text,
    // and the call still returns a value.
    EXPECT_NONFATAL_FAILURE(answer =
                                MessageDlg(QStringLiteral("Delete?"), TMsgDlgType::mtConfirmation,
                                           TMsgDlgButtons::mbYesNo),
                            "unexpected message box: Delete?");
    // A No keeps an unscripted question from confirming an action.
    EXPECT_EQ(answer, TModalResult::mrNo); // never a silent Yes

    user.AnswerSaveFile(QStringLiteral("/v/b.kvd"));
    // Asking the wrong kind of chooser fails the test and leaves the queued save answer unused,
    // which the next line then takes.
    EXPECT_NONFATAL_FAILURE(KeyvaleUi().OpenFileDialog(nullptr, {}),
                            "expected a save-file chooser, the program asked a open-file chooser");
    EXPECT_EQ(KeyvaleUi().SaveFileDialog(nullptr, {}), QStringLiteral("/v/b.kvd"));
}
