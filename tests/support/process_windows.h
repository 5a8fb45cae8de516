// The windows a program under test shows on the display, found from outside by its process id
// (xdotool), as the end-to-end tests look for the shipped programs' windows.
#pragma once

#include <QMap>
#include <QRect>
#include <QWindow>

#include <optional>
#include <utility>

namespace nubilo::test {

// The visible windows of a process by their ids, as x, y, width and height on the screen.
QMap<WId, QRect> ProcessWindowsById(qint64 pid);

// The largest visible window of a process: its id and place.
std::optional<std::pair<WId, QRect>> LargestProcessWindow(qint64 pid);

}  // namespace nubilo::test
