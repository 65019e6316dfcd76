#pragma once

#include "KeyvaleGroup.h"

#include <QMainWindow>
#include <QRect>
#include <QStringList>

class QLineEdit;

// The application's main window and its only long-lived form. It owns the open vault's
// connection and tables, the window's timers and the pages between which the display modes
// switch; the other parts of the window (tree, grid, details, editor) are in files of their
// own and read and write the state kept here.
class TfrmKeyvaleMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleMain(QWidget* parent = nullptr);
    ~TfrmKeyvaleMain() override;

    // Opens a vault file handed to the program (command line, drop, desktop request).
    void OpenFile(const QString& AFileName);

    // The recent-files list as it stands, most recent last.
    const QStringList& RecentFiles() const { return FMRUList; }

    // Minimum size of the window.
    static constexpr int MinimumWidth = 800;
    static constexpr int MinimumHeight = 550;

    // Size of the window when no position was saved, for a screen's work area.
    static QSize DefaultSize(const QRect& workArea);

    TKeyvaleGroupList GroupsList; // the open vault's categories

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void SetupUI();
    void FormActivate();
    void FormClose();
    void DoStartup();
    void UpdateCaption();

    bool FActivated = false;
    bool FClosed = false;
    QStringList FMRUList;
    qint32 FSelectedGroupID = -1;
    bool FMacCommandLineOpen = false;
    QString FPendingOpenFile;

    QLineEdit* txtClipboard = nullptr;
};

// The one main window, set while it exists.
extern TfrmKeyvaleMain* frmKeyvaleMain;
