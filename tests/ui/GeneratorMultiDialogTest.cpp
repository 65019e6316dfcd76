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

const QString kNote =
    QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!");
const QString kSaveError = QStringLiteral("Error Saving File, please check the filename.");

// Every line of the list has the shape the sliders ask for.
void ExpectPasswordLines(const QByteArray& list, int count, int letters, int digits, int symbols)
{
    ASSERT_TRUE(list.endsWith('\n'));
    const QList<QByteArray> lines = list.left(list.size() - 1).split('\n');
    ASSERT_EQ(lines.size(), count);
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_EQ(line.size(), letters + digits + symbols);
        int seenLetters = 0;
        int seenDigits = 0;
        for (const char c : line) {
            seenLetters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
            seenDigits += c >= '0' && c <= '9' ? 1 : 0;
        }
        EXPECT_EQ(seenLetters, letters);
        EXPECT_EQ(seenDigits, digits);
    }
}

} // namespace

class GeneratorMultiDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { dialog.show(); }

    bool MessageShows(const QString& text) const
    {
        return !dialog.lblMessage->isHidden() && !dialog.imgMessage->isHidden() &&
               dialog.lblMessage->text() == text;
    }

    void ChooseFile(const QString& typedPath)
    {
        dialog.optTextFile->setChecked(true);
        dialog.txtTextFile->setText(typedPath);
        // A typed name counts once the output option is chosen again.
        dialog.optClipboard->setChecked(true);
        dialog.optTextFile->setChecked(true);
    }

    TScriptedUiServices user;
    TfrmKeyvaleGeneratePWMulti dialog;
};

TEST_F(GeneratorMultiDialogTest, StartValuesGiveOneEightCharacterPasswordOnTheClipboard)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Generate Multiple Passwords"));
    EXPECT_EQ(dialog.spinCount->value(), 1);
    EXPECT_TRUE(dialog.optBoth->isChecked());
    EXPECT_TRUE(dialog.optClipboard->isChecked());
    EXPECT_FALSE(dialog.txtTextFile->isEnabled());
    EXPECT_FALSE(dialog.btnBrowse->isEnabled());
    EXPECT_TRUE(dialog.memoClipboard->isHidden());
    EXPECT_TRUE(dialog.lblMessage->isHidden());
    EXPECT_EQ(dialog.lblCharCount->text(), QStringLiteral("6"));

    dialog.btnOk->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ExpectPasswordLines(data->text().toLatin1(), 1, 6, 1, 1);
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_TRUE(
        MessageShows(QStringLiteral("The password list has been copied to the clipboard.")));
    EXPECT_TRUE(dialog.isVisible()); // stays open for another list
    EXPECT_TRUE(dialog.memoClipboard->toPlainText().isEmpty());

    dialog.timerClearMsgTimer(); // five seconds later
    EXPECT_TRUE(dialog.lblMessage->isHidden());
    EXPECT_FALSE(dialog.timerClearMsg->isActive());
}

TEST_F(GeneratorMultiDialogTest, CountAndSlidersShapeEveryLine)
{
    struct TCase
    {
        int Count, Letters, Digits, Symbols;
        QRadioButton* LetterCase;
    };
    const TCase cases[] = {
        {1000, 6, 1, 1, dialog.optBoth},
        {3, 50, 10, 10, dialog.optUpper},
        {5, 0, 0, 1, dialog.optLower},
        {2, 1, 0, 0, dialog.optLower},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Count);
        c.LetterCase->setChecked(true);
        // Digits and symbols first: the letters' minimum follows them.
        dialog.trkNumbers->setValue(c.Digits);
        dialog.trkSymbols->setValue(c.Symbols);
        dialog.trkChars->setValue(c.Letters);
        dialog.spinCount->setValue(c.Count);
        dialog.btnOk->click();
        const QString list = QGuiApplication::clipboard()->text();
        ExpectPasswordLines(list.toLatin1(), c.Count, c.Letters, c.Digits, c.Symbols);
        if (c.LetterCase == dialog.optUpper) {
            EXPECT_EQ(list, list.toUpper());
        } else if (c.LetterCase == dialog.optLower) {
            EXPECT_EQ(list, list.toLower());
        }
    }
}

TEST_F(GeneratorMultiDialogTest, CountStaysWithinOneToAThousand)
{
    dialog.spinCount->setValue(0);
    EXPECT_EQ(dialog.spinCount->value(), 1);
    dialog.spinCount->setValue(1001);
    EXPECT_EQ(dialog.spinCount->value(), 1000);
}

TEST_F(GeneratorMultiDialogTest, LettersCannotReachZeroWithoutDigitsOrSymbolsAndShortListsAreNoted)
{
    dialog.trkNumbers->setValue(0);
    EXPECT_EQ(dialog.trkChars->minimum(), 0);
    EXPECT_EQ(dialog.lblNumberCount->text(), QStringLiteral("0"));
    EXPECT_TRUE(MessageShows(kNote));
    dialog.trkSymbols->setValue(0);
    EXPECT_EQ(dialog.trkChars->minimum(), 1);
    dialog.trkChars->setValue(0);
    EXPECT_EQ(dialog.trkChars->value(), 1);
    EXPECT_EQ(dialog.lblCharCount->text(), QStringLiteral("1"));

    dialog.trkChars->setValue(8);
    EXPECT_TRUE(dialog.lblMessage->isHidden());
    dialog.trkChars->setValue(7);
    dialog.optUpper->setChecked(true);
    EXPECT_TRUE(MessageShows(kNote));
}

TEST_F(GeneratorMultiDialogTest, StrengthRatesASampleOfTheChosenShape)
{
    const auto expectConsistent = [this] {
        const int score = dialog.recPWStrength->width() - 15;
        QString band;
        PassphraseInfoScoreStr(score, band);
        EXPECT_EQ(dialog.lblPWStrength->text(),
                  band + QStringLiteral(" (") + QString::number(score) + QLatin1Char(')'));
        EXPECT_EQ(dialog.recPWStrength->property("FillColor").value<QColor>(),
                  QColor::fromRgba(PassphraseGetScoreColor(score)));
        EXPECT_EQ(dialog.lblPWStrength->x(),
                  dialog.recPWStrength->x() + dialog.recPWStrength->width() + 8);
        return score;
    };
    expectConsistent();

    // One upper-case letter rates the same whichever letter it is.
    dialog.trkNumbers->setValue(0);
    dialog.trkSymbols->setValue(0);
    dialog.trkChars->setValue(1);
    dialog.optUpper->setChecked(true);
    EXPECT_EQ(expectConsistent(), PassphraseScore(QStringLiteral("Q")));

    dialog.trkNumbers->setValue(10);
    dialog.trkSymbols->setValue(10);
    dialog.trkChars->setValue(50);
    dialog.optBoth->setChecked(true);
    EXPECT_GE(expectConsistent(), 80);
}

TEST_F(GeneratorMultiDialogTest, TextFileNeedsANameBeforeGenerating)
{
    dialog.optTextFile->setChecked(true);
    EXPECT_TRUE(dialog.txtTextFile->isEnabled());
    EXPECT_TRUE(dialog.btnBrowse->isEnabled());
    EXPECT_FALSE(dialog.btnOk->isEnabled());

    // Typing alone does not enable it; choosing the option again does.
    dialog.txtTextFile->setText(QStringLiteral("   "));
    dialog.btnOkClick();
    EXPECT_TRUE(MessageShows(QStringLiteral("Please enter a file name.")));
    dialog.txtTextFile->setText(MakeTestFolder() + QStringLiteral("/list.txt"));
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    dialog.optClipboard->setChecked(true);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    EXPECT_FALSE(dialog.txtTextFile->isEnabled());
    dialog.optTextFile->setChecked(true);
    EXPECT_TRUE(dialog.btnOk->isEnabled());
}

TEST_F(GeneratorMultiDialogTest, ListIsSavedPrivatelyOnePasswordALineWithoutMark)
{
    for (const mode_t mask : TestUmasks) {
        const TUmaskScope umaskScope(mask);
        const QString folder = MakeTestFolder();
        const QString path = folder + QStringLiteral("/list.txt");
        ChooseFile(path);
        dialog.spinCount->setValue(25);
        dialog.btnOk->click();
        const QByteArray written = ReadWholeFile(path);
        ExpectPasswordLines(written, 25, 6, 1, 1);
        EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
        EXPECT_EQ(OctalMode(FileMode(path)), OctalMode(0600));
        // Nothing but the list is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("list.txt")});
        EXPECT_TRUE(dialog.lblMessage->isHidden());
    }
}

TEST_F(GeneratorMultiDialogTest, AnExistingTypedFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString path = MakeTestFolder() + QStringLiteral("/kept.txt");
    const QString question = path + QStringLiteral(" already exists.\nDo you want to replace it?");
    WriteWholeFile(path, QByteArray("the user's own text\n"));
    ChooseFile(path);

    user.AnswerMessage(TModalResult::mrNo, question);
    dialog.btnOk->click();
    EXPECT_EQ(ReadWholeFile(path), QByteArray("the user's own text\n"));

    user.AnswerMessage(TModalResult::mrYes, question);
    dialog.btnOk->click();
    ExpectPasswordLines(ReadWholeFile(path), 1, 6, 1, 1);
    EXPECT_EQ(OctalMode(FileMode(path)), OctalMode(0600));
    EXPECT_TRUE(user.Done());
}

TEST_F(GeneratorMultiDialogTest, UnwritablePlacesReportAnErrorAndKeepTheDialogOpen)
{
    const QString folder = MakeTestFolder();
    const QString cases[] = {
        folder + QStringLiteral("/missing/list.txt"), QStringLiteral("relative-list.txt"),
        folder, // a folder, not a file
    };
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        if (QFileInfo(path).isDir())
            user.AnswerMessage(TModalResult::mrYes);
        ChooseFile(path);
        dialog.btnOk->click();
        EXPECT_TRUE(MessageShows(kSaveError));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.timerClearMsg->isActive());
        dialog.timerClearMsgTimer();
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("relative-list.txt"))));
    EXPECT_TRUE(user.Done());
}

TEST_F(GeneratorMultiDialogTest, BrowseProposesPasswordsTxtAndAChosenFileIsNotAskedAboutAgain)
{
    const QString path = MakeTestFolder() + QStringLiteral("/chosen.txt");
    WriteWholeFile(path, QByteArray("old"));
    dialog.optTextFile->setChecked(true);

    user.AnswerSaveFile(QString()); // cancelled: nothing changes
    dialog.btnBrowse->click();
    EXPECT_TRUE(dialog.txtTextFile->text().isEmpty());
    EXPECT_FALSE(dialog.btnOk->isEnabled());

    user.AnswerSaveFile(path);
    dialog.btnBrowse->click();
    ASSERT_EQ(user.FileDialogs.size(), 2u);
    const TKeyvaleFileDialog& asked = user.FileDialogs.front();
    EXPECT_EQ(asked.FileName, QStringLiteral("Passwords.txt"));
    EXPECT_EQ(asked.DefaultExt, QStringLiteral("txt"));
    EXPECT_EQ(asked.InitialDir,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(KeyvaleQtFileFilter(asked.Filter),
              QStringLiteral("Text Files (*.txt);;All Files (*)"));
    EXPECT_EQ(dialog.txtTextFile->text(), path);
    EXPECT_TRUE(dialog.btnOk->isEnabled());

    dialog.btnOk->click(); // the chooser already asked about replacing it
    ExpectPasswordLines(ReadWholeFile(path), 1, 6, 1, 1);
    EXPECT_TRUE(user.Done());
}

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
