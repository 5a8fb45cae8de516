#include "qdiswheelslider.h"

#include <QWheelEvent>

void QDisWheelSlider::wheelEvent(QWheelEvent* event) {
    // QWidget's handler ignores the event, so it travels on to the parent.
    QWidget::wheelEvent(event);
}
