// The main window's widgets, built in code. Every widget the program or a test looks up by
// name carries that name as its object name.

#include "support/KeyvaleAccessibleFocus.h"
#include "support/KeyvaleSiteIcons.h"
#include "views/KeyvaleDetailsView.h"
#include "views/KeyvaleExpander.h"
#include "views/KeyvalePasswordPrompt.h"
#include "views/KeyvaleRecentMenu.h"
#include "views/KeyvaleStartPage.h"
#include "views/KeyvaleStatusLine.h"
#include "views/KeyvaleToolbar.h"
#include "window/KeyvaleMain.h"

#include <QBoxLayout>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString LoadStyleSheet()
{
    QFile file(QStringLiteral(":/keyvale/keyvale.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

void TfrmKeyvaleMain::CreateComponents()
{
    setStyleSheet(LoadStyleSheet());
    setAcceptDrops(true);

    recBackground = Named(new QWidget(this), "recBackground");
    setCentralWidget(recBackground);
    auto* mainLayout = new QVBoxLayout(recBackground);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    // Toolbar: a picture and a label per command; a click on either runs it.
    FToolbar = new TKeyvaleToolbar(recBackground);
    connect(FToolbar, &TKeyvaleToolbar::AddRequested, this,
            [this] { RunCommand(TKeyvaleCommand::AccountAdd); });
    connect(FToolbar, &TKeyvaleToolbar::EditRequested, this,
            [this] { RunCommand(TKeyvaleCommand::AccountEdit); });
    connect(FToolbar, &TKeyvaleToolbar::LogoutRequested, this,
            [this] { MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBClose)); });
    mainLayout->addWidget(FToolbar);

    // The two content pages.
    layContentMain = Named(new QStackedWidget(recBackground), "layContentMain");
    mainLayout->addWidget(layContentMain, 1);

    layContentDisplay = Named(new QWidget(layContentMain), "layContentDisplay");
    auto* displayLayout = new QHBoxLayout(layContentDisplay);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    SplitterGroups = Named(new QSplitter(Qt::Horizontal, layContentDisplay), "SplitterGroups");
    SplitterGroups->setChildrenCollapsible(false);
    displayLayout->addWidget(SplitterGroups);

    layGroups = Named(new QWidget(SplitterGroups), "layGroups");
    layGroups->setMinimumWidth(200);
    auto* groupsLayout = new QVBoxLayout(layGroups);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    pumGroups = Named(new QMenu(this), "pumGroups");
    FTree = new TKeyvaleCategoryTree(FSession, FKeys, *this, *pumGroups, layGroups);
    groupsLayout->addWidget(FTree->View());
    SplitterGroups->addWidget(layGroups);

    layRight = Named(new QWidget(SplitterGroups), "layRight");
    auto* rightLayout = new QVBoxLayout(layRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    SplitterGroups->addWidget(layRight);
    SplitterGroups->setStretchFactor(1, 1);
    FGroupsPanelWidth = 250;
    SplitterGroups->setSizes({FGroupsPanelWidth, 774});

    // The search row, the grid over its notes and, in List mode, the details to its right.
    FGridPane = new TKeyvaleGridPane(FSession, FKeys, *this, layRight);
    pumAccounts = Named(new QMenu(this), "pumAccounts");
    layGroups->installEventFilter(this);
    rightLayout->addWidget(FGridPane, 1);

    layContentAccountEdit = Named(new QWidget(layRight), "layContentAccountEdit");
    layContentAccountEdit->hide();
    rightLayout->addWidget(layContentAccountEdit, 1);
    SetupAccountEditor();
    layContentMain->addWidget(layContentDisplay);

    // The prompt page: the password row and the start screen's buttons, centred.
    FPasswordPrompt =
        new TKeyvalePasswordPrompt(FSession, *FGridPane->AccountsModel(), layContentMain);
    connect(&FPasswordPrompt->StartPage(), &TKeyvaleStartPage::CreateRequested, this,
            [this] { MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBNew)); });
    connect(&FPasswordPrompt->StartPage(), &TKeyvaleStartPage::OpenRequested, this,
            [this] { MenuFileAction(KeyvaleCommandID(TKeyvaleCommand::DBOpen)); });
    connect(FPasswordPrompt, &TKeyvalePasswordPrompt::UnlockStarting, this, [this] {
        DatabaseClose();
        SetDisplayMode(TKeyvaleDisplayMode::Main);
        UpdateCaption();
    });
    connect(FPasswordPrompt, &TKeyvalePasswordPrompt::UnlockEnded, this,
            &TfrmKeyvaleMain::UpdateCaption);
    connect(FPasswordPrompt, &TKeyvalePasswordPrompt::Unlocked, this, [this] {
        FRecentMenu->MenuAddRecentItem(FSession.Vault().FileName());
        // The prompt the keys were typed into is gone: they go on to the search field, to
        // find the account the vault was unlocked for.
        FGridPane->SearchField()->setFocus(Qt::OtherFocusReason);
    });
    connect(FPasswordPrompt, &TKeyvalePasswordPrompt::UnlockFailed, this, [this] {
        DatabaseClose();
        UpdateCaption();
    });
    connect(FPasswordPrompt, &TKeyvalePasswordPrompt::PromptClosed, this,
            [this] { SetDisplayMode(TKeyvaleDisplayMode::None); });
    layContentMain->addWidget(FPasswordPrompt);

    // Status bar: the status text and the progress bar of long operations.
    FStatusLine = new TKeyvaleStatusLine(recBackground);
    mainLayout->addWidget(FStatusLine);

    // The recent-files list; its submenu is the File menu's.
    FRecentMenu = new TKeyvaleRecentMenu([this](QAction* item) { MenuCommand(item); }, this);

    // Web-site icons of the open vault's accounts.
    FSiteIcons = new TKeyvaleSiteIcons(FSession, this);

    // Tab follows the screen, left to right and top to bottom: the toolbar, the tree on the
    // left, then the right-hand pane (search row, grid, notes or details). The parts made
    // later (the editor, the prompt page) are never on screen together with these.
    QWidget* previous = nullptr;
    const std::initializer_list<QWidget*> stops = {
        FToolbar->AddButton(), FToolbar->EditButton(),
        FToolbar->findChild<QWidget*>(QStringLiteral("imgLogout2")), FTree->View(),
        FGridPane->SearchField()};
    for (QWidget* stop : stops) {
        if (stop == nullptr)
            continue;
        if (previous != nullptr)
            setTabOrder(previous, stop);
        previous = stop;
    }

    // Carries the blank that replaces the clipboard's content at exit.
    txtClipboard = Named(new QLineEdit(this), "txtClipboard");
    txtClipboard->hide();
}
