/*
 * Asks xdotool for the visible windows of a process, then for the place of each, and picks the
 * largest by area from that one snapshot.
 */
#include "process_windows.h"

#include "display_input.h"

namespace nubilo::test {

QMap<WId, QRect> ProcessWindowsById(qint64 pid) {
    QMap<WId, QRect> windows;
    QString ids;
    if (!XDoTool({"search", "--onlyvisible", "--pid", QString::number(pid)}, &ids, true)) return windows;
    for (const QString& id : ids.split('\n', Qt::SkipEmptyParts)) {
        QString shell;
        // A window can close between the search and this call; one that gives no geometry is left
        // out.
        if (!XDoTool({"getwindowgeometry", "--shell", id}, &shell, true)) continue;
        QMap<QString, int> values;
        for (const QString& line : shell.split('\n', Qt::SkipEmptyParts))
            values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        windows[id.toULongLong()] =
            QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    }
    return windows;
}

std::optional<std::pair<WId, QRect>> LargestProcessWindow(qint64 pid) {
    std::optional<std::pair<WId, QRect>> best;
    const QMap<WId, QRect> windows = ProcessWindowsById(pid);
    // The comparison is strict and the map is ordered by id, so among equal areas the lowest id
    // wins.
    for (auto it = windows.cbegin(); it != windows.cend(); ++it)
        if (!best || it->width() * it->height() > best->second.width() * best->second.height())
            best = std::make_pair(it.key(), *it);
    return best;
}

}  // namespace nubilo::test
