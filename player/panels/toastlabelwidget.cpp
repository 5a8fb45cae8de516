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
    // The width is the form's until texts are set; a toast shown again keeps its place.
    placed_width_ = width();
    PlaceOverParent();
    SetAutoCloseTimer(3);
}

void ToastLabelWidget::PlaceOverParent() {
    // A top-level tool window: the parent's top centre in global coordinates.
    const QWidget* parent = parentWidget();
    const QPoint place((parent->width() - placed_width_) / 2, static_cast<int>(parent->height() * 0.057));
    move(parent->mapToGlobal(place));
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
    // One such notice a window: a page telling of the membership in a loop (or a second trial
    // reply) shows the one again for its full time instead of stacking another each call.
    static constexpr char kName[] = "vip_queue_toast";
    auto* toast = parent->findChild<ToastLabelWidget*>(kName, Qt::FindDirectChildrenOnly);
    if (!toast) {
        toast = new ToastLabelWidget(parent);
        toast->setObjectName(kName);
        toast->SetIcon(":/NewQueue/gamenewqueue/toastvipico.png", QSize(68, 65));
        toast->SetText1("尊贵的VIP用户");
        toast->SetText2("您已进入会员队列，快人一步体验游戏");
    } else {
        toast->PlaceOverParent();
        toast->SetAutoCloseTimer(3);
    }
    toast->show();
    return toast;
}
