// The tool menu's collapsed handle.
#include "minor.h"

#include <QPalette>

#include "ui_minor.h"

Minor::Minor(QWidget* parent) : QWidget(parent), ui_(new Ui::Minor) {
    ui_->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    QPalette dark = palette();
    dark.setBrush(QPalette::All, QPalette::Window, QBrush(QColor("#04091C")));
    setPalette(dark);
    // A child widget paints its palette's window brush only with this set; without it the dark
    // colour would not show.
    setAutoFillBackground(true);
}

Minor::~Minor() {
    delete ui_;
}

bool Minor::event(QEvent* event) {
    // Returning true ends the key press here, so Qt does not offer it to the parent widget. Other
    // events take the normal path.
    if (event->type() == QEvent::KeyPress) return true;
    return QWidget::event(event);
}

void Minor::on_pushButton_clicked() {
    hide();
    emit signal();
}

void Minor::slot_minor() {
    show();
}
