/*
 * Checks the game arguments record in each form it takes: raw bytes, text fields, log text, an
 * owner-only file and a shared memory object. Most tests reset a record, set a few fields, pass it
 * through one of the zoru functions and compare the raw bytes, so field offsets and padding are
 * tested along with the values. The shared memory tests depend on their order, since Qt Test runs
 * slots as declared: foreignRecordIsRefused must run before this process has written a record, and
 * it leaves a planted object that sharedMemory looks at in its last line. Shared memory objects
 * outlive the process, so they are removed both before the first test and after the last.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "config.h"
#include "gameargs.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"

using namespace nubilo::test;
using zoru::GameArgumentsRecord;

namespace {

namespace bip = boost::interprocess;

// Has to differ from the user running the test, which is root wherever this is used, or the
// planted object would not count as foreign.
constexpr uid_t kOtherUid = 65534;

// Copies the whole object, padding included, so two records compare equal only if all their bytes
// do.
QByteArray Bytes(const GameArgumentsRecord& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(record));
}

// A record object made first by another user, open to everyone, holding game 666 (root only).
bool PlantForeignRecord(const std::string& name) {
    // create_only throws if the name exists, so an object left by an earlier run has to go first.
    bip::shared_memory_object::remove(name.c_str());
    bip::permissions everyone;
    everyone.set_unrestricted();
    bip::shared_memory_object shm(bip::create_only, name.c_str(), bip::read_write, everyone);
    // A new shared memory object has size zero and must be given its length before it can be
    // mapped.
    shm.truncate(sizeof(GameArgumentsRecord));
    bip::mapped_region region(shm, bip::read_write);
    auto* record = static_cast<GameArgumentsRecord*>(region.get_address());
    zoru::ResetGameArguments(*record);
    record->game_id = 666;
    const int fd = shm.get_mapping_handle().handle;
    // False when the owner or the mode could not be changed; the object stays under its name in
    // either case.
    return ::fchown(fd, kOtherUid, kOtherUid) == 0 && ::fchmod(fd, 0666) == 0;
}

// The game id held by an object, -1 when there is none.
int StoredGameId(const std::string& name) {
    // Opens the object directly rather than through the zoru functions, so it also shows the
    // content of objects those refuse. A missing name makes open_only throw, which becomes -1.
    try {
        bip::shared_memory_object shm(bip::open_only, name.c_str(), bip::read_only);
        bip::mapped_region region(shm, bip::read_only);
        return static_cast<const GameArgumentsRecord*>(region.get_address())->game_id;
    } catch (const bip::interprocess_exception&) {
        return -1;
    }
}

}  // namespace

class TestGameArgs : public QObject {
    Q_OBJECT

private slots:
    // Clears leftovers of an earlier run: sharedMemory expects its first take to fail because
    // there is no record yet.
    void initTestCase() {
        zoru::Init("gameargs.log");
        RemoveRecords();
    }
    void cleanupTestCase() { RemoveRecords(); }

    void defaultRecord() {
        GameArgumentsRecord record;
        // Fills the record with a non-zero pattern first, so any byte the reset does not write
        // shows up in the comparison.
        std::memset(&record, 0x55, sizeof(record));
        zoru::ResetGameArguments(record);
        // The comparison includes the length, so it also pins the record at 2900 bytes. All are
        // zero but two: offset 0 holds the character '0' (not the number) and offset 408 holds 1.
        QByteArray expected(2900, '\0');
        expected[0] = '0';
        expected[408] = 1;
        QCOMPARE(Bytes(record), expected);
        QCOMPARE(record.game_id, 0);
    }

    // Texts keep within their field: width minus one bytes, then a zero; a cut never splits a
    // character.
    void textTruncation_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("127 fits") << QByteArray(127, 'a') << QByteArray(127, 'a');
        QTest::newRow("128 cut") << QByteArray(128, 'b') << QByteArray(127, 'b');
        QTest::newRow("300 cut") << QByteArray(300, 'c') << QByteArray(127, 'c');
        // 126 ASCII bytes then a three-byte character: only the ASCII part fits.
        QTest::newRow("utf8 boundary") << QByteArray(126, 'd') + "界" << QByteArray(126, 'd');
    }
    void textTruncation() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        zoru::SetRecordText(record.package_name, value.toStdString());
        const QByteArray bytes = Bytes(record);
        // package_name takes 128 bytes from offset 144, so it ends at 271 and the next field
        // starts at 272.
        QCOMPARE(bytes.mid(144, stored.size()), stored);
        // The rest of the field must be zero as well. For "127 fits" that is the one closing byte,
        // for "empty" all 128.
        QCOMPARE(bytes.mid(144 + stored.size(), 128 - stored.size()), QByteArray(128 - stored.size(), '\0'));
        // Neighbours untouched.
        QCOMPARE(bytes.mid(140, 4), QByteArray(4, '\0'));
        QCOMPARE(bytes.mid(272, 128), QByteArray(128, '\0'));
        QCOMPARE(QByteArray::fromStdString(zoru::RecordText(record.package_name)), stored);
    }

    void sessionIdField() {
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        // The UUID is 36 characters long; with "xyz" added it is 39, and the last three must be
        // dropped.
        const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
        zoru::SetRecordText(record.session_id, uuid + "xyz");
        QCOMPARE(zoru::RecordText(record.session_id), uuid);
        QCOMPARE(Bytes(record).at(2634), '\0');
    }

    // The three token values all contain "secret", so the single search at the end of the first
    // half covers them together, wherever in the text one might appear.
    void logTextHidesTokens() {
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        record.game_id = 42;
        record.is_member = true;
        zoru::SetRecordText(record.rooter, "1,2");
        zoru::SetRecordText(record.vr_token, "vr-secret");
        zoru::SetRecordText(record.chuanqi_token, "cq-secret");
        zoru::SetRecordText(record.cube_openid, "open-secret");
        const QString text = QString::fromStdString(zoru::GameArgumentsLogText(record));
        // rooter is the one value quoted here: its own comma would otherwise look like the
        // separator between fields.
        QVERIFY(text.startsWith("uid=0,is_member=1,duration=0,game_id=42,package_name=,rooter='1,2',"));
        QVERIFY(text.contains(",vr_token=***,"));
        QVERIFY(text.contains(",chuanqi_token=***,account_type=0,"));
        QVERIFY(text.endsWith(",cubeid=,cube_openid=***"));
        QVERIFY(!text.contains("secret"));
        // An empty token stays empty, so a missing one is visible.
        zoru::ResetGameArguments(record);
        QVERIFY(QString::fromStdString(zoru::GameArgumentsLogText(record)).contains(",vr_token=,"));
    }

    void fileRoundTripOwnerOnly() {
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        record.game_id = 7;
        zoru::SetRecordText(record.game_name, "星海远航");
        const std::string path = zoru::GameArgumentsFilePath();
        QFile::remove(QString::fromStdString(path));
        QFile old(QString::fromStdString(path));
        // The old file is longer than a record (5000 against 2900 bytes) and readable by others.
        // The checks after the write show that neither its tail nor its mode survives.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));  // a longer old file is replaced, not overwritten in part
        old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        old.close();

        QVERIFY(zoru::WriteGameArgumentsFile(path, record));
        QCOMPARE(ReadFile(QString::fromStdString(path)), Bytes(record));
        QCOMPARE(FileMode(QString::fromStdString(path)), 0600);

        GameArgumentsRecord read;
        QVERIFY(zoru::ReadGameArgumentsFile(path, read));
        QCOMPARE(Bytes(read), Bytes(record));

        // A short file is not a record.
        QFile short_file(QString::fromStdString(path));
        // One byte less than a record; the "longer" row of recordFileRefused tests the other side
        // with 2901.
        QVERIFY(short_file.resize(2899));
        QVERIFY(!zoru::ReadGameArgumentsFile(path, read));
        // The parent folders do not exist, and the writer must report that by returning false.
        QVERIFY(
            !zoru::WriteGameArgumentsFile(DataDir().toStdString() + "/missing/dir/game_info.dat", record));
    }

    // Only a regular file of exactly one record is read, at once: not a FIFO (open() would wait for
    // a writer), not a link at the path, not a file of another size.
    void recordFileRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a whole record") << "link";
        QTest::newRow("one byte longer") << "longer";
        QTest::newRow("folder") << "folder";
    }
    void recordFileRefused() {
        QFETCH(QString, kind);
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        record.game_id = 7;
        const std::string path = zoru::GameArgumentsFilePath();
        const QString elsewhere = QDir::tempPath() + "/record_elsewhere";
        // A valid record with game id 7 is kept outside the path. If the reader followed the link,
        // it would succeed and return 7.
        QVERIFY(zoru::WriteGameArgumentsFile(elsewhere.toStdString(), record));
        QFile::remove(QString::fromStdString(path));
        // Nobody opens the other end, so a reader that waited for a writer would hang the test
        // instead of failing it.
        if (kind == "fifo") QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        if (kind == "link") QVERIFY(QFile::link(elsewhere, QString::fromStdString(path)));
        if (kind == "folder") QVERIFY(QDir().mkpath(QString::fromStdString(path)));
        if (kind == "longer") {
            QFile file(QString::fromStdString(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(Bytes(record) + "x");
        }
        GameArgumentsRecord read;
        // Sets the id to 0 beforehand, so the check after the refused read proves that the output
        // record was left alone.
        zoru::ResetGameArguments(read);
        QVERIFY(!zoru::ReadGameArgumentsFile(path, read));
        QCOMPARE(read.game_id, 0);
        // removeRecursively takes away the folder of the last row, which QFile::remove cannot do;
        // the other kinds go with the next line.
        QDir(QString::fromStdString(path)).removeRecursively();
        QFile::remove(QString::fromStdString(path));
        QFile::remove(elsewhere);
    }

    // Play time sums stay within 0 .. INT32_MAX; -1 ("unlimited") is kept, never reached by a sum.
    void addPlayTime_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("expected");
        constexpr int kMax = std::numeric_limits<int32_t>::max();
        QTest::newRow("plain") << 3600 << qint64(60) << 3660;
        QTest::newRow("taken away") << 3600 << qint64(-600) << 3000;
        // Adding these directly would overflow 64 bits, so the limit has to be applied without
        // forming the plain sum.
        QTest::newRow("past the 64-bit limit") << 3618 << std::numeric_limits<qint64>::max() << kMax;
        QTest::newRow("below the 64-bit limit") << 3618 << std::numeric_limits<qint64>::min() << 0;
        // The sum would be 4 above INT32_MAX and is held at the maximum.
        QTest::newRow("up to the top") << kMax - 1 << qint64(5) << kMax;
        // 0 - 1 gives -1, which would read as "unlimited" if stored; it must become 0.
        QTest::newRow("a sum of -1") << 0 << qint64(-1) << 0;
        QTest::newRow("a sum of -1 from more") << 100 << qint64(-101) << 0;
        QTest::newRow("unlimited plus") << -1 << qint64(7200) << -1;
        QTest::newRow("unlimited minus") << -1 << qint64(-100000) << -1;
        // -5 is treated as 0 before adding, so the result is 10 and not 5.
        QTest::newRow("other negative counts as none") << -5 << qint64(10) << 10;
    }
    void addPlayTime() {
        QFETCH(int, current);
        QFETCH(qint64, seconds);
        QFETCH(int, expected);
        QCOMPARE(zoru::AddPlayTime(current, seconds), expected);
    }

    // Runs before the writer has a mapping: an object that another user made first under this
    // user's name gets no tokens, and its record is not taken.
    void foreignRecordIsRefused() {
        // The planted objects need fchown to another user. When this is skipped nothing is planted
        // under the bare name either, hence the same condition at the end of sharedMemory.
        if (::geteuid() != 0) QSKIP("needs root to make objects of another user");
        const std::string own = zoru::GameArgumentsShmName();
        QVERIFY2(QRegularExpression("^GAME_ARGUMENTS\\.0\\.[0-9a-f]{32}$")
                     .match(QString::fromStdString(own))
                     .hasMatch(),
                 own.c_str());
        QVERIFY(PlantForeignRecord(own));
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        record.game_id = 1001;
        zoru::SetRecordText(record.vr_token, "secret");
        QVERIFY(!zoru::WriteGameArgumentsShm(record));
        // Still 666 and not 1001: the refused write left the foreign object as it was.
        QCOMPARE(StoredGameId(own), 666);
        GameArgumentsRecord taken;
        QVERIFY(!zoru::TakeGameArgumentsShm(taken));
        QCOMPARE(StoredGameId(own), 666);  // not reset either
        // One refusal from the write and one from the take, so at least two lines.
        QVERIFY(LogLines("gameargs").filter("拒绝使用共享对象GAME_ARGUMENTS.0").size() >= 2);
        // Frees the name so that the write in sharedMemory can create an object of its own.
        bip::shared_memory_object::remove(own.c_str());
        // Left for the next test: the bare name taken by someone else must not matter.
        QVERIFY(PlantForeignRecord(zoru::kGameArgumentsShm));
    }

    // The writer keeps one mapping; the reader copies the record and leaves the default behind.
    void sharedMemory() {
        GameArgumentsRecord record;
        zoru::ResetGameArguments(record);
        GameArgumentsRecord taken;
        QVERIFY(!zoru::TakeGameArgumentsShm(taken));

        record.game_id = 1001;
        QVERIFY(zoru::WriteGameArgumentsShm(record));
        // Linux shows POSIX shared memory objects as files in /dev/shm, so the mode can be read
        // there.
        QCOMPARE(FileMode(QString::fromStdString("/dev/shm/" + zoru::GameArgumentsShmName())), 0600);
        QVERIFY(zoru::TakeGameArgumentsShm(taken));
        QCOMPARE(Bytes(taken), Bytes(record));

        // The second take succeeds too, but gets the default record, because the first one reset
        // the object after copying it.
        GameArgumentsRecord reset;
        QVERIFY(zoru::TakeGameArgumentsShm(reset));
        GameArgumentsRecord expected;
        zoru::ResetGameArguments(expected);
        QCOMPARE(Bytes(reset), Bytes(expected));

        // Writing again after a take must reach the same object the reader opens, so the new id
        // 1002 arrives.
        record.game_id = 1002;
        QVERIFY(zoru::WriteGameArgumentsShm(record));
        QVERIFY(zoru::TakeGameArgumentsShm(taken));
        QCOMPARE(taken.game_id, 1002);
        // The object planted under the bare name is untouched by all the writes and takes above.
        if (::geteuid() == 0) QCOMPARE(StoredGameId(zoru::kGameArgumentsShm), 666);
    }

private:
    // remove() returns false for a name that does not exist instead of throwing, so this can run
    // when there is nothing to remove.
    static void RemoveRecords() {
        bip::shared_memory_object::remove(zoru::kGameArgumentsShm);
        bip::shared_memory_object::remove(zoru::GameArgumentsShmName().c_str());
    }
};

NUBILO_TEST_GUILESS_MAIN(TestGameArgs)
#include "tst_gameargs.moc"
