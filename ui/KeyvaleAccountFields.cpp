/*
 * Converts the settings' texts for the accounts grid into field numbers, column widths and a
 * list-panel width, and back, checking each field number against the field table's ranges. Column
 * lists and width lists both use the '|' delimiter. Widths are written truncated to whole numbers
 * and read back only as whole numbers, so any text AccountColumnWidthsToText produces reads back
 * in full.
 */
#include "KeyvaleAccountFields.h"

#include <cmath>
#include <limits>

namespace {

const QChar kListDelimiter = QLatin1Char('|');

// A whole number in decimal, as the settings store it.
bool ParseWidth(const QString& AText, int& AWidth)
{
    // AWidth is left untouched on failure. Surrounding spaces are dropped, but "12.5" or an empty
    // text fails, while "-5" is accepted.
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    if (ok) {
        AWidth = value;
        return true;
    }
    return false;
}

int TruncateWidth(double AWidth)
{
    // NaN and infinities give 0. Other values lose their fraction toward zero and are clamped to
    // the int range: 125.9 gives 125, -3.7 gives -3 and 1e12 gives the int maximum.
    if (!std::isfinite(AWidth))
        return 0;
    const double t = std::trunc(AWidth);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

} // namespace

bool IsAccountFieldNumber(int AField)
{
    return AField >= 0 && AField < AccountFieldCount;
}

bool IsGridFieldNumber(int AField)
{
    return AField >= 0 && AField < AccountGridFieldCount;
}

QString AccountFieldHeaderCaption(int AField)
{
    if (!IsAccountFieldNumber(AField))
        return {};
    // Two fields get a header unlike their caption, and the custom fields are numbered from their
    // offset: field 12 gives "Custom 3".
    if (AField == afUsername)
        return QStringLiteral("Username");
    if (AField == afURL)
        return QStringLiteral("Website");
    if (AField >= afCustom0 && AField <= afCustom19)
        return QStringLiteral("Custom ") + QString::number(AField - afCustom0);
    return QString(AccountFieldCaptions[static_cast<std::size_t>(AField)]);
}

QList<int> AccountColumnsFromSettings(TKeyvaleViewMode AMode, const QString& AColumnDisplay)
{
    QList<int> columns;
    if (AMode == TKeyvaleViewMode::Grid) {
        if (!AColumnDisplay.isEmpty()) {
            // Each item is trimmed and must be a grid field number, so "0| 2|x|40" gives 0 and 2.
            // Repeated numbers are kept as repeated columns.
            const QStringList items = AColumnDisplay.split(kListDelimiter);
            for (const QString& item : items) {
                bool ok = false;
                const int field = item.trimmed().toInt(&ok);
                if (ok && IsGridFieldNumber(field))
                    columns.append(field);
            }
        }
    } else if (AMode == TKeyvaleViewMode::List) {
        columns.append(afTitle);
    }
    // Unset mode, an empty setting and a setting with no usable item all end up with the default
    // columns.
    if (columns.isEmpty())
        columns = QList<int>(AccountDefaultColumns.begin(), AccountDefaultColumns.end());
    return columns;
}

QLatin1String AccountsOrderColumn(TKeyvaleViewMode AMode, int ASortField)
{
    if (AMode == TKeyvaleViewMode::Grid && IsAccountFieldNumber(ASortField))
        return AccountFieldColumns[static_cast<std::size_t>(ASortField)];
    return AccountFieldColumns[afTitle];
}

QString AccountColumnWidthsToText(const QList<double>& AWidths)
{
    QStringList pieces;
    pieces.reserve(AWidths.size());
    for (const double w : AWidths)
        pieces.append(QString::number(TruncateWidth(w)));
    return pieces.join(kListDelimiter);
}

QList<int> AccountColumnWidthsFromText(const QString& AText, int AColumnCount)
{
    QList<int> widths;
    if (AText.isEmpty())
        return widths;
    const QStringList pieces = AText.split(kListDelimiter);
    for (const QString& piece : pieces) {
        int width = 0;
        // The column limit is checked before parsing, so "1|2|3" with two columns gives 1 and 2.
        // An empty piece, as in "100||90", stops reading with 100 kept.
        if (widths.size() >= AColumnCount || !ParseWidth(piece, width))
            break;
        widths.append(width);
    }
    return widths;
}

QString AccountListWidthToText(double AWidth)
{
    return QString::number(TruncateWidth(AWidth));
}

int AccountListWidthFromText(const QString& AText)
{
    int width = 0;
    // An empty or non-numeric text gives the default panel width.
    return ParseWidth(AText, width) ? width : AccountListPanelDefaultWidth;
}
