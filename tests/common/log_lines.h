// Reads back what the logger wrote, for the logging tests.
#pragma once

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "isolation.h"
#include "wait.h"

namespace nubilo::test {

// Today's file of the log `stem`.
inline QString LogPath(const QString& stem) {
    return DataDir() + "/log/" + stem + QDate::currentDate().toString("-yyyy-MM-dd") + ".log";
}

// Every day's file of the log `stem`, oldest first: the logger writes each line to the file of the
// day it is written on, so a test that runs over midnight has two, and only the newest grows.
inline QFileInfoList LogFiles(const QString& stem) {
    return QDir(DataDir() + "/log").entryInfoList({stem + "-\?\?\?\?-\?\?-\?\?.log"}, QDir::Files, QDir::Name);
}

// What the log `stem` holds from byte `from` on, counted over every day's file.
inline QByteArray LogText(const QString& stem, qint64 from = 0) {
    QByteArray text;
    for (const QFileInfo& info : LogFiles(stem)) {
        QFile file(info.filePath());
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
    qint64 size = 0;
    for (const QFileInfo& info : LogFiles(stem)) size += info.size();
    return size;
}

// Removes every day's file of the log `stem`.
inline void RemoveLog(const QString& stem) {
    for (const QFileInfo& info : LogFiles(stem)) QFile::remove(info.filePath());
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

// The lines of numbered calls made in a loop through a rate-bounded road, then one by one until a
// call numbered `calls` or more is written. `shape` captures the number, then the count of lines
// left out that the line names.
struct LoopLines {
    int written = 0;  // lines of the loop's calls
    int counted = 0;  // lines left out, as the lines written so far name them
    int after = -1;   // number of the first call after the loop that was written; -1: none yet
};

inline LoopLines CountLoopLines(const QString& stem, const QRegularExpression& shape, int calls) {
    LoopLines lines;
    for (const QString& line : LogLines(stem)) {
        const auto match = shape.match(line);
        if (!match.hasMatch()) continue;
        lines.counted += match.captured(2).toInt();
        if (match.captured(1).toInt() >= calls) {
            lines.after = match.captured(1).toInt();
            break;
        }
        ++lines.written;
    }
    return lines;
}

// JavaScript for a page calling its bridge in a loop: `call` (an expression of the call's number
// `i` and the mark `m`) `calls` times; once every call has returned, `log` lines of `m` and the
// numbers from `calls` on, one every 100 ms, 100 of them.
inline QString PageLoopScript(const QString& call, int calls, const QString& mark) {
    return QString(
               "(() => { const m = '%1'; const calls = [];"
               "for (let i = 0; i < %2; ++i) calls.push(%3);"
               "Promise.all(calls).then(() => { let k = %2; const end = () => {"
               "  nubiloCall('log', 2, m + k++); if (k < %2 + 100) setTimeout(end, 100); };"
               "  end(); }); })(); true")
        .arg(mark)
        .arg(calls)
        .arg(call);
}

// The shape for CountLoopLines of lines that carry `mark` and the call's number.
inline QRegularExpression MarkedLoopLine(const QString& mark) {
    return QRegularExpression(QRegularExpression::escape(mark) +
                              "(\\d+)\\D*?(?:（此前另有(\\d+)次同类记录未写出）)?$");
}

// Waits for the first line after PageLoopScript's loop of `mark` in the log `stem`; `lines` is
// what CountLoopLines found.
inline bool WaitPageLoopLines(const QString& stem, const QString& mark, int calls, LoopLines& lines) {
    return WaitUntil(
        "the first line after the loop",
        [&] {
            lines = CountLoopLines(stem, MarkedLoopLine(mark), calls);
            return lines.after >= 0;
        },
        40000);
}

}  // namespace nubilo::test
