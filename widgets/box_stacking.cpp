#include "box_stacking.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
        return QObject::eventFilter(watched, event);
    }
};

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

void KeepBoxesAbove() {
    static Watcher* watcher = nullptr;
    if (watcher || !qApp) return;
    watcher = new Watcher(qApp);
    qApp->installEventFilter(watcher);
}

}  // namespace widgets
