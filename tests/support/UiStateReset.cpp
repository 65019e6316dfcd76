// What the window half keeps for the whole process, as a fresh process has it, before every
// test: no scripted user installed, the real starter of other programs, the import's own
// pauses, an empty clipboard, and no key held down. The application takes the modifier keys it
// reports from the last key event that came as if from the keyboard, and a simulated Ctrl or
// Shift shortcut ends on the release of Ctrl or Shift itself, which still carries it: a later
// test's selection would extend or toggle where it should replace.

#include "TestIsolation.h"
#include "TestSupport.h"
#include "commands/KeyvaleMenus.h"
#include "dialogs/KeyvaleImportForm.h"
#include "support/KeyvaleUiServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace {

void ResetUiState()
{
    SetKeyvaleUiServices(nullptr);
    SetKeyvaleProcessStarter({});
    TfrmKeyvaleImport::Pauses() = {};
    QGuiApplication::clipboard()->clear();
    if (QGuiApplication::keyboardModifiers() != Qt::NoModifier) {
        QWidget keyboard;
        QTest::keyRelease(&keyboard, Qt::Key_Shift, Qt::NoModifier);
    }
}

[[maybe_unused]] const bool Registered = RegisterProcessStateReset(ResetUiState);

} // namespace
