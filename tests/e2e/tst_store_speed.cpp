// The store page's 网络测速 on the launcher from the bundle: a test whose bandwidth file gives no
// byte reads 测速未完成 and is reported to no one; one that received bytes until the limit reads
// as a measurement and is reported.
#include "devtools_client.h"
#include "isolation.h"
#include "portslock.h"
#include "routes.h"
#include "session_service.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"

#include "hosts.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>

#include <memory>

using nubilo::test::WaitUntil;

namespace {

// Pictures of the display in e2e/speed of the build folder, once the page drew its last change.
void Screenshot(nubilo::test::DevToolsClient& page, const QString& name) {
    // The first callback still runs ahead of its frame's paint. The second comes one frame later,
    // when the page's last change has been drawn and the grab can show it.
    page.Evaluate(
        "new Promise(function (done) { requestAnimationFrame(function () {"
        " requestAnimationFrame(function () { done(true); }); }); })");
    const QString folder = qEnvironmentVariable("NUBILO_BUILD_DIR") + "/e2e/speed";
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name + ".png");
}

}  // namespace

class TestStoreSpeed : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingReceivedIsNoMeasurement();

private:
    // Presses 网络测速 and gives the line the page shows once the result came.
    QString PressAndRead(const QString& step);

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QProcess launcher_;
    // Stays 0 until StartSessionService fills it in, so the wait for the store page has to come
    // after that call.
    quint16 launcher_port_ = 0;
    nubilo::test::DevToolsClient store_;
};

void TestStoreSpeed::initTestCase() {
    // Needed only for the call: this test drives the store page and never the player.
    quint16 player_port = 0;
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, {}, launcher_port_, player_port));
    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    const auto target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
        "store page on the launcher's debugging port", 60000);
    QVERIFY(target);
    QVERIFY2(store_.Connect(*target), "store page's debugging socket");
    QVERIFY(WaitUntil(
        "the speed test's button shown",
        [&] {
            return store_.Evaluate("!document.querySelector('.store-speed').hidden").value ==
                   QJsonValue(true);
        },
        60000));
}

void TestStoreSpeed::cleanupTestCase() {
    store_.Disconnect();
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!launcher_.waitForFinished(10000)) launcher_.kill();
        // After a kill this waits for the process to be really gone; after a normal end it returns
        // at once.
        launcher_.waitForFinished(5000);
    }
    nubilo::test::StopSessionService(ports_lock_, standin_,
                                     qEnvironmentVariable("NUBILO_BUILD_DIR") + "/e2e/speed");
}

QString TestStoreSpeed::PressAndRead(const QString& step) {
    nubilo::test::EvaluateOrFail(store_, step, "document.getElementById('store-speed-button').click(); true",
                                 15000, true);
    QString line;
    WaitUntil(
        step + ": the result shown",
        [&] {
            // A disabled button means the test is still running and reads as empty. Two presses in
            // a row can end in the same text, so the text alone could not tell a new result from
            // the old one. On a timeout the line stays empty and the caller's comparison fails.
            const QJsonValue shown =
                store_
                    .Evaluate(
                        "(function () { var b = document.getElementById('store-speed-button');"
                        " return b.disabled ? '' : "
                        "document.getElementById('store-speed-result').textContent; })()")
                    .value;
            line = shown.toString();
            return !line.isEmpty();
        },
        30000);
    return line;
}

void TestStoreSpeed::nothingReceivedIsNoMeasurement() {
    nubilo::standin::Reply empty;
    empty.content_type = "application/octet-stream";
    standin_->Script(nubilo::standin::kBandwidthFilePath, empty);
    const QString nothing = PressAndRead("press 网络测速 against an empty file");
    Screenshot(store_, "01-empty-file");
    QCOMPARE(nothing, QString("测速未完成 · 带宽 0 Mbps · 延迟 -1 ms · 丢包 100%"));

    nubilo::standin::Reply error;
    error.status = 500;
    error.body = "server error";
    standin_->Script(nubilo::standin::kBandwidthFilePath, error);
    QCOMPARE(PressAndRead("press 网络测速 against an error"),
             QString("测速未完成 · 带宽 0 Mbps · 延迟 -1 ms · 丢包 100%"));

    const QString measured = PressAndRead("press 网络测速 against the whole file");
    Screenshot(store_, "02-measured");
    // The speed differs from machine to machine, so only the form is checked: no 测速未完成 in front,
    // and a delay other than the -1 ms of a failed test.
    QVERIFY2(measured.startsWith("带宽 ") && !measured.contains("-1 ms"), qPrintable(measured));
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kSpeedUploadPath));
    // One request for each press: the empty file, the error and the whole file.
    QCOMPARE(standin_->Requests(nubilo::standin::kBandwidthFilePath).size(), 3);
    // The failed tests' reports would have come seconds before this one.
    QCOMPARE(standin_->Requests(nubilo::standin::kSpeedUploadPath).size(), 1);
}

NUBILO_TEST_MAIN(TestStoreSpeed)
#include "tst_store_speed.moc"
