// The remaining-time panel over the recording panel host, against the stand-in on the test ports:
// the countdown labels, the end of the session (plain, trial, after a page, the cases that end
// nothing), the membership window from the stand-in's pages, the login and order windows, and the
// cube platform's purchase in the single-game edition.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTime>
#include <QUrlQuery>

#include "browser.h"
#include "fake_panel_host.h"
#include "generalchannel.h"
#include "h5widget.h"
#include "hooks.h"
#include "isolation.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "page_wait.h"
#include "panel_pages.h"
#include "remainingtimewidget.h"
#include "routes.h"
#include "service_standin.h"
#include "toolparam.h"
#include "userdata.h"

using namespace nubilo::test;
using Action = MsgBoxAnswers::Action;
using nubilo::standin::kStatPath;

namespace {

// click() emits the button's signals before it returns, so a test can check the panel's direct
// response on the next line. It also works on a button that is not visible, which is why several
// tests never show the panel. The name must belong to an existing push button, because the lookup
// result is used as it comes.
void Click(RemainingTimeWidget& panel, const char* button) {
    panel.findChild<QPushButton*>(button)->click();
}

// The statistics events the stand-in received since the last clear, as their "eventtype"s.
QStringList StatEvents(ServiceStandIn& standin) {
    // One request can carry several events in its "data" array, so the requests are flattened into
    // one list. The list keeps arrival order and is not sorted: a test that expects two events
    // also checks which came first.
    QStringList events;
    for (const auto& request : standin->Requests(kStatPath))
        for (const QJsonValue& event : QJsonDocument::fromJson(request.body).object().value("data").toArray())
            events << event.toObject().value("eventtype").toString();
    return events;
}

// The player's page bridge ends a dialog with done(1) when its page calls close(), which emits no
// close signal: the membership window must be handled as closed all the same.
class ClosingChannel : public GeneralChannel {
    Q_OBJECT

public:
    using GeneralChannel::GeneralChannel;

public slots:
    // The call is queued so that the page's call into the bridge has returned before the dialog
    // ends. The dialog is also the context object, so Qt drops the queued call if the dialog is
    // destroyed first. When the window is no QDialog, nothing happens.
    void close() {
        if (auto* dialog = qobject_cast<QDialog*>(window()))
            QMetaObject::invokeMethod(dialog, [dialog] { dialog->done(1); }, Qt::QueuedConnection);
    }
};

// The id goes into the JSON text without escaping, so pass plain digits. The user "0" is the
// guest, as the "guest" row of cubeButton_data uses it.
void SignIn(const char* user) {
    zoru::SetUserData("userInfo", QString(R"({"userId":"%1"})").arg(user).toStdString());
}

}  // namespace

class TestRemainingTime : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase and cleanupTestCase once for the run, and init and cleanup around
    // each test function and around each row of its data table.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void labels_data();
    void labels();
    void followsWindow();
    void zeroEndsSession();
    void trial_data();
    void trial();
    void zeroEndsNothing_data();
    void zeroEndsNothing();
    void zeroWaitsForMembershipPage();
    void timeBoughtOnPage();
    void panelFreedDuringBox_data();
    void panelFreedDuringBox();
    void membershipAddress_data();
    void membershipAddress();
    void loginWindow();
    void orderWindow();
    void cubeButton_data();
    void cubeButton();
    void playerPageWindows();

private:
    ServiceStandIn standin_;
};

void TestRemainingTime::initTestCase() {
    QVERIFY(standin_.Start());
    // The membership pages come from the web host's port.
    QVERIFY(WaitUntil([&] { return standin_->Listen(zoru::kTestWebPort) != 0; }, 30000));
    // Set once for the run and not restored. The channels made through this hook have the close()
    // slot that the page's close button needs in membershipAddress.
    GetWebShellHooks().make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
        return new ClosingChannel(window, view);
    };
}

void TestRemainingTime::cleanupTestCase() {
    standin_.Stop();
}

// membershipAddress, orderWindow and cubeButton change the edition, and cubeButton also the user;
// both are global, so they are put back here. The recorded requests are cleared because the tests
// compare complete event lists.
void TestRemainingTime::init() {
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    SignIn("0");
    standin_->ClearRequests();
}

// Also runs when a failed check has returned early from a test. topLevelWidgets() returns its list
// by value, so deleting a window inside the loop does not disturb the iteration.
void TestRemainingTime::cleanup() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<Browser*>(window)) delete window;
}

// Placed at the top centre of its area, and again whenever the main window reports a new size.
void TestRemainingTime::followsWindow() {
    FakePanelHost host;
    host.window->resize(1000, 600);
    RemainingTimeWidget panel(host.window.get());
    QCOMPARE(panel.size(), QSize(322, 46));
    // The area is 1000 wide and the panel 322, so x is (1000 - 322) / 2 = 339.
    QCOMPARE(panel.pos(), QPoint(339, 0));
    // Only the size of the reported rectangle counts, not its origin (1, 41): x becomes (1600 -
    // 322) / 2 = 639 and y stays 0. The smaller size below gives (800 - 322) / 2 = 239.
    emit host.window->signal_resized(QRect(1, 41, 1600, 900));
    QCOMPARE(panel.pos(), QPoint(639, 0));
    emit host.window->signal_resized(QRect(1, 41, 800, 450));
    QCOMPARE(panel.pos(), QPoint(239, 0));
}

// 3725 is 1 x 3600 + 2 x 60 + 5. A day has 86400 seconds, so 90000 leaves 3600 and shows one hour.
// A negative value is ignored, and the labels keep the 7 seconds that labels() sets first.
void TestRemainingTime::labels_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("hours") << 3725 << "01:02:05";
    QTest::newRow("a day wraps") << 90000 << "01:00:00";
    QTest::newRow("zero") << 0 << "00:00:00";
    QTest::newRow("negative keeps") << -5 << "00:00:07";
}

// All three labels; the host has time above the threshold, so zero ends nothing here.
void TestRemainingTime::labels() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    FakePanelHost host;
    host.remaining_seconds = 3600;
    RemainingTimeWidget panel(host.window.get());
    // Gives the labels a known text first. Without it the negative row could not tell an ignored
    // value from one shown as zero.
    panel.SetRemainingTime(7);
    panel.SetRemainingTime(seconds);
    for (const char* name : {"label_remaining_time", "label_remaining_time_2", "label_remaining_time_3"})
        QCOMPARE(panel.findChild<QLabel*>(name)->text(), text);
    QVERIFY(!panel.time_up());
    QVERIFY(host.Take().isEmpty());
    // The page index belongs to the default edition, which init() has set.
    QCOMPARE(panel.findChild<QStackedWidget*>("stackedWidget_style")->currentIndex(), 2);
    QVERIFY(!panel.mask().isEmpty());
    QCOMPARE(panel.mask().boundingRect(), QRect(0, 0, 322, 46));
}

void TestRemainingTime::zeroEndsSession() {
    FakePanelHost host;
    host.remaining_seconds = 0;
    auto* panel = new RemainingTimeWidget(host.window.get());
    panel->show();
    // The answer has to be queued before the zero arrives, because the box opens and is answered
    // inside SetRemainingTime. When that call returns, the box is already in answers.seen and the
    // quit request is already recorded by the host.
    MsgBoxAnswers answers({Action::Good});
    panel->SetRemainingTime(0);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("时长已耗尽，退出游戏！"));
    QCOMPARE(answers.seen[0].good, QString("知道了"));
    QCOMPARE(answers.seen[0].cancel, QString());
    QVERIFY(panel->isHidden());
    QVERIFY(host.close_game);
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kStatPath));
    QCOMPARE(StatEvents(standin_), QStringList{"game_18"});
    const QJsonObject event =
        QJsonDocument::fromJson(standin_->Requests(kStatPath)[0].body).object()["data"].toArray()[0].toObject();
    QCOMPARE(event["rese8"].toString(), QString("进入 时长耗尽弹窗"));
    QCOMPARE(event["pageName"].toString(), QString("云游戏运行页面"));
    // The event carries the game id of the host's record as a string; this test leaves the
    // record's id unset, hence "0".
    QCOMPARE(event["gameId"].toString(), QString("0"));
    // A second zero after the end has begun does nothing.
    panel->SetRemainingTime(0);
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY(host.Take().isEmpty());
}

// The box puts "buy" on its cancel button and "leave" on its good button, so Action::Cancel is the
// purchase. Only that answer sets the second argument of RequestQuit; closing the box counts as
// leaving.
void TestRemainingTime::trial_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("quit");
    QTest::addColumn<bool>("event");
    QTest::newRow("buy") << int(Action::Cancel) << "RequestQuit(false,true)" << false;
    QTest::newRow("leave") << int(Action::Good) << "RequestQuit(false,false)" << true;
    QTest::newRow("close button") << int(Action::Close) << "RequestQuit(false,false)" << true;
}

void TestRemainingTime::trial() {
    QFETCH(int, answer);
    QFETCH(QString, quit);
    QFETCH(bool, event);
    FakePanelHost host;
    host.remaining_seconds = 0;
    host.try_play = true;
    host.record.game_id = 1002;
    RemainingTimeWidget panel(host.window.get());
    panel.show();
    MsgBoxAnswers answers({static_cast<Action>(answer)});
    panel.SetRemainingTime(0);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].title, QString("试玩结束"));
    QCOMPARE(answers.seen[0].content, QString("试玩已结束，购买该游戏可继续游玩，且赠送游戏时长！"));
    QCOMPARE(answers.seen[0].good, QString("离开"));
    QCOMPARE(answers.seen[0].cancel, QString("购买"));
    QCOMPARE(host.Take(), QStringList{quit});
    QVERIFY(host.close_game);
    // "Buy" keeps the panel and reports nothing.
    QCOMPARE(panel.isHidden(), event);
    // An expected event gets up to 5 seconds and ends the wait as soon as it arrives. For the
    // purchase the wait must run out, so it is kept to 1 second.
    QCOMPARE(standin_->WaitForRequestsInLoop(1, event ? 5000 : 1000, kStatPath), event);
    if (event) QCOMPARE(StatEvents(standin_), QStringList{"game_18"});
}

// Each row differs from zeroEndsSession in one deciding value. The first has no time left, as
// there, but a transferred session; the second passes a zero while the host itself still reports
// 301 seconds, and the host's figure decides.
void TestRemainingTime::zeroEndsNothing_data() {
    QTest::addColumn<int>("transfer_origin");
    QTest::addColumn<int>("remaining");
    QTest::newRow("transferred session") << 3 << 0;
    QTest::newRow("time added meanwhile") << 0 << 301;
}

void TestRemainingTime::zeroEndsNothing() {
    QFETCH(int, transfer_origin);
    QFETCH(int, remaining);
    FakePanelHost host;
    host.record.transfer_origin = transfer_origin;
    host.remaining_seconds = remaining;
    RemainingTimeWidget panel(host.window.get());
    MsgBoxAnswers answers({Action::Good});
    panel.SetRemainingTime(0);
    QVERIFY(!panel.time_up());
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(host.Take().isEmpty());
    // The zero is still displayed, although it ends nothing: updating the labels does not depend
    // on the decision about the session.
    QCOMPARE(panel.findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:00:00"));
}

// The zero waits while the membership page is open and ends the session when it closes; a second
// page button meanwhile opens nothing.
void TestRemainingTime::zeroWaitsForMembershipPage() {
    FakePanelHost host;
    host.remaining_seconds = 0;
    host.record.game_id = 1005;
    RemainingTimeWidget panel(host.window.get());
    panel.show();
    Click(panel, "pushButton_renewal");
    QVERIFY(panel.page_open());
    // These three clicks try a membership, the login and the order window while the first page is
    // open.
    Click(panel, "pushButton_subscribe");
    Click(panel, "pushButton_login");
    Click(panel, "pushButton_renewal_2");
    // Both routes must be checked. Membership pages are Browser children of the host window, while
    // login and order windows are requested from the host and recorded in host.pages.
    const QList<Browser*> pages = host.window->findChildren<Browser*>();
    QCOMPARE(pages.size(), 1);
    QVERIFY(host.pages.isEmpty());
    QPointer<Browser> page = pages[0];
    QVERIFY(QTest::qWaitForWindowExposed(page));
    QSignalSpy loaded(page->view(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(15000));
    QCOMPARE(loaded[0][0].toBool(), true);

    MsgBoxAnswers answers({Action::Good});
    panel.SetRemainingTime(0);
    // time_up() is already true although no box has been shown: the panel remembers the zero until
    // the page closes.
    QVERIFY(panel.time_up());
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(host.Take().isEmpty());
    // Closing the page is handled inside close(), so the box and the quit request of the
    // remembered zero can be checked directly afterwards.
    page->close();
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("时长已耗尽，退出游戏！"));
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
    QVERIFY(!panel.page_open());
    // The closed window is freed.
    WAIT_VERIFY(page.isNull(), 20000);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 5000, kStatPath));
    // game_17 stems from the membership page part of this test, since a plain end of time reports
    // game_18 alone. It has to arrive first.
    QCOMPARE(StatEvents(standin_), (QStringList{"game_17", "game_18"}));
}

// Time bought on the order page while the zero waited keeps the session; a later zero ends it.
void TestRemainingTime::timeBoughtOnPage() {
    FakePanelHost host;
    host.remaining_seconds = 0;
    RemainingTimeWidget panel(host.window.get());
    Click(panel, "pushButton_renewal_2");
    // Discards whatever opening the window recorded, so that the later checks of Take() see only
    // what the zero and the closing cause.
    host.Take();
    MsgBoxAnswers answers({Action::Good});
    panel.SetRemainingTime(0);
    QVERIFY(panel.time_up());
    // Must be set before the page closes, because the close handler asks the host for the
    // remaining time to decide whether the remembered zero still holds.
    host.remaining_seconds = 3600;
    host.RunPageClosed(0);
    QVERIFY(!panel.time_up());
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(host.Take().isEmpty());
    // The panel has to keep counting normally after the cancelled end: 1800 seconds show as half
    // an hour. The next zero ends the session only because the host's own time is set to 0 first.
    panel.SetRemainingTime(1800);
    QCOMPARE(panel.findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:30:00"));
    host.remaining_seconds = 0;
    panel.SetRemainingTime(0);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
    // The later zero's event, awaited so that it does not reach the next test.
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kStatPath));
    QCOMPARE(StatEvents(standin_), QStringList{"game_18"});
}

// The purchases go down to a single second, so any positive time seen after the box must count.
// The two rows with "freed" and "nothing bought" apart show that neither outcome may depend on the
// panel still existing.
void TestRemainingTime::panelFreedDuringBox_data() {
    QTest::addColumn<bool>("trial");
    QTest::addColumn<int>("bought");  // seconds bought while the box is up
    QTest::addColumn<bool>("freed");  // the main window freed the panel meanwhile
    QTest::newRow("time used up, an hour bought") << false << 3600 << true;
    QTest::newRow("trial left, an hour bought") << true << 3600 << true;
    QTest::newRow("time used up, a minute bought") << false << 60 << false;
    QTest::newRow("time used up, a second bought") << false << 1 << false;
    QTest::newRow("time used up, nothing bought, freed") << false << 0 << true;
    QTest::newRow("time used up, nothing bought") << false << 0 << false;
    QTest::newRow("trial left, nothing bought") << true << 0 << false;
}

// Time bought while the end-of-time box is up keeps the session, however small, whether or not the
// main window freed the panel meanwhile; without it the end goes on, with or without the panel.
void TestRemainingTime::panelFreedDuringBox() {
    QFETCH(bool, trial);
    QFETCH(int, bought);
    QFETCH(bool, freed);
    FakePanelHost host;
    host.remaining_seconds = 0;
    host.try_play = trial;
    // The panel may be deleted inside the box, so it cannot live on the stack. The QPointer turns
    // null on deletion, and the checks below use that to tell whether the panel is still there.
    QPointer<RemainingTimeWidget> panel = new RemainingTimeWidget(host.window.get());
    panel->show();
    MsgBoxAnswers answers({Action::Good});
    // This runs while SetRemainingTime(0) is still on the stack. In the freed rows the panel is
    // deleted under its own member function, so the panel's code must not touch its members after
    // the box without checking that it still exists.
    answers.on_box = [&] {
        host.remaining_seconds = bought;
        // The main window's tick meanwhile: it feeds the time or frees the panel.
        if (freed)
            delete panel.data();
        else
            panel->SetRemainingTime(bought);
    };
    panel->SetRemainingTime(0);
    QCOMPARE(panel.isNull(), freed);
    // In the row with nothing bought and the panel kept, the tick inside the box is itself a zero.
    // It must not open a second box.
    QCOMPARE(answers.seen.size(), 1);
    if (bought > 0) {
        QVERIFY(!host.close_game);
        QVERIFY(host.Take().isEmpty());
        if (panel) {
            QVERIFY(!panel->time_up());
            QVERIFY(!panel->isHidden());
            // Only the rows with 60 seconds and 1 second get here with a live panel, so the
            // expected texts are 00:01:00 and 00:00:01.
            QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(),
                     QTime(0, 0).addSecs(bought).toString("hh:mm:ss"));
            // The bought time runs out in turn: that zero ends the session.
            host.remaining_seconds = 0;
            // Left in place, the callback would set the host's time back to the bought seconds
            // during the second box, and the session would be kept again. The first answer is used
            // up, so a second one is pushed.
            answers.on_box = nullptr;
            answers.Push(Action::Good);
            panel->SetRemainingTime(0);
            QCOMPARE(answers.seen.size(), 2);
            QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
        }
        // One end-of-time event, of the later zero; none when the session simply went on.
        QCOMPARE(standin_->WaitForRequestsInLoop(1, panel ? 5000 : 1000, kStatPath), !panel.isNull());
        QCOMPARE(StatEvents(standin_), panel ? QStringList{"game_18"} : QStringList{});
        return;
    }
    QVERIFY(host.close_game);
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kStatPath));
    QCOMPARE(StatEvents(standin_), QStringList{"game_18"});
}

// Editions 1 and 6 lead to publicmember, 4 and 5 to wkmember. Renewal adds packageType=2, which
// subscribing leaves out; gameId comes from the host's record and appType repeats the edition.
void TestRemainingTime::membershipAddress_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("address");
    const QString web = "http://127.0.0.1:8091/memberservice/";
    QTest::newRow("6 renewal") << 6 << "pushButton_renewal"
                               << web + "publicmember?packageType=2&from=2&gameId=1005&appType=6";
    QTest::newRow("1 subscribe") << 1 << "pushButton_subscribe" << web + "publicmember?from=2&gameId=1005&appType=1";
    QTest::newRow("5 renewal") << 5 << "pushButton_renewal"
                               << web + "wkmember?packageType=2&from=2&gameId=1005&appType=5";
    QTest::newRow("4 subscribe") << 4 << "pushButton_subscribe" << web + "wkmember?from=2&gameId=1005&appType=4";
}

// The address by edition and the window's configuration; the page closing itself through the
// bridge (which ends the window without its close signal) also frees the panel's page.
void TestRemainingTime::membershipAddress() {
    QFETCH(int, edition);
    QFETCH(QString, button);
    QFETCH(QString, address);
    zoru::app_type = edition;
    FakePanelHost host;
    host.record.game_id = 1005;
    RemainingTimeWidget panel(host.window.get());
    Click(panel, qPrintable(button));
    QPointer<Browser> page = host.window->findChild<Browser*>();
    QVERIFY(page);
    QCOMPARE(page->window_type(), 3);
    QVERIFY(!page->can_maximize());
    QCOMPARE(page->size(), QSize(632, 677));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(page->minimumSize(), page->maximumSize());
    QCOMPARE(page->windowTitle(), QString("开通会员"));
    QCOMPARE(page->title_buttons(), (std::vector<QRect>{QRect(30, 40, 50, 20)}));
    QSignalSpy loaded(page->view(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(15000));
    QCOMPARE(page->view()->url(), QUrl(address));
    const QString service = edition == 1 || edition == 6 ? "publicmember" : "wkmember";
    // The address alone does not show what was served, so the text of the page's "service" element
    // is checked as well. It must match the last part of the path for this edition.
    QVERIFY(WaitJs(page->view()->page(), QString("document.getElementById('service').textContent === '%1'").arg(service)));
    // The page's own button takes the path through ClosingChannel::close(). Its queued done(1)
    // runs from the event loop, so the test has to wait for the page to be freed.
    RunJs(page->view()->page(), "document.getElementById('close').click(); true");
    WAIT_VERIFY(page.isNull(), 20000);
    QVERIFY(!panel.page_open());
    // No zero was waiting, so closing the page asks nothing of the host.
    QVERIFY(host.Take().isEmpty());
}

void TestRemainingTime::loginWindow() {
    FakePanelHost host;
    host.record.game_id = 1005;
    RemainingTimeWidget* panel = new RemainingTimeWidget(host.window.get());
    Click(*panel, "pushButton_login");
    QVERIFY(!host.guest);
    QCOMPARE(host.pages.size(), 1);
    const PanelHost::PageWindow page = host.pages[0];
    QCOMPARE(page.title, QString("登录"));
    // The comparison is on the exact text: parameters without a value stay in the address, and
    // their order and the lower-case escapes in callbackURL count too.
    QCOMPARE(page.url, QString("https://127.0.0.1:8096/login?sourceid=206029&id=&apptype=6&forceAuthn=&isPassive=&"
                               "authType=&passwordControl=&display=&relayState=1&referer=&logintype=&phoneNumber=&"
                               "weibo=1&qq=1&alipay=&weixin=1&andPass=0&openPage=1&"
                               "callbackURL=http%3a%2f%2f127.0.0.1%3a8089%2fproxy"));
    // The login window has a first address, a logout one, besides its main address.
    // playerPageWindows shows that a window with a first address starts hidden.
    QCOMPARE(page.first_url, QString("https://127.0.0.1:8096/logout?sourceid=000001&callbackURL=&relayState="));
    QCOMPARE(page.id, 1005);
    QCOMPARE(page.title_content, QString("登录账号"));
    QCOMPARE(page.widget_type, 0);
    QCOMPARE(QSize(page.width, page.height), QSize(630, 630));
    // A second page button while the login window is open.
    Click(*panel, "pushButton_renewal");
    QVERIFY(host.window->findChildren<Browser*>().isEmpty());

    // The main window forgets the panel when asked to hide it.
    QPointer<RemainingTimeWidget> alive(panel);
    host.Take();
    MsgBoxAnswers answers({Action::Good});
    host.RunPageClosed(0);
    // The list is compared in order: the login is reported before quitting is marked, and the
    // panel is hidden before the quit request. The host has time to forget the panel in the middle
    // of this handler, so the handler's last step must not rely on the panel being kept.
    QCOMPARE(host.Take(), (QStringList{"sleep(500)", "OnLogin()", "SetQuitting()", "ShowRemainingTimeWidget(false,0)",
                                       "RequestQuit(false,false)"}));
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("已登录帐号，请重启游戏。"));
    QCOMPARE(answers.seen[0].good, QString("关闭"));
    QCOMPARE(answers.seen[0].cancel, QString());
    // The fake host only records the request to hide the panel and does not delete it, so its
    // state can still be read here and the test frees it itself.
    QVERIFY(alive && !alive->page_open());
    delete panel;
}

void TestRemainingTime::orderWindow() {
    // Net café is edition 5, as appType=5 in the expected address shows. The address has the same
    // form as the "5 renewal" row of membershipAddress_data, but this button requests the window
    // from the host instead of creating a Browser.
    zoru::app_type = zoru::APP_TYPE_NET_CAFE;
    FakePanelHost host;
    host.record.game_id = 1003;
    host.remaining_seconds = 0;
    RemainingTimeWidget panel(host.window.get());
    Click(panel, "pushButton_renewal_2");
    QCOMPARE(host.pages.size(), 1);
    const PanelHost::PageWindow page = host.pages[0];
    QCOMPARE(page.title, QString("会员订购"));
    QCOMPARE(page.url, QString("http://127.0.0.1:8091/memberservice/wkmember?packageType=2&from=2&gameId=1003&appType=5"));
    QCOMPARE(page.first_url, QString());
    QCOMPARE(page.id, 1003);
    QCOMPARE(page.title_content, QString("订购时长"));
    QCOMPARE(page.widget_type, -1);
    QCOMPARE(QSize(page.width, page.height), QSize(632, 668));
    MsgBoxAnswers answers({Action::Good});
    panel.SetRemainingTime(0);
    QVERIFY(answers.seen.isEmpty());
    host.RunPageClosed(0);
    QCOMPARE(answers.seen.size(), 1);
    // The calls recorded since the window was opened have not been taken out, so only the last one
    // is compared.
    QVERIFY(host.Take().endsWith("RequestQuit(false,false)"));
}

// The rows follow the checks in turn: a wrong edition stops silently, a guest gets the box even
// with a binding of 1, and an unknown binding stops silently. Only then does a bound account buy
// at once, while an unbound one must bind first and buys only if that succeeds.
void TestRemainingTime::cubeButton_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("binding");  // -1 unknown, 0 not bound, 1 bound
    QTest::addColumn<bool>("bind_succeeds");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("box");
    QTest::newRow("other edition") << 6 << "10086" << 1 << false << QStringList{} << false;
    QTest::newRow("guest") << 4 << "0" << 1 << false << QStringList{} << true;
    QTest::newRow("unknown binding") << 4 << "10086" << -1 << false << QStringList{} << false;
    QTest::newRow("bound") << 4 << "10086" << 1 << false << QStringList{"BuyGame(0)"} << false;
    QTest::newRow("bound after binding") << 4 << "10086" << 0 << true
                                         << QStringList{"BindPlatform(0)", "BuyGame(0)"} << false;
    QTest::newRow("binding given up") << 4 << "10086" << 0 << false << QStringList{"BindPlatform(0)"} << false;
}

void TestRemainingTime::cubeButton() {
    QFETCH(int, edition);
    QFETCH(QString, user);
    QFETCH(int, binding);
    QFETCH(bool, bind_succeeds);
    QFETCH(QStringList, calls);
    QFETCH(bool, box);
    zoru::app_type = edition;
    SignIn(qPrintable(user));
    FakePanelHost host;
    // For -1 the field is left unassigned, which stands for a binding that is not known yet and
    // differs from "not bound".
    if (binding >= 0) host.fangkuai_binded = binding == 1;
    host.bind_succeeds = bind_succeeds;
    RemainingTimeWidget panel(host.window.get());
    MsgBoxAnswers answers({Action::Good});
    Click(panel, "pushButton_fangkuai_buy");
    QCOMPARE(host.Take(), calls);
    QCOMPARE(answers.seen.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(answers.seen[0].content, QString("请重启游戏，登录后再购买。"));
        QCOMPARE(answers.seen[0].good, QString("好的"));
    }
}

// The player's page windows as the main window gives them to the panels: the pop-up window over
// the main window with the page's settings, shown at once only without a first address.
void TestRemainingTime::playerPageWindows() {
    FakePanelHost host;
    // Puts the player's own page functions into the current host, so open_page_window creates a
    // real H5Widget instead of recording the request. It has to follow the FakePanelHost and
    // precede the first call.
    FillPanelPages(GetPanelHost());
    PanelHost::PageWindow page;
    page.title = "订购";
    page.url = "http://127.0.0.1:8091/memberservice/publicmember?packageType=2";
    page.id = 1005;
    page.title_content = "订购时长";
    page.width = 632;
    page.height = 668;
    int closed = 0;
    // The callback holds a reference to the local counter, so the counter is declared before the
    // window is made. The QPointer shows later that the window frees itself after closing.
    QPointer<QWidget> made = GetPanelHost().open_page_window(page, [&closed] { ++closed; });
    auto* window = qobject_cast<H5Widget*>(made.data());
    QVERIFY(window);
    QCOMPARE(window->parentWidget(), host.window.get());
    QCOMPARE(window->title_content(), QString("订购时长"));
    QCOMPARE(window->size(), QSize(632, 668));
    QVERIFY(window->isVisible());
    window->close();
    QCOMPARE(closed, 1);
    WAIT_VERIFY(made.isNull(), 20000);

    page.first_url = "http://127.0.0.1:8091/memberservice/wkmember";
    page.widget_type = 8;
    // No close callback is given here, so closing the window must also work without one.
    made = GetPanelHost().open_page_window(page, nullptr);
    window = qobject_cast<H5Widget*>(made.data());
    QVERIFY(window);
    QCOMPARE(window->widget_type(), 8);
    // With a first address the window is created hidden and appears later from the event loop,
    // hence the check right after creation and then the wait.
    QVERIFY(!window->isVisible());
    WAIT_VERIFY(window->isVisible(), 20000);
    window->close();
    WAIT_VERIFY(made.isNull(), 20000);
}

// The .moc include after this line is needed because ClosingChannel and the test class declare
// Q_OBJECT in a .cpp file; without it their meta-object code would be missing at link time.
NUBILO_TEST_MAIN(TestRemainingTime)
#include "tst_remaining_time.moc"
