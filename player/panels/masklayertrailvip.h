// The dark overlay over the main window's central area announcing a received trial membership,
// with an animated picture and a button that counts down before the overlay closes.
#pragma once

#include <QRect>
#include <QWidget>

class QTimer;

namespace Ui {
class MaskLayerTrailVip;
}

class MaskLayerTrailVip : public QWidget {
    Q_OBJECT

public:
    explicit MaskLayerTrailVip(QWidget* parent);
    ~MaskLayerTrailVip() override;

    void Init();
    void SetTrialVipDays(int days);
    void SetAutoCloseTimer(int seconds);

    // The countdown timer; null before the first SetAutoCloseTimer.
    QTimer* countdown_timer() const { return timer_; }

public slots:
    void slot_resize(QRect rect);

private slots:
    void on_pushButton_2_clicked();

private:
    void CountDown();
    void ShowCount();

    Ui::MaskLayerTrailVip* ui_;
    QTimer* timer_ = nullptr;
    int count_ = 0;
};
