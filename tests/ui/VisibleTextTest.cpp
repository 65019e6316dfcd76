// Every caption and message of the password prompt, the password generator and the login
// dialog shows whole at the least size of its window: nothing cut short, nothing under a
// button, nothing outside the window.

#include "MainWindowTestSupport.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleLoginForm.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace {

// Maps the widget's top-left corner into root's coordinates and keeps its size, so widgets at any
// depth below root can be compared for overlap and containment in one frame.
QRect RectIn(const QWidget* root, const QWidget* widget)
{
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

QString Caption(const QAbstractButton* button)
{
    // Every '&' is removed, so the width measured and the name in a failure message are those of
    // the caption without its mnemonic marks.
    QString text = button->text();
    return text.remove(QLatin1Char('&'));
}

// The width a line edit gives its text, as it paints it: the contents of its frame less its
// text margins and two pixels on either side.
int TextRoom(const QLineEdit* edit)
{
    // The option is filled as a line edit fills it before painting (frame width only when it has a
    // frame, sunken state), so the style returns the same contents rectangle the text is painted
    // in.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
    // For example, contents 180 pixels wide once the text margins are removed leave 176 for the
    // text.
    return contents.width() - 2 * 2;
}

int TextWidth(const QWidget* widget, const QString& text)
{
    // The fractional advance is rounded up, so a text 99.2 pixels wide needs 100 and never passes
    // by truncation.
    return static_cast<int>(std::ceil(QFontMetricsF(widget->font()).horizontalAdvance(text)));
}

// Checks every text the user can see below root: labels, buttons, check and option boxes and
// the prompt texts of empty line edits.
void ExpectTextsShowWhole(QWidget* root, const char* where)
{
    SCOPED_TRACE(where);
    QCoreApplication::processEvents(); // layouts settle
    // The rectangle of root in its own coordinates, the frame RectIn maps into, so contains()
    // fails for anything reaching past root's edges.
    const QRect inside = root->rect();
    std::vector<const QAbstractButton*> buttons;
    // Visible buttons are gathered once so each label can be checked against all of them;
    // isVisibleTo(root) lets the checks run on what will show even before root itself is on
    // screen.
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(root))
            buttons.push_back(button);
    }

    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // A wrapping label may need more lines at its width, so its height for that width must
        // fit; a label that does not wrap must fit its size hint in both directions.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        } else {
            EXPECT_LE(label->sizeHint().width(), label->width());
            EXPECT_LE(label->sizeHint().height(), label->height());
        }
        const QRect rect = RectIn(root, label);
        EXPECT_TRUE(inside.contains(rect));
        // Any overlap with a visible button fails, even of one pixel, and names the button.
        for (const QAbstractButton* button : buttons)
            EXPECT_FALSE(rect.intersects(RectIn(root, button))) << Caption(button).toStdString();
    }

    for (const QAbstractButton* button : buttons) {
        // A button without a caption has no text to cut short, so it is skipped.
        if (Caption(button).isEmpty())
            continue;
        SCOPED_TRACE(Caption(button).toStdString());
        // A push button is measured by its caption plus the style's button margin; check and
        // option boxes by their size hint, which counts the indicator as well as the text.
        if (qobject_cast<const QPushButton*>(button) != nullptr) {
            const int margin =
                button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            EXPECT_LE(TextWidth(button, Caption(button)) + margin, button->width());
        } else {
            EXPECT_LE(button->sizeHint().width(), button->width());
        }
        EXPECT_TRUE(inside.contains(RectIn(root, button)));
    }

    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        // A placeholder only shows while the edit is empty, so only empty edits that have one are
        // measured.
        if (!edit->isVisibleTo(root) || !edit->text().isEmpty() ||
            edit->placeholderText().isEmpty())
            continue;
        SCOPED_TRACE(edit->placeholderText().toStdString());
        EXPECT_LE(TextWidth(edit, edit->placeholderText()), TextRoom(edit));
        EXPECT_TRUE(inside.contains(RectIn(root, edit)));
    }
}

} // namespace

class VisibleTextTest : public MainWindowFixture
{
protected:
    // The main window at its least size, started without a vault.
    void ShowAtLeastSize()
    {
        Start();
        window->resize(window->minimumSize());
        window->show();
        QCoreApplication::processEvents();
        // Pins the least size, so every check below runs at 800 by 550.
        ASSERT_EQ(window->size(), QSize(800, 550));
    }

    QWidget* PromptPage() const
    {
        // Checks are limited to the page holding the password prompt.
        return window->findChild<QWidget*>(QStringLiteral("layContentPassword"));
    }

    QLineEdit* Prompt() const
    {
        return window->findChild<QLineEdit*>(QStringLiteral("txtPasswordPrompt"));
    }

    void TryAtPrompt(const QString& file, const QString& password)
    {
        window->OpenFile(file);
        Prompt()->setText(password);
        // Return in the prompt submits the password as a user would.
        PressKey(Prompt(), Qt::Key_Return);
    }
};

TEST_F(VisibleTextTest, ThePromptShowsEachOfItsTextsWhole)
{
    ShowAtLeastSize();
    // Before any vault is opened.
    ExpectTextsShowWhole(PromptPage(), "start screen");

    const QString vault = MakeVault();
    window->OpenFile(vault);
    EXPECT_EQ(Prompt()->placeholderText(), QStringLiteral("Enter your password"));
    ExpectTextsShowWhole(PromptPage(), "asking");

    // One character added makes the password wrong.
    TryAtPrompt(vault, UsableVaultPassword() + QStringLiteral("x"));
    EXPECT_EQ(Prompt()->placeholderText(), QStringLiteral("Invalid password. Try again."));
    ExpectTextsShowWhole(PromptPage(), "wrong password");

    const QString text = MakeTestFolder(QStringLiteral("text")) + QStringLiteral("/List.kvd");
    // A plain text file under a vault's name, with lines long enough to be a real text.
    WriteWholeFile(text, QByteArray("milk, eggs, bread and butter and jam for the week ahead\n"
                                    "and for the week after that, with tea\n"));
    TryAtPrompt(text, QStringLiteral("a password"));
    EXPECT_EQ(Prompt()->placeholderText(), QStringLiteral("This file is not a KeyVale vault."));
    ExpectTextsShowWhole(PromptPage(), "not a vault");
}

TEST_F(VisibleTextTest, TheGeneratorShowsItsNoteAndItsCopyMessageWhole)
{
    TfrmKeyvaleGeneratePW dialog;
    dialog.show();
    ExpectTextsShowWhole(&dialog, "opened");

    auto* letters = dialog.findChild<QSlider*>(QStringLiteral("trkChars"));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("lblMessage"));
    // Three characters is below eight, which brings up the note.
    letters->setValue(3);
    ASSERT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(),
              QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!"));
    ExpectTextsShowWhole(&dialog, "note");

    // The longest password the sliders make, copied.
    letters->setValue(letters->maximum());
    // Every slider at its maximum makes the longest password, so the copy message quoting it is as
    // long as it can get.
    for (const char* name : {"trkNumbers", "trkSymbols"}) {
        auto* slider = dialog.findChild<QSlider*>(QLatin1String(name));
        slider->setValue(slider->maximum());
    }
    dialog.findChild<QPushButton*>(QStringLiteral("btnCopy"))->click();
    ASSERT_TRUE(message->text().endsWith(QStringLiteral("\" has been copied to the clipboard")));
    ExpectTextsShowWhole(&dialog, "copied");
}

TEST_F(VisibleTextTest, TheLoginDialogShowsEachOfItsErrorsWhole)
{
    const QString vault = MakeVault();
    const QString text = MakeTestFolder(QStringLiteral("login")) + QStringLiteral("/List.kvd");
    WriteWholeFile(text, QByteArray("milk, eggs and bread\n"));
    // A vault that lost its last page: the dialog says the file is damaged.
    const QString damaged = MakeVault(QStringLiteral("Damaged"));
    const QByteArray whole = ReadWholeFile(damaged);
    // Cutting one page off the end leaves a file the dialog reports as damaged.
    WriteWholeFile(damaged, whole.left(whole.size() - PageSizeOf(whole)));
    struct Case
    {
        const char* name;
        TLoginDialogMode mode;
        QString file, password, confirmation;
    };
    // Each case is built to bring up one error message of the dialog.
    const Case cases[] = {
        {"create, no password", TLoginDialogMode::ldmCreate, QString(), QString(), QString()},
        {"create, confirmation differs", TLoginDialogMode::ldmCreate, QString(),
         QStringLiteral("Pass-word1"), QStringLiteral("Pass-Word1")},
        {"check, wrong password", TLoginDialogMode::ldmCheck, vault, QStringLiteral("x"),
         QString()},
        {"check, not a vault", TLoginDialogMode::ldmCheck, text, QStringLiteral("x"), QString()},
        {"check, damaged", TLoginDialogMode::ldmCheck, damaged, QStringLiteral("x"), QString()},
        {"change, wrong old password", TLoginDialogMode::ldmChange, QString(), QStringLiteral("x"),
         QString()},
    };
    for (const Case& c : cases) {
        TfrmKeyvaleLogin dialog;
        TKeyvaleLoginRequest request;
        request.Mode = c.mode;
        request.DatabaseFile = c.file;
        // Set in every mode; in change mode the typed "x" differs from it, which makes the old
        // password wrong.
        request.OldPassword = QStringLiteral("the old one");
        request.RequireUserName = false;
        dialog.Setup(request);
        dialog.show();
        // Checked twice: here with no error shown, and after OK with the error shown.
        ExpectTextsShowWhole(&dialog, c.name);
        dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(c.password);
        dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword3"))->setText(c.confirmation);
        dialog.findChild<QLineEdit*>(QStringLiteral("txtPassword2"))->setText(c.password);
        dialog.findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
        const auto* error = dialog.findChild<QLabel*>(QStringLiteral("lblLoginError"));
        // Without a shown error there is nothing to measure, so the loop stops here.
        ASSERT_FALSE(error->isHidden()) << c.name;
        ExpectTextsShowWhole(&dialog, c.name);
    }
}
