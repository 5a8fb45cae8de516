// A small modal wait box with the rocket and one line of text, driven only through Exec and Close;
// at most one exists at a time.
#pragma once

#include <QDialog>
#include <QMovie>
#include <QString>

namespace Ui {
class LoadingDialog;
}

class LoadingDialog : public QDialog {
    Q_OBJECT

public:
    LoadingDialog(QString text, QWidget* parent);
    ~LoadingDialog() override;

    // Shows a new box (ending one that is shown) and waits in its modal loop; 0 when Close ended it.
    static int Exec(QString text, QWidget* parent);
    // Ends the box that is shown, from a callback inside its loop; nothing when there is none.
    static void Close();

    static LoadingDialog* instance;

private:
    Ui::LoadingDialog* ui_;
    QMovie movie_;
};
