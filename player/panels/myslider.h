// A slider that shows a larger handle while the pointer is over it. Offered as a control; the
// panels' own sliders are of another kind.
#pragma once

#include <QSlider>

class MySlider : public QSlider {
    Q_OBJECT

public:
    explicit MySlider(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
