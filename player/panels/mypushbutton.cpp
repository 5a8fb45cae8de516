#include "mypushbutton.h"

// Neither event needs the base handling: a button does nothing on show or move.
void MyPushButton::moveEvent(QMoveEvent* event) {
    emit signal_move(event);
}

void MyPushButton::showEvent(QShowEvent* event) {
    emit signal_show(event);
}
