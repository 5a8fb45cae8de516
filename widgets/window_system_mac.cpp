#include "window_system.h"

#include <QWidget>

namespace widgets {

// The system holds every window it shows somewhere (the screen or the Dock), and sizes its full
// screen itself.
bool Withdrawn(const QWidget*) {
    return false;
}

bool Iconic(const QWidget* window) {
    return window->isMinimized();
}

void MapNextInNormalState(QWidget*) {}

void AskToActivate(QWidget* window) {
    window->activateWindow();
}

// Nothing is withdrawn here: only the watch comes here, for a minimised window whose state it has
// just dropped, which brings the window back; a hidden one is shown.
void MapAgain(QWidget* window) {
    if (window->isHidden()) window->show();
}

// The system carries out every minimise, the Dock holding the window.
bool MinimiseCarriedOut(const QWidget*) {
    return true;
}

void TakeOffDisplay(QWidget*) {}

bool FullScreenIsSized(const QWidget*) {
    return true;
}

}  // namespace widgets
