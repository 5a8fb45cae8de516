// The toast label: placed at its parent's top centre when it is made, closed by its timer.
#include "toastlabelwidget.h"

#include <QLabel>
#include <QPalette>
#include <QTimer>

#include "notice_window.h"
#include "ui_toastlabelwidget.h"

namespace {

void SetLineText(QLabel* line, QWidget* box, QWidget* outer, const QString& text) {
    if (text.isEmpty()) {
        line->hide();
        return;
    }
    line->setText(text);
    line->show();
    line->adjustSize();
    box->adjustSize();
    outer->adjustSize();
}

void SetLineColorAndPixsize(QLabel* line, const QColor& color, int pixels) {
    QPalette palette = line->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, color);
    line->setPalette(palette);
    QFont font = line->font();
    font.setPixelSize(pixels);
    line->setFont(font);
}

}  // namespace

ToastLabelWidget::ToastLabelWidget(QWidget* parent) : QWidget(parent), ui_(new Ui::ToastLabelWidget) {
    ui_->setupUi(this);
    setWindowFlags(widgets::kNoticeWindow);
    setAttribute(Qt::WA_TranslucentBackground);
    ui_->text1->hide();
    ui_->text2->hide();
    ui_->label_icon->hide();
    // A top-level tool window: the parent's top centre in global coordinates. The width is the
    // form's until texts are set.
    const QPoint place((parent->width() - width()) / 2, static_cast<int>(parent->height() * 0.057));
    move(parent->mapToGlobal(place));
    SetAutoCloseTimer(3);
}

ToastLabelWidget::~ToastLabelWidget() {
    delete ui_;
}

void ToastLabelWidget::SetAutoCloseTimer(int seconds) {
    if (timer_) {
        timer_->stop();
    } else {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &QWidget::close);
    }
    timer_->start(seconds * 1000);
}

void ToastLabelWidget::SetIcon(QString const& path, QSize const& size) {
    if (path.isEmpty()) {
        ui_->label_icon->hide();
        return;
    }
    ui_->label_icon->show();
    ui_->label_icon->setFixedSize(size);
    ui_->groupBox->adjustSize();
    ui_->label_icon->setStyleSheet(QString("border-image: url(%1);").arg(path));
}

void ToastLabelWidget::SetText1(QString const& text) {
    SetLineText(ui_->text1, ui_->groupBox_2, ui_->groupBox, text);
}

void ToastLabelWidget::SetText2(QString const& text) {
    SetLineText(ui_->text2, ui_->groupBox_2, ui_->groupBox, text);
}

void ToastLabelWidget::SetText1ColorAndPixsize(QColor const& color, int pixels) {
    SetLineColorAndPixsize(ui_->text1, color, pixels);
}

void ToastLabelWidget::SetText2ColorAndPixsize(QColor const& color, int pixels) {
    SetLineColorAndPixsize(ui_->text2, color, pixels);
}

ToastLabelWidget* ShowVipQueueToast(QWidget* parent) {
    auto* toast = new ToastLabelWidget(parent);
    toast->SetIcon(":/NewQueue/gamenewqueue/toastvipico.png", QSize(68, 65));
    toast->SetText1("尊贵的VIP用户");
    toast->SetText2("您已进入会员队列，快人一步体验游戏");
    toast->show();
    return toast;
}
