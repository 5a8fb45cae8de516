// What a user does with the keyboard and the mouse, sent through the display (the XTest extension,
// by xdotool from scripts/install-deps) rather than as events to a widget: the window system, and a
// window manager when one runs, see and route it as they would a real key press or click.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

namespace nubilo::test {

// Runs xdotool while this thread's loop goes on: the program under test answers the window system
// meanwhile. What it prints goes to `output` when given. False when it failed, with a warning
// unless `quiet` (a search that finds nothing fails too).
bool XDoTool(const QStringList& args, QString* output = nullptr, bool quiet = false);

// Presses and releases keys as xdotool names them ("Escape", "alt+Tab", "alt+Return"); the event
// loop runs meanwhile. False when xdotool failed or is missing.
bool PressKeys(const QString& keys);

// A left click at a place of the display (global coordinates), also where the pointer already
// stands. False, without a click, when the pointer cannot stand there (off the screen).
bool ClickAt(const QPoint& at);

// Another program gives the keyboard to `window` (xdotool's own connection sets the input focus),
// once the window is viewable. False when the display refused it three times or the window did not
// become viewable within 20 s.
bool FocusFromOutside(unsigned long window);

}  // namespace nubilo::test
