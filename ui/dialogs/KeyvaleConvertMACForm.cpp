/*
 * Shows a fixed-size notice that the vault was made with the Windows version and must be upgraded
 * before it opens, with a link to help and an OK button that closes it.
 */
#include "dialogs/KeyvaleConvertMACForm.h"

#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

TfrmKeyvaleConvertMAC::TfrmKeyvaleConvertMAC(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleConvertMAC"));
    setWindowTitle(QStringLiteral("Database Conversion"));
    setFixedSize(620, 116);

    auto* layout = new QVBoxLayout(this);
    htmltext1 = new QLabel(this);
    htmltext1->setObjectName(QStringLiteral("htmltext1"));
    htmltext1->setWordWrap(true);
    htmltext1->setTextFormat(Qt::RichText);
    htmltext1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links itself. linkActivated routes them to htmltext1AnchorClick
    // instead.
    htmltext1->setOpenExternalLinks(false);
    htmltext1->setStyleSheet(QStringLiteral("color: #585858;"));
    htmltext1->setText(
        QStringLiteral("This database was created with the Windows version and cannot be opened "
                       "until it has been upgraded. For more information on how to upgrade your "
                       "database, <a style=\"color: cornflowerblue;\" href=\"%1\">click here</a>.")
            .arg(QLatin1String(KeyvaleUpgradeHelpAddress)));
    connect(htmltext1, &QLabel::linkActivated, this, &TfrmKeyvaleConvertMAC::htmltext1AnchorClick);
    // The text gets stretch 1, so it takes whatever the fixed 48-pixel button row leaves of the
    // 116-pixel height.
    layout->addWidget(htmltext1, 1);

    layButton = new QWidget(this);
    layButton->setObjectName(QStringLiteral("layButton"));
    layButton->setFixedHeight(48);
    auto* buttonRow = new QHBoxLayout(layButton);
    buttonRow->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), layButton);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFixedSize(80, 30);
    btnOK->setDefault(true);
    buttonRow->addWidget(btnOK);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(layButton);
}

void TfrmKeyvaleConvertMAC::htmltext1AnchorClick(const QString& link)
{
    // The link is the href of the clicked anchor, passed to TzrtFiles::Open as it is.
    TzrtFiles::Open(link);
}

void ShowKeyvaleConvertMacDialog(QWidget* parent)
{
    TfrmKeyvaleConvertMAC dialog(parent);
    // Runs until the user closes the dialog; nothing is read back from it.
    KeyvaleUi().RunDialog(dialog);
}
