#include "box_stacking.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifndef Q_OS_MACOS
#include <xcb/xcb.h>
#endif

namespace widgets {

namespace {

bool IsBox(const QWidget* widget) {
    return widget->isWindow() && (widget->windowType() == Qt::Dialog || widget->isModal());
}

// Whether `widget` lies inside `box`'s tree of windows (a box opened from a box, or the box itself).
bool Inside(const QWidget* widget, const QWidget* box) {
    for (const QWidget* up = widget; up; up = up->parentWidget())
        if (up == box) return true;
    return false;
}

// Whether the modal `box` keeps input from `window` (Qt delivers no click or key to it meanwhile).
bool Blocks(const QWidget* box, const QWidget* window) {
    if (box == window || Inside(window, box)) return false;
    if (box->windowModality() == Qt::ApplicationModal) return true;
    for (const QWidget* up = box->parentWidget(); up; up = up->parentWidget())
        if (up->window() == window) return true;
    return false;
}

// `window` was clicked or given the keyboard. A window a box blocks takes no input: the keyboard
// it got goes on to the box, which may lie under another program's window where no window manager
// raises it; so the box comes on top with the keyboard. A box itself comes on top.
// `keyboard_to` gives the box the keyboard at once, where the window it blocks holds it now.
void InputReached(QWidget* window, void (*keyboard_to)(QWidget*) = nullptr) {
    QPointer<QWidget> reached = window;
    QTimer::singleShot(0, window, [reached, keyboard_to] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!reached || !modal || !modal->isVisible()) return;
        if (modal == reached) {
            modal->raise();
        } else if (Blocks(modal, reached)) {
            BringBoxToFront(modal);
            if (keyboard_to) keyboard_to(modal);
        }
    });
}

void RaiseBoxesOf(QWidget* window) {
    QWidget* modal = QApplication::activeModalWidget();
    bool raise_modal = false;
    for (QWidget* box : QApplication::topLevelWidgets()) {
        if (box == window || !box->isVisible() || !BelongsTo(box, window)) continue;
        if (box == modal) {
            raise_modal = true;  // last, since it is the one that takes the keyboard
            continue;
        }
        box->raise();
    }
    if (raise_modal) modal->raise();
}

class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Shown, raised, or back from minimised (mapped again, with no show event).
        // A notice (a toast, a hint) takes no input and comes up over every program's windows:
        // raising the boxes after it would put them over the window the user is in, while the
        // keyboard stays there.
        if ((type == QEvent::Show || type == QEvent::ZOrderChange || type == QEvent::WindowStateChange) &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
            !static_cast<QWidget*>(watched)->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
            // One turn later: a window's show event comes before the window system maps it, and
            // the map stacks it over everything.
            QPointer<QWidget> raised = static_cast<QWidget*>(watched);
            QTimer::singleShot(0, raised.data(), [raised] {
                if (raised && raised->isVisible()) RaiseBoxesOf(raised);
            });
        }
        if (type == QEvent::WindowActivate && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            InputReached(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }
};

#ifndef Q_OS_MACOS
// Another program handed the keyboard over with a time later than any this program has seen, so
// an activation stamped with its own last time is ignored by the X server; the window that holds
// the keyboard may pass it on at the current time.
void KeyboardNow(QWidget* box) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(box->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}

// On X11 a click on a window a box blocks, or the keyboard given to it, changes nothing Qt reports:
// Qt passes the keyboard on to the box, which it takes as active all along.
class InputWatcher : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !QApplication::activeModalWidget()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t target = XCB_WINDOW_NONE;
        bool keyboard_here = false;
        switch (event->response_type & ~0x80) {
            case XCB_BUTTON_PRESS:
                target = reinterpret_cast<const xcb_button_press_event_t*>(event)->event;
                break;
            case XCB_FOCUS_IN: {
                // A keyboard grab and its end (a window manager's key) move nothing.
                const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
                if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
                    target = focus->event;
                    keyboard_here = true;
                }
                break;
            }
            default:
                break;
        }
        if (target == XCB_WINDOW_NONE) return false;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->internalWinId() == target) {
                InputReached(window, keyboard_here ? KeyboardNow : nullptr);
                break;
            }
        }
        return false;
    }
};
#endif

}  // namespace

bool BelongsTo(const QWidget* box, const QWidget* window) {
    if (!IsBox(box) || Inside(window, box)) return false;
    if (const QWidget* parent = box->parentWidget(); parent && parent->window() == window) return true;
    const QWindow* handle = box->windowHandle();
    if (handle && window->windowHandle() && handle->transientParent() == window->windowHandle()) return true;
    // An application-modal box blocks every window of the program; a box raised itself keeps
    // only its own boxes above it, or two such boxes would raise each other in turn.
    return box->windowModality() == Qt::ApplicationModal && !IsBox(window);
}

void BringBoxToFront(QWidget* box) {
    if (!box || !box->isVisible()) return;
    box->raise();
    // Also when Qt takes it as active: the window system may have given the keyboard elsewhere.
    box->activateWindow();
}

void KeepBoxesAbove() {
    static Watcher* watcher = nullptr;
    if (watcher || !qApp) return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
#ifndef Q_OS_MACOS
    static InputWatcher input;
    qApp->installNativeEventFilter(&input);
#endif
}

}  // namespace widgets
