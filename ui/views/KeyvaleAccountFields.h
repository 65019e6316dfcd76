#pragma once

// The numbering of account fields shared by the accounts grid, the details view, the column
// picker of the preferences and the loading order of the accounts table, with the pure
// functions that turn the settings' column texts into columns and widths and back.

#include "KeyValeSettings.h"
#include "KeyvaleAccountColumns.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The field numbers, captions, field columns and search columns are the accounts table's
// column table's (KeyvaleAccountColumns.h).

// Field numbers of the columns shown when the settings name none.
inline constexpr std::array<int, 7> AccountDefaultColumns = {
    afTitle, afUsername, afPassword, afStrength, afCategory, afURL, afNote};

// Width every column gets when the columns are rebuilt.
inline constexpr int AccountColumnDefaultWidth = 125;
// Width of the list panel when the stored width is not a whole number.
inline constexpr int AccountListPanelDefaultWidth = 200;

// True for 0-35.
bool IsAccountFieldNumber(int field);
// True for 0-34, the field numbers a grid column may carry.
bool IsGridFieldNumber(int field);

// Header caption of a grid column: the field's caption, except "Username" for 2, "Website"
// for 6 and "Custom 0".."Custom 19" for the custom fields. Empty for a number outside 0-35.
QString AccountFieldHeaderCaption(int field);

// The grid's columns as field numbers, in order. Grid mode reads columnDisplay ("0|2|3"),
// List mode has the single column 0, Unset none; an empty result becomes the default set.
// Items that are not field numbers 0-34 (hand-edited settings) are skipped.
QList<int> AccountColumnsFromSettings(TKeyvaleViewMode mode, const QString& columnDisplay);

// Column name the accounts are ordered by: the sort field's entry in AccountFieldColumns in
// Grid mode, "Title" in List mode or when there is no sort column (sortField < 0) or the
// number is outside the table.
QLatin1String AccountsOrderColumn(TKeyvaleViewMode mode, int sortField);

// Grid mode: the widths truncated to whole numbers, joined with "|".
QString AccountColumnWidthsToText(const QList<double>& widths);

// Grid mode: the widths to apply to columns 0.., in order. Reading stops silently at the
// first piece that is not a whole number or that has no column; widths before it stay.
QList<int> AccountColumnWidthsFromText(const QString& text, int columnCount);

// List mode: the list panel's width as the stored text (truncated, decimal) and back (200
// when the text is not a whole number).
QString AccountListWidthToText(double width);
int AccountListWidthFromText(const QString& text);
