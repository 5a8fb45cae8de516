/*
 * Compares the record built from this machine's real sources with values the test reads for itself
 * from /proc, /etc/machine-id and Qt. It also checks which user owns the far end of a loopback
 * connection, with the kernel's socket diagnostics working, lacking TCP or refused. The
 * diagnostics are swapped per row and put back after it. The record is filled once, so its volume
 * and network are prepared before the first request.
 */
#include <QFile>
#include <QRegularExpression>
#include <QScreen>
#include <QSysInfo>
#include <QTest>

#include <optional>
#include <thread>
#include <vector>

#include "isolation.h"
#include "log.h"
#include "loopback_sockets.h"
#include "namespaces.h"
#include "sysinfo.h"
#include "toolparam.h"

using namespace nubilo::test;

namespace {

// Returns the value of the first line whose label equals the key, or an empty text. Only the first
// colon separates, so later ones stay in the value. /proc/cpuinfo repeats "model name" for many
// processors, and the first is enough.
QString ProcValue(const QString& path, const QString& key) {
    for (const QString& line : QString::fromUtf8(ReadFile(path)).split('\n'))
        if (line.section(':', 0, 0).trimmed() == key) return line.section(':', 1).trimmed();
    return {};
}

}  // namespace

// The record as this machine gives it, from Linux sources.
class TestSysInfoLinux : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { zoru::Init("sysinfo.log"); }
    // Runs after each row, also a failed or skipped one, so replaced diagnostics do not reach the
    // next.
    void cleanup() { zoru::detail::SetSocketDiagForTest(nullptr); }

    // The owner of a loopback connection's other end, on every road the system gives: the socket
    // diagnostics, or the tables where they cannot tell (a kernel without them for TCP says "no
    // such socket" of every socket; a sandbox refuses them), read whole however many sockets the
    // machine has. An end that is no longer connected has no owner to tell.
    void loopbackPeerOwner_data() {
        QTest::addColumn<QString>("diagnostics");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("other_user");
        QTest::addColumn<int>("sockets");
        // The loops give 27 plain rows (3 roads, 3 families, 3 ends), 6 with another user and 4
        // with a crowd of sockets.
        const QStringList diagnostics{"kernel", "no TCP diagnostics", "refused"};
        for (const QString& road : diagnostics)
            for (const char* family : {"IPv4", "IPv6", "IPv4-mapped"})
                for (const char* end : {"connected", "closed", "reset"})
                    QTest::addRow("%s, %s, %s", qPrintable(road), family, end)
                        << road << QString(family) << QString(end) << false << 0;
        for (const QString& road : diagnostics)
            for (const char* family : {"IPv4", "IPv4-mapped"})
                QTest::addRow("%s, %s, another user", qPrintable(road), family)
                    << road << QString(family) << QString("connected") << true << 0;
        // The crowd is tried just on the two roads that fall back to the tables, where the number
        // of sockets decides how much must be read.
        for (const char* road : {"no TCP diagnostics", "refused"})
            for (const char* family : {"IPv4", "IPv4-mapped"})
                QTest::addRow("%s, %s, 10000 other sockets", road, family)
                    << QString(road) << QString(family) << QString("connected") << false << 10000;
    }
    void loopbackPeerOwner() {
        QFETCH(QString, diagnostics);
        QFETCH(QString, family);
        QFETCH(QString, end);
        QFETCH(bool, other_user);
        QFETCH(int, sockets);
        if (other_user && ::geteuid() != 0) QSKIP("needs root to make a socket of another user");
        nubilo::test::LoopbackSockets others;
        const QString opened = others.Open(sockets);
        if (!opened.isEmpty()) QSKIP(qPrintable(opened));
        zoru::detail::SetSocketDiagForTest(nubilo::test::SocketDiagnostics(diagnostics));
        // Only root gets this far with other_user set, so 65534 is sure to differ from the test's
        // own id, 0.
        const uid_t owner = other_user ? 65534 : ::geteuid();
        nubilo::test::LoopbackConnection connection(family, owner);
        // Only plain IPv6 may be missing; a failure in the other families is a real one.
        if (!connection.ok() && family == "IPv6") QSKIP("no IPv6 loopback here");
        QVERIFY(connection.ok());
        if (end != "connected") connection.CloseClient(end == "reset");
        // An optional, because 0 is root's id and could not also mean that no owner was found.
        const std::optional<unsigned int> found = connection.PeerOwner();
        if (end == "connected") {
            QVERIFY(found);
            QCOMPARE(*found, owner);
        } else {
            QVERIFY2(!found, qPrintable(QString::number(found.value_or(0))));
        }
    }

    void recordFromThisMachine() {
        // Figures the test knows: a volume of 2 GiB, a network with one wired interface.
        const QString volume = Isolation::root() + "/volume";
        TmpfsMount mount(volume, "2g");
        const QByteArray volume_path = volume.toLocal8Bit();
        // Must come before the threads start, since the first of them to ask fills the record.
        if (mount.ok()) zoru::detail::SetVolumeForTest(volume_path.constData());
        const QString no_network = WiredNetwork();
        std::vector<const zoru::SystemInfo*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = zoru::GetSystemInfo(); });
        for (auto& thread : threads) thread.join();
        zoru::detail::SetVolumeForTest(nullptr);
        // The screen is not read off the GUI thread: only this thread's call reads it.
        QVERIFY(!seen.front()->screen_size.isValid());
        // The same record as the threads got, now with the screen size added by this thread. The
        // check above must therefore come before this call.
        const zoru::SystemInfo* info = zoru::GetSystemInfo();
        for (const auto* other : seen) QCOMPARE(other, info);
        QVERIFY(info->filled);

        const QString machine_id = QString::fromUtf8(ReadFile("/etc/machine-id")).trimmed();
        // Without a machine-id file the id has no known value, but it must still not be empty.
        if (!machine_id.isEmpty()) QCOMPARE(QString::fromStdString(info->device_id), machine_id);
        QVERIFY(!info->device_id.empty());
        QCOMPARE(info->cs_product_uuid, info->device_id);
        QCOMPARE(zoru::GetDeviceId(), info->device_id);
        QCOMPARE(zoru::GetCSProductUUID(), info->device_id);

        QCOMPARE(QString::fromStdString(info->cpu), ProcValue("/proc/cpuinfo", "model name"));
        QCOMPARE(QString::fromStdString(info->os_version), QSysInfo::prettyProductName().remove(' '));
        QCOMPARE(QString::fromStdString(info->cpu_arch), QSysInfo::currentCpuArchitecture());
        QCOMPARE(info->version, "1.7.0.0");
        QCOMPARE(info->channel, zoru::get_channel());
        QVERIFY(info->brand.find(' ') == std::string::npos);
        QVERIFY(info->model.find(' ') == std::string::npos);

        // Total from MemTotal with two decimals; free no more than total.
        const double total_gib =
            ProcValue("/proc/meminfo", "MemTotal").section(' ', 0, 0).toDouble() / 1024 / 1024;
        const QString memory = QString::fromStdString(info->available_memory);
        // The free part may carry a minus sign or an exponent; the total must have exactly two
        // decimals.
        QVERIFY2(QRegularExpression(R"(^-?[0-9.e+-]+/[0-9]+\.[0-9]{2}$)").match(memory).hasMatch(),
                 qPrintable(memory));
        // MemTotal is in kB, so 8388608 becomes 8 GiB and shows as "8.00".
        QCOMPARE(memory.section('/', 1), QString::number(total_gib, 'f', 2));
        QVERIFY(memory.section('/', 0, 0).toDouble() <= total_gib);

        QVERIFY(QGuiApplication::primaryScreen());
        QCOMPARE(info->screen_size, QGuiApplication::primaryScreen()->size());

        // Skipping this late keeps the checks above on machines that allow no mounts.
        if (!mount.ok()) QSKIP(qPrintable(mount.reason()));
        QCOMPARE(info->available_disk, "2/2");
        if (!no_network.isEmpty()) QSKIP(qPrintable(no_network));
        QCOMPARE(info->network_type, 1);
    }
};

// Needs a GUI application, because the screen size is compared with the primary screen.
NUBILO_TEST_MAIN(TestSysInfoLinux)
#include "tst_sysinfo_linux.moc"
