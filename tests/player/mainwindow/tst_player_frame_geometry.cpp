// The window's maximised and full-screen geometry, on the offscreen platform: unlike Xvfb without a
// window manager, it applies them (its screen is 800 x 800).
#include "isolation.h"
#include "mainwindow.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "wait.h"
#include "window_session.h"

#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

}  // namespace

class TestPlayerFrameGeometry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void maximiseAndRestore();
    void fullScreenAndBack();

private:
    bool WaitSize(QSize size) {
        return nubilo::test::WaitUntil([&] { return window_->size() == size; }, 20000);
    }
    // Inside the stack the page sits at the stack's origin and fills it.
    bool PageFillsStack() const {
        const auto* stacked = window_->findChild<QStackedWidget*>("stackedWidget");
        if (window_->game_widget->geometry() == stacked->rect()) return true;
        qWarning() << "page" << window_->game_widget->geometry() << "stack" << stacked->rect();
        return false;
    }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
    QSize normal_;
};

void TestPlayerFrameGeometry::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    window_ = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(nubilo::test::WaitGamePageHost(window_.get()));
    window_->queue_stage = MainWindow::QueueStage::Ended;
    // A session without a time limit: the play-time check's 1 s tick would otherwise open the
    // end-of-time box, whose own loop holds every later step on a busy machine.
    g_game_arguments.duration = -1;
    // The page joins as a running game joins it: into the page stack.
    window_->change_game_status(PLAYER_STATUS(2));
    QCOMPARE(window_->findChild<QStackedWidget*>("stackedWidget")->currentWidget(), window_->game_widget);
    QVERIFY(window_->game_started);
    normal_ = window_->size();
    QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(800, 800));
}

void TestPlayerFrameGeometry::cleanupTestCase() {
    window_.reset();
    standin_.Stop();
}

void TestPlayerFrameGeometry::maximiseAndRestore() {
    window_->showMaximized();
    QVERIFY(WaitSize(QGuiApplication::primaryScreen()->availableSize()));
    QCOMPARE(window_->game_area_width, window_->width() - 2);
    QCOMPARE(window_->game_area_height, window_->height() - 42);
    QVERIFY(PageFillsStack());
    window_->showNormal();
    QVERIFY(WaitSize(normal_));
    QVERIFY(PageFillsStack());
}

void TestPlayerFrameGeometry::fullScreenAndBack() {
    window_->SwitchFullScreen();
    QVERIFY(WaitSize(QSize(800, 800)));
    // The page fills the window but for the title strip, with no frame margin left.
    auto* stacked = window_->findChild<QStackedWidget*>("stackedWidget");
    QCOMPARE(stacked->width(), 800);
    QCOMPARE(window_->game_widget->size(), stacked->size());
    QVERIFY(PageFillsStack());
    window_->SwitchFullScreen();
    QVERIFY(WaitSize(normal_));
    QVERIFY(PageFillsStack());
    // The tool menu is back beside the page.
    QCOMPARE(stacked->width(), normal_.width() - 2 - window_->toolmenu->width());
    // The next notice is at the top middle of the normal window.
    window_->SetToastLabelStyle("回到窗口", -1);
    const QPoint top_middle((normal_.width() - 260) / 2, static_cast<int>(normal_.height() * 0.057));
    QCOMPARE(window_->toast_label->pos(), window_->mapToGlobal(top_middle));
}

NUBILO_TEST_MAIN(TestPlayerFrameGeometry)
#include "tst_player_frame_geometry.moc"
