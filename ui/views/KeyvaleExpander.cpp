/*
 * Builds a fold-away panel from a checkable tool button (the caption) over a content widget. The
 * button's checked state is the expanded state, and each change runs through Apply, which sets the
 * arrow, the content's visibility and the height limits.
 */
#include "views/KeyvaleExpander.h"

#include <QToolButton>
#include <QVBoxLayout>

TKeyvaleExpander::TKeyvaleExpander(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeader = new QToolButton(this);
    FHeader->setObjectName(QStringLiteral("expanderHeader"));
    FHeader->setText(text);
    FHeader->setCheckable(true);
    FHeader->setChecked(true);
    FHeader->setAutoRaise(true);
    FHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FHeader->setArrowType(Qt::DownArrow);
    FHeader->setFixedHeight(HeaderHeight);
    FHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FContent = new QWidget(this);
    layout->addWidget(FHeader);
    layout->addWidget(FContent, 1);
    connect(FHeader, &QToolButton::toggled, this, [this](bool checked) {
        Apply(checked);
        Q_EMIT ExpandedChanged(checked);
    });
}

TKeyvaleExpander::~TKeyvaleExpander() = default;

QString TKeyvaleExpander::Text() const
{
    return FHeader->text();
}

void TKeyvaleExpander::SetExpandedHeight(int height)
{
    FExpandedHeight = height;
    // Makes the parent layout ask for sizeHint again, so the new height takes effect.
    updateGeometry();
}

QSize TKeyvaleExpander::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // For example, collapsed asks for 25; expanded after SetExpandedHeight(150) asks for 150;
    // expanded with 0 keeps QWidget's own hint.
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

void TKeyvaleExpander::SetIsExpanded(bool expanded)
{
    FHeader->setChecked(expanded); // toggled() applies it when the state changes
    // The constructor never calls Apply, so this also sets the limits when the state is unchanged.
    Apply(expanded);
}

void TKeyvaleExpander::Apply(bool expanded)
{
    FHeader->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    FContent->setVisible(expanded);
    // Collapsed, nothing but the caption: a splitter beside it cannot pull it open.
    if (expanded) {
        setMinimumHeight(HeaderHeight);
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // setFixedHeight caps the maximum too, which is why the expanded branch restores
        // QWIDGETSIZE_MAX.
        setFixedHeight(HeaderHeight);
    }
    updateGeometry();
}
