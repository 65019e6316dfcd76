#include "KeyvaleMain.h"

TfrmKeyvaleMain* frmKeyvaleMain = nullptr;

TfrmKeyvaleMain::TfrmKeyvaleMain(QWidget* parent) : QMainWindow(parent) {}

TfrmKeyvaleMain::~TfrmKeyvaleMain() = default;
