// The password prompt: a vault chosen for opening is unlocked here.

#include "views/KeyvalePasswordPrompt.h"

#include "KeyValeSettings.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultSession.h"
#include "support/KeyvaleUiServices.h"
#include "support/KeyvaleVaultRefusal.h"
#include "views/KeyvaleAccountsModel.h"
#include "views/KeyvaleStartPage.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// The prompt's picture: a closed padlock on the prompt's background.
QPixmap PadlockPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor metal(0xEA, 0xEA, 0xEA);
    painter.setPen(QPen(metal, size / 12.0));
    painter.setBrush(Qt::NoBrush);
    const double shackle = size * 0.44;
    painter.drawArc(QRectF((size - shackle) / 2, size * 0.12, shackle, shackle), 0, 180 * 16);
    painter.drawLine(QPointF((size - shackle) / 2, size * 0.12 + shackle / 2),
                     QPointF((size - shackle) / 2, size * 0.45));
    painter.drawLine(QPointF((size + shackle) / 2, size * 0.12 + shackle / 2),
                     QPointF((size + shackle) / 2, size * 0.45));
    painter.setPen(Qt::NoPen);
    painter.setBrush(metal);
    painter.drawRoundedRect(QRectF(size * 0.2, size * 0.42, size * 0.6, size * 0.46), 6, 6);
    painter.setBrush(QColor(0x35, 0x41, 0x4D));
    painter.drawEllipse(QPointF(size / 2.0, size * 0.62), size * 0.06, size * 0.06);
    painter.drawRect(QRectF(size * 0.48, size * 0.62, size * 0.04, size * 0.14));
    return picture;
}

// The width a line edit needs to show each of the texts whole, its frame, padding and margins
// included.
int LineEditWidthFor(QLineEdit& edit, std::initializer_list<QString> texts)
{
    edit.ensurePolished();
    // What the edit keeps for its text at its present width; the rest is its frame.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit.style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                               .marginsRemoved(edit.textMargins());
    constexpr int kTextMargin = 2; // the edit's own space on either side of its text
    const int frame = edit.width() - contents.width() + 2 * kTextMargin;
    // Whole pixels can round a text's advance down; a text one pixel too wide is cut short.
    const QFontMetricsF metrics(edit.font());
    qreal widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    return static_cast<int>(std::ceil(widest)) + 1 + frame;
}

} // namespace

TKeyvalePasswordPrompt::TKeyvalePasswordPrompt(TKeyvaleVaultSession& session,
                                               TKeyvaleAccountsModel& firstLoad, QWidget* parent)
    : QWidget(parent), FSession(session), FFirstLoad(firstLoad)
{
    setObjectName(QStringLiteral("layContentPassword"));
    timerPasswordPause = new QTimer(this);
    timerPasswordPause->setObjectName(QStringLiteral("timerPasswordPause"));
    timerPasswordPause->setInterval(PasswordAcceptedPause);
    timerPasswordPause->setSingleShot(true);
    connect(timerPasswordPause, &QTimer::timeout, this,
            &TKeyvalePasswordPrompt::timerPasswordPauseTimer);

    // The password row and the start screen's buttons, centred.
    setAttribute(Qt::WA_StyledBackground);
    auto* passwordPage = new QGridLayout(this);
    layPassword = new QWidget(this);
    layPassword->setObjectName(QStringLiteral("layPassword"));
    layPassword->setFixedSize(479, 236);
    passwordPage->addWidget(layPassword, 0, 0, Qt::AlignCenter);
    auto* passwordLayout = new QVBoxLayout(layPassword);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    imgPasswordPromptIcon = new QLabel(layPassword);
    imgPasswordPromptIcon->setObjectName(QStringLiteral("imgPasswordPromptIcon"));
    imgPasswordPromptIcon->setFixedSize(112, 112);
    imgPasswordPromptIcon->setPixmap(PadlockPicture(112));
    passwordLayout->addWidget(imgPasswordPromptIcon, 0, Qt::AlignHCenter);

    layPasswordPromptPW = new QWidget(layPassword);
    layPasswordPromptPW->setObjectName(QStringLiteral("layPasswordPromptPW"));
    layPasswordPromptPW->setFixedSize(340, 53);
    auto* promptRow = new QHBoxLayout(layPasswordPromptPW);
    promptRow->setContentsMargins(0, 0, 0, 0);
    txtPasswordPrompt = new QLineEdit(layPasswordPromptPW);
    txtPasswordPrompt->setObjectName(QStringLiteral("txtPasswordPrompt"));
    txtPasswordPrompt->setFixedSize(240, 40);
    txtPasswordPrompt->setEchoMode(QLineEdit::Password);
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
    // The placeholder also carries the prompt's error messages; the name stays what it holds.
    txtPasswordPrompt->setAccessibleName(QStringLiteral("Password"));
    // The style sheet gives the same size; set here, it holds before the sheet is applied,
    // when the field's width is measured below.
    QFont promptFont = txtPasswordPrompt->font();
    promptFont.setPixelSize(16);
    txtPasswordPrompt->setFont(promptFont);
    btnPasswordPromptGo = new QPushButton(QStringLiteral("Unlock"), layPasswordPromptPW);
    btnPasswordPromptGo->setObjectName(QStringLiteral("btnPasswordPromptGo"));
    btnPasswordPromptGo->setFixedSize(80, 40);
    btnPasswordPromptGo->setProperty("StyleLookup", QStringLiteral("cornerbuttonstyle"));
    btnPasswordPromptGo->setProperty("Tag", 0);
    promptRow->addWidget(txtPasswordPrompt);
    promptRow->addWidget(btnPasswordPromptGo);
    passwordLayout->addWidget(layPasswordPromptPW, 0, Qt::AlignHCenter);
    connect(btnPasswordPromptGo, &QPushButton::clicked, this,
            &TKeyvalePasswordPrompt::btnPasswordPromptGoClick);
    // Return ends the editing and presses Unlock, like a dialog's default button.
    connect(txtPasswordPrompt, &QLineEdit::returnPressed, this,
            &TKeyvalePasswordPrompt::btnPasswordPromptGoClick);
    connect(txtPasswordPrompt, &QLineEdit::textEdited, this,
            &TKeyvalePasswordPrompt::txtPasswordPromptChangeTracking);
    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    // The field is as wide as its longest prompt needs: at this font "Invalid password. Try
    // again." and the not-a-vault message do not fit in 240 pixels.
    const int promptWidth = std::max(
        txtPasswordPrompt->width(),
        LineEditWidthFor(*txtPasswordPrompt, {QStringLiteral("Enter your password"),
                                              QStringLiteral("Invalid password. Try again."),
                                              KeyvaleNotAVaultMessage()}));
    txtPasswordPrompt->setFixedWidth(promptWidth);
    layPasswordPromptPW->setFixedWidth(promptWidth + promptRow->spacing() +
                                       btnPasswordPromptGo->width());

    FStartPage = new TKeyvaleStartPage(layPassword);
    passwordLayout->addWidget(FStartPage);
    passwordLayout->addStretch(1);
}

void TKeyvalePasswordPrompt::SetPasswordPromptFileName(const QString& fileName)
{
    // The prompt's tag text names the vault; the prompt and the caption read it from there.
    txtPasswordPrompt->setProperty("TagString", fileName);
}

QString TKeyvalePasswordPrompt::FileName() const
{
    return txtPasswordPrompt->property("TagString").toString();
}

void TKeyvalePasswordPrompt::ShowPage(TKeyvalePromptPage page)
{
    FShowingPassword = page == TKeyvalePromptPage::Password;
    layPassword->setVisible(page != TKeyvalePromptPage::Hidden);
    layPasswordPromptPW->setVisible(page == TKeyvalePromptPage::Password);
    FStartPage->setVisible(page == TKeyvalePromptPage::Start);
}

void TKeyvalePasswordPrompt::ResetPrompt()
{
    btnPasswordPromptGo->setProperty("Tag", 0);
    btnPasswordPromptGo->setEnabled(true);
    txtPasswordPrompt->setEnabled(true);
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
    txtPasswordPrompt->setFocus();
    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
}

void TKeyvalePasswordPrompt::CancelPendingUnlock()
{
    timerPasswordPause->stop();
    FPendingUnlockFile.clear();
    FPendingUnlockPassword.Clear();
}

void TKeyvalePasswordPrompt::btnPasswordPromptGoClick()
{
    // Once a password was accepted, further clicks and Returns wait for the prompt to be
    // shown again.
    if (btnPasswordPromptGo->property("Tag").toInt() == 1)
        return;

    const QString file = FileName();
    QString password = txtPasswordPrompt->text();
    // Wiped on the way out once the field no longer shares it (a refused password leaves it).
    const TKeyvaleWipeOnExit wipePassword(password);
    // A file that is no vault, a vault another program holds, a damaged one and a wrong
    // password are each told as they are; a file that is no vault never reaches the engine,
    // which could write to it.
    const TKeyvaleVaultOpenResult checked = DatabaseCheckVault(file, password, false);
    if (checked == TKeyvaleVaultOpenResult::Ok) {
        btnPasswordPromptGo->setProperty("Tag", 1);
        SetPasswordPromptStyle(QStringLiteral("editpasswordcorrectstyle"));
        // The accepted password shows for a moment before the vault opens. The wait is a
        // timer, not a nested event loop: nothing can run half-way through the opening, and
        // the prompt takes no input meanwhile. A page change or the window's close cancels it.
        txtPasswordPrompt->setEnabled(false);
        btnPasswordPromptGo->setEnabled(false);
        FPendingUnlockFile = file;
        FPendingUnlockPassword.Assign(password);
        timerPasswordPause->start();
        return;
    }
    if (checked == TKeyvaleVaultOpenResult::InUse ||
        checked == TKeyvaleVaultOpenResult::Unreadable) {
        // The password may well be right: it stays, so that Unlock can be pressed again once
        // the other program lets go (or the memory or the disk is back). The text is longer
        // than the field can show.
        ShowMessage(KeyvaleVaultRefusalMessage(checked, file, password));
        txtPasswordPrompt->setFocus();
        return;
    }
    if (checked == TKeyvaleVaultOpenResult::Damaged) {
        // No password helps here: say where the earlier copies are and close the prompt, as a
        // vault that fails to open does.
        ShowMessage(KeyvaleVaultRefusalMessage(checked, file, password));
        Q_EMIT PromptClosed();
        return;
    }

    ClearPasswordPrompt();
    txtPasswordPrompt->setPlaceholderText(checked == TKeyvaleVaultOpenResult::NotAVault
                                              ? KeyvaleNotAVaultMessage()
                                              : QStringLiteral("Invalid password. Try again."));
    SetPasswordPromptStyle(QStringLiteral("editpasswordinvalidstyle"));
    txtPasswordPrompt->setFocus();
    layPasswordPromptPW->update();
    KeyvaleUi().Beep();
}

void TKeyvalePasswordPrompt::timerPasswordPauseTimer()
{
    timerPasswordPause->stop();
    const QString file = FPendingUnlockFile;
    QString password = FPendingUnlockPassword.ToString();
    const TKeyvaleWipeOnExit wipePassword(password);
    FPendingUnlockFile.clear();
    FPendingUnlockPassword.Clear();
    // The window's close and any change of page cancel the pending unlock.
    if (!FShowingPassword || file.isEmpty())
        return;

    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    // The accepted password has been shown; the field lets go of it before the vault opens.
    ClearPasswordPrompt();
    txtPasswordPrompt->setEnabled(true);
    btnPasswordPromptGo->setEnabled(true);
    // The vault opens off the UI thread, the window painting meanwhile with the session busy;
    // the tree and the grid fill on VaultOpened, before its pages are checked (the window
    // takes no input until the check has passed, and a vault that fails it is closed again).
    Q_EMIT UnlockStarting();
    const auto secret = std::make_shared<const TKeyvaleSecretText>(password);
    // With the opening, the session reads what the tree and the grid show first: the
    // categories' and views' counts and the ids of All Items, which the tree selects, in the
    // grid's order. That pass over every account would otherwise hold the UI thread on
    // VaultOpened.
    const QDateTime now = KeyvaleNowDateTime();
    const QString orderColumn = FFirstLoad.LoadOrderColumn();
    const bool ascending = EnsureKeyValeAppSettings().ColumnDirection;
    FSession.Reads().OpenReadingFirstView(
        file, QString(), password, now, orderColumn, ascending,
        [this, file, secret](TKeyvaleOutcome<TKeyvaleVaultOpenResult> outcome) {
            Q_EMIT UnlockEnded();
            try {
                if (outcome.Get() == TKeyvaleVaultOpenResult::Ok && FSession.Vault().Connected()) {
                    Q_EMIT Unlocked();
                    if (FSession.Vault().ReadOnly())
                        ShowMessage(KeyvaleReadOnlyVaultNotice());
                    return;
                }
            } catch (const std::exception& error) {
                // A vault that failed half-way through opening is not left half open.
                Q_EMIT UnlockFailed();
                MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                           TMsgDlgButtons::mbOK);
                return;
            }
            // The page check runs here, on the window's own connection, and a lock taken since
            // the password check shows here too; anything else is the old failure.
            QString tried = secret->ToString();
            const TKeyvaleWipeOnExit wipeTried(tried);
            const TKeyvaleVaultOpenResult result = FSession.Vault().LastOpenResult();
            const QString reason = KeyvaleVaultRefusalMessage(result, file, tried);
            const bool told = result == TKeyvaleVaultOpenResult::Damaged ||
                              result == TKeyvaleVaultOpenResult::InUse ||
                              result == TKeyvaleVaultOpenResult::OpenElsewhere ||
                              result == TKeyvaleVaultOpenResult::Unreadable;
            ShowMessage(told ? reason : QStringLiteral("Error opening Database!"));
            Q_EMIT PromptClosed();
        },
        [this] { return FFirstLoad.FillElsewhere(); });
}

void TKeyvalePasswordPrompt::ClearPasswordPrompt()
{
    // The copy shares the field's text: once the field has let go of it, the copy is its only
    // owner and can be wiped. Setting the text, unlike clearing it, also drops the field's undo
    // history of the typed characters.
    QString typed = txtPasswordPrompt->text();
    txtPasswordPrompt->setText(QString());
    KeyvaleWipeString(typed);
}

void TKeyvalePasswordPrompt::txtPasswordPromptChangeTracking()
{
    SetPasswordPromptStyle(QStringLiteral("editpasswordnormalstyle"));
    txtPasswordPrompt->setPlaceholderText(QStringLiteral("Enter your password"));
    layPasswordPromptPW->update();
}

void TKeyvalePasswordPrompt::SetPasswordPromptStyle(const QString& style)
{
    txtPasswordPrompt->setProperty("StyleLookup", style);
    txtPasswordPrompt->style()->unpolish(txtPasswordPrompt);
    txtPasswordPrompt->style()->polish(txtPasswordPrompt);
    txtPasswordPrompt->update();
}

void TKeyvalePasswordPrompt::PauseForMilliSeconds(quint32 milliseconds, QObject* context,
                                                  const std::function<void()>& then)
{
    if (milliseconds == 0) {
        then();
        return;
    }
    const auto interval = std::chrono::milliseconds(
        std::min<quint32>(milliseconds, static_cast<quint32>(std::numeric_limits<int>::max())));
    QTimer::singleShot(interval, context, then);
}
