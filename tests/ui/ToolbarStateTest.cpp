// The toolbar: its account buttons follow the command states (a button that cannot be used is
// off and faded), and every picture-only button has a name a screen reader can say.

#include "MainWindowTestSupport.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

// Test fixture that adds lookups of the main window's toolbar widgets by their object name.
class ToolbarStateTest : public MainWindowFixture
{
protected:
    // Returns null when no tool button of that name is a child of the window, so each check
    // asserts the button exists before using it.
    QToolButton* Button(const char* name) const
    {
        return window->findChild<QToolButton*>(QLatin1String(name));
    }
    QLabel* Label(const char* name) const
    {
        return window->findChild<QLabel*>(QLatin1String(name));
    }
};

TEST_F(ToolbarStateTest, AccountButtonsFollowTheSelectionAndTheEditor)
{
    UnlockSampleVault();
    window->show();
    auto* grid = window->findChild<QTableView*>(QStringLiteral("gridAccounts"));
    // At least two rows are needed so that "all accounts selected" means several rows. With one
    // row, selecting all would equal selecting one, and the edit button would be expected on.
    ASSERT_GT(grid->model()->rowCount(), 1);

    struct Item
    {
        const char* image;
        const char* label;
        const char* caption;
    };
    // The order matters: expected[] below is indexed alongside this array, and the third entry
    // (Logout) is expected on in every state.
    const Item items[] = {
        {"imgAddAccount", "lblAddAccount", "Add account"},
        {"imgAccountEdit2", "lblAccountEdit2", "Edit account"},
        {"imgLogout2", "lblLogout", "Logout"},
    };
    struct State
    {
        const char* name;
        std::function<void()> enter;
        bool add, edit;
    };
    const State states[] = {
        {"no selection", [&] { grid->clearSelection(); }, true, false},
        {"one account selected", [&] { grid->selectRow(0); }, true, true},
        {"all accounts selected", [&] { grid->selectAll(); }, true, false},
        {"editor open",
         [&] {
             grid->selectRow(0);
             window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
         },
         false, false},
    };
    for (const State& state : states) {
        // Every state starts again from the main page, so that the editor mode entered by "editor
        // open" never carries into the next state.
        window->SetDisplayMode(TKeyvaleDisplayMode::Main);
        state.enter();
        // Button and label states are checked only after this recomputation. Entering a state
        // alone is not expected to change them.
        window->SetMenuStatesAll();
        // For "editor open" this gives {false, false, true}: both account buttons off and Logout
        // still on.
        const bool expected[] = {state.add, state.edit, true};
        for (std::size_t i = 0; i < std::size(items); ++i) {
            const Item& item = items[i];
            SCOPED_TRACE(std::string(state.name) + ", " + item.caption);
            ASSERT_NE(Button(item.image), nullptr);
            EXPECT_EQ(Button(item.image)->isEnabled(), expected[i]);
            EXPECT_EQ(Label(item.label)->isEnabled(), expected[i]);
            EXPECT_EQ(Label(item.label)->text(), QString::fromUtf8(item.caption));
            EXPECT_EQ(Button(item.image)->accessibleName(), QString::fromUtf8(item.caption));
            auto* fade =
                qobject_cast<QGraphicsOpacityEffect*>(Button(item.image)->graphicsEffect());
            if (i < 2) { // the two account buttons fade while off
                ASSERT_NE(fade, nullptr);
                // An enabled account button is fully opaque; a disabled one is drawn at half
                // opacity.
                EXPECT_DOUBLE_EQ(fade->opacity(), expected[i] ? 1.0 : 0.5);
            }
        }
    }
}

TEST_F(ToolbarStateTest, TheButtonsRunTheirAccountCommands)
{
    UnlockSampleVault();
    auto* grid = window->findChild<QTableView*>(QStringLiteral("gridAccounts"));
    // The states are computed before clicking, because a disabled Qt button ignores click().
    window->SetMenuStatesAll();
    Button("imgAddAccount")->click();
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountAdd);

    window->SetDisplayMode(TKeyvaleDisplayMode::Main);
    // One selected row is the case where the edit button is on, as the previous test shows; the
    // states are then recomputed before the click.
    grid->selectRow(0);
    window->SetMenuStatesAll();
    Button("imgAccountEdit2")->click();
    EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
}
