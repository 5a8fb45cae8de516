// The other process of the queue tests: the development tool nubilo-mq, which creates, dumps and
// sends like a peer program.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ipcname.h"
#include "log_lines.h"
#include "mqueue.h"

namespace nubilo::test {

// The uid that tests give objects of "another user" (nobody); only root can act as it.
inline constexpr uid_t kOtherUid = 65534;

// Runs nubilo-mq, as the user `uid` when one is given (root only).
inline QByteArray Mq(int app_type, const QStringList& args, int uid = -1) {
    QProcess mq;
    if (uid >= 0)
        mq.setChildProcessModifier([uid] {
            if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0) ::_exit(99);
        });
    mq.start(QCoreApplication::applicationDirPath() + "/../tools/nubilo-mq",
             QStringList{"--app-type", QString::number(app_type)} + args);
    // A tool that ends in milliseconds; a busy machine may take long to start it.
    if (!mq.waitForFinished(120000) || mq.exitCode() != 0)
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

// The platform name of a queue of this user (the daemon's keeps its fixed name).
inline std::string Own(const std::string& name) {
    return name.starts_with(zoru::kDaemonQueue) ? name : zoru::UserObjectName(name);
}

// A queue under `name` made by another user, open to everyone's writes (root only).
inline bool PlantForeignQueue(const std::string& name) {
    boost::interprocess::message_queue::remove(name.c_str());
    boost::interprocess::permissions everyone;
    everyone.set_unrestricted();
    boost::interprocess::message_queue(boost::interprocess::create_only, name.c_str(),
                                       zoru::kQueueMaxMessages, zoru::kQueueMessageSize, everyone);
    const std::string path = "/dev/shm/" + name;
    return ::chown(path.c_str(), kOtherUid, kOtherUid) == 0 && ::chmod(path.c_str(), 0666) == 0;
}

// Messages pending in any queue, read directly (root may read another user's).
inline size_t Pending(const std::string& name) {
    try {
        return boost::interprocess::message_queue(boost::interprocess::open_only, name.c_str()).get_num_msg();
    } catch (const boost::interprocess::interprocess_exception&) {
        return 0;
    }
}

inline uid_t OwnerOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Removes every queue name of every edition, left over or not, this user's and the bare ones.
inline void RemoveAllQueues() {
    for (const char* base : {zoru::kShopQueue, zoru::kGameQueue, zoru::kDaemonQueue})
        for (const char* suffix : {"", "_wk", "_sg"}) {
            const std::string name = std::string(base) + suffix;
            for (const std::string& n : {name, Own(name), name + "." + std::to_string(kOtherUid)})
                boost::interprocess::message_queue::remove(n.c_str());
        }
}

}  // namespace nubilo::test
