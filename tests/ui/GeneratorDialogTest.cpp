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

int Count(const QString& text, bool (*test)(QChar))
{
    int count = 0;
    for (const QChar c : text)
        count += test(c) ? 1 : 0;
    return count;
}

bool IsLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

const QString kNote =
    QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!");

} // namespace

class GeneratorDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { dialog.show(); }

    bool NoteShown() const
    {
        return !dialog.lblMessage->isHidden() && dialog.lblMessage->text() == kNote;
    }

    TScriptedUiServices user;
    TfrmKeyvaleGeneratePW dialog;
};

TEST_F(GeneratorDialogTest, OpensWithAnEightCharacterPasswordAndNoNote)
{
    const QString password = dialog.txtPassword->text();
    ASSERT_EQ(password.size(), 8);
    EXPECT_EQ(Count(password, IsLetter), 6);
    EXPECT_EQ(Count(password, IsDigit), 1);
    EXPECT_EQ(dialog.lblCharCount->text(), QStringLiteral("6"));
    EXPECT_EQ(dialog.lblNumberCount->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog.lblSymbolCount->text(), QStringLiteral("1"));
    EXPECT_TRUE(dialog.optBoth->isChecked());
    EXPECT_TRUE(dialog.btnCopy->isEnabled());
    EXPECT_TRUE(dialog.lblMessage->isHidden());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Generate Password"));
    EXPECT_EQ(dialog.txtPassword->maxLength(), 255);
}

TEST_F(GeneratorDialogTest, LettersCannotReachZeroWithoutDigitsOrSymbols)
{
    dialog.trkNumbers->setValue(0);
    EXPECT_EQ(dialog.trkChars->minimum(), 0); // symbols still 1
    dialog.trkSymbols->setValue(0);
    EXPECT_EQ(dialog.trkChars->minimum(), 1);
    dialog.trkChars->setValue(0);
    EXPECT_EQ(dialog.trkChars->value(), 1);
    EXPECT_FALSE(dialog.txtPassword->text().isEmpty());
}

TEST_F(GeneratorDialogTest, EachChangeRegeneratesInTheChosenCase)
{
    dialog.optUpper->setChecked(true);
    EXPECT_EQ(dialog.txtPassword->text(), dialog.txtPassword->text().toUpper());
    dialog.optLower->setChecked(true);
    EXPECT_EQ(dialog.txtPassword->text(), dialog.txtPassword->text().toLower());
    dialog.trkChars->setValue(20);
    EXPECT_EQ(dialog.txtPassword->text().size(), 22);
    EXPECT_EQ(dialog.lblCharCount->text(), QStringLiteral("20"));
}

TEST_F(GeneratorDialogTest, ShortPasswordsCarryANoteWhichACopyMessageReplacesForAWhile)
{
    dialog.trkChars->setValue(5);
    EXPECT_TRUE(NoteShown());
    dialog.optUpper->setChecked(true);
    EXPECT_TRUE(NoteShown());

    dialog.btnCopy->click();
    const QString password = dialog.txtPassword->text();
    EXPECT_EQ(dialog.lblMessage->text(),
              QLatin1Char('"') + password + QStringLiteral("\" has been copied to the clipboard"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), password);
    EXPECT_TRUE(dialog.timerClearMsg->isActive());
    EXPECT_EQ(dialog.timerClearMsg->interval(), 5000);

    dialog.timerClearMsgTimer(); // five seconds later
    EXPECT_FALSE(dialog.timerClearMsg->isActive());
    EXPECT_TRUE(NoteShown());

    dialog.trkChars->setValue(6);
    EXPECT_TRUE(dialog.lblMessage->isHidden());
}

TEST_F(GeneratorDialogTest, TypedPasswordUpdatesTheMeterAndCopyButton)
{
    dialog.txtPassword->clear();
    EXPECT_FALSE(dialog.btnCopy->isEnabled());
    const QString typed = QStringLiteral("Correct-Horse-7");
    dialog.txtPassword->setText(typed);
    EXPECT_TRUE(dialog.btnCopy->isEnabled());
    EXPECT_EQ(dialog.recPWStrength->width(), PassphraseScore(typed) + 15);
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    PassphraseInfoGetAll(typed, strengthClass, text, score, colour, true);
    EXPECT_EQ(dialog.lblPWStrength->text(), text);
    EXPECT_EQ(dialog.recPWStrength->property("FillColor").value<QColor>(),
              QColor::fromRgba(colour));
    EXPECT_EQ(dialog.lblPWStrength->x(),
              dialog.recPWStrength->x() + dialog.recPWStrength->width() + 8);
}

TEST(GeneratorShowRoutine, ReturnsThePasswordOnlyWhenUsed)
{
    TScriptedUiServices user;
    QString password = QStringLiteral("unchanged");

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
