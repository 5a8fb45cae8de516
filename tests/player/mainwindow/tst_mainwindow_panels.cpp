// The panels over the real main window: the members' queue toast at the window's top centre, the
// trial-membership overlay over the central area following the window's rectangle, and a message
// box of the player uploading its error report to the stand-in with the window's game and
// platform. With NUBILO_SCREENSHOT_DIR set, the screen is saved at each step for a person to see.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include "isolation.h"
#include "mainwindow.h"
#include "masklayertrailvip.h"
#include "msgbox.h"
#include "panel_host.h"
#include "routes.h"
#include "screenshot.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "toastlabelwidget.h"

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

using nubilo::test::Screenshot;

}  // namespace

class TestMainWindowPanels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelsOverWindow();

private:
    nubilo::test::ServiceStandIn standin_;
};

void TestMainWindowPanels::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    g_game_arguments.game_id = 1001;
}

void TestMainWindowPanels::cleanupTestCase() {
    standin_.Stop();
}

void TestMainWindowPanels::panelsOverWindow() {
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    QCOMPARE(GetPanelHost().window(), static_cast<QWidget*>(window.get()));
    QCOMPARE(GetPanelHost().cloud_platform(), 0);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    ToastLabelWidget* toast = ShowVipQueueToast(window.get());
    const int x = (window->width() - toast->width()) / 2;
    QVERIFY(toast->isVisible());
    QCOMPARE(toast->y(), window->mapToGlobal(QPoint(0, static_cast<int>(window->height() * 0.057))).y());
    QVERIFY(qAbs(toast->x() - window->mapToGlobal(QPoint(x, 0)).x()) <= 1);
    Screenshot("toast");

    window->OnTrialVipAction(3);
    auto* overlay = window->findChild<MaskLayerTrailVip*>();
    QVERIFY(overlay && overlay->isVisible());
    // Over the page stack from the start: the title strip stays free.
    auto* stacked = window->findChild<QStackedWidget*>("stackedWidget");
    QCOMPARE(overlay->geometry(), stacked->geometry());
    QCOMPARE(overlay->findChild<QLabel*>("label_trial_vip_days")->text(), QString("获得3天试用会员"));
    emit window->signal_resized(QRect(1, 41, 800, 450));
    QCOMPARE(overlay->geometry(), QRect(1, 41, 800, 450));
    emit window->signal_resized(window->centralWidget()->rect());
    Screenshot("overlay");
    QSignalSpy ticks(overlay->countdown_timer(), &QTimer::timeout);
    while (overlay->isVisible() && ticks.wait(20000)) {
    }
    QVERIFY(overlay->isHidden());

    // The window installed the report: the box uploads with its game and platform.
    MsgBox::system_info_command_override = {"/bin/echo", "Linux"};
    nubilo::standin::Reply slow = nubilo::standin::Envelope(QJsonValue::Null);
    slow.delay_ms = 1500;
    standin_->Script(nubilo::standin::kErrorReportPath, slow);
    MsgBox box("游戏运行出错，是否上传日志？", window.get());
    box.SetReportButton(true);
    box.show();
    box.findChild<QPushButton*>("btnReport")->click();
    Screenshot("report_uploading");
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kErrorReportPath));
    const auto request = standin_->Requests(nubilo::standin::kErrorReportPath).first();
    QCOMPARE(request.Header("gameId"), QByteArray("1001"));
    QCOMPARE(request.Header("errorType"), QByteArray("3"));
    QVERIFY(nubilo::test::WaitUntil("the result", [] { return !MsgBox::reporting; }, 20000));
    Screenshot("report_done");
    box.close();
}

NUBILO_TEST_MAIN(TestMainWindowPanels)
#include "tst_mainwindow_panels.moc"
