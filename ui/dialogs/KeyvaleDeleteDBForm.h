#pragma once

#include <QDialog>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Confirms the deletion of the open vault with its master password and asks where the file
// goes.
class TfrmKeyvaleDeleteDB : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleDeleteDB(QWidget* parent = nullptr);

    // The password the one typed must equal.
    void SetPassword(const QString& password) { FPassword = password; }
    // True when the vault is to go to the Trash, false when it is to be deleted for good.
    bool ToTrash() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblInstruction = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* imgError = nullptr;
    QLabel* lblError = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtPassword = nullptr;
    QGroupBox* gbDeleteMethod = nullptr;
    QRadioButton* rbDeletePermanent = nullptr;
    QRadioButton* rbDeleteTrash = nullptr;

    QString FPassword; // the password the typed one must equal

    void btnOkClick();
    void txtPasswordChangeTracking();
};

// Opens the dialog over parent and returns at once. Once the user confirmed with the right
// password, confirmed(toTrash) tells whether the file goes to the Trash; on cancel nothing
// follows. confirmed runs only while context lives.
void ShowDeleteDatabaseDialog(QWidget* parent, const QString& password, const QObject* context,
                              std::function<void(bool toTrash)> confirmed);
