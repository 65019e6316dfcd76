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

    // The settings, subject and body of the test message.
    void Setup(const TzrtEmail& email);
    // True when the test message went out.
    bool Succeeded() const { return FSuccess; }

    // Starts the test; it runs while the window stays live, and TestFinished ends it.
    void timerStartTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QPlainTextEdit* memoStatus = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* timerStart = nullptr;

    TzrtEmail* Femail = nullptr; // owned by the window
    bool FSuccess = false;
    bool FActivated = false;
    bool FRunning = false;

    void TestFinished(bool success);
    void AddStatus(const QString& text);
};

// Shows the window for a copy of the mailer's settings and message, runs the test in it,
// and returns its verdict.
bool ShowZrtBKEmailStatusDialog(const TzrtEmail& email, QWidget* owner);
