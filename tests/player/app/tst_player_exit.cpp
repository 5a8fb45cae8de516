// The player's end while the service fails: requests still in flight get their bounded time, are
// then stopped and waited for, deliver nothing after the end, and the process never crashes.
#include "fake_tool.h"
#include "isolation.h"
#include "standin.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>

#include <functional>
#include <memory>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

Run Execute(const QString& url, int timeout_s, int retries, const QMap<QString, QString>& extra = {},
            const std::function<void(QProcess&)>& started = {}) {
    QProcess process;
    // The signals that dump core would write one large file per row.
    process.setChildProcessModifier([] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    });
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
    if (!process.waitForStarted(60000)) return run;
    if (started) started(process);
    // A run ends within seconds (the requests' grace is 3 s); a busy machine may take many more.
    run.finished = nubilo::test::WaitOn(
        &process, &QProcess::finished, [&] { return process.state() == QProcess::NotRunning; }, 120000);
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

// The signals a program may handle whose default ends a process, as the system says: each is
// raised in a child of its own at its default.
QList<int> EndingSignals() {
    QList<int> ending;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGKILL) continue;
        const pid_t child = ::fork();
        if (child == 0) {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            // The C library keeps a few real-time signals for itself.
            if (::sigaction(signal_number, &action, nullptr) != 0) ::_exit(3);
            sigset_t all;
            sigfillset(&all);
            ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
            ::raise(signal_number);
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child) continue;
        if (WIFSTOPPED(status)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            continue;
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) == signal_number) ending << signal_number;
    }
    return ending;
}

QString SignalName(int signal_number) {
#if defined(__GLIBC__)
    if (const char* name = ::sigabbrev_np(signal_number)) return QString("SIG%1").arg(name);
#endif
    return QString("signal %1").arg(signal_number);
}

// A display of its own, for a program whose display connection a test breaks.
class OwnDisplay {
public:
    OwnDisplay() {
        server_.setProgram("Xvfb");
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        server_.start();
        if (!server_.waitForStarted(10000)) return;
        nubilo::test::WaitUntil(
            "the display's number",
            [&] {
                number_ = QString::fromLatin1(server_.readAllStandardOutput()).trimmed();
                return !number_.isEmpty() || server_.state() == QProcess::NotRunning;
            },
            30000);
    }
    ~OwnDisplay() { End(); }
    QString Name() const { return number_.isEmpty() ? QString() : ":" + number_; }
    void End() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(10000);
    }

private:
    QProcess server_;
    QString number_;
};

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
    void helperToolEndsWhenTheDisplayGoes();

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
    // Every signal whose default the system has end a process, as the system says (SIGTERM, SIGINT,
    // SIGSEGV and SIGABRT among them).
    for (const int signal_number : EndingSignals())
        QTest::newRow(qPrintable(SignalName(signal_number))) << "family" << signal_number << true;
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
    // A signal the program ignores is no road out: its loop ends as without it.
    const bool ignored = run.lines.contains(QString("ignored %1").arg(signal_number));
    QCOMPARE(run.status, signal_number && !ignored ? QProcess::CrashExit : QProcess::NormalExit);
    if (!signal_number || ignored) QCOMPARE(run.exit_code, 0);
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
    // can come many seconds after the tool's.
    const bool child_runs =
        family.size() == 2 &&
        !(child_ends &&
          nubilo::test::WaitUntil([&] { return !nubilo::test::ProcessRuns(family[1]); }, 30000)) &&
        nubilo::test::ProcessRuns(family[1]);
    for (const pid_t pid : family)
        if (nubilo::test::ProcessRuns(pid)) ::kill(pid, SIGKILL);
    if (family.size() == 2 && child_ends) QVERIFY(!child_runs);
}

// The display connection's loss ends the program through exit(), past the application object's
// end: the tool and what it started end too.
void TestPlayerExit::helperToolEndsWhenTheDisplayGoes() {
    OwnDisplay display;
    QVERIFY2(!display.Name().isEmpty(), "Xvfb with -displayfd");
    QVERIFY(nubilo::test::InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
    const QMap<QString, QString> env{{"NUBILO_EXIT_TOOL", "family"},
                                     {"NUBILO_EXIT_DISPLAY", "1"},
                                     {"DISPLAY", display.Name()},
                                     {"QT_QPA_PLATFORM", "xcb"}};
    QList<pid_t> family;
    const Run run = Execute(standin_->BaseUrl() + kPath, 10, 0, env, [&](QProcess& process) {
        // Once the tool and its child run, the display goes.
        const bool running = nubilo::test::WaitUntil(
            "the tool's family",
            [&] {
                process.setReadChannel(QProcess::StandardError);
                return process.state() == QProcess::NotRunning || process.peek(1 << 16).contains("window\n");
            },
            30000);
        family = nubilo::test::HelperToolFamily();
        if (running) display.End();
    });
    const auto end_family = qScopeGuard([&] {
        for (const pid_t pid : family)
            if (nubilo::test::ProcessRuns(pid)) ::kill(pid, SIGKILL);
    });
    QVERIFY2(run.finished, qPrintable(run.lines.join(" | ")));
    QCOMPARE(family.size(), 2);
    QCOMPARE(run.status, QProcess::NormalExit);
    QCOMPARE(run.exit_code, 1);
    QVERIFY(!run.lines.contains("loop"));
    for (const pid_t pid : family)
        QVERIFY2(
            nubilo::test::WaitUntil(
                QString("process %1 ended").arg(pid), [&] { return !nubilo::test::ProcessRuns(pid); }, 30000),
            qPrintable(QString::number(pid)));
}

NUBILO_TEST_GUILESS_MAIN(TestPlayerExit)
#include "tst_player_exit.moc"
