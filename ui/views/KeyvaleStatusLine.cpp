// The window's status line.

#include "views/KeyvaleStatusLine.h"

#include "KeyvaleVaultSession.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <exception>

TKeyvaleStatusLine::TKeyvaleStatusLine(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sbMain"));
    timerClearStatus = new QTimer(this);
    timerClearStatus->setObjectName(QStringLiteral("timerClearStatus"));
    // A repeating 2000 ms timer; its handler stops it, so each start clears the text once.
    timerClearStatus->setInterval(2000);
    connect(timerClearStatus, &QTimer::timeout, this, &TKeyvaleStatusLine::timerClearStatusTimer);
    timerGroupDeleteStatus = new QTimer(this);
    timerGroupDeleteStatus->setObjectName(QStringLiteral("timerGroupDeleteStatus"));
    timerGroupDeleteStatus->setInterval(500);
    // Single shot, so a second ShowStatusNote restarts the half second instead of adding another
    // clear.
    timerGroupDeleteStatus->setSingleShot(true);
    connect(timerGroupDeleteStatus, &QTimer::timeout, this, [this] {
        // Only the note it set: a message shown since then stays.
        if (StatusText() == FNote)
            SetStatusText(QString());
    });

    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(24);
    auto* statusLayout = new QHBoxLayout(this);
    statusLayout->setContentsMargins(4, 0, 20, 0);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setFixedWidth(207);
    pbProgress->setTextVisible(false);
    // A stretch of 1 gives the label all the width the 207-pixel bar leaves.
    statusLayout->addWidget(lblStatus, 1);
    statusLayout->addWidget(pbProgress);
}

QString TKeyvaleStatusLine::StatusText() const
{
    return lblStatus->text();
}

void TKeyvaleStatusLine::SetStatusText(const QString& text)
{
    lblStatus->setText(text);
}

void TKeyvaleStatusLine::SetTimedMessage(const QString& text)
{
    SetStatusText(text);
    // A running period is not restarted: a second message is cleared when the first one's
    // two seconds end.
    if (!timerClearStatus->isActive())
        StartClearing();
}

void TKeyvaleStatusLine::StartClearing()
{
    timerClearStatus->start();
}

void TKeyvaleStatusLine::timerClearStatusTimer()
{
    // The timer repeats, so it is stopped here; otherwise it would keep clearing every two
    // seconds.
    timerClearStatus->stop();
    // Any std::exception is logged and swallowed, so none escapes from the timer's slot into the
    // event loop.
    try {
        SetStatusText(QString());
    } catch (const std::exception&) {
        KeyvaleLogIgnoredException(QStringLiteral("timerClearStatusTimer"));
    }
}

void TKeyvaleStatusLine::ShowStatusNote(const QString& note)
{
    SetStatusText(note);
    // Stored after the text is set, so the half-second check clears only this note.
    FNote = note;
    timerGroupDeleteStatus->start();
}
