/*
 * Declares the about dialog and the function that shows it.
 */
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The about box: the program's picture with its version.
class TfrmKeyvaleAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleAbout(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    QLabel* Image1 = nullptr;
    QPushButton* btnOk = nullptr;
    QLabel* lblVersionAndBuild = nullptr;

    // Sets the version text and sizes its label; it runs on every show and every activation.
    void FormActivate();
};

void ShowKeyvaleAboutDialog(QWidget* parent);
