// The launcher program as a whole: start-up order, folders, cache clean-up, the web engine's
// remote debugging, the names it shows, its end by the queue's "quit" and the repair program that
// outlives it, the user's token kept out of its log and standard error, seen from outside through
// its log, its standard error, its ports, its windows and its exit.
#include "config.h"
#include "devtools_client.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "portslock.h"
#include "routes.h"
#include "secret_forms.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"

#include "../common/log_lines.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>

#include <unistd.h>

using nubilo::test::secrets::Encodings;
using nubilo::test::secrets::PackedLines;
using nubilo::test::secrets::SecretLeak;

class TestLauncherStart : public QObject {
    Q_OBJECT

private slots:
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase();
    void cleanupTestCase();
    void startsInOrder();
    void inheritedDebugPortStays();
    void openDataFolderIsTightened();
    void netCafeEdition();
    void quitFromTheQueue();
    void repairOutlivesTheLauncher_data();
    void repairOutlivesTheLauncher();
    void tokenNeverWritten();
    void fullDayFile_data();
    void fullDayFile();

private:
    // Starts the launcher (or `program`, a copy of it) and waits until its store page has loaded.
    bool Start(QProcess& process, const QStringList& args, const QProcessEnvironment& env,
               const QString& program = {});
    QString Launcher() const;
    nubilo::test::PortsLock ports_;  // the fixed test ports, machine-wide
};

namespace {

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool DebuggerAnswers(quint16 port) {
    QNetworkAccessManager manager;
    QNetworkReply* reply =
        manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/version").arg(port))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !nubilo::test::WaitSignal("answer of the page debugger", finished))
        reply->abort();
    const bool ok = reply->error() == QNetworkReply::NoError && reply->readAll().contains("Browser");
    delete reply;
    return ok;
}

// The title the window system shows for the program's main window (xdotool, scripts/install-deps).
QString WindowName(qint64 pid, const QString& title) {
    QProcess search;
    search.start("xdotool", {"search", "--all", "--pid", QString::number(pid), "--name", title});
    if (!search.waitForFinished(10000)) return {};
    const QByteArray window = search.readAllStandardOutput().split('\n').value(0).trimmed();
    if (window.isEmpty()) return {};
    QProcess name;
    name.start("xdotool", {"getwindowname", QString::fromLatin1(window)});
    if (!name.waitForFinished(10000)) return {};
    return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
}

// Running, not a zombie left for its parent or for init.
bool Alive(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line[state] != 'Z' && line[state] != 'X';
}

QString JsArray(const QStringList& lines) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact));
}

// Sends "quit" to the launcher's queue; whether the launcher then ended with 0.
bool QuitFromQueue(QProcess& process) {
    QProcess mq;
    mq.start(qEnvironmentVariable("NUBILO_BUILD_DIR") + "/tools/nubilo-mq",
             {"send", "shop", R"({"cmd":"quit"})"});
    if (!mq.waitForFinished(20000) || mq.exitCode() != 0 || !process.waitForFinished(30000)) return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void Stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
}

}  // namespace

QString TestLauncherStart::Launcher() const {
    return qEnvironmentVariable("NUBILO_BUILD_DIR") + "/bundle/Nubilo.app/Contents/MacOS/Nubilo";
}

bool TestLauncherStart::Start(QProcess& process, const QStringList& args, const QProcessEnvironment& env,
                              const QString& program) {
    nubilo::test::RemoveLog("shop");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program.isEmpty() ? Launcher() : program, args);
    if (!process.waitForStarted(10000)) return false;
    return nubilo::test::WaitUntil(
        "first load of the store page",
        [] { return nubilo::test::LogLines("shop").filter("首页加载完成").size() == 1; }, 60000);
}

void TestLauncherStart::initTestCase() {
    QVERIFY(QFile::exists(Launcher()));
}

void TestLauncherStart::cleanupTestCase() {
    nubilo::standin::RemoveToolBlock();
}

void TestLauncherStart::startsInOrder() {
    const quint16 port = FreePort();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.launcher_debug_port = port;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    // A cache left from the last run is removed at start.
    const QString cache = nubilo::test::Isolation::home() + "/.cache/zoru/zoru game";
    QVERIFY(QDir().mkpath(cache + "/old"));
    QVERIFY(QDir().mkpath(nubilo::test::Isolation::home() + "/.cache/zoru/QtWebEngine/old"));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    QVERIFY(Start(process, {"--anything", "-p", "x"}, env));  // arguments are not the launcher's

    // The queue reader comes with the home page. The store follows the window's first paint and the
    // page's first load; a page slow to load on a busy machine does not hold it up past the
    // launcher's limit, so it may come before that load then, but not sooner than the limit.
    const auto logged = [](const QString& step, const QString& text) {
        return nubilo::test::WaitUntil(
            step, [&] { return nubilo::test::LogLines("shop").filter(text).size() == 1; }, 60000);
    };
    QVERIFY(logged("the store", "数据库已就绪"));
    QVERIFY(logged("the window's first paint", "主窗口首次绘制"));
    QStringList messages;
    QList<QDateTime> times;
    for (const QString& line : nubilo::test::LogLines("shop")) {
        messages << nubilo::test::MessageOf(line);
        times << QDateTime::fromString(line.section('|', 0, 0), "yyyy-MM-dd hh:mm:ss.zzz");
    }
    const auto at = [&](const QString& start) {
        for (int i = 0; i < messages.size(); ++i)
            if (messages[i].startsWith(start)) return i;
        return -1;
    };
    const QString seen = messages.mid(at("开始创建主窗口")).join(" | ");
    QVERIFY2(at("开始创建主窗口") > 0 && at("开始加载首页") > at("开始创建主窗口") &&
                 at("主窗口首次绘制") > at("开始加载首页") && at("首页加载完成") > at("开始加载首页") &&
                 at("MQ线程已启动") > at("开始加载首页") && at("数据库已就绪") > at("MQ线程已启动"),
             qPrintable(seen));
    if (at("数据库已就绪") < std::max(at("主窗口首次绘制"), at("首页加载完成"))) {
        // The limit's timer starts after the page's load began; a coarse timer may fire 5 % early.
        const qint64 waited = times[at("开始加载首页")].msecsTo(times[at("数据库已就绪")]);
        QVERIFY2(waited >= MainWindow::finish_start_latest_ms * 95 / 100,
                 qPrintable(QString("the store after %1 ms: %2").arg(waited).arg(seen)));
    }
    QCOMPARE(messages.value(0), QString("--------------------"));
    QVERIFY(messages.value(1).startsWith("编译时间："));
    QVERIFY(messages.value(1).endsWith("，版本号：1.7.0.0"));
    QCOMPARE(messages.value(2), "配置路径：" + nubilo::test::DataDir() + "/Nubilo.ini");
    QCOMPARE(messages.value(3), QString("清理缓存成功"));
    QCOMPARE(messages.value(4), QString("webengine调试：http://127.0.0.1:%1").arg(port));
    // The tests draw pages without OpenGL (QT_QUICK_BACKEND): said once, before the main window.
    QCOMPARE(messages.filter("网页不用OpenGL绘制：").size(), 1);
    QVERIFY(at("网页不用OpenGL绘制：") < at("开始创建主窗口"));
    QVERIFY(messages.filter("无法加载").isEmpty());
    QVERIFY(!QDir(cache + "/old").exists());
    QVERIFY(!QDir(nubilo::test::Isolation::home() + "/.cache/zoru/QtWebEngine/old").exists());
    QVERIFY(QDir(nubilo::test::DataDir() + "/temp").exists());
    QVERIFY(QDir(nubilo::test::DataDir() + "/dump").exists());
    QVERIFY(DebuggerAnswers(port));
    QCOMPARE(process.state(), QProcess::Running);
    Stop(process);
}

void TestLauncherStart::inheritedDebugPortStays() {
    // A block without a port leaves a debugging port from the environment as it is.
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    const quint16 port = FreePort();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString::number(port));
    QVERIFY(Start(process, {}, env));
    QVERIFY(nubilo::test::LogLines("shop").filter("webengine调试").isEmpty());
    QVERIFY(DebuggerAnswers(port));
    Stop(process);
}

// A data folder left open by an older run is owner-only after a start, each change logged once.
void TestLauncherStart::openDataFolderIsTightened() {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    const QString data = nubilo::test::DataDir();
    QVERIFY(QDir().mkpath(data + "/log"));
    for (const char* name : {"Nubilo.ini", "user.dat"}) {
        QFile file(data + "/" + name);
        QVERIFY(file.open(QIODevice::Append));
        file.close();
        QVERIFY(
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QFile::Permissions open_folder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther;
    QVERIFY(QFile::setPermissions(data, open_folder));
    QVERIFY(QFile::setPermissions(data + "/log", open_folder));

    QProcess process;
    QVERIFY(Start(process, {}, QProcessEnvironment::systemEnvironment()));
    Stop(process);
    QCOMPARE(nubilo::test::FileMode(data), 0700);
    QCOMPARE(nubilo::test::FileMode(data + "/log"), 0700);
    QCOMPARE(nubilo::test::FileMode(data + "/Nubilo.ini"), 0600);
    QCOMPARE(nubilo::test::FileMode(data + "/user.dat"), 0600);
    const QStringList changes = nubilo::test::LogLines("shop").filter("权限已收紧：");
    QCOMPARE(changes.filter(data + "，").size(), 1);
    QCOMPARE(changes.filter(data + "/user.dat，").size(), 1);
}

// A net-café channel makes the edition 5 only once logging has started: the page debugger takes
// that edition's port, the window its title, while the display name, chosen before, stays the
// standard one.
void TestLauncherStart::netCafeEdition() {
    const quint16 port = FreePort();
    const quint16 standard_port = FreePort();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.channel = "wk-0001";
    fields.launcher_debug_port = standard_port;
    fields.launcher_debug_port_wk = port;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    QVERIFY(Start(process, {}, env));
    QCOMPARE(nubilo::test::LogLines("shop").filter("webengine调试：").size(), 1);
    QVERIFY(!nubilo::test::LogLines("shop")
                 .filter(QString("webengine调试：http://127.0.0.1:%1").arg(port))
                 .isEmpty());
    QVERIFY(DebuggerAnswers(port));
    // The title is the edition's, the display name after it the standard edition's.
    QString name;
    QVERIFY(nubilo::test::WaitUntil("the main window's title", [&] {
        name = WindowName(process.processId(), "^raz");
        return !name.isEmpty();
    }));
    QCOMPARE(name, QString::fromUtf8("raz — Zoruplay"));
    Stop(process);
}

// The queue's "quit" returns from the event loop: the exit code is logged and is the process's.
// The queue's "quit" ends the launcher with 0. A request still waiting for the service then is
// stopped before the exit line, which stays the last line of the log.
void TestLauncherStart::quitFromTheQueue() {
    nubilo::standin::StandIn service;
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return service.Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    nubilo::standin::Reply never;
    never.framing = nubilo::standin::Reply::Framing::Hang;
    service.Script(nubilo::standin::kUpgradePath, never);
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QProcess process;
    QVERIFY(Start(process, {}, QProcessEnvironment::systemEnvironment()));
    QVERIFY2(service.WaitForRequestsInLoop(1, 60000, nubilo::standin::kUpgradePath),
             "the upgrade check: not asked within 60000 ms");
    QVERIFY(QuitFromQueue(process));
    const QStringList lines = nubilo::test::LogLines("shop");
    QVERIFY(!lines.filter("从托盘图标退出").isEmpty());
    QVERIFY2(!lines.filter(QString("放弃请求") + nubilo::standin::kUpgradePath).isEmpty(),
             qPrintable(lines.join('\n')));
    QCOMPARE(nubilo::test::MessageOf(lines.last()), QString("程序即将退出，退出码：0"));
}

void TestLauncherStart::repairOutlivesTheLauncher_data() {
    QTest::addColumn<int>("signal_number");
    QTest::addColumn<bool>("whole_group");
    QTest::newRow("terminated") << int(SIGTERM) << false;
    QTest::newRow("killed") << int(SIGKILL) << false;
    QTest::newRow("terminal closed") << int(SIGHUP) << true;
    QTest::newRow("group killed") << int(SIGKILL) << true;
}

// The repair program the user starts from the store's repair dialog goes on when the launcher
// ends, also when its whole process group is signalled, as a closing terminal does.
void TestLauncherStart::repairOutlivesTheLauncher() {
    QFETCH(int, signal_number);
    QFETCH(bool, whole_group);
    // The launcher looks for the repair program beside itself: a copy of it, with the fake as that.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString bundle = QFileInfo(Launcher()).absolutePath();
    const QString program = folder.filePath("Nubilo");
    QVERIFY(QFile::copy(Launcher(), program));
    QVERIFY(QFile::link(bundle + "/webui", folder.filePath("webui")));
    QVERIFY(QFile::link(bundle + "/defaults.ini", folder.filePath("defaults.ini")));
    QVERIFY(QFile::link(NUBILO_FAKE_REPAIR, folder.filePath("Repair.exe")));
    const QString record = folder.filePath("record.txt");

    const quint16 port = FreePort();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.launcher_debug_port = port;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    env.insert("NUBILO_FAKE_REPAIR_RECORD", record);
    env.insert("NUBILO_FAKE_REPAIR_STAY", "60000");  // ends by itself should the test stop early
    QProcess launcher;
    // A group of its own, as a shell gives each job.
    launcher.setChildProcessModifier([] { ::setpgid(0, 0); });
    QVERIFY(Start(launcher, {}, env, program));
    const qint64 launcher_pid = launcher.processId();

    // The store page asks for the dialog; the user presses its repair button.
    const auto page = nubilo::test::WaitDevToolsPage(
        port, [](const QUrl& url) { return url.isLocalFile(); }, "the store page");
    QVERIFY(page);
    nubilo::test::DevToolsClient client;
    QVERIFY(client.Connect(*page));
    QCOMPARE(nubilo::test::EvaluateOrFail(client, "the page asks for repair",
                                          "window.nubiloBridge.then(b => { b.repair(); return true; })"),
             QJsonValue(true));
    client.Disconnect();
    QString dialog;
    QVERIFY(nubilo::test::WaitUntil("the repair dialog", [&] {
        QProcess search;
        search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(launcher_pid),
                                 "--name", "^提示$"});
        if (!search.waitForFinished(10000)) return false;
        dialog = QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
        return !dialog.isEmpty();
    }));
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", "--window", dialog, "338", "154", "click", "1"}), 0);
    QVERIFY(nubilo::test::WaitUntil(
        "the repair program's record", [&] { return QFile::exists(record); }, 20000));
    const QList<QByteArray> ids = nubilo::test::ReadFile(record).split('\n').value(2).split(' ');
    const qint64 repair_pid = ids.value(1).toLongLong();
    QVERIFY(repair_pid > 0);
    QCOMPARE(ids.value(0).toLongLong(), repair_pid);  // leads a session of its own

    QCOMPARE(::kill(static_cast<pid_t>(whole_group ? -launcher_pid : launcher_pid), signal_number), 0);
    QVERIFY(launcher.waitForFinished(20000));
    QCOMPARE(launcher.exitStatus(), QProcess::CrashExit);
    // A program that took it along would end with it, not some time after.
    QVERIFY(Alive(repair_pid));
    QCOMPARE(::kill(static_cast<pid_t>(repair_pid), SIGTERM), 0);
    QVERIFY(nubilo::test::WaitUntil("the repair program's end", [&] { return !Alive(repair_pid); }));
}

void TestLauncherStart::tokenNeverWritten() {
    const QByteArray token = nubilo::standin::kUserToken;
    nubilo::standin::StandIn standin;
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return standin.Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    const quint16 port = FreePort();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.log_level = 0;  // every line, the requests' replies too
    fields.launcher_debug_port = port;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    zoru::SetPrivateIniInt("enable_offline", 1);  // a login reads the offline lists, logging the reply

    const QString errors = nubilo::test::Isolation::root() + "/launcher-stderr.txt";
    nubilo::test::RemoveLog("shop");
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    launcher.setProcessEnvironment(env);
    launcher.setStandardErrorFile(errors);
    launcher.start(Launcher(), {});
    QVERIFY(launcher.waitForStarted(10000));
    struct Stopper {
        QProcess& process;
        ~Stopper() { Stop(process); }
    } stopper{launcher};  // also when a step fails
    QVERIFY(nubilo::test::WaitUntil(
        "first load of the store page",
        [] { return nubilo::test::LogLines("shop").filter("首页加载完成").size() == 1; }, 60000));

    const auto page = nubilo::test::WaitDevToolsPage(
        port, [](const QUrl& url) { return url.isLocalFile(); }, "the store page");
    QVERIFY(page);
    nubilo::test::DevToolsClient client;
    QVERIFY(client.Connect(*page));

    // The page logs in: the launcher asks the service for the user's token.
    const auto login = [&](const char* step) {
        return nubilo::test::EvaluateOrFail(
            client, step,
            "window.nubiloBridge.then(b => { b.notify(0, '{\"uid\":\"10086\"}'); return true; })");
    };
    QCOMPARE(login("the page's login"), QJsonValue(true));
    QVERIFY(standin.WaitForRequestsInLoop(1, 30000, nubilo::standin::kUserTokenPath));
    QVERIFY(nubilo::test::WaitUntil("the token added to the login", [] {
        return nubilo::test::CountLogMessages("shop", "AddTokenToJson") == 1;
    }));

    // A service reply that holds the token in every form, logged whole: the offline lists' answer
    // at the next login.
    nubilo::standin::Reply reply;
    reply.body = "REPLY-MARK " + PackedLines(token, "reply").join(' ').toUtf8();
    standin.Script(nubilo::standin::kOfflineInfoPath, reply);
    QCOMPARE(login("the page's second login"), QJsonValue(true));
    QVERIFY(standin.WaitForRequestsInLoop(2, 30000, nubilo::standin::kUserTokenPath));
    QVERIFY(nubilo::test::WaitUntil("the second login's token", [] {
        return nubilo::test::CountLogMessages("shop", "AddTokenToJson") == 2;
    }));

    // The page hands over values under secret names: a login record of 64 secret-named members,
    // the helper tool's stored account of as many, eight runs of the tool. None of them pushes out
    // the token or the machine's id, both masked in every line below; nor goes the record's value.
    const QString handed = R"((async () => {
        const b = await window.nubiloBridge;
        const members = (tag) => { const o = {userId: '10086'};
            for (let i = 0; i < 64; ++i) o['token' + i] = tag + '-secret-value-' + i;
            return JSON.stringify(o); };
        b.save_data('userInfo', members('record'));
        b.set_private_str('10086/quenn', members('quenn'));
        for (let i = 0; i < 8; ++i) b.call_steam('1', 'tool-password-' + i, '', '', '', '', '', '', 1);
        return await b.get_hard_code(); })())";
    const QByteArray device =
        nubilo::test::EvaluateOrFail(client, "the page's values", handed).toString().toUtf8();
    QVERIFY(device.size() >= 6);
    const QByteArray record_value = "record-secret-value-0";

    // The page's log slot, with the lines packed and with long lines: the token across the
    // excerpt's cut, and at the end of a line of 64 KiB behind a JSON string. The page writes
    // ten lines a second, under the pages' rate bound, and begins once the second that holds the
    // lines of its calls above is over: the bound counts those too.
    const QStringList token_lines = PackedLines(token, "slot"), device_lines = PackedLines(device, "device");
    const QStringList slot_lines =
        token_lines + device_lines + QStringList{"RECORD " + QString::fromLatin1(record_value)};
    QStringList long_lines = {
        "LONG-0 " + QString(1024 - 7 - 9, 'x') + token,
        "LONG-1 {\"a\":\"" + QString(64 * 1024 - 40, 'x') + "\",\"b\":\"" + token + "\"}"};
    QCOMPARE(
        nubilo::test::EvaluateOrFail(client, "the page's log lines",
                                     QString("window.nubiloBridge.then(b => { const lines = %1; let i = 0;"
                                             "  const next = () => {"
                                             "    if (i >= lines.length) { b.log(2, 'SLOT-END'); return; }"
                                             "    b.log(2, lines[i++]); setTimeout(next, 100); };"
                                             "  setTimeout(next, 1100); return true; })")
                                         .arg(JsArray(slot_lines + long_lines))),
        QJsonValue(true));
    QVERIFY(nubilo::test::WaitUntil("the page's last log line",
                                    [] { return nubilo::test::CountLogMessages("shop", "SLOT-END") == 1; }));

    // The console, as errors and as warnings, which reach both the log and standard error.
    // The page writes a few lines a second, one after the other, under the console's rate bound.
    const QStringList console_lines = PackedLines(token, "console");
    QCOMPARE(nubilo::test::EvaluateOrFail(
                 client, "the page's console lines",
                 QString("(() => { const lines = %1; let i = 0;"
                         "  const next = () => {"
                         "    if (i >= lines.length) { console.error('CONSOLE-END'); return; }"
                         "    const line = lines[i++];"
                         "    if (i % 2) console.error(line); else console.warn(line);"
                         "    setTimeout(next, 300); };"
                         "  next(); return true; })()")
                     .arg(JsArray(console_lines))),
             QJsonValue(true));
    QVERIFY(nubilo::test::WaitUntil(
        "the console's last line", [] { return nubilo::test::CountLogMessages("shop", "CONSOLE-END") == 1; },
        120000));
    client.Disconnect();
    QVERIFY(nubilo::test::WaitUntil(
        "the console's last line on standard error",
        [&] { return nubilo::test::ReadFile(errors).contains("CONSOLE-END"); }, 60000));

    const QByteArray log = nubilo::test::LogText("shop");
    const QByteArray stderr_text = nubilo::test::ReadFile(errors);
    // Each road was taken: the reply, every packed line, both long lines, every console line.
    QVERIFY(log.contains("REPLY-MARK"));
    // A line left out names the page's lines that were written, each by its head.
    const auto page_lines = [&log] {
        QByteArray heads;
        for (const QString& line :
             QString::fromUtf8(log).split(QRegularExpression("\\n(?=\\d{4}-\\d\\d-\\d\\d )")))
            if (line.contains("|H5|") || line.contains("未写出") || line.contains("call_steam"))
                heads += line.left(90).replace('\n', ' ').toUtf8() + '\n';
        return heads;
    };
    for (qsizetype i = 0; i < token_lines.size(); ++i)
        QVERIFY2(log.contains(QString("slot-%1 ").arg(i).toUtf8()), page_lines().constData());
    for (qsizetype i = 0; i < device_lines.size(); ++i)
        QVERIFY2(log.contains(QString("device-%1 ").arg(i).toUtf8()), page_lines().constData());
    QVERIFY(log.contains("LONG-0 ") && log.contains("LONG-1 "));
    for (qsizetype i = 0; i < console_lines.size(); ++i) {
        const QByteArray mark = QString("console-%1 ").arg(i).toUtf8();
        QVERIFY2(stderr_text.contains(mark), mark.constData());
        QVERIFY2(log.contains(mark), mark.constData());
    }
    QVERIFY(log.contains("RECORD ***"));
    for (const QByteArray& secret : {token, device})
        for (const auto& encoding : Encodings()) {
            for (const auto& [name, text] :
                 {std::pair{"log", log}, std::pair{"standard error", stderr_text}}) {
                const QString leak = SecretLeak(text, secret, encoding);
                QVERIFY2(leak.isEmpty(), qPrintable(QString("%1: %2").arg(name, leak)));
            }
        }
    QVERIFY(!log.contains(record_value) && !stderr_text.contains(record_value));
}

void TestLauncherStart::fullDayFile_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("quit from the queue") << false;
    QTest::newRow("killed") << true;
}

// A day file already at its first mark when the launcher starts: its debug lines are dropped and
// counted, its own info lines, warnings and errors are still written, the exit line last; killed,
// the file still says how many lines it dropped.
void TestLauncherStart::fullDayFile() {
    QFETCH(bool, killed);
    nubilo::standin::StandIn service;
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return service.Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    nubilo::standin::Reply never;
    never.framing = nubilo::standin::Reply::Framing::Hang;
    service.Script(nubilo::standin::kUpgradePath, never);  // given up at the exit: a warning
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    nubilo::test::RemoveLog("shop");
    constexpr qint64 kFirstMark = 64 << 20, kRoom = 8 << 20;
    QFile day(nubilo::test::LogPath("shop"));
    QVERIFY(day.open(QIODevice::WriteOnly));
    QVERIFY(day.resize(kFirstMark - 10));  // sparse: costs no disk
    day.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(Launcher(), {});
    QVERIFY(process.waitForStarted(10000));
    const auto tail = [] {
        QFile file(nubilo::test::LogPath("shop"));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(kFirstMark - 10)) return QStringList();
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    };
    const auto dropped = [&] {
        const QStringList counting = tail().filter("日志已达上限，丢弃后续行，已丢弃：");
        return counting.size() == 1 ? counting.first().section("：", -1).trimmed().toInt() : -1;
    };
    QVERIFY(nubilo::test::WaitUntil(
        "the queue's reader", [&] { return !tail().filter("MQ线程已启动").isEmpty(); }, 60000));
    QVERIFY2(service.WaitForRequestsInLoop(1, 60000, nubilo::standin::kUpgradePath),
             "the upgrade check: not asked within 60000 ms");
    QVERIFY(nubilo::test::WaitUntil("dropped lines counted", [&] { return dropped() > 0; }));
    if (killed) {
        const int before = dropped();
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
        QVERIFY(process.waitForFinished(20000));
        QVERIFY(dropped() >= before);
    } else {
        QVERIFY(QuitFromQueue(process));
        const QStringList lines = tail();
        QVERIFY2(!lines.filter("|info|编译时间").isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY2(!lines.filter(QString("|warning|HTTP库已关闭，放弃请求") + nubilo::standin::kUpgradePath)
                      .isEmpty(),
                 qPrintable(lines.join('\n')));
        QVERIFY(lines.filter("|debug|").isEmpty());
        QCOMPARE(nubilo::test::MessageOf(lines.last()), QString("程序即将退出，退出码：0"));
    }
    QVERIFY(dropped() > 0);
    QVERIFY(QFileInfo(nubilo::test::LogPath("shop")).size() <= kFirstMark + kRoom);
    nubilo::test::RemoveLog("shop");
}

NUBILO_TEST_MAIN(TestLauncherStart)
#include "tst_launcher_start.moc"
