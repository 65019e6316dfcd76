// What the window half keeps for the whole process, as a fresh process has it, before every
// test: no scripted user installed, the real starter of other programs, the import's own
// pauses, an empty clipboard.

#include "TestIsolation.h"
#include "TestSupport.h"
#include "commands/KeyvaleMenus.h"
#include "dialogs/KeyvaleImportForm.h"
#include "support/KeyvaleUiServices.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

void ResetUiState()
{
    SetKeyvaleUiServices(nullptr);
    SetKeyvaleProcessStarter({});
    TfrmKeyvaleImport::Pauses() = {};
    QGuiApplication::clipboard()->clear();
}

[[maybe_unused]] const bool Registered = RegisterProcessStateReset(ResetUiState);

} // namespace
