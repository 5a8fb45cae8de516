#include "minimise_off_display.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "window_system.h"

namespace widgets {

namespace {

constexpr const char* kLeavesDisplay = "widgets_leaves_display_when_minimised";

// Minimised where nothing carries it out: the window leaves the display when the program brings it
// back, or is not minimised at all.
void CarryOut(QWidget* window) {
    if (!window->isVisible() || !window->isMinimized() || MinimiseCarriedOut(window)) return;
    if (window->property(kLeavesDisplay).toBool())
        TakeOffDisplay(window);
    else
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::WindowStateChange || type == QEvent::Show) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow() && static_cast<QWidget*>(watched)->isMinimized()) {
            auto* window = static_cast<QWidget*>(watched);
            if (type == QEvent::WindowStateChange) {
                // At once: before Qt hides what the window holds, its page among it.
                CarryOut(window);
            } else {
                // Shown while minimised (the boss key's return): the display maps it after this.
                QPointer<QWidget> shown = window;
                QTimer::singleShot(0, window, [shown] {
                    if (shown) CarryOut(shown);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepMinimisedOffDisplay() {
    static Watcher* watcher = nullptr;
    if (watcher || !qApp) return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

void LeavesDisplayWhenMinimised(QWidget* window) {
    window->setProperty(kLeavesDisplay, true);
}

}  // namespace widgets
