// The main window's quit: the recording seams, the question and the minors' check, the exit work
// seen in the queues (read by another process) and at the stand-in, a second quit while one is
// under way, the updater by edition, and the watchdog in a child process.
#include "fake_tool.h"
#include "isolation.h"
#include "log.h"
#include "login_state.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox_answer.h"
#include "report.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "toolparam.h"
#include "wait.h"

#include "../../common/log_lines.h"
#include "../../common/mq_peer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <memory>

#include <csignal>

#include <unistd.h>

namespace {

using Action = nubilo::test::MsgBoxAnswers::Action;

int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

QList<QJsonObject> Messages(int app_type, const char* queue) {
    QList<QJsonObject> found;
    for (const QByteArray& text : nubilo::test::Dump(app_type, queue))
        found << QJsonDocument::fromJson(text).object();
    return found;
}

// Runs the program's event loop, makes the calls in it and returns the loop's result once the
// quit leaves it (-1 when it does not within 60 s: a quit takes well under a second, a busy
// machine many). A quit leaves every loop, the boxes' too.
int RunUntilQuit(const std::function<void()>& calls = {}) {
    if (calls) QTimer::singleShot(0, calls);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    return QCoreApplication::exec();
}

// The window was never shown; only the quit hides it explicitly.
bool HiddenByQuit(const QWidget& window) {
    return window.testAttribute(Qt::WA_WState_ExplicitShowHide) && window.isHidden();
}

}  // namespace

class TestPlayerQuit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void recorders();
    void question_data();
    void question();
    void minorBlockWhileAsking();
    void closeButton();
    void exitWork_data();
    void exitWork();
    void updater_data();
    void updater();
    void watchdog_data();
    void watchdog();

private:
    std::unique_ptr<MainWindow> NewWindow();

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

void TestPlayerQuit::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    // The exit work runs in this process: its watchdog would end the test where a busy machine
    // stalls it. The watchdog itself is tested in a child process of its own.
    MainWindow::exit_deadline_ms = 600000;
}

void TestPlayerQuit::cleanupTestCase() {
    nubilo::test::RemoveAllQueues();
    standin_.Stop();
}

void TestPlayerQuit::init() {
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    zoru::SetRecordText(g_game_arguments.session_id, std::string("session-1"));
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    g_is_adult = true;
    MainWindow::minor_time_exceeded = false;
    MainWindow::updater_program_override.clear();
    service_ = std::make_unique<Service>();
    g_service = service_.get();
    nubilo::test::RemoveAllQueues();
    standin_->ClearRequests();
    standin_->ClearScripts();
}

void TestPlayerQuit::cleanup() {
    MainWindow::quit_recorder = nullptr;
    MainWindow::cancel_queue_recorder = nullptr;
    g_service = nullptr;
    service_.reset();
}

std::unique_ptr<MainWindow> TestPlayerQuit::NewWindow() {
    // Never shown: the first show would start the session and write to the queues.
    return std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
}

void TestPlayerQuit::recorders() {
    nubilo::test::Mq(6, {"create", "shop"});
    auto window = NewWindow();
    QList<std::pair<bool, bool>> quits;
    QList<int> cancels;
    MainWindow::quit_recorder = [&](bool prompt, bool restart) { quits.append({prompt, restart}); };
    MainWindow::cancel_queue_recorder = [&](CANCEL_QUEUE_REASON reason) { cancels << int(reason); };
    window->RequestQuit(true, true);
    window->RequestQuit(false, false);
    window->RequestCancelQueue(CANCEL_QUEUE_REASON(2));
    QCOMPARE(quits, (QList<std::pair<bool, bool>>{{true, true}, {false, false}}));
    QCOMPARE(cancels, QList<int>{2});
    QVERIFY(!HiddenByQuit(*window));
    QVERIFY(!g_service->IsQuitting());
    QCOMPARE(nubilo::test::Dump(6, "shop"), QList<QByteArray>{});

    MainWindow::cancel_queue_recorder = nullptr;
    window->RequestCancelQueue(CANCEL_QUEUE_REASON(2));
    QCOMPARE(Messages(6, "shop"), (QList<QJsonObject>{QJsonObject{{"cmd", "CancelQueue"}}}));
}

void TestPlayerQuit::question_data() {
    QTest::addColumn<bool>("adult");
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("quits");
    QTest::newRow("adult, no question") << true << false << int(Action::Good) << true;
    QTest::newRow("adult, confirmed") << true << true << int(Action::Good) << true;
    QTest::newRow("adult, declined") << true << true << int(Action::Cancel) << false;
    QTest::newRow("adult, closed") << true << true << int(Action::Close) << false;
    QTest::newRow("minor, no question") << false << false << int(Action::Good) << true;
    QTest::newRow("minor, confirmed") << false << true << int(Action::Good) << true;
    QTest::newRow("minor, declined") << false << true << int(Action::Cancel) << false;
}

void TestPlayerQuit::question() {
    QFETCH(bool, adult);
    QFETCH(bool, prompt);
    QFETCH(int, answer);
    QFETCH(bool, quits);
    g_is_adult = adult;
    auto window = NewWindow();
    nubilo::test::MsgBoxAnswers answers({Action(answer)});
    auto quit = [&] { window->RequestQuit(prompt, false); };
    if (quits)
        QCOMPARE(RunUntilQuit(quit), 0);
    else
        quit();
    QCOMPARE(answers.seen.size(), prompt ? 1 : 0);
    if (prompt) QCOMPARE(answers.seen[0].content, "确定要退出游戏吗？");
    QCOMPARE(g_service->IsQuitting(), quits);
    QCOMPARE(HiddenByQuit(*window), quits);
    // Only a minor's question asks the service, with the game as a JSON string.
    const bool asks = !adult && prompt;
    if (asks) QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kAntiAddictionPath));
    nubilo::test::Idle(100);
    const auto checks = standin_->Requests(nubilo::standin::kAntiAddictionPath);
    QCOMPARE(checks.size(), asks ? 1 : 0);
    if (asks) {
        const QJsonObject body = QJsonDocument::fromJson(checks[0].body).object();
        QCOMPARE(body.value("scene"), QJsonValue("1"));
        QCOMPARE(body.value("gameId"), QJsonValue("1001"));
    }
}

void TestPlayerQuit::minorBlockWhileAsking() {
    nubilo::standin::Reply blocked;
    blocked.body = R"({"returnCode":"000000","message":"","resultData":{"antiStatus":1}})";
    standin_->Script(nubilo::standin::kAntiAddictionPath, blocked);
    g_is_adult = false;
    auto window = NewWindow();
    const int declined_before = LogCount("退出已在进行");
    // The question stays open until the block's notice has come on top and been closed; then the
    // user declines the question.
    QStringList seen;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box) return;
        const QString content = box->findChild<QLabel*>("label_content")
                                    ? box->findChild<QLabel*>("label_content")->text()
                                    : QString();
        if (seen.isEmpty() || seen.last() != content) seen << content;
        if (content.contains("游戏即将被关闭"))
            box->accept();
        else if (seen.size() > 1)
            box->reject();
    });
    answer.start(20);
    QCOMPARE(RunUntilQuit([&] { window->RequestQuit(true, false); }), 0);
    answer.stop();
    // The quit that follows the notice closes the question too, unless the user declined it first.
    QVERIFY(seen.contains("超出国家规定的未成年人游戏时间段，游戏即将被关闭！"));
    QVERIFY(MainWindow::minor_time_exceeded);
    QVERIFY(g_service->IsQuitting());
    QVERIFY(HiddenByQuit(*window));
    QCOMPARE(LogCount("退出已在进行"), declined_before);

    // Afterwards a quit asks nothing.
    auto next = NewWindow();
    nubilo::test::MsgBoxAnswers answers({Action::Cancel});
    QCOMPARE(RunUntilQuit([&] { next->RequestQuit(true, false); }), 0);
    QCOMPARE(answers.seen.size(), 0);
    QVERIFY(HiddenByQuit(*next));
}

void TestPlayerQuit::closeButton() {
    auto window = NewWindow();
    QList<std::pair<bool, bool>> quits;
    MainWindow::quit_recorder = [&](bool prompt, bool restart) { quits.append({prompt, restart}); };
    window->findChild<QAbstractButton*>("pushButton_mainclose")->click();
    QCOMPARE(quits, (QList<std::pair<bool, bool>>{{true, false}}));
}

void TestPlayerQuit::exitWork_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("once") << false << QStringList{"quit"};
    QTest::newRow("game started") << true << QStringList{"quit"};
    QTest::newRow("twice") << false << QStringList{"quit", "quit"};
    QTest::newRow("asked, then again") << true << QStringList{"ask", "quit", "ask"};
    QTest::newRow("restart after quit") << false << QStringList{"quit", "restart"};
}

void TestPlayerQuit::exitWork() {
    QFETCH(bool, started);
    QFETCH(QStringList, calls);
    for (const char* queue : {"shop", "game"}) nubilo::test::Mq(6, {"create", queue});
    // An event waiting in the batch shows the flush.
    DL_Stat({{"eventtype", "pending"}}, true);
    auto window = NewWindow();
    window->game_started = started;
    nubilo::test::MsgBoxAnswers answers({Action::Good, Action::Good});
    QCOMPARE(RunUntilQuit([&] {
                 for (const QString& call : calls) window->RequestQuit(call == "ask", call == "restart");
             }),
             0);
    QCOMPARE(answers.seen.size(), calls.first() == "ask" ? 1 : 0);
    // A late second timer would run the exit work again.
    nubilo::test::Idle(400);

    QJsonObject closing{
        {"cmd", "player closing"}, {"gameId", "1001"}, {"firstFrameArrived", started ? "true" : "false"}};
    QCOMPARE(Messages(6, "shop"), (QList<QJsonObject>{closing, QJsonObject{{"cmd", "CancelQueue"}}}));
    QCOMPARE(Messages(6, "game"), QList<QJsonObject>{closing});
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, nubilo::standin::kStatPath));
    nubilo::test::Idle(200);
    const auto sent = standin_->Requests(nubilo::standin::kStatPath);
    QCOMPARE(sent.size(), 2);
    int exits = 0, flushes = 0;
    for (const auto& request : sent) {
        QByteArray body = request.body;
        body.replace(" ", "").replace("\n", "");
        if (body.contains("\"eventtype\":\"game_26\"")) {
            ++exits;
            for (const char* part : {"\"pageName\":\"云游戏运行页面\"", "\"rese8\":\"退出云游戏运行页面\"",
                                     "\"gameId\":\"1001\"", "\"rese1\":\"session-1\"", "\"rese2\":\"1\""})
                QVERIFY2(QString::fromUtf8(body).contains(QString::fromUtf8(part)), part);
        }
        if (body.contains("\"eventtype\":\"pending\"")) ++flushes;
    }
    QCOMPARE(exits, 1);
    QCOMPARE(flushes, 1);
    QVERIFY(LogCount("退出已在进行") >= calls.size() - 1);
}

void TestPlayerQuit::updater_data() {
    QTest::addColumn<int>("app_type");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("started");
    QTest::newRow("edition 4, restart") << 4 << true << true << QStringList{"--gameid=1001 --fast"};
    QTest::newRow("edition 4, no restart") << 4 << false << true << QStringList{};
    QTest::newRow("edition 6, restart") << 6 << true << true << QStringList{};
    QTest::newRow("edition 4, updater missing") << 4 << true << false << QStringList{};
}

void TestPlayerQuit::updater() {
    QFETCH(int, app_type);
    QFETCH(bool, restart);
    QFETCH(bool, present);
    QFETCH(QStringList, started);
    zoru::app_type = app_type;
    const QString out = QDir::temp().filePath("updater.txt");
    QFile::remove(out);
    // A descriptor of the player that is not closed on exec: the updater must not get it.
    const int inheritable = ::dup(STDIN_FILENO);
    auto close_it = qScopeGuard([inheritable] { ::close(inheritable); });
    qputenv("NUBILO_FAKE_UPDATER_OUT", out.toLocal8Bit());
    MainWindow::updater_program_override =
        present ? QString(NUBILO_FAKE_UPDATER) : QDir::temp().filePath("no-such-updater");
    auto window = NewWindow();
    QCOMPARE(RunUntilQuit([&] { window->RequestQuit(false, restart); }), 0);
    // The updater makes its file, then writes its line into it: wait for the whole line.
    if (!started.isEmpty())
        QVERIFY(nubilo::test::WaitUntil(
            "the updater's line", [&] { return nubilo::test::ReadFile(out).endsWith('\n'); }, 20000));
    else
        nubilo::test::Idle(300);
    QFile file(out);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, started);
    QCOMPARE(LogCount("更新程序无法启动"), !present && restart && app_type == 4 ? 1 : 0);
    // It gets the player's standard streams only.
    if (!started.isEmpty()) {
        QByteArrayList descriptors = nubilo::test::ReadFile(out + ".descriptors").split('\n');
        descriptors.removeAll(QByteArray());
        QCOMPARE(descriptors, (QByteArrayList{"0", "1", "2"}));
    }
}

void TestPlayerQuit::watchdog_data() {
    QTest::addColumn<int>("app_type");
    QTest::addColumn<QByteArray>("switch_value");
    QTest::addColumn<int>("hang_ms");
    QTest::addColumn<bool>("daemon_told");
    QTest::addColumn<bool>("tool");  // a helper tool that started a child of its own runs
    QTest::newRow("quick exit work, edition 4") << 4 << QByteArray("1") << 0 << false << false;
    QTest::newRow("hanging, edition 4, switch 1") << 4 << QByteArray("1") << 60000 << true << false;
    QTest::newRow("hanging, edition 4, switch 0") << 4 << QByteArray("0") << 60000 << false << false;
    QTest::newRow("hanging, edition 4, switch unreadable")
        << 4 << QByteArray("soon") << 60000 << true << false;
    QTest::newRow("hanging, edition 6") << 6 << QByteArray("1") << 60000 << false << false;
    QTest::newRow("quick exit work, a tool running") << 6 << QByteArray("1") << 0 << false << true;
    QTest::newRow("hanging, a tool running") << 6 << QByteArray("1") << 60000 << false << true;
}

void TestPlayerQuit::watchdog() {
    QFETCH(int, app_type);
    QFETCH(QByteArray, switch_value);
    QFETCH(int, hang_ms);
    QFETCH(bool, daemon_told);
    QFETCH(bool, tool);
    nubilo::test::Mq(app_type, {"create", "daemon"});
    if (tool) QVERIFY(nubilo::test::InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
    nubilo::standin::Reply scripted;
    scripted.body = R"({"returnCode":"000000","resultData":{"value":")" + switch_value + R"("}})";
    standin_->Script(nubilo::standin::kSwitchPath, scripted);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NUBILO_QUIT_APP_TYPE", QString::number(app_type));
    env.insert("NUBILO_QUIT_EXIT_WORK_MS", QString::number(hang_ms));
    if (tool) env.insert("NUBILO_QUIT_TOOL", "1");
    child.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    child.start(NUBILO_PLAYER_QUIT_CHILD, QStringList{});
    QVERIFY(child.waitForStarted());
    // The stand-in answers on this thread: wait in a loop that keeps it going.
    // A hanging exit work that the watchdog missed ends after 60 s, with the loop's line.
    QEventLoop loop;
    connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (child.state() != QProcess::NotRunning) loop.exec();
    const qint64 took = clock.elapsed();
    QVERIFY2(child.state() == QProcess::NotRunning, "the child's end: not done within 120000 ms");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString err = QString::fromUtf8(child.readAllStandardError());
    const bool hanging = hang_ms > 0;
    // Forced: neither the loop's end nor any clean-up handler or static destructor.
    QCOMPARE(err.contains("loop 0"), !hanging);
    QCOMPARE(err.contains("static"), !hanging);
    QCOMPARE(err.contains("atexit"), !hanging);
    if (hanging) QVERIFY2(took >= 2000, QByteArray::number(took));
    const QList<QJsonObject> daemon = Messages(app_type, "daemon");
    const QList<QJsonObject> told{QJsonObject{{"cmd", "quit"}}};
    QCOMPARE(daemon, daemon_told ? told : QList<QJsonObject>{});
    // The switch is asked only when it matters.
    QCOMPARE(standin_->Requests(nubilo::standin::kSwitchPath).size(), hanging && app_type == 4 ? 1 : 0);
    if (!tool) return;
    // The tool and what it started end with the player, forced or not.
    const QList<pid_t> family = nubilo::test::HelperToolFamily();
    QCOMPARE(family.size(), 2);
    const bool ended = nubilo::test::WaitUntil(
        [&] { return !nubilo::test::ProcessRuns(family[0]) && !nubilo::test::ProcessRuns(family[1]); },
        20000);
    for (const pid_t pid : family)
        if (nubilo::test::ProcessRuns(pid)) ::kill(pid, SIGKILL);
    QVERIFY(ended);
}

NUBILO_TEST_MAIN(TestPlayerQuit)
#include "tst_player_quit.moc"
