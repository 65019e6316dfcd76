// The category add/edit dialog: its parent choices, its checks of the name and what it hands
// back.

#include "KeyvaleDatabase.h"
#include "KeyvaleVaultSession.h"
#include "ScriptedUiServices.h"
#include "TestSupport.h"
#include "VaultFileSupport.h"
#include "VaultTestPeer.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A vault holding "Unspecified" (with its fixed id), the top-level categories Bank, O'Brien "x",
// Work and abc, and Cards under Bank.
class GroupDialog : public ::testing::Test
{
protected:
    // Builds the vault each test starts from. Order matters: "Unspecified" must be the first
    // category added so that it gets the id kcUnspecified, and the session's category list is
    // filled only at the end, once all six rows exist.
    void SetUp() override
    {
        const QString path =
            MakeTestFolder(QStringLiteral("groupdialog")) + QStringLiteral("/groups.kvd");
        DatabaseCreateNew(path, QString(), QString(), false);
        // FVault may point into the session's connection only after the open has succeeded.
        ASSERT_EQ(FSession.Vault().Open(path, QString(), QString()), TKeyvaleVaultOpenResult::Ok);
        FVault = &TKeyvaleVaultTestPeer::Connection(FSession);
        // The assertion stops the test if the first row added does not get the id the code treats
        // as Unspecified.
        ASSERT_EQ(Add(QStringLiteral("Unspecified"), KeyvaleNoParent), kcUnspecified);
        Bank = Add(QStringLiteral("Bank"), KeyvaleNoParent);
        Work = Add(QStringLiteral("Work"), KeyvaleNoParent);
        Abc = Add(QStringLiteral("abc"), KeyvaleNoParent);
        // An apostrophe and double quotes in one name, so the quoting cases can compare against
        // it.
        Quoted = Add(QStringLiteral("O'Brien \"x\""), KeyvaleNoParent);
        // Cards is the only child category, which lets the tests check that only top-level
        // categories are offered as parents.
        Cards = Add(QStringLiteral("Cards"), Bank);
        // The session keeps the copy taken here, so categories written later through FVault stay
        // unseen until this runs again.
        LoadGroups();
    }

    // Adds a category and returns what DatabaseGroupModify returns, which SetUp uses as the new
    // id; -1 stands for the group id in add mode.
    int Add(const QString& name, int parent)
    {
        return DatabaseGroupModify(TKeyvaleModifyMode::kmmAdd, *FVault, name, -1, parent);
    }

    // The session's categories as the vault holds them now.
    void LoadGroups()
    {
        // Each group is copied into an owned pointer, and the list is handed to the session
        // together with the vault's Unspecified id.
        TKeyvaleGroupList list;
        for (TKeyvaleGroup& group : DatabaseGetGroups(*FVault))
            list.push_back(std::make_unique<TKeyvaleGroup>(group));
        FSession.Categories().SetGroups(std::move(list), DatabaseUnspecifiedGroupID(*FVault));
    }

    // The entries the parent choice offers and the one selected, for a dialog opened with
    // these values.
    QStringList ParentChoices(TKeyvaleGroupAddEditMode mode, int groupID, int parentID,
                              QString* selected = nullptr)
    {
        // The script reads every parent entry and the selected one, then cancels, so Show hands
        // back nothing.
        TScriptedUiServices user;
        QStringList choices;
        user.RunDialog([&](QDialog& dialog) {
            auto* parents = Child<QComboBox>(dialog, "cboGroupParent");
            for (int i = 0; i < parents->count(); ++i)
                choices << parents->itemText(i);
            if (selected)
                *selected = parents->currentText();
            Child<QPushButton>(dialog, "btnCancel")->click();
        });
        // The dialog starts from the given name, group id and parent id; cancelling must leave the
        // result empty.
        EXPECT_FALSE(Show(mode, {QStringLiteral("Name"), groupID, parentID}));
        return choices;
    }

    // Declared before FWindow, so it is destroyed after the dialogs' parent; FVault also points
    // into it.
    TKeyvaleVaultSession FSession;
    // Opens the dialog over a window of the test and hands back what it handed back once
    // closed; a dialog of the script goes before the next.
    std::optional<TKeyvaleGroupChoice> Show(TKeyvaleGroupAddEditMode mode,
                                            const TKeyvaleGroupChoice& start)
    {
        // Filled only by the dialog's closing callback; it stays empty on cancel.
        std::optional<TKeyvaleGroupChoice> choice;
        bool done = false;
        ShowGroupAddEditDialog(&FWindow, mode, start, FSession, &FWindow,
                               [&](std::optional<TKeyvaleGroupChoice> chosen) {
                                   choice = std::move(chosen);
                                   done = true;
                               });
        // The flag is checked right after ShowGroupAddEditDialog returns, so the scripted dialog
        // must have closed before that call returned.
        EXPECT_TRUE(done) << "the scripted dialog was closed";
        // Runs pending deleteLater deletions, so the closed dialog is gone before the next case
        // opens another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return choice;
    }

    TKeyvaleSqlConnection* FVault = nullptr;
    QWidget FWindow; // the dialogs' parent; it goes before the session they read
    int Bank = 0, Work = 0, Abc = 0, Quoted = 0, Cards = 0;
};

// Add mode shows this text on a clash and edit mode shows kEditClash; the cases expect the exact
// wording.
const QString kAddClash =
    QStringLiteral("A category by that name already exists. Please choose another.");
const QString kEditClash = QStringLiteral(
    "A category by that name already exists within the parent category. Please choose another.");

} // namespace

// Checks the add captions, size, focus and default button, then that OK follows the name: "  \t"
// leaves it disabled, " a " enables it and "" disables it again.
TEST_F(GroupDialog, ShowsItsCaptionsAndEnablesOkOnlyForANonBlankName)
{
    TScriptedUiServices user;
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Category"));
        EXPECT_EQ(dialog.size(), QSize(620, 166));
        EXPECT_EQ(Child<QLabel>(dialog, "lblInstruction")->text(),
                  QStringLiteral("Categories help you organize accounts."));
        EXPECT_EQ(Child<QLabel>(dialog, "Label1")->text(), QStringLiteral("Category Name:"));
        EXPECT_EQ(Child<QLabel>(dialog, "Label2")->text(), QStringLiteral("Category Parent:"));
        auto* name = Child<QLineEdit>(dialog, "txtGroupName");
        auto* ok = Child<QPushButton>(dialog, "btnOk");
        EXPECT_EQ(dialog.focusWidget(), name);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(ok->isEnabled());
        for (const auto& [text, enabled] :
             {std::pair{"  \t", false}, std::pair{" a ", true}, std::pair{"", false}}) {
            name->setText(QLatin1String(text));
            EXPECT_EQ(ok->isEnabled(), enabled) << text;
        }
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    // An empty starting choice, cancelled, so nothing comes back.
    EXPECT_FALSE(Show(TKeyvaleGroupAddEditMode::gmAdd, {}));

    // Edit mode fills in the name it was given, so OK is enabled from the start.
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Category"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtGroupName")->text(), QStringLiteral("Work"));
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnOk")->isEnabled());
    }); // left open: cancelled
    EXPECT_FALSE(Show(TKeyvaleGroupAddEditMode::gmEdit, {QStringLiteral("Work"), Work, -1}));
}

TEST_F(GroupDialog, OffersTopLevelCategoriesOnlyAndNeverTheEditedOne)
{
    // The entries follow None in case-insensitive order (abc before Bank), and the child Cards is
    // never among them.
    const QStringList allTop = {QStringLiteral("None"), QStringLiteral("abc"),
                                QStringLiteral("Bank"), QStringLiteral("O'Brien \"x\""),
                                QStringLiteral("Work")};
    // A parent that is not offered, such as 999 or the child Cards, leaves None selected; an
    // edited category drops out of the list, and one that has children is offered only None.
    const struct Case
    {
        QString what;
        TKeyvaleGroupAddEditMode mode;
        int groupID;
        int parentID;
        QStringList choices;
        QString selected;
    } cases[] = {
        {u"add at the top"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, allTop, u"None"_s},
        {u"add under Bank"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, Bank, allTop, u"Bank"_s},
        {u"add under a vanished parent"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, 999, allTop,
         u"None"_s},
        {u"add under a child"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, Cards, allTop, u"None"_s},
        {u"edit a childless top-level one"_s,
         TKeyvaleGroupAddEditMode::gmEdit,
         Work,
         -1,
         {u"None"_s, u"abc"_s, u"Bank"_s, u"O'Brien \"x\""_s},
         u"None"_s},
        {u"edit a child"_s, TKeyvaleGroupAddEditMode::gmEdit, Cards, Bank, allTop, u"Bank"_s},
        {u"edit a parent of children"_s,
         TKeyvaleGroupAddEditMode::gmEdit,
         Bank,
         -1,
         {u"None"_s},
         u"None"_s},
    };
    // Each case opens its own dialog through ParentChoices.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        QString selected;
        EXPECT_EQ(ParentChoices(c.mode, c.groupID, c.parentID, &selected), c.choices);
        EXPECT_EQ(selected, c.selected);
    }
}

// The cases show which rules the dialog applies: a clash ignores case, surrounding blanks, and _
// and % as wildcards, and counts only siblings under the chosen parent; any form of "Unspecified"
// is refused without a message; an edited category may keep its name or change its case.
TEST_F(GroupDialog, ChecksTheNameAndHandsBackTheTrimmedNameAndParent)
{
    const struct Case
    {
        QString what;
        TKeyvaleGroupAddEditMode mode;
        int groupID;
        int parentID;
        QString typed;
        QString parent; // entry chosen in the parent list
        bool accepted;
        QString message; // the refusal shown, if any
        QString name;    // the name handed back
    } cases[] = {
        {u"new name"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"Travel"_s, u"None"_s, true,
         u""_s, u"Travel"_s},
        {u"clash by case"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"bANK"_s, u"None"_s, false,
         kAddClash, u""_s},
        {u"same name under another parent"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"Bank"_s,
         u"Work"_s, true, u""_s, u"Bank"_s},
        {u"clash with a child"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"cards"_s, u"Bank"_s,
         false, kAddClash, u""_s},
        {u"underscore is no wildcard"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"A_c"_s,
         u"None"_s, true, u""_s, u"A_c"_s},
        {u"percent is no wildcard"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"a%"_s, u"None"_s,
         true, u""_s, u"a%"_s},
        {u"blanks around count for nothing"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1,
         u"  Bank "_s, u"None"_s, false, kAddClash, u""_s},
        {u"trimmed on the way back"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"  Travel\t"_s,
         u"None"_s, true, u""_s, u"Travel"_s},
        {u"quotes kept verbatim"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"It's \"mine\""_s,
         u"None"_s, true, u""_s, u"It's \"mine\""_s},
        {u"quoted clash"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"o'brien \"X\""_s, u"None"_s,
         false, kAddClash, u""_s},
        {u"Unspecified"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1, u"Unspecified"_s, u"None"_s,
         false, u""_s, u""_s},
        {u"unspecified under a parent"_s, TKeyvaleGroupAddEditMode::gmAdd, -1, -1,
         u" UNSPECIFIED "_s, u"Work"_s, false, u""_s, u""_s},
        {u"rename to Unspecified"_s, TKeyvaleGroupAddEditMode::gmEdit, Work, -1, u"unspecified"_s,
         u"None"_s, false, u""_s, u""_s},
        {u"edit keeping its name"_s, TKeyvaleGroupAddEditMode::gmEdit, Work, -1, u"Work"_s,
         u"None"_s, true, u""_s, u"Work"_s},
        {u"edit to another case"_s, TKeyvaleGroupAddEditMode::gmEdit, Work, -1, u"WORK"_s,
         u"None"_s, true, u""_s, u"WORK"_s},
        {u"edit onto a sibling"_s, TKeyvaleGroupAddEditMode::gmEdit, Work, -1, u"Abc"_s, u"None"_s,
         false, kEditClash, u""_s},
        {u"edit a child to the top"_s, TKeyvaleGroupAddEditMode::gmEdit, Cards, Bank, u"Cards"_s,
         u"None"_s, true, u""_s, u"Cards"_s},
    };
    // Maps a parent-list entry to the id the dialog should hand back, with None as -1.
    const auto parentID = [this](const QString& entry) {
        const std::pair<QString, int> ids[] = {{QStringLiteral("None"), -1},
                                               {QStringLiteral("Bank"), Bank},
                                               {QStringLiteral("Work"), Work}};
        for (const auto& [name, id] : ids) {
            if (name == entry)
                return id;
        }
        return -2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        TScriptedUiServices user;
        // Picks the parent, types the name and clicks OK. A refusal keeps the dialog visible,
        // while an acceptance closes it.
        user.RunDialog([&c](QDialog& dialog) {
            auto* parents = Child<QComboBox>(dialog, "cboGroupParent");
            parents->setCurrentIndex(parents->findText(c.parent));
            // If findText finds no such entry, the index becomes -1 and the current text no longer
            // matches, so the case stops here.
            ASSERT_EQ(parents->currentText(), c.parent);
            auto* name = Child<QLineEdit>(dialog, "txtGroupName");
            name->setText(c.typed);
            Child<QPushButton>(dialog, "btnOk")->click();
            EXPECT_EQ(dialog.isVisible(), !c.accepted);
            EXPECT_EQ(name->text(), c.typed); // a refusal leaves the text as typed
        });
        // Only refusals that show text get a scripted OK answer to that exact message.
        if (!c.message.isEmpty())
            user.AnswerMessage(TModalResult::mrOk, c.message);
        const std::optional<TKeyvaleGroupChoice> choice =
            Show(c.mode, {QStringLiteral("Original"), c.groupID, c.parentID});
        EXPECT_EQ(choice.has_value(), c.accepted);
        if (choice) {
            // The group id comes back unchanged, which is -1 when adding.
            EXPECT_EQ(choice->GroupID, c.groupID);
            EXPECT_EQ(choice->Name, c.name);
            EXPECT_EQ(choice->ParentID, parentID(c.parent));
        }
        // One message for each refusal with text and none in every other case, including the
        // silent refusals of "Unspecified".
        EXPECT_EQ(user.Messages.size(), c.message.isEmpty() ? 0U : 1U);
    }
    // Still only the six categories SetUp added.
    EXPECT_EQ(DatabaseGetGroups(*FVault).size(), 6U); // the dialog writes nothing
}

// With the groups table gone, the name check itself fails; the error is shown and the dialog stays
// open until the script ends, which cancels it.
TEST_F(GroupDialog, AFailedCheckIsShownAndKeepsTheDialogOpen)
{
    FVault->Execute(QStringLiteral("DROP TABLE groups"));
    TScriptedUiServices user;
    bool stayedOpen = false;
    user.RunDialog([&stayedOpen](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtGroupName")->setText(QStringLiteral("Travel"));
        Child<QPushButton>(dialog, "btnOk")->click();
        stayedOpen = dialog.isVisible();
    });
    // The failure's message box is answered with OK, and the test then checks that it was an
    // error.
    user.AnswerMessage(TModalResult::mrOk);
    EXPECT_FALSE(Show(TKeyvaleGroupAddEditMode::gmAdd, {}));
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(user.Messages.size(), 1U);
    EXPECT_EQ(user.Messages[0].Type, TMsgDlgType::mtError);
}
