#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

// Where the notice for a vault of the older format points the user to.
inline constexpr auto KeyvaleUpgradeHelpAddress =
    "https://www.brightfen.com/support/keyvale/upgrading-a-database";

// The notice shown for a vault file of the other desktop edition's older format, which this
// program does not open.
class TfrmKeyvaleConvertMAC : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleConvertMAC(QWidget* parent = nullptr);

private:
    QWidget* layButton = nullptr;
    QPushButton* btnOK = nullptr;
    QLabel* htmltext1 = nullptr;

    // A click on the notice's link.
    void htmltext1AnchorClick(const QString& link);
};

// Shows the notice until the user closes it.
void ShowKeyvaleConvertMacDialog(QWidget* parent);
