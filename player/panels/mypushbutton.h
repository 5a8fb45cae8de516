// A push button that reports its own show and move, so that another widget can follow it.
#pragma once

#include <QPushButton>

class QMoveEvent;
class QShowEvent;

class MyPushButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

signals:
    void signal_show(QShowEvent* event);
    void signal_move(QMoveEvent* event);

protected:
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
