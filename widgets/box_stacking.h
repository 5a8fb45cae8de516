// Keeps a program's boxes above the windows they belong to. Without a window manager nothing else
// does: a window that is raised or shown again is stacked over everything, its open box included,
// and the box, still holding the keyboard, cannot be clicked. Every window of both programs that
// comes up again (the queue commands, full screen, the hot key, a restore) goes through Qt's show
// and raise, so one watcher over the whole application covers them all, also those added later.
// A window a box blocks that is clicked or activated brings the box on top with the keyboard.
#pragma once

class QWidget;

namespace widgets {

// Installs the watcher on the application once; started with every application by the message
// box's library (msgbox.cpp), so no program has to remember it.
void KeepBoxesAbove();

// The shown boxes that belong to `window`: its own dialogs and modal windows (by parent or by the
// window system's owner), and an application-modal box when `window` is not a box itself.
bool BelongsTo(const QWidget* box, const QWidget* window);

// Puts an open box on top and gives it the keyboard: the user asked for what it asks again, or
// clicked a window it blocks.
void BringBoxToFront(QWidget* box);

}  // namespace widgets
