// A small modal wait box with the rocket and one line of text, driven only through Exec and Close;
// at most one exists at a time.
#pragma once

#include <QDialog>
#include <QMovie>
#include <QPointer>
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
    // `shown`, when given, learns the box, so that the wait's own callbacks end that box only.
    static int Exec(QString text, QWidget* parent, QPointer<LoadingDialog>* shown = nullptr);
    // Ends the box that is shown, from a callback inside its loop; nothing when there is none.
    static void Close();
    // Ends `box` while it is shown; nothing once it has gone, so a late reply of an ended wait
    // leaves a later wait's box alone.
    static void Close(const QPointer<LoadingDialog>& box);

    static LoadingDialog* instance;

private:
    Ui::LoadingDialog* ui_;
    QMovie movie_;
};
