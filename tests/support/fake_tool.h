// The fake helper tool (fake_steam_main.cpp) where the programs look for it, in the test's data
// folder, and the runs it recorded there.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QStringList>

#include <QFileInfo>

#include <sys/types.h>

#include "isolation.h"

namespace nubilo::test {

inline QString HelperToolFolder() {
    return DataDir() + "/tools/steam_main";
}

// Links the built fake (its path: `fake`) as the data folder's tool, forgetting earlier runs.
inline bool InstallFakeHelperTool(const QString& fake) {
    const QString folder = HelperToolFolder();
    QDir().mkpath(folder);
    for (const char* made : {"args.txt", "family.txt", "descriptors.txt"}) QFile::remove(folder + "/" + made);
    QFile::remove(folder + "/steam_main.exe");
    return QFile::link(fake, folder + "/steam_main.exe");
}

// The arguments of every run so far, in the order the runs wrote them.
inline QList<QStringList> HelperToolRuns() {
    QList<QStringList> runs;
    const QList<QByteArray> lines = ReadFile(HelperToolFolder() + "/args.txt").split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        QStringList args;
        for (const auto& value : QJsonDocument::fromJson(line).array()) args << value.toString();
        runs << args;
    }
    return runs;
}

// The "family" run's processes: the tool's id, then its child's; empty until both run.
inline QList<pid_t> HelperToolFamily() {
    QList<pid_t> family;
    for (const QByteArray& id : ReadFile(HelperToolFolder() + "/family.txt").trimmed().split(' '))
        if (const int pid = id.toInt(); pid > 0) family << pid;
    return family.size() == 2 ? family : QList<pid_t>{};
}

// The descriptors the "family" run was started with.
inline QByteArrayList HelperToolDescriptors() {
    QByteArrayList numbers = ReadFile(HelperToolFolder() + "/descriptors.txt").split('\n');
    numbers.removeAll(QByteArray());
    return numbers;
}

// Runs still: neither gone nor a zombie that nobody has reaped yet.
inline bool ProcessRuns(pid_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

// The running children of `parent` of that name, read from /proc.
inline QList<pid_t> ChildrenNamed(qint64 parent, const QString& name) {
    QList<pid_t> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold spaces, so read from the last ')'.
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toLongLong() != parent) continue;
        if (QString::fromUtf8(text.mid(open + 1, close - open - 1)) == name) found << pid;
    }
    return found;
}

}  // namespace nubilo::test
