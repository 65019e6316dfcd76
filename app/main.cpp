// The program's main routine: the application object, the main window, the run loop.

#include "AllocatorTuning.h"
#include "ApplicationDelegate.h"
#include "KeyvaleApplication.h"
#include "KeyvaleMain.h"
#include "UnixSignalWatcher.h"
#include "fzrtFileUtils.h"

#include <QDesktopServices>

#include <memory>

int main(int argc, char** argv)
{
    TuneAllocatorForLargeViews();
    TKeyvaleApplication application(argc, argv);

    // Termination requests close the main window the normal way, so that it saves its state.
    UnixSignalWatcher signalWatcher([] {
        if (frmKeyvaleMain != nullptr)
            frmKeyvaleMain->CloseForTermination();
        else
            QCoreApplication::quit();
    });

    TzrtFiles::SetUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });

    int result = 0;
    {
        auto window = std::make_unique<TfrmKeyvaleMain>();
        InstallApplicationDelegate2(
            [window = window.get()](const QString& fileName) { window->OpenFile(fileName); });
        window->show();
        result = TKeyvaleApplication::exec();
        UninstallApplicationDelegate2();
    }
    return result;
}
