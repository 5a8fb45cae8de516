// The tool menu in the real main window: the menu and its handle at the right edge swapping with
// the window's width, the feedback entry opening the settings panel on its page, full screen from
// the menu, the boss key muting through the menu, the default key panel filled from the key
// script, the novice label opening the wiki. With NUBILO_SCREENSHOT_DIR set, the screen is saved
// at each step for a person to see.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include "browserdialog.h"
#include "config.h"
#include "isolation.h"
#include "mainwindow.h"
#include "screenshot.h"
#include "service_standin.h"
#include "session.h"
#include "settingswidget.h"
#include "stats.h"

namespace {

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

using nubilo::test::Screenshot;

template <typename T>
T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    if (!child) qFatal("no %s", name);
    return child;
}

}  // namespace

class TestMainWindowToolMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuAndHandle();
    void feedbackOpensSettings();
    void fullScreenFromMenu();
    void bossKeyMutes();
    void keyPanelFilled();
    void noviceOpensWiki();

private:
    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
};

void TestMainWindowToolMenu::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    g_game_arguments.game_id = 1001;
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    zoru::SetRecordText(g_game_arguments.novice_wiki_code, "xinshou-1001");
    window_ = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    QVERIFY(window_->toolmenu && window_->minor && window_->default_key_widget);
    QVERIFY(window_->default_key_widget->isWindow());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The queues are left alone here: the session is in its game.
    window_->queue_stage = MainWindow::QueueStage::Ended;
    // The loading display, which the dropped queue answer no longer stops, must not run out into
    // the poor-network box and the quit while a busy machine runs the test.
    window_->loading_timeout = 24 * 3600;
}

void TestMainWindowToolMenu::cleanupTestCase() {
    window_.reset();
    standin_.Stop();
}

// The menu stands at the right edge; collapsing it narrows the window by the difference of the
// two widths and shows the handle, whose button brings the menu back.
void TestMainWindowToolMenu::menuAndHandle() {
    minor_toolmenu* menu = window_->toolmenu;
    Minor* handle = window_->minor;
    QVERIFY(menu->isVisible());
    QVERIFY(handle->isHidden());
    QVERIFY(window_->default_key_widget->isHidden());
    QCOMPARE(menu->geometry().right(), window_->centralWidget()->width() - 2);
    QVERIFY(menu->novice_dot() && menu->novice_dot()->isVisible());
    Screenshot("toolmenu");

    const int width = window_->width();
    Child<QPushButton>(menu, "pushButton")->click();
    QCOMPARE(window_->width(), width - menu->width() + handle->width());
    QVERIFY(menu->isHidden());
    QVERIFY(handle->isVisible());
    Screenshot("toolmenu_collapsed");
    Child<QPushButton>(handle, "pushButton")->click();
    QCOMPARE(window_->width(), width);
    QVERIFY(menu->isVisible());
    QVERIFY(handle->isHidden());
}

void TestMainWindowToolMenu::feedbackOpensSettings() {
    Child<QPushButton>(window_->toolmenu, "pushButton_feedback")->click();
    SettingsWidget* panel = window_->settings_widget;
    QVERIFY(panel->isVisible());
    QCOMPARE(Child<QStackedWidget>(panel, "stackedWidget")->currentIndex(), 3);
    QVERIFY(Child<QAbstractButton>(panel, "radioButton_feedback")->isVisible());
    Screenshot("toolmenu_feedback");
    panel->OnCancel();
    QVERIFY(panel->isHidden());
}

void TestMainWindowToolMenu::fullScreenFromMenu() {
    QPushButton* button = Child<QPushButton>(window_->toolmenu, "pushButton_max");
    window_->game_started = true;
    button->click();
    QVERIFY(window_->is_full_screen);
    // In full screen the menu steps aside and comes back afterwards.
    QVERIFY(window_->toolmenu->isHidden());
    window_->SwitchFullScreen();
    QVERIFY(!window_->is_full_screen);
    QVERIFY(window_->toolmenu->isVisible());
    window_->game_started = false;
}

// The boss key mutes the game through the menu and unmutes it only when it was the one muting.
void TestMainWindowToolMenu::bossKeyMutes() {
    minor_toolmenu* menu = window_->toolmenu;
    QVERIFY(!menu->IsVolumeMuted());
    window_->OnHotKeyHideEvent(true);
    QVERIFY(menu->IsVolumeMuted());
    window_->OnHotKeyHideEvent(false);
    QVERIFY(!menu->IsVolumeMuted());

    menu->SetVolumeMuted(true);
    window_->OnHotKeyHideEvent(true);
    window_->OnHotKeyHideEvent(false);
    QVERIFY(menu->IsVolumeMuted());
    menu->SetVolumeMuted(false);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// The rows of the key script go to the panel once read; a document without rows leaves it unfilled.
void TestMainWindowToolMenu::keyPanelFilled() {
    DefaultOperatingInstruction* panel = window_->default_key_widget;
    window_->OnQueryDefaultKeyScriptInfo("<Info><broken>");
    QVERIFY(!panel->filled);
    window_->OnQueryDefaultKeyScriptInfo("<Info><instruction_keys/></Info>");
    QVERIFY(!panel->filled);
    QCOMPARE(panel->height_, 0);
    window_->OnQueryDefaultKeyScriptInfo(
        "<Info><instruction_keys>"
        "<key><key_content>W</key_content><key_color>#FF4545</key_color><value_content>前进</value_content></key>"
        "<key><key_content></key_content><value_content></value_content></key>"
        "<key><key_content>空格</key_content><value_content>跳跃</value_content></key>"
        "</instruction_keys></Info>");
    QList<QLabel*> labels = panel->findChild<QWidget*>("scrollAreaWidgetContents")->findChildren<QLabel*>(
        Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 4);
    QCOMPARE(labels[2]->text(), QString("空格"));
    QVERIFY(panel->filled);
    QVERIFY(panel->height_ > 0);
    QVERIFY(panel->isHidden());
}

// The novice label opens the shipped wiki in its dialog over the window and loses its dot.
void TestMainWindowToolMenu::noviceOpensWiki() {
    minor_toolmenu* menu = window_->toolmenu;
    QLabel* dot = menu->novice_dot();
    QVERIFY(dot);
    // The dialog runs modally inside the click: a timer closes it once it shows.
    QString opened;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
        closer.stop();
        opened = g_wiki_dlg->title();
        Screenshot("toolmenu_wiki");
        g_wiki_dlg->reject();
    });
    closer.start(20);
    QTest::mouseClick(Child<QLabel>(menu, "label_novice"), Qt::LeftButton);
    QCOMPARE(opened, QString("Wiki中心"));
    QVERIFY(dot->isHidden());
    QCOMPARE(zoru::GetIniInt("Novice/1001", 0, ""), 1);
}

NUBILO_TEST_MAIN(TestMainWindowToolMenu)
#include "tst_mainwindow_toolmenu.moc"
