#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "ipcname.h"
#include "isolation.h"
#include "lock_peer.h"
#include "mutex.h"

using nubilo::test::FileMode;
using nubilo::test::Holder;
using nubilo::test::Isolation;
using nubilo::test::ReadFile;

namespace {

QString TempDir() {
    return QString::fromLocal8Bit(std::getenv("TMPDIR"));
}

// A file that not even root may open for writing while the object lives; ok() false where the
// volume or the process cannot make one.
class Unchangeable {
public:
    explicit Unchangeable(const QString& path) : path_(QFile::encodeName(path)) {
#ifdef __linux__
        const int fd = ::open(path_.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
#endif
    }
    ~Unchangeable() {
        if (!ok_) return;
#ifdef __linux__
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
#endif
    }
    Unchangeable(const Unchangeable&) = delete;
    Unchangeable& operator=(const Unchangeable&) = delete;
    bool ok() const {
        return ok_;
    }

private:
    QByteArray path_;
    bool ok_ = false;
};

QString OtherProcessTries(const QString& name) {
    return Holder(name).answer();
}

// The lock file of `name` in the temporary folder.
QString LockPath(const char* name) {
    return TempDir() + "/" + QString::fromStdString(zoru::UserObjectName(name));
}

}  // namespace

class TestMutex : public QObject {
    Q_OBJECT

private slots:
    void freeNameLeavesNoLock() {
        const QString path = LockPath("zoru_game_0");
        // The user's id and a random part that no other user can know in advance.
        QVERIFY2(QRegularExpression(QString("/zoru_game_0\\.%1\\.[0-9a-f]{32}$").arg(::geteuid()))
                     .match(path)
                     .hasMatch(),
                 qPrintable(path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!zoru::IsEventExist("zoru_game_0"));
        QVERIFY(QFile::exists(path));
        QCOMPARE(FileMode(path), 0600);
        QCOMPARE(ReadFile(path), QByteArray());
        QCOMPARE(OtherProcessTries("zoru_game_0"), "locked");
    }

    void holderElsewhereAndKilled() {
        Holder holder("zoru_game_0");
        QCOMPARE(holder.answer(), "locked");
        QVERIFY(zoru::IsEventExist("zoru_game_0"));
        zoru::SystemMutex mutex("zoru_game_0");
        QVERIFY(mutex.held_elsewhere());
        QVERIFY(!mutex.try_lock());
        QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");  // the queries left the holder alone

        holder.kill();  // no clean-up: the system drops the lock with the process
        QVERIFY(!mutex.held_elsewhere());
        QVERIFY(!zoru::IsEventExist("zoru_game_0"));
        QVERIFY(mutex.try_lock());
        QVERIFY(!mutex.held_elsewhere());  // this process's own lock is nobody else's
        QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");
        mutex.unlock();
        QCOMPARE(OtherProcessTries("zoru_game_0"), "locked");
    }

    // A record lock belongs to the process and closing any descriptor of the file would drop it;
    // queries and other objects in the holding process must not.
    void holderKeepsLockThroughOwnQueries() {
        auto held = std::make_unique<zoru::SystemMutex>("SyncResource");
        QVERIFY(held->try_lock());
        QVERIFY(!zoru::IsEventExist("SyncResource"));
        {
            zoru::SystemMutex other("SyncResource");
            QVERIFY(other.try_lock());
            other.unlock();
            other.unlock();  // not held any more: must not release the first object's lock
            zoru::SystemMutex idle("SyncResource");
        }
        QCOMPARE(OtherProcessTries("SyncResource"), "busy");

        zoru::SystemMutex second("SyncResource");
        QVERIFY(second.try_lock());
        held.reset();  // the second object still holds it
        QCOMPARE(OtherProcessTries("SyncResource"), "busy");
        second.unlock();
        QCOMPARE(OtherProcessTries("SyncResource"), "locked");
    }

    void existingFileKeepsContent() {
        const QString path = LockPath("old_lock");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left from an earlier run");
        file.close();
        {
            zoru::SystemMutex mutex("old_lock");
            QVERIFY(mutex.try_lock());
            QCOMPARE(OtherProcessTries("old_lock"), "busy");
        }
        QCOMPARE(OtherProcessTries("old_lock"), "locked");
        QCOMPARE(ReadFile(path), QByteArray("left from an earlier run"));
    }

    void temporaryFolderChoice() {
        const QByteArray saved = qgetenv("TMPDIR");
        const QString other = TempDir() + "/other";
        QVERIFY(QDir().mkpath(other));
        qunsetenv("TMPDIR");
        qputenv("TMP", other.toLocal8Bit());
        QVERIFY(!zoru::IsEventExist("by_tmp"));
        qunsetenv("TMP");
        qputenv("TMPDIR", saved);
        QVERIFY(QFile::exists(other + "/" + QString::fromStdString(zoru::UserObjectName("by_tmp"))));
    }

    void failures_data() {
        QTest::addColumn<QString>("tmpdir");  // relative to the private temporary folder
        QTest::addColumn<QString>("error");
        QTest::newRow("not a directory") << "file"
                                         << "Not a directory";
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory";
        QTest::newRow("empty") << ""
                               << "No such file or directory";
    }
    void failures() {
        QFETCH(QString, tmpdir);
        QFETCH(QString, error);
        const QByteArray saved = qgetenv("TMPDIR");
        QFile file(TempDir() + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("TMPDIR", tmpdir.isEmpty() ? QByteArray() : (saved + "/" + tmpdir.toLocal8Bit()));
        QString what;
        try {
            zoru::IsEventExist("zoru_game_0");
        } catch (const zoru::SystemMutexException& e) {
            what = QString::fromLocal8Bit(e.what());
        }
        qputenv("TMPDIR", saved);
        QVERIFY2(what.contains(error), qPrintable(what));
        QCOMPARE(ReadFile(TempDir() + "/file"), QByteArray());
    }

    // Whatever another user put at a lock's name first, open to all, can neither hold nor fake the
    // lock: the names get a new random part and the lock is taken there, also by the user's other
    // programs; the planted object is left alone. Objects under the names of old (the bare name,
    // the name with only the user's id) do not matter at all.
    void takenNameIsRenewed_data() {
        QTest::addColumn<QString>("planted");  // "own" (the lock's current name), "bare" or "uid"
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("another user's file at the name") << "own" << false << true;
        QTest::newRow("a link at the name") << "own" << true << true;
        QTest::newRow("another user's file at the bare name") << "bare" << false << false;
        QTest::newRow("another user's file at the name with the uid") << "uid" << false << false;
    }
    void takenNameIsRenewed() {
        QFETCH(QString, planted);
        QFETCH(bool, link);
        QFETCH(bool, renewed);
        if (::geteuid() != 0) QSKIP("needs root to make files of another user");
        const QString before = LockPath("zoru_game_0");
        const QString path = planted == "own"    ? before
                             : planted == "bare" ? TempDir() + "/zoru_game_0"
                                                 : TempDir() + "/zoru_game_0." + QString::number(::geteuid());
        const QString target = TempDir() + "/target";
        QFile::remove(path);  // the user's own file from an earlier case
        for (const QString& made : {link ? target : path}) {
            QFile file(made);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            QCOMPARE(::chown(QFile::encodeName(made).constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(QFile::encodeName(made).constData(), 0666), 0);
        }
        if (link) QVERIFY(QFile::link(target, path));

        {
            zoru::SystemMutex mutex("zoru_game_0");
            QVERIFY(mutex.try_lock());
            const QString after = LockPath("zoru_game_0");
            QCOMPARE(after != before, renewed);
            QCOMPARE(FileMode(after), 0600);
            QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");
        }
        QCOMPARE(ReadFile(link ? target : path), QByteArray("x"));
        QFile::remove(path);
        QFile::remove(target);
    }

    // Whatever refuses the lock at its name, the name counts as taken and is renewed.
    void refusalAtTheNameRenews_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("a folder at the name") << true;
        QTest::newRow("a file no one may change") << false;
    }
    void refusalAtTheNameRenews() {
        QFETCH(bool, folder);
        const QString before = LockPath("zoru_game_0");
        QFile::remove(before);
        std::unique_ptr<Unchangeable> file;
        if (folder) {
            QVERIFY(QDir().mkpath(before));
        } else {
            file = std::make_unique<Unchangeable>(before);
            if (!file->ok())
                QSKIP("no file here can be made unchangeable (needs root and a volume that can)");
        }
        {
            zoru::SystemMutex mutex("zoru_game_0");
            QVERIFY(mutex.try_lock());
            QVERIFY(LockPath("zoru_game_0") != before);
            QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");
        }
        file.reset();
        QDir().rmdir(before);
        QFile::remove(before);
    }

    // Another user's file at the name that the user may not even open (the names outlive a reboot,
    // the temporary folder does not): the name counts as taken and is renewed.
    void unopenableFileAtTheNameRenews() {
        if (::geteuid() != 0) QSKIP("needs root to act as another user");
        constexpr int kOther = 65534;
        const QString base = Isolation::root() + "-other";  // the private root lets only its owner in
        const QString home = base + "/home";
        const QString temp = base + "/tmp";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(temp));
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(home).constData(), kOther, kOther), 0);
        QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        const auto locks = [&] { return QDir(temp).entryList({"zoru_game_0.*"}, QDir::Files); };
        QCOMPARE(Holder("zoru_game_0", kOther, home, temp).answer(), "locked");
        QCOMPARE(locks().size(), 1);
        const QString path = temp + "/" + locks().constFirst();
        QVERIFY(QFile::remove(path));
        QFile planted(path);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        QCOMPARE(Holder("zoru_game_0", kOther, home, temp).answer(), "locked");
        QCOMPARE(locks().size(), 2);
        QVERIFY(QDir(base).removeRecursively());
    }

    // A player that took its lock before the names were renewed still counts as running, for this
    // process and any other, until it ends.
    void lockHeldBeforeRenewal() {
        Holder holder("zoru_game_0");
        QCOMPARE(holder.answer(), "locked");
        const QString before = LockPath("zoru_game_0");
        // Something at another lock's name makes this process renew all names.
        const QString sync = LockPath("SyncResource");
        QVERIFY(QDir().mkpath(sync));
        QVERIFY(zoru::SystemMutex("SyncResource").try_lock());
        QVERIFY(LockPath("zoru_game_0") != before);
        QVERIFY(zoru::IsEventExist("zoru_game_0"));
        QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");
        {
            zoru::SystemMutex mutex("zoru_game_0");
            QVERIFY(mutex.held_elsewhere());
            QVERIFY(!mutex.try_lock());
        }
        QVERIFY(zoru::IsEventExist("zoru_game_0"));  // the check left the holder's lock alone
        holder.kill();
        QVERIFY(!zoru::SystemMutex("zoru_game_0").held_elsewhere());
        QVERIFY(!zoru::IsEventExist("zoru_game_0"));
        QDir().rmdir(sync);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestMutex)
#include "tst_mutex.moc"
