// The small badge over the game picture with the frame rate and the network latency; it never
// takes mouse or keyboard input.
#pragma once

#include <QWidget>

#include <cstdint>

namespace Ui {
class FrameInfoWidget;
}

class FrameInfoWidget : public QWidget {
    Q_OBJECT

public:
    explicit FrameInfoWidget(QWidget* parent);
    ~FrameInfoWidget() override;

    // fps in frames per second and delay in seconds; -1 means no new value. GUI thread only.
    void UpdateFrameInfo(int fps, float delay);

    // Puts the badge in the top-left corner of `host` (the game page host, or the window that shows
    // the page in its own full screen), above what it shows; shown or hidden as it was.
    void SitIn(QWidget* host);

    // Set by the main window's latency switch while the boss key hides the player; not read here.
    int32_t pending_show = 0;
    // 1 while the latency display is on: an update then shows a hidden badge.
    int32_t latency_enabled = 0;

private:
    Ui::FrameInfoWidget* ui_;
};
