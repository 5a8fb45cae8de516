// The launcher from the bundle hands a web address to the desktop's opener (a fake that, as an
// opener starting the browser does, leaves a lasting child): the opener gets the launcher's
// standard streams only, so once the launcher has ended its web engine's debugging port is free
// again, while the "browser" still runs.
#include "devtools_client.h"
#include "fake_opener.h"
#include "isolation.h"
#include "portslock.h"
#include "session_service.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"

#include "hosts.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>

#include <memory>

using nubilo::test::WaitUntil;

// Has the launcher's store page open a loopback address through the page's bridge, then checks
// which descriptors the opener received and whether the launcher's debugging port can be bound
// again. The session service and the fake opener are set up before the launcher starts, which
// happens in the test function itself. launcher_port_ ties the two halves together: it first leads
// to the store page, and is bound by the test once the launcher has ended.
class TestOpenerPorts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openerHoldsNoPortOfTheLauncher();

private:
    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QProcess launcher_;
    quint16 launcher_port_ = 0;
};

void TestOpenerPorts::initTestCase() {
    quint16 player_port = 0;
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, {}, launcher_port_, player_port));
    QVERIFY(nubilo::test::InstallFakeOpener(NUBILO_FAKE_OPENER));
}

void TestOpenerPorts::cleanupTestCase() {
    // Still running only when a check returned early, since the test function otherwise ends the
    // launcher itself.
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.kill();
        launcher_.waitForFinished(10000);
    }
    nubilo::test::EndOpenerChildren();
    nubilo::test::StopSessionService(ports_lock_, standin_,
                                     qEnvironmentVariable("NUBILO_BUILD_DIR") + "/e2e/opener");
}

void TestOpenerPorts::openerHoldsNoPortOfTheLauncher() {
    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");

    const auto store_target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
        "store page on the launcher's debugging port");
    QVERIFY(store_target);
    nubilo::test::DevToolsClient store;
    QVERIFY2(store.Connect(*store_target), "store page's debugging socket");
    // The page can be reachable before its script has defined nubiloCall, and the call below would
    // then throw.
    QVERIFY(WaitUntil(
        "the store page's bridge",
        [&] { return store.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true); },
        60000));
    const QString address = QString("http://127.0.0.1:%1/opened").arg(zoru::kTestWebPort);
    nubilo::test::EvaluateOrFail(store, "the page's open_url",
                                 QString("window.nubiloCall('open_url', '%1').then(() => true)").arg(address),
                                 10000, true);
    QVERIFY(WaitUntil(
        "the opener's run recorded", [] { return !nubilo::test::OpenerRuns().isEmpty(); }, 20000));
    const nubilo::test::OpenerRun run = nubilo::test::OpenerRuns().first();
    QCOMPARE(run.args, QStringList{address});
    // Standard input, output and error. An inherited socket would add a further number, such as 3,
    // and fail the comparison.
    QCOMPARE(run.descriptors, (QList<int>{0, 1, 2}));

    launcher_.terminate();
    QVERIFY(nubilo::test::WaitOn(
        &launcher_, &QProcess::finished, [&] { return launcher_.state() == QProcess::NotRunning; }, 30000));
    // Were the child gone, its inherited descriptors would have closed with it, and the bind below
    // would prove nothing.
    QVERIFY(nubilo::test::ProcessRuns(run.child));
    QTcpServer after;
    // A listening socket stays open until its last inherited copy is closed, so a copy in the
    // child would make this fail with the address in use.
    QVERIFY2(after.listen(QHostAddress::LocalHost, launcher_port_), qPrintable(after.errorString()));
}

NUBILO_TEST_MAIN(TestOpenerPorts)
#include "tst_opener_ports.moc"
