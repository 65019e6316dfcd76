// The start screen's buttons.

#include "views/KeyvaleStartPage.h"

#include <QBoxLayout>
#include <QPushButton>

TKeyvaleStartPage::TKeyvaleStartPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("layPasswordPromptOpen"));
    // Both buttons sit side by side with no margins around them.
    auto* openRow = new QHBoxLayout(this);
    openRow->setContentsMargins(0, 0, 0, 0);
    btnStartCreate = new QPushButton(QStringLiteral("Create New Database"), this);
    btnStartCreate->setObjectName(QStringLiteral("btnStartCreate"));
    btnStartOpen = new QPushButton(QStringLiteral("Open Existing Database"), this);
    btnStartOpen->setObjectName(QStringLiteral("btnStartOpen"));
    openRow->addWidget(btnStartCreate);
    openRow->addWidget(btnStartOpen);
    // Each click goes to a slot that only emits a request signal; the window connected to
    // CreateRequested or OpenRequested does the work.
    connect(btnStartCreate, &QPushButton::clicked, this, &TKeyvaleStartPage::btnStartCreateClick);
    connect(btnStartOpen, &QPushButton::clicked, this, &TKeyvaleStartPage::btnStartOpenClick);
}

void TKeyvaleStartPage::btnStartCreateClick()
{
    Q_EMIT CreateRequested();
}

void TKeyvaleStartPage::btnStartOpenClick()
{
    Q_EMIT OpenRequested();
}
