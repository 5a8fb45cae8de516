#include "frameinfowidget.h"

#include "ui_frameinfowidget.h"

FrameInfoWidget::FrameInfoWidget(QWidget* parent) : QWidget(parent), ui_(new Ui::FrameInfoWidget) {
    // The pictures live in a static library, so their resource is registered by hand.
    Q_INIT_RESOURCE(frameinfo);
    ui_->setupUi(this);
    // A part of the widget it stands on, not a window of its own: it stays above the game in
    // whatever window the game is, moves with it, and a window manager never sees it, so it can
    // neither take the keyboard nor drop behind another window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Shown only when the latency display asks for it, not with its host.
    hide();
    ui_->label_speed->clear();
    ui_->label_rps->clear();
}

FrameInfoWidget::~FrameInfoWidget() {
    delete ui_;
}

void FrameInfoWidget::SitIn(QWidget* host) {
    const bool shown = !isHidden();
    if (parentWidget() != host) setParent(host);
    move(0, 0);
    raise();
    setVisible(shown);
}

void FrameInfoWidget::UpdateFrameInfo(int fps, float delay) {
    // Single precision on purpose: 0.08 s must land on 80 ms, not just below it.
    const float ms = delay * 1000.0f;
    if (fps != -1) {
        ui_->label_rps->setText(tr("%1FPS").arg(fps));
        ui_->label_rps->adjustSize();
    }

    QString latency = ui_->label_speed->text();
    if (delay >= 1.0f) {
        latency = tr("%1s").arg(double(delay), 0, 'g', 6);
    } else if (delay != -1.0f) {
        latency = tr("%1ms").arg(double(ms), 0, 'g', 6);
    }

    if (delay != -1.0f) {
        QString color;
        QString icon;
        if (delay >= 0.0f && ms < 80.0f) {
            color = "#00BF54";
            icon = "border-image: url(:/res/image/good.png);";
        } else if (ms >= 80.0f && ms < 160.0f) {
            color = "#FEBB2E";
            icon = "border-image: url(:/res/image/general.png);";
        } else if (ms >= 160.0f) {
            color = "#FF4E00";
            icon = "border-image: url(:/res/image/bad.png);";
        }
        if (!icon.isEmpty()) ui_->label->setStyleSheet(icon);
        // The form's style without a colour of ours, so the colours never pile up.
        static const QString base_style = ui_->label_speed->styleSheet();
        const QString style = base_style + QString("color: %1;").arg(color);
        ui_->label_speed->setStyleSheet(style);
        ui_->label_rps->setStyleSheet(style);
    }

    ui_->label_speed->setText(latency);
    ui_->label_speed->adjustSize();

    if (latency_enabled && isHidden()) show();
}
