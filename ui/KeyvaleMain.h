#pragma once

#include <QMainWindow>
#include <QStringList>

// The application's main window.
class TfrmKeyvaleMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleMain(QWidget* parent = nullptr);
    ~TfrmKeyvaleMain() override;
};

extern TfrmKeyvaleMain* frmKeyvaleMain;
