// What the core library keeps for the whole process, as a fresh process has it, before every
// test: no settings object, no names of the program's own files, the real clock, the usual
// wait for a busy vault, the desktop's opener of web addresses.

#include "KeyValeSettings.h"
#include "KeyvaleDateTime.h"
#include "KeyvaleGlobal.h"
#include "KeyvaleSqlite.h"
#include "TestIsolation.h"
#include "TestSupport.h"
#include "fzrtFileUtils.h"

namespace {

void ResetCoreState()
{
    FreeKeyValeAppSettings();
    RecentListFile.clear();
    FormsDataFile.clear();
    SetKeyvaleClock({});
    SetKeyvaleBusyTimeout(KeyvaleBusyTimeoutMs);
    TzrtFiles::SetUrlOpener({});
}

[[maybe_unused]] const bool Registered = RegisterProcessStateReset(ResetCoreState);

} // namespace
