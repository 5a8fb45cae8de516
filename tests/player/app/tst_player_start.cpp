// The player's start-up as a whole, run as a child process (the start-up code with stand-in
// windows) against the in-process stand-in: refusals, the record's intake, the direct start and
// its login states, the web engine's debugging port, the profile clean-up and the net-cafe
// edition's user file.
#include "config.h"
#include "gameargs.h"
#include "generalchannel.h"
#include "hosts.h"
#include "ipcname.h"
#include "isolation.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"

#include "../../common/log_lines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

namespace bip = boost::interprocess;

namespace {

using Record = zoru::GameArgumentsRecord;

Record MakeRecord(int game_id) {
    Record record;
    zoru::ResetGameArguments(record);
    record.game_id = game_id;
    zoru::SetRecordText(record.uid, "u42");
    zoru::SetRecordText(record.vr_token, "secret-token");
    return record;
}

QByteArray Bytes(const Record& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(record));
}

// The launcher's side of the shared record, made fresh for each case.
void WriteShm(const QByteArray& bytes) {
    bip::shared_memory_object::remove(zoru::GameArgumentsShmName().c_str());
    if (bytes.isNull()) return;
    bip::permissions owner_only;
    owner_only.set_permissions(0600);
    bip::shared_memory_object shm(bip::create_only, zoru::GameArgumentsShmName().c_str(), bip::read_write, owner_only);
    shm.truncate(bytes.size());
    bip::mapped_region region(shm, bip::read_write);
    std::memcpy(region.get_address(), bytes.constData(), bytes.size());
}

QByteArray ReadShm() {
    try {
        bip::shared_memory_object shm(bip::open_only, zoru::GameArgumentsShmName().c_str(), bip::read_only);
        bip::mapped_region region(shm, bip::read_only);
        return QByteArray(static_cast<const char*>(region.get_address()), sizeof(Record));
    } catch (const std::exception&) {
        return {};
    }
}

QString RecordFile() {
    return QString::fromStdString(zoru::GameArgumentsFilePath());
}

QString UserDataFile() {
    return QString::fromStdString(zoru::GetUserDataFilePath());
}

QString ProfileLeftover() {
    return nubilo::test::DataDir() + "/cache/qtwebengine/player/old/left.txt";
}

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The debugging port's answer to a version request, waited for on the reply's signal.
bool DebuggerAnswers(quint16 port) {
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/version").arg(port)))));
    nubilo::test::WaitOn(
        reply.get(), &QNetworkReply::finished, [&] { return reply->isFinished(); }, 20000);
    return reply->isFinished() && reply->error() == QNetworkReply::NoError &&
           reply->readAll().contains("Browser");
}

struct Run {
    int exit_code = 0;
    bool finished = false;
    qint64 elapsed_ms = 0;
    QStringList output;  // the start-up program's lines
    QStringList log;     // messages of the player's log
    QStringList Boxes() const { return output.filter(QRegularExpression("^box\\|")); }
};

}  // namespace

class TestPlayerStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void refusals_data();
    void refusals();
    void recordIntake_data();
    void recordIntake();
    void rebootWaits();
    void directStartReportsLoginStates();
    void rejectedLoginEndsStart();
    void netCafeForgetsUser_data();
    void netCafeForgetsUser();
    void debugPort_data();
    void debugPort();
    void steamCheck_data();
    void steamCheck();
    void noGameDetail();
    void singleInstance();
    void lockFileUnusable();
    void httpLibraryFailureEnds();
    void recordPathRefused_data();
    void recordPathRefused();

private:
    // Starts the program (Run::finished: it started); Finish waits for its end.
    Run Start(QProcess& process, const QStringList& args, const QMap<QString, QString>& env);
    Run Finish(QProcess& process, QElapsedTimer& clock);
    Run Execute(const QStringList& args, const QMap<QString, QString>& env = {});
    void WriteBlock(int player_port = 0, int launcher_port = 0);

    nubilo::test::PortsLock ports_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
};

void TestPlayerStart::initTestCase() {
    QVERIFY(QFile::exists(NUBILO_PLAYER_STARTUP));
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    QVERIFY(nubilo::test::WaitUntil([&] { return standin_->Listen(zoru::kApiPort) != 0; }, 30000));
}

void TestPlayerStart::cleanupTestCase() {
    standin_.reset();
    nubilo::standin::RemoveToolBlock();
    bip::shared_memory_object::remove(zoru::GameArgumentsShmName().c_str());
}

void TestPlayerStart::init() {
    WriteBlock();
    standin_->ClearRequests();
    standin_->ClearScripts();
    zoru::SetPrivateIniStr("0/quenn", "");
    QFile::remove(RecordFile());
    QFile::remove(UserDataFile());
    WriteShm({});
    QVERIFY(QDir().mkpath(QFileInfo(ProfileLeftover()).path()));
    QFile leftover(ProfileLeftover());
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
}

void TestPlayerStart::WriteBlock(int player_port, int launcher_port) {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;  // the stand-in on 127.0.0.1
    fields.player_debug_port = player_port;
    fields.launcher_debug_port = launcher_port;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
}

Run TestPlayerStart::Start(QProcess& process, const QStringList& args, const QMap<QString, QString>& env) {
    nubilo::test::RemoveLog("player");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QTWEBENGINE_REMOTE_DEBUGGING");
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isNull()) {
            environment.remove(it.key());
        } else {
            environment.insert(it.key(), it.value());
        }
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(NUBILO_PLAYER_STARTUP, args);
    Run run;
    run.finished = process.waitForStarted(10000);
    return run;
}

Run TestPlayerStart::Finish(QProcess& process, QElapsedTimer& clock) {
    Run run;
    run.finished = nubilo::test::WaitOn(
        &process, &QProcess::finished, [&] { return process.state() == QProcess::NotRunning; }, 60000);
    run.elapsed_ms = clock.elapsed();
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exit_code = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : nubilo::test::LogLines("player")) run.log << nubilo::test::MessageOf(line);
    return run;
}

Run TestPlayerStart::Execute(const QStringList& args, const QMap<QString, QString>& env) {
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    if (!Start(process, args, env).finished) return {};
    return Finish(process, clock);
}

// Every refusal: the box, exit code -1 (255 for the launcher), nothing half read, the web cache
// of an earlier session untouched.
void TestPlayerStart::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("box");
    const QString direct = "此应用程序由Nubilo.app调用，无法被直接运行。";
    const QString unusable = "读取启动参数失败！";
    QTest::newRow("no argument") << QStringList{} << "6" << direct;
    QTest::newRow("option and value apart") << QStringList{"--gameid", "1001"} << "1" << direct;
    QTest::newRow("single-game edition") << QStringList{} << "4"
                                         << "请从桌面快捷方式启动。";
    QTest::newRow("game id not a number") << QStringList{"--gameid=abc"} << "6" << unusable;
    QTest::newRow("game id 0") << QStringList{"--gameid=0"} << "6" << unusable;
    QTest::newRow("game id past 32 bits") << QStringList{"--gameid=2147483648"} << "6" << unusable;
    QTest::newRow("-p without record") << QStringList{"-p"} << "6" << unusable;
}

void TestPlayerStart::refusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, edition);
    QFETCH(QString, box);
    const Run run = Execute(args, {{"NUBILO_STARTUP_APP_TYPE", edition}});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    QCOMPARE(run.Boxes(), QStringList{"box|" + box + "|好的|"});
    QVERIFY(run.output.filter(QRegularExpression("^main")).isEmpty());
    QVERIFY(run.log.filter("启动参数：").isEmpty());
    QVERIFY(QFile::exists(ProfileLeftover()));
    QVERIFY(standin_->Requests(nubilo::standin::kLoginLogPath).isEmpty());
    QCOMPARE(run.log.filter("单包模式，不是从快捷方式启动").size(), edition == "4" ? 1 : 0);
    if (args == QStringList{"-p"})
        QVERIFY(!run.log.filter(QRegularExpression("^无法读取启动参数！.+")).isEmpty());
}

// The launcher's record: the file when it is whole, else the shared memory; the file is deleted
// and the shared memory reset in every case.
void TestPlayerStart::recordIntake_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("shm");
    QTest::addColumn<int>("gameId");
    QTest::addColumn<bool>("shortFileLogged");
    QTest::newRow("file only") << Bytes(MakeRecord(1001)) << QByteArray() << 1001 << false;
    QTest::newRow("short file and object")
        << Bytes(MakeRecord(1001)).left(100) << Bytes(MakeRecord(1002)) << 1002 << true;
    QTest::newRow("file wins over object")
        << Bytes(MakeRecord(1001)) << Bytes(MakeRecord(1002)) << 1001 << false;
    QTest::newRow("object only") << QByteArray() << Bytes(MakeRecord(1003)) << 1003 << false;
}

void TestPlayerStart::recordIntake() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, shm);
    QFETCH(int, gameId);
    QFETCH(bool, shortFileLogged);
    if (!file.isNull()) {
        QFile out(RecordFile());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    WriteShm(shm);

    const Run run = Execute({"-p"});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 0);
    QVERIFY(run.Boxes().isEmpty());
    QCOMPARE(run.log.filter("从文件读取启动参数失败！").size(), shortFileLogged ? 1 : 0);
    const QStringList taken = run.log.filter("启动参数：uid=u42,");
    QCOMPARE(taken.size(), 1);
    QVERIFY(taken.first().contains(QString(",game_id=%1,").arg(gameId)));
    QVERIFY(taken.first().contains(",vr_token=***,"));
    QVERIFY(!QFile::exists(RecordFile()));
    if (!shm.isNull()) {
        Record reset;
        zoru::ResetGameArguments(reset);
        QCOMPARE(ReadShm(), Bytes(reset));
    }
    // Launched by the launcher: no login dialog, the main window for the service's stream page,
    // the web cache of the last session gone, no login states sent.
    QCOMPARE(run.output.filter(QRegularExpression("^(login|main|destroy)")),
             (QStringList{"main 0 0", "destroy"}));
    QVERIFY(run.log.contains("开始创建主窗口"));
    QVERIFY(!QFile::exists(ProfileLeftover()));
    QVERIFY(standin_->Requests(nubilo::standin::kLoginLogPath).isEmpty());
}

// A restart takes the launcher's road after a 3 s wait.
void TestPlayerStart::rebootWaits() {
    WriteShm(Bytes(MakeRecord(1003)));
    const Run run = Execute({"-reboot"});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.log.filter("启动参数：uid=u42,").size(), 1);
    QVERIFY(run.elapsed_ms >= 3000);
}

// A direct start makes its own session id, tells the service "1" at the start and "3" after the
// session, and runs the login dialog; the record of the launcher is not read.
void TestPlayerStart::directStartReportsLoginStates() {
    WriteShm(Bytes(MakeRecord(1002)));
    const Run run = Execute({"--gameid=1001"}, {{"NUBILO_STARTUP_LOGIN", "1"}, {"NUBILO_STARTUP_MAIN", "7"}});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 7);
    QCOMPARE(run.output.filter(QRegularExpression("^(login|main|destroy)")),
             (QStringList{"login", "main 0 0", "destroy"}));
    // The fetch logs the record it completed, then start-up logs it again.
    const QStringList taken = run.log.filter("启动参数：uid=0,");
    QCOMPARE(taken.size(), 2);
    QCOMPARE(taken.first(), taken.last());
    QVERIFY(taken.first().contains(",game_id=1001,"));
    QCOMPARE(ReadShm().mid(offsetof(Record, game_id), 4),
             Bytes(MakeRecord(1002)).mid(offsetof(Record, game_id), 4));

    const auto notices = standin_->Requests(nubilo::standin::kLoginLogPath);
    QCOMPARE(notices.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(notices[0].body).object();
    const QJsonObject second = QJsonDocument::fromJson(notices[1].body).object();
    QCOMPARE(first.value("opType"), "1");
    QCOMPARE(second.value("opType"), "3");
    const QString session = first.value("sessionId").toString();
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                .match(session)
                .hasMatch());
    QVERIFY(notices[0].body.startsWith("{\"sessionId\":"));
    QCOMPARE(run.log.filter("通知服务端账号登陆").size(), 2);

    // The start information completed the record (a guest: account type 2), with a session id of
    // its own that the end's notice carries; no token value reaches the log.
    const QString fetched = second.value("sessionId").toString();
    QVERIFY(fetched != session);
    QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                .match(fetched)
                .hasMatch());
    for (const QString& part :
         QStringList{",duration=3600,", ",package_name=com.nubilo.game1001,", ",rooter='1',", ",screen_res=1,",
          ",vr_uid=vr-standin,", ",vr_token=***,", ",queue_bg=cache/bg/1001.png,", ",chuanqi_token=***,",
          ",account_type=2,", ",novice_wiki_code=wiki-1001,", ",session_id=" + fetched + ","})
        QVERIFY2(taken.first().contains(part), qPrintable(part));
    QCOMPARE(standin_->Requests(nubilo::standin::kGameStartInfoPath).size(), 1);
    QVERIFY(standin_->Requests(nubilo::standin::kUserInfoPath).isEmpty());
    QCOMPARE(run.log.filter("调用/game/v1.4.1.0/gameStartInfo服务器返回成功！").size(), 1);
    QVERIFY(run.log.filter("standin-vr-token").isEmpty());
    QVERIFY(run.log.filter("standin-chuanqi-token").isEmpty());
}

void TestPlayerStart::rejectedLoginEndsStart() {
    const Run run = Execute({"--gameid=1001"}, {{"NUBILO_STARTUP_LOGIN", "0"}});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    QCOMPARE(run.output.filter(QRegularExpression("^(login|main|destroy)")), QStringList{"login"});
    QVERIFY(run.Boxes().isEmpty());
    QCOMPARE(standin_->Requests(nubilo::standin::kLoginLogPath).size(), 1);  // the start's "1" only
}

// The net-cafe edition forgets its user unless "auto_login" is set: at a direct start (the
// launcher's user shares the file, so a launched start keeps it) and at the end of every session.
void TestPlayerStart::netCafeForgetsUser_data() {
    QTest::addColumn<QString>("edition");
    QTest::addColumn<int>("autoLogin");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("seenByMainWindow");
    QTest::addColumn<bool>("keptAtEnd");
    QTest::newRow("net cafe, direct") << "5" << 0 << QStringList{"--gameid=1001"} << "main 0 0" << false;
    QTest::newRow("net cafe, launched") << "5" << 0 << QStringList{"-p"} << "main 0 1" << false;
    QTest::newRow("net cafe, auto login") << "5" << 1 << QStringList{"--gameid=1001"} << "main 0 1" << true;
    QTest::newRow("standard edition") << "6" << 0 << QStringList{"--gameid=1001"} << "main 0 1" << true;
}

void TestPlayerStart::netCafeForgetsUser() {
    QFETCH(QString, edition);
    QFETCH(int, autoLogin);
    QFETCH(QStringList, args);
    QFETCH(QString, seenByMainWindow);
    QFETCH(bool, keptAtEnd);
    zoru::SetPrivateIniInt("auto_login", autoLogin);
    QFile user(UserDataFile());
    QVERIFY(user.open(QIODevice::WriteOnly));
    user.close();
    WriteShm(Bytes(MakeRecord(1001)));
    const Run run = Execute(args, {{"NUBILO_STARTUP_APP_TYPE", edition}});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.output.filter(QRegularExpression("^main")), QStringList{seenByMainWindow});
    QCOMPARE(QFile::exists(UserDataFile()), keptAtEnd);
}

// The player's own debugging port from the block; a port inherited from the launcher is dropped
// (two engines never ask for one port); a port set by hand stays.
void TestPlayerStart::debugPort_data() {
    QTest::addColumn<bool>("blockPlayerPort");
    QTest::addColumn<bool>("inheritLauncherPort");
    QTest::addColumn<bool>("answers");  // the environment's port answers
    QTest::newRow("block's player port") << true << false << false;
    QTest::newRow("launcher's port inherited") << false << true << false;
    QTest::newRow("set by hand") << false << false << true;
}

void TestPlayerStart::debugPort() {
    QFETCH(bool, blockPlayerPort);
    QFETCH(bool, inheritLauncherPort);
    QFETCH(bool, answers);
    const quint16 player_port = FreePort();
    const quint16 env_port = FreePort();
    WriteBlock(blockPlayerPort ? player_port : 0, inheritLauncherPort ? env_port : env_port + 1);
    WriteShm(Bytes(MakeRecord(1001)));

    QProcess process;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(
        Start(process, {"-p"},
              {{"NUBILO_STARTUP_MAIN", "web"}, {"QTWEBENGINE_REMOTE_DEBUGGING", QString::number(env_port)}})
            .finished);
    QByteArray output;
    QVERIFY(nubilo::test::WaitOn(
        &process, &QProcess::readyReadStandardOutput,
        [&] {
            output += process.readAllStandardOutput();
            return output.contains("loaded\n");
        },
        60000));
    if (blockPlayerPort) QVERIFY(DebuggerAnswers(player_port));
    QCOMPARE(DebuggerAnswers(env_port), answers);
    const QStringList log = nubilo::test::LogLines("player");
    QCOMPARE(log.filter(QString("webengine调试：http://localhost:%1/").arg(player_port)).size(),
             blockPlayerPort ? 1 : 0);
    process.terminate();
    Finish(process, clock);
}

// A launched start checks a Steam game's key and the user's Steam account on this computer; the
// detail is fetched twice (the check's service and the session's).
void TestPlayerStart::steamCheck_data() {
    QTest::addColumn<QString>("steamInfo");  // "resultData.steamGameInfo", JSON; empty: none
    QTest::addColumn<QString>("stored");     // the pages' stored Steam account; empty: none
    QTest::addColumn<bool>("passes");
    const QString account = R"({"name":"ann","password":"pw"})";
    QTest::newRow("no Steam game") << "" << account << true;
    QTest::newRow("key status -1") << R"({"cdkeyActiveStatus":-1})"
                                   << "" << true;
    QTest::newRow("key status 0") << R"({"cdkeyActiveStatus":0})" << account << false;
    QTest::newRow("key active, no account") << R"({"cdkeyActiveStatus":1})"
                                            << "" << false;
    QTest::newRow("key active, account") << R"({"cdkeyActiveStatus":1})" << account << true;
}

void TestPlayerStart::steamCheck() {
    QFETCH(QString, steamInfo);
    QFETCH(QString, stored);
    QFETCH(bool, passes);
    QJsonObject detail{{"gameName", "星海远航"}};
    if (!steamInfo.isEmpty())
        detail.insert("steamGameInfo", QJsonDocument::fromJson(steamInfo.toUtf8()).object());
    standin_->Script(nubilo::standin::kGameDetailPath, nubilo::standin::Envelope(detail), -1);
    if (!stored.isEmpty()) zoru::SetPrivateIniStr("0/quenn", ScrambleQuenn(stored.toStdString()));
    WriteShm(Bytes(MakeRecord(1001)));

    const Run run = Execute({"-p"});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, passes ? 0 : 255);
    if (passes) {
        QVERIFY(run.Boxes().isEmpty());
        QCOMPARE(standin_->Requests(nubilo::standin::kGameDetailPath).size(), 2);
    } else {
        QCOMPARE(run.Boxes(), QStringList{"box|您没有绑定Steam账号或没有激活游戏！|好的|"});
        QVERIFY(run.output.filter(QRegularExpression("^main")).isEmpty());
    }
}

// Without the game detail a launched start goes no further: the detail's error in the box.
void TestPlayerStart::noGameDetail() {
    standin_->Script(nubilo::standin::kGameDetailPath,
                     nubilo::standin::Envelope(QJsonValue::Null, "020001", "游戏不存在"), -1);
    WriteShm(Bytes(MakeRecord(1001)));
    const Run run = Execute({"-p"});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    QCOMPARE(run.Boxes(), QStringList{"box|020001|游戏不存在|好的|"});
    QVERIFY(run.output.filter(QRegularExpression("^main")).isEmpty());
}

// One player at a time: a second one is refused while the lock is held, and starts once it is gone.
void TestPlayerStart::singleInstance() {
    QProcess holder;
    holder.start(qEnvironmentVariable("NUBILO_BUILD_DIR") + "/tests/lock_holder", {zoru::kPlayerLock});
    QVERIFY(holder.waitForStarted(10000));
    QVERIFY(nubilo::test::WaitOn(
        &holder, &QProcess::readyReadStandardOutput, [&] { return holder.canReadLine(); }, 20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    WriteShm(Bytes(MakeRecord(1001)));
    const Run refused = Execute({"-p"});
    QVERIFY(refused.finished);
    QCOMPARE(refused.exit_code, 255);
    QCOMPARE(refused.Boxes(), QStringList{"box|不能重复启动游戏！|好的|"});

    holder.closeWriteChannel();
    QVERIFY(nubilo::test::WaitOn(
        &holder, &QProcess::finished, [&] { return holder.state() == QProcess::NotRunning; }, 20000));
    WriteShm(Bytes(MakeRecord(1001)));
    const Run started = Execute({"-p"});
    QVERIFY(started.finished);
    QCOMPARE(started.exit_code, 0);
}

// A lock file that cannot be opened is no second player: its error is shown and start-up ends.
// (Something at the lock's name alone counts as another user's: the names are renewed and the
// player starts. So here no new name can be kept either: a file stands where the data folder's
// "ipc" folder belongs.)
void TestPlayerStart::lockFileUnusable() {
    const QString ipc = nubilo::test::DataDir() + "/ipc";
    QVERIFY(QDir(ipc).removeRecursively());
    QFile blocker(ipc);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString lock_path = qEnvironmentVariable("TMPDIR") + "/" +
                              QString::fromStdString(zoru::UserObjectName(zoru::kPlayerLock));
    QFile::remove(lock_path);
    QVERIFY(QDir().mkpath(lock_path));  // a folder where the lock file belongs
    WriteShm(Bytes(MakeRecord(1001)));
    const Run run = Execute({"-p"});
    QDir(lock_path).removeRecursively();
    QFile::remove(ipc);
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    // A plain message for the user, the details in the log.
    QCOMPARE(run.Boxes(), QStringList{"box|无法创建运行锁文件，游戏无法启动。请重启电脑后再试。|好的|"});
    QCOMPARE(run.log.filter(QString::fromStdString(zoru::kPlayerLock)).size(), 1);
}

// Without the HTTP library start-up goes no further: the library's box, then exit code -1.
void TestPlayerStart::httpLibraryFailureEnds() {
    WriteShm(Bytes(MakeRecord(1001)));
    const Run run = Execute({"-p"}, {{"LD_PRELOAD", NUBILO_CURL_INIT_FAILURE}});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    QCOMPARE(run.output.filter(QRegularExpression("^critical\\|")),
             QStringList{QString("critical|提示|") + curl_easy_strerror(CURLE_FAILED_INIT)});
    QVERIFY(run.Boxes().isEmpty());
    QVERIFY(run.output.filter(QRegularExpression("^main")).isEmpty());
    QVERIFY(run.log.filter("启动参数：").isEmpty());
    QVERIFY(standin_->Requests(nubilo::standin::kGameDetailPath).isEmpty());
}

// Whatever lies at the record's path but a whole record file is refused at once (a FIFO would
// hold start-up in open() for good, a link would lead out of the data folder) and removed.
void TestPlayerStart::recordPathRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to a whole record") << "link";
    QTest::newRow("one byte longer") << "longer";
}

void TestPlayerStart::recordPathRefused() {
    QFETCH(QString, kind);
    const QString elsewhere = QDir::tempPath() + "/record_elsewhere";
    QFile whole(elsewhere);
    QVERIFY(whole.open(QIODevice::WriteOnly));
    whole.write(kind == "longer" ? Bytes(MakeRecord(1001)) + "x" : Bytes(MakeRecord(1001)));
    whole.close();
    if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(RecordFile()).constData(), 0600), 0);
    if (kind == "link") QVERIFY(QFile::link(elsewhere, RecordFile()));
    if (kind == "longer") QVERIFY(QFile::copy(elsewhere, RecordFile()));
    const Run run = Execute({"-p"});
    QVERIFY(run.finished);
    QCOMPARE(run.exit_code, 255);
    QCOMPARE(run.Boxes(), QStringList{"box|读取启动参数失败！|好的|"});
    QCOMPARE(run.log.filter("从文件读取启动参数失败！").size(), 1);
    QVERIFY(!QFileInfo(RecordFile()).exists() && !QFileInfo(RecordFile()).isSymLink());
    QVERIFY(QFile::exists(elsewhere));
    QFile::remove(elsewhere);
}

NUBILO_TEST_MAIN(TestPlayerStart)
#include "tst_player_start.moc"
