// The program's main routine: the application object, the main window, the run loop.

#include "AllocatorTuning.h"
#include "ApplicationDelegate.h"
#include "CRSecureMemory.h"
#include "KeyvaleApplication.h"
#include "ProcessHardening.h"
#include "UnixSignalWatcher.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleKeysForDialog.h"
#include "window/KeyvaleMain.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>

#include <memory>

// The sanitizers' leak checker must be able to read the process as a debugger would, which a
// process that is not dumpable refuses.
#if defined(KEYVALE_SANITIZED) || defined(__SANITIZE_ADDRESS__)
#define KEYVALE_KEEP_CORE_DUMPS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYVALE_KEEP_CORE_DUMPS 1
#endif
#endif

int main(int argc, char** argv)
{
    // Before anything can make a file: what the toolkit writes for us is private as well.
    MakeNewFilesPrivate();
#ifndef KEYVALE_KEEP_CORE_DUMPS
    // Before any secret exists: a dump of an unlocked program would hold the master password,
    // the derived key and every account in the clear.
    DisableCoreDumps();
#endif
    TuneAllocatorForLargeViews();
    // Nothing the program frees stays readable: after a logout no copy of a secret is left
    // in blocks some part of the toolkit freed without wiping.
    WipeFreedHeapBlocks();
    TKeyvaleApplication application(argc, argv);
    KeyvaleKeysWaitTheirTurn();

    // Termination requests close the main window the normal way, so that it saves its state.
    // The window is known here only while it exists.
    QPointer<TfrmKeyvaleMain> mainWindow;
    bool terminating = false;
    UnixSignalWatcher signalWatcher([&mainWindow, &terminating] {
        terminating = true;
        if (mainWindow != nullptr)
            mainWindow->CloseForTermination();
        // A message box still waiting for its answer goes unanswered: one without a parent
        // window (the refusal of a vault open in another window, shown as the program starts)
        // would otherwise keep the program running after its window closed.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible())
                box->reject();
        }
        QCoreApplication::quit();
    });

    TzrtFiles::SetUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });

    int result = 0;
    {
        auto window = std::make_unique<TfrmKeyvaleMain>();
        mainWindow = window.get();
        InstallApplicationDelegate2(
            [window = window.get()](const QString& fileName) { window->OpenFile(fileName); });
        window->show();
        // The first showing may already have run the start-up and its messages, and a
        // termination request may have come meanwhile: the run loop would then wait for nothing.
        if (!terminating)
            result = TKeyvaleApplication::exec();
        UninstallApplicationDelegate2();
    }
    return result;
}
