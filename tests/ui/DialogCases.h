/*
 * Gives the UI tests named factories for the program's dialogs, and two helpers that classify and
 * name widgets. EveryDialog captures the main window, so factories that need its session, its
 * preferences vault or the window itself as parent can build against it. Each factory builds a new
 * dialog only when called, and the caller owns it. IsControl decides which widgets count as
 * controls, and Describe names a widget in failure messages.
 */
#pragma once

// Every dialog of the program, made as a test makes it beside a main window with an open
// vault, and what the tests that go through all of their controls share.

#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleAboutForm.h"
#include "dialogs/KeyvaleBackupForm.h"
#include "dialogs/KeyvaleConvertMACForm.h"
#include "dialogs/KeyvaleDeleteDBForm.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "dialogs/KeyvaleEmailSettingsForm.h"
#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleExportSharedForm.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleGeneratePWMultiForm.h"
#include "dialogs/KeyvaleGroupAddEditForm.h"
#include "dialogs/KeyvaleImportForm.h"
#include "dialogs/KeyvaleLoginForm.h"
#include "dialogs/KeyvalePreferencesForm.h"
#include "dialogs/KeyvaleTetherForm.h"
#include "dialogs/KeyvaleWebsiteIconsUpdateForm.h"
#include "dialogs/zrtBKEmailStatusDialogForm.h"
#include "window/KeyvaleMain.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A widget the user works with, as opposed to a frame, a page or a label.
inline bool IsControl(const QWidget* widget)
{
    // Labels, frames and scroll areas match none of these casts and are not controls.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget);
}

// The widget's object name, or its class where it has none.
inline std::string Describe(const QWidget* widget)
{
    // Null gives "nothing", so a failure message can still report that the focus left.
    if (widget == nullptr)
        return "nothing";
    const QString name = widget->objectName().isEmpty()
                             ? QString::fromLatin1(widget->metaObject()->className())
                             : widget->objectName();
    return name.toStdString();
}

// Name is used in traces. Make builds a new dialog on each call, so one case can run more than
// once.
struct TDialogCase
{
    const char* Name;
    std::function<std::unique_ptr<QDialog>()> Make;
};

inline std::vector<TDialogCase> EveryDialog(TfrmKeyvaleMain& window)
{
    // The factories capture this pointer, so the window has to outlive every call to them.
    TfrmKeyvaleMain* main = &window;
    // Builds a factory for one login mode. The request is passed to Setup before the dialog is
    // returned.
    const auto login = [](TLoginDialogMode mode) {
        return [mode]() -> std::unique_ptr<QDialog> {
            auto dialog = std::make_unique<TfrmKeyvaleLogin>();
            TKeyvaleLoginRequest request;
            request.Mode = mode;
            dialog->Setup(request);
            return dialog;
        };
    };
    return {
        {"about", [] { return std::make_unique<TfrmKeyvaleAbout>(); }},
        {"backup", [] { return std::make_unique<TfrmKeyvaleBackup>(); }},
        {"conversion notice", [] { return std::make_unique<TfrmKeyvaleConvertMAC>(); }},
        {"delete vault", [] { return std::make_unique<TfrmKeyvaleDeleteDB>(); }},
        {"send e-mail", [] { return std::make_unique<TfrmKeyvaleEmailSend>(); }},
        {"e-mail settings", [] { return std::make_unique<TfrmKeyvaleEmailSettings>(); }},
        {"export", [] { return std::make_unique<TfrmKeyvaleExport>(); }},
        {"export shared", [] { return std::make_unique<TfrmKeyvaleExportShared>(); }},
        {"generator", [] { return std::make_unique<TfrmKeyvaleGeneratePW>(); }},
        {"multiple generator", [] { return std::make_unique<TfrmKeyvaleGeneratePWMulti>(); }},
        {"category", [main] { return std::make_unique<TfrmKeyvaleGroupAddEdit>(main->Session()); }},
        {"import", [main] { return std::make_unique<TfrmKeyvaleImport>(main); }},
        {"login, create", login(TLoginDialogMode::ldmCreate)},
        {"login, check", login(TLoginDialogMode::ldmCheck)},
        {"login, change", login(TLoginDialogMode::ldmChange)},
        {"preferences",
         [main] {
             // The preferences take the window's vault and the window as parent.
             return std::make_unique<TfrmKeyvalePreferences>(KeyvalePreferencesVaultOf(*main),
                                                             main);
         }},
        {"tethering", [] { return std::make_unique<TfrmKeyvaleTether>(); }},
        {"web-site icons",
         [main] {
             // An empty list of account ids.
             return std::make_unique<TfrmKeyvaleWebsiteIconsUpdate>(main->Session(),
                                                                    std::vector<int>{});
         }},
        {"e-mail status", [] { return std::make_unique<TfrmzrtBKEmailStatusDialog>(); }},
    };
}
