/*
 * Checks the tables and conversions behind the account grid's columns. It covers the rule that
 * every search column is also a field column, the header caption of each field number, and how
 * settings text becomes a column list for each view mode. It also covers which column a load
 * orders by, and how column and list-panel widths go to and from settings text. Each test walks a
 * table of cases and traces each one, so a failure names its input.
 */
#include "KeyvaleDatabase.h"
#include "views/KeyvaleAccountFields.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Turns a QString into std::string so EXPECT_EQ can compare it with a C string literal and print
// both sides on failure.
std::string Str(const QString& text)
{
    return text.toStdString();
}

} // namespace

TEST(AccountFields, EverySearchColumnIsAColumnOfTheFieldTable)
{
    // The search reads each search column through the field it names.
    for (const QLatin1String column : AccountSearchColumns) {
        // A QLatin1String need not end in a null byte, so the trace text is built from its data
        // pointer and size rather than from data() alone.
        SCOPED_TRACE(std::string(column.data(), static_cast<std::size_t>(column.size())));
        EXPECT_NE(std::find(AccountFieldColumns.begin(), AccountFieldColumns.end(), column),
                  AccountFieldColumns.end());
    }
    // Besides membership, the first, second and last search columns are pinned to Title, Note and
    // Application, so reordering AccountSearchColumns fails here.
    EXPECT_EQ(AccountSearchColumns.front(), QLatin1String("Title"));
    EXPECT_EQ(AccountSearchColumns[1], QLatin1String("Note"));
    EXPECT_EQ(AccountSearchColumns.back(), QLatin1String("Application"));
}

TEST(AccountFields, HeaderCaptions)
{
    // Field numbers map to header captions, and numbers between the listed ones are not checked.
    // Field 36 and the negative -1 both give an empty caption rather than failing.
    const struct
    {
        int Field;
        const char* Caption;
    } cases[] = {
        {0, "Title"},        {1, "Company"},   {2, "Username"},   {3, "Password"},
        {4, "Strength"},     {5, "Category"},  {6, "Website"},    {7, "Email1"},
        {9, "Custom 0"},     {12, "Custom 3"}, {28, "Custom 19"}, {29, "RegKey"},
        {30, "Note"},        {31, "Files"},    {33, "Created"},   {34, "Last Modified"},
        {35, "PW Modified"}, {36, ""},         {-1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        EXPECT_EQ(Str(AccountFieldHeaderCaption(c.Field)), c.Caption);
    }
    // The captions themselves (details view, column picker) keep "UserID" and "URL".
    EXPECT_EQ(AccountFieldCaptions[afUsername], QLatin1String("UserID"));
    EXPECT_EQ(AccountFieldCaptions[afURL], QLatin1String("URL"));
}

TEST(AccountFields, ColumnsFromSettings)
{
    // The list an empty setting falls back to in grid mode; a setting whose every piece is
    // rejected falls back to it too.
    const QList<int> defaults = {0, 2, 3, 4, 5, 6, 30};
    const struct
    {
        TKeyvaleViewMode Mode;
        const char* Display;
        QList<int> Expected;
    } cases[] = {
        {TKeyvaleViewMode::Grid, "", defaults},
        {TKeyvaleViewMode::Grid, "30|0", {30, 0}},
        {TKeyvaleViewMode::Grid, "12", {12}},
        // Hand-edited settings: only grid field numbers pass.
        {TKeyvaleViewMode::Grid, "0|x|35|99|-1| 3 |", {0, 3}},
        {TKeyvaleViewMode::Grid, "x|35", defaults},
        {TKeyvaleViewMode::List, "30|0", {0}},
        {TKeyvaleViewMode::Unset, "30|0", defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Display);
        // The cases show the parse rules. Pieces are split on '|' and surrounding spaces are
        // ignored, so " 3 " gives 3. Non-numbers, 35, 99 and -1 are dropped, so "0|x|35|99|-1| 3
        // |" gives {0, 3}, and "x|35" leaves nothing, so the defaults come back. List mode keeps
        // only field 0 of "30|0", and Unset mode ignores the text for the defaults.
        EXPECT_EQ(AccountColumnsFromSettings(c.Mode, QString::fromLatin1(c.Display)), c.Expected);
    }
}

TEST(AccountFields, LoadingOrderComesFromTheFixedTable)
{
    // Sort fields -1 and 1000 both fall back to Title. Field 5 orders by GroupID, 4 by PWStrength
    // and 33 by CreationDate. List mode orders by Title whatever the sort field, though the
    // descending direction still reaches the SQL.
    const struct
    {
        TKeyvaleViewMode Mode;
        int SortField;
        bool Ascending;
        const char* Sql;
    } cases[] = {
        {TKeyvaleViewMode::Grid, -1, true,
         "SELECT * FROM accounts ORDER BY Title COLLATE NOCASE ASC"},
        {TKeyvaleViewMode::Grid, 2, true,
         "SELECT * FROM accounts ORDER BY Username COLLATE NOCASE ASC"},
        {TKeyvaleViewMode::Grid, 5, false,
         "SELECT * FROM accounts ORDER BY GroupID COLLATE NOCASE DESC"},
        {TKeyvaleViewMode::Grid, 33, true,
         "SELECT * FROM accounts ORDER BY CreationDate COLLATE NOCASE ASC"},
        {TKeyvaleViewMode::Grid, 4, true,
         "SELECT * FROM accounts ORDER BY PWStrength COLLATE NOCASE ASC"},
        {TKeyvaleViewMode::Grid, 1000, true,
         "SELECT * FROM accounts ORDER BY Title COLLATE NOCASE ASC"},
        {TKeyvaleViewMode::List, 2, false,
         "SELECT * FROM accounts ORDER BY Title COLLATE NOCASE DESC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SortField);
        // The order column and the SELECT text are built in two steps, so each case checks
        // AccountsOrderColumn and DatabaseAccountsSelectSQL together.
        EXPECT_EQ(
            Str(DatabaseAccountsSelectSQL(AccountsOrderColumn(c.Mode, c.SortField), c.Ascending)),
            c.Sql);
    }
}

TEST(AccountFields, GridWidthsRoundTrip)
{
    // Widths are written as whole numbers joined by '|'. 125.7 becomes 125 and 98.2 becomes 98, so
    // the fraction is dropped rather than rounded, and an empty list gives an empty text.
    EXPECT_EQ(Str(AccountColumnWidthsToText({125.7, 98.2, 210.0})), "125|98|210");
    EXPECT_EQ(Str(AccountColumnWidthsToText({})), "");

    // Reading keeps the whole-number pieces before the first bad one, at most Columns of them.
    // "12.5|40" gives nothing, so a fractional first piece counts as bad and stops the read at
    // once.
    const struct
    {
        const char* Text;
        int Columns;
        QList<int> Expected;
    } cases[] = {
        {"150|90", 3, {150, 90}},  // the third column keeps its width
        {"150|x|90", 3, {150}},    // reading stops at the first bad piece
        {"1|2|3|4", 3, {1, 2, 3}}, // more pieces than columns: the rest is ignored
        {"", 3, {}},
        {"12.5|40", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(AccountColumnWidthsFromText(QString::fromLatin1(c.Text), c.Columns), c.Expected);
    }
}

TEST(AccountFields, ListWidths)
{
    // The list width is cut to a whole number the same way: 300.6 is written as "300".
    EXPECT_EQ(Str(AccountListWidthToText(300.6)), "300");
    EXPECT_EQ(AccountListWidthFromText(QStringLiteral("300")), 300);
    // Text that is not a number gives AccountListPanelDefaultWidth, and an empty text gives 200.
    EXPECT_EQ(AccountListWidthFromText(QStringLiteral("wide")), AccountListPanelDefaultWidth);
    EXPECT_EQ(AccountListWidthFromText(QString()), 200);
}
