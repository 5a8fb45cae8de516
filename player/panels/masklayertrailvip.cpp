// The trial-membership overlay: a child of the main window that follows the rectangle the window
// reports, closed by its countdown or its button.
#include "masklayertrailvip.h"

#include <QMovie>
#include <QPalette>
#include <QTimer>

#include "panel_host.h"
#include "ui_masklayertrailvip.h"

MaskLayerTrailVip::MaskLayerTrailVip(QWidget* parent) : QWidget(parent), ui_(new Ui::MaskLayerTrailVip) {
    ui_->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    QPalette shade = palette();
    shade.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 178));
    setPalette(shade);
    setAutoFillBackground(true);
    // The button's name is not the slot's, so connecting by name would leave it dead.
    connect(ui_->pushButton_trial_vip_close, &QPushButton::clicked, this, &MaskLayerTrailVip::on_pushButton_2_clicked);
    Init();
}

MaskLayerTrailVip::~MaskLayerTrailVip() {
    if (QWidget* window = PanelWindow())
        disconnect(window, SIGNAL(signal_resized(QRect)), this, SLOT(slot_resize(QRect)));
    delete ui_;
}

void MaskLayerTrailVip::Init() {
    QFont font = ui_->pushButton_trial_vip_close->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    ui_->pushButton_trial_vip_close->setFont(font);
    // Without an animated-image reader the first frame shows still.
    const bool animated = QMovie::supportedFormats().contains("apng");
    auto* movie = new QMovie(":/NewQueue/gamenewqueue/trial_vip_iSpt.png", animated ? "apng" : QByteArray(), this);
    movie->setScaledSize(ui_->label_trial_vip_mv->size());
    ui_->label_trial_vip_mv->setMovie(movie);
    movie->start();
}

void MaskLayerTrailVip::SetTrialVipDays(int days) {
    ui_->label_trial_vip_days->setText(QString("获得%1天试用会员").arg(days));
}

void MaskLayerTrailVip::SetAutoCloseTimer(int seconds) {
    count_ = seconds;
    if (timer_) {
        timer_->stop();
    } else {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &MaskLayerTrailVip::CountDown);
    }
    timer_->start(1000);
    ShowCount();
}

void MaskLayerTrailVip::CountDown() {
    const int count = count_--;
    if (count < 2) {
        close();
        return;
    }
    timer_->start(1000);
    ShowCount();
}

void MaskLayerTrailVip::ShowCount() {
    ui_->pushButton_trial_vip_close->setText(QString("好的(%1s)").arg(count_));
}

void MaskLayerTrailVip::slot_resize(QRect rect) {
    setGeometry(rect);
}

void MaskLayerTrailVip::on_pushButton_2_clicked() {
    if (timer_) timer_->stop();
    close();
}
