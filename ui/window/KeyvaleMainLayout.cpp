// The main window's widgets, built in code. Every widget the program or a test looks up by
// name carries that name as its object name.

#include "KeyvaleVaultFileCheck.h"
#include "views/KeyvaleDetailsView.h"
#include "views/KeyvaleExpander.h"
#include "views/KeyvaleItemViewAccessible.h"
#include "window/KeyvaleMain.h"

#include <QBoxLayout>
#include <QFile>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QTimer* MakeTimer(QObject* owner, const char* name, int interval)
{
    auto* timer = Named(new QTimer(owner), name);
    timer->setInterval(interval);
    return timer;
}

QString LoadStyleSheet()
{
    QFile file(QStringLiteral(":/keyvale/keyvale.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The prompt's picture: a closed padlock on the prompt's background.
QPixmap PadlockPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor metal(0xEA, 0xEA, 0xEA);
    painter.setPen(QPen(metal, size / 12.0));
    painter.setBrush(Qt::NoBrush);
    const double shackle = size * 0.44;
    painter.drawArc(QRectF((size - shackle) / 2, size * 0.12, shackle, shackle), 0, 180 * 16);
    painter.drawLine(QPointF((size - shackle) / 2, size * 0.12 + shackle / 2),
                     QPointF((size - shackle) / 2, size * 0.45));
    painter.drawLine(QPointF((size + shackle) / 2, size * 0.12 + shackle / 2),
                     QPointF((size + shackle) / 2, size * 0.45));
    painter.setPen(Qt::NoPen);
    painter.setBrush(metal);
    painter.drawRoundedRect(QRectF(size * 0.2, size * 0.42, size * 0.6, size * 0.46), 6, 6);
    painter.setBrush(QColor(0x35, 0x41, 0x4D));
    painter.drawEllipse(QPointF(size / 2.0, size * 0.62), size * 0.06, size * 0.06);
    painter.drawRect(QRectF(size * 0.48, size * 0.62, size * 0.04, size * 0.14));
    return picture;
}

// The width a line edit needs to show each of the texts whole, its frame, padding and margins
// included.
int LineEditWidthFor(QLineEdit& edit, std::initializer_list<QString> texts)
{
    edit.ensurePolished();
    // What the edit keeps for its text at its present width; the rest is its frame.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .marginsRemoved(edit.textMargins());
    constexpr int kTextMargin = 2; // the edit's own space on either side of its text
    const int frame = edit.width() - contents.width() + 2 * kTextMargin;
    // Whole pixels can round a text's advance down; a text one pixel too wide is cut short.
    const QFontMetricsF metrics(edit.font());
    qreal widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return static_cast<int>(std::ceil(widest)) + 1 + frame;
}

} // namespace

void TfrmKeyvaleMain::CreateComponents()
{
    setStyleSheet(LoadStyleSheet());
    setAcceptDrops(true);

    // Timers.
    timerStopEdit = MakeTimer(this, "timerStopEdit", 250);
    timerClearStatus = MakeTimer(this, "timerClearStatus", 2000);
    timerCustomDelete = MakeTimer(this, "timerCustomDelete", 300);
    timerPasswordPause = MakeTimer(this, "timerPasswordPause", PasswordAcceptedPause);
    timerPasswordPause->setSingleShot(true);
    connect(timerStopEdit, &QTimer::timeout, this, &TfrmKeyvaleMain::timerStopEditTimer);
    connect(timerClearStatus, &QTimer::timeout, this, &TfrmKeyvaleMain::timerClearStatusTimer);
    connect(timerPasswordPause, &QTimer::timeout, this, &TfrmKeyvaleMain::timerPasswordPauseTimer);

    recBackground = Named(new QWidget(this), "recBackground");
    setCentralWidget(recBackground);
    auto* mainLayout = new QVBoxLayout(recBackground);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    // Toolbar: a picture and a label per command; a click on either runs it.
    layToolbar = Named(new QWidget(recBackground), "layToolbar");
    layToolbar->setAttribute(Qt::WA_StyledBackground);
    layToolbar->setFixedHeight(60);
    auto* toolbarLayout = new QHBoxLayout(layToolbar);
    toolbarLayout->setContentsMargins(12, 2, 12, 2);
    const auto toolbarItem =
        [this, toolbarLayout](const char* imageName, const char* labelName, const QString& caption,
                              QStyle::StandardPixmap picture, QToolButton*& image, QLabel*& label) {
            auto* item = new QWidget(layToolbar);
            auto* itemLayout = new QVBoxLayout(item);
            itemLayout->setContentsMargins(6, 0, 6, 0);
            itemLayout->setSpacing(0);
            image = Named(new QToolButton(item), imageName);
            image->setIcon(style()->standardIcon(picture));
            image->setIconSize(QSize(28, 28));
            image->setAutoRaise(true);
            image->setAccessibleName(caption); // the picture alone says nothing to a reader
            label = Named(new QLabel(caption, item), labelName);
            label->setAlignment(Qt::AlignHCenter);
            label->installEventFilter(this);
            itemLayout->addWidget(image, 0, Qt::AlignHCenter);
            itemLayout->addWidget(label);
            toolbarLayout->addWidget(item);
        };
    toolbarItem("imgAddAccount", "lblAddAccount", QStringLiteral("Add account"),
                QStyle::SP_FileDialogNewFolder, imgAddAccount, lblAddAccount);
    toolbarItem("imgAccountEdit2", "lblAccountEdit2", QStringLiteral("Edit account"),
                QStyle::SP_FileDialogDetailedView, imgAccountEdit2, lblAccountEdit2);
    toolbarLayout->addStretch(1);
    toolbarItem("imgLogout2", "lblLogout", QStringLiteral("Logout"), QStyle::SP_DialogCloseButton,
                imgLogout2, lblLogout);
    connect(imgAddAccount, &QToolButton::clicked, this, &TfrmKeyvaleMain::AccountAddClick);
    connect(imgAccountEdit2, &QToolButton::clicked, this, &TfrmKeyvaleMain::AccountEditClick);
    connect(imgLogout2, &QToolButton::clicked, this, &TfrmKeyvaleMain::btnLogout3Click);
    // Off until the command states say otherwise (SetMenuStatesAll).
    for (QWidget* idle : std::initializer_list<QWidget*>{imgAddAccount, lblAddAccount,
                                                         imgAccountEdit2, lblAccountEdit2})
        idle->setEnabled(false);
    mainLayout->addWidget(layToolbar);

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
    setTabOrder(FTree->View(), FGridPane->SearchField());
    rightLayout->addWidget(FGridPane, 1);

    layContentAccountEdit = Named(new QWidget(layRight), "layContentAccountEdit");
    layContentAccountEdit->hide();
    rightLayout->addWidget(layContentAccountEdit, 1);
    SetupAccountEditor();
    layContentMain->addWidget(layContentDisplay);

    // The prompt page: the password row and the start screen's buttons, centred.
    layContentPassword = Named(new QWidget(layContentMain), "layContentPassword");
    layContentPassword->setAttribute(Qt::WA_StyledBackground);
    auto* passwordPage = new QGridLayout(layContentPassword);
    layPassword = Named(new QWidget(layContentPassword), "layPassword");
    layPassword->setFixedSize(479, 236);
    passwordPage->addWidget(layPassword, 0, 0, Qt::AlignCenter);
    auto* passwordLayout = new QVBoxLayout(layPassword);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    imgPasswordPromptIcon = Named(new QLabel(layPassword), "imgPasswordPromptIcon");
    imgPasswordPromptIcon->setFixedSize(112, 112);
    imgPasswordPromptIcon->setPixmap(PadlockPicture(112));
    passwordLayout->addWidget(imgPasswordPromptIcon, 0, Qt::AlignHCenter);

    layPasswordPromptPW = Named(new QWidget(layPassword), "layPasswordPromptPW");
    layPasswordPromptPW->setFixedSize(340, 53);
    auto* promptRow = new QHBoxLayout(layPasswordPromptPW);
    promptRow->setContentsMargins(0, 0, 0, 0);
    txtPasswordPrompt = Named(new QLineEdit(layPasswordPromptPW), "txtPasswordPrompt");
    txtPasswordPrompt->setFixedSize(240, 40);
    txtPasswordPrompt->setEchoMode(QLineEdit::Password);
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
    // The placeholder also carries the prompt's error messages; the name stays what it holds.
    txtPasswordPrompt->setAccessibleName(QStringLiteral("Password"));
    // The style sheet gives the same size; set here, it holds before the sheet is applied,
    // when the field's width is measured below.
    QFont promptFont = txtPasswordPrompt->font();
    promptFont.setPixelSize(16);
    txtPasswordPrompt->setFont(promptFont);
    btnPasswordPromptGo = Named(new QPushButton(QStringLiteral("Unlock"), layPasswordPromptPW),
                                "btnPasswordPromptGo");
    btnPasswordPromptGo->setFixedSize(80, 40);
    btnPasswordPromptGo->setProperty("StyleLookup", QStringLiteral("cornerbuttonstyle"));
    btnPasswordPromptGo->setProperty("Tag", 0);
    promptRow->addWidget(txtPasswordPrompt);
    promptRow->addWidget(btnPasswordPromptGo);
    passwordLayout->addWidget(layPasswordPromptPW, 0, Qt::AlignHCenter);
    connect(btnPasswordPromptGo, &QPushButton::clicked, this,
            &TfrmKeyvaleMain::btnPasswordPromptGoClick);
    // Return ends the editing and presses Unlock, like a dialog's default button.
    connect(txtPasswordPrompt, &QLineEdit::returnPressed, this,
            &TfrmKeyvaleMain::btnPasswordPromptGoClick);
    connect(txtPasswordPrompt, &QLineEdit::textEdited, this,
            &TfrmKeyvaleMain::txtPasswordPromptChangeTracking);
    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    // The field is as wide as its longest prompt needs: at this font "Invalid password. Try
    // again." and the not-a-vault message do not fit in 240 pixels.
    const int promptWidth = std::max(
        txtPasswordPrompt->width(),
        LineEditWidthFor(*txtPasswordPrompt, {QStringLiteral("Enter your password"),
                                              QStringLiteral("Invalid password. Try again."),
                                              KeyvaleNotAVaultMessage()}));
    txtPasswordPrompt->setFixedWidth(promptWidth);
    layPasswordPromptPW->setFixedWidth(promptWidth + promptRow->spacing() +
                                       btnPasswordPromptGo->width());

    layPasswordPromptOpen = Named(new QWidget(layPassword), "layPasswordPromptOpen");
    auto* openRow = new QHBoxLayout(layPasswordPromptOpen);
    openRow->setContentsMargins(0, 0, 0, 0);
    btnStartCreate =
        Named(new QPushButton(QStringLiteral("Create New Database"), layPasswordPromptOpen),
              "btnStartCreate");
    btnStartOpen =
        Named(new QPushButton(QStringLiteral("Open Existing Database"), layPasswordPromptOpen),
              "btnStartOpen");
    openRow->addWidget(btnStartCreate);
    openRow->addWidget(btnStartOpen);
    passwordLayout->addWidget(layPasswordPromptOpen);
    passwordLayout->addStretch(1);
    connect(btnStartCreate, &QPushButton::clicked, this, &TfrmKeyvaleMain::btnStartCreateClick);
    connect(btnStartOpen, &QPushButton::clicked, this, &TfrmKeyvaleMain::btnStartOpenClick);
    layContentMain->addWidget(layContentPassword);

    // Status bar: the status text and the progress bar of long operations.
    sbMain = Named(new QWidget(recBackground), "sbMain");
    sbMain->setAttribute(Qt::WA_StyledBackground);
    sbMain->setFixedHeight(24);
    auto* statusLayout = new QHBoxLayout(sbMain);
    statusLayout->setContentsMargins(4, 0, 20, 0);
    lblStatus = Named(new QLabel(sbMain), "lblStatus");
    pbProgress = Named(new QProgressBar(sbMain), "pbProgress");
    pbProgress->setFixedWidth(207);
    pbProgress->setTextVisible(false);
    statusLayout->addWidget(lblStatus, 1);
    statusLayout->addWidget(pbProgress);
    mainLayout->addWidget(sbMain);

    // Carries the blank that replaces the clipboard's content at exit.
    txtClipboard = Named(new QLineEdit(this), "txtClipboard");
    txtClipboard->hide();
}

void TfrmKeyvaleMain::SetPasswordPromptStyle(const QString& style)
{
    txtPasswordPrompt->setProperty("StyleLookup", style);
    txtPasswordPrompt->style()->unpolish(txtPasswordPrompt);
    txtPasswordPrompt->style()->polish(txtPasswordPrompt);
    txtPasswordPrompt->update();
}
