#include "KeyvaleMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    TfrmKeyvaleMain window;
    frmKeyvaleMain = &window;
    window.show();
    return application.exec();
}
