// A small always-on-top notice of the launcher: up to two icon-and-text pairs on a dark rounded
// bar, closing itself after a delay. Placing and deleting it are its owner's business.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QTimer;

namespace Ui {
class ToastWidget;
}

class ToastWidget : public QWidget {
    Q_OBJECT

public:
    explicit ToastWidget(QWidget* parent = nullptr);
    ~ToastWidget() override;

    void SetToastContent(QString text1, QString text2);
    void SetIcons(QSize size1, QString style1, QSize size2, QString style2);
    // Restarts the countdown to closing with the new delay.
    void SetAutoCloseTimer(int seconds);

private:
    Ui::ToastWidget* ui_;
    QTimer* timer_ = nullptr;
};
