// The single-game edition's user panel against the stand-in: the avatar in its frame, the total
// time, the unread-mail point, logout, the page addresses, and the guest login's end.
#include "isolation.h"
#include "msgbox_answer.h"
#include "page_calls.h"
#include "routes.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_session.h"
#include "workers.h"

#include "download.h"
#include "userdata.h"

#include <QBuffer>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using Action = nubilo::test::MsgBoxAnswers::Action;

const QString kUnreadMailPath = "/extend/msg/msgUnreadTotal";

// findChild gives null when no child has both this object name and a class that casts to T. The
// tests use the result unchecked, so a widget renamed in the window must be renamed here too.
template <typename T>
T* Child(QWidget& window, const char* name) {
    return window.findChild<T*>(name);
}

// Builds the label's expected rich text, with each number in its own span. arg() returns a new
// string, so the one pattern serves for both: TotalTime(1, 0) reads as 1小时0分钟 once the markup is
// rendered.
QString TotalTime(int hours, int minutes) {
    const QString span =
        "<span style=\"color:#EAECEF;font-family:Korolev-Medium;font-size:16px;font:normal;\">%1</span>";
    return span.arg(hours) + "小时" + span.arg(minutes) + "分钟";
}

// Sets only status and body; a test that needs a header or a content type adds it to the returned
// reply.
nubilo::standin::Reply Scripted(const QByteArray& body, int status = 200) {
    nubilo::standin::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// A 40 x 40 red picture as PNG bytes.
QByteArray RedPng() {
    // The source has no alpha channel, so transparent pixels in the avatar test can only come from
    // the window's own painting. PNG is lossless, which keeps the red exact for the pixel
    // comparison.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    return png;
}

}  // namespace

// The tests make their own window after init() has reset the session, call one of the panel's
// functions, then look at widgets, log lines, recorded requests and quits_. What they change
// outside the window is global, so it must be put back by init(), cleanup() or the test itself.
class TestPlayerUserPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void avatar_data();
    void avatar();
    void avatarRequest_data();
    void avatarRequest();
    void avatarRedirected();
    void total_time_data();
    void total_time();
    void mail_point();
    void logout_data();
    void logout();
    void person_info_data();
    void person_info();
    void mailbox_config();
    void guest_login_closed_data();
    void guest_login_closed();

private:
    nubilo::test::WindowSession session_;
    // The (need_prompt, restart) pairs the window asked to quit with since init(). Comparing the
    // whole list also catches a quit that came twice or not at all.
    QList<QPair<bool, bool>> quits_;
};

void TestPlayerUserPanel::initTestCase() {
    QVERIFY(session_.Start());
}

void TestPlayerUserPanel::cleanupTestCase() {
    session_.Stop();
}

void TestPlayerUserPanel::init() {
    session_.Reset();
    // Set again for each row, because total_time() and mail_point() switch to another edition and
    // would otherwise pass it on to the next test.
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    quits_.clear();
    // The recorder is static and captures this object, so cleanup() has to clear it.
    MainWindow::quit_recorder = [this](bool need_prompt, bool restart) {
        quits_ << qMakePair(need_prompt, restart);
    };
}

void TestPlayerUserPanel::cleanup() {
    MainWindow::quit_recorder = nullptr;
    session_.End();
}

// The row's frame is the file name in the button's style: a member gets :/res/image/vipframe.png.
void TestPlayerUserPanel::avatar_data() {
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("frame");
    QTest::newRow("member") << true << "vipframe";
    QTest::newRow("not a member") << false << "novipframe";
}

void TestPlayerUserPanel::avatar() {
    QFETCH(bool, member);
    QFETCH(QString, frame);
    g_game_arguments.is_member = member;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    auto* button = Child<QPushButton>(window, "pushButton_myinfo");
    const QByteArray png = RedPng();
    window.SetMyInfoPic(png);
    QCOMPARE(button->styleSheet(), QString("QPushButton{border-image: url(:/res/image/%1.png);}").arg(frame));
    QCOMPARE(button->iconSize(), button->size());
    // Rendered at the button's size, which is also the icon size checked above, so the pixels
    // below are positions on the button.
    const QImage icon = button->icon().pixmap(button->size()).toImage();
    // Painted inside the circle at (9, 9) of 22 x 22, transparent outside it.
    QCOMPARE(QColor(icon.pixel(20, 20)), QColor(Qt::red));
    // The circle's centre is 9 + 11 = 20 with a radius of 11. The corner (9, 9) of its bounding
    // square lies about 15.6 from the centre, so it must be transparent although the square
    // contains it.
    QCOMPARE(qAlpha(icon.pixel(9, 9)), 0);
    QCOMPARE(qAlpha(icon.pixel(1, 1)), 0);
}

void TestPlayerUserPanel::avatarRequest_data() {
    QTest::addColumn<QString>("user_info");  // "%1": the picture's address
    QTest::addColumn<int>("status");         // of the picture's reply
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("log");
    QTest::newRow("picture") << R"({"userId":"1","headUrl":"%1"})" << 200 << true << "加载我的头像图标成功";
    QTest::newRow("no headUrl") << R"({"userId":"1"})" << 200 << false << "";
    // The text breaks off after the key, so there is no address to ask for.
    QTest::newRow("not JSON") << R"({"userId":"1","headUrl":)" << 200 << false << "";
    QTest::newRow("failed download") << R"({"userId":"1","headUrl":"%1"})" << 500 << true
                                     << "下载我的头像图标失败，";
}

// The avatar comes from the stored user's "headUrl"; without one nothing is asked, and a failed
// download leaves the button as it was.
void TestPlayerUserPanel::avatarRequest() {
    QFETCH(QString, user_info);
    QFETCH(int, status);
    QFETCH(bool, requested);
    QFETCH(QString, log);
    const QString path = "/avatar.png";
    const QByteArray png = RedPng();
    session_->Script(path, Scripted(png, status), -1);
    // The window of this edition asks on its own too: it is made before the user is stored.
    zoru::SetUserData("userInfo", "");
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    zoru::SetUserData("userInfo",
                      user_info.arg(QString::fromStdString(DL_GetApiBaseUrl()) + path).toStdString());
    auto* button = Child<QPushButton>(window, "pushButton_myinfo");
    // Starting from an empty icon, an icon at the end can only come from this download.
    button->setIcon(QIcon());
    const int logged = log.isEmpty() ? 0 : nubilo::test::LogCount(log);
    window.DownloadMyInfoPic();
    if (requested) {
        // The request's arrival is checked first, then the log line, which is written only after
        // the reply has come back to the window.
        QVERIFY(session_->WaitForRequestsInLoop(1, 20000, path));
        WAIT_COMPARE(nubilo::test::LogCount(log), logged + 1, 20000);
    } else {
        // There is no event to wait for when nothing should happen, so a late request gets 300 ms
        // to show up before the count.
        nubilo::test::Idle(300);
        QCOMPARE(session_->Requests(path).size(), 0);
    }
    // Only the "picture" row has both a request and status 200; after the 500 the icon must still
    // be empty.
    QCOMPARE(!button->icon().isNull(), status == 200 && requested);
    zoru::SetUserData("userInfo", "");
}

// An avatar on an outside host that sends it on to another host (a CDN hop, another port) shows.
void TestPlayerUserPanel::avatarRedirected() {
    // Two servers on different ports of one machine count as different hosts here. They are
    // declared before the window, so the window is destroyed first and cannot outlive a server it
    // is asking.
    nubilo::standin::StandIn first(nubilo::standin::StandIn::Empty{});
    nubilo::standin::StandIn second(nubilo::standin::StandIn::Empty{});
    const quint16 first_port = first.Listen();
    const quint16 second_port = second.Listen();
    // A port of 0 means that the server does not listen.
    QVERIFY(first_port && second_port);
    nubilo::standin::Reply moved = Scripted("", 302);
    // The address is absolute, so following it leaves the first server for the second.
    moved.headers = {{"Location", QString("http://127.0.0.1:%1/cdn/a.png").arg(second_port).toUtf8()}};
    first.Script("/a.png", moved, -1);
    nubilo::standin::Reply picture = Scripted(RedPng());
    picture.content_type = "image/png";
    second.Script("/cdn/a.png", picture, -1);
    zoru::SetUserData("userInfo", "");
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    zoru::SetUserData(
        "userInfo",
        QString(R"({"userId":"1","headUrl":"http://127.0.0.1:%1/a.png"})").arg(first_port).toStdString());
    auto* button = Child<QPushButton>(window, "pushButton_myinfo");
    button->setIcon(QIcon());
    const int logged = nubilo::test::LogCount("加载我的头像图标成功");
    window.DownloadMyInfoPic();
    WAIT_COMPARE(nubilo::test::LogCount("加载我的头像图标成功"), logged + 1, 20000);
    QVERIFY(!button->icon().isNull());
    QCOMPARE(second.Requests("/cdn/a.png").size(), 1);
    // The request that reaches the second host must not carry the user's id.
    QVERIFY(!second.Requests("/cdn/a.png")[0].HasHeader("userId"));
    zoru::SetUserData("userInfo", "");
}

void TestPlayerUserPanel::total_time_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("log");

    // Seconds are cut off, not rounded: 3599 s are 59 full minutes with 59 s over, so the label
    // stays at 0 hours 59 minutes, and one second more makes it 1 hour 0 minutes.
    QTest::newRow("3599") << QByteArray(R"({"returnCode":"000000","resultData":{"totalTime":3599}})")
                          << TotalTime(0, 59) << "";
    QTest::newRow("3600") << QByteArray(R"({"returnCode":"000000","resultData":{"totalTime":3600}})")
                          << TotalTime(1, 0) << "";
    // A successful reply without totalTime counts as zero and is shown; the refused reply below
    // leaves the old label.
    QTest::newRow("missing") << QByteArray(R"({"returnCode":"000000","resultData":{}})") << TotalTime(0, 0)
                             << "";
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001","message":"忙"})") << "old"
                             << "同步资源失败！100001，忙";
    // resultData is a number, so totalTime cannot be looked up in it. The label stays, and the log
    // line names operator(), which is the function name inside a lambda.
    QTest::newRow("path through a number") << QByteArray(R"({"returnCode":"000000","resultData":5})") << "old"
                                           << "operator(): ";
}

void TestPlayerUserPanel::total_time() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, label);
    QFETCH(QString, log);
    session_->Script(nubilo::standin::kUserProgressPath, Scripted(reply), -1);
    // Another edition's window does not ask on its own.
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    auto* text = Child<QLabel>(window, "label_totaltime_played");
    // A text that no reply produces, so an untouched label can be told from one set to zero.
    text->setText("old");
    const int answered = nubilo::test::LogCount("获取启动总时长成功");
    window.GetUserPlayedTotalTimeFromServer();
    // The request's arrival does not mean that its answer was handled, hence the second wait for
    // the log line.
    QVERIFY(session_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kUserProgressPath));
    // The answer's handler writes this line first, then the label, on this thread.
    QVERIFY(nubilo::test::WaitUntil(
        "the answer handled", [&] { return nubilo::test::LogCount("获取启动总时长成功") > answered; },
        20000));
    QCOMPARE(text->text(), label);
    if (!log.isEmpty()) QVERIFY(nubilo::test::LogCount(log) > 0);
}

void TestPlayerUserPanel::mail_point() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    // The global points at a window on this function's stack, so it is set back to null before the
    // function ends.
    g_main_window = &window;
    window.show();
    auto* mail = Child<QPushButton>(window, "pushButton_mymail");
    auto* point = Child<QWidget>(window, "label_redpoint");
    // The red point shows only while the mail button is not hidden; the checks on the point need
    // the button shown first.
    mail->show();
    window.has_unread_mail = false;
    // Polls once and waits until the answer is handled: a refused one logs a line, another sets the
    // state to `unread`.
    const auto poll = [&](const QByteArray& body, int status, bool refused, bool unread) {
        // The earlier reply was scripted without a limit (-1), so it is removed before the next
        // one is set. A failing QVERIFY in here returns from the lambda only, and the test goes on
        // after the call.
        session_->ClearScripts();
        session_->Script(kUnreadMailPath, Scripted(body, status), -1);
        const int before = session_->Requests(kUnreadMailPath).size();
        const int logged = nubilo::test::LogCount("QueryUnreadMail: ");
        window.QueryUnreadMail();
        QVERIFY(session_->WaitForRequestsInLoop(before + 1, 20000, kUnreadMailPath));
        QVERIFY(nubilo::test::WaitUntil(
            "the poll's answer handled",
            [&] {
                // A refused poll leaves has_unread_mail as it was, so only its log line shows that
                // it was handled. A good answer is awaited through the state, which is why those
                // two polls change it: false to true, later true to false.
                return refused ? nubilo::test::LogCount("QueryUnreadMail: ") > logged
                               : window.has_unread_mail == unread;
            },
            20000));
    };
    // Only the message centre's count is enough.
    poll(R"({"resultData":{"total":0,"systemMailUnreadNum":0,"messageCenterUnreadNum":2}})", 200, false,
         true);
    QVERIFY(window.has_unread_mail);
    QVERIFY(!point->isHidden());
    // A failed poll and a reply that does not parse keep the point.
    poll("", 500, true, true);
    QVERIFY(window.has_unread_mail && !point->isHidden());
    poll("<html>", 200, true, true);
    QVERIFY(window.has_unread_mail && !point->isHidden());
    // A reply that parses but holds no counts means no unread mail and clears the point, unlike
    // the two failures before it.
    poll(R"({"resultData":{}})", 200, false, false);
    QVERIFY(!window.has_unread_mail);
    QVERIFY(point->isHidden());
    // While the mail button is hidden the state is kept, the point stays hidden.
    mail->hide();
    window.ChangeMailReadPoint(true);
    QVERIFY(window.has_unread_mail);
    QVERIFY(point->isHidden());
    // Another edition never polls. The window's own 5 s poll may have been sent just before the
    // switch: counted once every request in flight has ended.
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    // As many idle workers as live ones means that no worker is still busy with a request.
    QVERIFY(nubilo::test::WaitUntil(
        "the requests in flight ended", [] { return dl::detail::IdleWorkers() == dl::detail::LiveWorkers(); },
        20000));
    const int polls = session_->Requests(kUnreadMailPath).size();
    window.QueryUnreadMail();
    nubilo::test::Idle(200);
    QCOMPARE(session_->Requests(kUnreadMailPath).size(), polls);
    g_main_window = nullptr;
}

void TestPlayerUserPanel::logout_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("quit");
    QTest::newRow("confirmed") << int(Action::Good) << true;
    QTest::newRow("declined") << int(Action::Cancel) << false;
}

void TestPlayerUserPanel::logout() {
    QFETCH(int, answer);
    QFETCH(bool, quit);
    // A stored user is needed so that an empty record afterwards proves the logout, and a kept one
    // the refusal.
    zoru::SetUserData("userInfo", R"({"userId":"10086"})");
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    // The answer must be ready before the click: click() runs the handler directly, and the box is
    // opened and answered inside it. The checks below therefore need no wait.
    nubilo::test::MsgBoxAnswers answers({Action(answer)});
    Child<QPushButton>(window, "pushButton_logout")->click();
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen.first().content, QString("退出登录，将退出游戏"));
    QCOMPARE(zoru::GetUserData("userInfo").empty(), quit);
    using Quits = QList<QPair<bool, bool>>;
    // A confirmed logout quits once, without another prompt (false) and with a restart (true); a
    // declined one does not quit.
    const Quits expected = quit ? Quits{{false, true}} : Quits{};
    QCOMPARE(quits_, expected);
}

void TestPlayerUserPanel::person_info_data() {
    QTest::addColumn<QJsonObject>("detail");
    QTest::addColumn<QString>("query");
    // The detail only decides the gameType, by which of the two blocks it holds. Its own id "1"
    // must not appear in the address, where the id is the session's 1001.
    QTest::newRow("cube") << QJsonObject{{"cubeGameInfo", QJsonObject{{"gameId", "1"}}}}
                          << "?gameType=cube&gameId=1001";
    QTest::newRow("steam") << QJsonObject{{"steamGameInfo", QJsonObject{{"appId", "1"}}}}
                           << "?gameType=steam&gameId=1001";
    // With neither block the address ends after the page, without a query.
    QTest::newRow("other") << QJsonObject{{"gameName", "x"}} << "";
}

void TestPlayerUserPanel::person_info() {
    QFETCH(QJsonObject, detail);
    QFETCH(QString, query);
    // Scripted before the Service is made, so that whatever asks for the game's detail from here
    // on gets this row's reply.
    session_->Script(nubilo::standin::kGameDetailPath, nubilo::standin::Envelope(detail), -1);
    Service service;
    QCOMPARE(MainWindow::PersonInfoUrl(),
             "../../../../MacOS/webui/singlegame/index.html#/personinfo" + query);
}

void TestPlayerUserPanel::mailbox_config() {
    // The whole text is compared, so a changed key order or an added space fails as well as a
    // changed value.
    QCOMPARE(
        MainWindow::MailboxConfig(),
        QString(R"({"url":"../../../../MacOS/webui/singlegame/index.html#/mailbox","width":670,"height":598,)"
                R"("title_height":0,"window_type":8,"fixed_size":true,"title":"站内信","bk_color":1118746,)"
                R"("can_maximize":false,"zoomable":false})"));
}

void TestPlayerUserPanel::guest_login_closed_data() {
    QTest::addColumn<QString>("user_info");  // what the pop-up's page saves; empty: nothing
    QTest::addColumn<bool>("saved");
    QTest::newRow("closed without signing in") << "" << false;
    QTest::newRow("signed in") << R"({"userId":"12345","nickname":"ann"})" << true;
    // Any saved record counts, even one whose userId is "0".
    QTest::newRow("guest record saved") << R"({"userId":"0"})" << true;
}

// The guest's session; the pop-up's page saves the user through the page bridge.
void TestPlayerUserPanel::guest_login_closed() {
    QFETCH(QString, user_info);
    QFETCH(bool, saved);
    g_game_arguments.account_type = 2;
    // The page bridge is given no window, so the window has to be the global one that the hooks
    // create; a local window as in the other tests would not do.
    InstallMainWindowHooks();
    QVERIFY(GetPlayerWindowHooks().create_main_window(0));
    MainWindow& window = *g_main_window;
    // Static, so the short wait would last beyond this test; it is set back to 500 below.
    MainWindow::guest_login_wait_ms = 10;
    window.guest_login_started = true;
    if (!user_info.isEmpty()) page_calls::SaveData("userInfo", user_info);
    // Checked right after SaveData(), without a wait: the window must have noted the saved user by
    // the time the call returns.
    QCOMPARE(window.guest_user_saved, saved);
    // Prepared in the unsaved row too, where seen must stay empty because no box is raised.
    nubilo::test::MsgBoxAnswers answers({Action::Good});
    window.OnGuestLoginClosed();
    // Closing without a saved user clears the flag; after a sign-in it stays set.
    QCOMPARE(window.guest_login_started, saved);
    QCOMPARE(answers.seen.size(), saved ? 1 : 0);
    if (saved) {
        QCOMPARE(answers.seen.first().content, QString("已登录帐号，请重启游戏。"));
        QCOMPARE(answers.seen.first().good, QString("关闭"));
    }
    using Quits = QList<QPair<bool, bool>>;
    // Unlike after a logout, restart is false here: the box asks the user to start the game again.
    const Quits expected = saved ? Quits{{false, false}} : Quits{};
    QCOMPARE(quits_, expected);
    MainWindow::guest_login_wait_ms = 500;
    // The hooks made this window, so they also destroy it; it is no local object that ends with
    // the function.
    GetPlayerWindowHooks().destroy_main_window();
}

NUBILO_TEST_MAIN(TestPlayerUserPanel)
#include "tst_player_userpanel.moc"
