// A rounded, translucent notice near the top of its parent window: an optional icon and two lines
// of text. It closes itself after a few seconds; the parent keeps it.
#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <QWidget>

class QTimer;

namespace Ui {
class ToastLabelWidget;
}

class ToastLabelWidget : public QWidget {
    Q_OBJECT

public:
    explicit ToastLabelWidget(QWidget* parent);
    ~ToastLabelWidget() override;

    void SetAutoCloseTimer(int seconds);
    // Moves the toast to its parent's top centre.
    void PlaceOverParent();
    void SetIcon(QString const& path, QSize const& size);
    void SetText1(QString const& text);
    void SetText2(QString const& text);
    void SetText1ColorAndPixsize(QColor const& color, int pixels);
    void SetText2ColorAndPixsize(QColor const& color, int pixels);

    // The auto-close timer; null before the first SetAutoCloseTimer.
    QTimer* close_timer() const { return timer_; }

private:
    Ui::ToastLabelWidget* ui_;
    QTimer* timer_ = nullptr;
    int placed_width_ = 0;
};

// The notice of a user who has just entered the members' queue, over `parent`: the one of that
// window, shown again, when there is one.
ToastLabelWidget* ShowVipQueueToast(QWidget* parent);
