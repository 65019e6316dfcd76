// The duplicate check for category names.

#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

// The duplicate check ignores case and blanks around both the given and the stored name, looks
// only under the given parent, skips the id passed as except, and treats "_" and "%" literally.
// "abc" with except set to underscore gives false because the only match is the group being
// skipped.
TEST(GroupNameExists, ComparesWholeNamesUnderOneParentWithoutCase)
{
    auto vault = OpenVault(NewVault(false));
    // In add mode DatabaseGroupModify returns the new group's id. Here it is kept as a parent and
    // as an except value.
    const int bank = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("Bank"),
                                         -1, KeyvaleNoParent);
    const int underscore = DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault,
                                               QStringLiteral("abc"), -1, KeyvaleNoParent);
    DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("ab"), -1,
                        KeyvaleNoParent);
    DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("O'Brien \"x\""), -1,
                        KeyvaleNoParent);
    DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral("Cards"), -1, bank);
    // Stored with blanks around it by an older version.
    DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, QStringLiteral(" Spaced  "), -1,
                        KeyvaleNoParent);

    const struct Case
    {
        const char* name;
        int parent;
        // The id to leave out of the search; -1 leaves nothing out, and the row with 0 shows that
        // 0 does not hide "Bank".
        int except;
        bool exists;
    } cases[] = {
        {"Bank", KeyvaleNoParent, -1, true},
        {"bANK", KeyvaleNoParent, -1, true},
        {"  Bank\t", KeyvaleNoParent, -1, true}, // blanks around count for nothing
        {"Bank", KeyvaleNoParent, 0, true},
        {"Bank", bank, -1, false},              // another parent
        {"Bank", KeyvaleNoParent, bank, false}, // the category itself
        {"abc", KeyvaleNoParent, underscore, false},
        {"A_c", KeyvaleNoParent, -1, false}, // "_" is no wildcard
        {"a%", KeyvaleNoParent, -1, false},  // "%" is no wildcard
        {"%", KeyvaleNoParent, -1, false},
        {"o'brien \"X\"", KeyvaleNoParent, -1, true},
        {"O'Brien", KeyvaleNoParent, -1, false},
        {"cards", bank, -1, true},
        {"Cards", KeyvaleNoParent, -1, false},
        {"", KeyvaleNoParent, -1, false},
        {"spaced", KeyvaleNoParent, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DatabaseGroupNameExists(*vault, QString::fromUtf8(c.name), c.parent, c.except),
                  c.exists);
    }
}

// Every text from HostileTexts is stored as a name. Each must then be found as it is but not with
// "x" appended, and the group count must not change, so the lookups neither add nor remove groups.
TEST(GroupNameExists, HostileNamesMatchOnlyThemselvesAndChangeNothing)
{
    auto vault = OpenVault(NewVault(false));
    const std::vector<QString> names = HostileTexts();
    for (const QString& name : names)
        DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *vault, name, -1, KeyvaleNoParent);
    const size_t before = DatabaseGetGroups(*vault).size();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(DatabaseGroupNameExists(*vault, name, KeyvaleNoParent, -1));
        EXPECT_FALSE(
            DatabaseGroupNameExists(*vault, name + QStringLiteral("x"), KeyvaleNoParent, -1));
    }
    EXPECT_EQ(DatabaseGetGroups(*vault).size(), before);
}
