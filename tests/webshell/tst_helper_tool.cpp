// The helper tool runner with the fake tool: the command line, the key setting, the events the
// listed pages get for every kind of output, the time limit and the list of running tools.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>


#include <vector>

#include <csignal>

#include <unistd.h>

#include "cipher_reference.h"
#include "config.h"
#include "fake_tool.h"
#include "helper_tool.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "relay_proxy.h"
#include "script_recorder.h"
#include "toolblock_writer.h"
#include "trust.h"
#include "wait.h"

using namespace nubilo::test;

namespace {

constexpr char kInstalledKey[] = "Qz7tRv2LpX8nKd4M";

QString Script(const QString& event, const QString& argument) {
    return QString("eventCallBack(%1, %2)").arg(webshell::JsString(event), argument);
}

const QString kNoOutput = R"({"code": 99, "message": "process crashed or no output"})";
const QString kTimedOut = R"({"code": 99, "message": "process timeout"})";
const QString kToolJson = R"({"code":0,"name":"张三"})";

// The page's eight texts, with the fake's mode as arg1.
webshell::HelperToolTexts Texts(const QString& mode, const QString& type = "1") {
    return {mode, "secret-pw", "a3", "a4", "a5", "a6", type, "a8"};
}

}  // namespace

class TestHelperTool : public QObject {
    Q_OBJECT

    std::vector<qint64> pids_;
    webshell::HelperToolSide side_;

    // Runs the tool as a bridge does and waits for `events` broadcasts.
    QStringList RunTool(ScriptRecorder& pages, const webshell::HelperToolTexts& texts, int timeout_seconds,
                        int events = 1) {
        const QStringList args = webshell::HelperToolArguments(side_, texts, timeout_seconds);
        if (args.isEmpty()) return {};
        webshell::StartHelperTool(side_, args, texts[6], timeout_seconds);
        WaitUntil(
            "tool's result", [&] { return pages.scripts().size() >= events; }, 15000);
        return pages.scripts();
    }

    QString LogText() { return LogLines("tool").join('\n'); }

private slots:
    void initTestCase() {
        nubilo::standin::RemoveToolBlock();
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("tool.log");
        QVERIFY(InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
        side_.add_process = [this](qint64 pid) { pids_.push_back(pid); };
        side_.remove_process = [this](qint64 pid) { std::erase(pids_, pid); };
        side_.make_cache_folder = true;
    }
    void init() {
        // Each test's lines are its own: the calls before it spend none of the budget they share.
        zoru::detail::ResetLineBudgets();
        webshell::ResetHelperToolLines();
        QFile::remove(HelperToolFolder() + "/args.txt");
        pids_.clear();
    }
    void cleanupTestCase() {
        QFile::remove(webshell::SentryFilePath());
        nubilo::standin::RemoveToolBlock();
    }

    // The nine arguments: the page's texts at 1, 3, 4, 7, 8; the encrypted password at 2; the
    // sentry value and file at 5 and 6 (arg5 and arg6 never reach the tool); the test flag at 9.
    void commandLine() {
        ScriptRecorder pages(true);
        RunTool(pages, Texts("json"), 10);
        QCOMPARE(HelperToolRuns().size(), 1);
        const QStringList args = HelperToolRuns().first();
        QCOMPARE(args.size(), 9);
        QCOMPARE(args[0], QString("json"));
        QCOMPARE(args[1], OpenSslAesEcbHex("secret-pw", kInstalledKey));
        QCOMPARE(args[2], QString("a3"));
        QCOMPARE(args[3], QString("a4"));
        QCOMPARE(args[4], QString("0"));  // no sentry file
        QCOMPARE(args[5], QDir(QCoreApplication::applicationDirPath()).filePath("cache\\stinfo.dat"));
        QCOMPARE(args[6], QString("1"));
        QCOMPARE(args[7], QString("a8"));
        QCOMPARE(args[8], QString("0"));
        QVERIFY(QDir(DataDir() + "/cache").exists());

        // In test mode argument 9 is "1".
        nubilo::standin::ToolBlockFields block;
        block.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(block));
        pages.clear();
        RunTool(pages, Texts("json"), 10);
        // The process keeps the block mapped: clear the flag in place before it goes.
        block.test = false;
        QVERIFY(nubilo::standin::WriteToolBlock(block));
        nubilo::standin::RemoveToolBlock();
        QCOMPARE(HelperToolRuns().last().at(8), QString("1"));
    }

    void sentryValue_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray(R"({"user_sentry": "abc"})") << "abc";
        QTest::newRow("number") << QByteArray(R"({"user_sentry": 42})") << "42";
        QTest::newRow("object") << QByteArray(R"({"user_sentry": {"a": "b"}})") << "";
        QTest::newRow("empty object") << QByteArray("{}") << "0";
        QTest::newRow("no JSON") << QByteArray("user_sentry") << "0";
    }
    void sentryValue() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFile sentry(webshell::SentryFilePath());
        QVERIFY(sentry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sentry.write(file);
        sentry.close();
        ScriptRecorder pages(true);
        RunTool(pages, Texts("none"), 10);
        QFile::remove(webshell::SentryFilePath());
        QCOMPARE(HelperToolRuns().size(), 1);
        QCOMPARE(HelperToolRuns().first().at(4), expected);
    }

    // PKCS#7 to whole blocks under the key, as lower-case hexadecimal.
    void password_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("hex_length");
        QTest::newRow("empty") << "" << 32;
        QTest::newRow("15 bytes") << "abcdefghijklmno" << 32;
        QTest::newRow("16 bytes") << "abcdefghijklmnop" << 64;
        QTest::newRow("five Chinese characters") << "密码是这个" << 32;
        QTest::newRow("17 bytes") << "abcdefghijklmnopq" << 64;
    }
    void password() {
        QFETCH(QString, password);
        QFETCH(int, hex_length);
        const QString hex = webshell::EncryptToolPassword(password, kInstalledKey);
        QCOMPARE(hex.size(), hex_length);
        QCOMPARE(hex, OpenSslAesEcbHex(password.toUtf8(), kInstalledKey));
        QCOMPARE(hex, hex.toLower());
        // The 15-byte text gets one padding byte of value 1.
        if (password.toUtf8().size() == 15)
            QCOMPARE(hex, OpenSslAesEcbHex(password.toUtf8() + QByteArray(1, 1), kInstalledKey).left(32));
    }

    // The installed defaults carry the key; a key of the main INI file overrides it; an unusable
    // key runs nothing.
    void keySetting() {
        QCOMPARE(
            QSettings(DefaultsFilePath(), QSettings::IniFormat).value("steam_main/password_key").toString(),
            QString(kInstalledKey));
        QCOMPARE(webshell::HelperToolKey(), QByteArray(kInstalledKey));

        zoru::SetPrivateIniStr("steam_main/password_key", "0123456789abcdef");
        QCOMPARE(webshell::HelperToolKey(), QByteArray("0123456789abcdef"));
        ScriptRecorder pages(true);
        RunTool(pages, Texts("none"), 10);
        QCOMPARE(HelperToolRuns().first().at(1), OpenSslAesEcbHex("secret-pw", "0123456789abcdef"));

        for (const char* unusable : {"short", "0123456789abcde!", "0123456789abcdé1", "0123456789abcdef0"}) {
            zoru::SetPrivateIniStr("steam_main/password_key", unusable);
            QVERIFY2(webshell::HelperToolKey().isEmpty(), unusable);
            QVERIFY(webshell::HelperToolArguments(side_, Texts("json"), 10).isEmpty());
        }
        QVERIFY(LogText().contains("steam_main密钥无效"));
        QCOMPARE(HelperToolRuns().size(), 1);
        QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("steam_main/password_key");
        QCOMPARE(webshell::HelperToolKey(), QByteArray(kInstalledKey));
    }

    // The password reaches no log line, in clear or encrypted; arg5 and arg6 are logged.
    void passwordNeverLogged() {
        ScriptRecorder pages(true);
        RunTool(pages, {"json", "pw-in-clear", "a3", "a4", "a5", "a6", "1", "a8"}, 10);
        const QString log = LogText();
        QVERIFY(!log.contains("pw-in-clear"));
        QVERIFY(!log.contains(OpenSslAesEcbHex("pw-in-clear", kInstalledKey)));
        QVERIFY(log.contains("加密后的密码：***"));
        // Held from the call on, in clear and encrypted, in lines no name gives away.
        zoru::Log(zoru::info, "echo {} and {}", "pw-in-clear",
                  OpenSslAesEcbHex("pw-in-clear", kInstalledKey).toStdString());
        QVERIFY(!LogText().contains("pw-in-clear"));
        QVERIFY(!LogText().contains(OpenSslAesEcbHex("pw-in-clear", kInstalledKey)));
        QVERIFY(log.contains(
            "call_steam: arg1=json,arg3=a3,arg4=a4,arg5=a5,arg6=a6,arg7=1,arg8=a8,timeout_seconds=10"));
    }

    // Only the exact text "5" asks for the free-game result.
    void eventName_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("event");
        QTest::newRow("5") << "5"
                           << "steamGetFreeGameResult";
        QTest::newRow("05") << "05"
                            << "steamLoginResult";
        QTest::newRow("space 5") << " 5"
                                 << "steamLoginResult";
        QTest::newRow("empty") << ""
                               << "steamLoginResult";
    }
    void eventName() {
        QFETCH(QString, type);
        QFETCH(QString, event);
        ScriptRecorder pages(true);
        QCOMPARE(RunTool(pages, Texts("json", type), 10), QStringList{Script(event, kToolJson)});
    }

    // Each kind of output, as the listed pages get it.
    void output_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("log_line");
        QTest::newRow("GBK JSON, raw") << "json" << 10 << kToolJson << "steam_main结果：";
        QTest::newRow("text, quoted")
            << "text" << 10 << webshell::JsString("登录失败 \"bad\"\nsecond 'line'\r\n")
            << "steam_main错误！登录失败";
        QTest::newRow("nothing") << "none" << 10 << kNoOutput << "steam_main.exe已退出，退出码：0";
        QTest::newRow("JSON, then a crash") << "crash" << 10 << kToolJson << "steam_main.exe已崩溃";
        QTest::newRow("limit 0") << "sleep" << 0 << kTimedOut << "steam_main超时（0s）！已终止。";
        QTest::newRow("negative limit counts as 0")
            << "sleep" << -5 << kTimedOut << "steam_main超时（0s）！已终止。";
        QTest::newRow("limit 1") << "sleep" << 1 << kTimedOut << "steam_main超时（1s）！已终止。";
    }
    void output() {
        QFETCH(QString, mode);
        QFETCH(int, timeout);
        QFETCH(QString, argument);
        QFETCH(QString, log_line);
        ScriptRecorder pages(true);
        QCOMPARE(RunTool(pages, Texts(mode), timeout), QStringList{Script("steamLoginResult", argument)});
        QVERIFY2(LogText().contains(log_line), qPrintable(log_line));
        // A killed run sends nothing more when it ends; every run leaves the list.
        Idle(300);
        QCOMPARE(pages.scripts().size(), 1);
        QVERIFY(pids_.empty());
    }

    // Runs do not wait for each other: two calls, two tools, two events, in the order they end.
    void twoRuns() {
        ScriptRecorder pages(true);
        std::vector<qint64> seen;
        webshell::HelperToolSide side = side_;
        side.add_process = [&](qint64 pid) {
            seen.push_back(pid);
            pids_.push_back(pid);
        };
        for (const QString type : {"5", "1"})
            webshell::StartHelperTool(side, webshell::HelperToolArguments(side, Texts("json", type), 10),
                                      type, 10);
        WaitUntil(
            "two results", [&] { return pages.scripts().size() >= 2; }, 15000);
        QCOMPARE(HelperToolRuns().size(), 2);
        QCOMPARE(seen.size(), size_t(2));
        QVERIFY(seen[0] != seen[1]);
        QVERIFY(pids_.empty());
        QStringList events = pages.scripts();
        events.sort();
        QCOMPARE(events, (QStringList{Script("steamGetFreeGameResult", kToolJson),
                                      Script("steamLoginResult", kToolJson)}));
    }

    // The launcher's side logs standard error with output that is no JSON.
    void standardErrorLogged() {
        webshell::HelperToolSide side = side_;
        side.log_standard_error = true;
        ScriptRecorder pages(true);
        webshell::StartHelperTool(side, {"text"}, "1", 10);
        WaitUntil(
            "result", [&] { return !pages.scripts().isEmpty(); }, 15000);
        QVERIFY(
            LogText().contains("steam_main错误！标准输出：登录失败 \"bad\"\nsecond 'line'\r\n，标准错误："));
    }

    void toolFamily_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("time limit") << "limit";
        QTest::newRow("the program's quick end") << "program";
        QTest::newRow("the tool's own end, then the program's") << "own";
    }
    // A tool leads a process group of its own, started with its standard streams only: its time
    // limit, or the end of the program, ends it and what it started. A tool that ends by itself
    // leaves what it started running until the program's end.
    void toolFamily() {
        QFETCH(QString, end);
        QFile::remove(HelperToolFolder() + "/family.txt");
        // A descriptor of the program that is not closed on exec: the tool must not get it.
        const int inheritable = ::dup(STDIN_FILENO);
        QVERIFY(inheritable > 2);
        ScriptRecorder pages(true);
        // Room for a slow start before the limit ends the family the checks below read.
        const int limit = end == "limit" ? 8 : 60;
        webshell::StartHelperTool(
            side_, webshell::HelperToolArguments(side_, Texts(end == "own" ? "leave" : "family"), limit), "1",
            limit);
        QVERIFY(WaitUntil(
            "the tool's family", [] { return !HelperToolFamily().isEmpty(); }, 15000));
        ::close(inheritable);
        const QList<pid_t> family = HelperToolFamily();
        QCOMPARE(HelperToolDescriptors(), (QByteArrayList{"0", "1", "2"}));
        // A tool that ends by itself may be gone already; its child still names the group it led.
        if (end != "own") QCOMPARE(::getpgid(family[0]), family[0]);
        QCOMPARE(::getpgid(family[1]), family[0]);
        if (end == "own") {
            QVERIFY(WaitUntil(
                "the run's end", [&] { return pids_.empty() && !pages.scripts().isEmpty(); }, 15000));
            const bool child_runs = ProcessRuns(family[1]);
            if (!child_runs) ::kill(family[0], SIGKILL);
            QVERIFY(child_runs);
        }
        if (end == "program" || end == "own") webshell::EndHelperTools();
        const bool gone = WaitUntil(
            "the family's end", [&] { return !ProcessRuns(family[0]) && !ProcessRuns(family[1]); }, 20000);
        for (const pid_t pid : family)
            if (ProcessRuns(pid)) ::kill(pid, SIGKILL);
        QVERIFY(gone);
        WaitUntil(
            "the run's end", [&] { return pids_.empty(); }, 20000);
        QVERIFY(pids_.empty());
    }

    // The program ending right after the start, before its start has been reported: the tool is
    // ended with it, not left to run out its limit. The program's list (the page's kill_steam) has
    // it from the start too.
    void programEndsAtOnce() {
        QFile::remove(HelperToolFolder() + "/family.txt");
        ScriptRecorder pages(true);
        webshell::StartHelperTool(side_, webshell::HelperToolArguments(side_, Texts("family"), 60), "1", 60);
        QCOMPARE(pids_.size(), size_t(1));
        webshell::EndHelperTools();
        QVERIFY(WaitUntil(
            "the tool's end", [&] { return !pages.scripts().isEmpty(); }, 30000));
        QCOMPARE(pages.scripts(), QStringList{Script("steamLoginResult", kNoOutput)});
        QVERIFY(pids_.empty());
        for (const pid_t pid : HelperToolFamily()) {
            const bool runs = ProcessRuns(pid);
            if (runs) ::kill(pid, SIGKILL);
            QVERIFY(!runs);
        }
    }

    // A missing tool: the error line and no event, also once the time limit has passed.
    void missingTool() {
        QFile::rename(HelperToolFolder() + "/steam_main.exe", HelperToolFolder() + "/moved.exe");
        ScriptRecorder pages(true);
        webshell::StartHelperTool(side_, webshell::HelperToolArguments(side_, Texts("json"), 1), "1", 1);
        WaitUntil("error line", [&] { return LogText().contains("启动steam_main.exe失败！错误原因：0"); });
        Idle(1300);
        QFile::rename(HelperToolFolder() + "/moved.exe", HelperToolFolder() + "/steam_main.exe");
        QVERIFY(pages.scripts().isEmpty());
        QVERIFY(pids_.empty());
    }
};

NUBILO_TEST_GUILESS_MAIN(TestHelperTool)
#include "tst_helper_tool.moc"
