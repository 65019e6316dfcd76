// The file names the export and share commands propose.

#include "KeyvaleExportFileNames.h"

#include <gtest/gtest.h>

// Each case expects the last extension to become ".csv": "archive.2024.kvd" keeps its ".2024", a
// name without an extension gains ".csv", and the dot in the folder "v.d" is never taken as an
// extension.
TEST(ExportFileNames, TheExportProposesTheVaultWithCsvForEveryFormat)
{
    struct Case
    {
        const char* vault;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u/Vaults/My Passwords.kvd", "/home/u/Vaults/My Passwords.csv"},
        {"/home/u/Vaults/archive.2024.kvd", "/home/u/Vaults/archive.2024.csv"},
        {"/home/u/v.d/NoExtension", "/home/u/v.d/NoExtension.csv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyvaleProposedExportFileName(QString::fromUtf8(c.vault)),
                  QString::fromUtf8(c.expected));
}

TEST(ExportFileNames, TheShareCommandProposesANameByScope)
{
    const QString vault = QStringLiteral("/home/u/Vaults/Mine.kvd");
    // A fixed day and a fixed locale keep the dated name the same on every machine, whatever its
    // clock or system locale.
    const QDate today(2026, 3, 7);
    // A locale whose short date holds "/", which a file name may not.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // The dated name is built the way the code under test is expected to build it, with "/" of the
    // short date turned into "_"; the assertion below pins the result so that a change in locale
    // data fails here, not in every case.
    const QString dated =
        QStringLiteral("/home/u/Vaults/Shared_KeyVale_File-[") +
        us.toString(today, QLocale::ShortFormat).replace(QLatin1Char('/'), QLatin1Char('_')) +
        QStringLiteral("].kvs");
    ASSERT_EQ(dated, QStringLiteral("/home/u/Vaults/Shared_KeyVale_File-[3_7_26].kvs"));

    struct Case
    {
        const char* name;
        TjxmExportMode mode;
        QString category;
        TKeyvaleShareSelection selection;
        QString expected;
    };
    // Bad characters of a name ("/", ":", quotes, "|") become "_" while inner blanks stay; an
    // empty category name, or one row with neither title nor user name, falls back to the dated
    // name; two rows give the plain undated name.
    const Case cases[] = {
        {"nothing selected", TjxmExportMode::jxmemAll, QString(), {}, dated},
        {"category",
         TjxmExportMode::jxmemGroup,
         QStringLiteral("Banking"),
         {},
         QStringLiteral("/home/u/Vaults/Banking.kvs")},
        {"category with bad characters",
         TjxmExportMode::jxmemGroup,
         QStringLiteral("Work/Home: \"A|B\""),
         {},
         QStringLiteral("/home/u/Vaults/Work_Home_ _A_B_.kvs")},
        {"category without a name", TjxmExportMode::jxmemGroup, QString(), {}, dated},
        {"one row: its title without blanks around it",
         TjxmExportMode::jxmemSelected,
         QString(),
         {1, QStringLiteral("  My Bank: *main*  "), QStringLiteral("alice")},
         QStringLiteral("/home/u/Vaults/My Bank_ _main_.kvs")},
        {"one row without title: its user name",
         TjxmExportMode::jxmemSelected,
         QString(),
         {1, QStringLiteral("   "), QStringLiteral(" a<b>c ")},
         QStringLiteral("/home/u/Vaults/a_b_c.kvs")},
        {"one row without title or user name",
         TjxmExportMode::jxmemSelected,
         QString(),
         {1, QString(), QString()},
         dated},
        {"two rows",
         TjxmExportMode::jxmemSelected,
         QString(),
         {2, QStringLiteral("First"), QString()},
         QStringLiteral("/home/u/Vaults/Shared_KeyVale_File.kvs")},
    };
    for (const Case& c : cases) {
        // The case name in the message tells which of the eight cases failed.
        EXPECT_EQ(KeyvaleProposedSharedFileName(vault, c.mode, c.category, c.selection, today, us),
                  c.expected)
            << c.name;
    }
}
