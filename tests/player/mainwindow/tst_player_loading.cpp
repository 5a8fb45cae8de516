// The loading page's ticks (delivered by the test, intervals read back) and its time-out box, the
// game status report, the latency overlay switch and the tool menu.
#include "frameinfowidget.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "toolparam.h"
#include "wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPaintEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

using Action = nubilo::test::MsgBoxAnswers::Action;

const char* const kPoorNetwork = "由于网络波动或质量较差，建议重启试试（建议：带宽>=20Mbps,延迟<=25ms）！";

QString Percent(int n) {
    return QString("%1<font style = 'font-size:18px' >%</font>").arg(n);
}

// The rectangles painted on `widget` while this lives.
class PaintedRects : public QObject {
public:
    explicit PaintedRects(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintedRects() override { widget_->removeEventFilter(this); }
    QList<QRect> rects;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) rects.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }

private:
    QWidget* widget_;
};

}  // namespace

class TestPlayerLoading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void ticks_data();
    void ticks();
    void restartOnlyThroughLauncher_data();
    void restartOnlyThroughLauncher();
    void statusBeforeBox();
    void latency();
    void toolMenu_data();
    void toolMenu();
    void timeoutBoxGoesWithTheStart();
    void waitingMovieReplaced();
    void housekeeping_data();
    void housekeeping();
    void titleStrip_data();
    void titleStrip();

private:
    std::unique_ptr<MainWindow> NewWindow(const QByteArray& timeout = {});
    QLabel* Progress(MainWindow& window) { return window.findChild<QLabel*>("progressBar_label"); }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    QList<std::pair<bool, bool>> quits_;
};

void TestPlayerLoading::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    MainWindow::quit_recorder = [this](bool prompt, bool restart) { quits_.append({prompt, restart}); };
}

void TestPlayerLoading::cleanupTestCase() {
    MainWindow::quit_recorder = nullptr;
    g_service = nullptr;
    standin_.Stop();
}

void TestPlayerLoading::init() {
    quits_.clear();
    // A window that goes marks the session as quitting.
    service_ = std::make_unique<Service>();
    g_service = service_.get();
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    standin_->ClearScripts();
}

void TestPlayerLoading::cleanup() {
    g_service = nullptr;
    service_.reset();
}

std::unique_ptr<MainWindow> TestPlayerLoading::NewWindow(const QByteArray& timeout) {
    if (!timeout.isEmpty()) {
        nubilo::standin::Reply scripted;
        scripted.body = R"({"returnCode":"000000","resultData":{"value":")" + timeout + R"("}})";
        standin_->Script(nubilo::standin::kSwitchPath, scripted);
    }
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window->InitLoadingTimeOut();
    return window;
}

void TestPlayerLoading::ticks_data() {
    QTest::addColumn<QByteArray>("timeout");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("interval");  // 0: stopped
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("quits");
    const int good = int(Action::Good), cancel = int(Action::Cancel), close = int(Action::Close);
    QTest::newRow("1") << QByteArray() << 1 << good << 1 << 167 << false << 0;
    QTest::newRow("60") << QByteArray() << 60 << good << 60 << 750 << false << 0;
    QTest::newRow("99") << QByteArray() << 99 << good << 99 << 750 << false << 0;
    // "重启" ends the player with the code on which the launcher starts the session again.
    QTest::newRow("100, restart") << QByteArray() << 100 << good << 100 << 0 << true << 1;
    QTest::newRow("100, close") << QByteArray() << 100 << cancel << 100 << 0 << true << 1;
    QTest::newRow("100, close button") << QByteArray() << 100 << close << 100 << 0 << true << 0;
    QTest::newRow("unreadable time-out") << QByteArray("soon") << 100 << good << 100 << 0 << true << 1;
    QTest::newRow("65, 100") << QByteArray("65") << 100 << good << 99 << 1000 << false << 0;
    QTest::newRow("65, 104") << QByteArray("65") << 104 << good << 99 << 1000 << false << 0;
    QTest::newRow("65, 105") << QByteArray("65") << 105 << good << 100 << 0 << true << 1;
}

void TestPlayerLoading::ticks() {
    QFETCH(QByteArray, timeout);
    QFETCH(int, ticks);
    QFETCH(int, answer);
    QFETCH(int, shown);
    QFETCH(int, interval);
    QFETCH(bool, box);
    QFETCH(int, quits);
    auto window = NewWindow(timeout);
    QCOMPARE(window->loading_timeout, timeout == "65" ? 65 : 60);
    nubilo::test::MsgBoxAnswers answers({Action(answer)});
    window->StartLoading();
    for (int i = 0; i < ticks; ++i) window->OnLoadingTimerEvent();
    QCOMPARE(Progress(*window)->text(), Percent(shown));
    QCOMPARE(window->loading_timer->isActive() ? window->loading_timer->interval() : 0, interval);
    QCOMPARE(answers.seen.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(answers.seen[0].content, kPoorNetwork);
        QCOMPARE(answers.seen[0].good, "重启");
        QCOMPARE(answers.seen[0].cancel, "关闭");
    }
    QCOMPARE(quits_.size(), quits);
    QCOMPARE(window->restart_session, box && answer == int(Action::Good));

    // A second loading begins again at 1 %.
    window->change_game_status(PLAYER_STATUS(1));
    window->StartLoading();
    window->OnLoadingTimerEvent();
    QCOMPARE(Progress(*window)->text(), Percent(1));
    QCOMPARE(window->loading_timer->interval(), 167);
}

void TestPlayerLoading::restartOnlyThroughLauncher_data() {
    QTest::addColumn<bool>("direct");
    QTest::addColumn<int>("app_type");
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("started by the launcher") << false << int(zoru::APP_TYPE_DEFAULT) << "重启"
                                             << "关闭";
    QTest::newRow("started directly") << true << int(zoru::APP_TYPE_DEFAULT) << "关闭"
                                      << "";
    QTest::newRow("single-game edition") << false << int(zoru::APP_TYPE_SINGLE_GAME) << "关闭"
                                         << "";
}

// Where no launcher starts the player again, "重启" is not offered; its one button quits.
void TestPlayerLoading::restartOnlyThroughLauncher() {
    QFETCH(bool, direct);
    QFETCH(int, app_type);
    QFETCH(QString, good);
    QFETCH(QString, cancel);
    g_shop_skipped = direct;
    zoru::app_type = app_type;
    auto window = NewWindow();
    nubilo::test::MsgBoxAnswers answers({Action::Good});
    window->StartLoading();
    for (int i = 0; i < 100; ++i) window->OnLoadingTimerEvent();
    g_shop_skipped = false;
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].good, good);
    QCOMPARE(answers.seen[0].cancel, cancel);
    QCOMPARE(quits_.size(), 1);
    QCOMPARE(window->restart_session, good == "重启");
}

void TestPlayerLoading::statusBeforeBox() {
    auto window = NewWindow();
    auto* page = new QWidget(window.get());
    window->game_widget = page;
    auto* pages = window->findChild<QStackedWidget*>("stackedWidget");
    pages->addWidget(page);
    pages->setCurrentIndex(0);
    nubilo::test::MsgBoxAnswers answers;
    window->StartLoading();
    for (int i = 0; i < 50; ++i) window->OnLoadingTimerEvent();
    window->change_game_status(PLAYER_STATUS(2));
    QVERIFY(!window->loading_timer->isActive());
    QVERIFY(Progress(*window)->isHidden());
    QVERIFY(window->game_started);
    // The hidden window came to the front (its first show made the game page anew).
    QVERIFY(window->isVisible());
    QCOMPARE(pages->currentWidget(), window->game_widget);
    window->change_game_status(PLAYER_STATUS(1));
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(window->game_started);
    // Back in the queue the splash shows the waiting picture, which ships with the player.
    QMovie* waiting = window->findChild<QLabel*>("rocket_splash")->movie();
    QVERIFY(waiting && waiting->isValid());
    QVERIFY(!waiting->currentPixmap().isNull());
    nubilo::test::Idle(100);
    QVERIFY2(answers.seen.isEmpty(),
             qPrintable(answers.seen.value(0).title + ": " + answers.seen.value(0).content));
}

void TestPlayerLoading::latency() {
    auto window = NewWindow();
    window->ShowLatency(true);  // no overlay: nothing
    auto* page = new QWidget(window.get());
    window->game_widget = page;
    window->frame_info_widget = new FrameInfoWidget(page);
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->latency_enabled, 1);
    window->ShowLatency(false);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
    // The remaining-time panel wins over the overlay.
    window->remaining_time_widget = new QWidget(window.get());
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
    QVERIFY(window->frame_info_widget->isHidden());
    // Hidden by the hot key: shown again with the player.
    window->remaining_time_widget = nullptr;
    window->hot_key_hidden = true;
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->pending_show, 1);
    QCOMPARE(window->hidden_windows.size(), 1);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
}

void TestPlayerLoading::toolMenu_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("quits");
    QTest::newRow("key settings") << 1 << false << "启动游戏后才能修改游戏的键位设置！" << 0;
    QTest::newRow("key settings, started") << 1 << true << "启动游戏后才能修改游戏的键位设置！" << 0;
    QTest::newRow("mouse lock") << 2 << false << "启动游戏后才能锁定鼠标！" << 0;
    QTest::newRow("mouse lock, started") << 2 << true << "" << 0;
    QTest::newRow("quit") << 5 << false << "" << 1;
    QTest::newRow("back") << 6 << false << "" << 0;
    QTest::newRow("mute") << 7 << false << "" << 0;
    QTest::newRow("gamepad") << 8 << false << "" << 0;
    QTest::newRow("rotate") << 9 << false << "启动游戏后才能旋转屏幕！" << 0;
    QTest::newRow("rotate, started") << 9 << true << "" << 0;
    QTest::newRow("unknown") << 42 << false << "" << 0;
}

void TestPlayerLoading::toolMenu() {
    QFETCH(int, type);
    QFETCH(bool, started);
    QFETCH(QString, box);
    QFETCH(int, quits);
    auto window = NewWindow();
    window->game_started = started;
    nubilo::test::MsgBoxAnswers answers;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "slot_toolmenu",
                                      Q_ARG(ToolMenuSignalType, ToolMenuSignalType(type)),
                                      Q_ARG(bool, false)));
    QCOMPARE(answers.seen.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(answers.seen[0].content, box);
        QCOMPARE(answers.seen[0].good, "确定");
    }
    QCOMPARE(quits_.size(), quits);
    if (quits) QCOMPARE(quits_[0], (std::pair<bool, bool>{true, false}));
}

// The game starts while the time-out box is open: the box goes as its close button would have it,
// and the running game is not quit.
void TestPlayerLoading::timeoutBoxGoesWithTheStart() {
    auto window = NewWindow();
    window->StartLoading();
    for (int i = 0; i < 99; ++i) window->OnLoadingTimerEvent();
    bool box_open = false;
    bool still_open = false;
    QTimer::singleShot(0, window.get(), [&] {
        QWidget* box = QApplication::activeModalWidget();
        box_open = box && box->objectName() == "MsgBox";
        window->change_game_status(PLAYER_STATUS(2));
        box = QApplication::activeModalWidget();
        still_open = box && box->objectName() == "MsgBox" && box->isVisible();
        // What a user would press next in the box left open.
        if (still_open) box->findChild<QAbstractButton*>("btnCancel")->click();
    });
    window->OnLoadingTimerEvent();  // the 100th tick: the box, until the game starts
    QVERIFY(box_open);
    QVERIFY(!still_open);
    QVERIFY(window->game_started);
    QVERIFY(quits_.isEmpty());
}

// Each return to the queue shows the waiting picture without keeping the movies it replaced.
void TestPlayerLoading::waitingMovieReplaced() {
    auto window = NewWindow();
    window->change_game_status(PLAYER_STATUS(1));
    const int movies = window->findChildren<QMovie*>().size();
    QPointer<QMovie> first = window->findChild<QLabel*>("rocket_splash")->movie();
    for (int i = 0; i < 3; ++i) window->change_game_status(PLAYER_STATUS(1));
    QCOMPARE(window->findChildren<QMovie*>().size(), movies);
    QVERIFY(first.isNull());
    QMovie* waiting = window->findChild<QLabel*>("rocket_splash")->movie();
    QVERIFY(waiting && waiting->isValid());
    QCOMPARE(waiting->state(), QMovie::Running);
}

// The housekeeping step reschedules itself, asks for unread mail on every fifth run in the
// single-game edition only, and stops for good once the session quits.
void TestPlayerLoading::housekeeping_data() {
    QTest::addColumn<int>("app_type");
    QTest::addColumn<bool>("mail");
    QTest::newRow("single-game edition") << int(zoru::APP_TYPE_SINGLE_GAME) << true;
    QTest::newRow("edition 1") << 1 << false;
}

void TestPlayerLoading::housekeeping() {
    QFETCH(int, app_type);
    QFETCH(bool, mail);
    zoru::app_type = app_type;
    const auto restore = qScopeGuard([] {
        MainWindow::housekeeping_ms = 1000;
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
    });
    standin_->ClearRequests();
    MainWindow::housekeeping_ms = 10;
    auto window = NewWindow();  // its set-up schedules the first run
    WAIT_VERIFY(window->housekeeping_ticks >= 12, 20000);
    service_->SetQuitting();
    const int ticks = window->housekeeping_ticks;
    nubilo::test::Idle(100);
    QCOMPARE(window->housekeeping_ticks, ticks);
    // Runs 0, 5, 10, ... asked.
    const int asked = mail ? (ticks + 4) / 5 : 0;
    if (mail) QVERIFY(standin_->WaitForRequestsInLoop(asked, 20000, nubilo::standin::kUnreadMailPath));
    nubilo::test::Idle(100);
    QCOMPARE(standin_->Requests(nubilo::standin::kUnreadMailPath).size(), asked);
}

// The tip is painted into the title strip on the screen at once; in full screen nothing is
// repainted, the tip is only kept.
void TestPlayerLoading::titleStrip_data() {
    QTest::addColumn<bool>("full_screen");
    QTest::newRow("window") << false;
    QTest::newRow("full screen") << true;
}

void TestPlayerLoading::titleStrip() {
    QFETCH(bool, full_screen);
    auto window = NewWindow();
    PaintedRects first_paint(window.get());
    full_screen ? window->showFullScreen() : window->show();
    WAIT_VERIFY(window->windowHandle() && window->windowHandle()->isExposed() && !first_paint.rects.isEmpty(),
                20000);
    // Paints queued behind the first one (a full-screen window's resize) come meanwhile.
    nubilo::test::Idle(200);
    const QRect strip(0, 0, window->width(), window->title_height);
    const auto screen = [&] {
        return window->screen()->grabWindow(window->winId(), 0, 0, strip.width(), strip.height()).toImage();
    };
    const QImage before = screen();
    PaintedRects painted(window.get());
    window->set_title_tips("小提示：按Ctrl+Alt+H可隐藏画面");
    QCOMPARE(window->title_tips, "小提示：按Ctrl+Alt+H可隐藏画面");
    if (full_screen) {
        QVERIFY(painted.rects.isEmpty());
        QCOMPARE(screen(), before);
        return;
    }
    QCOMPARE(painted.rects, QList<QRect>{strip});
    const QImage after = screen();
    QVERIFY(after != before);
    // The tip sits in the middle of the strip, left of it the title stays as it was.
    QCOMPARE(after.copy(0, 0, 170, strip.height()), before.copy(0, 0, 170, strip.height()));
    QVERIFY(after.copy(strip.width() / 4, 0, strip.width() / 2, strip.height()) !=
            before.copy(strip.width() / 4, 0, strip.width() / 2, strip.height()));
}

NUBILO_TEST_MAIN(TestPlayerLoading)
#include "tst_player_loading.moc"
