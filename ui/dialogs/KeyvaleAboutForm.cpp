/*
 * Builds the about box: a picture painted in code fills the dialog, and a version label and an OK
 * button sit on top of it. FormActivate fills in the version text. It runs from showEvent, so the
 * label is set before the first paint, and it runs again from event() each time the window is
 * activated. ShowKeyvaleAboutDialog builds the dialog on the stack and passes it to the UI
 * services to run.
 */
#include "dialogs/KeyvaleAboutForm.h"

#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>

namespace {

// Paints the whole 800 by 400 area with a diagonal gradient. It then draws the program's name in
// 40-pixel bold text at x 254, the same left edge the version label uses.
QPixmap AboutPicture()
{
    QPixmap picture(800, 400);
    QPainter painter(&picture);
    QLinearGradient backdrop(0, 0, 800, 400);
    backdrop.setColorAt(0, QColor(0x35, 0x41, 0x4D));
    backdrop.setColorAt(1, QColor(0x1E, 0x26, 0x2E));
    painter.fillRect(picture.rect(), backdrop);
    painter.setPen(QColor(0xEA, 0xEA, 0xEA));
    QFont title = painter.font();
    title.setPixelSize(40);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(254, 20, 500, 50), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("KeyVale"));
    return picture;
}

} // namespace

TfrmKeyvaleAbout::TfrmKeyvaleAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(800, 400);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 800, 400);
    Image1->setPixmap(AboutPicture());

    lblVersionAndBuild = new QLabel(this);
    lblVersionAndBuild->setObjectName(QStringLiteral("lblVersionAndBuild"));
    lblVersionAndBuild->setStyleSheet(QStringLiteral("color: #E0E0E0; font-weight: bold;"));
    lblVersionAndBuild->move(254, 76);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Puts the button in the bottom-right corner with a 16-pixel margin: x = 800 - 80 - 16 = 704
    // and y = 400 - 30 - 16 = 354.
    btnOk->setGeometry(800 - 80 - 16, 400 - 30 - 16, 80, 30);
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmKeyvaleAbout::FormActivate()
{
    lblVersionAndBuild->setText(QStringLiteral("Version 6.0 Build 162"));
    // The label sits in no layout, so it keeps whatever size it is given: a fixed width of 405 and
    // the height its font needs.
    lblVersionAndBuild->resize(405, lblVersionAndBuild->sizeHint().height());
}

bool TfrmKeyvaleAbout::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TfrmKeyvaleAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    FormActivate();
}

void ShowKeyvaleAboutDialog(QWidget* parent)
{
    TfrmKeyvaleAbout dialog(parent);
    KeyvaleUi().RunDialog(dialog);
}
