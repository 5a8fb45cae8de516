// What each kind of child of the programs receives: its standard streams and nothing else, also
// of the descriptors a library made without close-on-exec (here a listening socket, as the web
// engine's debugging listener is). Each kind is started by its own road: the pages' open_url
// (the desktop's opener, which leaves a browser running), a detached program (the repair and
// update programs), the log archiver and the speed test's ping.
#include "child_process.h"
#include "fake_opener.h"
#include "generalchannel.h"
#include "isolation.h"
#include "log.h"
#include "speedtest.h"
#include "wait.h"
#include "web_helpers.h"

#include "../common/log_lines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <unistd.h>

namespace {

// What a process's descriptors name, as /proc shows them.
QStringList DescriptorLinks(pid_t pid) {
    QStringList links;
    const QString folder = QString("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot))
        links << QFile::symLinkTarget(folder + "/" + fd).section('/', -1);
    return links;
}

}  // namespace

class TestChildDescriptors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fakeChildren_data();
    void fakeChildren();
    void speedTestPing();
    void noOpenerLinesBounded();

private:
    std::unique_ptr<nubilo::test::ForeignListener> foreign_;
};

void TestChildDescriptors::initTestCase() {
    // The log archiver works in the current folder.
    QVERIFY(QDir().mkpath(nubilo::test::DataDir()));
    QVERIFY(QDir::setCurrent(nubilo::test::DataDir()));
    zoru::Init("shop.log");
    foreign_ = std::make_unique<nubilo::test::ForeignListener>();
    QVERIFY(foreign_->fd() > 2);
    QVERIFY(nubilo::test::InstallFakeOpener(NUBILO_FAKE_OPENER, {"xdg-open", "7zr.exe", "repair"}));
}

void TestChildDescriptors::cleanup() {
    nubilo::test::EndOpenerChildren();
    QFile::remove(nubilo::test::FakeOpenerRecord());
}

void TestChildDescriptors::fakeChildren_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("program");
    QTest::newRow("the pages' open_url") << "open_url"
                                         << "xdg-open";
    QTest::newRow("a native link") << "link"
                                   << "xdg-open";
    QTest::newRow("a detached program") << "detached"
                                        << "repair";
    QTest::newRow("the log archiver") << "archive"
                                      << "7zr.exe";
}

void TestChildDescriptors::fakeChildren() {
    QFETCH(QString, kind);
    QFETCH(QString, program);
    std::unique_ptr<nubilo::test::Window> window;
    if (kind == "open_url") {
        window = std::make_unique<nubilo::test::Window>();
        window->channel()->open_url("http://127.0.0.1:1/page?a=1");
    } else if (kind == "link") {
        QVERIFY(zoru::OpenWebAddress(QUrl("https://127.0.0.1:1/x")));
    } else if (kind == "detached") {
        QVERIFY(zoru::StartDetached(nubilo::test::FakeOpenerFolder() + "/repair", {"job"}).isEmpty());
    } else {
        QVERIFY(QDir().mkpath("logs-to-pack"));
        std::string archive;
        QVERIFY(zoru::detail::PackLogWithin("logs-to-pack", archive, std::chrono::seconds(60)));
    }
    QVERIFY(nubilo::test::WaitUntil(
        program + " recorded", [] { return !nubilo::test::OpenerRuns().isEmpty(); }, 20000));
    const QList<nubilo::test::OpenerRun> runs = nubilo::test::OpenerRuns();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().name, program);
    QCOMPARE(runs.first().descriptors, (QList<int>{0, 1, 2}));
}

// The system's ping, by its fixed path: none of its descriptors is one of the program's.
void TestChildDescriptors::speedTestPing() {
    int rtt = -1;
    double loss = 1.0;
    std::thread ping([&] { DL_Ping("127.0.0.1", rtt, loss, 5); });
    const auto join = qScopeGuard([&] { ping.join(); });
    QList<pid_t> children;
    QVERIFY(nubilo::test::WaitUntil(
        "ping running",
        [&] { return !(children = nubilo::test::ChildrenNamed(::getpid(), "ping")).isEmpty(); }, 20000));
    const QStringList links = DescriptorLinks(children.first());
    QVERIFY2(links.size() >= 3, qPrintable(links.join(' ')));
    QVERIFY2(!links.contains(foreign_->Link()), qPrintable(links.join(' ')));
}

// Without an opener each address handed over fails with a line: the lines share the pages'
// budget, so links in a loop cannot fill the log.
void TestChildDescriptors::noOpenerLinesBounded() {
    zoru::detail::ResetLineBudgets();
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    constexpr int kCalls = 500;
    const int before = nubilo::test::LogLines("shop").filter("打开链接失败").size();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCalls; ++i)
        QVERIFY(!zoru::OpenWebAddress(QUrl(QString("https://127.0.0.1:1/%1").arg(i))));
    const qint64 seconds = timer.elapsed() / 1000 + 1;
    const int written = nubilo::test::LogLines("shop").filter("打开链接失败").size() - before;
    QVERIFY2(written >= 1 && written <= zoru::kPageLinesPerSecond * seconds,
             qPrintable(QString("%1 lines in %2 s").arg(written).arg(seconds)));
}

NUBILO_TEST_MAIN(TestChildDescriptors)
#include "tst_child_descriptors.moc"
