// The test helpers' waits: a step that never finishes fails at its deadline with its name instead
// of hanging, and a wait keeps the GUI thread's event loop running.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>

#include "isolation.h"
#include "standin.h"
#include "wait.h"

using namespace nubilo::test;

class TestWait : public QObject {
    Q_OBJECT

private slots:
    void stuckStepsFailByName_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("page") << "pageNeverLoads"
                              << "load of http://127.0.0.1:";
        QTest::newRow("script") << "scriptNeverAnswers"
                                << "script window.stuckPageAnswer = 2: not done within 500 ms";
        QTest::newRow("request")
            << "requestNeverComes"
            << "'standin.WaitForRequestsInLoop(1, 500, \"/never/asked\")' returned FALSE";
        QTest::newRow("condition") << "conditionNeverHolds"
                                   << "the named step: not done within 500 ms";
        QTest::newRow("comparison") << "comparisonNeverHolds"
                                    << "Compared values are not the same";
    }
    void stuckStepsFailByName() {
        QFETCH(QString, function);
        QFETCH(QString, message);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        run.start(NUBILO_WAIT_FAILURES, {function});
        QVERIFY(run.waitForStarted());
        // Each case ends within seconds; a hang would run into this deadline.
        QSignalSpy finished(&run, &QProcess::finished);
        QVERIFY(WaitSignal("run of " + function, finished, 1, 60000));
        const QString output = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitCode() != 0, qPrintable(output));
        const QString failure = "FAIL!  : WaitFailures::" + function + "() ";
        QVERIFY2(output.contains(failure + message), qPrintable(output));
        qInfo("%s failed after %lld ms", qPrintable(function), clock.elapsed());
    }

    // While the test waits for the stand-in, its own timers still run: here a timer sends the request.
    void requestWaitKeepsTheLoopRunning() {
        nubilo::standin::StandIn standin;
        QVERIFY(standin.Listen());
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply;
        QObject scope;  // declared after what the timer uses, so it goes first
        QTimer::singleShot(
            50, &scope, [&] { reply.reset(manager.get(QNetworkRequest(QUrl(standin.BaseUrl() + "/later")))); });
        QVERIFY(standin.WaitForRequestsInLoop(1, 10000, "/later"));
        QVERIFY(reply);
    }
};

NUBILO_TEST_MAIN(TestWait)
#include "tst_wait.moc"
