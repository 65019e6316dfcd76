#pragma once

// The start screen's two buttons, shown on the prompt's page while no vault is open: create a
// new vault or open one. What they do is the window's: they only say which was pressed.

#include <QWidget>

class QPushButton;

class TKeyvaleStartPage : public QWidget
{
    Q_OBJECT

public:
    // Object name layPasswordPromptOpen; the buttons btnStartCreate and btnStartOpen.
    explicit TKeyvaleStartPage(QWidget* parent);

    void btnStartCreateClick();
    void btnStartOpenClick();

Q_SIGNALS:
    void CreateRequested();
    void OpenRequested();

private:
    QPushButton* btnStartCreate = nullptr;
    QPushButton* btnStartOpen = nullptr;
};
