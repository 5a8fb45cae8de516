// Minimising (the title's button, the menu's key) and bringing back the main window as the user and
// the launcher do, under a window manager and without one, in the queue and in the game: the window
// keeps its flags and its native window, and every road that brings it back (the launcher's command,
// the queue's pass, the game's start, the hot key, the window manager) brings it back from any
// state, withdrawn included.
#include "display_input.h"
#include "enter_button.h"
#include "fake_tool.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "wait.h"
#include "window_manager.h"
#include "window_session.h"
#include "window_system.h"
#include "x_window.h"

#include <QApplication>
#include <QCursor>
#include <QExposeEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <boost/property_tree/ptree.hpp>

#include <memory>

#include <signal.h>

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// Counts the times a window was taken off the display (an expose event that leaves it unexposed).
class OffDisplayCounter : public QObject {
public:
    explicit OffDisplayCounter(QWindow* window) : window_(window) { window->installEventFilter(this); }
    ~OffDisplayCounter() override {
        if (window_) window_->removeEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && !window_->isExposed()) ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWindow> window_;
};

QString Describe(const QWidget* window) {
    return QString("state %1, exposed %2, viewable %3, WM_STATE %4, framed %5")
        .arg(int(window->windowState()))
        .arg(window->windowHandle()->isExposed())
        .arg(nubilo::test::Viewable(window->winId()))
        .arg(nubilo::test::WmState(window->winId()))
        .arg(!nubilo::test::OnRoot(window->winId()));
}

}  // namespace

class TestPlayerMinimise : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void minimiseAndRestore_data();
    void minimiseAndRestore();
    void withdrawnComesBack_data();
    void withdrawnComesBack();
    void userMinimiseAfterReturnStands_data();
    void userMinimiseAfterReturnStands();
    void lateMinimiseUndone_data();
    void lateMinimiseUndone();
    void hotKeyKeepsTheMinimise();

private:
    void InGame(bool game);
    // Brings the window back by `road`.
    void Road(const QString& road);
    // On the display as the user sees it: mapped, drawn, not minimised, in the manager's normal state.
    bool Back(bool with_manager);

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
};

void TestPlayerMinimise::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    MainWindow::countdown_ms = 3600 * 1000;
    window_ = nubilo::test::ShowWindowAt(QRect(40, 30, 1026, 640));
    QVERIFY(window_);
}

void TestPlayerMinimise::cleanupTestCase() {
    window_.reset();
    standin_.Stop();
}

void TestPlayerMinimise::init() {
    zoru::detail::ResetLineBudgets();
    window_->hot_key_hidden = false;
    widgets::BringBack(window_.get());
}

void TestPlayerMinimise::cleanup() {
    if (window_->enter_countdown_timer) window_->enter_countdown_timer->stop();
}

void TestPlayerMinimise::InGame(bool game) {
    auto* stack = window_->findChild<QStackedWidget*>("stackedWidget");
    if (game) {
        window_->JoinGamePage();
        stack->setCurrentWidget(window_->game_widget);
        window_->game_started = true;
        QVERIFY(window_->game_widget->isVisible());
    } else {
        window_->game_started = false;
        // The queue page, the game page apart as it stays while the queues show.
        stack->setCurrentWidget(window_->findChild<QWidget*>("page_queue"));
    }
}

void TestPlayerMinimise::Road(const QString& road) {
    if (road == "active_window") {
        window_->OnMessageQueue("active_window", boost::property_tree::ptree());
    } else if (road == "queue pass") {
        window_->OnQueueEnded();
    } else if (road == "game start") {
        window_->change_game_status(PLAYER_STATUS(2));
    } else if (road == "hot key") {
        window_->OnHotKeyHideEvent(true);
        window_->OnHotKeyHideEvent(false);
    } else if (road == "window manager") {
        // As a task bar does: the window manager is asked to activate the window.
        QProcess tool;
        tool.start("xdotool", {"windowactivate", QString::number(window_->winId())});
        QVERIFY(tool.waitForFinished(20000));
    }
}

bool TestPlayerMinimise::Back(bool with_manager) {
    return nubilo::test::WaitUntil([&] {
        return !window_->isMinimized() && window_->isVisible() && window_->windowHandle()->isExposed() &&
               nubilo::test::Viewable(window_->winId()) &&
               (!with_manager || nubilo::test::WmState(window_->winId()) == nubilo::test::kNormalState) &&
               // and no longer looked after, so what a row does next is not undone
               !window_->findChild<QObject*>("widgets_map_retry", Qt::FindDirectChildrenOnly);
    });
}

void TestPlayerMinimise::minimiseAndRestore_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<bool>("game");
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("input");  // the minimise button, or the menu's key
    // The road comes as the click minimises the window, before the window manager has done so.
    QTest::addColumn<bool>("at_once");
    // The window manager starts or stops only between the two halves: a window leaving a manager
    // that just ended goes off the display once, which a row's count would take for its own.
    for (const bool manager : {false, true}) {
        for (const QString input : {"button", "Ctrl+M"}) {
            for (const bool game : {false, true}) {
                QStringList roads{"active_window", game ? "game start" : "queue pass"};
                if (manager) roads << "window manager";
                for (const QString& road : roads)
                    QTest::addRow("%s, %s, %s%s", manager ? "openbox" : "no window manager",
                                  game ? "game" : "queue", qPrintable(road),
                                  input == "button" ? "" : ", Ctrl+M")
                        << manager << game << road << input << false;
                if (input != "button") continue;
                for (const QString& road :
                     {QString("active_window"), QString(game ? "game start" : "queue pass")})
                    QTest::addRow("%s, %s, %s as the click minimises",
                                  manager ? "openbox" : "no window manager", game ? "game" : "queue",
                                  qPrintable(road))
                        << manager << game << road << input << true;
            }
        }
    }
}

void TestPlayerMinimise::minimiseAndRestore() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(bool, game);
    QFETCH(QString, road);
    QFETCH(QString, input);
    QFETCH(bool, at_once);
    const bool managed = window_manager.Started();
    InGame(game);
    QVERIFY2(Back(managed), qPrintable(Describe(window_.get())));
    const WId native = window_->winId();
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    OffDisplayCounter off(window_->windowHandle());

    // The user's click on the minimise button, through the display. On a busy machine the window
    // manager may place the window after the program last heard of its place, so a click that did
    // not answer is tried again where the button stands then. The key goes where the keyboard is:
    // to the window, once it has it.
    auto* minimise = window_->findChild<QPushButton*>("pushButton_minimize");
    QVERIFY(minimise && minimise->isVisible());
    // Where the end-to-end run clicks it.
    QCOMPARE(minimise->mapTo(window_.get(), minimise->rect().center()), nubilo::test::kMinimiseButtonCentre);
    const auto keyboard = [&] { return QApplication::activeWindow() == window_.get(); };
    if (input != "button" && !nubilo::test::WaitUntil(keyboard, 5000))
        QVERIFY(nubilo::test::FocusFromOutside(native));
    if (input != "button") QVERIFY(nubilo::test::WaitUntil("the keyboard", keyboard));
    const auto press = [&] {
        if (input != "button") return nubilo::test::PressKeys("ctrl+m");
        const QPoint at = minimise->mapToGlobal(minimise->rect().center());
        QCursor::setPos(at + QPoint(40, 40));
        return nubilo::test::ClickAt(at);
    };
    if (at_once) {
        // The road's own turn of the event loop, as a reply or a command arrives, right after the
        // click's.
        bool ran = false;
        QMetaObject::Connection once;
        once = connect(
            window_->windowHandle(), &QWindow::windowStateChanged, this,
            [&](Qt::WindowState state) {
                if (state != Qt::WindowMinimized || ran) return;
                disconnect(once);
                ran = true;
                Road(road);
            },
            Qt::QueuedConnection);
        // A click that did not answer is tried again, as below.
        for (int attempt = 1; attempt < 3 && !ran; ++attempt) {
            QVERIFY(press());
            if (nubilo::test::WaitUntil([&] { return ran; }, 5000)) break;
        }
        if (!ran) QVERIFY(press());
        QVERIFY(nubilo::test::WaitUntil(
            "the click and the road", [&] { return ran; }, 60000));
        QVERIFY2(Back(managed), qPrintable(Describe(window_.get())));
        QCOMPARE(window_->windowFlags(), flags);
        QCOMPARE(window_->winId(), native);
        return;
    }
    const auto minimised = [&] { return window_->isMinimized(); };
    for (int attempt = 1; attempt < 3 && !window_->isMinimized(); ++attempt) {
        QVERIFY(press());
        if (nubilo::test::WaitUntil(minimised, 5000)) break;
    }
    if (!window_->isMinimized()) QVERIFY(press());
    QVERIFY(nubilo::test::WaitUntil("minimised", minimised, 60000));
    QCOMPARE(window_->windowFlags(), flags);
    QCOMPARE(window_->winId(), native);
    if (managed) {
        QVERIFY2(nubilo::test::WaitUntil("iconic",
                                         [&] {
                                             return nubilo::test::WmState(native) ==
                                                        nubilo::test::kIconicState &&
                                                    !nubilo::test::Viewable(native);
                                         }),
                 qPrintable(Describe(window_.get())));
    } else {
        // Nothing else carries the minimise out there: the program takes the window off the display
        // itself, rather than leave it there with what it holds hidden.
        QVERIFY2(nubilo::test::WaitUntil(
                     "off the display", [&] { return !nubilo::test::Viewable(native); }),
                 qPrintable(Describe(window_.get())));
    }

    Road(road);
    QVERIFY2(Back(managed), qPrintable(Describe(window_.get())));
    QCOMPARE(window_->windowFlags(), flags);
    QCOMPARE(window_->winId(), native);
    QVERIFY(!window_->minimized_by_user);
    // Off the display once, by the minimise; not again on the way back.
    if (!managed) QCOMPARE(off.count, 1);
    if (game) QVERIFY(window_->game_widget->isVisible());
}

void TestPlayerMinimise::withdrawnComesBack_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("road");
    for (const bool manager : {false, true})
        for (const char* road : {"active_window", "queue pass", "game start", "hot key"})
            QTest::addRow("%s, %s", manager ? "openbox" : "no window manager", road)
                << manager << QString(road);
}

// The window withdrawn from outside, as a window manager's lost race left it: no state, not on the
// display, while the program still counts it shown.
void TestPlayerMinimise::withdrawnComesBack() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(QString, road);
    const bool managed = window_manager.Started();
    InGame(road != "queue pass" && road != "game start");
    if (road == "game start") window_->game_started = false;
    QVERIFY2(Back(managed), qPrintable(Describe(window_.get())));
    const WId native = window_->winId();

    QVERIFY(nubilo::test::WithdrawFromOutside(native));
    QVERIFY2(nubilo::test::WaitUntil(
                 "withdrawn",
                 [&] {
                     const int state = nubilo::test::WmState(native);
                     // A manager that ran before may have left its last mark;
                     // one that runs lets go of the window: out of its frame
                     // and off its list.
                     return !nubilo::test::Viewable(native) && !window_->windowHandle()->isExposed() &&
                            state != nubilo::test::kIconicState && nubilo::test::OnRoot(native) &&
                            (!managed || !nubilo::test::WindowManager::Stacking().contains(native));
                 }),
             qPrintable(Describe(window_.get())));
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->isMinimized());

    Road(road);
    QVERIFY2(Back(managed), qPrintable(Describe(window_.get())));
    QVERIFY(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
}

void TestPlayerMinimise::userMinimiseAfterReturnStands_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("after_ms");
    QTest::addColumn<QString>("request");
    // "queue pass, then active_window": brought back a second time while the first return's watch
    // runs, as the game's start or the launcher's command may follow the pass. The boss key's
    // return is not among them: under openbox a minimise after it may leave the window mapped in
    // the iconic state, with the old watch as with this one.
    for (const char* road : {"active_window", "queue pass", "game start", "queue pass, then active_window"})
        for (const int after : {200, 500})
            QTest::addRow("%s, WM_CHANGE_STATE %d ms after", road, after)
                << true << QString(road) << after << QString("WM_CHANGE_STATE");
    for (const char* road : {"active_window", "queue pass"})
        QTest::addRow("%s, _NET_WM_STATE_HIDDEN 200 ms after", road)
            << true << QString(road) << 200 << QString("_NET_WM_STATE_HIDDEN");
}

// The user minimises the window through the window manager (as a task bar asks it) a moment after a
// road brought it back: the minimise stands. Before the road the user had minimised it the same
// way, as in a queue.
void TestPlayerMinimise::userMinimiseAfterReturnStands() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(QString, road);
    QFETCH(int, after_ms);
    QFETCH(QString, request);
    InGame(road == "game start");
    QVERIFY2(Back(true), qPrintable(Describe(window_.get())));
    const WId native = window_->winId();
    const auto shown = [&] {
        return nubilo::test::Viewable(native) && nubilo::test::WmState(native) == nubilo::test::kNormalState;
    };
    const auto iconic = [&] {
        return !nubilo::test::Viewable(native) && nubilo::test::WmState(native) == nubilo::test::kIconicState;
    };
    QVERIFY(nubilo::test::MinimiseFromOutside(native, nubilo::test::MinimiseRequest::WmChangeState));
    QVERIFY2(nubilo::test::WaitUntil("minimised by the manager", iconic),
             qPrintable(Describe(window_.get())));
    if (road == "queue pass, then active_window") {
        Road("queue pass");
        QVERIFY2(nubilo::test::WaitUntil("back at the pass", shown), qPrintable(Describe(window_.get())));
        Road("active_window");
    } else {
        Road(road);
    }
    QVERIFY2(nubilo::test::WaitUntil("back", shown), qPrintable(Describe(window_.get())));
    // The user's own moment, not a wait for the program.
    nubilo::test::Idle(after_ms);
    QVERIFY(nubilo::test::MinimiseFromOutside(native, request == "WM_CHANGE_STATE"
                                                          ? nubilo::test::MinimiseRequest::WmChangeState
                                                          : nubilo::test::MinimiseRequest::NetWmStateHidden));
    // Until the program no longer looks after the window, then as the display holds it.
    QVERIFY(nubilo::test::WaitUntil(
        "the watch ended",
        [&] { return !window_->findChild<QObject*>("widgets_map_retry", Qt::FindDirectChildrenOnly); },
        30000));
    QVERIFY(nubilo::test::WaitUntil("minimised or back", [&] { return iconic() || shown(); }));
    QVERIFY2(iconic(), qPrintable("the user's minimise undone: " + Describe(window_.get())));
}

void TestPlayerMinimise::lateMinimiseUndone_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("road");
    for (const char* asked : {"the program's own minimise", "a task bar's WM_CHANGE_STATE"})
        for (const char* road : {"active_window", "queue pass"})
            QTest::addRow("%s, %s", asked, road) << true << QString(asked) << QString(road);
}

// A minimise asked before the window was brought back, which the window manager carries out only
// after the road (a busy manager, held here): the window comes back all the same.
void TestPlayerMinimise::lateMinimiseUndone() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    QFETCH(QString, asked);
    QFETCH(QString, road);
    InGame(false);
    QVERIFY2(Back(true), qPrintable(Describe(window_.get())));
    const WId native = window_->winId();
    const QList<pid_t> manager = nubilo::test::ChildrenNamed(QCoreApplication::applicationPid(), "openbox");
    QCOMPARE(manager.size(), 1);
    QVERIFY(::kill(manager.first(), SIGSTOP) == 0);
    auto resume = qScopeGuard([&] { ::kill(manager.first(), SIGCONT); });
    if (asked == "the program's own minimise")
        window_->MinimizeWindow();
    else
        QVERIFY(nubilo::test::MinimiseFromOutside(native, nubilo::test::MinimiseRequest::WmChangeState));
    Road(road);
    // The manager hears the minimise only now, after the road.
    resume.dismiss();
    QVERIFY(::kill(manager.first(), SIGCONT) == 0);
    QVERIFY2(Back(true), qPrintable(Describe(window_.get())));
}

// Without a window manager, the user's minimise outlasts the hot key's hide and return, as it does
// where a manager holds the window: the window shown again leaves the display again, and comes back
// by a road that brings it back.
void TestPlayerMinimise::hotKeyKeepsTheMinimise() {
    InGame(true);
    QVERIFY2(Back(false), qPrintable(Describe(window_.get())));
    const WId native = window_->winId();
    QVERIFY(nubilo::test::FocusFromOutside(native));
    QVERIFY(nubilo::test::WaitUntil("the keyboard", [&] { return QApplication::activeWindow() == window_.get(); }));
    QVERIFY(nubilo::test::PressKeys("ctrl+m"));
    QVERIFY(nubilo::test::WaitUntil(
        "minimised off the display", [&] { return window_->isMinimized() && !nubilo::test::Viewable(native); },
        60000));

    window_->OnHotKeyHideEvent(true);
    QVERIFY(window_->isHidden());
    window_->OnHotKeyHideEvent(false);
    QVERIFY(window_->isVisible());
    const auto off_and_let_go = [&] {
        return window_->isMinimized() && !nubilo::test::Viewable(native) &&
               !window_->findChild<QObject*>("widgets_map_retry", Qt::FindDirectChildrenOnly);
    };
    QVERIFY2(nubilo::test::WaitUntil("off the display again", off_and_let_go, 60000),
             qPrintable(Describe(window_.get())));
    nubilo::test::Idle(500);
    QVERIFY2(off_and_let_go(), qPrintable(Describe(window_.get())));

    Road("active_window");
    QVERIFY2(Back(false), qPrintable(Describe(window_.get())));
    QVERIFY(window_->game_widget->isVisible());
}

QTEST_MAIN(TestPlayerMinimise)
#include "tst_player_minimise.moc"
