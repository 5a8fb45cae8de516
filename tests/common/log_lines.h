// Reads back what the logger wrote, for the logging tests.
#pragma once

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "isolation.h"

namespace nubilo::test {

// Today's file of the log `stem`.
inline QString LogPath(const QString& stem) {
    return DataDir() + "/log/" + stem + QDate::currentDate().toString("-yyyy-MM-dd") + ".log";
}

// What the log `stem` holds from byte `from` on, counted over every day's file: the logger writes
// each line to the file of the day it is written on, so a test that runs over midnight has two;
// they follow each other by date, and only the newest grows.
inline QByteArray LogText(const QString& stem, qint64 from = 0) {
    const QDir folder(DataDir() + "/log");
    QByteArray text;
    for (const QString& name : folder.entryList({stem + "-\?\?\?\?-\?\?-\?\?.log"}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        if (from >= file.size()) {
            from -= file.size();
            continue;
        }
        file.seek(from);
        from = 0;
        text += file.readAll();
    }
    return text;
}

// The bytes the log `stem` holds, over every day's file.
inline qint64 LogSize(const QString& stem) {
    const QDir folder(DataDir() + "/log");
    qint64 size = 0;
    for (const QFileInfo& file : folder.entryInfoList({stem + "-\?\?\?\?-\?\?-\?\?.log"}, QDir::Files))
        size += file.size();
    return size;
}

// Removes every day's file of the log `stem`.
inline void RemoveLog(const QString& stem) {
    const QDir folder(DataDir() + "/log");
    for (const QString& name : folder.entryList({stem + "-\?\?\?\?-\?\?-\?\?.log"}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

inline QStringList LogLines(const QString& stem) {
    return QString::fromUtf8(LogText(stem)).split('\n', Qt::SkipEmptyParts);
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
