// The password generator dialog.

#include "PasswordStrengthUtils.h"
#include "ScriptedUiServices.h"
#include "dialogs/KeyvaleGeneratePWForm.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Adds one for each character the predicate accepts, so "ab1" with IsLetter gives 2, and empty
// text gives 0.
int Count(const QString& text, bool (*test)(QChar))
{
    int count = 0;
    for (const QChar c : text)
        count += test(c) ? 1 : 0;
    return count;
}

// Only the ASCII letters a to z and A to Z count, so an accented or other Unicode letter in a
// generated password would lower the letter count and fail the checks.
bool IsLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Only ASCII '0' to '9' count as digits here.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// NoteShown compares the label against this text character for character, so any change to the
// dialog's wording must be made here too.
const QString kNote =
    QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!");

} // namespace

// Each test gets a fresh scripted services object and a fresh dialog; user is declared first, so
// it is built before the dialog and destroyed after it.
class GeneratorDialogTest : public ::testing::Test
{
protected:
    // Showing the dialog first means the isHidden checks below report the dialog's own hide and
    // show calls on a window that is on screen.
    void SetUp() override { dialog.show(); }

    // Both conditions are needed: the label must be visible, and it must carry the note rather
    // than some other text, such as a copy message, that shares the same label.
    bool NoteShown() const
    {
        return !Child<QLabel>(dialog, "lblMessage")->isHidden() &&
               Child<QLabel>(dialog, "lblMessage")->text() == kNote;
    }

    TScriptedUiServices user;
    TfrmKeyvaleGeneratePW dialog;
};

TEST_F(GeneratorDialogTest, OpensWithAnEightCharacterPasswordAndNoNote)
{
    // The start values are 6 letters, 1 digit and 1 symbol, so 8 characters; 6 + 1 = 7 leaves one
    // character that is neither letter nor digit.
    const QString password = Child<QLineEdit>(dialog, "txtPassword")->text();
    ASSERT_EQ(password.size(), 8);
    EXPECT_EQ(Count(password, IsLetter), 6);
    EXPECT_EQ(Count(password, IsDigit), 1);
    EXPECT_EQ(Child<QLabel>(dialog, "lblCharCount")->text(), QStringLiteral("6"));
    EXPECT_EQ(Child<QLabel>(dialog, "lblNumberCount")->text(), QStringLiteral("1"));
    EXPECT_EQ(Child<QLabel>(dialog, "lblSymbolCount")->text(), QStringLiteral("1"));
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optBoth")->isChecked());
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnCopy")->isEnabled());
    EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Generate Password"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtPassword")->maxLength(), 255);
}

// The letters slider's minimum follows the other two sliders: it may be 0 only while digits or
// symbols still add a character.
TEST_F(GeneratorDialogTest, LettersCannotReachZeroWithoutDigitsOrSymbols)
{
    Child<QSlider>(dialog, "trkNumbers")->setValue(0);
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->minimum(), 0); // symbols still 1
    Child<QSlider>(dialog, "trkSymbols")->setValue(0);
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->minimum(), 1);
    Child<QSlider>(dialog, "trkChars")->setValue(0);
    // QSlider clamps setValue to its range, so asking for 0 against a minimum of 1 leaves 1 and
    // the password never becomes empty.
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->value(), 1);
    EXPECT_FALSE(Child<QLineEdit>(dialog, "txtPassword")->text().isEmpty());
}

TEST_F(GeneratorDialogTest, EachChangeRegeneratesInTheChosenCase)
{
    Child<QRadioButton>(dialog, "optUpper")->setChecked(true);
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtPassword")->text(),
              Child<QLineEdit>(dialog, "txtPassword")->text().toUpper());
    Child<QRadioButton>(dialog, "optLower")->setChecked(true);
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtPassword")->text(),
              Child<QLineEdit>(dialog, "txtPassword")->text().toLower());
    // 20 letters + 1 digit + 1 symbol gives a 22-character password, regenerated by the slider
    // change alone.
    Child<QSlider>(dialog, "trkChars")->setValue(20);
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtPassword")->text().size(), 22);
    EXPECT_EQ(Child<QLabel>(dialog, "lblCharCount")->text(), QStringLiteral("20"));
}

TEST_F(GeneratorDialogTest, ShortPasswordsCarryANoteWhichACopyMessageReplacesForAWhile)
{
    // 5 letters + 1 digit + 1 symbol = 7 characters, below 8, so the note appears; the case change
    // keeps the length at 7, so the note stays.
    Child<QSlider>(dialog, "trkChars")->setValue(5);
    EXPECT_TRUE(NoteShown());
    Child<QRadioButton>(dialog, "optUpper")->setChecked(true);
    EXPECT_TRUE(NoteShown());

    Child<QPushButton>(dialog, "btnCopy")->click();
    const QString password = Child<QLineEdit>(dialog, "txtPassword")->text();
    EXPECT_EQ(Child<QLabel>(dialog, "lblMessage")->text(),
              QLatin1Char('"') + password + QStringLiteral("\" has been copied to the clipboard"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
    EXPECT_TRUE(Child<QTimer>(dialog, "timerClearMsg")->isActive());
    EXPECT_EQ(Child<QTimer>(dialog, "timerClearMsg")->interval(), 5000);

    // Calling the timer's slot directly runs the timeout at once; afterwards the timer must be
    // stopped and the note restored, since the password is still 7 long.
    dialog.timerClearMsgTimer(); // five seconds later
    EXPECT_FALSE(Child<QTimer>(dialog, "timerClearMsg")->isActive());
    EXPECT_TRUE(NoteShown());

    // 6 + 1 + 1 = 8 characters is no longer short, so the label is hidden rather than just
    // emptied.
    Child<QSlider>(dialog, "trkChars")->setValue(6);
    EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
}

TEST_F(GeneratorDialogTest, TypedPasswordUpdatesTheMeterAndCopyButton)
{
    // With an empty password there is nothing to copy, so the Copy button must be disabled.
    Child<QLineEdit>(dialog, "txtPassword")->clear();
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnCopy")->isEnabled());
    const QString typed = QStringLiteral("Correct-Horse-7");
    Child<QLineEdit>(dialog, "txtPassword")->setText(typed);
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnCopy")->isEnabled());
    // The bar's width is the score plus a fixed 15 pixels, and the strength label sits 8 pixels to
    // the right of the bar's end.
    EXPECT_EQ(Child<QFrame>(dialog, "recPWStrength")->width(), PassphraseScore(typed) + 15);
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    PassphraseInfoGetAll(typed, strengthClass, text, score, colour, true);
    EXPECT_EQ(Child<QLabel>(dialog, "lblPWStrength")->text(), text);
    EXPECT_EQ(Child<QFrame>(dialog, "recPWStrength")->property("FillColor").value<QColor>(),
              QColor::fromRgba(colour));
    EXPECT_EQ(Child<QLabel>(dialog, "lblPWStrength")->x(),
              Child<QFrame>(dialog, "recPWStrength")->x() +
                  Child<QFrame>(dialog, "recPWStrength")->width() + 8);
}

// The third argument decides the mode: false shows OK, while true hides it, so only OK writes the
// typed text back into password, and Cancel or the close box leave it untouched.
TEST(GeneratorShowRoutine, ReturnsThePasswordOnlyWhenUsed)
{
    TScriptedUiServices user;
    QString password = QStringLiteral("unchanged");

    // RunDialog is called before ShowGeneratePWDialog, so its script is in place when the modal
    // dialog opens and can type and click inside it.
    user.RunDialog([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Typed-By-Hand1"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    EXPECT_TRUE(ShowGeneratePWDialog(nullptr, password, false));
    EXPECT_EQ(password, QStringLiteral("Typed-By-Hand1"));

    password = QStringLiteral("unchanged");
    user.RunDialog([](QDialog& dialog) { Child<QPushButton>(dialog, "btnCancel")->click(); });
    EXPECT_FALSE(ShowGeneratePWDialog(nullptr, password, false));
    EXPECT_EQ(password, QStringLiteral("unchanged"));

    user.RunDialog([](QDialog& dialog) {
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isHidden());
        dialog.close(); // copy only: the window's close box is the way out
    });
    EXPECT_FALSE(ShowGeneratePWDialog(nullptr, password, true));
    EXPECT_EQ(password, QStringLiteral("unchanged"));
}
