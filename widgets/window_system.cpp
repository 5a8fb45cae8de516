#include "window_system.h"

#include "log.h"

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
// Once the window has been seen on the display, a minimise is the user's, made after the window was
// back: it stands and ends the watch. Only a minimise heard before that, or one of the program's
// own that the manager had yet to carry out, answers a request made before the bring-back.
constexpr int kBackLookMs = 100;
constexpr int kBackLooks = 80;
constexpr int kSteadyLooks = 10;
constexpr int kWithdrawnMapEvery = 5;

class MapRetry : public QObject {
public:
    explicit MapRetry(QWidget* window) : QObject(window), window_(window) {
        setObjectName("widgets_map_retry");
        window->installEventFilter(this);
        timer_.setInterval(kBackLookMs);
        connect(&timer_, &QTimer::timeout, this, &MapRetry::Look);
    }

    // A watch of its own from this bring-back on, whatever an earlier one had seen.
    void Start(bool withdrawn, bool minimise_pending) {
        withdrawn_ = withdrawn;
        pending_ = minimise_pending;
        looks_ = 0;
        steady_ = 0;
        // On the display already, in the manager's normal state, with nothing of the program's own
        // still to be carried out: what comes after is not a late answer to an earlier request.
        back_ = !pending_ && !window_->isHidden() && !Iconic(window_) && !Withdrawn(window_);
        timer_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::WindowStateChange)
            return QObject::eventFilter(watched, event);
        if (!event->spontaneous()) {
            // The program minimised the window itself meanwhile: its wish stands.
            if (window_->isMinimized()) Done("程序最小化了窗口");
        } else if (window_->isMinimized()) {
            // The window system's report (a manager's WM_STATE, heard in the order the server
            // gave it): after the window was back, the user's minimise; before, a late one.
            if (back_) Done("用户最小化了窗口");
            pending_ = false;
        } else if (!pending_) {
            back_ = true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Look() {
        if (window_->isHidden()) return Done("窗口已隐藏");
        if (++looks_ > kBackLooks) return Done("看护时限已到");
        if (Iconic(window_)) {
            if (back_) return Done("用户最小化了窗口");
            pending_ = false;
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
        } else {
            if (!pending_) back_ = true;
            // On the display for a while: a manager that would have minimised it, or let go of it,
            // after the map has done so by then.
            if (++steady_ >= kSteadyLooks) Done("窗口已在屏幕上");
        }
    }

    void Done(const char* why) {
        timer_.stop();
        window_->removeEventFilter(this);
        zoru::Log(zoru::debug, "窗口看护结束（{}）：{}", window_->metaObject()->className(), why);
        // Found no more: a window brought back again in the meantime is looked after anew.
        setObjectName(QString());
        deleteLater();
    }

    QWidget* window_;
    bool withdrawn_ = false;
    // A minimise of the program's own not yet carried out: a late one answers it.
    bool pending_ = false;
    // Seen on the display since the bring-back: a minimise from now on is the user's.
    bool back_ = false;
    QTimer timer_;
    int looks_ = 0;
    int steady_ = 0;
};

}  // namespace

void BringBack(QWidget* window) {
    // Asked before anything maps it: a window just shown is not mapped yet either.
    const bool withdrawn = !window->isHidden() && Withdrawn(window);
    const bool iconic = !window->isHidden() && Iconic(window);
    // Minimised by the program while the window system still shows it: the minimise is yet to be
    // carried out (by a window manager, after this), and is no wish of the user's made after it.
    const bool pending = !window->isHidden() && window->isMinimized() && !iconic && !withdrawn;
    MapNextInNormalState(window);
    // The state before the window is mapped: mapped full screen first, a later change could be
    // overtaken by the window system's report of the full screen.
    window->setWindowState(window->windowState() & Qt::WindowMaximized);
    if (withdrawn) MapAgain(window);
    if (window->isHidden()) window->show();
    window->activateWindow();
    // Also where it is on the display: a manager hears the activation after any minimise asked
    // before it that it has yet to carry out (the program's own, a task bar's), and undoes that.
    AskToActivate(window);
    window->raise();
    KeepMapping(window, withdrawn, pending);
}

void ShowActive(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    // Asked after the map, as a task bar asks: the manager has the window by then.
    AskToActivate(window);
}

void KeepMapping(QWidget* window, bool withdrawn, bool minimise_pending) {
    auto* watch = window->findChild<MapRetry*>("widgets_map_retry", Qt::FindDirectChildrenOnly);
    if (!watch) watch = new MapRetry(window);
    watch->Start(withdrawn, minimise_pending);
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
