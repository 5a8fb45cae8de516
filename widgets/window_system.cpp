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
// window it lets go of; one that had not minimised the window yet when it was mapped, or turned the
// map down, keeps it minimised. Until the window is seen back (on the display for a second of looks
// in a row: a busy manager may minimise it or let go of it that late, as it hears the requests in
// their order), it is looked at a moment apart, for a few seconds at most, and mapped again each
// time it is off the display (a withdrawn one a little less often); then nothing is left running.
constexpr int kBackLookMs = 100;
constexpr int kBackLooks = 80;
constexpr int kSteadyLooks = 10;
constexpr int kWithdrawnMapEvery = 5;

class MapRetry : public QObject {
public:
    MapRetry(QWidget* window, bool withdrawn) : QObject(window), window_(window), withdrawn_(withdrawn) {
        setObjectName("widgets_map_retry");
        window->installEventFilter(this);
        timer_.setInterval(kBackLookMs);
        connect(&timer_, &QTimer::timeout, this, &MapRetry::Look);
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The program minimised the window itself meanwhile (the window manager's reports come as
        // spontaneous events): its wish stands.
        if (watched == window_ && event->type() == QEvent::WindowStateChange && !event->spontaneous() &&
            window_->isMinimized())
            Done();
        return QObject::eventFilter(watched, event);
    }

private:
    void Look() {
        if (window_->isHidden() || ++looks_ > kBackLooks) return Done();
        if (Iconic(window_)) {
            steady_ = 0;
            // The program's own state follows the manager's: dropped, it maps the window again. A
            // manager holding the window mapped in its minimised frame hears only its own request.
            window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
            MapAgain(window_);
            AskToActivate(window_);
            window_->raise();
        } else if (Withdrawn(window_)) {
            steady_ = 0;
            if (withdrawn_ && looks_ % kWithdrawnMapEvery == 0) MapAgain(window_);
        } else if (++steady_ >= kSteadyLooks) {
            // On the display for a while: a manager that would have minimised it, or let go of it,
            // after the map has done so by then.
            Done();
        }
    }

    void Done() {
        timer_.stop();
        window_->removeEventFilter(this);
        // Found no more: a window brought back again in the meantime is looked after anew.
        setObjectName(QString());
        deleteLater();
    }

    QWidget* window_;
    const bool withdrawn_;
    QTimer timer_;
    int looks_ = 0;
    int steady_ = 0;
};

}  // namespace

void BringBack(QWidget* window) {
    // Asked before anything maps it: a window just shown is not mapped yet either.
    const bool withdrawn = !window->isHidden() && Withdrawn(window);
    const bool iconic = !window->isHidden() && Iconic(window);
    MapNextInNormalState(window);
    // The state before the window is mapped: mapped full screen first, a later change could be
    // overtaken by the window system's report of the full screen.
    window->setWindowState(window->windowState() & Qt::WindowMaximized);
    if (withdrawn) MapAgain(window);
    if (window->isHidden()) window->show();
    window->activateWindow();
    if (iconic) AskToActivate(window);
    window->raise();
    KeepMapping(window, withdrawn);
}

void KeepMapping(QWidget* window, bool withdrawn) {
    if (!window->findChild<MapRetry*>("widgets_map_retry", Qt::FindDirectChildrenOnly))
        new MapRetry(window, withdrawn);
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
