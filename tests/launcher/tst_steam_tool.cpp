// The store page's Steam helper tool, through the launcher's bridge and the fake tool: the command
// line, the answer the page receives for each kind of output, the time limit, the main window's
// list of running tools, ending them, and the test tool's block.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include "../common/log_lines.h"
#include "cipher_reference.h"
#include "fake_tool.h"
#include "helper_tool.h"
#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "log.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "store_page.h"

#include <csignal>

using nubilo::test::HelperToolFolder;
using nubilo::test::HelperToolRuns;
using nubilo::test::Js;
using nubilo::test::LogLines;

namespace {

// OpenSSL's AES-128-ECB under the installed key.
QString OpenSslHex(const QByteArray& plain) {
    return nubilo::test::OpenSslAesEcbHex(plain, "Qz7tRv2LpX8nKd4M");
}

const char* const kPassword = "密码五个字";

}  // namespace

class TestSteamTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void commandLine_data();
    void commandLine();
    void answers_data();
    void answers();
    void timeLimit();
    void runningTools();
    void noTool();
    // Last: it ends the launcher's exit flow.
    void toolEndsWithLauncher();

private:
    MyChannel* Channel() { return static_cast<MyChannel*>(fixture_.window().view()->channel()); }
    // Calls call_steam as the page does and waits for `events` more page events; the events the
    // store page received, newest last.
    QJsonArray CallSteam(const QString& mode, const QString& type, int timeout_seconds, int events = 1);
    QJsonArray PageEvents() {
        return QJsonDocument::fromJson(Js(fixture_.window(), "JSON.stringify(window.nubiloEvents)").toString().toUtf8())
            .array();
    }

    nubilo::test::LauncherFixture fixture_;
    bool tool_block_seen_without_block_ = true;
};

void TestSteamTool::initTestCase() {
    // Without the test tool's block (looked up afresh until it is found once).
    nubilo::standin::RemoveToolBlock();
    {
        MyChannel bare(nullptr, nullptr);
        tool_block_seen_without_block_ = bare.is_game_tool_running();
    }
    QVERIFY(!tool_block_seen_without_block_);
    QVERIFY(fixture_.Start({zoru::kApiPort}));
    QVERIFY(Channel()->is_game_tool_running());
    QVERIFY(nubilo::test::InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
}

void TestSteamTool::init() {
    // Each test's lines are its own: the calls before it spend none of the budget they share.
    zoru::detail::ResetLineBudgets();
    webshell::ResetHelperToolLines();
    QFile::remove(HelperToolFolder() + "/args.txt");
    QFile::remove(webshell::SentryFilePath());
}

void TestSteamTool::cleanupTestCase() {
    QFile::remove(webshell::SentryFilePath());
    fixture_.Stop();
}

QJsonArray TestSteamTool::CallSteam(const QString& mode, const QString& type, int timeout_seconds, int events) {
    const int before = fixture_.calls().Count("eventCallBack");
    Channel()->call_steam(mode, kPassword, "a3", "a4", "a5", "a6", type, "a8", timeout_seconds);
    if (!fixture_.calls().WaitFor("eventCallBack", before + events, 20000)) return {};
    return PageEvents();
}

void TestSteamTool::commandLine_data() {
    QTest::addColumn<QByteArray>("sentry");  // the sentry file; empty: none
    QTest::addColumn<QString>("value");
    QTest::newRow("stored sentry") << QByteArray(R"({"user_sentry": "s-123"})") << "s-123";
    QTest::newRow("no sentry file") << QByteArray() << "0";
    QTest::newRow("sentry file without the key") << QByteArray("{}") << "0";
    QTest::newRow("sentry file not JSON") << QByteArray("user_sentry=1") << "0";
}

void TestSteamTool::commandLine() {
    QFETCH(QByteArray, sentry);
    QFETCH(QString, value);
    if (!sentry.isEmpty()) {
        QFile file(webshell::SentryFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(sentry);
    }
    const qsizetype lines = LogLines("shop").size();
    QVERIFY(!CallSteam("none", "1", 10).isEmpty());
    QCOMPARE(HelperToolRuns().size(), 1);
    // arg5 and arg6 never reach the tool; test mode is on.
    const QStringList expected{"none", OpenSslHex(kPassword), "a3", "a4", value, webshell::SentryFilePath(), "1",
                               "a8", "1"};
    QCOMPARE(HelperToolRuns().first(), expected);
    QCOMPARE(expected[1].size(), 32);  // five Chinese characters are 15 bytes: one block
    const QString log = LogLines("shop").mid(lines).join('\n');
    QVERIFY(log.contains("call_steam: arg1=none,arg3=a3,arg4=a4,arg5=a5,arg6=a6,arg7=1,arg8=a8,timeout_seconds=10"));
    QVERIFY(!log.contains(kPassword));
    QVERIFY(!log.contains(expected[1]));
}

void TestSteamTool::answers_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QByteArray>("data");  // what the page's eventCallBack received, as JSON
    QTest::addColumn<QString>("logged");   // the result's log line, in part

    const QByteArray tool_json = R"({"code":0,"name":"张三"})";
    const QByteArray no_output = R"({"code":99,"message":"process crashed or no output"})";
    QTest::newRow("JSON, free game") << "json" << "5" << "steamGetFreeGameResult" << tool_json << "steam_main结果：";
    QTest::newRow("JSON, 05 is a login") << "json" << "05" << "steamLoginResult" << tool_json << "steam_main结果：";
    QTest::newRow("text, quoted") << "text" << "1" << "steamLoginResult"
                                  << QByteArray(R"("登录失败 \"bad\"\nsecond 'line'\r\n")")
                                  << "steam_main错误！标准输出：登录失败 \"bad\"\nsecond 'line'\r\n，标准错误：";
    QTest::newRow("no output, empty type") << "none" << "" << "steamLoginResult" << no_output
                                           << "steam_main错误！标准输出：，标准错误：";
    QTest::newRow("crash after output") << "crash" << "5" << "steamGetFreeGameResult" << tool_json
                                        << "steam_main.exe已崩溃";
}

void TestSteamTool::answers() {
    QFETCH(QString, mode);
    QFETCH(QString, type);
    QFETCH(QString, event);
    QFETCH(QByteArray, data);
    QFETCH(QString, logged);
    const qsizetype lines = LogLines("shop").size();
    const QJsonArray events = CallSteam(mode, type, 10);
    QVERIFY(!events.isEmpty());
    const QJsonObject last = events.last().toObject();
    QCOMPARE(last.value("event").toString(), event);
    const QJsonValue expected = QJsonDocument::fromJson("[" + data + "]").array().first();
    QCOMPARE(last.value("data"), expected);
    QVERIFY2(LogLines("shop").mid(lines).join('\n').contains(logged), qPrintable(logged));
    QVERIFY(fixture_.window().python_processes().empty());
}

void TestSteamTool::timeLimit() {
    const int before = fixture_.calls().Count("eventCallBack");
    const qsizetype lines = LogLines("shop").size();
    const QJsonArray events = CallSteam("sleep", "5", 1);
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.last().toObject(),
             QJsonObject({{"event", "steamGetFreeGameResult"},
                          {"data", QJsonObject({{"code", 99}, {"message", "process timeout"}})}}));
    QVERIFY(LogLines("shop").mid(lines).join('\n').contains("steam_main超时（1s）！已终止。"));
    // The killed tool's end sends nothing more, and its id has left the list.
    nubilo::test::Idle(500);
    QCOMPARE(fixture_.calls().Count("eventCallBack"), before + 1);
    QVERIFY(fixture_.window().python_processes().empty());

    // A negative limit counts as none: the tool is ended at once.
    QVERIFY(!CallSteam("sleep", "1", -3).isEmpty());
    QCOMPARE(PageEvents().last().toObject().value("data").toObject().value("message").toString(),
             QString("process timeout"));
}

void TestSteamTool::runningTools() {
    const int before = fixture_.calls().Count("eventCallBack");
    // A limit with room for the checks below before it ends the tool, also on a busy machine.
    Channel()->call_steam("sleep", kPassword, "", "", "", "", "1", "", 6);
    QVERIFY(nubilo::test::WaitUntil("tool listed", [&] { return fixture_.window().python_processes().size() == 1; }));
    const qsizetype lines = LogLines("shop").size();
    // Ending processes is not offered here: the tool stays listed and runs to its limit.
    Channel()->kill_steam();
    QVERIFY(LogLines("shop").mid(lines).join('\n').contains("已终止0/1个python进程"));
    QCOMPARE(fixture_.window().python_processes().size(), size_t(1));
    QVERIFY(fixture_.calls().WaitFor("eventCallBack", before + 1, 20000));
    QVERIFY(fixture_.window().python_processes().empty());

    // Two requests at once are two runs with two answers.
    Channel()->call_steam("json", kPassword, "", "", "", "", "1", "", 10);
    Channel()->call_steam("none", kPassword, "", "", "", "", "5", "", 10);
    QVERIFY(fixture_.calls().WaitFor("eventCallBack", before + 3, 20000));
    QStringList names;
    for (const QJsonValue& e : PageEvents()) names << e.toObject().value("event").toString();
    names = names.mid(names.size() - 2);
    names.sort();
    QCOMPARE(names, QStringList({"steamGetFreeGameResult", "steamLoginResult"}));
    QVERIFY(fixture_.window().python_processes().empty());
}

void TestSteamTool::noTool() {
    QVERIFY(QFile::remove(HelperToolFolder() + "/steam_main.exe"));
    const int before = fixture_.calls().Count("eventCallBack");
    const qsizetype lines = LogLines("shop").size();
    Channel()->call_steam("json", kPassword, "", "", "", "", "1", "", 1);
    QVERIFY(nubilo::test::WaitUntil("error logged", [&] {
        return LogLines("shop").mid(lines).join('\n').contains("启动steam_main.exe失败！错误原因：0");
    }));
    // The page hears nothing, also once the time limit has passed.
    nubilo::test::Idle(1500);
    QCOMPARE(fixture_.calls().Count("eventCallBack"), before);
    QVERIFY(fixture_.window().python_processes().empty());
    QVERIFY(nubilo::test::InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
}

// The page's own exit with the confirmation ends the launcher at once (no destructor runs): the
// tool, and what it started, are ended before that.
void TestSteamTool::toolEndsWithLauncher() {
    Channel()->call_steam("family", kPassword, "", "", "", "", "1", "", 60);
    QVERIFY(nubilo::test::WaitUntil(
        "the tool's family", [] { return !nubilo::test::HelperToolFamily().isEmpty(); }, 15000));
    const QList<pid_t> family = nubilo::test::HelperToolFamily();
    QList<bool> running_at_end;
    // The kill has been sent when the process ends; it takes a moment to land.
    MainWindow::end_process = [&](int) {
        for (int i = 0;
             i < 200 && (nubilo::test::ProcessRuns(family[0]) || nubilo::test::ProcessRuns(family[1])); ++i)
            QThread::msleep(10);
        for (const pid_t pid : family) running_at_end << nubilo::test::ProcessRuns(pid);
    };
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Cancel});
    Js(fixture_.window(), "window.nubiloCall('close'), true");
    const bool ended = nubilo::test::WaitUntil(
        "the exit", [&] { return !running_at_end.isEmpty(); }, 15000);
    MainWindow::end_process = [](int) {};
    for (const pid_t pid : family)
        if (nubilo::test::ProcessRuns(pid)) ::kill(pid, SIGKILL);
    QVERIFY(ended);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(running_at_end, (QList<bool>{false, false}));
}

NUBILO_TEST_MAIN(TestSteamTool)
#include "tst_steam_tool.moc"
