/*
 * Keeps the notice's labels and its closing timer in step with what the owner sets. The
 * constructor hides all four labels and starts a 3-second countdown. SetToastContent and SetIcons
 * then reveal a label only when its text or style sheet is not empty, so an empty string takes
 * that label away again.
 */
#include "toastwidget.h"

#include "notice_window.h"
#include "ui_toastwidget.h"

#include <QLabel>
#include <QTimer>

namespace {

void ShowText(QLabel* label, const QString& text) {
    label->setVisible(!text.isEmpty());
    label->setText(text);
    label->adjustSize();
}

void ShowIcon(QLabel* label, QSize size, const QString& style) {
    label->setVisible(!style.isEmpty());
    label->setStyleSheet(style);
    label->setFixedSize(size);
}

}  // namespace

ToastWidget::ToastWidget(QWidget* parent) : QWidget(parent), ui_(new Ui::ToastWidget) {
    ui_->setupUi(this);
    setWindowFlags(widgets::kNoticeWindow | Qt::WindowStaysOnTopHint);
    // Only the group box's rounded bar is painted.
    setAttribute(Qt::WA_TranslucentBackground);
    ui_->label_icon1->hide();
    ui_->label_icon2->hide();
    ui_->label_text1->hide();
    ui_->label_text2->hide();
    SetAutoCloseTimer(3);
}

ToastWidget::~ToastWidget() {
    delete ui_;
}

void ToastWidget::SetToastContent(QString text1, QString text2) {
    ShowText(ui_->label_text1, text1);
    ShowText(ui_->label_text2, text2);
}

void ToastWidget::SetIcons(QSize size1, QString style1, QSize size2, QString style2) {
    ShowIcon(ui_->label_icon1, size1, style1);
    ShowIcon(ui_->label_icon2, size2, style2);
}

// The single-shot timer is created on the first call and reused later, so timeout is connected to
// close only once; 3 becomes 3000 ms.
void ToastWidget::SetAutoCloseTimer(int seconds) {
    if (timer_) {
        timer_->stop();
    } else {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &QWidget::close);
    }
    timer_->start(seconds * 1000);
}
