// The other process of the queue tests: the development tool nubilo-mq, which creates, dumps and
// sends like a peer program.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <string>

#include "log_lines.h"
#include "mqueue.h"

namespace nubilo::test {

inline QByteArray Mq(int app_type, const QStringList& args) {
    QProcess mq;
    mq.start(QCoreApplication::applicationDirPath() + "/../tools/nubilo-mq",
             QStringList{"--app-type", QString::number(app_type)} + args);
    if (!mq.waitForFinished(20000) || mq.exitCode() != 0)
        qWarning() << "nubilo-mq" << args << mq.exitCode() << mq.readAllStandardError();
    return mq.readAllStandardOutput();
}

// Messages printed by "dump": "[n] size bytes", the bytes, a line feed.
inline QList<QByteArray> Dump(int app_type, const QString& queue) {
    const QByteArray out = Mq(app_type, {"dump", queue});
    QList<QByteArray> messages;
    qsizetype at = 0;
    while (at < out.size()) {
        const qsizetype eol = out.indexOf('\n', at);
        const QByteArray header = out.mid(at, eol - at);
        const qsizetype size = header.mid(header.indexOf(' ') + 1).split(' ').value(0).toLongLong();
        messages << out.mid(eol + 1, size);
        at = eol + 1 + size + 1;
    }
    return messages;
}

inline bool Exists(const std::string& name) {
    try {
        boost::interprocess::message_queue queue(boost::interprocess::open_only, name.c_str());
        return true;
    } catch (const boost::interprocess::interprocess_exception&) {
        return false;
    }
}

// The messages of a log that begin with `prefix`.
inline QStringList LogMessages(const QString& stem, const QString& prefix) {
    QStringList found;
    for (const QString& line : LogLines(stem))
        if (MessageOf(line).startsWith(prefix)) found << MessageOf(line);
    return found;
}

// Removes every queue name of every edition, left over or not.
inline void RemoveAllQueues() {
    for (const char* base : {zoru::kShopQueue, zoru::kGameQueue, zoru::kDaemonQueue})
        for (const char* suffix : {"", "_wk", "_sg"})
            boost::interprocess::message_queue::remove((std::string(base) + suffix).c_str());
}

}  // namespace nubilo::test
