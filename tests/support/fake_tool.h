// The fake helper tool (fake_steam_main.cpp) where the programs look for it, in the test's data
// folder, and the runs it recorded there.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QStringList>

#include "isolation.h"

namespace nubilo::test {

inline QString HelperToolFolder() {
    return DataDir() + "/tools/steam_main";
}

// Links the built fake (its path: `fake`) as the data folder's tool, forgetting earlier runs.
inline bool InstallFakeHelperTool(const QString& fake) {
    const QString folder = HelperToolFolder();
    QDir().mkpath(folder);
    QFile::remove(folder + "/args.txt");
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

}  // namespace nubilo::test
