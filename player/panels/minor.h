// The collapsed tool menu: a 26-pixel strip with one expand button. The main window swaps it with
// the menu. Keys pressed on it go no further, so they never reach the game page.
#pragma once

#include <QWidget>

namespace Ui {
class Minor;
}

class Minor : public QWidget {
    Q_OBJECT

public:
    explicit Minor(QWidget* parent);
    ~Minor() override;

signals:
    void signal();

protected:
    bool event(QEvent* event) override;

private slots:
    void on_pushButton_clicked();
    // Shows the handle again; nothing connects it.
    void slot_minor();

private:
    Ui::Minor* ui_;
};
