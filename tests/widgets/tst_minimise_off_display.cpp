// A minimise on a display without a window manager, clicked through the display: nothing there
// carries it out, and what a window holds must never be hidden while the window stays on the
// display. A window the program brings back leaves the display until it is brought back; any other
// window stays as the display shows it, not minimised, what it holds shown all along.
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "display_input.h"
#include "isolation.h"
#include "minimise_off_display.h"
#include "wait.h"
#include "window_system.h"
#include "x_window.h"

namespace {

// Counts the times `content` is hidden while its window stands on the display.
class HiddenOnDisplay : public QObject {
public:
    HiddenOnDisplay(QWidget* content, WId window) : window_(window) { content->installEventFilter(this); }
    int count = 0;
    int hidden = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            ++hidden;
            if (nubilo::test::Viewable(window_)) ++count;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    WId window_;
};

}  // namespace

class TestMinimiseOffDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        xprop.waitForFinished(10000);
        if (QString::fromLatin1(xprop.readAllStandardOutput()).contains("window id"))
            QSKIP("a window manager runs on this display");
        // As the programs have it from the message box's library (the end-to-end test shows it).
        widgets::KeepMinimisedOffDisplay();
    }

    void minimised_data() {
        QTest::addColumn<bool>("brought_back");
        QTest::newRow("a window the program brings back") << true;
        QTest::newRow("any other window") << false;
    }

    void minimised() {
        QFETCH(bool, brought_back);
        QWidget window;
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        auto* layout = new QVBoxLayout(&window);
        auto* content = new QLabel("画面", &window);
        auto* minimise = new QPushButton("最小化", &window);
        layout->addWidget(content);
        layout->addWidget(minimise);
        QObject::connect(minimise, &QPushButton::clicked, &window, &QWidget::showMinimized);
        if (brought_back) widgets::LeavesDisplayWhenMinimised(&window);
        window.setGeometry(200, 150, 300, 200);
        window.show();
        const WId native = window.winId();
        QVERIFY(nubilo::test::WaitUntil("shown", [&] { return window.windowHandle()->isExposed(); }));
        HiddenOnDisplay watch(content, native);
        QSignalSpy clicked(minimise, &QPushButton::clicked);
        QVERIFY(nubilo::test::ClickAt(minimise->mapToGlobal(minimise->rect().center())));
        QVERIFY(nubilo::test::WaitUntil("the click", [&] { return clicked.size() == 1; }));

        if (brought_back) {
            QVERIFY(
                nubilo::test::WaitUntil("off the display", [&] { return !nubilo::test::Viewable(native); }));
            QVERIFY(window.isMinimized());
            QCOMPARE(watch.hidden, 1);
            widgets::BringBack(&window);
            QVERIFY(nubilo::test::WaitUntil("back", [&] {
                return nubilo::test::Viewable(native) && window.windowHandle()->isExposed() &&
                       content->isVisible();
            }));
            QVERIFY(!window.isMinimized());
        } else {
            // Nothing would bring it back: it stays, drawn.
            nubilo::test::Idle(300);
            QVERIFY(!window.isMinimized());
            QVERIFY(nubilo::test::Viewable(native));
            QVERIFY(content->isVisible());
            QCOMPARE(watch.hidden, 0);
        }
        QCOMPARE(watch.count, 0);
    }
};

NUBILO_TEST_MAIN(TestMinimiseOffDisplay)
#include "tst_minimise_off_display.moc"
