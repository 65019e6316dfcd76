#pragma once

// The window's toolbar: a picture and a label for each of Add account, Edit account and
// Logout; a click on either runs the command, which the window does on the toolbar's signals.
// A disabled picture takes no clicks, on itself or on its label.

#include <QWidget>

class QLabel;
class QToolButton;

class TKeyvaleToolbar : public QWidget
{
    Q_OBJECT

public:
    // Object name layToolbar.
    explicit TKeyvaleToolbar(QWidget* parent);

    // The pictures and labels of the two account commands, whose states the window sets.
    QToolButton* AddButton() const { return imgAddAccount; }
    QLabel* AddLabel() const { return lblAddAccount; }
    QToolButton* EditButton() const { return imgAccountEdit2; }
    QLabel* EditLabel() const { return lblAccountEdit2; }

    void AccountAddClick();
    void AccountEditClick();
    void btnLogout3Click();

Q_SIGNALS:
    void AddRequested();
    void EditRequested();
    void LogoutRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* imgAddAccount = nullptr;
    QLabel* lblAddAccount = nullptr;
    QToolButton* imgAccountEdit2 = nullptr;
    QLabel* lblAccountEdit2 = nullptr;
    QToolButton* imgLogout2 = nullptr;
    QLabel* lblLogout = nullptr;
};
