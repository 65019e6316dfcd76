// The window's toolbar.

#include "views/KeyvaleToolbar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

#include <initializer_list>
#include <utility>

TKeyvaleToolbar::TKeyvaleToolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layToolbar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(60);
    auto* toolbarLayout = new QHBoxLayout(this);
    toolbarLayout->setContentsMargins(12, 2, 12, 2);
    // Builds one toolbar entry: a picture over a caption in a column of its own, and writes both
    // widgets into the members passed by reference, so the connects below find them set.
    const auto toolbarItem =
        [this, toolbarLayout](const char* imageName, const char* labelName, const QString& caption,
                              QStyle::StandardPixmap picture, QToolButton*& image, QLabel*& label) {
            auto* item = new QWidget(this);
            auto* itemLayout = new QVBoxLayout(item);
            itemLayout->setContentsMargins(6, 0, 6, 0);
            itemLayout->setSpacing(0);
            image = new QToolButton(item);
            image->setObjectName(QLatin1String(imageName));
            image->setIcon(style()->standardIcon(picture));
            // At 28 by 28 the icons fit the toolbar's fixed 60-pixel height together with the
            // caption underneath.
            image->setIconSize(QSize(28, 28));
            image->setAutoRaise(true);
            image->setAccessibleName(caption); // the picture alone says nothing to a reader
            label = new QLabel(caption, item);
            label->setObjectName(QLatin1String(labelName));
            label->setAlignment(Qt::AlignHCenter);
            // The toolbar filters its own labels, so a click on a caption reaches eventFilter.
            label->installEventFilter(this);
            itemLayout->addWidget(image, 0, Qt::AlignHCenter);
            itemLayout->addWidget(label);
            toolbarLayout->addWidget(item);
        };
    toolbarItem("imgAddAccount", "lblAddAccount", QStringLiteral("Add account"),
                QStyle::SP_FileDialogNewFolder, imgAddAccount, lblAddAccount);
    toolbarItem("imgAccountEdit2", "lblAccountEdit2", QStringLiteral("Edit account"),
                QStyle::SP_FileDialogDetailedView, imgAccountEdit2, lblAccountEdit2);
    // The stretch pushes Logout to the right end, leaving Add account and Edit account at the
    // left.
    toolbarLayout->addStretch(1);
    toolbarItem("imgLogout2", "lblLogout", QStringLiteral("Logout"), QStyle::SP_DialogCloseButton,
                imgLogout2, lblLogout);
    // Each picture's click goes to a slot that only emits a signal, which the window answers.
    connect(imgAddAccount, &QToolButton::clicked, this, &TKeyvaleToolbar::AccountAddClick);
    connect(imgAccountEdit2, &QToolButton::clicked, this, &TKeyvaleToolbar::AccountEditClick);
    connect(imgLogout2, &QToolButton::clicked, this, &TKeyvaleToolbar::btnLogout3Click);
    // Off until the command states say otherwise.
    for (QWidget* idle : std::initializer_list<QWidget*>{imgAddAccount, lblAddAccount,
                                                         imgAccountEdit2, lblAccountEdit2})
        idle->setEnabled(false);
}

void TKeyvaleToolbar::AccountAddClick()
{
    Q_EMIT AddRequested();
}

void TKeyvaleToolbar::AccountEditClick()
{
    Q_EMIT EditRequested();
}

void TKeyvaleToolbar::btnLogout3Click()
{
    // The toolbar shows over the account editor too: the command leaves it first, asking
    // about its changes.
    Q_EMIT LogoutRequested();
}

bool TKeyvaleToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Only the release is acted on: Qt sends it to the label that took the press, even when the
    // pointer has moved off it.
    if (event->type() == QEvent::MouseButtonRelease) {
        // A toolbar label runs its picture's command; a disabled picture takes no clicks.
        const std::pair<QObject*, QToolButton*> labels[] = {
            {lblAddAccount, imgAddAccount},
            {lblAccountEdit2, imgAccountEdit2},
            {lblLogout, imgLogout2},
        };
        for (const auto& [label, image] : labels) {
            // A disabled picture skips this entry, and the event goes on to the base filter as for
            // any other widget.
            if (watched == label && image->isEnabled()) {
                // click() emits clicked on the picture, so the label runs the same slot and signal
                // as the picture; returning true keeps the label from handling the release itself.
                image->click();
                return true;
            }
        }
    }
    // Other events, and releases on a label whose picture is disabled, pass on to the base filter.
    return QWidget::eventFilter(watched, event);
}
