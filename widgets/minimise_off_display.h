// Where nothing carries out a minimise (X11 without a window manager), Qt still takes the window
// as minimised and hides what it holds: a web page in it turns hidden and stops drawing while the
// window stays on the display, blank, over whatever the user minimised it to reach. Every window
// of both programs is minimised through Qt's window state, so one watcher over the whole
// application covers them all, also those added later: a window the programs bring back (their
// main windows) leaves the display, as a manager would have it, and a restore maps it again (Qt
// does) on whichever road brings it back; any other window stays as the display shows it, not
// minimised, and keeps drawing, since nothing would bring it back.
#pragma once

class QWidget;

namespace widgets {

// Installs the watcher on the application once; started with every application by the message
// box's library (msgbox.cpp), so no program has to remember it.
void KeepMinimisedOffDisplay();

// `window` is brought back by the program whenever it is wanted again: minimised where nothing
// carries that out, it leaves the display rather than staying on it.
void LeavesDisplayWhenMinimised(QWidget* window);

}  // namespace widgets
