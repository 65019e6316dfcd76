/*
 * A collapsible section: a checkable tool button acts as the caption, with a content widget below
 * it. Toggling the caption shows or hides the content, swaps the arrow between down and right, and
 * changes the height limits. sizeHint reports only the caption height when collapsed, or
 * FExpandedHeight when one is set.
 */
#include "KeyvaleExpander.h"

#include <QToolButton>
#include <QVBoxLayout>

// The caption starts checked, so the section starts expanded. Apply is not called here, so no
// height limits are set until the first toggle or SetIsExpanded.
TKeyvaleExpander::TKeyvaleExpander(const QString& AText, QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeader = new QToolButton(this);
    FHeader->setObjectName(QStringLiteral("expanderHeader"));
    FHeader->setText(AText);
    FHeader->setCheckable(true);
    FHeader->setChecked(true);
    FHeader->setAutoRaise(true);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setFixedHeight(HeaderHeight);
    FHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FContent = new QWidget(this);
    layout->addWidget(FHeader);
    // Stretch 1 gives the content all height beyond the caption's fixed height.
    layout->addWidget(FContent, 1);
    // toggled fires only on a real change. Apply runs before ExpandedChanged, so listeners already
    // see the new limits.
    connect(FHeader, &QToolButton::toggled, this, [this](bool AChecked) {
        Apply(AChecked);
        Q_EMIT ExpandedChanged(AChecked);
    });
}

TKeyvaleExpander::~TKeyvaleExpander() = default;

QString TKeyvaleExpander::Text() const
{
    return FHeader->text();
}

void TKeyvaleExpander::SetExpandedHeight(int AHeight)
{
    FExpandedHeight = AHeight;
    updateGeometry();
}

// Example: collapsed gives HeaderHeight; expanded with FExpandedHeight 200 gives 200; expanded
// with 0 keeps QWidget's own height. The width always comes from the base hint.
QSize TKeyvaleExpander::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (!IsExpanded())
        hint.setHeight(HeaderHeight);
    else if (FExpandedHeight > 0)
        hint.setHeight(FExpandedHeight);
    return hint;
}

bool TKeyvaleExpander::IsExpanded() const
{
    return FHeader->isChecked();
}

void TKeyvaleExpander::SetIsExpanded(bool AExpanded)
{
    FHeader->setChecked(AExpanded); // toggled() applies it when the state changes
    // Called directly as well, so the limits are applied even when the state did not change and
    // toggled stays silent.
    Apply(AExpanded);
}

void TKeyvaleExpander::Apply(bool AExpanded)
{
    FHeader->setArrowType(AExpanded ? Qt::DownArrow : Qt::RightArrow);
    FContent->setVisible(AExpanded);
    // Collapsed, nothing but the caption: a splitter beside it cannot pull it open.
    if (AExpanded) {
        // Undoes the fixed height that collapsing set.
        setMinimumHeight(HeaderHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setFixedHeight(HeaderHeight);
    }
    // Layouts ask for sizeHint again, which now reflects the new state.
    updateGeometry();
}
