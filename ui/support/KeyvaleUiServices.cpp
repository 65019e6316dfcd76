/*
 * Routes every message box, file or folder chooser and dialog through a replaceable services
 * object, and ties each question to the window it was asked over. Each public call builds a
 * TKeyvaleQuestion, which filters events on the owner and the windows under it, then calls the
 * protected Ask method of the services in use. When the question is withdrawn, the answer is
 * replaced by a refusal. KeyvaleUi returns the object set by SetKeyvaleUiServices or, with none
 * set, a static TKeyvaleQtUiServices on Qt's widgets. OpenDialog shows a dialog without waiting
 * and counts it per top-level window in a static map that KeyvaleDialogOpenOver reads.
 */
#include "support/KeyvaleUiServices.h"

#include "support/KeyvaleKeysForDialog.h"
#include "support/fzrtUIUtils.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

#include <memory>
#include <unordered_map>
#include <utility>

namespace {

// The services on Qt's own widgets.
class TKeyvaleQtUiServices final : public TKeyvaleUiServices
{
public:
protected:
    // OnWithdrawn is set before exec, so a withdrawal while the box is up rejects it and exec
    // returns. MessageDlg then replaces whatever answer came back.
    TModalResult AskMessage(const TKeyvaleQuestion& question, TMsgDlgType type, const QString& text,
                            TMsgDlgButtons buttons, TModalResult defaultAnswer) override
    {
        QMessageBox box(question.Owner());
        question.OnWithdrawn([&box] { box.reject(); });
        box.setWindowTitle(QApplication::applicationName());
        box.setText(text);
        switch (type) {
        case TMsgDlgType::mtWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case TMsgDlgType::mtError:
            box.setIcon(QMessageBox::Critical);
            break;
        case TMsgDlgType::mtInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case TMsgDlgType::mtConfirmation:
            box.setIcon(QMessageBox::Question);
            break;
        }
        // Kept in a lambda so that it runs after the standard buttons are set below, when the
        // box's button box already holds them.
        const auto run = [&box] {
            // The focused button is the one object a screen reader hears as focused, not the
            // row of buttons that hands its focus on.
            if (auto* row = box.findChild<QDialogButtonBox*>())
                KeyvaleButtonBoxWithoutFocusProxy(*row);
            // A key typed right after the command that asks (Escape, Return) answers the box.
            KeyvaleKeepKeysForDialog(box);
            return box.exec();
        };
        // With Yes/No/Cancel, any result other than Yes or No, including Escape or closing the
        // box, maps to Cancel. With Yes/No, anything but Yes maps to No. Any other button set
        // shows OK alone and returns Ok whatever exec returned.
        if (buttons == TMsgDlgButtons::mbYesNoCancel) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(DefaultButton(defaultAnswer));
            box.setEscapeButton(QMessageBox::Cancel);
            switch (run()) {
            case QMessageBox::Yes:
                return TModalResult::mrYes;
            case QMessageBox::No:
                return TModalResult::mrNo;
            default:
                return TModalResult::mrCancel;
            }
        }
        if (buttons == TMsgDlgButtons::mbYesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(DefaultButton(defaultAnswer));
            box.setEscapeButton(QMessageBox::No);
            return run() == QMessageBox::Yes ? TModalResult::mrYes : TModalResult::mrNo;
        }
        box.setStandardButtons(QMessageBox::Ok);
        run();
        return TModalResult::mrOk;
    }

    QString AskOpenFile(const TKeyvaleQuestion& question, const TKeyvaleFileDialog& dialog) override
    {
        QFileDialog chooser(question.Owner(), dialog.Title, StartPath(dialog),
                            KeyvaleQtFileFilter(dialog.Filter));
        chooser.setAcceptMode(QFileDialog::AcceptOpen);
        chooser.setFileMode(QFileDialog::ExistingFile);
        if (!dialog.DefaultExt.isEmpty())
            chooser.setDefaultSuffix(dialog.DefaultExt);
        return Chosen(question, chooser);
    }

    QString AskSaveFile(const TKeyvaleQuestion& question, const TKeyvaleFileDialog& dialog) override
    {
        QFileDialog chooser(question.Owner(), dialog.Title, StartPath(dialog),
                            KeyvaleQtFileFilter(dialog.Filter));
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        if (!dialog.DefaultExt.isEmpty())
            chooser.setDefaultSuffix(dialog.DefaultExt);
        return Chosen(question, chooser);
    }

    QString AskFolder(const TKeyvaleQuestion& question, const QString& title,
                      const QString& folder) override
    {
        QFileDialog chooser(question.Owner(), title, folder);
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
        return Chosen(question, chooser);
    }

    int AskDialog(const TKeyvaleQuestion& question, QDialog& dialog) override
    {
        question.OnWithdrawn([&dialog] { dialog.reject(); });
        KeyvaleKeepKeysForDialog(dialog);
        return dialog.exec();
    }

public:
    void Beep() override { QApplication::beep(); }

protected:
    void ShowOpenedDialog(QDialog& dialog) override
    {
        dialog.setResult(QDialog::Rejected);
        dialog.show();
    }

private:
    // Ok, Yes and any other answer fall to Yes; only No and Cancel choose those buttons.
    static QMessageBox::StandardButton DefaultButton(TModalResult answer)
    {
        switch (answer) {
        case TModalResult::mrNo:
            return QMessageBox::No;
        case TModalResult::mrCancel:
            return QMessageBox::Cancel;
        default:
            return QMessageBox::Yes;
        }
    }

    // With InitialDir "/data" and FileName "a.kv" the result is "/data/a.kv". An absolute FileName
    // "/tmp/a.kv" is used as it stands. An empty FileName gives InitialDir alone, and an empty
    // InitialDir gives FileName alone.
    static QString StartPath(const TKeyvaleFileDialog& dialog)
    {
        if (dialog.FileName.isEmpty())
            return dialog.InitialDir;
        if (dialog.InitialDir.isEmpty() || dialog.FileName.startsWith(QLatin1Char('/')))
            return dialog.FileName;
        QString folder = dialog.InitialDir;
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder + dialog.FileName;
    }

    // A rejected chooser, a withdrawn one, or an accepted one with no selection all give an empty
    // path; otherwise the first selected file is returned.
    static QString Chosen(const TKeyvaleQuestion& question, QFileDialog& chooser)
    {
        question.OnWithdrawn([&chooser] { chooser.reject(); });
        KeyvaleKeepKeysForDialog(chooser);
        if (chooser.exec() != QDialog::Accepted)
            return QString();
        const QStringList files = chooser.selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }
};

// Returned by reference so that SetKeyvaleUiServices can assign through it. The function-local
// static exists from the first call on.
TKeyvaleUiServices*& Installed()
{
    static TKeyvaleUiServices* services = nullptr;
    return services;
}

// How many dialogs of OpenDialog are up over each window (the topmost widget above the dialog),
// so that the route of every command learns it without a walk over the window's children.
std::unordered_map<const QWidget*, int>& OpenDialogCounts()
{
    static std::unordered_map<const QWidget*, int> counts;
    return counts;
}

const QWidget* TopmostOf(const QWidget* widget)
{
    while (const QWidget* parent = widget->parentWidget())
        widget = parent;
    return widget;
}

// Counts the dialog as up over its window until it finished or went, whichever comes first (a
// dialog deleted with its parent sends no finished).
void CountOpenDialog(QDialog& dialog)
{
    // A dialog without a parent is never counted, so KeyvaleDialogOpenOver does not see it.
    const QWidget* parent = dialog.parentWidget();
    if (parent == nullptr)
        return;
    const QWidget* window = TopmostOf(parent);
    ++OpenDialogCounts()[window];
    // The shared flag lets finished and destroyed both call down while only the first one
    // decrements. Otherwise a dialog that finishes and is then deleted would decrement twice.
    // Example: two dialogs over window W give a count of 2; after both end, the entry is erased
    // and contains returns false.
    const auto counted = std::make_shared<bool>(true);
    const auto down = [window, counted] {
        if (!std::exchange(*counted, false))
            return;
        auto& counts = OpenDialogCounts();
        const auto found = counts.find(window);
        if (found != counts.end() && --found->second <= 0)
            counts.erase(found);
    };
    QObject::connect(&dialog, &QDialog::finished, down);
    QObject::connect(&dialog, &QObject::destroyed, down);
}

} // namespace

// With owner null, the active modal widget is tried first, then the active window. If both are
// null, FWatched stays empty and nothing is watched.
TKeyvaleQuestion::TKeyvaleQuestion(QWidget* owner)
    : FOwner(owner != nullptr                               ? owner
             : QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                            : QApplication::activeWindow())
{
    // The owner (which may be a part of a window, such as the account editor) and the windows
    // under it, each window's parent being the one it came up over.
    for (QWidget* widget = FOwner; widget != nullptr;) {
        // An owner inside a window is watched itself, then its window, then the parent of that
        // window's window, up to a window with no parent. Example: an editor inside dialog D over
        // main window M gives editor, D, M.
        if (widget != widget->window())
            FWatched.emplace_back(widget);
        widget = widget->window();
        FWatched.emplace_back(widget);
        widget = widget->parentWidget();
    }
    for (const QPointer<QWidget>& widget : FWatched)
        widget->installEventFilter(this);
}

TKeyvaleQuestion::~TKeyvaleQuestion()
{
    // Filters are removed only from widgets still alive; QPointer is null for those already
    // destroyed.
    for (const QPointer<QWidget>& widget : FWatched) {
        if (widget)
            widget->removeEventFilter(this);
    }
    // The deletions asked for meanwhile come now, once the handler that waited has returned
    // to the event loop.
    for (const QPointer<QObject>& held : FHeldDeletions) {
        // Windows destroyed by other means meanwhile are skipped.
        if (held)
            held->deleteLater();
    }
}

bool TKeyvaleQuestion::eventFilter(QObject* watched, QEvent* event)
{
    // A DeferredDelete on a watched window is swallowed and recorded, so deleteLater on it waits
    // until the question ends. A watched widget that is not a window is not held back.
    if (event->type() == QEvent::DeferredDelete && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        FHeldDeletions.emplace_back(watched);
        return true;
    }
    // A window minimised by the user is hidden spontaneously; it has not gone.
    if (event->type() == QEvent::Hide && !event->spontaneous())
        Withdraw();
    return false;
}

// Runs the close callback at most once: a second withdrawal finds FWithdrawn already set. FClose
// is cleared before it is called.
void TKeyvaleQuestion::Withdraw()
{
    if (std::exchange(FWithdrawn, true))
        return;
    if (const std::function<void()> close = std::exchange(FClose, nullptr))
        close();
}

// When withdrawn, the answer is the refusal for the button set, whatever the box returned: Ok for
// OK only, No for Yes/No, Cancel for Yes/No/Cancel.
TModalResult TKeyvaleUiServices::MessageDlg(QWidget* parent, TMsgDlgType type, const QString& text,
                                            TMsgDlgButtons buttons, TModalResult defaultAnswer)
{
    const TKeyvaleQuestion question(parent);
    const TModalResult answer = AskMessage(question, type, text, buttons, defaultAnswer);
    if (!question.Withdrawn())
        return answer;
    switch (buttons) {
    case TMsgDlgButtons::mbOK:
        return TModalResult::mrOk;
    case TMsgDlgButtons::mbYesNo:
        return TModalResult::mrNo;
    case TMsgDlgButtons::mbYesNoCancel:
        break;
    }
    return TModalResult::mrCancel;
}

QString TKeyvaleUiServices::OpenFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog)
{
    const TKeyvaleQuestion question(parent);
    QString chosen = AskOpenFile(question, dialog);
    // A chosen path is discarded when the question was withdrawn.
    return question.Withdrawn() ? QString() : chosen;
}

QString TKeyvaleUiServices::SaveFileDialog(QWidget* parent, const TKeyvaleFileDialog& dialog)
{
    const TKeyvaleQuestion question(parent);
    QString chosen = AskSaveFile(question, dialog);
    return question.Withdrawn() ? QString() : chosen;
}

QString TKeyvaleUiServices::FolderDialog(QWidget* parent, const QString& title,
                                         const QString& folder)
{
    const TKeyvaleQuestion question(parent);
    QString chosen = AskFolder(question, title, folder);
    return question.Withdrawn() ? QString() : chosen;
}

int TKeyvaleUiServices::RunDialog(QDialog& dialog)
{
    const TKeyvaleQuestion question(dialog.parentWidget());
    const int result = AskDialog(question, dialog);
    // A withdrawn dialog counts as Rejected even if exec returned Accepted.
    return question.Withdrawn() ? QDialog::Rejected : result;
}

void TKeyvaleUiServices::OpenDialog(QDialog* dialog, const QObject* context,
                                    std::function<void(int)> finished)
{
    // Down before the caller goes on: what finished starts is not refused for it.
    CountOpenDialog(*dialog);
    // Tied to context, so the callback is dropped if context is destroyed first;
    // SingleShotConnection lets it run at most once.
    QObject::connect(
        dialog, &QDialog::finished, context,
        [finished = std::move(finished)](int result) {
            if (finished)
                finished(result);
        },
        Qt::SingleShotConnection);
    // deleteLater only schedules the deletion, so the callback connected above can still read the
    // dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Modal as a dialog run by exec is: QDialog::open's window modality lets the window manager
    // hand the activation (and the keys) to the window behind on a click there, where the keys
    // then go nowhere.
    dialog->setWindowModality(Qt::ApplicationModal);
    KeyvaleKeepKeysForDialog(*dialog);
    ShowOpenedDialog(*dialog);
}

// This is the default for services without a non-blocking show: RunDialog runs the dialog modally
// here. If the dialog did not finish during that run, done(result) emits finished, so OpenDialog's
// callback and deleteLater still run. QPointer skips this when the dialog was deleted during the
// run.
void TKeyvaleUiServices::ShowOpenedDialog(QDialog& dialog)
{
    const QPointer<QDialog> shown(&dialog);
    const auto finished = std::make_shared<bool>(false);
    QObject::connect(&dialog, &QDialog::finished, &dialog, [finished] { *finished = true; });
    const int result = RunDialog(dialog);
    if (shown && !*finished)
        shown->done(result);
}

bool KeyvaleDialogOpenOver(const QWidget& window)
{
    // Looks up the topmost window, so any widget inside the window, or a dialog parented to it,
    // finds the same count.
    return OpenDialogCounts().contains(TopmostOf(&window));
}

TKeyvaleUiServices& KeyvaleUi()
{
    if (TKeyvaleUiServices* services = Installed())
        return *services;
    // Made on the first call that finds nothing installed, and kept for the rest of the program.
    static TKeyvaleQtUiServices production;
    return production;
}

void SetKeyvaleUiServices(TKeyvaleUiServices* services)
{
    Installed() = services;
}

void ShowMessage(const QString& text)
{
    ShowMessage(nullptr, text);
}

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TModalResult defaultAnswer)
{
    return MessageDlg(nullptr, text, type, buttons, defaultAnswer);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    KeyvaleUi().MessageDlg(parent, TMsgDlgType::mtInformation, text, TMsgDlgButtons::mbOK,
                           TModalResult::mrOk);
}

TModalResult MessageDlg(QWidget* parent, const QString& text, TMsgDlgType type,
                        TMsgDlgButtons buttons, TModalResult defaultAnswer)
{
    // With OK only, the default is forced to Ok whatever the caller passed.
    if (buttons == TMsgDlgButtons::mbOK)
        defaultAnswer = TModalResult::mrOk;
    return KeyvaleUi().MessageDlg(parent, type, text, buttons, defaultAnswer);
}

// Example: "Vaults (*.kv)|*.kv;*.bak|All|*.*" splits into four parts, and the pairs give "Vaults
// (*.kv *.bak)" and "All (*)", joined as "Vaults (*.kv *.bak);;All (*)". A trailing description
// without a pattern part is dropped, since the loop needs i + 1 < size.
QString KeyvaleQtFileFilter(const QString& filter)
{
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        description.remove(trailingPatterns);
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        patterns.replaceInStrings(QRegularExpression(QStringLiteral("^\\*\\.\\*$")),
                                  QStringLiteral("*"));
        result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result.join(QStringLiteral(";;"));
}
