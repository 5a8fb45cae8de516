// The small panels: the toast label's place, lines, icon and timer; the trial-membership overlay's
// texts, countdown, button and rectangle; the notifying button's signals. The panels reach the
// window through the recording panel host.
#include <QElapsedTimer>
#include <QLabel>
#include <QMoveEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "fake_panel_host.h"
#include "isolation.h"
#include "masklayertrailvip.h"
#include "mypushbutton.h"
#include "toastlabelwidget.h"

using namespace nubilo::test;

// Tests share no state: each slot builds its own parent window, then the panel on it. A panel on
// the stack is declared after its host, so it is destroyed first and leaves the parent's child
// list before the parent deletes its children. Panels made with new are left to that parent,
// except where a slot deletes one itself.
class TestPanels : public QObject {
    Q_OBJECT

private slots:
    void toastPlace();
    void toastLines_data();
    void toastLines();
    void toastTimer();
    void toastStyle();
    void overlayTexts();
    void overlayCountdown();
    void overlayButton();
    void overlayFollowsWindow();
    void buttonSignals();
};

// On a 1000×600 parent the toast's corner is 315 px right of the parent's left edge and 34 px
// below its top, wherever the parent stands.
void TestPanels::toastPlace() {
    FakePanelHost host;
    host.window->move(40, 70);
    host.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
    ToastLabelWidget toast(host.window.get());
    // The expected point goes through mapToGlobal after the window is exposed, so it holds even if
    // the window system did not place the parent where move() asked. With the parent's contents at
    // (40, 70) the corner is (355, 104).
    QCOMPARE(toast.pos(), host.window->mapToGlobal(QPoint(315, 34)));
    QVERIFY(toast.isWindow());
    QVERIFY(toast.testAttribute(Qt::WA_TranslucentBackground));
    // Qt::Tool is several bits and shares some with other window types, so the masked value is
    // compared whole; a non-zero test would also pass for a plain dialog.
    QCOMPARE(toast.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint), Qt::Tool | Qt::FramelessWindowHint);
}

void TestPanels::toastLines_data() {
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    QTest::newRow("all") << ":/NewQueue/gamenewqueue/toastvipico.png" << "尊贵的VIP用户" << "第二行";
    QTest::newRow("no second line") << ":/NewQueue/gamenewqueue/toastvipico.png" << "只有一行" << "";
    QTest::newRow("no icon") << "" << "一" << "二";
    QTest::newRow("nothing") << "" << "" << "";
}

void TestPanels::toastLines() {
    QFETCH(QString, icon);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    FakePanelHost host;
    ToastLabelWidget toast(host.window.get());
    toast.SetIcon(icon, QSize(68, 65));
    toast.SetText1(text1);
    toast.SetText2(text2);
    // Shown before the checks, because isVisible() on a child label is false while its window is
    // hidden.
    toast.show();
    auto* label_icon = toast.findChild<QLabel*>("label_icon");
    auto* line1 = toast.findChild<QLabel*>("text1");
    auto* line2 = toast.findChild<QLabel*>("text2");
    QCOMPARE(label_icon->isVisible(), !icon.isEmpty());
    QCOMPARE(line1->isVisible(), !text1.isEmpty());
    QCOMPARE(line2->isVisible(), !text2.isEmpty());
    if (!icon.isEmpty()) {
        QCOMPARE(label_icon->size(), QSize(68, 65));
        QCOMPARE(label_icon->styleSheet(), QString("border-image: url(%1);").arg(icon));
    }
    // Text is compared only for a line that should show; what a hidden label holds is left open.
    if (!text1.isEmpty()) QCOMPARE(line1->text(), text1);
    if (!text2.isEmpty()) QCOMPARE(line2->text(), text2);
}

// Three seconds from the start; a new time restarts the one timer; it closes the toast, which its
// parent keeps.
void TestPanels::toastTimer() {
    FakePanelHost host;
    // On the heap because the toast must outlive its own closing: the last check finds it still
    // among the parent's children, hidden and not deleted.
    auto* toast = new ToastLabelWidget(host.window.get());
    QTimer* timer = toast->close_timer();
    QVERIFY(timer && timer->isSingleShot() && timer->isActive());
    QCOMPARE(timer->interval(), 3000);
    toast->SetAutoCloseTimer(7);
    QCOMPARE(toast->close_timer(), timer);
    QCOMPARE(timer->interval(), 7000);
    QVERIFY(timer->isActive());
    toast->show();
    toast->SetAutoCloseTimer(1);
    // No events run between the restart and this spy, so the timeout cannot be missed. wait()
    // returns once the emission is over, when directly connected slots have run; 20000 is only an
    // upper limit.
    QSignalSpy fired(timer, &QTimer::timeout);
    QVERIFY(fired.wait(20000));
    QVERIFY(toast->isHidden());
    QCOMPARE(host.window->findChildren<ToastLabelWidget*>().size(), 1);
}

void TestPanels::toastStyle() {
    FakePanelHost host;
    ToastLabelWidget toast(host.window.get());
    toast.SetText1ColorAndPixsize(QColor(1, 2, 3), 26);
    toast.SetText2ColorAndPixsize(QColor(4, 5, 6), 11);
    auto* line1 = toast.findChild<QLabel*>("text1");
    auto* line2 = toast.findChild<QLabel*>("text2");
    // Qt keeps a colour per palette group, so a colour set for the active group alone would change
    // when the window loses focus.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(line1->palette().color(group, QPalette::WindowText), QColor(1, 2, 3));
    QCOMPARE(line2->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(4, 5, 6));
    QCOMPARE(line1->font().pixelSize(), 26);
    QCOMPARE(line2->font().pixelSize(), 11);
}

void TestPanels::overlayTexts() {
    FakePanelHost host;
    MaskLayerTrailVip overlay(host.window.get());
    QVERIFY(!overlay.isWindow());
    // Alpha 178 of 255 is black at about 70 %. As a child widget the overlay paints this colour
    // only with autoFillBackground on, which is checked next.
    QCOMPARE(overlay.palette().color(QPalette::Window), QColor(0, 0, 0, 178));
    QVERIFY(overlay.autoFillBackground());
    auto* days = overlay.findChild<QLabel*>("label_trial_vip_days");
    auto* button = overlay.findChild<QPushButton*>("pushButton_trial_vip_close");
    auto* picture = overlay.findChild<QLabel*>("label_trial_vip_mv");
    QCOMPARE(days->text(), QString("获得2天试用会员"));
    overlay.SetTrialVipDays(7);
    QCOMPARE(days->text(), QString("获得7天试用会员"));
    QVERIFY(picture->movie());
    overlay.SetAutoCloseTimer(3);
    QCOMPARE(button->text(), QString("好的(3s)"));
    // The interval is one second although 3 was set: the countdown is a chain of single shots, not
    // one long timer.
    QCOMPARE(overlay.countdown_timer()->interval(), 1000);
    QVERIFY(overlay.countdown_timer()->isSingleShot());
}

// Started with 3 it reads 3, 2, 1 and closes three seconds after its start.
void TestPanels::overlayCountdown() {
    FakePanelHost host;
    host.window->show();
    auto* overlay = new MaskLayerTrailVip(host.window.get());
    auto* button = overlay->findChild<QPushButton*>("pushButton_trial_vip_close");
    QStringList shown;
    QElapsedTimer clock;
    overlay->show();
    clock.start();
    overlay->SetAutoCloseTimer(3);
    shown << button->text();
    // The text is read after each tick: 2 after the first, 1 after the second, and once more after
    // the third has closed the overlay. If a tick never comes, the wait fails, the loop ends and
    // the isHidden() check reports it.
    QSignalSpy ticks(overlay->countdown_timer(), &QTimer::timeout);
    while (overlay->isVisible() && ticks.wait(20000)) shown << button->text();
    QVERIFY(overlay->isHidden());
    // Qt's coarse timers may fire 5 % early.
    QVERIFY2(clock.elapsed() >= 2800, qPrintable(QString::number(clock.elapsed())));
    // The reading taken after closing may repeat an earlier one, so repeats are dropped before the
    // comparison.
    shown.removeDuplicates();
    QCOMPARE(shown, (QStringList{"好的(3s)", "好的(2s)", "好的(1s)"}));
    QCOMPARE(host.window->findChildren<MaskLayerTrailVip*>().size(), 1);
}

// A click closes at once and stops the countdown.
void TestPanels::overlayButton() {
    FakePanelHost host;
    host.window->show();
    MaskLayerTrailVip overlay(host.window.get());
    overlay.show();
    // The countdown must be running before the click, or the inactive timer at the end would prove
    // nothing.
    overlay.SetAutoCloseTimer(3);
    QTest::mouseClick(overlay.findChild<QPushButton*>("pushButton_trial_vip_close"), Qt::LeftButton);
    QVERIFY(overlay.isHidden());
    QVERIFY(!overlay.countdown_timer()->isActive());
}

// It covers the rectangle the window reports, and leaves the window's signal when it goes.
void TestPanels::overlayFollowsWindow() {
    FakePanelHost host;
    auto* overlay = new MaskLayerTrailVip(host.window.get());
    // Connected by name, so a changed signature still compiles and fails only at run time; the
    // receiver count after it catches that.
    connect(host.window.get(), SIGNAL(signal_resized(QRect)), overlay, SLOT(slot_resize(QRect)));
    QCOMPARE(host.window->ResizedReceivers(), 1);
    // Emitted by hand, without resizing the window. Both objects live in one thread, so the slot
    // has run when emit returns.
    emit host.window->signal_resized(QRect(1, 41, 1200, 675));
    QCOMPARE(overlay->geometry(), QRect(1, 41, 1200, 675));
    emit host.window->signal_resized(QRect(0, 0, 640, 360));
    QCOMPARE(overlay->geometry(), QRect(0, 0, 640, 360));
    delete overlay;
    QCOMPARE(host.window->ResizedReceivers(), 0);
    // With no receiver left this must do nothing; a connection that survived would call into the
    // deleted overlay.
    emit host.window->signal_resized(QRect(0, 0, 10, 10));
}

void TestPanels::buttonSignals() {
    // QSignalSpy can record only arguments whose types the meta-type system knows, so both pointer
    // types are registered before the spies exist.
    qRegisterMetaType<QShowEvent*>();
    qRegisterMetaType<QMoveEvent*>();
    QWidget window;
    auto* button = new MyPushButton(&window);
    QSignalSpy shows(button, &MyPushButton::signal_show);
    QSignalSpy moves(button, &MyPushButton::signal_move);
    // Shown before any move is tested: Qt delivers a move event at once to a visible widget but
    // holds it back for a hidden one.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(shows.size(), 1);
    // Showing may already have produced move events, so the count is taken relative to this one.
    const int moved = moves.size();
    button->move(30, 12);
    QCOMPARE(moves.size(), moved + 1);
    QCOMPARE(button->pos(), QPoint(30, 12));
    // The events themselves reach the receivers.
    QPoint seen;
    // The position is read inside the handler because the event lives only during delivery; the
    // pointers kept by the spy must not be followed afterwards.
    connect(button, &MyPushButton::signal_move, this, [&](QMoveEvent* event) { seen = event->pos(); });
    button->move(5, 6);
    QCOMPARE(seen, QPoint(5, 6));
}

NUBILO_TEST_MAIN(TestPanels)
#include "tst_panels.moc"
