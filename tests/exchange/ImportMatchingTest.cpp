// Which field each imported column goes into: header guesses, automatic matching, targets.

#include "CsvFileSupport.h"
#include "KeyvaleImportMatching.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// KeyvaleGuessHeaderTarget ignores letter case ("USER NAME" maps to Username) but not a trailing
// space. "Password1" and "passwords" map to Password, yet "My Password" gives nothing. "Work
// EMAIL2 box" still maps to Email2, while "e-mail", "Title" and an empty header give no guess.
TEST(ImportMatchingTest, HeaderWordsGiveFirstGuesses)
{
    struct Case
    {
        const char* field;
        // Null means the table expects no guess at all, not a guess of an empty string.
        const char* target; // null: no guess
    };
    const Case cases[] = {
        {"Username", "Username"},      {"USER NAME", "Username"}, {"user name ", nullptr},
        {"Password1", "Password"},     {"passwords", "Password"}, {"My Password", nullptr},
        {"Email Address", "Email1"},   {"Email2", "Email2"},      {"e-mail", nullptr},
        {"Work EMAIL2 box", "Email2"}, {"Title", nullptr},        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto guess = KeyvaleGuessHeaderTarget(QLatin1String(c.field));
        // The streamed text is built only when the expectation fails, and that happens only when
        // guess holds a value, so dereferencing it there shows the unexpected target.
        if (c.target == nullptr)
            EXPECT_FALSE(guess.has_value()) << guess->toStdString();
        else
            EXPECT_EQ(guess.value_or(QString()), QLatin1String(c.target));
    }
}

// Each column the export writes must come back to its own field through automatic matching.
// FileName has no field, and Website is read into URL.
TEST(ImportMatchingTest, EveryExportColumnButFileNameMatchesItsField)
{
    for (const QString& name : ExportHeaderNames()) {
        SCOPED_TRACE(name.toStdString());
        const auto target = KeyvaleAutoMatchTarget(name);
        if (name == u"FileName") {
            EXPECT_FALSE(target.has_value());
            continue;
        }
        ASSERT_TRUE(target.has_value());
        if (name == u"Website")
            EXPECT_EQ(*target, u"URL");
        else
            EXPECT_EQ(*target, name);
        // The caption of each matched target must be one of the offered targets, so the caption
        // table and the target list stay in step.
        EXPECT_TRUE(KeyvaleImportTargets().contains(KeyvaleTargetCaption(*target)));
    }
}

// Matching compares without regard to case only for ASCII letters. A leading space, an index past
// 19, a non-ASCII capital and an empty value all give no match. "category" and "Link" reach
// GroupName and URL by name, not by spelling.
TEST(ImportMatchingTest, AutoMatchIgnoresAsciiCaseOnly)
{
    struct Case
    {
        QString value;
        const char* target; // null: no match
    };
    const Case cases[] = {
        {QStringLiteral("TITLE"), "Title"},
        {QStringLiteral("category"), "GroupName"},
        {QStringLiteral("Link"), "URL"},
        {QStringLiteral("WEBSITE"), "URL"},
        {QStringLiteral("application"), "Application"},
        {QStringLiteral("custom19"), "Custom19"},
        {QStringLiteral("CUNAME0"), "CuName0"},
        {QStringLiteral("Custom20"), nullptr},
        {QStringLiteral(" Title"), nullptr},
        {QString::fromUtf8("tİtle"), nullptr}, // dotted capital I is no ASCII letter
        {QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const auto target = KeyvaleAutoMatchTarget(c.value);
        if (c.target == nullptr)
            EXPECT_FALSE(target.has_value());
        else
            EXPECT_EQ(target.value_or(QString()), QLatin1String(c.target));
    }
}

TEST(ImportMatchingTest, TargetListOffersEveryFieldOnce)
{
    const QStringList& targets = KeyvaleImportTargets();
    // 55 is the 15 named entries below plus 20 Custom and 20 CuName entries.
    EXPECT_EQ(targets.size(), 55);
    EXPECT_EQ(targets.front(), u"None");
    QStringList unique = targets;
    // removeDuplicates answers how many it removed, so zero means every entry appears once.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    QStringList expected;
    for (const char* name :
         {"None", "Title", "Company", "Username", "Password", "URL", "Email1", "Email2", "RegKey",
          "Note", "Category", "Application", "CreationDate", "ModifiedDate", "PWModifiedDate"})
        expected << QLatin1String(name);
    for (const char* stem : {"Custom", "CuName"}) {
        // Indices run 0 to 19, which is why "Custom20" found no match above.
        for (int i = 0; i < 20; ++i)
            expected << QLatin1String(stem) + QString::number(i);
    }
    EXPECT_EQ(targets, expected);
    // The list shows the GroupName field under the caption Category; fields without their own
    // caption, such as Note, show their own name.
    EXPECT_EQ(KeyvaleTargetCaption(QStringLiteral("GroupName")), u"Category");
    EXPECT_EQ(KeyvaleTargetCaption(QStringLiteral("Note")), u"Note");
}
