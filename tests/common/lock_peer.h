// The other process of the lock tests: lock_holder, which takes a named lock like a peer program.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <unistd.h>

namespace nubilo::test {

// Another process that tries the lock and, when it got it, keeps it until it is closed or killed.
class Holder {
public:
    // With a `uid` (root only), as that user, with that `home` and temporary folder `temp`.
    explicit Holder(const QString& name, int uid = -1, const QString& home = {}, const QString& temp = {}) {
        if (uid >= 0) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("HOME", home);
            environment.insert("TMPDIR", temp);
            process_.setProcessEnvironment(environment);
            process_.setChildProcessModifier([uid] {
                if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0)
                    ::_exit(99);
            });
        }
        process_.start(QCoreApplication::applicationDirPath() + "/lock_holder", {name});
        if (process_.waitForReadyRead(10000)) answer_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~Holder() {
        process_.closeWriteChannel();
        process_.waitForFinished(10000);
    }
    const QString& answer() const { return answer_; }
    void kill() {
        process_.kill();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
    QString answer_;
};

}  // namespace nubilo::test
