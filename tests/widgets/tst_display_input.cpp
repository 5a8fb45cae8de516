// The test helpers' input through the display: a click lands where it is asked, also where the
// pointer already stands (a test that retries a click retries it at the same place), and a place
// the pointer cannot reach is refused at once rather than clicked elsewhere.
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "display_input.h"
#include "isolation.h"
#include "wait.h"

class TestDisplayInput : public QObject {
    Q_OBJECT

private slots:
    // Without a window manager, as the full-screen tests click their boxes; each click must land
    // before the next is sent, and none waits for a move that does not happen.
    void clickAtWherePointerStands() {
        QPushButton button("确定");
        button.setGeometry(200, 150, 160, 60);
        button.show();
        QVERIFY(
            nubilo::test::WaitUntil("the button shown", [&] { return button.windowHandle()->isExposed(); }));
        QSignalSpy clicked(&button, &QPushButton::clicked);
        const QPoint at = button.mapToGlobal(button.rect().center());
        for (int click = 1; click <= 3; ++click) {
            QVERIFY(nubilo::test::ClickAt(at));
            QVERIFY(nubilo::test::WaitUntil(qPrintable(QString("click %1 landed").arg(click)),
                                            [&] { return clicked.size() == click; }));
        }
    }

    void clickOffTheScreenRefused() {
        QPushButton button("确定");
        button.setGeometry(0, 0, 160, 60);
        button.show();
        QVERIFY(
            nubilo::test::WaitUntil("the button shown", [&] { return button.windowHandle()->isExposed(); }));
        QSignalSpy clicked(&button, &QPushButton::clicked);
        const QRect screen = button.screen()->geometry();
        const QPoint beyond = screen.bottomRight() + QPoint(50, 50);
        QVERIFY(!nubilo::test::ClickAt(beyond));
        QVERIFY(!nubilo::test::ClickAt(beyond));
        // Nothing was clicked on the way: the next click is the button's first.
        QVERIFY(nubilo::test::ClickAt(button.mapToGlobal(button.rect().center())));
        QVERIFY(nubilo::test::WaitUntil("the click landed", [&] { return clicked.size() == 1; }));
    }
};

NUBILO_TEST_MAIN(TestDisplayInput)
#include "tst_display_input.moc"
