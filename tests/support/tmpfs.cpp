/*
 * Mounts a tmpfs in a mount namespace that the calling thread sets up once, and detaches it when
 * the object goes.
 */
#include "tmpfs.h"

#include <QDir>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace nubilo::test {

namespace {

// Once per thread: a private copy of the mounts, whose changes go nowhere else.
QString PrivateMounts() {
    thread_local QString reason = [] {
        // The namespace must come first: the change below would otherwise apply to the mounts
        // shared with other processes.
        if (::unshare(CLONE_NEWNS) != 0)
            return QString("no mount namespace of its own: %1").arg(std::strerror(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QString("mounts not made private: %1").arg(std::strerror(errno));
        return QString();
    }();
    return reason;
}

}  // namespace

TmpfsMount::TmpfsMount(const QString& folder, const QString& size) : folder_(folder) {
    reason_ = PrivateMounts();
    // Without private mounts nothing is mounted, as it could show outside this thread.
    if (!reason_.isEmpty()) return;
    if (!QDir().mkpath(folder)) {
        reason_ = "cannot make " + folder;
        return;
    }
    const QByteArray options = ("size=" + size + ",mode=0700").toUtf8();
    if (::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
        reason_ = QString("cannot mount a tmpfs: %1").arg(std::strerror(errno));
}

TmpfsMount::~TmpfsMount() {
    // Detaching works even while files in the folder are still open.
    if (ok()) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
}

}  // namespace nubilo::test
