// A slider the mouse wheel never moves: the wheel goes to the scroll area around it instead.
#pragma once

#include <QSlider>

class QDisWheelSlider : public QSlider {
    Q_OBJECT

public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
