#pragma once

// A panel with a caption bar that folds its content away: a click on the caption expands or
// collapses it. Expanded it is the caption's height plus the content's; collapsed only the
// caption shows.

#include <QWidget>

class QToolButton;

class TKeyvaleExpander : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HeaderHeight = 25;

    explicit TKeyvaleExpander(const QString& text, QWidget* parent = nullptr);
    ~TKeyvaleExpander() override;

    QString Text() const;
    // The widget inside, shown while expanded; it is the expander's child.
    QWidget* Content() const { return FContent; }
    // The caption bar, for tests and styling.
    QToolButton* Header() const { return FHeader; }

    // The height the expander asks for while expanded, caption included.
    void SetExpandedHeight(int height);

    bool IsExpanded() const;
    // Expands or collapses; ExpandedChanged follows only when the state changes.
    void SetIsExpanded(bool expanded);

    QSize sizeHint() const override;

Q_SIGNALS:
    void ExpandedChanged(bool expanded);

private:
    void Apply(bool expanded);

    QToolButton* FHeader = nullptr;
    QWidget* FContent = nullptr;
    int FExpandedHeight = 0; // 0: the content's own wish
};
