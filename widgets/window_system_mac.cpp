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

// Never reached here (nothing is withdrawn): shown anew all the same.
void MapAgain(QWidget* window) {
    window->hide();
    window->show();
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
