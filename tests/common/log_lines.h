// Reads back what the logger wrote, for the logging tests.
#pragma once

#include <QDate>
#include <QStringList>

#include "isolation.h"

namespace nubilo::test {

inline QString LogPath(const QString& stem) {
    return DataDir() + "/log/" + stem + QDate::currentDate().toString("-yyyy-MM-dd") + ".log";
}

inline QStringList LogLines(const QString& stem) {
    return QString::fromUtf8(ReadFile(LogPath(stem))).split('\n', Qt::SkipEmptyParts);
}

// The message part of a line: everything after the third "|".
inline QString MessageOf(const QString& line) {
    return line.section('|', 3);
}

// How many lines of the log have a message that contains `text`.
inline int CountLogMessages(const QString& stem, const QString& text) {
    int count = 0;
    for (const QString& line : LogLines(stem))
        if (MessageOf(line).contains(text)) ++count;
    return count;
}

}  // namespace nubilo::test
