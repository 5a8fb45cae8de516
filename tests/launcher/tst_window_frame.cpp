/*
 * Checks how mouse positions and events become resize zones, cursor shapes, window moves, size
 * changes and maximizing. Table-driven tests pin the geometry functions at their pixel limits,
 * without any events. The others build a real widget with a WindowFrame on it, pass events through
 * Send and read the result back from the widget or the frame. A resize acts on the zone found by
 * an earlier move without buttons, so those tests hover first and drag second. The move and
 * maximize tests show the window and wait, since the window system may apply such changes later.
 */
#include "isolation.h"
#include "wait.h"
#include "window_frame.h"

#include <QMouseEvent>
#include <QWidget>

// Qt Test runs the private slots in the order declared here, and a slot named with _data fills the
// table for its namesake, which then runs once per row. Q_OBJECT in a .cpp file needs the moc
// include at the end.
class TestWindowFrame : public QObject {
    Q_OBJECT

private slots:
    void zones_data();
    void zones();
    void dragBand_data();
    void dragBand();
    void changeWindowSize_data();
    void changeWindowSize();
    void cursorFollowsPointerOnlyWithoutButton();
    void dragMovesWindow();
    void resizeNeedsExactlyLeftButton_data();
    void resizeNeedsExactlyLeftButton();
    void fixedSizeCannotChange();
    void doubleClick();
};

namespace {

// The bounds in the tables follow from this size: the last column is x 1244 and the last row y
// 599.
constexpr QSize kSize(1245, 600);

// Sends a mouse event at a window position through the frame, as the window's handlers do.
void Send(WindowFrame& frame, QWidget& window, QEvent::Type type, QPoint pos, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    // The global position comes from where the window is now, so the same pos means another screen
    // point once the window has moved.
    const QPointF global = window.mapToGlobal(QPointF(pos));
    // For a move, button is NoButton and only buttons tells what is held, so callers must pass
    // both consistently.
    QMouseEvent event(type, QPointF(pos), global, button, buttons, Qt::NoModifier);
    switch (type) {
        case QEvent::MouseButtonPress:
            frame.Press(&event);
            break;
        case QEvent::MouseButtonRelease:
            frame.Release(&event);
            break;
        case QEvent::MouseButtonDblClick:
            frame.DoubleClick(&event);
            break;
        // Any type without a case of its own reaches Move, so a new event type needs a case here.
        default:
            frame.Move(&event);
            break;
    }
}

}  // namespace

void TestWindowFrame::zones_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("cursor");
    // Corners take 6 pixels each way (0 to 5, and from W-5), while edges start at 7 and end at
    // W-7. The pixel between them, 6 or W-6, belongs to no zone: x 6 at y 0 gives 8, not 0 or 1.
    const int w = kSize.width(), h = kSize.height();
    QTest::newRow("top-left") << QPoint(0, 0) << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-left edge") << QPoint(5, 5) << 0 << int(Qt::SizeFDiagCursor);
    QTest::newRow("top at x 6 is none") << QPoint(6, 0) << 8 << int(Qt::ArrowCursor);
    QTest::newRow("top") << QPoint(7, 5) << 1 << int(Qt::SizeVerCursor);
    QTest::newRow("top last") << QPoint(w - 7, 0) << 1 << int(Qt::SizeVerCursor);
    QTest::newRow("top at W-6 is none") << QPoint(w - 6, 0) << 8 << int(Qt::ArrowCursor);
    QTest::newRow("top-right") << QPoint(w - 5, 5) << 2 << int(Qt::SizeBDiagCursor);
    QTest::newRow("right") << QPoint(w - 1, 7) << 3 << int(Qt::SizeHorCursor);
    QTest::newRow("right at H-6 is none") << QPoint(w - 1, h - 6) << 8 << int(Qt::ArrowCursor);
    QTest::newRow("bottom-right") << QPoint(w - 1, h - 1) << 4 << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom") << QPoint(300, h - 5) << 5 << int(Qt::SizeVerCursor);
    QTest::newRow("bottom-left") << QPoint(0, h - 1) << 6 << int(Qt::SizeBDiagCursor);
    QTest::newRow("left") << QPoint(5, 300) << 7 << int(Qt::SizeHorCursor);
    QTest::newRow("left at y 6 is none") << QPoint(0, 6) << 8 << int(Qt::ArrowCursor);
    QTest::newRow("inside") << QPoint(300, 300) << 8 << int(Qt::ArrowCursor);
}

void TestWindowFrame::zones() {
    QFETCH(QPoint, pos);
    QFETCH(int, zone);
    QFETCH(int, cursor);
    // Zones are compared as ints because the table holds the enum's numbers, which run clockwise
    // from 0 at the top-left to 7 at the left, with 8 for none.
    QCOMPARE(int(CalcMousePoss(pos, kSize)), zone);
    QWidget window;
    WindowFrame frame(&window);
    frame.SetCursorType(MousePoss(zone));
    QCOMPARE(int(window.cursor().shape()), cursor);
}

void TestWindowFrame::dragBand_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("inside");
    // Both limits are inclusive: x from 116 to W-257, here 988, and y from 6 to 31. Each pair of
    // rows steps one pixel across a limit.
    const int w = kSize.width();
    QTest::newRow("x 115") << QPoint(115, 10) << false;
    QTest::newRow("x 116") << QPoint(116, 10) << true;
    QTest::newRow("x W-257") << QPoint(w - 257, 10) << true;
    QTest::newRow("x W-256") << QPoint(w - 256, 10) << false;
    QTest::newRow("y 5") << QPoint(300, 5) << false;
    QTest::newRow("y 6") << QPoint(300, 6) << true;
    QTest::newRow("y 31") << QPoint(300, 31) << true;
    QTest::newRow("y 32") << QPoint(300, 32) << false;
}

void TestWindowFrame::dragBand() {
    QFETCH(QPoint, pos);
    QFETCH(bool, inside);
    QCOMPARE(InDragBand(pos, kSize), inside);
}

void TestWindowFrame::changeWindowSize_data() {
    QTest::addColumn<int>("zone");
    QTest::addColumn<QRect>("start");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    const QRect big(100, 100, 500, 400);
    const QRect min(100, 100, 300, 200);
    // Only the top-left corner moves: the bottom-right stays at (599, 499), so the size becomes
    // 490 by 405.
    QTest::newRow("top-left") << 0 << big << QPoint(10, -5) << QRect(QPoint(110, 95), big.bottomRight());
    // A side edge ignores the other axis: the 9 in y changes nothing.
    QTest::newRow("right grows") << 3 << big << QPoint(7, 9) << QRect(100, 100, 507, 400);
    QTest::newRow("bottom-left") << 6 << big << QPoint(-4, 6) << QRect(96, 100, 504, 406);
    QTest::newRow("none") << 8 << big << QPoint(10, 10) << big;
    // At the minimum an edge only moves outwards.
    QTest::newRow("min right shrink") << 3 << min << QPoint(-5, 0) << min;
    QTest::newRow("min right grow") << 3 << min << QPoint(5, 0) << QRect(100, 100, 305, 200);
    // Moving the left edge 5 inwards would leave a width of 295, below 300, so x must stay as
    // well; otherwise the window would slide instead of stopping.
    QTest::newRow("min left shrink") << 7 << min << QPoint(5, 0) << min;
    QTest::newRow("min left grow") << 7 << min << QPoint(-5, 0) << QRect(95, 100, 305, 200);
    QTest::newRow("min top shrink") << 1 << min << QPoint(0, 5) << min;
    QTest::newRow("min bottom grow") << 5 << min << QPoint(0, 5) << QRect(100, 100, 300, 205);
}

void TestWindowFrame::changeWindowSize() {
    QFETCH(int, zone);
    QFETCH(QRect, start);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QRect geometry = start;
    // The rectangle is changed in place, and 300 and 200 are the minimum width and height that the
    // min rows start from.
    ChangeWindowSize(MousePoss(zone), geometry, delta, 300, 200);
    QCOMPARE(geometry, expected);
}

void TestWindowFrame::cursorFollowsPointerOnlyWithoutButton() {
    QWidget window;
    window.resize(kSize);
    WindowFrame frame(&window);
    Send(frame, window, QEvent::MouseMove, QPoint(kSize.width() - 1, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(frame.zone(), MousePoss_Right);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    // With a button held the zone stays where the button went down.
    Send(frame, window, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::RightButton);
    QCOMPARE(frame.zone(), MousePoss_Right);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    Send(frame, window, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    QCOMPARE(frame.zone(), MousePoss_None);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TestWindowFrame::dragMovesWindow() {
    QWidget window;
    window.setGeometry(50, 60, kSize.width(), kSize.height());
    window.show();
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    QVERIFY(nubilo::test::WaitUntil(
        "window shown", [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    WindowFrame frame(&window);
    // Outside the band nothing moves.
    const QPoint start = window.pos();
    // One pixel left of the band, and the next press is one pixel below it.
    Send(frame, window, QEvent::MouseButtonPress, QPoint(115, 10), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!frame.dragging());
    Send(frame, window, QEvent::MouseButtonPress, QPoint(300, 32), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!frame.dragging());
    // Any button in the band starts a move; the window follows the pointer.
    Send(frame, window, QEvent::MouseButtonPress, QPoint(300, 10), Qt::RightButton, Qt::RightButton);
    QVERIFY(frame.dragging());
    // The window has not moved since the press, so the pointer travels (20, 5) on the screen, from
    // (300, 10) to (320, 15).
    Send(frame, window, QEvent::MouseMove, QPoint(320, 15), Qt::NoButton, Qt::RightButton);
    WAIT_COMPARE(window.pos(), start + QPoint(20, 5), 20000);
    // With the window now moved by (20, 5), this is the same screen point as the last move.
    Send(frame, window, QEvent::MouseButtonRelease, QPoint(300, 10), Qt::RightButton, Qt::NoButton);
    QVERIFY(!frame.dragging());
    const QPoint after = window.pos();
    Send(frame, window, QEvent::MouseMove, QPoint(400, 15), Qt::NoButton, Qt::NoButton);
    QCOMPARE(window.pos(), after);
}

void TestWindowFrame::resizeNeedsExactlyLeftButton_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("resizes");
    QTest::newRow("left") << int(Qt::LeftButton) << true;
    QTest::newRow("right") << int(Qt::RightButton) << false;
    QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << false;
}

void TestWindowFrame::resizeNeedsExactlyLeftButton() {
    QFETCH(int, buttons);
    QFETCH(bool, resizes);
    QWidget window;
    window.setMinimumSize(300, 200);
    window.setGeometry(50, 60, 800, 500);
    WindowFrame frame(&window);
    // Hover over the right edge, then drag it 30 pixels outwards.
    Send(frame, window, QEvent::MouseMove, QPoint(799, 200), Qt::NoButton, Qt::NoButton);
    // The pointer goes from 799 to 829, so a width of 800 becomes 830 with the left button alone;
    // left and right together must leave it at 800.
    Send(frame, window, QEvent::MouseMove, QPoint(829, 200), Qt::NoButton, Qt::MouseButtons(buttons));
    QCOMPARE(window.width(), resizes ? 830 : 800);
}

void TestWindowFrame::fixedSizeCannotChange() {
    QWidget window;
    window.setFixedSize(kSize);
    window.move(50, 60);
    WindowFrame frame(&window);
    Send(frame, window, QEvent::MouseMove, QPoint(kSize.width() - 1, kSize.height() - 1), Qt::NoButton,
         Qt::NoButton);
    // The corner is still recognised on a fixed-size window; only the resize must have no effect.
    QCOMPARE(frame.zone(), MousePoss_BottomRight);
    // This is 41 pixels outwards on both axes, with the left button that would otherwise resize.
    Send(frame, window, QEvent::MouseMove, QPoint(kSize.width() + 40, kSize.height() + 40), Qt::NoButton,
         Qt::LeftButton);
    QCOMPARE(window.size(), kSize);
}

void TestWindowFrame::doubleClick() {
    QWidget window;
    window.resize(kSize);
    window.show();
    QVERIFY(nubilo::test::WaitUntil(
        "window shown", [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    WindowFrame frame(&window);
    // x 100 lies left of the drag band, so the double click must not maximize.
    Send(frame, window, QEvent::MouseButtonDblClick, QPoint(100, 10), Qt::LeftButton, Qt::LeftButton);
    QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    Send(frame, window, QEvent::MouseButtonDblClick, QPoint(300, 10), Qt::LeftButton, Qt::LeftButton);
    WAIT_VERIFY(window.windowState() & Qt::WindowMaximized, 20000);
    // The same double click on a maximized window restores it, so the wait above must finish
    // first.
    Send(frame, window, QEvent::MouseButtonDblClick, QPoint(300, 10), Qt::LeftButton, Qt::LeftButton);
    WAIT_VERIFY(!(window.windowState() & Qt::WindowMaximized), 20000);
}

NUBILO_TEST_MAIN(TestWindowFrame)
#include "tst_window_frame.moc"
