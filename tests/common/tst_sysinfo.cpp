/*
 * Tests the system information code by putting shell scripts first on PATH in place of the macOS
 * tools, so that the macOS route runs on a machine with /proc. A script appends its command line
 * to a shared calls file, which the cases read and delete to learn which programs ran. The earlier
 * cases check the program runner, the parsers and the formatters one by one; a later one lets
 * several threads ask for the whole record at once. The record is filled once per process, so its
 * fill function, volume and network must be in place before the first request.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "namespaces.h"
#include "sysinfo.h"

using namespace nubilo::test;
using namespace std::chrono_literals;

namespace {

QString Bin() {
    return Isolation::root() + "/bin";
}
QString Calls() {
    return Isolation::root() + "/calls";
}

// A fixture program first on PATH: records each run in the calls file, then runs `body`.
void WriteTool(const QString& name, const QString& body) {
    QFile file(Bin() + "/" + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The three-text form of arg() fills the markers in one pass, so a "%1" inside the body would
    // stay as it is. A run without arguments is recorded with a trailing space, as in "vm_stat ".
    file.write(QString("#!/bin/sh\necho \"%1 $*\" >> '%2'\n%3\n").arg(name, Calls(), body).toUtf8());
    file.close();
    // Without the owner's execute bit the script could not be started. The file is closed first
    // because Linux refuses to run a file that is still open for writing.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Reading also deletes the file, so a call returns just the runs since the last one. The list is
// empty when no tool ran.
QStringList TakeCalls() {
    const QStringList calls = QString::fromUtf8(ReadFile(Calls())).split('\n', Qt::SkipEmptyParts);
    QFile::remove(Calls());
    return calls;
}

// Canned outputs of the macOS tools.
const char* kHardware = R"(Hardware:

    Hardware Overview:

      Model Name: MacBook Pro
      Model Identifier: MacBookPro18,3
      Chip: Apple M1 Pro
      Total Number of Cores: 8 (6 performance and 2 efficiency)
      Memory: 16 GB
      Serial Number (system): C02X G0FD H7JY
      Hardware UUID: 6F3E2A10-1B2C-4D5E-8F90-A1B2C3D4E5F6
      Activation Lock Status: Disabled
)";

const char* kSoftware = R"(Software:

    System Software Overview:

      System Version: macOS 13.4 (22F66)
      Kernel Version: Darwin 22.5.0
      Boot Volume: Macintosh HD
      Time since boot: 3 days, 1:02
)";

// The Intel chip comes first, so code that simply took the first card would fail the tests that
// expect the AMD one.
const char* kDisplays = R"(Graphics/Displays:

    Intel UHD Graphics 630:

      Chipset Model: Intel UHD Graphics 630
      Type: GPU
      Vendor: Intel

    AMD Radeon Pro 5500M:

      Chipset Model: AMD Radeon Pro 5500M
      Type: GPU
      Vendor: AMD (0x1002)
)";

// Pages: 400000 pageable - 50000 purgeable + 60000 wired + 17950 compressed, 16 KiB each: 6.53 GiB.
const char* kVmStat = R"(Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                               12345.
Pages active:                            234567.
Pages wired down:                         60000.
Pages purgeable:                          50000.
Pages stored in compressor:              100000.
Pages occupied by compressor:             17950.
Decompressions:                          123456.
)";

void WriteMacTools() {
    // The quotes around EOF stop the shell from expanding anything in the canned text. The texts
    // end with a newline, which puts the closing EOF on a line of its own.
    WriteTool("system_profiler", QString("case \"$1\" in\n"
                                         "SPHardwareDataType) cat <<'EOF'\n%1EOF\n;;\n"
                                         "SPSoftwareDataType) cat <<'EOF'\n%2EOF\n;;\n"
                                         "SPDisplaysDataType) cat <<'EOF'\n%3EOF\n;;\n"
                                         "esac")
                                     .arg(kHardware, kSoftware, kDisplays));
    // "$*" joins the arguments, so a pattern matches the whole request, such as '-n hw.memsize'. A
    // name not listed here writes to stderr and exits with 1. The memory size is 16 GiB:
    // 17179869184 / 1024^3 = 16.
    WriteTool("sysctl",
              "case \"$*\" in\n"
              "'-n machdep.cpu.brand_string') echo 'Apple M1 Pro';;\n"
              "'-n hw.memsize') echo 17179869184;;\n"
              "'-n hw.pagesize') echo 16384;;\n"
              "'-n vm.page_pageable_internal_count') echo 400000;;\n"
              "'-n vm.page_purgeable_count') echo 50000;;\n"
              "*) echo \"sysctl: unknown oid '$*'\" >&2; exit 1;;\n"
              "esac");
    WriteTool("vm_stat", QString("cat <<'EOF'\n%1EOF").arg(kVmStat));
}

// Waits until the process is gone (or only a zombie that nobody reaps in this container).
bool Gone(const QString& pid_file) {
    const QByteArray pid = ReadFile(pid_file).trimmed();
    // With an empty pid the path below would be /proc//stat, the system-wide file, which does not
    // go away. An unrecorded pid therefore counts as a failure at once.
    if (pid.isEmpty()) return false;
    // 200 rounds of 10 ms allow about 2 seconds, since a killed process can take a moment to
    // disappear.
    for (int i = 0; i < 200; ++i) {
        const QByteArray stat = ReadFile("/proc/" + pid + "/stat");
        // The state letter follows the program name, which stands in parentheses; matching ") Z "
        // finds a zombie without being misled by a Z in the name.
        if (stat.isEmpty() || stat.contains(") Z ")) return true;
        std::this_thread::sleep_for(10ms);
    }
    // The process outlived the wait, which makes the caller's QVERIFY fail.
    return false;
}

// Atomic because the fill runs on whichever of the competing threads gets there first.
std::atomic<int> g_fills{0};

// Stands in for the normal fill through SetFillForTest: counts the run, then takes the macOS route
// with its default time limit.
void FillFromFixtures(zoru::SystemInfo& info) {
    ++g_fills;
    zoru::detail::FillFromMacTools(info);
}

}  // namespace

// Qt Test runs the slots in the order they are declared and feeds a slot from the one of the same
// name ending in _data. The order matters here: no case before filledOnceFromMacTools may call
// GetSystemInfo, or the record would be filled from other sources.
class TestSysInfo : public QObject {
    Q_OBJECT

private slots:
    // The log is opened first because popenFailures reads its last line.
    void initTestCase() {
        zoru::Init("sysinfo.log");
        QVERIFY(QDir().mkpath(Bin()));
        // The old PATH stays behind the fixture directory, because the scripts themselves need
        // programs such as cat and sleep.
        qputenv("PATH", (Bin() + ":" + qgetenv("PATH")).toUtf8());
    }

    // The body is the script to run, the arguments are the single text given to popen, and the
    // output is what must come back. The printf bodies put a bar after each argument, which makes
    // the split visible.
    void popenOutput_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("output");
        QTest::newRow("stdout and stderr joined") << "echo out; echo err >&2; echo out2"
                                                  << ""
                                                  << "out\nerr\nout2\n";
        // An empty text must give no argument at all, not one empty argument: $# is 0.
        QTest::newRow("no arguments at all") << "echo \"$#\""
                                             << ""
                                             << "0\n";
        QTest::newRow("two arguments") << "printf '%s|' \"$@\""
                                       << "-n hw.memsize"
                                       << "-n|hw.memsize|";
        // The space in front must not produce an empty first argument, which would print as an
        // extra bar.
        QTest::newRow("leading space") << "printf '%s|' \"$@\""
                                       << " -n x"
                                       << "-n|x|";
        // Double quotes keep "a b" together and are themselves removed.
        QTest::newRow("quoted part kept whole") << "printf '%s|' \"$@\""
                                                << "-c \"a b\" c"
                                                << "-c|a b|c|";
        // Had a shell read this text, $(id) would have been replaced by the output of id and the
        // semicolon would have ended the command.
        QTest::newRow("no shell sees the text") << "printf '%s|' \"$@\""
                                                << "$(id) ;x"
                                                << "$(id)|;x|";
        // A non-zero exit status does not discard what was printed.
        QTest::newRow("failing exit status") << "echo partial; exit 3"
                                             << ""
                                             << "partial\n";
        // The script looks up its own descriptor table under /proc/$$ for the number passed as its
        // argument.
        QTest::newRow("the program's descriptors stay back")
            << "[ -e /proc/$$/fd/$1 ] && echo open || echo closed"
            << "%fd"
            << "closed\n";
    }
    void popenOutput() {
        QFETCH(QString, body);
        QFETCH(QString, arguments);
        QFETCH(QString, output);
        // A descriptor of the program that stays open on exec; "%fd" in the arguments names it.
        const int inheritable = ::fcntl(STDIN_FILENO, F_DUPFD, 200);
        // F_DUPFD gives the lowest free number from 200 up, well away from the low ones the shell
        // uses itself, or -1 on failure.
        QVERIFY(inheritable >= 200);
        // A guard, because a failing QCOMPARE returns from the slot early and would leave the
        // descriptor open for the rows that follow.
        auto close_it = qScopeGuard([inheritable] { ::close(inheritable); });
        // Changes just the row that contains "%fd"; the number is not known until the descriptor
        // exists.
        arguments.replace("%fd", QString::number(inheritable));
        WriteTool("tool", body);
        QCOMPARE(QString::fromStdString(zoru::popen("tool", arguments.toStdString())), output);
        TakeCalls();
    }

    void popenFailures() {
        QCOMPARE(zoru::popen("no-such-tool", "x"), "");
        QVERIFY(LogLines("sysinfo").last().endsWith("|error|popen: no-such-tool not found"));

        // Removed first because reopening an existing file would keep its old permissions, and an
        // execute bit would spoil the case.
        QFile::remove(Bin() + "/plain");
        QFile(Bin() + "/plain").open(QIODevice::WriteOnly);  // not executable
        QCOMPARE(zoru::popen("plain", ""), "");

        // Hangs with a grandchild: the result is empty, and the whole group is killed.
        const QString pid_file = Isolation::root() + "/grandchild.pid";
        // The script prints, starts a sleeper in the background, notes its pid and waits for it,
        // so it would last 30 seconds if left alone.
        WriteTool("hang", QString("echo partial; sleep 30 & echo $! > '%1'; wait").arg(pid_file));
        const auto start = std::chrono::steady_clock::now();
        // The text "partial" was already written by then, but a run that exceeds its limit gives
        // nothing rather than half an answer.
        QCOMPARE(zoru::detail::PopenWithin("hang", "", 500ms), "");
        // 10 seconds lies far above the 500 ms limit, to allow for a slow machine, and far below
        // the 30 second sleep, so waiting for the sleeper would fail.
        QVERIFY(std::chrono::steady_clock::now() - start < 10s);
        QVERIFY(LogLines("sysinfo").last().endsWith("|error|popen: hang: no result within 500 ms"));
        QVERIFY(Gone(pid_file));
        TakeCalls();
    }

    // Here the tool itself ends at once and in good order. Its sleeper has no hold on the output
    // pipe, since it writes to /dev/null, so the result is complete while the sleeper still runs;
    // it must be killed all the same.
    void popenKillsWhatTheToolLeftBehind() {
        const QString pid_file = Isolation::root() + "/leftover.pid";
        WriteTool("daemonising",
                  QString("sleep 30 >/dev/null 2>&1 & echo $! > '%1'; echo done").arg(pid_file));
        QCOMPARE(zoru::popen("daemonising", ""), "done\n");
        QVERIFY(Gone(pid_file));
        TakeCalls();
    }

    // KeyLine finds the line for a key in a profile and returns its value with the spaces taken
    // out, or an empty text.
    void keyLine_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("spaces removed") << kHardware << "Serial Number (system)"
                                        << "C02XG0FDH7JY";
        QTest::newRow("two words") << kHardware << "Model Name"
                                   << "MacBookPro";
        QTest::newRow("comma kept") << kHardware << "Model Identifier"
                                    << "MacBookPro18,3";
        // Later lines with the same key are ignored.
        QTest::newRow("first line wins") << "a: 1\na: 2"
                                         << "a"
                                         << "1";
        // The value ends at the second colon, so "Time: 1:02" gives 1 and not 1:02.
        QTest::newRow("between two colons") << "Time: 1:02"
                                            << "Time"
                                            << "1";
        QTest::newRow("case-sensitive") << kSoftware << "system version"
                                        << "";
        QTest::newRow("no such line") << kSoftware << "Serial"
                                      << "";
        // The key is found, but without a colon the line has no value.
        QTest::newRow("no colon") << "Serial Number (system) X"
                                  << "Serial"
                                  << "";
        QTest::newRow("empty value") << "Serial Number (system):"
                                     << "Serial"
                                     << "";
    }
    void keyLine() {
        QFETCH(QString, profile);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(QString::fromStdString(zoru::detail::KeyLine(profile.toStdString(), key.toStdString())),
                 value);
    }

    // A card that is not Intel's is preferred wherever it stands in the list; among equals the
    // last one wins.
    void displayCard_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("card");
        QTest::newRow("intel then discrete") << kDisplays << "AMD Radeon Pro 5500M";
        QTest::newRow("discrete then intel")
            << "  Chipset Model: AMD Radeon Pro 5500M\n  Chipset Model: Intel UHD Graphics 630\n"
            << "AMD Radeon Pro 5500M";
        QTest::newRow("apple chip") << "      Chipset Model: Apple M1 Pro\n"
                                    << "Apple M1 Pro";
        // With nothing but Intel chips there is still an answer.
        QTest::newRow("two intel chips, the last")
            << "Chipset Model: Intel Iris\nChipset Model: Intel UHD 630\n"
            << "Intel UHD 630";
        QTest::newRow("two discrete chips, the last") << "Chipset Model: A\nChipset Model: B\n"
                                                      << "B";
        // Two spaces follow the colon and one remains. Unlike KeyLine, this keeps the spaces
        // inside the name.
        QTest::newRow("only the first space goes") << "Chipset Model:  NVIDIA  GeForce\n"
                                                   << " NVIDIA  GeForce";
        QTest::newRow("no chipset line") << "Graphics/Displays:\n"
                                         << "";
    }
    void displayCard() {
        QFETCH(QString, profile);
        QFETCH(QString, card);
        QCOMPARE(QString::fromStdString(
                     zoru::detail::ChooseDisplayCard(zoru::detail::ChipsetNames(profile.toStdString()))),
                 card);
    }

    // The text is free/total in GiB. The total has two fixed decimals; the free part drops
    // trailing zeros, hence "16/16.00".
    void availableMemory_data() {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("used");
        QTest::addColumn<QString>("text");
        QTest::newRow("16 GiB, 6.53 used") << 16.0 << 6.53 << "9.47/16.00";
        QTest::newRow("nothing used") << 16.0 << 0.0 << "16/16.00";
        QTest::newRow("all used") << 8.0 << 8.0 << "0/8.00";
        // 15.999 becomes 16.00 and 0.004 becomes 0.00, which leaves 16. Subtracting first would
        // give 15.995.
        QTest::newRow("rounded before subtracting") << 15.999 << 0.004 << "16/16.00";
        QTest::newRow("six significant digits") << 1234.5678 << 0.0 << "1234.57/1234.57";
        // A negative total stands for an unknown one and gives no text, whatever was used.
        QTest::newRow("unknown total") << -1.0 << 1.0 << "";
    }
    void availableMemory() {
        QFETCH(double, total);
        QFETCH(double, used);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(zoru::detail::AvailableMemory(total, used)), text);
    }

    // Both figures are cut to whole GiB, not rounded to the nearest.
    void availableDisk_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("usedMiB");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 GiB, empty") << "5g" << 0 << "5/5";
        // 1600 MiB is 1.56 GiB, which shows as 1.
        QTest::newRow("rounded down") << "1600m" << 0 << "1/1";
        // 1088 MiB is just over 1 GiB; after 80 MiB are used, 1008 MiB are free, less than the
        // 1024 of a whole GiB.
        QTest::newRow("less than a GiB free") << "1088m" << 80 << "0/1";
    }
    // Free and total whole GiB of a volume of known size.
    void availableDisk() {
        QFETCH(QString, size);
        QFETCH(int, usedMiB);
        QFETCH(QString, text);
        // Needs no mount, so it is checked before the case may be skipped.
        QCOMPARE(zoru::detail::AvailableDisk("/no/such/volume"), "");
        const QString volume = Isolation::root() + "/volume";
        TmpfsMount mount(volume, size);
        if (!mount.ok()) QSKIP(qPrintable(mount.reason()));
        QFile used(volume + "/used");
        QVERIFY(used.open(QIODevice::WriteOnly));
        const QByteArray mib(1 << 20, 'x');
        for (int i = 0; i < usedMiB; ++i) QCOMPARE(used.write(mib), mib.size());
        // Closing flushes what QFile still buffers, so the volume has all of it before its free
        // space is read.
        used.close();
        QCOMPARE(QString::fromStdString(zoru::detail::AvailableDisk(volume.toLocal8Bit().constData())), text);
    }

    // Type 1 is expected just for an Ethernet interface that is up, is not loopback and has an
    // IPv4 broadcast address; the other rows give 2.
    void networkType_data() {
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QString>("broadcast");
        QTest::addColumn<int>("type");
        QTest::newRow("wired ipv4") << true << true << false << "192.168.1.255" << 1;
        QTest::newRow("wi-fi only") << false << true << false << "192.168.1.255" << 2;
        // The broadcast text alone makes the difference: the IPv4 address is still listed, but
        // without a broadcast address it does not count.
        QTest::newRow("wired ipv6 only") << true << true << false << "" << 2;
        QTest::newRow("wired but down") << true << false << false << "192.168.1.255" << 2;
        QTest::newRow("loopback") << true << true << true << "127.255.255.255" << 2;
    }
    void networkType() {
        QFETCH(bool, ethernet);
        QFETCH(bool, up);
        QFETCH(bool, loopback);
        QFETCH(QString, broadcast);
        QFETCH(int, type);
        zoru::detail::InterfaceFacts facts;
        facts.up = up;
        facts.running = up;
        facts.loopback = loopback;
        facts.ethernet = ethernet;
        // The IPv6 entry comes first and has no broadcast address, so the code must look past it
        // to the next one.
        facts.addresses.push_back({"fe80::1", "ffff:ffff:ffff:ffff::", ""});
        facts.addresses.push_back({"192.168.1.2", "255.255.255.0", broadcast.toStdString()});
        zoru::detail::InterfaceFacts wifi;  // another interface never makes it wired
        wifi.up = wifi.running = true;
        wifi.addresses.push_back({"10.0.0.2", "255.0.0.0", "10.255.255.255"});
        // The usable wireless interface is listed first, so the search must not stop there.
        QCOMPARE(zoru::detail::NetworkType({wifi, facts}), type);
    }

    void pageCountsThatHang() {
        WriteMacTools();
        const QString pid_file = Isolation::root() + "/vm_stat.pid";
        // Replaces the working vm_stat that WriteMacTools has just written; the other tools still
        // answer.
        WriteTool("vm_stat", QString("sleep 30 & echo $! > '%1'; wait").arg(pid_file));
        zoru::SystemInfo info;
        const auto start = std::chrono::steady_clock::now();
        zoru::detail::FillFromMacTools(info, 300ms);
        QVERIFY(std::chrono::steady_clock::now() - start < 10s);
        QVERIFY(Gone(pid_file));
        // Wired and compressed pages count as 0: (400000 - 50000) * 16 KiB = 5.34 GiB.
        QCOMPARE(info.available_memory, "10.66/16.00");
        // A tool that hangs costs only its own figures; the values from the other tools are still
        // filled in.
        QCOMPARE(info.device_id, "C02XG0FDH7JY");
        TakeCalls();
    }

    void missingTools() {
        // Removes just the fixture scripts; the rest of PATH is still searched.
        for (const char* tool : {"system_profiler", "sysctl", "vm_stat"}) QFile::remove(Bin() + "/" + tool);
        zoru::SystemInfo info;
        zoru::detail::FillFromMacTools(info, 2s);
        QCOMPARE(info.device_id, "");
        QCOMPARE(info.available_memory, "");  // no total: nothing to show
        QCOMPARE(info.display_card, "");
        // The version does not come from a tool, so it is there even when nothing else is.
        QCOMPARE(info.version, "1.7.0.0");
    }

    // The record is filled once per process, so this case owns the first GetSystemInfo call.
    void filledOnceFromMacTools() {
        WriteMacTools();
        // Drops runs left by earlier cases, including one that failed before its own TakeCalls;
        // the exact list below would otherwise not match.
        TakeCalls();
        zoru::detail::SetFillForTest(&FillFromFixtures);
        // Figures the test knows: a volume of 3 GiB, a network with only a loopback that is down.
        const QString volume = Isolation::root() + "/record-volume";
        TmpfsMount mount(volume, "3g");
        const QByteArray volume_path = volume.toLocal8Bit();
        // The setter gets a bare pointer, so volume_path is a named variable that outlives the
        // threads. Volume and network are set before the threads start, as any of them may do the
        // fill.
        if (mount.ok()) zoru::detail::SetVolumeForTest(volume_path.constData());
        const QString no_network = PrivateNetwork();
        // The vector has its full size from the start and each thread writes its own element, so
        // no lock is needed; the results are read after the joins.
        std::vector<const zoru::SystemInfo*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = zoru::GetSystemInfo(); });
        for (auto& thread : threads) thread.join();
        zoru::detail::SetVolumeForTest(nullptr);
        const zoru::SystemInfo* info = seen.front();
        // The same address for all threads: they share one record rather than getting copies.
        for (const auto* other : seen) QCOMPARE(other, info);
        QCOMPARE(g_fills.load(), 1);

        // Sorted because the order in which the tools run is not part of the requirement, only
        // which ones and how often.
        QStringList calls = TakeCalls();
        calls.sort();
        QCOMPARE(calls,
                 QStringList(
                     {"sysctl -n hw.memsize", "sysctl -n hw.pagesize", "sysctl -n machdep.cpu.brand_string",
                      "sysctl -n vm.page_pageable_internal_count", "sysctl -n vm.page_purgeable_count",
                      "system_profiler SPDisplaysDataType", "system_profiler SPHardwareDataType",
                      "system_profiler SPSoftwareDataType", "vm_stat ", "vm_stat "}));

        QVERIFY(info->filled);
        QCOMPARE(info->device_id, "C02XG0FDH7JY");
        QCOMPARE(info->cs_product_uuid, "C02XG0FDH7JY");
        QCOMPARE(info->brand, "MacBookPro");
        QCOMPARE(info->model, "MacBookPro18,3");
        QCOMPARE(info->os_version, "macOS13.4(22F66)");
        // The processor name keeps its spaces, unlike the brand, model and system version above.
        QCOMPARE(info->cpu, "Apple M1 Pro");
        QCOMPARE(info->display_card, "AMD Radeon Pro 5500M");
        // 16.00 GiB in total less the 6.53 GiB worked out beside the canned vm_stat text.
        QCOMPARE(info->available_memory, "9.47/16.00");
        QCOMPARE(info->version, "1.7.0.0");
        QCOMPARE(info->mainboard_name, "");
        QCOMPARE(QString::fromStdString(info->cpu_arch), QSysInfo::currentCpuArchitecture());
        QVERIFY(!info->screen_size.isValid());  // no GUI application here

        // A later call returns the same record and starts no program.
        QCOMPARE(zoru::GetSystemInfo(), info);
        QCOMPARE(TakeCalls(), QStringList());
        QCOMPARE(g_fills.load(), 1);

        // The skips come last, so a machine that cannot mount or make a network still checks all
        // the fields above.
        if (!mount.ok()) QSKIP(qPrintable(mount.reason()));
        QCOMPARE(info->available_disk, "3/3");
        if (!no_network.isEmpty()) QSKIP(qPrintable(no_network));
        QCOMPARE(info->network_type, 2);
    }

    // A run that finds no id is not kept: the next call asks again; an id once found is kept.
    void deviceIdKeptOnceFound() {
        // Static, because a lambda without captures can use it. The first run returns an empty
        // text; the second raises the count to 2 and returns "ID-2". The third request must not
        // run it again, so the count stays at 2.
        static std::atomic<int> runs{0};
        zoru::detail::SetDeviceIdForTest(
            [] { return std::string(runs++ == 0 ? "" : "ID-" + std::to_string(runs)); });
        QCOMPARE(zoru::GetDeviceId(), "");
        QCOMPARE(zoru::GetDeviceId(), "ID-2");
        QCOMPARE(zoru::GetDeviceId(), "ID-2");
        QCOMPARE(runs.load(), 2);
        zoru::detail::SetDeviceIdForTest(nullptr);
    }

    // The length goes both ways: the caller gives the buffer's size, and a refused call leaves the
    // needed size there, with the closing zero counted. A caller can thus ask twice, as done here.
    void macAddressBuffer() {
        const std::string id = zoru::GetDeviceId();
        QVERIFY(!id.empty());
        char buffer[128];
        std::memset(buffer, '#', sizeof buffer);
        unsigned int length = static_cast<unsigned int>(id.size());  // one short of the zero
        QVERIFY(!zoru::GetMacAddress(buffer, &length));
        QCOMPARE(length, id.size() + 1);
        // The filler is still in place, so the refused call wrote nothing into the buffer.
        QCOMPARE(buffer[0], '#');
        QVERIFY(zoru::GetMacAddress(buffer, &length));
        QCOMPARE(std::string(buffer), id);
        // The length is now large enough, so the missing buffer alone causes the refusal.
        QVERIFY(!zoru::GetMacAddress(nullptr, &length));
    }
};

NUBILO_TEST_GUILESS_MAIN(TestSysInfo)
#include "tst_sysinfo.moc"
