// The multiple-password generator dialog.

#include "FileModeSupport.h"
#include "PasswordStrengthUtils.h"
#include "ScriptedUiServices.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleGeneratePWMultiForm.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The short-password note, matched exactly by MessageShows.
const QString kNote =
    QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!");
// The message expected for every unwritable place in
// UnwritablePlacesReportAnErrorAndKeepTheDialogOpen.
const QString kSaveError = QStringLiteral("Error Saving File, please check the filename.");

// Every line of the list has the shape the sliders ask for.
void ExpectPasswordLines(const QByteArray& list, int count, int letters, int digits, int symbols)
{
    // Every line must end with a newline, the last one too; dropping that one final newline before
    // splitting keeps an empty last element out, so "ab\ncd\n" gives the two lines "ab" and "cd".
    ASSERT_TRUE(list.endsWith('\n'));
    const QList<QByteArray> lines = list.left(list.size() - 1).split('\n');
    ASSERT_EQ(lines.size(), count);
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        // Symbols are not counted directly: they are whatever is left once letters and digits
        // match, so for 6, 1, 1 a line is 8 long with 6 letters, 1 digit and 1 other character.
        ASSERT_EQ(line.size(), letters + digits + symbols);
        int seenLetters = 0;
        int seenDigits = 0;
        // The list arrives as bytes through toLatin1, so a character outside Latin-1 becomes '?'
        // and counts as neither letter nor digit.
        for (const char c : line) {
            seenLetters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
            seenDigits += c >= '0' && c <= '9' ? 1 : 0;
        }
        EXPECT_EQ(seenLetters, letters);
        EXPECT_EQ(seenDigits, digits);
    }
}

} // namespace

// Each test gets a fresh scripted services object and dialog; user is built before the dialog and
// destroyed after it.
class GeneratorMultiDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { dialog.show(); }

    // A message counts as shown only when both the text label and its image are visible and the
    // text matches exactly.
    bool MessageShows(const QString& text) const
    {
        return !Child<QLabel>(dialog, "lblMessage")->isHidden() &&
               !Child<QLabel>(dialog, "imgMessage")->isHidden() &&
               Child<QLabel>(dialog, "lblMessage")->text() == text;
    }

    // Leaves the dialog in text-file mode with typedPath as the name the OK button will use.
    void ChooseFile(const QString& typedPath)
    {
        Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);
        Child<QLineEdit>(dialog, "txtTextFile")->setText(typedPath);
        // A typed name counts once the output option is chosen again.
        Child<QRadioButton>(dialog, "optClipboard")->setChecked(true);
        Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);
    }

    TScriptedUiServices user;
    TfrmKeyvaleGeneratePWMulti dialog;
};

TEST_F(GeneratorMultiDialogTest, StartValuesGiveOneEightCharacterPasswordOnTheClipboard)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Generate Multiple Passwords"));
    // The start values are a count of 1, mixed case and clipboard output, with the file name box
    // and Browse disabled until a file is chosen.
    EXPECT_EQ(Child<QSpinBox>(dialog, "spinCount")->value(), 1);
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optBoth")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(dialog, "optClipboard")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "txtTextFile")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnBrowse")->isEnabled());
    EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "memoClipboard")->isHidden());
    EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
    EXPECT_EQ(Child<QLabel>(dialog, "lblCharCount")->text(), QStringLiteral("6"));

    Child<QPushButton>(dialog, "btnOk")->click();
    // The copied data carries a "x-kde-passwordManagerHint" entry set to "secret" alongside the
    // plain text list.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ExpectPasswordLines(data->text().toLatin1(), 1, 6, 1, 1);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_TRUE(
        MessageShows(QStringLiteral("The password list has been copied to the clipboard.")));
    EXPECT_TRUE(dialog.isVisible()); // stays open for another list
    // The list goes to the clipboard without passing through the hidden memo, which stays empty.
    EXPECT_TRUE(Child<QPlainTextEdit>(dialog, "memoClipboard")->toPlainText().isEmpty());

    // Running the timer's slot directly clears the copy message at once and stops the timer.
    dialog.timerClearMsgTimer(); // five seconds later
    EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
    EXPECT_FALSE(Child<QTimer>(dialog, "timerClearMsg")->isActive());
}

TEST_F(GeneratorMultiDialogTest, CountAndSlidersShapeEveryLine)
{
    // One generated list: how many passwords, the three slider values and which case option to
    // check.
    struct TCase
    {
        int Count, Letters, Digits, Symbols;
        QRadioButton* LetterCase;
    };
    // The cases reach the count's upper bound of 1000, a 70-character shape, zero letters while
    // one symbol keeps the minimum at 0, and a lone letter with no digits or symbols.
    const TCase cases[] = {
        {1000, 6, 1, 1, Child<QRadioButton>(dialog, "optBoth")},
        {3, 50, 10, 10, Child<QRadioButton>(dialog, "optUpper")},
        {5, 0, 0, 1, Child<QRadioButton>(dialog, "optLower")},
        {2, 1, 0, 0, Child<QRadioButton>(dialog, "optLower")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Count);
        c.LetterCase->setChecked(true);
        // Digits and symbols first: the letters' minimum follows them.
        Child<QSlider>(dialog, "trkNumbers")->setValue(c.Digits);
        Child<QSlider>(dialog, "trkSymbols")->setValue(c.Symbols);
        // For the third case, letters can go to 0 only because symbols was already set to 1 just
        // above.
        Child<QSlider>(dialog, "trkChars")->setValue(c.Letters);
        Child<QSpinBox>(dialog, "spinCount")->setValue(c.Count);
        Child<QPushButton>(dialog, "btnOk")->click();
        // The clipboard holds the whole list, one password per line, so ExpectPasswordLines checks
        // every one.
        const QString list = QGuiApplication::clipboard()->text();
        ExpectPasswordLines(list.toLatin1(), c.Count, c.Letters, c.Digits, c.Symbols);
        // Mixed case gets no case check, since a list with both cases equals neither toUpper nor
        // toLower.
        if (c.LetterCase == Child<QRadioButton>(dialog, "optUpper")) {
            EXPECT_EQ(list, list.toUpper());
        } else if (c.LetterCase == Child<QRadioButton>(dialog, "optLower")) {
            EXPECT_EQ(list, list.toLower());
        }
    }
}

// QSpinBox clamps to its range, so the count can't go below 1 or above 1000.
TEST_F(GeneratorMultiDialogTest, CountStaysWithinOneToAThousand)
{
    Child<QSpinBox>(dialog, "spinCount")->setValue(0);
    EXPECT_EQ(Child<QSpinBox>(dialog, "spinCount")->value(), 1);
    Child<QSpinBox>(dialog, "spinCount")->setValue(1001);
    EXPECT_EQ(Child<QSpinBox>(dialog, "spinCount")->value(), 1000);
}

TEST_F(GeneratorMultiDialogTest, LettersCannotReachZeroWithoutDigitsOrSymbolsAndShortListsAreNoted)
{
    // With digits at 0 a password is 6 + 0 + 1 = 7 characters, so the note appears at once.
    Child<QSlider>(dialog, "trkNumbers")->setValue(0);
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->minimum(), 0);
    EXPECT_EQ(Child<QLabel>(dialog, "lblNumberCount")->text(), QStringLiteral("0"));
    EXPECT_TRUE(MessageShows(kNote));
    Child<QSlider>(dialog, "trkSymbols")->setValue(0);
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->minimum(), 1);
    Child<QSlider>(dialog, "trkChars")->setValue(0);
    EXPECT_EQ(Child<QSlider>(dialog, "trkChars")->value(), 1);
    EXPECT_EQ(Child<QLabel>(dialog, "lblCharCount")->text(), QStringLiteral("1"));

    // 8 letters alone make 8 characters, which clears the note; 7 brings it back, and a case
    // change alone does not remove it.
    Child<QSlider>(dialog, "trkChars")->setValue(8);
    EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
    Child<QSlider>(dialog, "trkChars")->setValue(7);
    Child<QRadioButton>(dialog, "optUpper")->setChecked(true);
    EXPECT_TRUE(MessageShows(kNote));
}

// The strength meter rates one sample of the chosen shape, so bar width, label text, colour and
// label position must all agree on one score.
TEST_F(GeneratorMultiDialogTest, StrengthRatesASampleOfTheChosenShape)
{
    const auto expectConsistent = [this] {
        // The score is read back from the bar, whose width is the score plus 15 pixels; the label
        // reads "band (score)".
        const int score = Child<QFrame>(dialog, "recPWStrength")->width() - 15;
        QString band;
        PassphraseInfoScoreStr(score, band);
        EXPECT_EQ(Child<QLabel>(dialog, "lblPWStrength")->text(),
                  band + QStringLiteral(" (") + QString::number(score) + QLatin1Char(')'));
        EXPECT_EQ(Child<QFrame>(dialog, "recPWStrength")->property("FillColor").value<QColor>(),
                  QColor::fromRgba(PassphraseGetScoreColor(score)));
        EXPECT_EQ(Child<QLabel>(dialog, "lblPWStrength")->x(),
                  Child<QFrame>(dialog, "recPWStrength")->x() +
                      Child<QFrame>(dialog, "recPWStrength")->width() + 8);
        return score;
    };
    // The start shape of 6 letters, 1 digit and 1 symbol is checked for agreement too.
    expectConsistent();

    // One upper-case letter rates the same whichever letter it is.
    Child<QSlider>(dialog, "trkNumbers")->setValue(0);
    Child<QSlider>(dialog, "trkSymbols")->setValue(0);
    Child<QSlider>(dialog, "trkChars")->setValue(1);
    Child<QRadioButton>(dialog, "optUpper")->setChecked(true);
    // With only one upper-case letter, the meter's score must equal the score of "Q", whichever
    // letter was drawn.
    EXPECT_EQ(expectConsistent(), PassphraseScore(QStringLiteral("Q")));

    Child<QSlider>(dialog, "trkNumbers")->setValue(10);
    Child<QSlider>(dialog, "trkSymbols")->setValue(10);
    Child<QSlider>(dialog, "trkChars")->setValue(50);
    Child<QRadioButton>(dialog, "optBoth")->setChecked(true);
    // A 70-character mixed sample of 50 letters, 10 digits and 10 symbols must score at least 80.
    EXPECT_GE(expectConsistent(), 80);
}

TEST_F(GeneratorMultiDialogTest, TextFileNeedsANameBeforeGenerating)
{
    Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);
    EXPECT_TRUE(Child<QLineEdit>(dialog, "txtTextFile")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnBrowse")->isEnabled());
    // Choosing text-file output with no name yet disables OK.
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isEnabled());

    // Typing alone does not enable it; choosing the option again does.
    Child<QLineEdit>(dialog, "txtTextFile")->setText(QStringLiteral("   "));
    // The slot is called directly because the button is disabled; a name of only spaces is refused
    // with a message, and nothing is generated.
    dialog.btnOkClick();
    EXPECT_TRUE(MessageShows(QStringLiteral("Please enter a file name.")));
    Child<QLineEdit>(dialog, "txtTextFile")
        ->setText(MakeTestFolder() + QStringLiteral("/list.txt"));
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isEnabled());
    // Switching to the clipboard re-enables OK and disables the name box; switching back to the
    // file keeps OK enabled, now that a name is typed.
    Child<QRadioButton>(dialog, "optClipboard")->setChecked(true);
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "txtTextFile")->isEnabled());
    Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isEnabled());
}

TEST_F(GeneratorMultiDialogTest, ListIsSavedPrivatelyOnePasswordALineWithoutMark)
{
    // Each umask from TestUmasks is set for one pass only, and the file must still come out as
    // 0600, so its mode does not follow the process umask.
    for (const mode_t mask : TestUmasks) {
        const TUmaskScope umaskScope(mask);
        const QString folder = MakeTestFolder();
        const QString path = folder + QStringLiteral("/list.txt");
        ChooseFile(path);
        Child<QSpinBox>(dialog, "spinCount")->setValue(25);
        Child<QPushButton>(dialog, "btnOk")->click();
        const QByteArray written = ReadWholeFile(path);
        ExpectPasswordLines(written, 25, 6, 1, 1);
        // The file must not start with a UTF-8 byte order mark.
        EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(OctalMode(FileMode(path)), OctalMode(0600));
        // Nothing but the list is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("list.txt")});
        // A successful save shows no message.
        EXPECT_TRUE(Child<QLabel>(dialog, "lblMessage")->isHidden());
    }
}

TEST_F(GeneratorMultiDialogTest, AnExistingTypedFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString path = MakeTestFolder() + QStringLiteral("/kept.txt");
    // The exact question text, path first, that the scripted answers below must match.
    const QString question = path + QStringLiteral(" already exists.\nDo you want to replace it?");
    WriteWholeFile(path, QByteArray("the user's own text\n"));
    ChooseFile(path);

    // Answering No must leave the user's text byte for byte as it was.
    user.AnswerMessage(TModalResult::mrNo, question);
    Child<QPushButton>(dialog, "btnOk")->click();
    EXPECT_EQ(ReadWholeFile(path), QByteArray("the user's own text\n"));

    // Answering Yes replaces the text with one password line and gives the file mode 0600; Done
    // confirms both scripted answers were used.
    user.AnswerMessage(TModalResult::mrYes, question);
    Child<QPushButton>(dialog, "btnOk")->click();
    ExpectPasswordLines(ReadWholeFile(path), 1, 6, 1, 1);
    EXPECT_EQ(OctalMode(FileMode(path)), OctalMode(0600));
    EXPECT_TRUE(user.Done());
}

TEST_F(GeneratorMultiDialogTest, UnwritablePlacesReportAnErrorAndKeepTheDialogOpen)
{
    const QString folder = MakeTestFolder();
    // A file in a missing folder, a bare relative name and an existing folder; each must fail the
    // save.
    const QString cases[] = {
        folder + QStringLiteral("/missing/list.txt"), QStringLiteral("relative-list.txt"),
        folder, // a folder, not a file
    };
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        // An existing folder first raises the replace question, so it is answered Yes to reach the
        // write itself.
        if (QFileInfo(path).isDir())
            user.AnswerMessage(TModalResult::mrYes);
        ChooseFile(path);
        Child<QPushButton>(dialog, "btnOk")->click();
        EXPECT_TRUE(MessageShows(kSaveError));
        EXPECT_TRUE(dialog.isVisible());
        // The error keeps its timer running; clearing it here starts the next case with no message
        // showing.
        EXPECT_TRUE(Child<QTimer>(dialog, "timerClearMsg")->isActive());
        dialog.timerClearMsgTimer();
    }
    // The relative name must not have created a file in the working folder.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("relative-list.txt"))));
    EXPECT_TRUE(user.Done());
}

TEST_F(GeneratorMultiDialogTest, BrowseProposesPasswordsTxtAndAChosenFileIsNotAskedAboutAgain)
{
    const QString path = MakeTestFolder() + QStringLiteral("/chosen.txt");
    WriteWholeFile(path, QByteArray("old"));
    Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);

    // An empty answer cancels the chooser, so the name box stays empty and OK stays disabled.
    user.AnswerSaveFile(QString()); // cancelled: nothing changes
    Child<QPushButton>(dialog, "btnBrowse")->click();
    EXPECT_TRUE(Child<QLineEdit>(dialog, "txtTextFile")->text().isEmpty());
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnOk")->isEnabled());

    user.AnswerSaveFile(path);
    Child<QPushButton>(dialog, "btnBrowse")->click();
    // Both Browse clicks opened a chooser; the first one shows what the dialog proposes:
    // Passwords.txt, the txt extension, the Documents folder and a text-or-all filter.
    ASSERT_EQ(user.FileDialogs.size(), 2u);
    const TKeyvaleFileDialog& asked = user.FileDialogs.front();
    EXPECT_EQ(asked.FileName, QStringLiteral("Passwords.txt"));
    EXPECT_EQ(asked.DefaultExt, QStringLiteral("txt"));
    EXPECT_EQ(asked.InitialDir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(KeyvaleQtFileFilter(asked.Filter),
              QStringLiteral("Text Files (*.txt);;All Files (*)"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtTextFile")->text(), path);
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isEnabled());

    Child<QPushButton>(dialog, "btnOk")->click(); // the chooser already asked about replacing it
    ExpectPasswordLines(ReadWholeFile(path), 1, 6, 1, 1);
    EXPECT_TRUE(user.Done());
}

// Cancel must hide the dialog with a Rejected result, checked from inside the script while the
// dialog is still on hand.
TEST(GeneratorMultiShowRoutine, CancelClosesTheDialog)
{
    TScriptedUiServices user;
    bool closed = false;
    user.RunDialog([&closed](QDialog& dialog) {
        Child<QPushButton>(dialog, "btnCancel")->click();
        closed = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
    });
    ShowKeyvaleGeneratePWMultiDialog(nullptr);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(user.Done());
}
