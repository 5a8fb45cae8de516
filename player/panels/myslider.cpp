// The slider that restyles itself on hover.
#include "myslider.h"

#include <QEvent>

MySlider::MySlider(QWidget* parent) : QSlider(parent) {
    qRegisterMetaType<MySlider*>();
    // The slider filters its own events, so eventFilter sees each one before the slider's normal
    // handling. No style is set here; the look changes only from the first hover on.
    installEventFilter(this);
}

bool MySlider::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::HoverEnter) {
        // Each call replaces the slider's whole style sheet, so one set from outside lasts only
        // until the next hover change. The handle is 13 wide here and 11 after the pointer leaves.
        setStyleSheet(
            "QSlider::groove:horizontal { border: 0px solid #181C2B;height: 3px;left: 6px; right: 6px;}"
            "QSlider::handle:horizontal {width:13;border-radius:6;margin-top: -5px;margin-bottom: "
            "-5px;background: #00C396;}QSlider::add-page:horizontal {background: "
            "rgba(172,197,255,38);}QSlider::sub-page:horizontal {background: qlineargradient(x1:0, y1:0, "
            "x2:1, y2:0, stop:0 #00A3AA, stop:1 #00C396);}");
    } else if (event->type() == QEvent::HoverLeave) {
        setStyleSheet(
            "QSlider::groove:horizontal { border: 0px solid #181C2B;height: 3px;left: 6px; "
            "right: 6px;background-color: }QSlider::handle:horizontal {width:11;border-radius:5;margin: -4 "
            "-4;background: #00C396;}QSlider::add-page:horizontal {background: "
            "rgba(172,197,255,38);}QSlider::sub-page:horizontal {background: qlineargradient(x1:0, y1:0, "
            "x2:1, y2:0, stop:0 #00A3AA, stop:1 #00C396);}");
    }
    // The base filter returns false, so hover events still reach the slider.
    return QObject::eventFilter(watched, event);
}
