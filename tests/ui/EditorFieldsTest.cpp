// The editor's custom-field rows, its attachment list and its icon.

#include "EditorTestSupport.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

using Mode = TKeyvaleDisplayMode;

class EditorFieldsTest : public EditorFixture
{
protected:
    // The custom-field delete buttons start this single-shot delay instead of removing their row
    // at once; the tests read its state and interval through this lookup.
    QTimer* DeleteTimer() const { return Find<QTimer>("timerCustomDelete"); }

    // Returns nullptr when no row of that number exists, so a caller clicking the result must only
    // pass numbers of rows that are present.
    QPushButton* DeleteButtonOfRow(int number) const
    {
        // Rows are named by appending their 1-based number, so row 2 is "layCustom2"; after a
        // delete the remaining rows are renamed so the numbers stay contiguous.
        const QString name = QStringLiteral("layCustom") + QString::number(number);
        QWidget* row = window->findChild<QWidget*>(name);
        if (row == nullptr)
            return nullptr;
        return row->findChild<QPushButton*>(QStringLiteral("btnCustomDelete"));
    }

    // (row name, label, value) of every custom row, top to bottom.
    std::vector<std::tuple<QString, QString, QString>> Rows() const
    {
        std::vector<std::tuple<QString, QString, QString>> rows;
        // Walks the layout rather than using findChildren, so the tuples come out in on-screen
        // order, not in creation order.
        auto* layout = Find<QWidget>("layCustom")->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* row = layout->itemAt(i)->widget();
            // The add button's row shares the layout and the "layCustom" prefix, so it is skipped
            // explicitly; spacers and stretches have no widget and are skipped too.
            if (row == nullptr || row->objectName() == QLatin1String("layCustomAdd"))
                continue;
            // Strips the nine characters of "layCustom" to recover the row number, for example
            // "layCustom12".mid(9) gives "12", which then names that row's combo and edit.
            const QString n = row->objectName().mid(9);
            auto* combo = row->findChild<QComboBox*>(QStringLiteral("cboCustom") + n);
            auto* edit = row->findChild<QLineEdit*>(QStringLiteral("edtCustom") + n);
            // A "?" marks a row whose combo or edit is missing, so such a row fails the comparison
            // instead of crashing.
            rows.emplace_back(row->objectName(), combo ? combo->currentText() : QStringLiteral("?"),
                              edit ? edit->text() : QStringLiteral("?"));
        }
        return rows;
    }

    // Slots 0..19 as (label, value).
    static std::vector<std::pair<QString, QString>> Slots(const TKeyvaleAccount& account)
    {
        std::vector<std::pair<QString, QString>> slots;
        // Reads every slot, including the empty ones, so a comparison also catches labels or
        // values left behind in slots that should have been reset.
        for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
            slots.emplace_back(account.GetCustomName(i), account.GetCustomValue(i));
        return slots;
    }
};

// Values in slots 3 and 7 show as rows 1 and 2 and are saved compacted into slots 0 and 1; the
// other slots become "Custom<i>" with no value.
TEST_F(EditorFieldsTest, CustomFieldsAreCompactedIntoTheFirstSlotsOnSave)
{
    // Builds one UPDATE that sets every slot's value and label, so the account starts with exactly
    // two filled slots at non-adjacent positions.
    QStringList assignments;
    std::vector<TKeyvaleSqlValue> values;
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i) {
        // Each slot contributes two placeholders, value then label, so the values vector below
        // must push in that same order: 20 slots give 40 bound values before the id.
        assignments << QStringLiteral("Custom%1=?, CuName%1=?").arg(i);
        values.push_back(i == 3   ? QStringLiteral("three")
                         : i == 7 ? QStringLiteral("seven")
                                  : QString());
        // Unfilled slots get a stale "Old<i>" label with no value; the save must replace these,
        // not keep them, which is what the expected "Custom<i>" labels check.
        values.push_back(i == 3   ? QStringLiteral("Zip")
                         : i == 7 ? QStringLiteral("Typed label")
                                  : QStringLiteral("Old%1").arg(i));
    }
    // Binds the final placeholder, the WHERE AccountID, after the 40 slot values.
    values.push_back(qint64{1});
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET ") + assignments.join(u',') +
                            QStringLiteral(" WHERE AccountID=?"),
                        values);
    // The grid is reloaded because the vault was changed behind the window's back; without it the
    // editor would open the account as it was first loaded.
    window->Grid().LoadAccountsForGroup(kcAllItems, true);
    OpenEdit(1);
    const std::vector<std::tuple<QString, QString, QString>> shown = {
        {QStringLiteral("layCustom1"), QStringLiteral("Zip"), QStringLiteral("three")},
        {QStringLiteral("layCustom2"), QStringLiteral("Typed label"), QStringLiteral("seven")}};
    // Only slots with a value become rows: slot 3 shows as row 1 and slot 7 as row 2, each keeping
    // its own label.
    EXPECT_EQ(Rows(), shown);
    auto* combo = E<QComboBox>("cboCustom1");
    // The combo accepts free text, which is how "Typed label", absent from the presets, can be
    // shown and saved.
    EXPECT_TRUE(combo->isEditable());
    QStringList presets;
    for (int i = 0; i < combo->count(); ++i)
        presets << combo->itemText(i);
    EXPECT_EQ(presets, QStringLiteral("Telephone,Fax,Address,City,State,Zip,Country").split(u','));
    E<QPushButton>("btnCustomAdd")->click(); // a new row left without a value disappears
    // The row added above is row 3, since two rows were already shown.
    EXPECT_EQ(Field("edtCustom3")->placeholderText(), QStringLiteral("Field"));
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);

    std::vector<std::pair<QString, QString>> expected;
    expected.emplace_back(QStringLiteral("Zip"), QStringLiteral("three"));
    expected.emplace_back(QStringLiteral("Typed label"), QStringLiteral("seven"));
    // Slots 2..19 are expected to hold the default "Custom<i>" label and an empty value, which
    // overwrites both the stale "Old<i>" labels and the emptied row 3.
    for (int i = 2; i < KeyvaleCustomFieldCount; ++i)
        expected.emplace_back(QStringLiteral("Custom") + QString::number(i), QString());
    EXPECT_EQ(Slots(*Stored(1)), expected);
}

TEST_F(EditorFieldsTest, TwentyRowsAtMostAndDeletedRowsAreRenumbered)
{
    OpenAdd();
    auto* add = E<QPushButton>("btnCustomAdd");
    // Each added row gets the next number and a value "v<n>", so the renumbering below can be
    // traced by value.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(add->isEnabled()) << i;
        add->click();
        Field(QStringLiteral("edtCustom%1").arg(i).toLatin1().constData())
            ->setText(QStringLiteral("v%1").arg(i));
    }
    // After 20 rows, one per storage slot, the add button is disabled.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(Editor().CustomRowCount(), 20);
    // A click on the disabled button adds nothing, so the count stays 20.
    add->click();
    EXPECT_EQ(Editor().CustomRowCount(), 20);

    // Delete row 2: the click arms the 300 ms timer, a second click meanwhile does nothing.
    DeleteButtonOfRow(2)->click();
    // The first delete click only arms the timer; the row is still present until the tick.
    EXPECT_TRUE(DeleteTimer()->isActive());
    EXPECT_EQ(DeleteTimer()->interval(), 300);
    // Clicked while the timer runs, this is ignored: only row 2 ends up removed, as the count of
    // 19 and the values below show.
    DeleteButtonOfRow(5)->click();
    Editor().timerCustomDeleteTimer(); // the timer's tick
    EXPECT_FALSE(DeleteTimer()->isActive());
    // With one row gone, the add button is enabled again.
    EXPECT_EQ(Editor().CustomRowCount(), 19);
    EXPECT_TRUE(add->isEnabled());
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 19u);
    for (int n = 1; n <= 19; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::get<0>(rows[n - 1]), QStringLiteral("layCustom%1").arg(n));
        // Row 1 keeps v1; every later row moved up by one, so row 2 now holds v3 and row 19 holds
        // v20.
        EXPECT_EQ(std::get<2>(rows[n - 1]), QStringLiteral("v%1").arg(n == 1 ? 1 : n + 1));
    }
    // The last name is freed by the renumbering, so no stale row 20 remains.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("layCustom20")), nullptr);
    // The rows' container must be enabled again once the delayed delete has run.
    EXPECT_TRUE(Find<QWidget>("layCustom")->isEnabled());
}

// A save within the 300 ms of a delete click does not store the deleted row, and reloading the
// editor stops the timer, so no tick finds a freed button.
TEST_F(EditorFieldsTest, SaveOrReloadDuringTheDeleteDelay)
{
    // Account 4 opens with seven custom rows, all holding values, as the slot checks below assume.
    OpenEdit(4, kSoftwareLicenses);
    ASSERT_EQ(Editor().CustomRowCount(), 7);
    // Kept so the stored slots can later be searched for the deleted row's value.
    const QString second = Field("edtCustom2")->text();
    DeleteButtonOfRow(2)->click();
    ASSERT_TRUE(DeleteTimer()->isActive());
    // Saved while the timer still runs: the row that was clicked for deletion must still be left
    // out of what is stored.
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    // The save stops the pending timer, so no tick runs against the editor after it has closed.
    EXPECT_FALSE(DeleteTimer()->isActive());
    const auto stored = Stored(4);
    // No slot may hold the deleted value, wherever the compaction put the rest.
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        EXPECT_NE(stored->GetCustomValue(i), second) << i;
    // Six rows remain, so they fill slots 0..5: slot 5 has a value and slot 6 is empty.
    EXPECT_TRUE(stored->GetCustomValue(5).size() > 0);
    EXPECT_TRUE(stored->GetCustomValue(6).isEmpty());

    OpenEdit(4, kcAllItems);
    DeleteButtonOfRow(1)->click();
    // Switching the mode again prepares the editor afresh, which must cancel the delete armed just
    // before.
    window->SetDisplayMode(Mode::AccountEdit); // prepared again
    EXPECT_FALSE(DeleteTimer()->isActive());
    // A stray tick after the reload must change nothing: the count stays at the six rows the
    // earlier save stored.
    Editor().timerCustomDeleteTimer();
    EXPECT_EQ(Editor().CustomRowCount(), 6);
    EXPECT_TRUE(Find<QWidget>("layCustom")->isEnabled());
}

TEST_F(EditorFieldsTest, AttachmentSizeLimitAndRefusedKinds)
{
    const QString fifo = files + QStringLiteral("/pipe");
    // A named pipe stands for a file whose open could block; the watchdog below ends the test if
    // it does.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 3,072,000 bytes is refused with the 3MB message, while one byte less is accepted: the limit
    // is reached only at this size.
    const QString tooBig = NewFile(QStringLiteral("big.bin"), QByteArray(3072000, 'b'));
    const QString limit = NewFile(QStringLiteral("limit.bin"), QByteArray(3071999, 'l'));
    const QString link = files + QStringLiteral("/link.txt");
    // The link is attached under its own name with its target's content, which the stored bytes
    // "t" confirm.
    ASSERT_TRUE(QFile::link(NewFile(QStringLiteral("target.txt"), "t"), link));
    const struct
    {
        const char* name;
        QString path;
        QString message; // empty: attached
    } cases[] = {
        {"FIFO", fifo, QStringLiteral("The file could not be attached: ") + fifo},
        {"device", QStringLiteral("/dev/zero"),
         QStringLiteral("The file could not be attached: /dev/zero")},
        {"folder", files, QStringLiteral("The file could not be attached: ") + files},
        {"missing", files + QStringLiteral("/none"),
         QStringLiteral("The file could not be attached: ") + files + QStringLiteral("/none")},
        {"3,072,000 bytes", tooBig, QStringLiteral("The maximum file size allowed is 3MB")},
        {"3,071,999 bytes", limit, QString()},
        {"link to a file", link, QString()},
    };
    OpenEdit(1, kWebsites);
    // Fails the test after 20 seconds if any attach call hangs, for example while opening the
    // pipe.
    const TWatchdog watchdog(std::chrono::seconds(20), "the editor blocked on a file");
    QStringList attached;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each refused case queues the one message it must show; accepted cases queue none, so an
        // unexpected box would be left unanswered.
        if (!c.message.isEmpty())
            user.AnswerMessage(TModalResult::mrOk, c.message);
        window->Editor().DoAttachFile(c.path);
        // Done() checks that every queued answer was used, so a refused case that showed no
        // message fails here.
        EXPECT_TRUE(user.Done());
        if (c.message.isEmpty())
            attached << QFileInfo(c.path).fileName();
        // The list is compared after every case, so a refused file that was listed anyway is
        // caught at once.
        EXPECT_EQ(ListedFiles(), attached);
    }
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    const auto stored = StoredFiles(1);
    // Only the two accepted files are stored, in the order they were attached.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].second.size(), 3071999);
    EXPECT_EQ(stored[1].second, QByteArray("t"));
    EXPECT_EQ(Stored(1)->Files, 2);
}

// A file that changed after it was listed is checked again at the save: nothing is stored and
// the editor stays open with the message.
TEST_F(EditorFieldsTest, FilesAreCheckedAgainAtTheSave)
{
    // Small when listed, then grown past the limit before saving, so only a check at save time can
    // refuse it.
    const QString grows = NewFile(QStringLiteral("grows.bin"), "small");
    OpenEdit(1, kWebsites);
    window->Editor().DoAttachFile(grows);
    WriteWholeFile(grows, QByteArray(3072000, 'g'));
    // No text is given here, so any message is accepted; its text is checked below against the
    // file's path.
    user.AnswerMessage(TModalResult::mrOk);
    Save();
    ASSERT_EQ(user.Messages.size(), 1u);
    EXPECT_TRUE(user.Messages[0].Text.contains(grows));
    // The editor stays in edit mode, so the user can remove the file and save again.
    EXPECT_EQ(window->DisplayMode(), Mode::AccountEdit);
    EXPECT_TRUE(StoredFiles(1).empty());
}

TEST_F(EditorFieldsTest, DroppedFilesAreListedAndStoredInDropOrder)
{
    // Given out of alphabetical order, so a list sorted by name would fail the order checks.
    const QStringList names = {QStringLiteral("c.txt"), QStringLiteral("a.txt"),
                               QStringLiteral("b.txt")};
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(NewFile(name, name.toUtf8()));
    OpenEdit(2, kWebsites);
    QMimeData data;
    data.setUrls(urls);
    auto* area = E<QWidget>("dropAttach");
    // The drop area must accept the enter event, or Qt would not deliver the move and drop that
    // follow.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
    // Of the offered copy and link actions the area chooses link.
    EXPECT_EQ(move.dropAction(), Qt::LinkAction);
    QDropEvent drop(QPointF(6, 6), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(area, &drop);
    // The files are listed in the order of the URLs, c, a, b, not sorted.
    EXPECT_EQ(ListedFiles(), names);
    Save();
    const auto stored = StoredFiles(2);
    ASSERT_EQ(stored.size(), 3u);
    // Each file's stored content is its own name, so this checks that no bytes were swapped
    // between attachments.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored[i].second, names[i].toUtf8());

    // They keep that order across later saves.
    OpenEdit(2, kWebsites);
    EXPECT_EQ(ListedFiles(), names);
    // A file attached in a later session goes after the existing three.
    window->Editor().DoAttachFile(NewFile(QStringLiteral("0.txt"), "0"));
    Save();
    QStringList after;
    for (const auto& [path, bytes] : StoredFiles(2))
        after << QFileInfo(path).fileName();
    EXPECT_EQ(after, names + QStringList{QStringLiteral("0.txt")});
}

TEST_F(EditorFieldsTest, RemovingAttachmentsTakesEffectOnlyOnSave)
{
    const QString kept = NewFile(QStringLiteral("kept.txt"), "kept");
    OpenEdit(1, kWebsites);
    window->Editor().DoAttachFile(kept);
    Save();
    ASSERT_EQ(StoredFiles(1).size(), 1u);
    // Finds the remove button of the first attachment row; used where only kept.txt is listed.
    const auto rowButton = [this] {
        return E<QWidget>("layAttachedFile")->findChild<QPushButton*>();
    };

    // Removed, then cancelled: the file stays.
    OpenEdit(1, kWebsites);
    // Removing only hides the row; the stored attachment is untouched until a save.
    rowButton()->click();
    EXPECT_TRUE(ListedFiles().isEmpty());
    E<QPushButton>("btnAcctEditCancel")->click();
    // The cancel discards the removal, so the stored file is still there.
    EXPECT_EQ(StoredFiles(1).size(), 1u);

    // Added and removed again before the save: nothing stored, nothing deleted.
    OpenEdit(1, kWebsites);
    window->Editor().DoAttachFile(NewFile(QStringLiteral("brief.txt"), "brief"));
    const auto rows =
        E<QWidget>("layAttachedFiles")
            ->findChildren<QWidget*>(QStringLiteral("layAttachedFile"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 2);
    // rows[1] is brief.txt, since kept.txt is listed first.
    rows[1]->findChild<QPushButton*>()->click();
    Save();
    // The file added and removed in the same session is never stored, and kept.txt is not deleted.
    EXPECT_EQ(StoredFiles(1).size(), 1u);
    EXPECT_EQ(Stored(1)->Files, 1);

    // Removed and saved: gone, and the count follows.
    OpenEdit(1, kWebsites);
    rowButton()->click();
    Save();
    EXPECT_TRUE(StoredFiles(1).empty());
    EXPECT_EQ(Stored(1)->Files, 0);
    // The grid's copy of the account shows the new count too, without a reload.
    EXPECT_EQ(window->Grid().GetSelectedAccount()->Files, 0);
}

TEST_F(EditorFieldsTest, BrowsingAttachesTheChosenFileWithAFilterThatShowsEveryName)
{
    // A name with no extension, which the dialog's filter must still show.
    const QString chosen = NewFile(QStringLiteral("README"), "no extension");
    OpenEdit(1, kWebsites);
    // Queues the path the scripted file dialog returns when the browse button opens it.
    user.AnswerOpenFile(chosen);
    E<QPushButton>("btnFileBrowse")->click();
    EXPECT_EQ(ListedFiles(), QStringList{QStringLiteral("README")});
    ASSERT_EQ(user.FileDialogs.size(), 1u);
    // The dialog's filter, converted to Qt's form, is "All Files (*)", which matches every name.
    EXPECT_EQ(KeyvaleQtFileFilter(user.FileDialogs[0].Filter), QStringLiteral("All Files (*)"));
}

namespace {

// A PNG picture padded with trailing bytes to exactly the size.
QByteArray PngOfSize(qsizetype size)
{
    // The image is small, so its encoded PNG is far below every size asked for here; the padding
    // fills the rest.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Zero bytes after the encoded picture bring the array to exactly the requested size; the icon
    // test relies on the padded file still loading as an image.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

} // namespace

TEST_F(EditorFieldsTest, IconSizeLimitAndKeptIcon)
{
    // 1,024,000 bytes is accepted and one byte more is refused with the 1MB message: the limit is
    // reached only past this size.
    const QString exact = NewFile(QStringLiteral("exact.png"), PngOfSize(1024000));
    const QString over = NewFile(QStringLiteral("over.png"), PngOfSize(1024001));
    const QString broken = NewFile(QStringLiteral("broken.png"), "not a picture");
    // Reads the icon bytes straight from the vault file, not from the window's copy.
    const auto icon = [this] {
        return QueryValue(VaultFile(),
                          QStringLiteral("SELECT FavIcon FROM accounts WHERE AccountID=1"));
    };
    // An icon that came from a download: stored, with no file of the user's behind it.
    VaultFile().Execute(QStringLiteral("UPDATE accounts SET FavIcon=? WHERE AccountID=1"),
                        {PngOfSize(200)});
    OpenEdit(1, kWebsites);
    Field("txtCompany")->setText(QStringLiteral("no new icon"));
    Save();
    // Saving other changes keeps the downloaded icon unchanged, even though no file of the user's
    // lies behind it.
    EXPECT_EQ(icon(), TKeyvaleSqlValue(PngOfSize(200)));

    const struct
    {
        const char* name;
        QString path;
        QString message; // empty: taken
    } cases[] = {
        {"1,024,001 bytes", over, QStringLiteral("The maximum file size for images is 1MB.")},
        {"not a picture", broken,
         QStringLiteral("The image failed to load, it may be an unsupported image type.")},
        {"FIFO-like folder", files, QStringLiteral("The image could not be read: ") + files},
        {"1,024,000 bytes", exact, QString()},
    };
    OpenEdit(1, kWebsites);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case answers the file dialog that the icon button opens.
        user.AnswerOpenFile(c.path);
        if (!c.message.isEmpty())
            user.AnswerMessage(TModalResult::mrOk, c.message);
        E<QToolButton>("imgAccountEdit")->click();
        EXPECT_TRUE(user.Done());
        // A refused file leaves no icon chosen; only the last case, the exact-size file, sets it.
        EXPECT_EQ(Editor().IconChosen(), c.message.isEmpty());
    }
    Save();
    ASSERT_EQ(window->DisplayMode(), Mode::Main);
    EXPECT_EQ(icon(), TKeyvaleSqlValue(PngOfSize(1024000)));
    // The chosen file's path is stored with the icon.
    EXPECT_EQ(Stored(1)->FavIconPath, exact);
    // The chosen file stays where it was after the save.
    EXPECT_TRUE(QFile::exists(exact));
}
