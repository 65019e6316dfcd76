/*
 * Shows the running lines of an e-mail settings test in a read-only box, and its outcome at the
 * end. The dialog copies the settings into its own TzrtEmail through Setup, which must happen
 * before the first show. A 200 ms single-shot timer started at that show begins the test; its
 * status lines arrive through OnStatus and its end through Finished. Close stays disabled until
 * that end, and while FRunning is set, closing the window or pressing Escape only asks the test to
 * cancel.
 */
#include "dialogs/zrtBKEmailStatusDialogForm.h"

#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"
#include "zrtBKemail.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

TfrmzrtBKEmailStatusDialog::TfrmzrtBKEmailStatusDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmzrtBKEmailStatusDialog"));
    setWindowTitle(QStringLiteral("Test Email Settings"));
    resize(475, 350);
    memoStatus = new QPlainTextEdit(this);
    memoStatus->setObjectName(QStringLiteral("memoStatus"));
    // Tab moves on to the next control, as in every box of the program.
    memoStatus->setTabChangesFocus(true);
    KeyvaleOneFocusedObject(*memoStatus);
    memoStatus->setReadOnly(true);
    memoStatus->setAccessibleName(QStringLiteral("Status"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setEnabled(false);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    timerStart = new QTimer(this);
    timerStart->setObjectName(QStringLiteral("timerStart"));
    // The short delay lets the window appear before the test begins.
    timerStart->setInterval(200);
    timerStart->setSingleShot(true);
    connect(timerStart, &QTimer::timeout, this, &TfrmzrtBKEmailStatusDialog::timerStartTimer);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(memoStatus, 1);
    auto* strip = new QHBoxLayout;
    strip->addStretch(1);
    strip->addWidget(btnClose);
    layout->addLayout(strip);

    Femail = new TzrtEmail(this);
    Femail->OnStatus = [this](const QString& text) { AddStatus(text); };
    connect(Femail, &TzrtEmail::Finished, this, &TfrmzrtBKEmailStatusDialog::TestFinished);
}

TfrmzrtBKEmailStatusDialog::~TfrmzrtBKEmailStatusDialog()
{
    // The callback captures this; clearing it stops Femail from reaching the dialog while the
    // dialog is being destroyed.
    Femail->OnStatus = nullptr;
}

void TfrmzrtBKEmailStatusDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // Only the first show starts the timer; later shows only keep the window on screen.
    if (!FActivated) {
        FActivated = true;
        timerStart->start();
    }
}

void TfrmzrtBKEmailStatusDialog::timerStartTimer()
{
    timerStart->stop();
    // A test that is already running, or one that has already finished (Close enabled), is not
    // started again.
    if (FRunning || btnClose->isEnabled())
        return;
    // The test runs on a worker; its lines and then its outcome come back as queued calls.
    FRunning = Femail->Start(TzrtEmail::TTask::TestPopSMTP);
}

void TfrmzrtBKEmailStatusDialog::TestFinished(bool success)
{
    FRunning = false;
    FSuccess = success;
    // Close becomes usable only now, whatever the outcome.
    btnClose->setEnabled(true);
    AddStatus(FSuccess ? QStringLiteral("TEST SUCCESSFULL!") : QStringLiteral("TEST FAILED!"));
}

void TfrmzrtBKEmailStatusDialog::AddStatus(const QString& text)
{
    memoStatus->appendPlainText(text);
    // Moving the cursor and the scroll bar to the end keeps the newest line in view.
    QTextCursor cursor = memoStatus->textCursor();
    cursor.movePosition(QTextCursor::End);
    memoStatus->setTextCursor(cursor);
    memoStatus->verticalScrollBar()->setValue(memoStatus->verticalScrollBar()->maximum());
}

// While the test runs the window stays: closing it asks the test to stop.
void TfrmzrtBKEmailStatusDialog::closeEvent(QCloseEvent* event)
{
    if (FRunning) {
        Femail->Cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmzrtBKEmailStatusDialog::reject()
{
    if (FRunning) {
        Femail->Cancel();
        return;
    }
    QDialog::reject();
}

void TfrmzrtBKEmailStatusDialog::Setup(const TzrtEmail& email)
{
    // Copies the account settings, subject and body into the dialog's own TzrtEmail; the test uses
    // them only if this runs before the timer fires.
    Femail->AssignSettings(email);
    Femail->Subject = email.Subject;
    Femail->Body = email.Body;
}

bool ShowZrtBKEmailStatusDialog(const TzrtEmail& email, QWidget* owner)
{
    TfrmzrtBKEmailStatusDialog dialog(owner);
    // Setup comes before RunDialog, whose first show starts the timer.
    dialog.Setup(email);
    KeyvaleUi().RunDialog(dialog);
    return dialog.Succeeded();
}
