/*
 * Gives a test its own mounts and network through Linux namespaces, with each failure handed back
 * as text and an empty string for success. TmpfsMount first detaches the thread's mounts and then
 * mounts on the folder; WiredNetwork first detaches the network and then builds a link with the ip
 * program.
 */
#include "namespaces.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>

namespace nubilo::test {

namespace {

// Once per thread: a private copy of the mounts, whose changes go nowhere else.
QString PrivateMounts() {
#ifndef __linux__
    return "no mount namespaces on this system";
#else
    // unshare affects the calling thread, so the outcome is kept per thread: a second call neither
    // detaches again nor retries after a failure.
    thread_local QString reason = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return QString("no mount namespace of its own: %1").arg(std::strerror(errno));
        // A new namespace can inherit shared propagation, which would carry a later tmpfs mount
        // back to the system's own mounts.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QString("mounts not made private: %1").arg(std::strerror(errno));
        return QString();
    }();
    return reason;
#endif
}

}  // namespace

TmpfsMount::TmpfsMount(const QString& folder, const QString& size) : folder_(folder) {
    reason_ = PrivateMounts();
    if (!reason_.isEmpty()) return;
    if (!QDir().mkpath(folder)) {
        reason_ = "cannot make " + folder;
        return;
    }
#ifdef __linux__
    const QByteArray options = ("size=" + size + ",mode=0700").toUtf8();
    if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
        reason_ = QString("cannot mount a tmpfs: %1").arg(std::strerror(errno));
#endif
}

TmpfsMount::~TmpfsMount() {
#ifdef __linux__
    // Must run on the thread that mounted, as another may not see this mount. MNT_DETACH takes the
    // folder away even while files in it are open.
    if (ok()) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
#endif
}

QString PrivateNetwork() {
#ifndef __linux__
    return "no network namespaces on this system";
#else
    thread_local QString reason = ::unshare(CLONE_NEWNET) == 0
                                      ? QString()
                                      : QString("no network of its own: %1").arg(std::strerror(errno));
    return reason;
#endif
}

// Meant for one call per thread: PrivateNetwork remembers its result, but the interfaces are added
// on each call, and ip refuses a name that already exists.
QString WiredNetwork() {
    if (QString reason = PrivateNetwork(); !reason.isEmpty()) return reason;
    // A pair of virtual Ethernet interfaces, one end with the address; both up, so the link is.
    for (const QStringList& arguments :
         {QStringList{"link", "add", "wired0", "type", "veth", "peer", "name", "wired1"},
          QStringList{"addr", "add", "10.20.30.40/24", "brd", "+", "dev", "wired0"},
          QStringList{"link", "set", "wired1", "up"}, QStringList{"link", "set", "wired0", "up"}}) {
        QProcess ip;
        ip.start("ip", arguments);
        if (!ip.waitForFinished(20000)) return "ip: " + ip.errorString();
        if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
            return "ip " + arguments.join(' ') + ": " + QString::fromLocal8Bit(ip.readAllStandardError());
    }
    // The kernel reports the link as running once its own worker has seen the carrier.
    for (int i = 0; i < 500; ++i) {
        QProcess ip;
        ip.start("ip", {"-o", "link", "show", "wired0"});
        // Up to 500 tries with 10 ms between them, so the link gets at least 5 seconds before the
        // call gives up.
        if (ip.waitForFinished(20000) && ip.readAllStandardOutput().contains(" state UP ")) return {};
        QThread::msleep(10);
    }
    return "wired0 never came up";
}

}  // namespace nubilo::test
