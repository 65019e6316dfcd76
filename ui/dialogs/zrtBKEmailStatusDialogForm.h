#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class TzrtEmail;

// Runs the combined POP3 and SMTP test on a copy of the settings and shows its log line by
// line; the verdict is its last line.
class TfrmzrtBKEmailStatusDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmzrtBKEmailStatusDialog(QWidget* parent = nullptr);
    ~TfrmzrtBKEmailStatusDialog() override;

    QPlainTextEdit* memoStatus = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* timerStart = nullptr;

    TzrtEmail* Femail = nullptr; // owned by the window
    bool FSuccess = false;

    // Starts the test; it runs while the window stays live, and TestFinished ends it.
    void timerStartTimer();
    void TestFinished(bool success);
    void AddStatus(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool FActivated = false;
    bool FRunning = false;
};

// Shows the window for a copy of the mailer's settings and message, runs the test in it,
// and returns its verdict.
bool ShowZrtBKEmailStatusDialog(const TzrtEmail& email, QWidget* owner);
