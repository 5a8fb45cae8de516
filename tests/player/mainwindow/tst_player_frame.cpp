// The main window's own frame under Xvfb with a plain widget for the game page: dragging by the
// title strip, double-clicks, the side panels on maximise and restore, the minimise paths and the
// loading tip's place.
#include "frameinfowidget.h"
#include "isolation.h"
#include "mainwindow.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "wait.h"
#include "window_system.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// The global point is worked out from where the window stands at the moment of the call, so once a
// drag has moved the window, the same local point means another place on the screen.
void Send(QWidget* window, QEvent::Type type, QPoint local) {
    // The last but one argument is the set of buttons still held after the event, hence none for a
    // release.
    QMouseEvent event(type, QPointF(local), QPointF(window->mapToGlobal(local)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // Delivery is synchronous and bypasses the window system, so callers can check the result on
    // the next line.
    QCoreApplication::sendEvent(window, &event);
}

// Waits until the window's state has the flag (or has lost it); a check that it does NOT change
// gives its own shorter time.
bool WaitState(QWidget* window, Qt::WindowState flag, bool on, int timeout_ms = 20000) {
    return nubilo::test::WaitUntil([&] { return window->windowState().testFlag(flag) == on; }, timeout_ms);
}

template <typename T>
T* Child(QWidget& window, const char* name) {
    // The search goes through all descendants and gives null when the name or the type does not
    // match; most callers use the result unchecked, so a renamed widget crashes the test instead
    // of failing it.
    return window.findChild<T*>(name);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each one and
// before each row of drag_data().
class TestPlayerFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void promptPlace();
    void drag_data();
    void drag();
    void doubleClick();
    void maximisePanels();
    void minimise();
    void buttonLooks();
    void resizeFollowers();
    void sleepTurnsEvents();

private:
    std::unique_ptr<MainWindow> Shown();

    // Shared by all tests; the windows are locals of the test functions, so they are gone before
    // cleanupTestCase() stops it.
    nubilo::test::ServiceStandIn standin_;
};

void TestPlayerFrame::initTestCase() {
    QVERIFY(standin_.Start());
    // The factory is static, so setting it once here serves the windows of all the tests.
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    g_game_arguments.game_id = 1001;
}

void TestPlayerFrame::cleanupTestCase() {
    standin_.Stop();
}

void TestPlayerFrame::init() {
    g_hidden_panel = nullptr;
}

// Gives null when the window is not exposed in time, which callers must check. QVERIFY cannot be
// used in here because it returns without a value.
std::unique_ptr<MainWindow> TestPlayerFrame::Shown() {
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
    return window;
}

void TestPlayerFrame::promptPlace() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.resize(1026, 600);
    // A fixed label size makes the expected place computable: x = (1026 - 300) / 2 = 363 and y =
    // 600 - 30 - 40 = 530. The icon is then 25 to the left and 2 lower, at (338, 532).
    Child<QLabel>(window, "label_prompt")->resize(300, 30);
    window.AdjustPromptPos();
    QCOMPARE(Child<QLabel>(window, "label_prompt")->pos(), QPoint(363, 530));
    QCOMPARE(Child<QLabel>(window, "label_icon_prompt")->pos(), QPoint(338, 532));
    const int box_y = 530 - Child<QWidget>(window, "groupBox_loading")->height() - 40;
    QCOMPARE(Child<QWidget>(window, "groupBox_loading")->y(), box_y);
}

void TestPlayerFrame::drag_data() {
    QTest::addColumn<QString>("press_on");  // "free", "close", "below"
    QTest::addColumn<bool>("drags");
    QTest::newRow("free strip") << "free" << true;
    QTest::newRow("close button") << "close" << false;
    QTest::newRow("below the strip") << "below" << false;
}

void TestPlayerFrame::drag() {
    QFETCH(QString, press_on);
    QFETCH(bool, drags);
    auto window = Shown();
    QVERIFY(window);
    // A third of the way across is clear of the title buttons, which the check before the press
    // confirms.
    QPoint press(window->width() / 3, 20);
    if (press_on == "close") {
        QPushButton* close = Child<QPushButton>(*window, "pushButton_mainclose");
        QVERIFY(close->isVisible());
        // The event goes to the window and not to the button, so the point is converted to window
        // coordinates and the window itself has to recognise the button under it.
        press = close->mapTo(window.get(), close->rect().center());
    } else if (press_on == "below") {
        press = QPoint(window->width() / 3, window->title_height + 20);
    }
    QVERIFY(!window->MouseUnderTitleButtons(QPoint(window->width() / 3, 20)));
    const QPoint start = window->pos();
    Send(window.get(), QEvent::MouseButtonPress, press);
    QCOMPARE(window->dragging, drags);
    // A move reported at (0, 0) is ignored even while dragging.
    Send(window.get(), QEvent::MouseMove, QPoint(0, 0));
    QCOMPARE(window->pos(), start);
    // The window is still at its start here, so the pointer has travelled exactly (30, 15) on the
    // screen since the press, and the window must follow by the same amount.
    Send(window.get(), QEvent::MouseMove, press + QPoint(30, 15));
    QCOMPARE(window->pos(), drags ? start + QPoint(30, 15) : start);
    Send(window.get(), QEvent::MouseButtonRelease, press + QPoint(30, 15));
    QVERIFY(!window->dragging);
    // Released, further moves stay put.
    const QPoint after = window->pos();
    Send(window.get(), QEvent::MouseMove, press + QPoint(60, 40));
    QCOMPARE(window->pos(), after);
}

void TestPlayerFrame::doubleClick() {
    auto window = Shown();
    QVERIFY(window);
    QPushButton* close = Child<QPushButton>(*window, "pushButton_mainclose");
    Send(window.get(), QEvent::MouseButtonDblClick, close->mapTo(window.get(), close->rect().center()));
    QVERIFY(!window->isMaximized());
    // The point is computed afresh for each double-click, since the width may differ once the
    // window is maximised.
    Send(window.get(), QEvent::MouseButtonDblClick, QPoint(window->width() / 3, 20));
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, true));
    Send(window.get(), QEvent::MouseButtonDblClick, QPoint(window->width() / 3, 20));
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, false));
}

void TestPlayerFrame::maximisePanels() {
    auto window = Shown();
    QVERIFY(window);
    QWidget* toolmenu = window->toolmenu;
    QWidget* minor = window->minor;
    toolmenu->show();
    minor->hide();

    // Restoring when nothing was ever hidden shows the tool menu.
    toolmenu->hide();
    // init() left g_hidden_panel null, so this call takes the path with no remembered panel.
    window->SetMinorWidgetHide(false);
    QVERIFY(!toolmenu->isHidden());

    Child<QCheckBox>(*window, "checkBox_maximize")->click();
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, true));
    QVERIFY(toolmenu->isHidden());
    QCOMPARE(g_hidden_panel, toolmenu);
    QVERIFY(Child<QCheckBox>(*window, "checkBox_maximize")->isChecked());
    QCOMPARE(Child<QCheckBox>(*window, "checkBox_maximize")->toolTip(), QString("向下还原"));
    QVERIFY(Child<QPushButton>(*window, "pushButton_minimize")->styleSheet().contains("unclick.png"));

    // The minimise button does nothing while maximised.
    Child<QPushButton>(*window, "pushButton_minimize")->click();
    // Expected to time out, so this step costs its full 3 s when the test passes.
    QVERIFY(!WaitState(window.get(), Qt::WindowMinimized, true, 3000));
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));

    Child<QCheckBox>(*window, "checkBox_maximize")->click();
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, false));
    QVERIFY(!toolmenu->isHidden());
    // The minor panel was hidden before maximising, so restoring must not bring it out.
    QVERIFY(minor->isHidden());
    QVERIFY(!Child<QCheckBox>(*window, "checkBox_maximize")->isChecked());
    QCOMPARE(Child<QCheckBox>(*window, "checkBox_maximize")->toolTip(), QString("最大化"));
    QVERIFY(Child<QCheckBox>(*window, "checkBox_maximize")->styleSheet().contains("max_normal.png"));
    QVERIFY(Child<QPushButton>(*window, "pushButton_minimize")->styleSheet().contains("mini_normal.png"));

    // Both shown: the tool menu is the one remembered, and only it comes back.
    minor->show();
    // Only one panel can be remembered, as g_hidden_panel is a single pointer; minor therefore
    // stays hidden after the restore.
    window->SetMinorWidgetHide(true);
    QVERIFY(minor->isHidden() && toolmenu->isHidden());
    QCOMPARE(g_hidden_panel, toolmenu);
    window->SetMinorWidgetHide(false);
    QVERIFY(minor->isHidden() && !toolmenu->isHidden());
}

void TestPlayerFrame::minimise() {
    auto window = Shown();
    QVERIFY(window);
    QAction* min = nullptr;
    // The action is found by its text in the first menu of the menu bar; a changed text leaves min
    // null and fails the check below.
    for (QAction* action : window->menuBar()->actions().first()->menu()->actions())
        if (action->text() == "Min") min = action;
    QVERIFY(min);

    // "Min" minimises even while maximised.
    window->showMaximized();
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, true));
    min->trigger();
    QVERIFY(WaitState(window.get(), Qt::WindowMinimized, true));
    // Only where a frameless window cannot be minimised does the frame come off meanwhile.
    QCOMPARE(window->windowFlags().testFlag(Qt::FramelessWindowHint), widgets::kFramelessMinimises);
    QVERIFY(window->minimized_by_user);
    window->showNormal();
    QVERIFY(WaitState(window.get(), Qt::WindowMinimized, false));
    // Whichever way the window was minimised, it has to be frameless again after the restore.
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(!window->minimized_by_user);
    QVERIFY(window->isVisible());

    // The button minimises when the window is not maximised.
    QVERIFY(WaitState(window.get(), Qt::WindowMaximized, false));
    Child<QPushButton>(*window, "pushButton_minimize")->click();
    QVERIFY(WaitState(window.get(), Qt::WindowMinimized, true));
    QCOMPARE(window->windowFlags().testFlag(Qt::FramelessWindowHint), widgets::kFramelessMinimises);
}

void TestPlayerFrame::buttonLooks() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    auto* close = Child<QPushButton>(window, "pushButton_mainclose");
    auto* minimize = Child<QPushButton>(window, "pushButton_minimize");
    auto* maximize = Child<QCheckBox>(window, "checkBox_maximize");
    // All three style sheets are joined, so a match tells that one of the buttons has the picture,
    // not which one.
    auto looks = [&] {
        return QStringList{close->styleSheet(), minimize->styleSheet(), maximize->styleSheet()}.join('|');
    };
    // The slash and the closing bracket around the name make it match a whole file name, so
    // "max_normal.png" is not found inside a longer name.
    auto has = [&](QStringList images) {
        for (const QString& image : images)
            if (!looks().contains("/" + image + ")")) return false;
        return true;
    };
    QVERIFY(has({"close_normal.png", "mini_normal.png", "max_normal.png"}));
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // Entering one button changes the look of all three, and leaving a different one resets them
    // all.
    QCoreApplication::sendEvent(close, &enter);
    QVERIFY2(has({"close_hover.png", "min_hover.png", "max_hover.png"}), qPrintable(looks()));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(maximize, &leave);
    QVERIFY(has({"close_normal.png", "mini_normal.png", "max_normal.png"}));
    QVERIFY(minimize->styleSheet().startsWith("QPushButton{width:12px;height:12px;}"));
    QVERIFY(maximize->styleSheet().startsWith("QCheckBox::indicator{width:12px;height:12px;}"));

    // Emitting the signal alone tests the look without a click, so nothing connected to clicked()
    // runs.
    emit close->pressed();
    QVERIFY(has({"close_click.png"}));
    emit minimize->pressed();
    QVERIFY(has({"min_click.png"}));
    // A checked box uses the "basic" pictures in place of the "max" ones, for pressed, released
    // and hovered alike.
    maximize->setChecked(true);
    emit maximize->pressed();
    QVERIFY(has({"basic_click.png"}));
    emit maximize->released();
    QVERIFY(has({"basic_normal.png"}));
    QCoreApplication::sendEvent(minimize, &enter);
    QVERIFY(has({"basic_hover.png", "close_hover.png"}));
}

void TestPlayerFrame::resizeFollowers() {
    auto window = Shown();
    QVERIFY(window);
    QWidget& column = *window->default_key_widget;
    // The game page and the overlay come with the first show of the process only; the page is
    // apart from the window (a hidden window of its own) until the game shows, as the program has it.
    if (!window->game_widget) window->game_widget = new PlainPage(window.get());
    if (!window->frame_info_widget) window->frame_info_widget = new FrameInfoWidget(window->game_widget);
    window->LeaveGamePage();
    QVERIFY(window->game_widget->isWindow());
    window->move(200, 150);
    QSignalSpy resized(window.get(), &MainWindow::signal_resized);
    window->resize(1026, 600);
    // The signal may already have come during resize(), and wait() only sees a later one, so the
    // count is looked at first.
    QVERIFY(resized.count() > 0 || resized.wait(20000));
    // One pixel of margin on each side gives 1026 - 2 = 1024; the height also loses the 40 of the
    // title strip, 600 - 40 - 2 = 558. The same numbers put the content corner at (1, 41).
    QCOMPARE(window->game_area_width, 1024);
    QCOMPARE(window->game_area_height, 600 - 40 - 2);
    auto* stacked = Child<QWidget>(*window, "stackedWidget");
    // Several resizes may have been reported, and only the last one matches the final layout.
    QCOMPARE(resized.last().first().toRect(), stacked->geometry());
    // Apart, it keeps the game area's size and the window's content corner on the screen.
    QCOMPARE(window->game_widget->pos(), window->mapToGlobal(QPoint(1, 41)));
    QCOMPARE(window->game_widget->size(), stacked->size());
    const QRect frame = window->frameGeometry();
    // QRect::right() is the last column inside the rectangle, so the key column starts one
    // further, touching the frame without overlapping it.
    QCOMPARE(column.geometry(), QRect(frame.right() + 1, frame.top(), 250, frame.height()));
    QVERIFY(window->frame_info_widget && window->game_widget->isAncestorOf(window->frame_info_widget));
    QCOMPARE(window->frame_info_widget->mapToGlobal(QPoint(0, 0)), window->mapToGlobal(QPoint(1, 41)));
    QCOMPARE(Child<QLabel>(*window, "label_prompt")->y(), 600 - Child<QLabel>(*window, "label_prompt")->height() - 40);
}

void TestPlayerFrame::sleepTurnsEvents() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    bool fired = false;
    QObject scope;  // a timer that has not fired by the end does not outlive `fired`
    // The 20 ms timer can only fire within the 150 ms if sleep() processes events while it waits.
    QTimer::singleShot(20, &scope, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    window.sleep(150);
    // Only a lower bound is checked, as a busy machine may take longer.
    QVERIFY(clock.elapsed() >= 150);
    QVERIFY(fired);
}

QTEST_MAIN(TestPlayerFrame)
#include "tst_player_frame.moc"
