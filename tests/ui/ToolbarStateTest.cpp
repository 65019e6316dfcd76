// The toolbar: a button whose command does not exist yet is off, with or without a selection,
// and every picture-only button has a name a screen reader can say.

#include "MainWindowTestSupport.h"

#include <QLabel>
#include <QTableView>
#include <QToolButton>

class ToolbarStateTest : public MainWindowFixture
{
protected:
    QToolButton* Button(const char* name) const
    {
        return window->findChild<QToolButton*>(QLatin1String(name));
    }
    QLabel* Label(const char* name) const
    {
        return window->findChild<QLabel*>(QLatin1String(name));
    }
};

TEST_F(ToolbarStateTest, ButtonsWithoutACommandYetStayOffWithAndWithoutASelection)
{
    UnlockSampleVault();
    window->show();
    auto* grid = window->findChild<QTableView*>(QStringLiteral("gridAccounts"));
    ASSERT_GT(grid->model()->rowCount(), 0);

    struct Item
    {
        const char* image;
        const char* label;
        const char* caption;
        bool enabled;
    };
    const Item items[] = {
        {"imgAddAccount", "lblAddAccount", "Add account", false},
        {"imgAccountEdit2", "lblAccountEdit2", "Edit account", false},
        {"imgLogout2", "lblLogout", "Logout", true},
    };
    const auto expectStates = [&](const char* when) {
        for (const Item& item : items) {
            SCOPED_TRACE(std::string(when) + ", " + item.caption);
            ASSERT_NE(Button(item.image), nullptr);
            EXPECT_EQ(Button(item.image)->isEnabled(), item.enabled);
            EXPECT_EQ(Label(item.label)->isEnabled(), item.enabled);
            EXPECT_EQ(Label(item.label)->text(), QString::fromUtf8(item.caption));
            EXPECT_EQ(Button(item.image)->accessibleName(), QString::fromUtf8(item.caption));
        }
    };
    expectStates("no selection");
    grid->selectRow(0);
    window->DoAccountSelection();
    expectStates("one account selected");
    grid->selectAll();
    expectStates("all accounts selected");
}
