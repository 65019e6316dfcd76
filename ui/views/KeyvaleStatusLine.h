#pragma once

// The status line under the window's pages: a line of text and the progress bar of long
// operations. A timed message clears itself after two seconds.

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

class TKeyvaleStatusLine : public QWidget
{
    Q_OBJECT

public:
    // Object name sbMain; the text lblStatus, the bar pbProgress, the timers timerClearStatus
    // and timerGroupDeleteStatus.
    explicit TKeyvaleStatusLine(QWidget* parent);

    QProgressBar* ProgressBar() const { return pbProgress; }
    QString StatusText() const;
    void SetStatusText(const QString& text);
    // The text, cleared when the clearing period ends; a running period is not restarted.
    void SetTimedMessage(const QString& text);
    // Starts the clearing period for the text shown now, or for one shown before it ends.
    void StartClearing();
    void timerClearStatusTimer();
    // Shows a note for half a second; a message shown meanwhile stays.
    void ShowStatusNote(const QString& note);

private:
    QLabel* lblStatus = nullptr;
    QProgressBar* pbProgress = nullptr;
    QTimer* timerClearStatus = nullptr;
    QTimer* timerGroupDeleteStatus = nullptr; // clears the note ShowStatusNote shows
    QString FNote;                            // the note it clears
};
