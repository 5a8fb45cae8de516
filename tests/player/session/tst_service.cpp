// The account service in process against the stand-in on the test API port: the game detail and
// its questions, the platform answers and their pages, the stored Steam account, the session
// information and the minors' poll (its timer driven directly).
#include "browser.h"
#include "config.h"
#include "download.h"
#include "generalchannel.h"
#include "hooks.h"
#include "hosts.h"
#include "isolation.h"
#include "loadingdialog.h"
#include "log.h"
#include "login_state.h"
#include "mainthread.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "page_user.h"
#include "portslock.h"
#include "routes.h"
#include "secrets.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "standin.h"
#include "steam_tool.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "web_helpers.h"
#include "webui.h"
#include "window_hooks.h"

#include "../../common/log_lines.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTimerEvent>
#include <QUrlQuery>

#include <functional>
#include <memory>

using nubilo::standin::Envelope;
using nubilo::test::kThen;
using nubilo::test::PageUser;

namespace {

// Stands for the platform page: when its window shows, notes what it looks like, runs what the
// page would report through the bridge, and closes the window as the page does.
class PageCloser : public QObject {
public:
    // Filters the whole application, because the page window does not exist yet when the test sets
    // this up; the service creates it later, inside the call under test.
    explicit PageCloser(std::function<void()> report = {}) : report_(std::move(report)) {
        qApp->installEventFilter(this);
    }
    ~PageCloser() override { qApp->removeEventFilter(this); }

    // Counts the Browser windows shown. The fields below describe the latest of them, copied
    // because the window may be gone when the test compares.
    int shown = 0;
    QUrl url;
    QString title;
    QSize size;
    std::vector<QRect> buttons;
    int window_type = 0;
    bool modal = false;
    QWidget* parent = nullptr;

protected:
    // Returns false on each path, so the window still handles its own show event; this object only
    // watches.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* page = qobject_cast<Browser*>(watched);
        if (!page || event->type() != QEvent::Show) return false;
        ++shown;
        // The requested address is known as soon as a load is asked for, whereas the page's
        // current address may still be empty while it loads.
        url = page->view()->page()->requestedUrl();
        title = page->windowTitle();
        size = page->size();
        buttons = page->title_buttons();
        window_type = page->window_type();
        modal = page->isModal();
        parent = page->parentWidget();
        // Reports before the close is asked for, so the service already has the page's answers
        // when it looks at them after closing.
        if (report_) report_();
        // Queued, so that the close runs from the event loop after the show event is done, not in
        // the middle of showing the window.
        QMetaObject::invokeMethod(page, &QWidget::close, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> report_;
};

// The player's page bridge as far as the platform pages use it: notify changes the service's
// answers as the game page bridge does, close closes the page's window.
class PageChannel : public GeneralChannel {
    Q_OBJECT

public:
    using GeneralChannel::GeneralChannel;
    // Static because the hook makes the channel and the test holds no pointer to it. shippedPages
    // empties the list before each run and compares it afterwards.
    static inline QStringList notified;

public slots:
    QString get_game_arguments() { return g_service->get_game_arguments(); }
    // Each event is recorded, but only 4, 5 and 6 change answers: 6 records a binding and 4 its
    // removal, for the cube or for Steam by gameType. Event 7 with gameType steam is only
    // recorded.
    void notify(int event_type, QString json_str) {
        notified.append(QString("%1 %2").arg(event_type).arg(json_str));
        // Text that is no JSON object has no gameType, so it counts as not cube and events 4 and 6
        // then go to Steam.
        const bool cube = QJsonDocument::fromJson(json_str.toUtf8()).object().value("gameType") == "cube";
        if (event_type == 4 || event_type == 6) {
            if (cube)
                g_service->SetFangkuaiBinded(event_type == 6);
            else
                g_service->SetSteamBinded(event_type == 6);
        }
        // Event 5 records the cube purchase without looking at gameType.
        if (event_type == 5) g_service->SetFangkuaiBought(true);
    }
    void close() {
        // Queued, so the page's call into the bridge returns before its window goes away.
        if (window()) QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    }
};


}  // namespace

class TestService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void detailIsCached();
    void detailQuestions_data();
    void detailQuestions();
    void cubeBinding();
    void steamBinding();
    void steamUserInfo_data();
    void steamUserInfo();
    void cubePurchaseAndPlayTime();
    void questionFailures_data();
    void questionFailures();
    void helperToolList();
    void sessionInformation();
    void vrInfo();
    void platformPageWindows_data();
    void platformPageWindows();
    void platformPageCallbacks_data();
    void platformPageCallbacks();
    void shippedPages_data();
    void shippedPages();
    void syncSteamGame_data();
    void syncSteamGame();
    void endedSyncLeavesNextBox();
    void minorsPoll();
    void repliesBounded_data();
    void repliesBounded();

protected:
    // Swallows the timer events of the object it is installed on, which is the service. Qt gives
    // running timers ids other than 0, so the events Tick sends with id 0 are the only ones let
    // through.
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::Timer && static_cast<QTimerEvent*>(event)->timerId() != 0;
    }

private:
    void Detail(const QJsonObject& result);
    void Answers(const QString& changes);
    void RunPage(const QString& operation, GamePlatform platform, std::function<void()> callback,
                 QWidget* parent = nullptr);
    void Tick(int times);
    // Counts the requests to this path since init or the test itself last cleared them.
    int Requests(const char* path) const { return standin_->Requests(path).size(); }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    // Each quit the service asked for, as the pair (prompt, restart).
    QList<std::pair<bool, bool>> quits_;
    // What the has_main_window hook answers; minorsPoll switches it to show that the poll depends
    // on it.
    bool main_window_ = false;
};

void TestService::initTestCase() {
    QVERIFY(standin_.Start());
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    // The hooks read and write members of this object, so a test can change the answer, or look at
    // the quits, without a real main window.
    hooks.has_main_window = [this] { return main_window_; };
    hooks.request_quit = [this](bool prompt, bool restart) { quits_.append({prompt, restart}); };
    // Set before the service is made; the id is sent with requests, as the text "1001".
    g_game_arguments.game_id = 1001;
    service_ = std::make_unique<Service>();
    // Constructing the service also sets the global pointer, which PageChannel uses.
    QCOMPARE(g_service, service_.get());
    // The poll is driven by hand: the service's own timer would add ticks at random points.
    service_->installEventFilter(this);
    QCOMPARE(Requests(nubilo::standin::kGameDetailPath), 1);  // the constructor's fetch
}

void TestService::cleanupTestCase() {
    service_.reset();
    standin_.Stop();
}

void TestService::init() {
    zoru::detail::ResetLineBudgets();
    // The arrow reaches the StandIn inside the ServiceStandIn, so these calls clear what it has
    // recorded and what it was told to reply.
    standin_->ClearRequests();
    standin_->ClearScripts();
}

// Makes the given object the service's cached detail: it scripts one reply, then fetches with the
// cache not allowed. The yes-or-no questions asked afterwards are answered from it.
void TestService::Detail(const QJsonObject& result) {
    standin_->Script(nubilo::standin::kGameDetailPath, Envelope(result));
    QVERIFY(service_->GetGameDetail(nullptr, false));
}

void TestService::Tick(int times) {
    for (int i = 0; i < times; ++i) {
        QTimerEvent tick(0);
        // sendEvent delivers at once, so the service has counted every tick when this loop ends,
        // without the event loop running.
        QCoreApplication::sendEvent(service_.get(), &tick);
    }
}

void TestService::detailIsCached() {
    // Starts with old text to show that a successful call empties it.
    std::string error = "old";
    QVERIFY(service_->GetGameDetail(&error, true));
    // The constructor's fetch was cleared from the list by init, so 0 means that this call was
    // answered from the cache.
    QCOMPARE(Requests(nubilo::standin::kGameDetailPath), 0);
    QVERIFY(error.empty());
    // An error reply keeps the cache and tells code and message.
    standin_->Script(nubilo::standin::kGameDetailPath, Envelope(QJsonValue::Null, "020001", "游戏不存在"));
    QVERIFY(!service_->GetGameDetail(&error, false));
    QCOMPARE(QString::fromStdString(error), "020001|游戏不存在");
    const auto* cached = service_->GetGameDetail(nullptr, true);
    QVERIFY(cached);
    // Still the detail the constructor fetched; the failed fetch above has not replaced it.
    QCOMPARE(cached->get<std::string>("resultData.gameId"), std::string("1001"));
    // A reply that is not JSON: the parser's text.
    nubilo::standin::Reply broken;
    broken.body = "<html>";
    standin_->Script(nubilo::standin::kGameDetailPath, broken);
    QVERIFY(!service_->GetGameDetail(&error, false));
    QVERIFY(!error.empty());
    // The unreadable reply has not emptied the cache either.
    QVERIFY(service_->GetGameDetail(nullptr, true));
}

void TestService::detailQuestions_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("answers");  // cube, steam, trial, bike, steam bought, steam active
    QTest::newRow("plain") << "{}"
                           << "000000";
    // A cubeGameInfo of null counts the same as none, so the first digit stays 0.
    QTest::newRow("cube null") << R"({"cubeGameInfo":null})"
                               << "000000";
    // An empty object is enough to make it a cube game. playType 7 sets the third digit, trial
    // play, giving 101000.
    QTest::newRow("cube object") << R"({"cubeGameInfo":{},"playType":7})"
                                 << "101000";
    // For Steam even an empty string counts as present, which gives the second digit; operateType
    // 4 gives the fourth, so 010100.
    QTest::newRow("steam, empty text") << R"({"steamGameInfo":"","operateType":4})"
                                       << "010100";
    QTest::newRow("steam bought, active") << R"({"steamGameInfo":{"payStatus":1,"cdkeyActiveStatus":1}})"
                                          << "010011";
    // A status that cannot be read as a number means not bought; the game is still a Steam game.
    QTest::newRow("steam status not a number") << R"({"steamGameInfo":{"payStatus":"yes"}})"
                                               << "010000";
}

void TestService::detailQuestions() {
    QFETCH(QString, result);
    QFETCH(QString, answers);
    Detail(QJsonDocument::fromJson(result.toUtf8()).object());
    // Each bool becomes one digit, so a failed comparison shows at a glance which question went
    // wrong.
    const QString got = QString("%1%2%3%4%5%6")
                            .arg(int(service_->IsFangkuaiGame()))
                            .arg(int(service_->IsSteamGame()))
                            .arg(int(service_->IsTryPlay()))
                            .arg(int(service_->IsBikeTrainer()))
                            .arg(int(service_->IsSteamBought()))
                            .arg(int(service_->IsSteamActive()));
    QCOMPARE(got, answers);
}

// An unknown binding status is no answer: asked again next time. An error, or no answer at all,
// is shown in a box.
void TestService::cubeBinding() {
    standin_->Script(nubilo::standin::kCubeAccountPath, Envelope(QJsonObject{{"bindStatus", 3}}));
    QVERIFY(!service_->IsFangkuaiBinded().has_value());
    // Answers a message box by its good button. One action is queued for each expected box, and
    // seen keeps what each box showed.
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
    standin_->Script(nubilo::standin::kCubeAccountPath, Envelope(QJsonValue::Null, "100002", "未登录"));
    QVERIFY(!service_->IsFangkuaiBinded().has_value());
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen.first().content, "未登录");
    // A service that does not answer (its one retry included): no answer either, and a box.
    nubilo::standin::Reply busy;
    busy.status = 503;
    standin_->Script(nubilo::standin::kCubeAccountPath, busy, 2);
    answers.Push(nubilo::test::MsgBoxAnswers::Action::Good);
    QVERIFY(!service_->IsFangkuaiBinded().has_value());
    QCOMPARE(answers.seen.size(), 2);
    // One request for the unknown status, one for the error code and two for the busy service make
    // 4.
    QCOMPARE(Requests(nubilo::standin::kCubeAccountPath), 4);
    QCOMPARE(service_->IsFangkuaiBinded(), std::optional<bool>(false));  // the stand-in: bindStatus 0
    // The answer false is kept as well as true would be: this second call sends nothing, so the
    // count stays at 5.
    QCOMPARE(service_->IsFangkuaiBinded(), std::optional<bool>(false));
    QCOMPARE(Requests(nubilo::standin::kCubeAccountPath), 5);
    // An answer set from outside replaces the kept one without asking the service.
    service_->SetFangkuaiBinded(true);
    QCOMPARE(service_->IsFangkuaiBinded(), std::optional<bool>(true));
}

// Without a stored Steam account nothing is asked; with one, only the first Steam entry counts.
void TestService::steamBinding() {
    zoru::SetPrivateIniStr("0/quenn", "");
    // The answer is kept between calls, so it has to be forgotten before a change to the stored
    // account can show.
    service_->ClearSteamBinded();
    QCOMPARE(service_->IsSteamBinded(), std::optional<bool>(false));
    QCOMPARE(Requests(nubilo::standin::kThirdBindPath), 0);

    zoru::SetPrivateIniStr("0/quenn", ScrambleQuenn(R"({"name":"ann","password":"pw"})"));
    service_->ClearSteamBinded();
    // The entry of type 1 is passed over. The first of type 2 has an empty id and decides the
    // answer, false, although a later one of type 2 carries steam-7.
    const QJsonArray data{QJsonObject{{"accountType", 1}, {"accountId", "x"}},
                          QJsonObject{{"accountType", 2}, {"accountId", ""}},
                          QJsonObject{{"accountType", 2}, {"accountId", "steam-7"}}};
    standin_->Script(nubilo::standin::kThirdBindPath, Envelope(QJsonObject{{"data", data}}));
    QCOMPARE(service_->IsSteamBinded(), std::optional<bool>(false));
    service_->ClearSteamBinded();
    standin_->Script(
        nubilo::standin::kThirdBindPath,
        Envelope(QJsonObject{{"data", QJsonArray{QJsonObject{{"accountType", 2}, {"accountId", "s"}}}}}));
    QCOMPARE(service_->IsSteamBinded(), std::optional<bool>(true));
    const auto sent = standin_->Requests(nubilo::standin::kThirdBindPath);
    // The request sends the type as the text "2", while the entries in the reply carry it as a
    // number.
    QCOMPARE(QJsonDocument::fromJson(sent.first().body).object().value("accountType"), "2");
    zoru::SetPrivateIniStr("0/quenn", "");
}

void TestService::steamUserInfo_data() {
    QTest::addColumn<QByteArray>("stored");  // scrambled before storing, unless "raw:"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("logged");
    QTest::newRow("whole") << QByteArray(R"({"name":"ann","password":"pw","serial_id":"s1"})") << true << "s1"
                           << "";
    QTest::newRow("long password and serial id")
        << QByteArray(R"({"name":"ann","password":"steam-pw-123","serial_id":"serial-456"})") << true
        << "serial-456"
        << "";
    // The serial id may be missing: the read succeeds and the caller's old value is replaced by an
    // empty one.
    QTest::newRow("no serial id") << QByteArray(R"({"name":"ann","password":"pw"})") << true << ""
                                  << "";
    // A password of the wrong type fails the read with one log line; the empty password below
    // fails it without a line of its own to look for.
    QTest::newRow("password a number") << QByteArray(R"({"name":"ann","password":7})") << false << ""
                                       << "quenn格式错误";
    QTest::newRow("empty password") << QByteArray(R"({"name":"ann","password":""})") << false << ""
                                    << "";
    QTest::newRow("not JSON") << QByteArray("raw:@@@") << false << ""
                              << "ReadSteamUserInfo: ";
}

void TestService::steamUserInfo() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, ok);
    QFETCH(QString, serial);
    QFETCH(QString, logged);
    // "raw:" is cut off and the rest stored as it stands, so that row gives the reader something
    // that was never scrambled.
    const std::string value =
        stored.startsWith("raw:") ? stored.mid(4).toStdString() : ScrambleQuenn(stored.toStdString());
    zoru::SetPrivateIniStr("0/quenn", value);
    // Only lines added from here on are looked at, since the log also holds those of earlier rows.
    const int before = nubilo::test::LogLines("player").size();
    std::string name;
    std::string password;
    std::string serial_id = "old";
    QCOMPARE(service_->ReadSteamUserInfo(name, password, serial_id), ok);
    if (ok) QCOMPARE(QString::fromStdString(serial_id), serial);
    // What was read is held: a later line shows neither.
    zoru::Log(zoru::info, "echo {} {}", password, serial_id);
    const QStringList added = nubilo::test::LogLines("player").mid(before);
    // Values shorter than kMinSecretBytes are passed over, so the rows with short ones may show
    // them in the echo line.
    for (const std::string& secret : {password, serial_id})
        if (secret.size() >= zoru::kMinSecretBytes)
            QVERIFY(added.filter(QString::fromStdString(secret)).isEmpty());
    if (!logged.isEmpty()) QCOMPARE(added.filter(logged).size(), 1);
    zoru::SetPrivateIniStr("0/quenn", "");
}

void TestService::cubePurchaseAndPlayTime() {
    standin_->Script(nubilo::standin::kGameDetailPath,
                     Envelope(QJsonObject{{"cubeGameInfo", QJsonObject{{"payStatus", 1}}}}));
    QCOMPARE(service_->IsFangkuaiBought(), std::optional<bool>(true));
    // The purchase is kept once it is true; the second question adds no request, as the count
    // below shows.
    QCOMPARE(service_->IsFangkuaiBought(), std::optional<bool>(true));
    QCOMPARE(Requests(nubilo::standin::kGameDetailPath), 1);

    QCOMPARE(service_->GetLeftDuration(), 3600);
    standin_->Script(nubilo::standin::kUserProgressPath, Envelope(QJsonObject{}));
    // A reply without a duration reads as 0, not as an error code.
    QCOMPARE(service_->GetLeftDuration(), 0);

    service_->KillPythonProcess();
    // Nothing has joined the process list here, so the line tells 0 ended of 0 listed.
    QVERIFY(nubilo::test::LogLines("player").last().endsWith("已终止0/0个python进程"));
}

// Each question's failures: which the user sees in the "好的" box (the transport's error text,
// the service's message, a reply without its data), how often it is asked, what is logged.
void TestService::questionFailures_data() {
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("reply");  // "reset": no answer; "code": an error code; "empty": no data
    QTest::addColumn<QString>("box");    // "*": any text
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("logged");
    // QtTest needs each value in exactly the type of its column, so the plain literals are turned
    // into QString in one place.
    const auto row = [](const char* name, const char* question, const char* reply, const char* box,
                        int attempts, const char* logged) {
        QTest::newRow(name) << QString(question) << QString(reply) << QString(box) << attempts
                            << QString(logged);
    };
    // The detail gets three attempts in all and shows no box; its caller receives the error text
    // instead.
    row("detail, transport", "detail", "reset", "", 3, "第2次重试/game/gameDetail");
    row("Steam binding, transport", "steam", "reset", "*", 2, "/extend/user/getThirdBindInfo失败！");
    // An error code is an answer, so there is no second attempt; the box shows the service's
    // message and the log adds the code.
    row("Steam binding, error code", "steam", "code", "忙", 1,
        "/extend/user/getThirdBindInfo失败！错误代码：100003，描述：忙");
    // A success without the data node also ends in a box, with the reader's own text naming the
    // node it missed.
    row("Steam binding, no data", "steam", "empty", "No such node (resultData.data)", 1, "IsSteamBinded：");
    // Play time fails quietly: 0 goes to the caller and the reason only to the log.
    row("play time, error code", "time", "code", "", 1, "/user/userProgress失败！错误代码：100003，描述：忙");
}

void TestService::questionFailures() {
    QFETCH(QString, question);
    QFETCH(QString, reply);
    QFETCH(QString, box);
    QFETCH(int, attempts);
    QFETCH(QString, logged);
    const std::map<QString, const char*> paths = {{"detail", nubilo::standin::kGameDetailPath},
                                                  {"steam", nubilo::standin::kThirdBindPath},
                                                  {"time", nubilo::standin::kUserProgressPath}};
    const char* path = paths.at(question);
    // Starts as a success with empty data, which is what the "empty" row needs; the other two
    // kinds change it.
    nubilo::standin::Reply scripted = Envelope(QJsonObject{});
    if (reply == "reset") scripted.framing = nubilo::standin::Reply::Framing::Reset;
    if (reply == "code") scripted = Envelope(QJsonValue::Null, "100003", "忙");
    // With -1 the reply serves every attempt, so the number of requests shows how often the
    // service itself gives up.
    standin_->Script(path, scripted, -1);
    // Without a stored account the Steam question would be answered without any request.
    zoru::SetPrivateIniStr("0/quenn", ScrambleQuenn(R"({"name":"ann","password":"pw"})"));
    service_->ClearSteamBinded();
    const qsizetype before = nubilo::test::LogLines("player").size();
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
    // Starts as true so that only the question's own result can turn it false. For play time, 0 is
    // taken as no answer.
    bool answered = true;
    if (question == "detail") {
        std::string error;
        answered = service_->GetGameDetail(&error, false) != nullptr;
        QVERIFY(!error.empty());
    } else if (question == "steam") {
        answered = service_->IsSteamBinded().has_value();
    } else {
        answered = service_->GetLeftDuration() != 0;
    }
    // Cleared before the checks, because a failing check returns at once and would leave the
    // account for later tests.
    zoru::SetPrivateIniStr("0/quenn", "");
    QVERIFY(!answered);
    QCOMPARE(Requests(path), attempts);
    if (question == "detail")
        QCOMPARE(QJsonDocument::fromJson(standin_->Requests(path).first().body).object(),
                 (QJsonObject{{"gameId", "1001"}, {"scene", "1"}}));
    // One action is queued for every row; where no box is expected, none may have been seen.
    QCOMPARE(answers.seen.size(), box.isEmpty() ? 0 : 1);
    if (box == "*") QVERIFY(!answers.seen.first().content.isEmpty());
    if (!box.isEmpty() && box != "*")
        QVERIFY2(answers.seen.first().content.contains(box), qPrintable(answers.seen.first().content));
    if (!box.isEmpty()) QCOMPARE(answers.seen.first().good, QString("好的"));
    QVERIFY(!nubilo::test::LogLines("player").mid(before).filter(logged).isEmpty());
}

// The player's side of the helper-process list: ids join and leave the service's list;
// kill_steam ends no process on this system and so keeps a listed id.
void TestService::helperToolList() {
    const webshell::HelperToolSide& side = PlayerHelperToolSide();
    side.add_process(4242);
    side.add_process(4243);
    // Ids are kept in the order they were added.
    QCOMPARE(service_->python_pids, (std::vector<int64_t>{4242, 4243}));
    side.remove_process(4242);
    QCOMPARE(service_->python_pids, std::vector<int64_t>{4243});
    KillPlayerHelperTools();
    // An id leaves the list only when its process was ended or it is removed by name, so 4243 is
    // still there: 0 ended of 1 listed.
    QCOMPARE(service_->python_pids, std::vector<int64_t>{4243});
    QVERIFY(nubilo::test::LogLines("player").last().endsWith("已终止0/1个python进程"));
    side.remove_process(4243);
    QVERIFY(service_->python_pids.empty());
}

void TestService::sessionInformation() {
    // The pattern asks for lower-case hex with version digit 4 and a variant digit of 8, 9, a or
    // b, the form of a random UUID.
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const std::string first = service_->get_uuid();
    QVERIFY(uuid.match(QString::fromStdString(first)).hasMatch());
    QVERIFY(first != service_->get_uuid());

    zoru::SetRecordText(g_game_arguments.game_name, "星海远航");
    zoru::SetRecordText(g_game_arguments.vr_token, "secret-vr");
    const QString text = service_->get_game_arguments();
    const QJsonObject args = QJsonDocument::fromJson(text.toUtf8()).object();
    QCOMPARE(args.size(), 35);
    // Compared as text because the parsed object does not keep the order in which the fields were
    // written.
    QVERIFY(text.startsWith(R"({"uid":"0","is_member":false,"duration":0,"game_id":1001,)"));
    QVERIFY(text.endsWith(R"("cube_openid":"","roomid":-1,"videoLevel":1,"fps":30,"resolution":3})"));
    QVERIFY(text.contains(R"("transfer_origin":0,"gid":0,"self_login":false,)"));
    QCOMPARE(args.value("game_name"), "星海远航");
    QCOMPARE(args.value("vr_token"), "secret-vr");
    // The page needs the token and gets it, but the latest log line must not show it.
    QVERIFY(!nubilo::test::LogLines("player").last().contains("secret-vr"));
    // The stored picture settings and the session's gid and room.
    zoru::SetPrivateIniInt("BitrateLevel/bitrate_level", 3);
    zoru::SetPrivateIniInt("zoru_frame_rate", 60);
    zoru::SetPrivateIniInt("zoru_quality", 2);
    service_->gid = 7;
    service_->roomid = 12;
    const QJsonObject stored = QJsonDocument::fromJson(service_->get_game_arguments().toUtf8()).object();
    // Put back before the comparisons, since a failed one returns at once and later tests expect
    // the defaults.
    service_->gid = 0;
    service_->roomid = -1;
    // An empty text clears each setting, so later reads get the defaults seen above: level 1, 30
    // frames and resolution 3.
    for (const char* key : {"BitrateLevel/bitrate_level", "zoru_frame_rate", "zoru_quality"})
        zoru::SetPrivateIniStr(key, "");
    QCOMPARE(stored.value("videoLevel"), 3);
    QCOMPARE(stored.value("fps"), 60);
    QCOMPARE(stored.value("resolution"), 2);
    QCOMPARE(stored.value("gid"), 7);
    QCOMPARE(stored.value("roomid"), 12);

    // The old text shows that the call sets the value itself, and in the second call empties it.
    std::string net_id = "old";
    QVERIFY(service_->GetCarrierServer(net_id));
    QCOMPARE(net_id, std::string("46000"));
    QJsonObject no_message{{"returnCode", "100001"}};
    nubilo::standin::Reply reply;
    reply.body = QJsonDocument(no_message).toJson();
    standin_->Script(nubilo::standin::kLocationPath, reply);
    // An error code still counts as an answered call: the result is true, but the id is emptied
    // and the log has the generic text, as the reply brings no message.
    QVERIFY(service_->GetCarrierServer(net_id));
    QVERIFY(net_id.empty());
    QVERIFY(nubilo::test::LogLines("player").last().endsWith("调用/extend/user/location接口失败！未知错误"));
}

void TestService::vrInfo() {
    // The reply below carries the word "null" as its userid. That is taken as no id, so this value
    // has to survive while the token is replaced.
    zoru::SetRecordText(g_game_arguments.vr_uid, "kept");
    standin_->Script(nubilo::standin::kVrTokenPath,
                     Envelope(QJsonObject{{"userid", "null"}, {"token", "t-1"}}));
    std::string error;
    QVERIFY(service_->ReadVrInfo(error));
    QCOMPARE(zoru::RecordText(g_game_arguments.vr_uid), std::string("kept"));
    QCOMPARE(zoru::RecordText(g_game_arguments.vr_token), std::string("t-1"));

    standin_->Script(nubilo::standin::kVrTokenPath, Envelope(QJsonObject{{"userid", "vr-2"}}));
    QVERIFY(!service_->ReadVrInfo(error));
    QVERIFY(QString::fromStdString(error).startsWith("错误！"));
    // The userid is stored before the missing token is noticed, so a failed read can still have
    // changed it.
    QCOMPARE(zoru::RecordText(g_game_arguments.vr_uid), std::string("vr-2"));

    standin_->Script(nubilo::standin::kVrTokenPath, Envelope(QJsonValue::Null, "100001", "令牌过期"));
    QVERIFY(!service_->ReadVrInfo(error));
    QCOMPARE(QString::fromStdString(error), "错误！令牌过期");

    nubilo::standin::Reply reset;
    reset.framing = nubilo::standin::Reply::Framing::Reset;
    standin_->Script(nubilo::standin::kVrTokenPath, reset, -1);
    QVERIFY(!service_->ReadVrInfo(error));
    // Only asks that some text follows the prefix, because the transport's wording is not fixed
    // here.
    QVERIFY(QString::fromStdString(error).size() > QString("错误！").size());
    QCOMPARE(Requests(nubilo::standin::kVrTokenPath), 5);  // three answered, then both attempts
    QVERIFY(nubilo::test::LogLines("player").last().contains("调用/lumoar/getUserToken接口失败！"));
    QCOMPARE(zoru::RecordText(g_game_arguments.vr_uid), std::string("vr-2"));
}

// Sets the platform answers as a page (through the bridge) or the login dialog would:
// "steam+", "steam-", "steam?" (forgotten), "cube+", "cube-", "bought+", "bought-".
void TestService::Answers(const QString& changes) {
    // Empty parts are skipped, so an empty text changes nothing.
    for (const QString& change : changes.split(' ', Qt::SkipEmptyParts)) {
        // The last character is the change and the rest names the answer: "cube- steam?" sets the
        // cube binding to false and forgets the Steam one.
        const QChar how = change.back();
        const QString what = change.chopped(1);
        if (what == "steam" && how == '?')
            service_->ClearSteamBinded();
        else if (what == "steam")
            service_->SetSteamBinded(how == '+');
        else if (what == "cube")
            service_->SetFangkuaiBinded(how == '+');
        else if (what == "bought")
            service_->SetFangkuaiBought(how == '+');
        else
            QFAIL(qPrintable("unknown answer " + change));
    }
}

// Whatever is neither "bind" nor "buy" opens the activation page. The calls come back after the
// page has closed, so tests can check its effects on the next line.
void TestService::RunPage(const QString& operation, GamePlatform platform, std::function<void()> callback,
                          QWidget* parent) {
    if (operation == "bind")
        service_->BindPlatform(parent, platform, std::move(callback));
    else if (operation == "buy")
        service_->BuyGame(parent, platform, std::move(callback));
    else
        service_->ActiveGame(parent, platform, std::move(callback));
}

// Each page is a fixed-size modal window over its parent; the game's name reaches it whole.
void TestService::platformPageWindows_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("titleButton");
    QTest::addColumn<QString>("query");  // decoded, in order
    // The name holds a space, an ampersand and a hash on purpose: unescaped, they would cut the
    // query short or split it into other fields.
    QTest::newRow("bind") << "bind"
                          << "/accredit"
                          << "绑定账号" << QSize(452, 452) << true << "gameType=steam&gameName=星海 & 远航#2";
    QTest::newRow("buy") << "buy"
                         << "/buyGame"
                         << "购买游戏" << QSize(672, 601) << false << "gameId=1001&gameType=steam";
    QTest::newRow("activate") << "active"
                              << "/accredit"
                              << "激活游戏" << QSize(452, 452) << false
                              << "gameType=steam&action=activeGame&gameId=1001&gameName=星海 & 远航#2";
}

void TestService::platformPageWindows() {
    QFETCH(QString, operation);
    QFETCH(QString, route);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(bool, titleButton);
    QFETCH(QString, query);
    zoru::SetRecordText(g_game_arguments.game_name, "星海 & 远航#2");
    // The edition decides which web UI files are used, so it has to be set while the page opens.
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    QWidget owner;
    PageCloser page;
    RunPage(operation, GamePlatform_Steam, {}, &owner);
    // Worked out before the edition is put back, or it would name the other edition's file.
    const QUrl expected = WebUiFile("index.html");
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    zoru::SetRecordText(g_game_arguments.game_name, "");

    QCOMPARE(page.shown, 1);
    QVERIFY(page.modal);
    QCOMPARE(page.parent, &owner);
    QCOMPARE(page.title, title);
    QCOMPARE(page.size, size);
    QCOMPARE(page.window_type, -1);
    QCOMPARE(page.buttons.size(), size_t(titleButton ? 1 : 0));
    if (titleButton) QCOMPARE(page.buttons.front(), QRect(15, 0, 50, 50));
    // The single-game edition's own pages, as its web UI address names them.
    QCOMPARE(QDir::cleanPath(page.url.toLocalFile()), QDir::cleanPath(expected.toLocalFile()));
    // Still encoded while it is split, so an ampersand or question mark inside a value cannot be
    // taken for a separator; the query reader then decodes each value alone.
    const QString fragment = page.url.fragment(QUrl::FullyEncoded);
    QCOMPARE(fragment.section('?', 0, 0), route);
    QString decoded;
    for (const auto& [key, value] : QUrlQuery(fragment.section('?', 1)).queryItems(QUrl::FullyDecoded))
        decoded += (decoded.isEmpty() ? "" : "&") + key + "=" + value;
    QCOMPARE(decoded, query);
}

// The callback runs after the page has closed, only when the binding, purchase or activation is
// then recorded: the binding and the cube purchase by the answers the page reported, the Steam
// purchase and activation by the detail fetched again.
void TestService::platformPageCallbacks_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("reported");  // by the page, before it closes
    QTest::addColumn<QString>("detail");    // "resultData" of the fetch after the close; empty: none
    QTest::addColumn<int>("calls");
    // Paid but not activated: enough for the purchase rows and, further down, the case where
    // activation must not call back.
    const QString steam_paid = R"({"steamGameInfo":{"payStatus":1,"cdkeyActiveStatus":0}})";
    const QString steam_active = R"({"steamGameInfo":{"payStatus":1,"cdkeyActiveStatus":1}})";
    const QString cube_paid = R"({"cubeGameInfo":{"payStatus":1}})";
    const QString cube_unpaid = R"({"cubeGameInfo":{"payStatus":0}})";
    QTest::newRow("bind Steam, reported") << "bind" << 1 << "steam?"
                                          << "steam+"
                                          << "" << 1;
    QTest::newRow("bind Steam, closed") << "bind" << 1 << "steam?"
                                        << ""
                                        << "" << 0;
    // What counts is the answer after the close: bound before, but the page reported a removal, so
    // no callback.
    QTest::newRow("bind Steam, not bound") << "bind" << 1 << "steam+"
                                           << "steam-"
                                           << "" << 0;
    // The page reports nothing, yet the callback runs, because the binding recorded earlier still
    // stands.
    QTest::newRow("bind Steam, bound before") << "bind" << 1 << "steam+"
                                              << ""
                                              << "" << 1;
    QTest::newRow("bind cube, reported") << "bind" << 0 << "cube- steam?"
                                         << "cube+"
                                         << "" << 1;
    // A report for the other platform does not help: the cube answer is still false.
    QTest::newRow("bind cube, Steam reported") << "bind" << 0 << "cube-"
                                               << "steam+"
                                               << "" << 0;
    // For the cube the page's report wins over the detail, which still says unpaid. The next row
    // is the reverse: a paid detail without a report brings no callback.
    QTest::newRow("buy cube, reported") << "buy" << 0 << "bought-"
                                        << "bought+" << cube_unpaid << 1;
    QTest::newRow("buy cube, detail paid") << "buy" << 0 << "bought-"
                                           << "" << cube_paid << 0;
    QTest::newRow("buy Steam, paid") << "buy" << 1 << ""
                                     << "" << steam_paid << 1;
    // The recorded purchase and the paid detail both belong to the cube, so neither counts for
    // Steam.
    QTest::newRow("buy Steam, unpaid") << "buy" << 1 << "bought+"
                                       << "bought+" << cube_paid << 0;
    QTest::newRow("activate Steam") << "active" << 1 << ""
                                    << "" << steam_active << 1;
    QTest::newRow("activate Steam, not active") << "active" << 1 << ""
                                                << "" << steam_paid << 0;
    // Activation is not recorded for the cube at all; bought, bound and an active Steam detail
    // together still give no callback.
    QTest::newRow("activate cube") << "active" << 0 << "bought+ cube+"
                                   << "" << steam_active << 0;
}

void TestService::platformPageCallbacks() {
    QFETCH(QString, operation);
    QFETCH(int, platform);
    QFETCH(QString, before);
    QFETCH(QString, reported);
    QFETCH(QString, detail);
    QFETCH(int, calls);
    // Gives the service an empty detail first, so that a payment left over from an earlier row
    // cannot answer for this one.
    Detail(QJsonObject{});
    // Drops the request just made, leaving only fetches caused by the page to be counted.
    standin_->ClearRequests();
    Answers(before);
    if (!detail.isEmpty())
        standin_->Script(nubilo::standin::kGameDetailPath,
                         Envelope(QJsonDocument::fromJson(detail.toUtf8()).object()));
    int called = 0;
    bool page_closed = false;
    PageCloser page([&] { Answers(reported); });
    RunPage(operation, GamePlatform(platform), [&] {
        // Looked at from inside the callback: the page has been shown and no modal window is left,
        // so a callback may open a window of its own.
        page_closed = page.shown == 1 && !QApplication::activeModalWidget();
        ++called;
    });
    QCOMPARE(page.shown, 1);
    QCOMPARE(called, calls);
    if (calls > 0) QVERIFY(page_closed);
    // Buying and activating fetch the detail once after the close, even when no callback follows;
    // binding never fetches it.
    QCOMPARE(Requests(nubilo::standin::kGameDetailPath), operation == "bind" ? 0 : 1);
    // No callback set: the same page closes without one.
    PageCloser again([&] { Answers(reported); });
    RunPage(operation, GamePlatform(platform), {});
    // The first watcher is still installed and sees this page as well, which is why its own count
    // was checked before this second run.
    QCOMPARE(again.shown, 1);
}

// The shipped pages as a user works them: the Steam form keeps the account for the reader, each
// page reports what it did and closes itself, and the service then calls back.
void TestService::shippedPages_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("script");  // its result is compared with "shown"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("notified");
    QTest::addColumn<QString>("account");  // read back by the service afterwards (stored before: "old/old/")
    QTest::addColumn<int>("calls");
    // The placeholders take whole JavaScript literals, so each argument brings its own quotes; the
    // first row uses that to put a double quote inside the password.
    const QString fill =
        "document.getElementById('steam-name').value = %1;"
        "document.getElementById('steam-password').value = %2;"
        "document.getElementById('steam-serial').value = 's1';";
    const QString click = "document.getElementById('%1').click();";
    const QString text = "document.getElementById('sg-text').textContent";
    const QString status = "document.getElementById('sg-status').textContent";
    QTest::newRow("bind Steam") << "bind" << 1 << fill.arg("'ann'", "'p\"w'") + click.arg("submit") + text
                                << "绑定Steam账号后即可游玩《星海 & 远航#2》。"
                                << R"(6 {"gameType":"steam","uid":"0"})"
                                << "ann/p\"w/s1" << 1;
    // A refused form stays open with a status text, so the script has to press cancel itself.
    // Nothing is reported and the old account remains.
    QTest::newRow("bind Steam, no password") << "bind" << 1
                                             << fill.arg("'ann'", "''") + click.arg("submit") + status + kThen +
                                                    click.arg("cancel")
                                             << "请输入Steam账号和密码"
                                             << ""
                                             << "old/old/" << 0;
    // Removing the binding also removes the stored account, so the read afterwards fails and is
    // compared as an empty text. The trailing 1 only gives the script a result.
    QTest::newRow("remove Steam binding") << "bind" << 1 << click.arg("unbind") + "1"
                                          << "1"
                                          << R"(4 {"gameType":"steam","uid":"0"})"
                                          << "" << 0;
    QTest::newRow("bind cube") << "bind" << 0 << click.arg("submit") + text
                               << "绑定方块账号后即可游玩《星海 & 远航#2》。"
                               << R"(6 {"gameType":"cube","uid":"0"})"
                               << "old/old/" << 1;
    QTest::newRow("buy cube") << "buy" << 0 << click.arg("submit") + "1"
                              << "1"
                              << R"(5 {"gameType":"cube","gameId":"1001","uid":"0"})"
                              << "old/old/" << 1;
    // Event 7 changes no answer in PageChannel; the callback comes from the detail fetched after
    // the close, scripted as paid and active.
    QTest::newRow("activate Steam") << "active" << 1 << fill.arg("'bo'", "'pw'") + click.arg("submit") + text
                                    << "登录Steam账号，激活《星海 & 远航#2》后即可开始游玩。"
                                    << R"(7 {"gameType":"steam","gameId":"1001","uid":"0"})"
                                    << "bo/pw/s1" << 1;
}

void TestService::shippedPages() {
    QFETCH(QString, operation);
    QFETCH(int, platform);
    QFETCH(QString, script);
    QFETCH(QString, shown);
    QFETCH(QString, notified);
    QFETCH(QString, account);
    QFETCH(int, calls);
    nubilo::test::UseSourceWebUi();
    zoru::SetRecordText(g_game_arguments.game_name, "星海 & 远航#2");
    // An account without a serial id reads back as "old/old/", which shows whether a page has
    // replaced it.
    zoru::SetPrivateIniStr("0/quenn", ScrambleQuenn(R"({"name":"old","password":"old"})"));
    // All three answers start as no, so a callback in the binding and cube rows can only come from
    // what the page reports.
    service_->SetFangkuaiBinded(false);
    service_->SetSteamBinded(false);
    service_->SetFangkuaiBought(false);
    standin_->Script(
        nubilo::standin::kGameDetailPath,
        Envelope(QJsonObject{{"steamGameInfo", QJsonObject{{"payStatus", 1}, {"cdkeyActiveStatus", 1}}}}));
    // The real pages talk to the service through this bridge, so the hook must be in place before
    // the window is made.
    GetWebShellHooks().make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
        return new PageChannel(window, view);
    };
    PageChannel::notified.clear();
    int called = 0;
    PageUser user(script);
    RunPage(operation, GamePlatform(platform), [&] { ++called; });
    // Taken out again so that windows opened by later tests do not get this bridge.
    GetWebShellHooks().make_channel = nullptr;
    QFile::remove(nubilo::test::DataDir() + "/webui");
    zoru::SetRecordText(g_game_arguments.game_name, "");

    // Checked first: after a timeout the comparisons below would say little about the cause.
    QVERIFY(!user.timed_out);
    QCOMPARE(user.result, shown);
    QCOMPARE(PageChannel::notified.join('\n'), notified);
    QCOMPARE(called, calls);
    std::string name;
    std::string password;
    std::string serial_id;
    const bool stored = service_->ReadSteamUserInfo(name, password, serial_id);
    QCOMPARE(stored ? QString::fromStdString(name + "/" + password + "/" + serial_id) : QString(), account);
    zoru::SetPrivateIniStr("0/quenn", "");
}

// The wait box always closes; only a reply with code, message and count is read.
void TestService::syncSteamGame_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<QString>("logged");
    const QByteArray ok = R"({"returnCode":"000000","message":"ok","resultData":{"count":2}})";
    QTest::newRow("at once") << ok << 0 << true << "同步了2款游戏";
    // 600 ms keeps the wait going well past the look for the box, which comes after 100 ms.
    QTest::newRow("late reply") << ok << 600 << true << "同步了2款游戏";
    QTest::newRow("no count") << QByteArray(R"({"returnCode":"000000","message":"ok","resultData":{}})") << 0
                              << false << "同步游戏异常！";
    // The count is there, but a code other than success still makes the sync fail.
    QTest::newRow("error code") << QByteArray(
                                       R"({"returnCode":"100003","message":"忙","resultData":{"count":0}})")
                                << 0 << false << "同步游戏失败！100003，忙";
}

void TestService::syncSteamGame() {
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);
    QFETCH(bool, synced);
    QFETCH(QString, logged);
    nubilo::standin::Reply reply;
    reply.body = body;
    reply.delay_ms = delayMs;
    standin_->Script(nubilo::standin::kSteamSyncPath, reply);
    bool box_seen = false;
    QObject scope;  // a sync that ends first leaves the look undone, not pointing at a gone `box_seen`
    QTimer::singleShot(100, &scope, [&] { box_seen = LoadingDialog::instance != nullptr; });
    QCOMPARE(service_->SyncSteamGame(), synced);
    QVERIFY(!LoadingDialog::instance);
    // With an immediate reply the sync may end before the look at 100 ms, so only the delayed row
    // can ask for the box.
    if (delayMs > 0) QVERIFY(box_seen);
    QCOMPARE(nubilo::test::LogLines("player").filter(logged).isEmpty(), false);
    // A successful sync fetches the detail again, once; a failed one leaves it alone.
    QCOMPARE(Requests(nubilo::standin::kGameDetailPath), synced ? 1 : 0);
}

// A sync the user ended with Escape returns false at once; its late reply leaves the box of the
// next sync alone, which waits for its own reply.
void TestService::endedSyncLeavesNextBox() {
    nubilo::standin::Reply first;
    first.body = R"({"returnCode":"000000","message":"ok","resultData":{"count":1}})";
    // The first reply is due after 300 ms and the second after 3000 ms, so the first arrives while
    // the second box is waiting.
    first.delay_ms = 300;
    nubilo::standin::Reply second = first;
    second.body = R"({"returnCode":"000000","message":"ok","resultData":{"count":2}})";
    second.delay_ms = 3000;
    standin_->Script(nubilo::standin::kSteamSyncPath, first);
    standin_->Script(nubilo::standin::kSteamSyncPath, second);
    const qsizetype logged = nubilo::test::LogLines("player").size();
    // Fires once the box's own event loop runs; before SyncSteamGame there is no box to send the
    // key to.
    QTimer::singleShot(0, [] { QTest::keyClick(LoadingDialog::instance, Qt::Key_Escape); });
    QVERIFY(!service_->SyncSteamGame());
    QVERIFY(!LoadingDialog::instance);
    // If the late first reply closed this box, the call would come back before its own reply, and
    // the log line for 2 games would be missing.
    QVERIFY(service_->SyncSteamGame());
    QVERIFY(!LoadingDialog::instance);
    const QStringList log = nubilo::test::LogLines("player").mid(logged);
    QCOMPARE(log.filter("同步了1款游戏").size(), 1);  // the first reply came during the second wait
    QCOMPARE(log.filter("同步了2款游戏").size(), 1);
}

// Only a minor in the single-game edition is polled, once every 60 ticks that count, and only
// while the main window exists; a blocking answer asks the main window to quit once.
void TestService::minorsPoll() {
    const char* path = nubilo::standin::kAntiAddictionPath;
    g_is_adult = false;
    main_window_ = true;
    // A minor with a main window, but in the other editions: 120 ticks would be enough for two
    // polls, and none may come.
    for (const int edition : {zoru::APP_TYPE_DEFAULT, zoru::APP_TYPE_STANDARD, zoru::APP_TYPE_NET_CAFE}) {
        zoru::app_type = edition;
        Tick(120);
    }
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    g_is_adult = true;
    Tick(120);
    g_is_adult = false;
    main_window_ = false;
    Tick(120);
    main_window_ = true;
    // One short of 60. This also shows that the ticks above were not counted, since even one of
    // them would have brought a request by now.
    Tick(59);
    // Requests are sent without waiting for them, so one sent by mistake gets time to arrive
    // before the count.
    nubilo::test::Idle(200);
    QCOMPARE(Requests(path), 0);

    // The 60th tick that counts sends the request.
    Tick(1);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, path));
    const QJsonObject body = QJsonDocument::fromJson(standin_->Requests(path).first().body).object();
    QCOMPARE(body, (QJsonObject{{"scene", "1"}, {"gameId", "1001"}}));
    nubilo::test::Idle(200);  // the reply (antiStatus 0) is handled
    QVERIFY(quits_.isEmpty());

    nubilo::standin::Reply not_json;
    not_json.body = "not json";
    standin_->Script(path, not_json);
    // The count starts again after each poll, so another 60 ticks bring the second one. An
    // unreadable reply is logged and does not make the player quit.
    Tick(60);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, path));
    QVERIFY(nubilo::test::WaitUntil(
        [] { return !nubilo::test::LogLines("player").filter("校验防沉迷数据解析失败").isEmpty(); }));
    QVERIFY(quits_.isEmpty());

    nubilo::standin::Reply reset;
    reset.framing = nubilo::standin::Reply::Framing::Reset;
    // Lasts for every attempt, so a retry cannot get an ordinary reply; a failed poll must not
    // make the player quit either.
    standin_->Script(path, reset, -1);
    Tick(60);
    QVERIFY(nubilo::test::WaitUntil(
        [] { return !nubilo::test::LogLines("player").filter("校验防沉迷失败! ").isEmpty(); }, 20000));
    // Takes the lasting reset away, so the next poll gets the blocking reply scripted below.
    standin_->ClearScripts();
    QVERIFY(quits_.isEmpty());

    standin_->Script(path, Envelope(QJsonObject{{"antiStatus", 1}}, "100001", "未成年"));
    Tick(60);
    QVERIFY(nubilo::test::WaitUntil([&] { return !quits_.isEmpty(); }, 20000));
    // Exactly one quit, with the prompt and without a restart.
    QVERIFY(quits_ == (QList<std::pair<bool, bool>>{{true, false}}));
    QCOMPARE(nubilo::test::LogLines("player")
                 .filter("校验防沉迷返回值获取失败！错误码：100001，错误信息：未成年")
                 .size(),
             1);
    // After the quit the poll asks no more.
    const int polled = Requests(path);
    // Enough ticks for three more polls, had the poll gone on.
    Tick(180);
    nubilo::test::Idle(200);
    QCOMPARE(Requests(path), polled);
    QCOMPARE(quits_.size(), 1);
    // The edition and the age flag are global, so they are put back for the tests that follow.
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    g_is_adult = true;
}

void TestService::repliesBounded_data() {
    QTest::addColumn<int>("calls");
    QTest::newRow("within the budget") << 10;
    QTest::newRow("asked in a loop") << 300;
}

// A question asked in a loop writes its reply a bounded number of times a second; every reply left
// out is counted in the next one written. The calls after the loop come every 100 ms until one of
// them is written, so the count of what was left out reaches the log.
void TestService::repliesBounded() {
    QFETCH(int, calls);
    // Both rows write to the same log; the mark, LOOP10 or LOOP300, keeps their lines apart.
    const QString mark = QString("LOOP%1").arg(calls);
    // Limits the calls after the loop. Replies are scripted for these as well, so each carries the
    // mark and its own number: 400 in all for the row of 300.
    constexpr int kMostAfter = 100;
    for (int n = 0; n < calls + kMostAfter; ++n)
        standin_->Script(nubilo::standin::kThirdBindPath,
                         Envelope(QJsonObject{{"data", QJsonArray{}}, {"mark", mark}, {"n", n}}));
    zoru::SetPrivateIniStr("0/quenn", ScrambleQuenn(R"({"name":"ann","password":"pw"})"));
    // Asked again each time, as after the binding page.
    auto ask = [this] {
        // Without this the kept answer would be returned and no reply would reach the log.
        service_->ClearSteamBinded();
        return service_->IsSteamBinded();
    };
    for (int n = 0; n < calls; ++n) QCOMPARE(ask(), std::optional<bool>(false));
    // The first group is the reply's number; the second, only present at the end of some lines, is
    // how many earlier ones were left out.
    const QRegularExpression shape(
        QString(R"("mark":"%1","n":(\d+)\}.*?(?:（此前另有(\d+)次同类记录未写出）)?$)").arg(mark));
    nubilo::test::LoopLines lines;
    QTimer after;
    connect(&after, &QTimer::timeout, this, [&] {
        // Stops asking once the scripted replies are used up, as a further one would come without
        // a number.
        if (Requests(nubilo::standin::kThirdBindPath) < calls + kMostAfter) ask();
    });
    after.start(100);
    QVERIFY(nubilo::test::WaitUntil(
        "a reply after the loop written",
        [&] {
            lines = nubilo::test::CountLoopLines("player", shape, calls);
            // Stays below 0 until a reply numbered after the loop has been written; its number is
            // then in lines.after.
            return lines.after >= 0;
        },
        30000));
    after.stop();
    // Nothing may be lost uncounted. With 300 calls, 20 of them written, and number 302 the first
    // written afterwards, 280 are missing from the loop and 2 after it, so the lines must count
    // 282.
    QCOMPARE(lines.counted, calls - lines.written + (lines.after - calls));
    // A loop within one second's allowance is written whole; for a longer one it is enough that
    // fewer than half are, since the loop may run over more than one second.
    if (calls <= zoru::kReplyLinesPerSecond)
        QCOMPARE(lines.written, calls);
    else
        QVERIFY2(lines.written < calls / 2, qPrintable(QString::number(lines.written)));
}

NUBILO_TEST_MAIN(TestService)
#include "tst_service.moc"
