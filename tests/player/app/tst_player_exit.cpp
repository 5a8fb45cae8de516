// The player's end while the service fails: requests still in flight get their bounded time, are
// then stopped and waited for, deliver nothing after the end, and the process never crashes.
#include "fake_tool.h"
#include "isolation.h"
#include "standin.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <memory>

#include <csignal>

namespace {

using nubilo::standin::Reply;

constexpr const char* kPath = "/exit/stat";

struct Run {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exit_code = -1;
    QStringList lines;
    qint64 elapsed_ms = 0;
};

Run Execute(const QString& url, int timeout_s, int retries, const QMap<QString, QString>& extra = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
    env.insert("NUBILO_EXIT_URL", url);
    env.insert("NUBILO_EXIT_TIMEOUT", QString::number(timeout_s));
    env.insert("NUBILO_EXIT_RETRIES", QString::number(retries));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(NUBILO_PLAYER_EXIT_CHILD, {});
    Run run;
    if (!process.waitForStarted(10000)) return run;
    run.finished = nubilo::test::WaitOn(
        &process, &QProcess::finished, [&] { return process.state() == QProcess::NotRunning; }, 20000);
    run.elapsed_ms = clock.elapsed();
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitStatus();
    run.exit_code = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// A port where nothing listens any more.
quint16 ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}  // namespace

class TestPlayerExit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void serviceGone_data();
    void serviceGone();
    void lastWordsArriveWhenServiceAnswersInTime();
    void helperToolEndsWithPlayer_data();
    void helperToolEndsWithPlayer();

private:
    std::unique_ptr<nubilo::standin::StandIn> standin_;
};

void TestPlayerExit::initTestCase() {
    QVERIFY(QFile::exists(NUBILO_PLAYER_EXIT_CHILD));
    standin_ = std::make_unique<nubilo::standin::StandIn>(nubilo::standin::StandIn::Empty{});
    standin_->AddRoute("", kPath, [](const auto&) { return nubilo::standin::Envelope(QJsonValue()); });
    QVERIFY(standin_->Listen() != 0);
}

void TestPlayerExit::init() {
    standin_->ClearScripts();
    standin_->ClearRequests();
}

void TestPlayerExit::serviceGone_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("timeout_s");
    QTest::addColumn<int>("runs");
    // Retrying against a closed port is the common case of a missing service: many runs, each quick.
    QTest::newRow("closed port") << "closed" << 10 << 20;
    QTest::newRow("reset") << "reset" << 10 << 5;
    QTest::newRow("never answered, own limit within the grace") << "hang" << 1 << 3;
    QTest::newRow("never answered, stopped after the grace") << "hang" << 30 << 2;
}

void TestPlayerExit::serviceGone() {
    QFETCH(QString, fault);
    QFETCH(int, timeout_s);
    QFETCH(int, runs);
    QString url = standin_->BaseUrl() + kPath;
    Reply reply;
    if (fault == "closed") url = QString("http://127.0.0.1:%1%2").arg(ClosedPort()).arg(kPath);
    if (fault == "reset") reply.framing = Reply::Framing::Reset;
    if (fault == "hang") reply.framing = Reply::Framing::Hang;
    standin_->Script(kPath, reply, -1);
    for (int i = 0; i < runs; ++i) {
        const Run run = Execute(url, timeout_s, 3);
        QVERIFY2(run.finished, qPrintable(QString("run %1 did not end").arg(i)));
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(run.lines.endsWith("ended"), qPrintable(run.lines.join(" | ")));
        // Nothing is handed over once the loop has returned.
        QCOMPARE(run.lines.mid(run.lines.indexOf("loop")), QStringList({"loop", "ended"}));
    }
}

// A request that needs its retry to get through still gets it while the process ends.
void TestPlayerExit::lastWordsArriveWhenServiceAnswersInTime() {
    Reply failure;
    failure.status = 500;
    standin_->Script(kPath, failure, 1);
    const Run run = Execute(standin_->BaseUrl() + kPath, 10, 1);
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 0);
    // Four requests, each failing once at most, then answered.
    QCOMPARE(standin_->Requests(kPath).size(), 5);
}

void TestPlayerExit::helperToolEndsWithPlayer_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("signal_number");  // 0: the loop ends and main returns
    QTest::addColumn<bool>("child_ends");    // what the tool started ends too
    QTest::newRow("main returns") << "1" << 0 << true;
    QTest::newRow("main returns, the tool started a child") << "family" << 0 << true;
    QTest::newRow("SIGTERM") << "family" << SIGTERM << true;
    QTest::newRow("SIGINT") << "family" << SIGINT << true;
    QTest::newRow("SIGSEGV") << "family" << SIGSEGV << true;
    QTest::newRow("SIGABRT") << "family" << SIGABRT << true;
    // Nothing of the program runs: the system ends the tool, but not what the tool started.
    QTest::newRow("SIGKILL") << "family" << SIGKILL << false;
}

// A helper tool still running when the player ends is ended with it, and so is what it started,
// also when a fatal signal ends the player.
void TestPlayerExit::helperToolEndsWithPlayer() {
    QFETCH(QString, tool);
    QFETCH(int, signal_number);
    QFETCH(bool, child_ends);
    QVERIFY(nubilo::test::InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
    QMap<QString, QString> env{{"NUBILO_EXIT_TOOL", tool}};
    if (signal_number) env["NUBILO_EXIT_SIGNAL"] = QString::number(signal_number);
    const Run run = Execute(standin_->BaseUrl() + kPath, 10, 0, env);
    QVERIFY(run.finished);
    QCOMPARE(run.status, signal_number ? QProcess::CrashExit : QProcess::NormalExit);
    if (!signal_number) QCOMPARE(run.exit_code, 0);
    const QStringList lines = run.lines.filter(QRegularExpression("^tool \\d+$"));
    QCOMPARE(lines.size(), 1);
    QList<pid_t> family{static_cast<pid_t>(lines.first().mid(5).toInt())};
    if (tool == "family") {
        family = nubilo::test::HelperToolFamily();
        QCOMPARE(family.size(), 2);
        QCOMPARE(QString::number(family[0]), lines.first().mid(5));
    }
    // The system's end of the tool comes a moment after the player's.
    QVERIFY(nubilo::test::WaitUntil([&] { return !nubilo::test::ProcessRuns(family[0]); }, 20000));
    // A SIGKILL sent to the group takes effect when each process next runs, which on a busy machine
    // can come a moment after the tool's.
    const bool child_runs =
        family.size() == 2 &&
        !(child_ends &&
          nubilo::test::WaitUntil([&] { return !nubilo::test::ProcessRuns(family[1]); }, 3000)) &&
        nubilo::test::ProcessRuns(family[1]);
    for (const pid_t pid : family)
        if (nubilo::test::ProcessRuns(pid)) ::kill(pid, SIGKILL);
    if (family.size() == 2 && child_ends) QVERIFY(!child_runs);
}

NUBILO_TEST_GUILESS_MAIN(TestPlayerExit)
#include "tst_player_exit.moc"
