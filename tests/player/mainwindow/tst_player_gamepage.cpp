// When the game page host is made and where it lives: only after the window's first paint and the
// first answers of the queue page, so the queue never waits for the web engine; out of the main
// window's widget tree while the queue pages show, in it once the game runs, out again after a
// re-queue; its page loaded while the user waits, once, and kept throughout. Run again under a
// window manager with NUBILO_TEST_WINDOW_MANAGER=1.
#include "isolation.h"
#include "msgbox_answer.h"
#include "mainwindow.h"
#include "mywebengineview.h"
#include "routes.h"
#include "service_standin.h"
#include "session.h"
#include "wait.h"
#include "web_helpers.h"
#include "window_hooks.h"
#include "window_manager.h"
#include "window_session.h"
#include "zoruwidget.h"

#include "../../common/mq_peer.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>

class TestPlayerGamePage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void joinsOnlyForTheGame();

private:
    nubilo::test::ServiceStandIn standin_;
    nubilo::test::WindowManager window_manager_;
    // Boxes the session may raise are answered, so none holds the test.
    nubilo::test::MsgBoxAnswers answers_;
    MainWindow* window_ = nullptr;
    // At the host's making: the account queue requests the stand-in had, the window's paints.
    int requests_at_host_ = -1;
    int paints_at_host_ = -1;
    int paints_ = 0;
};

namespace {

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* widget, int* count) : QObject(widget), count_(count) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++*count_;
        return false;
    }

private:
    int* count_;
};

// Counts the native windows a widget is given while it lives.
class NativeWindowCounter : public QObject {
public:
    explicit NativeWindowCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) ++changes;
        return false;
    }
    int changes = 0;
};

// What the display showed while the game page joined the window, sampled every 40 ms as a person
// would see it: how many frames, how many of them had a mostly white game area, and how many did
// not show the window's own corner (no window there, or one not painted yet).
struct JoinFrames {
    int sampled = 0;
    int white = 0;
    int cornerless = 0;
};

bool IsBackground(QRgb pixel) {
    const QColor want(kGameAreaBackground);
    return qAbs(qRed(pixel) - want.red()) <= 4 && qAbs(qGreen(pixel) - want.green()) <= 4 &&
           qAbs(qBlue(pixel) - want.blue()) <= 4;
}

JoinFrames SampleWhile(QWidget* window, QWidget* area, const std::function<void()>& action) {
    JoinFrames frames;
    QScreen* screen = window->screen();
    const QRect game(area->mapToGlobal(QPoint(0, 0)), area->size());
    // Above the close button, inside the outline: only the window's background.
    const QRect corner(window->mapToGlobal(QPoint(2, 2)), QSize(9, 9));
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++frames.sampled;
        const QImage shot = screen->grabWindow(0, game.x(), game.y(), game.width(), game.height()).toImage();
        int white = 0, all = 0;
        for (int y = 0; y < shot.height(); y += 8) {
            for (int x = 0; x < shot.width(); x += 8, ++all) {
                const QRgb pixel = shot.pixel(x, y);
                if (qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235) ++white;
            }
        }
        if (all > 0 && white * 2 > all) ++frames.white;
        const QImage edge =
            screen->grabWindow(0, corner.x(), corner.y(), corner.width(), corner.height()).toImage();
        bool whole = !edge.isNull();
        for (int y = 0; y < edge.height(); ++y)
            for (int x = 0; x < edge.width(); ++x) whole = whole && IsBackground(edge.pixel(x, y));
        if (!whole) ++frames.cornerless;
    });
    sampler.start(40);
    action();
    // The page's first frames: nothing is waited for, the display is looked at meanwhile. A busy
    // machine fires the sampler less often: it then looks a while longer, until ten frames are in.
    nubilo::test::Idle(2500);
    nubilo::test::WaitUntil([&] { return frames.sampled >= 10; }, 60000);
    sampler.stop();
    return frames;
}

}  // namespace

void TestPlayerGamePage::initTestCase() {
    if (qEnvironmentVariable("NUBILO_TEST_WINDOW_MANAGER") == "1") {
        if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(window_manager_.Start());
    }
    QVERIFY(standin_.Start());
    nubilo::test::UseSourceWebUi();
    g_game_arguments.game_id = 1001;
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    // A long account queue: the window waits on its queue page.
    nubilo::standin::QueueSettings waiting;
    waiting.account_length = 100000;
    standin_->SetQueue(waiting);
    // Only the order is looked at here, whatever the machine's speed.
    MainWindow::game_page_latest_ms = 3600000;
    const auto make = MainWindow::make_game_page;
    MainWindow::make_game_page = [this, make](QWidget* parent) {
        requests_at_host_ = static_cast<int>(standin_->Requests(nubilo::standin::kAccountQueuePath).size());
        paints_at_host_ = paints_;
        return make(parent);
    };
    nubilo::test::RemoveAllQueues();
    nubilo::test::Mq(6, {"create", "shop"});
    InstallMainWindowHooks();
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(hooks.create_main_window(0));
    window_ = static_cast<MainWindow*>(hooks.main_window());
    new PaintCounter(window_, &paints_);
}

void TestPlayerGamePage::cleanupTestCase() {
    nubilo::test::RemoveAllQueues();
    GetPlayerWindowHooks().destroy_main_window();
    GetPlayerWindowHooks() = PlayerWindowHooks();
    standin_.Stop();
}

void TestPlayerGamePage::joinsOnlyForTheGame() {
    GetPlayerWindowHooks().show_main_window();
    // The queue is asked for and shown before anything of the web engine exists.
    QVERIFY(!window_->game_widget);
    QCOMPARE(nubilo::test::LogCount("请求账号排队"), 1);
    QVERIFY(nubilo::test::WaitGamePageHost(window_, 20000));
    QCOMPARE(requests_at_host_, 1);
    QVERIFY(paints_at_host_ > 0);
    auto* host = qobject_cast<ZoruWidget*>(window_->game_widget);
    QVERIFY(host);
    QWebEnginePage* page = host->view()->page();
    QVERIFY(nubilo::test::WaitJs(
        page, "typeof window.gameplay === 'object' && document.readyState === 'complete'", 20000));
    const QUrl address = page->url();
    QSignalSpy loads(page, &QWebEnginePage::loadStarted);
    QVERIFY(nubilo::test::RunJs(page, "window.keptState = 42; true").toBool());
    auto* pages = window_->findChild<QStackedWidget*>("stackedWidget");
    QWidget* queue_page = window_->findChild<QWidget*>("page_queue");

    // Apart: a hidden window of its own, still owned by the main window, while the queue shows.
    const auto apart = [&](const char* when) {
        QVERIFY2(!window_->isAncestorOf(host->view()), when);
        QVERIFY2(pages->indexOf(host) < 0, when);
        QVERIFY2(host->isWindow() && host->isHidden(), when);
        QCOMPARE(host->parentWidget(), static_cast<QWidget*>(window_));
    };
    apart("first show");
    if (QTest::currentTestFailed()) return;
    QVERIFY(nubilo::test::WaitUntil(
        "the account queue page", [&] { return pages->currentWidget() == queue_page; }, 15000));
    apart("account queue");
    if (QTest::currentTestFailed()) return;
    // The launcher hears the page run (3) and ends with the queue's word, as when the host came first.
    QList<int> told;
    for (const QByteArray& message : nubilo::test::Dump(6, "shop")) {
        const QJsonObject object = QJsonDocument::fromJson(message).object();
        if (object.value("cmd").toString() == "StatusChanged") told << object.value("status").toString().toInt();
    }
    QVERIFY2(told.contains(3) && !told.isEmpty() && told.last() == 1, "the launcher's last word is the queue's");
    // The page is reached as before: its bridge and its scripts.
    QVERIFY(nubilo::test::HasBridge(page));

    // 进入游戏: the game area keeps the window's dark until the page paints. The queue is over once
    // the game runs; its polls would put their page back while the display is looked at.
    // The window keeps its native window throughout: made anew, it is unmapped and mapped again,
    // and the display shows for a moment no window or a half-painted one.
    window_->queue_stage = MainWindow::QueueStage::Ended;
    const WId native = window_->winId();
    const NativeWindowCounter native_changes(window_);
    const JoinFrames frames =
        SampleWhile(window_, pages, [&] { window_->change_game_status(PLAYER_STATUS(2)); });
    QVERIFY2(frames.sampled >= 10, qPrintable(QString("%1 frames sampled").arg(frames.sampled)));
    QCOMPARE(frames.white, 0);
    QCOMPARE(frames.cornerless, 0);
    QCOMPARE(native_changes.changes, 0);
    QCOMPARE(window_->winId(), native);
    QCOMPARE(pages->currentWidget(), host);
    QVERIFY(window_->isAncestorOf(host->view()));
    QVERIFY(host->view()->isVisible());
    QCOMPARE(host->size(), pages->size());
    QCOMPARE(page->url(), address);
    QCOMPARE(nubilo::test::RunJs(page, "window.keptState").toInt(), 42);

    // Back to a queue: it leaves again, the page as it was.
    window_->change_game_status(PLAYER_STATUS(1));
    QVERIFY(pages->currentWidget() != host);
    apart("re-queue");
    QCOMPARE(page->url(), address);
    QCOMPARE(nubilo::test::RunJs(page, "window.keptState").toInt(), 42);
    QCOMPARE(loads.size(), 0);
}

int main(int argc, char** argv) {
    nubilo::test::Isolation isolation;
    QApplication app(argc, argv);
    TestPlayerGamePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_gamepage.moc"
