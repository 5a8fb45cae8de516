#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <boost/interprocess/shared_memory_object.hpp>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "browserdialog.h"
#include "config.h"
#include "download.h"
#include "gameargs.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "startup.h"
#include "storeguard.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "url_capture.h"
#include "userdata.h"
#include "window_system.h"

#include "../common/broken_tmpdir.h"
#include "../common/log_lines.h"
#include "store_page.h"

using namespace nubilo::test;
using Action = MsgBoxAnswers::Action;
using zoru::GameArgumentsRecord;

using nubilo::test::Calls;
using nubilo::test::Js;
using nubilo::test::ShowMainWindow;

// endOfGamePopup has a data column of this type, and QTest keeps its data in QVariants.
Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace {

// A start information that the parser accepts. It leaves out optional keys such as "gid", "hangup"
// and "transfer_origin", so a case can add one and see its effect alone.
QJsonObject BaseStartInfo(int game_id = 1001) {
    return QJsonObject{{"uid", "u-77"},
                       {"account_type", 2},
                       {"is_member", true},
                       {"duration", 3600},
                       {"game_id", game_id},
                       {"package_name", "com.example.game"},
                       {"rooter", "1,2"},
                       {"orientation", 1},
                       {"screen_res", 3},
                       {"archive", false},
                       {"gamepad_pic", QJsonObject{{"pad", "a.png"}}}};
}

QString Text(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The raw bytes, padding included. Comparing them with what the player read therefore also
// requires that the gaps between fields are filled the same way in both records.
QByteArray Bytes(const GameArgumentsRecord& record) {
    return QByteArray(reinterpret_cast<const char*>(&record), sizeof(record));
}

// Looks through the whole log, lines of earlier cases included. Where a text may have been logged
// before, note LogLines().size() first and search from there, as endOfGamePopup does.
bool LogHas(const QString& text) {
    for (const QString& line : LogLines("shop"))
        if (line.contains(text)) return true;
    return false;
}

}  // namespace

// QTest runs the slots in the order they are declared here, not in the order of the definitions
// below.
class TestGameStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void parseStartInfo_data();
    void parseStartInfo();
    void parseRefused_data();
    void parseRefused();
    void recordBytes();
    void startInfoLogHidesTokens();
    void invalidStartInfo();
    void startHandsRecordToPlayer();
    void playerGetsOnlyStandardDescriptors();
    void playerOutputIsDrained();
    void playButtonOfStorePage();
    void exitCodes_data();
    void exitCodes();
    void secondStartWhilePlayerRuns();
    void lockHeldByAnotherPlayer();
    void lockThatCannotBeOpened();
    void failedStartEndsSession();
    void activityPopup();
    void endOfGamePopup_data();
    void endOfGamePopup();
    void staleReplyIgnored();
    void startAction_data();
    void startAction();
    void advicePage();
    void activityWindowHearsTheWindow();
    void minimizeAndRestore();
    void newWindows();
    void loginWithActivityWindowLogsNoSecret_data();
    void loginWithActivityWindowLogsNoSecret();
    void gameStatus();
    void userDataFromPage();
    void windowSlotsFromPage();
    void playerMessagesReachStorePage();
    void pageSqlAndEvents();

private:
    // The cast is unchecked; initTestCase has verified with qobject_cast that the view's channel
    // has this type.
    MyChannel* Channel() { return static_cast<MyChannel*>(window_->view()->channel()); }
    QString PlayerDir() const { return report_dir_->path(); }
    // One line for each player process that started, holding its arguments. No file yet gives an
    // empty list, which cases use to show that nothing was started.
    QStringList Runs() const {
        return QString::fromUtf8(ReadFile(PlayerDir() + "/args.txt")).split('\n', Qt::SkipEmptyParts);
    }
    // Waits until the session this test started has ended on the launcher's side.
    bool SessionEnded(int closed_calls, const std::source_location& where = std::source_location::current()) {
        // Both conditions count, since the global and the page's call change at different moments.
        // closed_calls is the total since init() emptied the list: after two sessions in one test
        // the second wait passes 2, or it would be satisfied by the first session.
        return WaitUntil(
            QString("end of session %1").arg(closed_calls),
            [&] {
                return g_playing_game == 0 && Calls(*window_, "gameClosedTotally").size() >= closed_calls;
            },
            20000, where);
    }

    std::unique_ptr<PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<MainWindow> window_;
    // Replaced in init(), which deletes the folder of the test before along with its files. A wait
    // for "started.txt" can thus not be satisfied by an old player.
    std::unique_ptr<QTemporaryDir> report_dir_;
};

void TestGameStart::initTestCase() {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    // Removes a record left by a run that did not reach its cleanup, so the file mode checked
    // later belongs to a segment made in this run.
    boost::interprocess::shared_memory_object::remove(zoru::GameArgumentsShmName().c_str());
    zoru::Init("shop.log");
    DL_Init(nullptr);
    // The download library's callbacks are handed to the main thread, where the window and its
    // page live.
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallLauncherHooks();
    ports_lock_ = std::make_unique<PortsLock>();
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    // Asks again for up to a minute, since another process may still hold the port. Any other port
    // than the requested one counts as a failure, because the launcher uses this number.
    QVERIFY(WaitUntil(
        "listen on the API port", [&] { return standin_->Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    // The exit flow would otherwise end the test process itself; windowSlotsFromPage confirms the
    // exit question and then goes on testing.
    MainWindow::end_process = [](int) {};
    // The upgrade check runs now, before the cases, instead of in the middle of one.
    MainWindow::upgrade_check_delay_ms = 0;
    window_ = ShowMainWindow();
    QVERIFY(window_);
    // PageCall goes through this bridge object, which appears in the page some time after the
    // window is shown.
    QVERIFY(WaitJs(window_->view()->page(), "!!window.nubiloBridge"));
    QVERIFY(qobject_cast<MyChannel*>(window_->view()->channel()));
    // Once the upgrade request has arrived, init() can clear it and no later case finds it among
    // its own requests.
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kUpgradePath));
}

void TestGameStart::init() {
    zoru::detail::ResetLineBudgets();
    // Each test's lines are its own: the calls before it spend none of the budget they share.
    zoru::detail::ResetLineBudgets();
    // Made before the environment variable is set, since PlayerDir() reads the new object. Player
    // processes inherit the variable and write their files there.
    report_dir_ = std::make_unique<QTemporaryDir>();
    qputenv("NUBILO_FAKE_PLAYER_DIR", PlayerDir().toLocal8Bit());
    // Without these two settings the fake player ends by itself with code 0, so a case that needs
    // a running player or another exit code has to set its own.
    qunsetenv("NUBILO_FAKE_PLAYER_EXIT");
    qunsetenv("NUBILO_FAKE_PLAYER_WAIT");
    MyChannel::player_program_override = NUBILO_FAKE_PLAYER;
    // Cases write these globals by hand, and a game number left over would make the next start
    // look like a second one.
    g_playing_game = 0;
    g_game_status = zoru::GAME_STATUS_NONE;
    // The advice page would hold every ended session in its modal loop; its own test clears this.
    zoru::SetUserData("noAdviceModal", "true");
    standin_->ClearRequests();
    standin_->ClearScripts();
    // Empties the page's list in place, so the counts in a case start from 0 and "size() is 1"
    // means the first call of that case.
    Js(*window_, "window.storeCalls.length = 0");
}

// A failed case must not leave its waiting player to the next one.
void TestGameStart::cleanup() {
    // Runs after failed cases too, where a QVERIFY returned before the case sent its own quit
    // message. Without a player there is nothing to wait for.
    if (!PlayerProcessRunning()) return;
    MsgBoxAnswers answers;  // the end of the session may ask
    zoru::WriteGameMQ(std::string("{\"cmd\":\"quit\"}"));
    QVERIFY(WaitUntil("end of the waiting player", [] { return !PlayerProcessRunning(); }));
}

void TestGameStart::cleanupTestCase() {
    window_.reset();
    standin_.reset();
    ports_lock_.reset();
    boost::interprocess::shared_memory_object::remove(zoru::GameArgumentsShmName().c_str());
    nubilo::standin::RemoveToolBlock();
}

// How single keys of the start information reach the record; a null value removes the key.
void TestGameStart::parseStartInfo_data() {
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gid absent") << QJsonObject{} << "gid"
                                << "0";
    QTest::newRow("gid given") << QJsonObject{{"gid", "g5"}} << "gid"
                               << "g5";
    // afk_mode is 1 when a hang-up flag is set and no transfer is under way: "hangup" alone gives
    // 1, "hangup" with transfer_origin 2 gives 0. The transfer value itself still reaches the
    // record, as a later row shows.
    QTest::newRow("hangup absent") << QJsonObject{{"transfer_origin", 0}} << "afk_mode"
                                   << "0";
    QTest::newRow("hangup, no transfer") << QJsonObject{{"hangup", true}} << "afk_mode"
                                         << "1";
    QTest::newRow("hangup, transfer 2") << QJsonObject{{"hangup", true}, {"transfer_origin", 2}} << "afk_mode"
                                        << "0";
    QTest::newRow("hang, no transfer") << QJsonObject{{"hang", true}} << "afk_mode"
                                       << "1";
    // When "hangup" is present it decides, even with the value false; "hang" counts only in its
    // absence.
    QTest::newRow("hangup before hang") << QJsonObject{{"hangup", false}, {"hang", true}} << "afk_mode"
                                        << "0";
    // The null takes "rooter" out of the base information, so "root" is used in its place. In the
    // next row both are there and the base value "1,2" wins.
    QTest::newRow("root for rooter") << QJsonObject{{"rooter", QJsonValue::Null}, {"root", "2"}} << "rooter"
                                     << "2";
    QTest::newRow("rooter before root") << QJsonObject{{"root", "3"}} << "rooter"
                                        << "1,2";
    QTest::newRow("transfer kept") << QJsonObject{{"hangup", true}, {"transfer_origin", 2}}
                                   << "transfer_origin"
                                   << "2";
    // The number 1 and the text "1" both switch it on. Other values give 0 without an error,
    // unlike "archive", where parseRefused expects "maybe" to be refused.
    QTest::newRow("downloadable 1") << QJsonObject{{"downloadable", 1}} << "downloadable"
                                    << "1";
    QTest::newRow("downloadable text 1") << QJsonObject{{"downloadable", "1"}} << "downloadable"
                                         << "1";
    QTest::newRow("downloadable 2") << QJsonObject{{"downloadable", 2}} << "downloadable"
                                    << "0";
    QTest::newRow("downloadable yes") << QJsonObject{{"downloadable", "yes"}} << "downloadable"
                                      << "0";
    // One leading "../" is cut off: "../img/bg.png" becomes "img/bg.png". A leading "./" and a
    // "../" further inside stay as they are.
    QTest::newRow("background ../") << QJsonObject{{"background", "../img/bg.png"}} << "queue_bg"
                                    << "img/bg.png";
    QTest::newRow("background ./") << QJsonObject{{"background", "./img/bg.png"}} << "queue_bg"
                                   << "./img/bg.png";
    QTest::newRow("background inner ../") << QJsonObject{{"background", "img/../bg.png"}} << "queue_bg"
                                          << "img/../bg.png";
    // A nonzero number is reduced to 1, and a text that is no number becomes 0 instead of an
    // error.
    QTest::newRow("local_mouse 3") << QJsonObject{{"local_mouse", 3}} << "local_mouse"
                                   << "1";
    QTest::newRow("local_mouse text") << QJsonObject{{"local_mouse", "x"}} << "local_mouse"
                                      << "0";
    QTest::newRow("trial not a number") << QJsonObject{{"trial_vip_received", "x"}} << "trial_vip_received"
                                        << "0";
    QTest::newRow("number as text") << QJsonObject{{"uid", 12345}} << "uid"
                                    << "12345";
    // Array elements have no names, so they are written under empty keys. The indentation of four
    // spaces and the final line break belong to the text the player receives.
    QTest::newRow("gamepad array") << QJsonObject{{"gamepad_pic", QJsonArray{"a", "b"}}} << "gamepad_pic"
                                   << "{\n    \"\": \"a\",\n    \"\": \"b\"\n}\n";
    // An empty text is accepted and becomes an empty object, while the text "plain" and the number
    // 5 are refused in parseRefused.
    QTest::newRow("gamepad empty text") << QJsonObject{{"gamepad_pic", ""}} << "gamepad_pic"
                                        << "{\n}\n";
    // Texts are cut to the field size less one byte for the closing zero. The session id field
    // takes 37 bytes, so 40 letters become 36; the package field takes 128, so 200 become 127.
    QTest::newRow("session id cut") << QJsonObject{{"session_id", QString(40, 'e')}} << "session_id"
                                    << QString(36, 'e');
    QTest::newRow("long package cut")
        << QJsonObject{{"package_name", QString(200, 'p')}} << "package_name" << QString(127, 'p');
}

void TestGameStart::parseStartInfo() {
    QFETCH(QJsonObject, extra);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QJsonObject info = BaseStartInfo();
    // Works on a copy of the base information, so a row states only the keys that differ from it.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().isNull())
            info.remove(it.key());
        else
            info[it.key()] = it.value();
    }
    GameArgumentsRecord record;
    std::string error;
    QVERIFY2(ParseStartInfo(Text(info), record, error), error.c_str());
    // Holds an entry for each field that the rows name. A row for a new field needs one here as
    // well, since at() throws for an unknown name.
    const std::map<QString, QString> values = {
        {"gid", QString::fromStdString(zoru::RecordText(record.gid))},
        {"afk_mode", QString::number(record.afk_mode)},
        {"transfer_origin", QString::number(record.transfer_origin)},
        {"downloadable", QString::number(record.downloadable)},
        {"queue_bg", QString::fromStdString(zoru::RecordText(record.queue_bg))},
        {"local_mouse", QString::number(record.local_mouse)},
        {"trial_vip_received", QString::number(record.trial_vip_received)},
        {"uid", QString::fromStdString(zoru::RecordText(record.uid))},
        {"gamepad_pic", QString::fromStdString(zoru::RecordText(record.gamepad_pic))},
        {"session_id", QString::fromStdString(zoru::RecordText(record.session_id))},
        {"package_name", QString::fromStdString(zoru::RecordText(record.package_name))},
        {"rooter", QString::fromStdString(zoru::RecordText(record.rooter))},
    };
    QCOMPARE(values.at(field), expected);
}

void TestGameStart::parseRefused_data() {
    QTest::addColumn<QString>("text");
    // Each object starts from the accepted base and changes a single key, so a refusal can be put
    // down to that key.
    QJsonObject no_uid = BaseStartInfo();
    no_uid.remove("uid");
    QJsonObject bad_id = BaseStartInfo();
    bad_id["game_id"] = "abc";
    QJsonObject bad_bool = BaseStartInfo();
    bad_bool["archive"] = "maybe";
    QJsonObject pad_text = BaseStartInfo();
    pad_text["gamepad_pic"] = "plain";
    QJsonObject pad_number = BaseStartInfo();
    pad_number["gamepad_pic"] = 5;
    QJsonObject no_pad = BaseStartInfo();
    no_pad.remove("gamepad_pic");
    // The base has no "root" either, so this leaves neither of the two keys; one of them is
    // required.
    QJsonObject no_rooter = BaseStartInfo();
    no_rooter.remove("rooter");
    QTest::newRow("uid missing") << Text(no_uid);
    QTest::newRow("game_id abc") << Text(bad_id);
    QTest::newRow("archive not a boolean") << Text(bad_bool);
    QTest::newRow("gamepad plain text") << Text(pad_text);
    QTest::newRow("gamepad number") << Text(pad_number);
    QTest::newRow("gamepad missing") << Text(no_pad);
    QTest::newRow("rooter and root missing") << Text(no_rooter);
    QTest::newRow("not JSON") << QString("{uid:");
}

void TestGameStart::parseRefused() {
    QFETCH(QString, text);
    GameArgumentsRecord record;
    std::string error;
    QVERIFY(!ParseStartInfo(text, record, error));
    // A refusal has to come with a reason, not just a false result.
    QVERIFY(!error.empty());
}

// A full start information, checked byte by byte at the record's fixed offsets.
void TestGameStart::recordBytes() {
    QJsonObject info = BaseStartInfo(4242);
    info["session_id"] = "123e4567-e89b-12d3-a456-426614174000";
    info["vr_uid"] = "vu";
    info["vr_token"] = "vt";
    info["start_pic"] = "sp";
    info["defaultkey_scripturl"] = "dk";
    info["downloadable"] = 1;
    info["game_name"] = "星海";
    info["game_pic_url"] = "gp";
    info["background"] = "../bg";
    info["trial_vip_received"] = 1;
    info["chuanqi_token"] = "ct";
    info["wiki_code"] = "wk";
    info["show_video_latency"] = 5;
    info["local_mouse"] = 1;
    info["hangup"] = true;
    info["gid"] = "g";
    info["self_login"] = true;
    info["cubeid"] = "ci";
    info["cube_openid"] = "co";
    GameArgumentsRecord record;
    std::string error;
    QVERIFY(ParseStartInfo(Text(info), record, error));
    const QByteArray bytes = Bytes(record);
    // The player maps the same bytes, so size and offsets are a contract between two programs:
    // moving a field changes the numbers below and must be done on both sides. The total is the
    // last text at 2834 with its 65 bytes, plus one byte of padding.
    QCOMPARE(bytes.size(), 2900);
    // Reads up to the first zero byte, so a text that was not closed would run on into the next
    // field and fail the comparison.
    auto text_at = [&](int offset) { return QByteArray(bytes.constData() + offset); };
    auto int_at = [&](int offset) {
        int32_t value;
        std::memcpy(&value, bytes.constData() + offset, 4);
        return value;
    };
    QCOMPARE(text_at(0), QByteArray("u-77"));
    QCOMPARE(int_at(128), 2);
    // A one-byte flag followed by three bytes of padding, which bring the next integer to 136. The
    // padding is checked too, since whole records are compared byte by byte elsewhere.
    QCOMPARE(bytes.mid(132, 4), QByteArray("\x01\0\0\0", 4));
    QCOMPARE(int_at(136), 3600);
    QCOMPARE(int_at(140), 4242);
    QCOMPARE(text_at(144), QByteArray("com.example.game"));
    QCOMPARE(text_at(272), QByteArray("1,2"));
    QCOMPARE(int_at(400), 1);
    QCOMPARE(int_at(404), 3);
    QCOMPARE(bytes.at(408), '\0');
    // Texts need no alignment, so they follow the flag at 408 directly. With 128 bytes each they
    // start at 409, 537, 665 and 793 and end at 921.
    QCOMPARE(text_at(409), QByteArray("vu"));
    QCOMPARE(text_at(537), QByteArray("vt"));
    QCOMPARE(text_at(665), QByteArray("sp"));
    QCOMPARE(text_at(793), QByteArray("dk"));
    QCOMPARE(bytes.at(921), '\x01');
    // The gamepad text has 1024 bytes, from 922 to 1946, far more than the 128 of the texts after
    // it.
    QCOMPARE(text_at(922), QByteArray("{\n    \"pad\": \"a.png\"\n}\n"));
    QCOMPARE(text_at(1946), QByteArray("bg"));
    QCOMPARE(text_at(2074), QByteArray("星海"));
    QCOMPARE(text_at(2202), QByteArray("gp"));
    // Two bytes of padding: the text before ends at 2330 and the next integer needs a multiple of
    // four, 2332.
    QCOMPARE(bytes.mid(2330, 2), QByteArray(2, '\0'));
    QCOMPARE(int_at(2332), 1);
    QCOMPARE(text_at(2336), QByteArray("ct"));
    QCOMPARE(text_at(2464), QByteArray("wk"));
    QCOMPARE(int_at(2592), 5);
    QCOMPARE(bytes.at(2596), '\x01');
    // 36 characters and the closing zero fill 37 bytes, which puts the next field at 2634.
    QCOMPARE(text_at(2597), QByteArray("123e4567-e89b-12d3-a456-426614174000"));
    // The hang-up flag, set to 1 by "hangup", and one byte of padding before the integer at 2636.
    QCOMPARE(bytes.mid(2634, 2), QByteArray("\x01\0", 2));
    QCOMPARE(int_at(2636), 0);
    QCOMPARE(text_at(2640), QByteArray("g"));
    QCOMPARE(bytes.at(2768), '\x01');
    QCOMPARE(text_at(2769), QByteArray("ci"));
    QCOMPARE(text_at(2834), QByteArray("co"));
    QCOMPARE(bytes.at(2899), '\0');
}

void TestGameStart::startInfoLogHidesTokens() {
    QJsonObject info = BaseStartInfo();
    // The value holds a backslash and a quote, both escaped once more in the JSON. A mask that
    // stopped at the first quote character would leave "secret" in the log.
    info["vr_token"] = "v\\\"secret";
    info["chuanqi_token"] = "c-secret";
    info["cube_openid"] = "o-secret";
    const QString text = QString::fromStdString(StartInfoLogText(Text(info)));
    QVERIFY2(!text.contains("secret"), qPrintable(text));
    QVERIFY(text.contains("\"vr_token\":\"***\""));
    // Only the token keys are masked; the other values stay readable for whoever reads the log.
    QVERIFY(text.contains("\"uid\":\"u-77\""));
    // Not JSON at all: still no token in the clear.
    QCOMPARE(QString::fromStdString(StartInfoLogText("{\"chuanqi_token\" : \"x\", ")),
             QString("{\"chuanqi_token\" : \"***\", "));
    // Here "vr_token" first appears as a value, with no colon after it, and has to stay. The
    // second one is a key whose text has no closing quote, so it is masked up to the end.
    QCOMPARE(QString::fromStdString(StartInfoLogText("{\"a\":\"vr_token\",\"vr_token\" :\"cut off")),
             QString("{\"a\":\"vr_token\",\"vr_token\" :\"***"));

    // A token of a megabyte, as a hostile page may pass on: masked in one pass, no deep stack.
    info["vr_token"] = QString(1 << 20, 'k');
    // Each backslash is doubled in the JSON, so these 524288 characters become 1048576, all of
    // them part of an escape.
    info["chuanqi_token"] = QString(1 << 19, '\\');
    const std::string masked = StartInfoLogText(Text(info));
    // Shows that the long values were replaced as a whole and not merely shortened.
    QVERIFY(masked.size() < 10000);
    QVERIFY(masked.find("\"vr_token\":\"***\"") != std::string::npos);
    QVERIFY(masked.find("\"chuanqi_token\":\"***\"") != std::string::npos);
    QVERIFY(masked.find("kkk") == std::string::npos);
}

void TestGameStart::invalidStartInfo() {
    MsgBoxAnswers answers({Action::Good});
    // A file written by an earlier case would spoil the check below that a refused start writes
    // none.
    QFile::remove(QString::fromStdString(zoru::GameArgumentsFilePath()));
    // Stands for a game that is already running: a refused start must leave its number in place,
    // which is compared after the box has been answered.
    g_playing_game = 5;
    Channel()->start_game2("{\"uid\":", "");
    // The slot returned before the box was answered: the store page's bridge is not held by it.
    QCOMPARE(answers.seen.size(), 0);
    WAIT_COMPARE(answers.seen.size(), 1, 20000);
    QCOMPARE(answers.seen[0].content, QString("参数错误！"));
    QCOMPARE(answers.seen[0].good, QString("确定"));
    QCOMPARE(g_playing_game, 5);
    QVERIFY(!QFile::exists(QString::fromStdString(zoru::GameArgumentsFilePath())));
    QVERIFY(Runs().isEmpty());
    // The page still learns that the hand-over is over.
    WAIT_COMPARE(Calls(*window_, "openGameState").size(), 1, 20000);
}

// The page's start reaches the player: "-p", the record in the file and the shared memory, the
// pop-up query, and the end of the session back on the page.
void TestGameStart::startHandsRecordToPlayer() {
    const QJsonObject info = BaseStartInfo(1001);
    // Turns the start information into a script literal: the text goes into a one-element JSON
    // array, whose brackets are then cut off. What is left is a quoted string with the inner
    // quotes escaped, ready to stand as an argument.
    PageCall(*window_,
             QString("'start_game2', %1, ''")
                 .arg(QString::fromUtf8(QJsonDocument(QJsonArray{Text(info)}).toJson(QJsonDocument::Compact))
                          .mid(1)
                          .chopped(1)));
    QVERIFY(SessionEnded(1));
    QCOMPARE(Runs(), QStringList{"-p"});
    // The expected record comes from the same parser and the same text; recordBytes checks the
    // layout itself.
    GameArgumentsRecord expected;
    std::string error;
    QVERIFY(ParseStartInfo(Text(info), expected, error));
    QCOMPARE(ReadFile(PlayerDir() + "/file.bin"), Bytes(expected));
    QCOMPARE(ReadFile(PlayerDir() + "/shm.bin"), Bytes(expected));
    // Readable and writable for the owner alone, since the record carries the user's tokens.
    QCOMPARE(FileMode(QString::fromStdString("/dev/shm/" + zoru::GameArgumentsShmName())), 0600);
    QCOMPARE(Calls(*window_, "gameClosedTotally"), QStringList{"[1001]"});
    QCOMPARE(Calls(*window_, "openGameState").size(), 1);
    QCOMPARE(g_game_status, zoru::GAME_STATUS_NONE);

    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kPopupActivityPath));
    const auto request = standin_->Requests(nubilo::standin::kPopupActivityPath).first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray("{\n    \"gameId\": \"1001\"\n}\n"));
    QCOMPARE(request.Header("userId"), QByteArray("0"));
    QVERIFY(LogHas("启动参数：uid=u-77,is_member=1,duration=3600,game_id=1001,"));

    // A second session overwrites the file and the shared record through the same mapping.
    QFile::remove(PlayerDir() + "/args.txt");
    Channel()->start_game2(Text(BaseStartInfo(1002)), "");
    // The calls of the first session are still in the list, so the second end is the second call.
    QVERIFY(SessionEnded(2));
    GameArgumentsRecord second;
    std::memcpy(&second, ReadFile(PlayerDir() + "/shm.bin").constData(), sizeof(second));
    QCOMPARE(second.game_id, 1002);
}

// The launcher's sockets, pipes and files stay in the launcher, also one opened without
// close-on-exec: the player starts with its standard streams only.
void TestGameStart::playerGetsOnlyStandardDescriptors() {
    const int leaked = ::open("/dev/null", O_RDONLY);
    // 0, 1 and 2 are the standard streams; a descriptor among them could not be told apart from
    // the ones the player may have.
    QVERIFY(leaked > 2);
    QVERIFY(!(::fcntl(leaked, F_GETFD) & FD_CLOEXEC));
    Channel()->start_game2(Text(BaseStartInfo(1001)), "");
    // The result is kept and checked after the close, so a failed wait does not leave the
    // descriptor open for the following cases.
    const bool ended = SessionEnded(1);
    ::close(leaked);
    QVERIFY(ended);
    QStringList fds = QString::fromUtf8(ReadFile(PlayerDir() + "/fds.txt")).split('\n', Qt::SkipEmptyParts);
    // The order in which the player lists its descriptors is not fixed.
    fds.sort();
    QCOMPARE(fds, QStringList({"0", "1", "2"}));
}

// What the player prints is read as it comes, not kept for the session; an excerpt is logged.
void TestGameStart::playerOutputIsDrained() {
    // A process that writes into a pipe nobody reads is stopped once the pipe is full, at 64 KiB
    // by default on Linux. If the launcher left the output unread, the player could not end and
    // the wait below would run out.
    qputenv("NUBILO_FAKE_PLAYER_OUTPUT", "300000");
    Channel()->start_game2(Text(BaseStartInfo(1001)), "");
    QVERIFY(SessionEnded(1));
    // init() does not clear this variable, so it is removed here before the next case starts a
    // player.
    qunsetenv("NUBILO_FAKE_PLAYER_OUTPUT");
    const QStringList lines = LogLines("shop").filter("player输出：");
    QVERIFY(!lines.filter("player输出：fake player output ooo").isEmpty());
    QVERIFY(!lines.filter("player输出：fake player error").isEmpty());
    // The output may be long, but the log takes only an excerpt of it: each of these lines stays
    // below 1000 characters.
    for (const QString& line : lines) QVERIFY2(line.size() < 1000, qPrintable(line.left(200)));
}

// The store page's Play button takes the game's start information from the service.
void TestGameStart::playButtonOfStorePage() {
    // The cards exist only after the page has loaded its games; a click sent earlier would find no
    // element.
    WAIT_COMPARE(Js(*window_, "document.getElementById('store-grid').dataset.state").toString(),
                 QString("loaded"), 20000);
    Js(*window_, "document.querySelector('.store-card[data-game-id=\"1002\"]').click()");
    // Choosing a card brings up the play bar, and its button is what starts the game.
    WAIT_VERIFY(Js(*window_, "!document.getElementById('store-play-bar').hidden").toBool(), 20000);
    Js(*window_, "document.getElementById('store-play').click()");
    QVERIFY(SessionEnded(1));
    QCOMPARE(Runs(), QStringList{"-p"});
    QCOMPARE(standin_->Requests(nubilo::standin::kStartInfoPath).size(), 1);
    GameArgumentsRecord record;
    const QByteArray bytes = ReadFile(PlayerDir() + "/file.bin");
    // Checked before the copy, which reads a whole record from these bytes.
    QCOMPARE(bytes.size(), 2900);
    std::memcpy(&record, bytes.constData(), sizeof(record));
    QCOMPARE(record.game_id, 1002);
    // This case supplies no start information of its own, so the name shows that the service's
    // answer went all the way into the record.
    QCOMPARE(QString::fromStdString(zoru::RecordText(record.game_name)), QString("山城赛车"));
    QCOMPARE(ReadFile(PlayerDir() + "/shm.bin"), bytes);
    QCOMPARE(Calls(*window_, "gameClosedTotally"), QStringList{"[1002]"});
}

// The player asks for a restart with -2, which a process exit delivers as 254.
void TestGameStart::exitCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("runs");
    QTest::addColumn<bool>("error_logged");
    // The columns are the exit code, the number of player runs expected and whether the exit is
    // logged as an error. A restart request is a normal end, so 254 is not logged as an error
    // although it is not 0.
    QTest::newRow("0") << 0 << 1 << false;
    QTest::newRow("7") << 7 << 1 << true;
    QTest::newRow("254 restarts") << 254 << 2 << false;
}

void TestGameStart::exitCodes() {
    QFETCH(int, code);
    QFETCH(int, runs);
    QFETCH(bool, error_logged);
    qputenv("NUBILO_FAKE_PLAYER_EXIT", QByteArray::number(code));
    Channel()->start_game2(Text(BaseStartInfo(42)), "");
    // Each run ends with its own gameClosedTotally call, so a restart gives two of them.
    QVERIFY(SessionEnded(runs));
    WAIT_COMPARE(Runs().size(), runs, 20000);
    // Gives an unwanted further start time to show up; the counts are compared again after it.
    Idle(300);
    QCOMPARE(Runs().size(), runs);
    QCOMPARE(Calls(*window_, "gameClosedTotally").size(), runs);
    const QString line = QString("player已退出，退出码：%1，退出状态：0").arg(code);
    bool at_error = false;
    // The exit line is written for the other codes as well, at a different level, so the text and
    // the error mark have to stand in the same line.
    for (const QString& l : LogLines("shop"))
        if (l.contains(line) && l.contains("|error|")) at_error = true;
    QCOMPARE(at_error, error_logged);
}

// A second start while the player this launcher started runs only brings that player forward,
// even before the player has taken its lock.
void TestGameStart::secondStartWhilePlayerRuns() {
    // The player now stays until it gets a quit message, so the starts below meet a running one.
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    Channel()->start_game2(Text(BaseStartInfo(42)), "");
    Channel()->start_game2(Text(BaseStartInfo(43)), "");
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    Idle(300);
    // The two starts came back to back, perhaps before the player took its lock, so the launcher
    // has to know of its own process without asking the lock.
    QCOMPARE(Runs().size(), 1);
    QCOMPARE(g_playing_game, 42);
    // Once it listens, a further start reaches it.
    Channel()->start_game2(Text(BaseStartInfo(43)), "");
    WAIT_VERIFY(ReadFile(PlayerDir() + "/messages.txt").contains("active_window"), 20000);
    // The kept start information is the second one's, so a restart request starts nothing.
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit","code":254})"));
    QVERIFY(SessionEnded(1));
    Idle(300);
    QCOMPARE(Runs().size(), 1);
}

void TestGameStart::lockHeldByAnotherPlayer() {
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    QProcess other;
    // Started by the test and not by the launcher, so the lock is the launcher's only sign that a
    // player is running.
    other.start(NUBILO_FAKE_PLAYER, {"-p"});
    QVERIFY(other.waitForStarted());
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    Channel()->start_game2(Text(BaseStartInfo(42)), "");
    WAIT_VERIFY(ReadFile(PlayerDir() + "/messages.txt").contains("active_window"), 20000);
    // The single run is the one started above; the launcher's own start added none.
    QCOMPARE(Runs().size(), 1);
    // The game belongs to a player the launcher does not own, so it must not count as the
    // launcher's session.
    QCOMPARE(g_playing_game, 0);
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
    // Waits here because the destructor of QProcess kills a process that is still running.
    QVERIFY(other.waitForFinished(10000));
}

void TestGameStart::failedStartEndsSession() {
    MyChannel::player_program_override = PlayerDir() + "/missing/Nubiplayer";
    Channel()->start_game2(Text(BaseStartInfo(77)), "");
    // Read straight after the call, without a wait: a start that fails must have taken the session
    // back before the slot returns. The page hears of it a little later.
    QCOMPARE(g_playing_game, 0);
    QCOMPARE(g_game_status, zoru::GAME_STATUS_NONE);
    WAIT_COMPARE(Calls(*window_, "gameClosedTotally"), QStringList{"[77]"}, 20000);
    QVERIFY(LogHas("启动player失败！"));
    QVERIFY(LogHas("player错误！错误类型：0"));
    // Nothing is left running, so the next start goes ahead.
    MyChannel::player_program_override = NUBILO_FAKE_PLAYER;
    Channel()->start_game2(Text(BaseStartInfo(78)), "");
    // Two closings, since the failed start reported one too, but a single run below, because the
    // first program did not exist.
    QVERIFY(SessionEnded(2));
    QCOMPARE(Runs().size(), 1);
}

// Game 1003 of the stand-in announces activity 9: the box shows it, OK opens its page, and a
// ticked "不再提醒" keeps it away next time.
void TestGameStart::activityPopup() {
    // Takes the address that the OK button opens, so the test can compare it and no browser
    // starts.
    UrlCapture urls;
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    // An earlier "do not remind me" would suppress the box before the case begins.
    QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("QuestionnaireSurveyHide");
    {
        // The first action ticks the check box and the second presses OK, which is why two entries
        // are awaited below.
        MsgBoxAnswers answers({Action::Check, Action::Good});
        Channel()->start_game2(Text(BaseStartInfo(1003)), "");
        // The player is still waiting at this point, so the reply is handled before the session
        // ends and the box has its data.
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kPopupActivityPath));
        WAIT_VERIFY(LogHas("古城寻宝季"), 20000);
        WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
        zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
        QVERIFY(SessionEnded(1));
        WAIT_COMPARE(answers.seen.size(), 2, 20000);
        QCOMPARE(answers.seen.last().title, QString("古城寻宝季"));
        QCOMPARE(answers.seen.last().content, QString("通关古城即可领取限定头像框。"));
        QCOMPARE(answers.seen.last().good, QString("确定"));
        QCOMPARE(answers.seen.last().cancel, QString("关闭"));
        QCOMPARE(urls.urls, QList<QUrl>{QUrl("http://127.0.0.1:8091/activity/9")});
        // The choice is stored under the activity's own number, so hiding activity 9 does not hide
        // others.
        QCOMPARE(zoru::GetIniInt("QuestionnaireSurveyHide/questionaire_9", 0, ""), 2);
        QVERIFY(Calls(*window_, "showShadow").size() >= 1);
        QVERIFY(Calls(*window_, "hideShadow").size() >= 1);
    }
    {
        MsgBoxAnswers answers;
        qunsetenv("NUBILO_FAKE_PLAYER_WAIT");
        standin_->ClearRequests();
        Channel()->start_game2(Text(BaseStartInfo(1003)), "");
        // The launcher still asks the service; it is the stored choice that keeps the box away
        // afterwards.
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kPopupActivityPath));
        QVERIFY(SessionEnded(2));
        Idle(300);
        QVERIFY(answers.seen.isEmpty());
    }
}

namespace {

// The next browser dialog that shows, closed at once; its type, size, title and address.
struct SeenDialog {
    // Stays -1 until a dialog has been seen, which endOfGamePopup uses to show that none appeared.
    int type = -1;
    QSize size;
    QString title;
    QString url;
    bool modal = false;
};

// A modal dialog holds its caller in a loop of its own, where timers still run, so a timer has to
// close it. The handler keeps a share of the timer and the timer therefore outlives this function;
// "seen" must stay valid until a dialog has been closed.
void CloseNextDialog(SeenDialog* seen) {
    auto poll = std::make_shared<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [poll, seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<BrowserDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            *seen = {dialog->window_type(), dialog->size(), dialog->title(), dialog->url(),
                     dialog->isModal()};
            // The values are copied before this call, since the dialog may be deleted once it is
            // done.
            dialog->done(0);
            poll->stop();
            return;
        }
    });
    poll->start(50);
}

}  // namespace

// Without an activity, an ended session asks for feedback unless the user turned that off.
void TestGameStart::advicePage() {
    // Takes back the setting from init() that keeps the advice page away.
    zoru::SetUserData("noAdviceModal", "");
    SeenDialog seen;
    // Set up before the start, because the test could not act while the dialog's modal loop runs.
    CloseNextDialog(&seen);
    Channel()->start_game2(Text(BaseStartInfo(1001)), "");
    QVERIFY(SessionEnded(1));
    WAIT_COMPARE(seen.type, 1, 20000);
    QCOMPARE(seen.size, QSize(605, 688));
    QCOMPARE(seen.title, QString("意见反馈"));
    // Compared from the end, as the part in front depends on where the launcher is installed.
    QVERIFY2(seen.url.endsWith("/webui/index.html#/advice?gameId=1001&btnReminding=1"), qPrintable(seen.url));
    QVERIFY(seen.modal);
}

// What the pop-up query's reply makes of the end of a session, once the reply has been handled
// while the player still ran: the activity box, or else the advice page.
void TestGameStart::endOfGamePopup_data() {
    QTest::addColumn<int>("game");
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<nubilo::standin::Reply>("reply");
    QTest::addColumn<QString>("handled");  // the log text that says the reply has been handled
    QTest::addColumn<bool>("box");
    using nubilo::standin::Envelope;
    using nubilo::standin::Reply;
    QTest::newRow("activity") << 1003 << false << Reply{} << "古城寻宝季" << true;
    // The window type would allow a box, but activity number 0 means that there is none, so the
    // advice page comes instead.
    QTest::newRow("window type 1, activity 0")
        << 1001 << true
        << Envelope(QJsonObject{{"windowType", 1}, {"activityId", 0}, {"activityName", "零号活动"}})
        << "零号活动" << false;
    QTest::newRow("window type not a number")
        << 1003 << true << Envelope(QJsonObject{{"windowType", "one"}, {"activityId", 9}}) << "\"one\""
        << false;
    // The data would be enough for a box; the return code alone makes the launcher ignore it.
    QTest::newRow("return code not success")
        << 1003 << true << Envelope(QJsonObject{{"windowType", 1}, {"activityId", 9}}, "100001")
        << "return_code失败！100001" << false;
    Reply text;
    text.body = "<html>busy</html>";
    text.content_type = "text/html";
    QTest::newRow("not JSON") << 1003 << true << text << "operator(): " << false;
    // The connection is cut without an answer, so the request itself fails and not the reading of
    // its reply.
    Reply reset;
    reset.framing = Reply::Framing::Reset;
    QTest::newRow("no answer") << 1003 << true << reset << "调用/popupActivity/queryPopupActivity接口失败！"
                               << false;
}

void TestGameStart::endOfGamePopup() {
    QFETCH(int, game);
    QFETCH(bool, scripted);
    QFETCH(nubilo::standin::Reply, reply);
    QFETCH(QString, handled);
    QFETCH(bool, box);
    QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("QuestionnaireSurveyHide");
    zoru::SetUserData("noAdviceModal", "");
    if (scripted) standin_->Script(nubilo::standin::kPopupActivityPath, reply, -1);
    // Marks the end of the log so far. The texts awaited here may have been logged by earlier
    // cases, and an old line would let the wait end before the reply came.
    const qsizetype before = LogLines("shop").size();
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    MsgBoxAnswers answers({Action::Cancel});
    // Every browser dialog that shows is noted and closed (an advice page would otherwise hold
    // the test in its modal loop).
    SeenDialog seen;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&seen] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<BrowserDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            seen = {dialog->window_type(), dialog->size(), dialog->title(), dialog->url(), dialog->isModal()};
            dialog->done(0);
        }
    });
    closer.start(50);
    Channel()->start_game2(Text(BaseStartInfo(game)), "");
    // The quit message must not be sent before this: a session that ended first would decide
    // without the reply, and rows with and without a box could not be told apart.
    WAIT_VERIFY(!LogLines("shop").mid(before).filter(handled).isEmpty(), 15000);
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
    QVERIFY(SessionEnded(1));
    if (box) {
        WAIT_COMPARE(answers.seen.size(), 1, 20000);
        QCOMPARE(answers.seen[0].title, QString("古城寻宝季"));
        // Leaves time for an advice page to open after the box, then checks that none did.
        Idle(300);
        QCOMPARE(seen.type, -1);
    } else {
        WAIT_COMPARE(seen.type, 1, 20000);
        QCOMPARE(seen.title, QString("意见反馈"));
        QVERIFY(answers.seen.isEmpty());
    }
}

// A reply that comes after a newer query changes nothing; the newer one counts.
void TestGameStart::staleReplyIgnored() {
    using nubilo::standin::Envelope;
    QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("QuestionnaireSurveyHide");
    nubilo::standin::Reply late =
        Envelope(QJsonObject{{"windowType", 1}, {"activityId", 21}, {"activityName", "旧活动"}});
    // Long enough for the second query to be sent and answered before this first reply arrives.
    late.delay_ms = 1500;
    standin_->Script(nubilo::standin::kPopupActivityPath, late);
    standin_->Script(
        nubilo::standin::kPopupActivityPath,
        Envelope(QJsonObject{{"windowType", 1}, {"activityId", 22}, {"activityName", "新活动"}}));
    Channel()->QueryPopupStatFromServer(2001);
    // The replies are given out in the order of the requests, so the first must have arrived
    // before the second is sent, or the late reply could go to the newer query.
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kPopupActivityPath));
    Channel()->QueryPopupStatFromServer(2002);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, nubilo::standin::kPopupActivityPath));
    WAIT_VERIFY(LogHas("新活动"), 20000);
    Idle(2000);  // the late reply has come by now
    QVERIFY(!LogHas("旧活动"));
    MsgBoxAnswers answers({Action::Cancel});
    // Asks for the box directly, without a session. The count is compared at once, so the call
    // must have shown the box and received its answer before it returned.
    Channel()->GameEndPopup(2002);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].title, QString("新活动"));
}

// "game_start_action" 0: the launcher steps aside while a game runs (the wiki dialog closed, the
// window minimised) and comes back when the session ends; 1 leaves the window alone.
void TestGameStart::startAction_data() {
    QTest::addColumn<int>("action");
    QTest::newRow("0 steps aside") << 0;
    QTest::newRow("1 stays") << 1;
}

void TestGameStart::startAction() {
    QFETCH(int, action);
    zoru::SetIniInt("game_start_action", action, "");
    window_->showNormal();
    WAIT_VERIFY(!window_->isMinimized(), 20000);
    auto* wiki = new BrowserDialog(window_.get(), 6, "about:blank", 940, 700, "Wiki中心");
    // Becomes null when the dialog is deleted, which is how the case notices that the launcher
    // closed it.
    QPointer<QDialog> watched = wiki;
    g_wiki_dlg = wiki;
    wiki->show();
    // Keeps the session open, so the state of the window during the game can be looked at.
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    Channel()->start_game2(Text(BaseStartInfo(1001)), "");
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    WAIT_VERIFY(LogHas("云游戏已启动"), 20000);
    if (action == 0) {
        WAIT_VERIFY(watched.isNull(), 20000);
        QCOMPARE(g_wiki_dlg, nullptr);
        QVERIFY(window_->isMinimized());
    } else {
        QVERIFY(watched);
        QCOMPARE(g_wiki_dlg, watched.data());
        QVERIFY(!window_->isMinimized());
    }
    // The player's closing report brings the window back too, unless the boss key hid it: with
    // the boss key on, only the end of the process can.
    zoru::WriteShopMQ(std::string(R"({"cmd":"boos key"})"));
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
    QVERIFY(SessionEnded(1));
    Idle(300);
    zoru::WriteShopMQ(std::string(R"({"cmd":"boos key"})"));
    QVERIFY(!window_->isMinimized());
    // With action 1 the dialog is still there. The global pointer is cleared before the deletion,
    // so that nothing can follow it to a deleted dialog.
    if (watched) {
        g_wiki_dlg = nullptr;
        delete watched.data();
    }
    // The setting lives in the configuration file and not in init(), so later cases would keep the
    // value 0.
    zoru::SetIniInt("game_start_action", 1, "");
}

void TestGameStart::newWindows() {
    // Type 5 stays hidden and is gone 5 s later.
    Channel()->open_new_window(5, "about:blank");
    BrowserDialog* hidden = nullptr;
    // The dialog is created after the slot has returned, so the search is repeated and the result
    // stored by the condition itself.
    WAIT_VERIFY((hidden = window_->findChild<BrowserDialog*>()) != nullptr, 20000);
    QPointer<BrowserDialog> watched = hidden;
    QVERIFY(!hidden->isVisible());
    WAIT_VERIFY(watched.isNull(), 20000);

    // Any other type runs modally with the default size, after the call has returned.
    SeenDialog seen;
    CloseNextDialog(&seen);
    Channel()->open_new_window(2, "about:blank");
    // Checked right after the call: no dialog exists yet, so the page's call has not been held up
    // by the modal loop.
    QVERIFY(!window_->findChild<BrowserDialog*>());
    WAIT_COMPARE(seen.type, 2, 20000);
    QCOMPARE(seen.size, QSize(480, 320));
    QVERIFY(seen.modal);
    // The dialog must also be deleted after closing, not just hidden.
    WAIT_VERIFY(!window_->findChild<BrowserDialog*>(), 20000);
}

// A login while an activity window is open: the token the service hands out and the password in
// the login data reach the window's page, and no line of any log, whatever form the text takes
// (the script, the page's own console lines as JSON, as an escaped string, as a form field).
void TestGameStart::loginWithActivityWindowLogsNoSecret_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("tail");  // its end, which a mask that stops too early lets through
    // Each token starts with QZX, so one search finds the start of all five. The tail column
    // covers the other end.
    QTest::newRow("plain") << "QZXtoken-1234567890"
                           << "4567890";
    QTest::newRow("quote and backslash") << "QZX\"q\\\\b-42"
                                         << "b-42";
    QTest::newRow("chinese") << "QZX令牌-甲乙丙"
                             << "甲乙丙";
    QTest::newRow("longer than an excerpt") << "QZXlong-" + QString(3000, 'k') + "-end7"
                                            << "-end7";
    QTest::newRow("spaces and commas") << "QZX with spaces and , commas"
                                       << "commas";
}

void TestGameStart::loginWithActivityWindowLogsNoSecret() {
    QFETCH(QString, token);
    QFETCH(QString, tail);
    const QString log_dir = DataDir() + "/log";
    // Starts from an empty folder, so the search at the end reads what this case caused.
    QDir(log_dir).removeRecursively();
    standin_->Script(nubilo::standin::kUserTokenPath,
                     nubilo::standin::Envelope(QJsonObject{{"token", token}}), 1);
    nubilo::standin::Reply page;
    page.content_type = "text/html;charset=UTF-8";
    // The page prints its login data in three forms, which the log takes up as console lines:
    // plain JSON, JSON escaped a second time, and form fields with percent codes. Its title tells
    // the test how far it is, "ready" and then "logged in".
    page.body = R"(<html><body><script>
        function logIn(data) {
            console.error("seen " + JSON.stringify(data));
            console.warn(JSON.stringify(JSON.stringify(data)));
            console.error("form token=" + encodeURIComponent(data.token) + "&password=" +
                          encodeURIComponent(data.password));
            document.title = "logged in";
        }
        document.title = "ready";
        </script></body></html>)";
    standin_->Script("/activity-secret", page, 3);

    // The page's calls run inside the window's modal loop, so a timer drives them in steps.
    int step = 0;
    // Drives the steps: 0 waits for the page, 1 has sent the login, 2 has seen the page receive
    // it, 3 has found the console lines in the log and closed the window; -1 means that the time
    // ran out.
    QTimer poll;
    // Turns null when the window is deleted. The wait below also asks for this, so the test does
    // not go on while the modal loop is still running.
    QPointer<BrowserDialog> shown;
    QElapsedTimer clock;
    clock.start();
    connect(&poll, &QTimer::timeout, [&] {
        // The test's own wait cannot end while the window's modal loop runs: give up here.
        if (clock.elapsed() > 30000 && shown) {
            step = -1;
            shown->done(0);
            return;
        }
        if (!shown) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<BrowserDialog*>(widget); dialog && dialog->isVisible())
                    shown = dialog;
            if (!shown) return;
        }
        const QString title = shown->findChild<QWebEngineView*>()->page()->title();
        if (step == 0 && title == "ready") {
            step = 1;
            // The password starts with QZX as well, so the search for the token's start also finds
            // a password in the log.
            Channel()->notify(0, R"({"uid":"7","nickname":"n","password":"QZXpw-secret"})");
        } else if (step == 1 && title == "logged in") {
            step = 2;
        } else if (step == 2 && LogHas("JS: seen") && LogHas("JS: form ")) {
            // The first and the last of the console lines are in the log by now; closing earlier
            // could lose them, and the search would pass without having tested them.
            step = 3;
            shown->done(0);
        }
    });
    poll.start(20);
    Channel()->open_new_window(7, QString("http://127.0.0.1:%1/activity-secret").arg(zoru::kApiPort));
    QVERIFY(WaitUntil(
        "the activity window's login", [&] { return (step == 3 || step == -1) && !shown; }, 40000));
    // Tells a complete login from the -1 of a timeout, which ends the wait above just as well.
    QCOMPARE(step, 3);
    poll.stop();

    // The script must be in the log in its masked form; if nothing had been logged, the absence of
    // the secrets would prove nothing.
    QVERIFY(LogHas("NotifyActivityState 7 logIn("));
    int files = 0;
    for (const QFileInfo& file : QDir(log_dir).entryInfoList(QDir::Files)) {
        ++files;
        const QString text = QString::fromUtf8(ReadFile(file.filePath()));
        for (const QString& part : {QString("QZX"), tail}) {
            const qsizetype at = text.indexOf(part);
            // On a failure the message shows the text around the find, from 300 characters before
            // it.
            QVERIFY2(at < 0,
                     qPrintable(file.fileName() + ": " + text.mid(std::max<qsizetype>(0, at - 300), 600)));
        }
    }
    // With no log file at all, the loop above would have passed without checking anything.
    QVERIFY(files >= 1);
}

// A lock path that fails (the temporary folder is a file) is a refused start and a kept session,
// never an exception out of a slot.
// An activity window hears the main window's scripts for it (a login, play time added); other
// windows do not.
void TestGameStart::activityWindowHearsTheWindow() {
    // The same steps run for an activity window and for type 2, so the second pass shows that the
    // difference comes from the type alone.
    for (const int type : {int(BrowserDialog::kActivity), 2}) {
        QPointer<BrowserDialog> dialog;
        QTimer drive;
        bool asking = false;
        bool told = false;
        QString heard;
        // Once the dialog's page has loaded: the road of a page's "play time added" event, and a
        // script of the window's own; half a second later the page says what it heard.
        connect(&drive, &QTimer::timeout, this, [&] {
            if (!dialog) dialog = window_->findChild<BrowserDialog*>();
            // "asking" holds back a second question while the page's answer is on its way, and
            // "told" stops the timer's work once the events have been sent.
            if (!dialog || !dialog->isVisible() || asking || told) return;
            asking = true;
            const QString ready =
                "location.hash.startsWith('#/advice') && document.readyState === 'complete'";
            // The answer comes later, perhaps after the dialog has gone, so the handler has its
            // own guarded pointer. The flags are captured by reference and stay valid because the
            // loop body waits for the dialog's end.
            dialog->view()->page()->runJavaScript(ready, [&, d = dialog](const QVariant& loaded) {
                asking = false;
                if (!d || !loaded.toBool()) return;
                told = true;
                Channel()->notify(3, "{}");
                emit window_->NotifyActivityState("window.heard = 'heard'");
                // The dialog is the timer's context, so the call is dropped if the dialog is
                // deleted within the half second.
                QTimer::singleShot(500, d.data(), [&heard, d] {
                    d->view()->page()->runJavaScript("String(window.heard)",
                                                     [&heard, d](const QVariant& value) {
                                                         heard = value.toString();
                                                         if (d) d->done(0);
                                                     });
                });
            });
        });
        drive.start(50);
        const QString page = zoru::AdjustUrlCopy("/webui/index.html#/advice?gameId=1&btnReminding=1");
        const qsizetype before = LogLines("shop").size();
        Channel()->open_new_window(type, page, 605, 688, "活动");
        WAIT_VERIFY(told && dialog.isNull(), 20000);
        const bool activity = type == BrowserDialog::kActivity;
        // A page that did not get the script has no such variable, and String() turns that into
        // the text "undefined".
        QCOMPARE(heard, activity ? QString("heard") : QString("undefined"));
        // Counts from the line noted before this pass, so the activity window's line from the
        // first pass does not count in the second.
        QCOMPARE(LogLines("shop").mid(before).filter("NotifyActivityState 7 notifyAddPlayTime()").size(),
                 activity ? 1 : 0);
    }
}

// The page's minimise and restore keep the frameless window as it is (its flags and its native
// window): only where a frameless window cannot be minimised does the frame come off meanwhile.
void TestGameStart::minimizeAndRestore() {
    window_->showNormal();
    // Taken before minimising, as the state that restoring has to bring back.
    const Qt::WindowFlags flags = window_->windowFlags();
    const WId native = window_->winId();
    PageCall(*window_, "'minimize'");
    WAIT_VERIFY(window_->isMinimized(), 20000);
    // On a platform that can minimise a frameless window the flag must still be set now; on others
    // it must be off until the restore.
    QCOMPARE(window_->windowFlags().testFlag(Qt::FramelessWindowHint), widgets::kFramelessMinimises);
    WAIT_COMPARE(Calls(*window_, "notifyWindowStateChanged").last(), QString("[false]"), 20000);
    PageCall(*window_, "'restore'");
    WAIT_VERIFY(!window_->isMinimized() && window_->isVisible(), 20000);
    QCOMPARE(window_->windowFlags(), flags);
    // Changing the window flags can make Qt create a new native window, so the same number is
    // required only where the flags are left alone.
    if (widgets::kFramelessMinimises) QCOMPARE(window_->winId(), native);
    QVERIFY(PageCall(*window_, "'is_test'").toBool());  // the page still answers
}

void TestGameStart::lockThatCannotBeOpened() {
    MsgBoxAnswers answers({Action::Good});
    // Stands for a running session, to see that neither the refused start nor the status query
    // ends it when the lock cannot be opened.
    g_playing_game = 42;
    g_game_status = zoru::GAME_STATUS_RUNNING;
    QString status;
    {
        BrokenTempFolder broken;
        QVERIFY(broken.ok());
        Channel()->start_game2(Text(BaseStartInfo(1001)), "");
        // Asked while the folder is still broken. An unknown lock state must count as "still
        // running", so the answer names game 42 with status 3.
        status = Channel()->get_game_status();
    }
    // Waited for outside the block, once the temporary folder works again.
    WAIT_COMPARE(answers.seen.size(), 1, 20000);
    QCOMPARE(answers.seen[0].content, QString("启动游戏失败！"));
    QCOMPARE(g_playing_game, 42);
    QCOMPARE(status, QString("{\n    \"game_id\": \"42\",\n    \"status\": \"3\"\n}\n"));
    QVERIFY(Runs().isEmpty());
    // Both calls have to leave an error line; the session being kept must not hide the failure.
    const QStringList errors = LogLines("shop").filter("|error|");
    QVERIFY(errors.filter("start_game2: 错误！").size() >= 1);
    QVERIFY(errors.filter("get_game_status: ").size() >= 1);
    g_playing_game = 0;
    g_game_status = zoru::GAME_STATUS_NONE;
}

void TestGameStart::gameStatus() {
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    Channel()->start_game2(Text(BaseStartInfo(42)), "");
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    // The fake player reports no status here, so the running state is set by hand.
    g_game_status = zoru::GAME_STATUS_RUNNING;
    QCOMPARE(PageCall(*window_, "'get_game_status'").toString(),
             QString("{\n    \"game_id\": \"42\",\n    \"status\": \"3\"\n}\n"));
    // While the launcher's own player runs, its lock is left alone: a lock that cannot even be
    // opened goes unnoticed.
    {
        // The number of error lines is taken before the query. If the lock were tried in the
        // broken folder, a new line would appear and the comparison below would fail.
        const qsizetype errors = LogLines("shop").filter("get_game_status: ").size();
        BrokenTempFolder broken;
        QVERIFY(broken.ok());
        QCOMPARE(Channel()->get_game_status(),
                 QString("{\n    \"game_id\": \"42\",\n    \"status\": \"3\"\n}\n"));
        QCOMPARE(LogLines("shop").filter("get_game_status: ").size(), errors);
    }
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
    QVERIFY(SessionEnded(1));

    // A closing report that comes after the process has ended leaves the session over.
    zoru::WriteShopMQ(std::string(R"({"cmd":"player closing","firstFrameArrived":true,"gameId":42})"));
    // The page is still told about the closing, but the status stays at none. During a running
    // session the same message sets the closing status, as playerMessagesReachStorePage shows.
    WAIT_COMPARE(Calls(*window_, "closeGame").size(), 1, 20000);
    QCOMPARE(g_game_status, zoru::GAME_STATUS_NONE);
    QCOMPARE(Channel()->get_game_status(), QString("{\n    \"game_id\": \"0\",\n    \"status\": \"0\"\n}\n"));

    // A player that died without a finish signal: its lock is free.
    g_playing_game = 42;
    g_game_status = zoru::GAME_STATUS_RUNNING;
    QCOMPARE(Channel()->get_game_status(), QString("{\n    \"game_id\": \"0\",\n    \"status\": \"0\"\n}\n"));
    // The query itself clears the session: finding the lock free, it resets the game number, so
    // the next start is not refused.
    QCOMPARE(g_playing_game, 0);
}

void TestGameStart::userDataFromPage() {
    const QString info = R"({"userId":"88","nickname":"阿星"})";
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{info}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    PageCall(*window_, QString("'save_data', 'userInfo', %1").arg(literal));
    // Saving under "userInfo" is what logs the user in on the page.
    WAIT_COMPARE(Calls(*window_, "logIn").size(), 1, 20000);
    // Valid JSON is passed on as an object and not as text, with its keys in sorted order, while
    // get_data gives back the text as it was saved.
    QCOMPARE(Calls(*window_, "logIn").first(), QString(R"([{"nickname":"阿星","userId":"88"}])"));
    QCOMPARE(PageCall(*window_, "'get_data', 'userInfo'").toString(), info);
    // Stored scrambled, under the same entry save_userinfo writes.
    const QString stored =
        QSettings(QString::fromStdString(zoru::GetUserDataFilePath()), QSettings::IniFormat)
            .value("root/userInfo")
            .toString();
    QCOMPARE(stored.toStdString(), zoru::ScrambleUserData(info.toStdString()));
    // Replaces the same entry but causes no login: the count awaited further down is 2, from the
    // two save_data calls.
    PageCall(*window_, "'save_userinfo', 'plain'");
    QCOMPARE(PageCall(*window_, "'get_data', 'userInfo'").toString(), QString("plain"));

    // Another spelling is another entry and logs nobody in; a text that is not JSON reaches the
    // page as a quoted text.
    PageCall(*window_, "'save_data', 'UserInfo', 'x'");
    // The quote and the bracket would end the call if they were put into a script as they are; the
    // page has to receive them as part of one text.
    PageCall(*window_, "'save_data', 'userInfo', 'a\\'); alert(1); (\\''");
    WAIT_COMPARE(Calls(*window_, "logIn").size(), 2, 20000);
    QCOMPARE(Calls(*window_, "logIn").last(), QString("[\"a'); alert(1); ('\"]"));
    QCOMPARE(PageCall(*window_, "'get_data', 'UserInfo'").toString(), QString("x"));

    QCOMPARE(PageCall(*window_, "'get_data', 'never'").toString(), QString(""));
    PageCall(*window_, "'delete_data', 'UserInfo'");
    QCOMPARE(PageCall(*window_, "'get_data', 'UserInfo'").toString(), QString(""));
    PageCall(*window_, "'delete_data', ''");
    QCOMPARE(PageCall(*window_, "'get_data', 'userInfo'").toString().isEmpty(), false);
    QCOMPARE(PageCall(*window_, "'get_version'").toString(),
             QString::fromStdString(zoru::GetStringVersion()));
}

void TestGameStart::windowSlotsFromPage() {
    // From the store page close4 does nothing; close asks before the exit.
    PageCall(*window_, "'close4', 'abc'");
    // Gives a call that should not come time to arrive before its absence is checked.
    Idle(200);
    QVERIFY(Calls(*window_, "urlCallback").isEmpty());
    QVERIFY(window_->isVisible());

    // From a dialog's page: close4 and close2 close the dialog and call back the store page.
    QDialog dialog(window_.get());
    // A second channel that belongs to a dialog: the same slots then act on that dialog and not on
    // the main window.
    MyChannel in_dialog(&dialog, nullptr);
    // open() returns at once, so the test can go on and call the channel itself.
    dialog.open();
    in_dialog.close4("ab'c");
    WAIT_VERIFY(!dialog.isVisible(), 20000);
    // 1 is QDialog::Accepted, so the dialog ends as confirmed and not as dismissed.
    QCOMPARE(dialog.result(), 1);
    WAIT_COMPARE(Calls(*window_, "urlCallback"), QStringList{"[\"ab'c\"]"}, 20000);
    in_dialog.feedback_in_home("window.fromDialog = 5;");
    // The script given to the dialog's channel runs in the store page, not in the dialog.
    WAIT_COMPARE(Js(*window_, "window.fromDialog").toInt(), 5, 20000);
    PageCall(*window_, "'feedback_in_home', 'window.fromStore = 1;'");
    Idle(200);
    // The variable was not set, so the page's value comes back as an invalid QVariant: the store
    // page cannot send a script to itself this way.
    QVERIFY(!Js(*window_, "window.fromStore").isValid());
    dialog.open();
    in_dialog.close2();
    QVERIFY(dialog.isVisible());  // queued
    WAIT_VERIFY(!dialog.isVisible(), 20000);
    WAIT_COMPARE(Calls(*window_, "urlCallback").size(), 2, 20000);
    QCOMPARE(Calls(*window_, "urlCallback").last(), QString("[0]"));

    // close from the store page runs the exit flow, which asks first.
    zoru::SetIniInt("prompt_on_exit", 1, "");
    // Confirms the exit; the empty end_process set in initTestCase is what lets the test go on
    // after it.
    MsgBoxAnswers answers({Action::Good});
    PageCall(*window_, "'close'");
    WAIT_COMPARE(answers.seen.size(), 1, 20000);
    QVERIFY(answers.seen[0].content.contains("退出"));
    QVERIFY(window_->isVisible());

    QCOMPARE(PageCall(*window_, "'is_maximized'").toBool(), window_->isMaximized());
}

// The player's reports and other writers' commands arrive through the launcher's queue.
void TestGameStart::playerMessagesReachStorePage() {
    qputenv("NUBILO_FAKE_PLAYER_WAIT", "1");
    Channel()->start_game2(Text(BaseStartInfo(77)), "");
    WAIT_VERIFY(QFile::exists(PlayerDir() + "/started.txt"), 20000);
    // The hand-over to the player is finished before the messages are sent, so its own changes do
    // not mix with theirs.
    WAIT_COMPARE(Calls(*window_, "openGameState").size(), 1, 20000);
    // Status 3 from the player's message becomes the launcher's running status.
    zoru::WriteShopMQ(std::string(R"({"cmd":"StatusChanged","status":3})"));
    WAIT_COMPARE(g_game_status, zoru::GAME_STATUS_RUNNING, 20000);
    zoru::WriteShopMQ(
        std::string(R"({"cmd":"ShopQueue","game_id":77,"wait_sec":9,"type":1,"wait_num":3,"is_cdkey":0})"));
    WAIT_COMPARE(Calls(*window_, "openWaitModal").size(), 1, 20000);
    // The page gets other names than the queue message: wait_sec 9 becomes "second", wait_num 3
    // becomes "account_num" and is_cdkey becomes "isCdKey". The message has no total, so
    // "total_num" is 0.
    const QString wait =
        "{\"gameId\":77,\"second\":9,\"type\":1,\"account_num\":3,\"isCdKey\":0,\"total_num\":0}";
    // The call has one argument, a text that itself holds JSON; it is taken out of the recorded
    // argument array before the comparison.
    QCOMPARE(
        QJsonDocument::fromJson(Calls(*window_, "openWaitModal").first().toUtf8()).array().at(0).toString(),
        wait);
    zoru::WriteShopMQ(std::string(R"({"cmd":"player closing","firstFrameArrived":true,"gameId":77})"));
    WAIT_COMPARE(Calls(*window_, "closeGame"), QStringList{"[77]"}, 20000);
    // The player has only announced its end. The session lasts until its process exits, after the
    // quit message below.
    QCOMPARE(g_game_status, zoru::GAME_STATUS_PLAYER_CLOSING);
    zoru::WriteShopMQ(std::string(R"({"cmd":"RunJavaScript","data":"d2luZG93Ll9fcmFuID0gNw=="})"));
    // The command's data arrives encoded; that the variable has its value shows that it was
    // decoded and run in the page.
    WAIT_COMPARE(Js(*window_, "window.__ran").toInt(), 7, 20000);
    zoru::WriteGameMQ(std::string(R"({"cmd":"quit"})"));
    QVERIFY(SessionEnded(1));
}

void TestGameStart::pageSqlAndEvents() {
    const QStringList tables = PageCall(*window_, "'get_tables'").toString().split(',');
    for (const char* table : {"GAMELIST", "NOTICE", "PLAYHISTORY"}) QVERIFY(tables.contains(table));
    const QJsonObject result =
        QJsonDocument::fromJson(
            PageCall(*window_, "'db_exec', 'SELECT count(*) AS n FROM NOTICE'").toString().toUtf8())
            .object();
    // The result is the text "true" and not a JSON boolean, which the page has to compare
    // accordingly.
    QCOMPARE(result.value("result"), QJsonValue("true"));
    QCOMPARE(result.value("columns"), QJsonValue(QJsonArray{"n"}));
    // On the road the page takes, a computed ATTACH is refused and an endless statement stopped.
    zoru::g_page_sql_time_limit = std::chrono::milliseconds(500);
    // The first statement builds its file name inside SQL, so a search of the text for a fixed
    // name would not notice it. The second counts without end and can only be stopped by the time
    // limit.
    for (const auto& [sql, reason] :
         {std::pair{"\"ATTACH 'x' || '.db' AS x\"", "not authorized"},
          {"'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c'",
           "interrupted"}}) {
        const QJsonObject refused =
            QJsonDocument::fromJson(PageCall(*window_, QString("'db_exec', ") + sql).toString().toUtf8())
                .object();
        QCOMPARE(refused.value("result"), QJsonValue("false"));
        // The reason tells the two refusals apart: a missing permission for the first, an
        // interruption for the second.
        QVERIFY(refused.value("description").toString().contains(reason));
    }
    // The limit is a global, so it is raised again for the statements that come after this case.
    zoru::g_page_sql_time_limit = std::chrono::milliseconds(5000);
    // Event 3 from the store page comes back to it as notifyAddPlayTime, the same event that
    // activityWindowHearsTheWindow sends while a dialog is open.
    PageCall(*window_, "'notify', 3, '{}'");
    WAIT_COMPARE(Calls(*window_, "notifyAddPlayTime").size(), 1, 20000);
}

NUBILO_TEST_MAIN(TestGameStart)
#include "tst_game_start.moc"
