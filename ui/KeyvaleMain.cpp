#include "KeyvaleMain.h"

#include "KeyValeSettings.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleRecentFiles.h"
#include "fzrtMiscUtils.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

TfrmKeyvaleMain* frmKeyvaleMain = nullptr;

TfrmKeyvaleMain::TfrmKeyvaleMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleMain"));
    frmKeyvaleMain = this;
    FormCreate();
}

TfrmKeyvaleMain::~TfrmKeyvaleMain()
{
    if (frmKeyvaleMain == this)
        frmKeyvaleMain = nullptr;
}

QSize TfrmKeyvaleMain::DefaultSize(const QRect& workArea)
{
    const int width = workArea.width() >= 1921 ? 1024 : static_cast<int>(workArea.width() * 0.8);
    const int height = workArea.height() >= 769 ? 768 : static_cast<int>(workArea.height() * 0.8);
    return {width, height};
}

void TfrmKeyvaleMain::FormCreate()
{
    // The desktop's open-file requests are wired to OpenFile by the main routine, which owns
    // the application delegate.
    FMacCommandLineOpen = false;
    FActivated = false;
    FSelectedGroupID = -1;
    SetupUI();
}

void TfrmKeyvaleMain::SetupUI()
{
    setMinimumSize(MinimumWidth, MinimumHeight);
    setCentralWidget(new QWidget(this));

    // Carries the blank that replaces the clipboard's content at exit.
    txtClipboard = new QLineEdit(this);
    txtClipboard->setObjectName(QStringLiteral("txtClipboard"));
    txtClipboard->hide();

    InitializeApplicationFolders();
    LoadKeyValeAppSettings(GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat"));

    RecentListFile = GetKeyvaleDataFolder() + QStringLiteral("KVRecent.dat");
    FMRUList = LoadRecentList(RecentListFile);
    FilterRecentList(FMRUList);

    TzrtForms forms;
    FormsDataFile = GetKeyvaleDataFolder() + QStringLiteral("KVForms.ini");
    forms.FDataFile = FormsDataFile;
    if (!forms.PositionIfSaved(this, true)) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        resize(DefaultSize(workArea));
        forms.PositionForm(this, TzrtFormPosition::zfpCenterPrimary);
    }

    UpdateCaption();
}

void TfrmKeyvaleMain::UpdateCaption()
{
    setWindowTitle(QString()); // no vault open
}

bool TfrmKeyvaleMain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(event);
}

void TfrmKeyvaleMain::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    DoStartup();
}

void TfrmKeyvaleMain::DoStartup()
{
    // The start-up decision (command line, reopening the last vault, start screen) belongs to
    // the vault road of the window.
}

void TfrmKeyvaleMain::OpenFile(const QString& AFileName)
{
    FMacCommandLineOpen = true;
    FPendingOpenFile = AFileName;
}

void TfrmKeyvaleMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TfrmKeyvaleMain::FormClose()
{
    if (FClosed) // the settings are gone after the first close; never save defaults over them
        return;
    FClosed = true;

    if (const TKeyValeAppSettings* settings = KeyValeAppSettings(); settings && settings->ClearCBonExit) {
        txtClipboard->setText(QStringLiteral(" "));
        SetClipboardText(txtClipboard->text());
    }

    SaveKeyValeAppSettings();
    FreeKeyValeAppSettings();

    SaveRecentList(FMRUList, RecentListFile);

    TzrtForms forms;
    forms.FDataFile = FormsDataFile;
    forms.SavePosition(this);
}
