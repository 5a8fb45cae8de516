#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "ipcname.h"
#include "isolation.h"
#include "mutex.h"

using nubilo::test::FileMode;
using nubilo::test::ReadFile;

namespace {

QString TempDir() {
    return QString::fromLocal8Bit(std::getenv("TMPDIR"));
}

// Another process that tries the lock and, when it got it, keeps it until it is closed or killed.
class Holder {
public:
    explicit Holder(const QString& name) {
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
        QVERIFY(path.endsWith("/zoru_game_0." + QString::number(::geteuid())));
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
        QVERIFY(!mutex.try_lock());
        QCOMPARE(OtherProcessTries("zoru_game_0"), "busy");  // the queries left the holder alone

        holder.kill();  // no clean-up: the system drops the lock with the process
        QVERIFY(!zoru::IsEventExist("zoru_game_0"));
        QVERIFY(mutex.try_lock());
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
        QTest::newRow("lock file is a link") << "links"
                                             << "Too many levels of symbolic links";
    }
    void failures() {
        QFETCH(QString, tmpdir);
        QFETCH(QString, error);
        const QByteArray saved = qgetenv("TMPDIR");
        QFile file(TempDir() + "/file");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QDir().mkpath(TempDir() + "/links");
        QFile::link(TempDir() + "/file",
                    TempDir() + "/links/" + QString::fromStdString(zoru::UserObjectName("zoru_game_0")));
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

    // A lock file that another user made first, open to all, can neither be held nor faked by
    // them: it is refused. A file under the bare name is someone else's and does not matter.
    void foreignLockFile() {
        if (::geteuid() != 0) QSKIP("needs root to make files of another user");
        const QString own = LockPath("zoru_game_0");
        const QString bare = TempDir() + "/zoru_game_0";
        for (const QString& path : {own, bare}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        }
        QVERIFY_THROWS_EXCEPTION(zoru::SystemMutexException, zoru::IsEventExist("zoru_game_0"));
        QCOMPARE(ReadFile(own), QByteArray("x"));
        QFile::remove(own);
        QVERIFY(!zoru::IsEventExist("zoru_game_0"));
        QCOMPARE(FileMode(own), 0600);
        QCOMPARE(ReadFile(bare), QByteArray("x"));
        QFile::remove(own);
        QFile::remove(bare);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestMutex)
#include "tst_mutex.moc"
