// The delete-vault dialog, the conversion notice and the about box.

#include "ScriptedUiServices.h"
#include "dialogs/KeyvaleAboutForm.h"
#include "dialogs/KeyvaleConvertMACForm.h"
#include "dialogs/KeyvaleDeleteDBForm.h"
#include "fzrtFileUtils.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Opens the dialog for the vault of "Master-Key" over a window of the test; true when the user
// confirmed, toTrash then set as the dialog says.
bool ConfirmDelete(bool& toTrash)
{
    // The window lives only for this call and is not shown. The scripted user the caller installed
    // answers the dialog, and confirmed is read right after the call, so the test relies on the
    // callback having run by the time the call returns.
    QWidget window;
    bool confirmed = false;
    // The vault name is also the only password that confirms, as OnlyTheExactPasswordConfirms
    // shows. The same window is passed in both window places.
    ShowDeleteDatabaseDialog(&window, QStringLiteral("Master-Key"), &window, [&](bool trash) {
        // Runs only on confirmation. On cancel confirmed stays false and toTrash keeps whatever
        // the caller put in it.
        confirmed = true;
        toTrash = trash;
    });
    return confirmed;
}

} // namespace

TEST(DeleteVaultDialog, OpensOnTheTrashWithAMaskedPasswordField)
{
    // No scripted user is installed: the dialog is built and shown directly, so only its state on
    // opening is checked.
    TfrmKeyvaleDeleteDB dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Delete Database?"));
    EXPECT_TRUE(Child<QRadioButton>(dialog, "rbDeleteTrash")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(dialog, "rbDeletePermanent")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(dialog, "txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QLabel>(dialog, "lblError")->isHidden());
    EXPECT_EQ(Child<QPushButton>(dialog, "btnOk")->text(), QStringLiteral("Delete"));
    // On showing, focus lands in the password field, so the user can type at once.
    EXPECT_EQ(dialog.focusWidget(), Child<QLineEdit>(dialog, "txtPassword"));
}

TEST(DeleteVaultDialog, OnlyTheExactPasswordConfirms)
{
    // The scripted user stays installed for the whole test. Each RunDialog queues one answer, and
    // the next ConfirmDelete uses it up.
    TScriptedUiServices user;
    bool toTrash = false;
    user.RunDialog([](QDialog& dialog) {
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        auto* error = Child<QLabel>(dialog, "lblError");
        // Wrong case, empty and a trailing space each keep the dialog open and show the error, so
        // the comparison is exact and nothing is trimmed.
        for (const char* wrong : {"master-key", "", "Master-Key "}) {
            password->setText(QLatin1String(wrong));
            Child<QPushButton>(dialog, "btnOk")->click();
            EXPECT_TRUE(dialog.isVisible()) << wrong;
            EXPECT_FALSE(error->isHidden()) << wrong;
            EXPECT_EQ(error->text(), QStringLiteral("The password is incorrect!"));
        }
        password->clear();
        // The key press goes through sendEvent, as typing does, and hiding the error must follow
        // from it.
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("M"));
        QCoreApplication::sendEvent(password, &typed);
        EXPECT_TRUE(error->isHidden()); // typing hides the error
        // Cancel leaves without calling back, so ConfirmDelete returns false.
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(ConfirmDelete(toTrash));
    EXPECT_FALSE(toTrash); // unchanged

    // toTrash is preset to the opposite of the expected result, so the check proves the callback
    // wrote it. For example, with permanent true, toTrash starts true and must end false.
    for (const bool permanent : {false, true}) {
        user.RunDialog([permanent](QDialog& dialog) {
            if (permanent)
                Child<QRadioButton>(dialog, "rbDeletePermanent")->setChecked(true);
            Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Master-Key"));
            Child<QPushButton>(dialog, "btnOk")->click();
        });
        toTrash = permanent;
        EXPECT_TRUE(ConfirmDelete(toTrash));
        EXPECT_EQ(toTrash, !permanent);
    }
}

TEST(ConversionNotice, ShowsTheNoticeWithALinkAndOnlyAnOkButton)
{
    QList<QUrl> opened;
    // Records each URL the program asks to open and reports success. The lambda holds opened by
    // reference, so the opener is reset before the test ends.
    TzrtFiles::SetUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    TScriptedUiServices user;
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Database Conversion"));
        auto* text = Child<QLabel>(dialog, "htmltext1");
        // The label holds HTML, so only pieces of it are matched.
        EXPECT_TRUE(text->text().contains(
            QStringLiteral("This database was created with the Windows version and cannot be "
                           "opened until it has been upgraded. For more information on how to "
                           "upgrade your database, ")));
        EXPECT_TRUE(text->text().contains(QStringLiteral(">click here</a>.")));
        // Counts every button in the dialog, so no Cancel or other button exists.
        EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
        // Emitting the signal stands for the user clicking the link. The dialog must hand that
        // address to the URL opener.
        Q_EMIT text->linkActivated(QLatin1String(KeyvaleUpgradeHelpAddress));
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    ShowKeyvaleConvertMacDialog(nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(QLatin1String(KeyvaleUpgradeHelpAddress)));

    // The second run closes the window instead of pressing OK, and the call must still return
    // without any further question.
    user.RunDialog([](QDialog& dialog) { dialog.close(); }); // the close box is as good as OK
    ShowKeyvaleConvertMacDialog(nullptr);
    TzrtFiles::SetUrlOpener({});
}

TEST(AboutBox, ShowsTheVersionAndClosesWithOk)
{
    TScriptedUiServices user;
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About"));
        // The size and the label's place are fixed pixel values the about box must keep.
        EXPECT_EQ(dialog.size(), QSize(800, 400));
        auto* version = Child<QLabel>(dialog, "lblVersionAndBuild");
        EXPECT_EQ(version->text(), QStringLiteral("Version 6.0 Build 162"));
        EXPECT_EQ(version->width(), 405);
        EXPECT_EQ(version->pos(), QPoint(254, 76));
        Child<QPushButton>(dialog, "btnOk")->click();
        // Pressing OK hides the dialog at once, while the script is still running.
        EXPECT_FALSE(dialog.isVisible());
    });
    ShowKeyvaleAboutDialog(nullptr);
}
