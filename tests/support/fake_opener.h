// The fake opener (fake_opener.cpp) where a program looks for the desktop's URL opener or another
// outside program by name on PATH, and the runs it recorded.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fake_tool.h"
#include "isolation.h"

namespace nubilo::test {

struct OpenerRun {
    QString name;
    QStringList args;
    QList<int> descriptors;
    pid_t child = 0;
};

inline QString FakeOpenerFolder() {
    return DataDir() + "/fake-opener";
}

inline QString FakeOpenerRecord() {
    return FakeOpenerFolder() + "/runs.jsonl";
}

// Links the built fake (its path: `fake`) under each of `names` in a folder put first on PATH,
// forgetting earlier runs; the record's place goes into the environment, which children inherit.
inline bool InstallFakeOpener(const QString& fake, const QStringList& names = {"xdg-open"}) {
    const QString folder = FakeOpenerFolder();
    QDir().mkpath(folder);
    QFile::remove(FakeOpenerRecord());
    for (const QString& name : names) {
        QFile::remove(folder + "/" + name);
        if (!QFile::link(fake, folder + "/" + name)) return false;
    }
    const QString path = qEnvironmentVariable("PATH");
    if (!path.startsWith(folder + ":")) qputenv("PATH", (folder + ":" + path).toLocal8Bit());
    qputenv("NUBILO_FAKE_OPENER_RECORD", FakeOpenerRecord().toLocal8Bit());
    return true;
}

// The runs so far, in the order they were written.
inline QList<OpenerRun> OpenerRuns() {
    QList<OpenerRun> runs;
    for (const QByteArray& line : ReadFile(FakeOpenerRecord()).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty()) continue;
        OpenerRun run;
        run.name = object.value("name").toString();
        for (const auto& value : object.value("args").toArray()) run.args << value.toString();
        for (const auto& value : object.value("descriptors").toArray()) run.descriptors << value.toInt();
        run.child = static_cast<pid_t>(object.value("child").toInteger());
        runs << run;
    }
    return runs;
}

// A listening socket made as a library the program does not control makes its own (the web
// engine's debugging listener): without close-on-exec. Only a starter that hands a child nothing
// but its standard streams keeps it from the child.
class ForeignListener {
public:
    ForeignListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 1) != 0) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
    }
    ~ForeignListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;
    int fd() const { return fd_; }
    // How /proc names it among a process's descriptors: "socket:[inode]".
    QString Link() const {
        struct stat status {};
        return fd_ >= 0 && ::fstat(fd_, &status) == 0 ? QString("socket:[%1]").arg(status.st_ino) : QString();
    }

private:
    int fd_;
};

// Ends the lasting children the runs left.
inline void EndOpenerChildren() {
    for (const OpenerRun& run : OpenerRuns())
        if (run.child > 0 && ProcessRuns(run.child)) ::kill(run.child, SIGKILL);
}

}  // namespace nubilo::test
