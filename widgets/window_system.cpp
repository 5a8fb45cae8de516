#include "window_system.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace widgets {

namespace {

// The place a window had before it covered the screen itself; set only while it does.
constexpr const char* kPlaceBeforeFullScreen = "widgets_place_before_full_screen";

// A window manager still letting go of a window when it is mapped again takes that map for the
// window it lets go of. Until the window is drawn again, the map is asked again a few times, a
// moment apart; then nothing is left running.
constexpr int kMapRetries = 6;
constexpr int kMapRetryMs = 500;

class MapRetry : public QObject {
public:
    explicit MapRetry(QWidget* window) : QObject(window), window_(window) {
        setObjectName("widgets_map_retry");
        if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
        timer_.setInterval(kMapRetryMs);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (window_->isHidden() || !Withdrawn(window_) || ++tries_ > kMapRetries) {
                deleteLater();
                return;
            }
            MapAgain(window_);
        });
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_->windowHandle() &&
            window_->windowHandle()->isExposed()) {
            timer_.stop();
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    QTimer timer_;
    int tries_ = 0;
};

}  // namespace

void BringBack(QWidget* window) {
    // Asked before anything maps it: a window just shown is not mapped yet either.
    const bool withdrawn = !window->isHidden() && Withdrawn(window);
    MapNextInNormalState(window);
    // The state before the window is mapped: mapped full screen first, a later change could be
    // overtaken by the window system's report of the full screen.
    window->setWindowState(window->windowState() & Qt::WindowMaximized);
    if (withdrawn) {
        MapAgain(window);
        KeepMapping(window);
    }
    if (window->isHidden()) window->show();
    window->activateWindow();
    window->raise();
}

void KeepMapping(QWidget* window) {
    if (!window->findChild<MapRetry*>("widgets_map_retry", Qt::FindDirectChildrenOnly)) new MapRetry(window);
}

void ShowFullScreen(QWidget* window) {
    const QRect place = window->geometry();
    window->showFullScreen();
    if (FullScreenIsSized(window)) return;
    if (!window->property(kPlaceBeforeFullScreen).isValid())
        window->setProperty(kPlaceBeforeFullScreen, place);
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // Through the native window: the widget's own geometry call would count as leaving full screen.
    if (screen && window->windowHandle()) window->windowHandle()->setGeometry(screen->geometry());
}

void ShowNormal(QWidget* window) {
    const QVariant place = window->property(kPlaceBeforeFullScreen);
    window->showNormal();
    if (!place.isValid()) return;
    window->setProperty(kPlaceBeforeFullScreen, QVariant());
    window->setGeometry(place.toRect());
}

}  // namespace widgets
