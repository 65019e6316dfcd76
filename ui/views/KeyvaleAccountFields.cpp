/*
 * Converts between account field numbers and what the grid shows and stores. This covers range
 * checks, header captions, the column list and column widths read from and written to settings
 * text split on '|', and the column that orders the accounts. Every function is pure: it works
 * only on its arguments and shares no state.
 */
#include "views/KeyvaleAccountFields.h"

#include <cmath>
#include <limits>

namespace {

const QChar kListDelimiter = QLatin1Char('|');

// A whole number in decimal, as the settings store it.
bool ParseWidth(const QString& text, int& width)
{
    bool ok = false;
    // The text is trimmed, so spaces around a stored number are accepted. toInt fails on empty,
    // non-numeric or out-of-range text, and then width is left untouched.
    const int value = text.trimmed().toInt(&ok);
    if (ok) {
        width = value;
        return true;
    }
    return false;
}

int TruncateWidth(double width)
{
    // NaN and infinities become 0. Values beyond int's range clamp to its limits, so 1e12 gives
    // the int maximum, while -3.7 truncates toward zero to -3.
    if (!std::isfinite(width))
        return 0;
    const double t = std::trunc(width);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

} // namespace

bool IsAccountFieldNumber(int field)
{
    return field >= 0 && field < AccountFieldCount;
}

bool IsGridFieldNumber(int field)
{
    return field >= 0 && field < AccountGridFieldCount;
}

QString AccountFieldHeaderCaption(int field)
{
    if (!IsAccountFieldNumber(field))
        return {};
    if (field == afUsername)
        return QStringLiteral("Username");
    if (field == afURL)
        return QStringLiteral("Website");
    // Custom fields are numbered from 0: afCustom0 gives "Custom 0" and afCustom19 gives "Custom
    // 19".
    if (field >= afCustom0 && field <= afCustom19)
        return QStringLiteral("Custom ") + QString::number(field - afCustom0);
    return QString(AccountFieldCaptions[static_cast<std::size_t>(field)]);
}

QList<int> AccountColumnsFromSettings(TKeyvaleViewMode mode, const QString& columnDisplay)
{
    QList<int> columns;
    if (mode == TKeyvaleViewMode::Grid) {
        if (!columnDisplay.isEmpty()) {
            const QStringList items = columnDisplay.split(kListDelimiter);
            for (const QString& item : items) {
                bool ok = false;
                const int field = item.trimmed().toInt(&ok);
                // Bad items are dropped one by one while the rest keep their order, so "0|x|99|3"
                // yields columns 0 and 3. Duplicate numbers are kept.
                if (ok && IsGridFieldNumber(field))
                    columns.append(field);
            }
        }
    } else if (mode == TKeyvaleViewMode::List) {
        columns.append(afTitle);
    }
    // Reached in Unset mode, and in Grid mode when the setting is empty or holds no usable item.
    if (columns.isEmpty())
        columns = QList<int>(AccountDefaultColumns.begin(), AccountDefaultColumns.end());
    return columns;
}

QLatin1String AccountsOrderColumn(TKeyvaleViewMode mode, int sortField)
{
    if (mode == TKeyvaleViewMode::Grid && IsAccountFieldNumber(sortField))
        return AccountFieldColumns[static_cast<std::size_t>(sortField)];
    return AccountFieldColumns[afTitle];
}

QString AccountColumnWidthsToText(const QList<double>& widths)
{
    QStringList pieces;
    pieces.reserve(widths.size());
    for (const double w : widths)
        pieces.append(QString::number(TruncateWidth(w)));
    return pieces.join(kListDelimiter);
}

QList<int> AccountColumnWidthsFromText(const QString& text, int columnCount)
{
    QList<int> widths;
    if (text.isEmpty())
        return widths;
    const QStringList pieces = text.split(kListDelimiter);
    for (const QString& piece : pieces) {
        int width = 0;
        // Reading stops at the first bad piece instead of skipping it, so later widths never shift
        // onto earlier columns. For example, "100|abc|50" gives only 100, and extra pieces beyond
        // columnCount are ignored.
        if (widths.size() >= columnCount || !ParseWidth(piece, width))
            break;
        widths.append(width);
    }
    return widths;
}

QString AccountListWidthToText(double width)
{
    return QString::number(TruncateWidth(width));
}

int AccountListWidthFromText(const QString& text)
{
    int width = 0;
    // An empty stored text also fails to parse and gets the default width.
    return ParseWidth(text, width) ? width : AccountListPanelDefaultWidth;
}
