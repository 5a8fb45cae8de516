// The player's main window under Xvfb with a recording game page host in place of the web page:
// its size for the screen, the form, the title by edition, the first show and the session start
// (queues read by another process, requests seen by the stand-in on the test API port), the queue
// page, the game icon, painting through render(), the splash picture, the relay proxy and the
// tear-down.
#include "config.h"
#include "frameinfowidget.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "mqueue_reader.h"
#include "panel_host.h"
#include "report.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "settingswidget.h"
#include "startinfothread.h"
#include "startup.h"
#include "stats.h"
#include "toolparam.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_session.h"

#include "../../common/log_lines.h"
#include "../../common/mq_peer.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Stands for the game page: a plain widget that is also the statistics reporter, as the real host.
class RecordingPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    // Counts constructions over the whole process, so a test that wants an exact number sets
    // `made` to 0 first, as firstShow() does.
    explicit RecordingPage(QWidget* parent) : QWidget(parent) { ++made; }
    static inline int made = 0;
};

// Counts the key presses that reach a widget.
class KeyCounter : public QWidget {
public:
    using QWidget::QWidget;
    // Keys in the order of their presses, Control and Alt left out, so a chord that slips through
    // shows up as its main key alone.
    QList<int> keys;

protected:
    // The modifiers themselves reach the page, as they do from a keyboard.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control && event->key() != Qt::Key_Alt) keys << event->key();
    }
};

// Gives the bytes of a complete PNG file in a single colour. Different colours let a test tell
// from one pixel which of several sources a picture came from.
QByteArray Png(int width, int height, QColor color = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Searches all levels below the window, not just its direct children. The result is null when no
// object has both the name and the type, and the warning then names the object in the test output.
template <typename T = QWidget>
T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(name);
    if (!child) qWarning() << "no child" << name;
    return child;
}

// Counts log lines that contain the text, not occurrences within a line. init() does not clear the
// log, so lines from earlier tests and rows count too; a test that needs an exact number compares
// the count before and after its step.
int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

// Shorthand for the record's 128-byte text fields. The array reference makes the compiler reject a
// field of another size; those go through zoru::SetRecordText directly. The qualified name below
// is needed, since an unqualified call would find this overload instead.
void SetRecordText(char (&field)[128], const char* text) {
    zoru::SetRecordText(field, std::string(text));
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls init() before each
// data row. That order matters: firstShow() fills shown_ and chordsStayOut() goes on with it,
// while the other tests build windows of their own and drop them. A slot ending in _data supplies
// the rows for the slot of the same name.
class TestPlayerMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void windowGeometry_data();
    void windowGeometry();
    void form_data();
    void form();
    void slotsByName();
    void title_data();
    void title();
    void afkMode();
    void userPanel_data();
    void userPanel();
    void remainingTime_data();
    void remainingTime();
    // Has to stay ahead of any other test that shows a main window, because it expects the log
    // line for the shown window exactly once in the whole log.
    void firstShow();
    void chordsStayOut();
    void queuePage_data();
    void queuePage();
    void queueIcon_data();
    void queueIcon();
    void downloadedIcon_data();
    void downloadedIcon();
    void background();
    void backgroundSource_data();
    void backgroundSource();
    void backgroundCrop_data();
    void backgroundCrop();
    void queueLogoOnce();
    void titleTip();
    void splash_data();
    void splash();
    void relayProxy();
    void destructorMarksQuitting();
    void globalClearedWithWindow();
    void windowHooks();
    void settingsButton();
    void afkBox();

private:
    // Returns an unshown window with its layouts computed. The caller owns it, so it goes at the
    // end of the test unless reset earlier.
    std::unique_ptr<MainWindow> NewWindow();
    QImage Paint(MainWindow& window);

    nubilo::test::ServiceStandIn standin_;
    // The one window that is really shown. It is null until firstShow() and lives on until
    // cleanupTestCase(), so it exists beside the windows of the later tests.
    std::unique_ptr<MainWindow> shown_;
};

void TestPlayerMainWindow::initTestCase() {
    QVERIFY(standin_.Start());
    // The session the first show starts needs no account and gets an instance at once.
    nubilo::standin::QueueSettings queue;
    // Both lengths are set to zero and the account is emptied before any window exists, so that
    // the session started by firstShow() never has to wait for a place.
    queue.account_length = 0;
    queue.account.clear();
    queue.server_length = 0;
    standin_->SetQueue(queue);
    zoru::ChangeCurrentDirectory(nullptr);
    // Replaces the factory for the game page before the first window is built. The page gets the
    // parent it is handed, so Qt deletes it with that parent, and `made` tells how often the
    // factory ran.
    MainWindow::make_game_page = [](QWidget* parent) { return new RecordingPage(parent); };
}

void TestPlayerMainWindow::cleanupTestCase() {
    shown_.reset();
    nubilo::test::RemoveAllQueues();
    standin_.Stop();
}

void TestPlayerMainWindow::init() {
    // The arguments are one global record that the tests change freely. Starting from a reset
    // record keeps a member flag or a picture address of one row out of the next.
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    // With the trial marked as taken, the queue page does not report its membership entry, so no
    // extra statistics request disturbs the counts. Tests that want the report set this back to 0.
    g_game_arguments.trial_vip_received = 1;
    zoru::SetRecordText(g_game_arguments.session_id, std::string("session-1"));
    SetRecordText(g_game_arguments.game_name, "星海远航");
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    // Bytes in these two statics take precedence over other sources. downloadedIcon(), for one,
    // leaves a 100x100 picture behind, which would keep its next row from requesting the address
    // at all.
    StartInfoThread::queue_game_icon.clear();
    StartInfoThread::queue_bg.clear();
    standin_->ClearRequests();
    standin_->ClearScripts();
}

std::unique_ptr<MainWindow> TestPlayerMainWindow::NewWindow() {
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    // Fixes the size the pixel and geometry checks start from. With 1282x744, for example, the
    // splash label is expected at (1, 41) with a size of 1280x702.
    window->resize(1282, 744);
    // Laid out as a shown window would be, without showing it: the first show belongs to one test.
    window->layout()->activate();
    // The outer layout has just given the central widget its size, and only then can the inner one
    // share that size out. The other way round, or without this, the children would keep geometry
    // from before the resize.
    window->centralWidget()->layout()->activate();
    return window;
}

// render() draws the widget and its children even when the window is hidden. The white fill makes
// any pixel the window leaves untouched differ from the dark background the tests look for.
QImage TestPlayerMainWindow::Paint(MainWindow& window) {
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    window.render(&image);
    return image;
}

// In each row the left edge is half the free width less 35, but not below 0: (1920 - 1609) / 2
// gives 155, less 35 is 120. The top is half the free height: (1080 - 906) / 2 = 87. Without the
// 60 pixel tool menu the width drops by 60, from 1609 to 1549, and the left edge moves by half of
// that, from 120 to 150.
void TestPlayerMainWindow::windowGeometry_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("toolmenu");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 60 << QRect(120, 87, 1609, 906);
    QTest::newRow("1366x768 narrow") << QSize(1366, 768) << 60 << QRect(54, 50, 1187, 668);
    QTest::newRow("no tool menu") << QSize(1920, 1080) << 0 << QRect(150, 87, 1549, 906);
    // The result never goes below 1026x600, even where the screen is narrower; the position then
    // stays at the origin instead of turning negative.
    QTest::newRow("below minimum") << QSize(800, 600) << 60 << QRect(0, 0, 1026, 600);
    // Here (1096 - 1026) / 2 is exactly 35, so the left edge comes out as 0 by calculation, at the
    // boundary of the row above.
    QTest::newRow("just the minimum") << QSize(1096, 600) << 0 << QRect(0, 0, 1026, 600);
}

void TestPlayerMainWindow::windowGeometry() {
    QFETCH(QSize, screen);
    QFETCH(int, toolmenu);
    QFETCH(QRect, expected);
    // The function is static and gets the screen size as an argument, so screens of other sizes
    // than the test display can be checked without building a window.
    QCOMPARE(MainWindow::WindowGeometryFor(screen, toolmenu, 40), expected);
}

void TestPlayerMainWindow::form_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    // The object and the property together name the row, so an object can have several rows, as
    // label_prompt has for its text and its geometry. The QVariant keeps the type of the value,
    // which the comparison in form() needs.
    auto row = [](const char* object, const char* property, QVariant value) {
        QTest::addRow("%s.%s", object, property) << object << property << value;
    };
    row("pushButton_settings", "toolTip", "设置");
    row("pushButton_minimize", "toolTip", "最小化");
    row("checkBox_maximize", "toolTip", "最大化");
    row("pushButton_mainclose", "toolTip", "关闭");
    row("label_queue_time", "text", "排队用时：");
    row("radioButton_account_queue", "text", "账号排队：       人");
    row("label_allocated_account_", "text", "已分配账号：");
    row("radioButton_user_account", "text", "使用自己的Steam账号");
    row("label_server_queue", "text", "服务器排队：     人");
    row("label_15", "text", "服务器已就绪");
    row("label_account_tip", "text", "（该功能火速开发中）");
    row("label_5", "text", "游戏联机");
    row("label_game_online_tip", "text", "关闭联机加快账号排队哦");
    row("label_prompt", "text", "TextLabel");
    row("checkBox_im", "toolTip", "切换输入法");
    row("checkBox_afk", "toolTip", "挂机");
    row("pushButton_logout", "text", "退出登录");
    row("label", "text", "启动总时长");
    row("pushButton_realname", "text", "实名认证");
    row("pushButton_mymail", "toolTip", "站内信");
    row("pushButton_buy", "toolTip", "购买此游戏");
    // Geometry is relative to the parent widget, not to the window. The two buttons of 115 pixels
    // span 0 to 115 and 125 to 240, which matches the 240x44 size of stackedWidget_buttons.
    row("pushButton_ended_enter", "geometry", QRect(125, 0, 115, 44));
    row("pushButton_ended_close", "geometry", QRect(0, 0, 115, 44));
    row("pushButton_queuing_minimode", "geometry", QRect(125, 0, 115, 44));
    row("stackedWidget_buttons", "geometry", QRect(400, 36, 240, 44));
    row("groupBox_subscribe_vip", "geometry", QRect(155, 270, 458, 225));
    row("label_separator", "geometry", QRect(179, 155, 481, 1));
    row("label_prompt", "geometry", QRect(20, 640, 261, 91));
    row("checkBox_game_online", "checked", true);
    // "visible" is not compared as a property: form() treats it apart, because the window is never
    // shown there.
    row("progressBar_label", "visible", false);
    row("label_redpoint", "visible", false);
    row("pushButton_myinfo", "visible", false);
    row("pushButton_mymail", "visible", false);
    row("checkBox_bluetooth", "visible", false);
    row("pushButton_buy", "visible", false);
    row("label_flash", "pos", QPoint(21, 13));
}

void TestPlayerMainWindow::form() {
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    auto window = NewWindow();
    QWidget* child = Child(window.get(), object.toLatin1().constData());
    QVERIFY(child);
    // isVisible() would be false for each child of an unshown window. isHidden() tells only
    // whether the child itself is set hidden, which is what the form decides.
    if (property == "visible") {
        QCOMPARE(!child->isHidden(), expected.toBool());
        return;
    }
    // An unknown property name yields an invalid QVariant, so a misspelt row fails here instead of
    // passing unnoticed.
    QCOMPARE(child->property(property.toLatin1().constData()), expected);
}

void TestPlayerMainWindow::slotsByName() {
    // connectSlotsByName warns about every "on_" slot it cannot bind.
    QTest::failOnWarning(QRegularExpression("connectSlotsByName"));
    auto window = NewWindow();
    // The warning alone would miss a slot that has been removed or renamed so that it no longer
    // starts with "on_". This list names the connections that have to exist.
    const QList<std::pair<const char*, QByteArray>> connections = {
        {"pushButton_settings", "clicked()"},
        {"pushButton_minimize", "clicked()"},
        {"pushButton_mainclose", "clicked()"},
        {"checkBox_maximize", "clicked(bool)"},
        {"pushButton_download", "clicked()"},
        {"pushButton_queuing_close", "clicked()"},
        {"pushButton_queuing_minimode", "clicked()"},
        {"pushButton_ended_close", "clicked()"},
        {"pushButton_ended_enter", "clicked()"},
        {"pushButton_subscribe_vip", "clicked()"},
        {"pushButton_trial_vip", "clicked()"},
        {"pushButton_game_online", "clicked()"},
        {"checkBox_game_online", "stateChanged(int)"},
        {"pushButton_invitation_vip", "clicked()"},
        {"pushButton_logout", "clicked()"},
        {"pushButton_myinfo", "clicked()"},
        {"pushButton_mymail", "clicked()"},
        {"pushButton_buy", "clicked()"},
        {"pushButton_realname", "clicked()"},
        {"checkBox_bluetooth", "clicked(bool)"},
    };
    for (const auto& [object, signal] : connections) {
        QObject* sender = Child(window.get(), object);
        QVERIFY(sender);
        // Qt's string form of a slot starts with "1" and that of a signal with "2", as the SLOT
        // and SIGNAL macros write them. For the settings button this gives
        // "1on_pushButton_settings_clicked()" and "2clicked()". The signature has to match to the
        // letter, argument types included.
        const QByteArray slot = QByteArray("1on_") + object + "_" + signal;
        // Only an existing connection can be taken down.
        QVERIFY2(
            QObject::disconnect(sender, QByteArray("2" + signal).constData(), window.get(), slot.constData()),
            object);
    }
}

void TestPlayerMainWindow::title_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("6") << 6 << "星海远航"
                       << "Zoruplay - 星海远航";
    QTest::newRow("1") << 1 << "星海远航"
                       << "Zoruplay - 星海远航";
    // An empty name does not drop the separator: the title still ends in " - ".
    QTest::newRow("5 without a name") << 5 << ""
                                      << "raz - ";
    QTest::newRow("4") << 4 << "星海远航"
                       << "云游戏 - 星海远航";
    // An edition without a title of its own keeps the text from the form.
    QTest::newRow("unknown") << 3 << "星海远航"
                             << "MainWindow";
}

void TestPlayerMainWindow::title() {
    QFETCH(int, edition);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    zoru::SetRecordText(g_game_arguments.game_name, name.toStdString());
    QVERIFY(QDir().mkpath("icons"));
    // The file is named after the game id 1001 from init() and lies relative to the current
    // directory. It is written for each row, so a missing icon in the other editions is a decision
    // of the window and not the lack of a file.
    QVERIFY(QImage::fromData(Png(32, 32)).save("icons/1001.ico", "ICO"));
    // The edition has to be set before the window is built, since the title, the icon and the
    // flags are checked straight after construction.
    zoru::app_type = edition;
    auto window = NewWindow();
    QCOMPARE(window->windowTitle(), expected);
    QCOMPARE(!window->windowIcon().isNull(), edition == 4);
    // An exact comparison: one additional or missing window flag fails the test.
    QCOMPARE(window->windowFlags(), Qt::WindowFlags(0xC801));
    QCOMPARE(window->minimumSize(), QSize(1026, 600));
    // The menu bar is not shown on this system, nor do its actions take Control chords here, but
    // for the minimise, which the window itself carries.
    QVERIFY(window->menuBar()->isHidden());
    // Takes the menu behind the first entry of the menu bar. The bar is hidden, but its menu and
    // actions exist all the same.
    const QList<QAction*> actions = window->menuBar()->actions().value(0)->menu()->actions();
    QCOMPARE(actions.size(), 5);
    for (QAction* action : actions) {
        const bool minimise = action->text() == "Min";
        QCOMPARE(action->shortcut(), minimise ? QKeySequence("Ctrl+M") : QKeySequence());
        // An action reacts to its shortcut in the widgets it has been added to. Since the bar is
        // hidden, only an action the window itself carries can be triggered by keys.
        QCOMPARE(window->actions().contains(action), minimise);
    }
}

// The record says true before both rounds, so the setting 0 has to switch the mode off and the
// setting 1 has to leave it on.
void TestPlayerMainWindow::afkMode() {
    for (const int setting : {1, 0}) {
        zoru::SetPrivateIniInt("afk_mode", setting);
        g_game_arguments.afk_mode = true;
        auto window = NewWindow();
        QCOMPARE(g_game_arguments.afk_mode, setting == 1);
    }
    // The last round leaves 0 in the settings file. Were it to stay, later windows would switch
    // the mode off at construction, and afkBox() needs it on.
    QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).remove("afk_mode");
}

void TestPlayerMainWindow::userPanel_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("account_type");
    QTest::addColumn<bool>("panel");
    QTest::newRow("standard") << 6 << 1 << false;
    QTest::newRow("single game, signed in") << 4 << 1 << true;
    QTest::newRow("single game, guest") << 4 << 2 << false;
}

void TestPlayerMainWindow::userPanel() {
    // The panel belongs to edition 4 with account type 1 only. Both values are set before the
    // window is built, since the buttons are checked without any further call.
    QFETCH(int, edition);
    QFETCH(int, account_type);
    QFETCH(bool, panel);
    zoru::app_type = edition;
    g_game_arguments.account_type = account_type;
    auto window = NewWindow();
    QWidget* info = Child(window.get(), "groupBox_myinfo");
    QCOMPARE(Child(window.get(), "pushButton_myinfo")->isHidden(), !panel);
    QCOMPARE(Child(window.get(), "pushButton_mymail")->isHidden(), !panel);
    QVERIFY(info->isHidden());
    // The panel is turned into a window of its own only where it is used. Elsewhere it stays an
    // ordinary hidden child.
    QCOMPARE(info->isWindow(), panel);
    // Compares the low twelve bits alone, so flags above them may differ.
    if (panel) QCOMPARE(info->windowFlags() & 0xFFF, Qt::WindowFlags(0x80B));
    // The single-game edition has no small queue window.
    window->InitGlobalQueueUi();
    QCOMPARE(Child(window.get(), "pushButton_queuing_minimode")->isHidden(), edition == 4);
}

void TestPlayerMainWindow::remainingTime_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::newRow("switch") << QByteArray() << 300;
    QTest::newRow("error code") << QByteArray(R"({"returnCode":"100001","resultData":null})") << 0;
    QTest::newRow("not a number") << QByteArray(R"({"returnCode":"000000","resultData":{"value":"soon"}})")
                                  << 0;
    QTest::newRow("not JSON") << QByteArray("<html>") << 0;
}

void TestPlayerMainWindow::remainingTime() {
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    // The script must be in place before InitGameRemainingTime(), which asks the switch.
    if (!reply.isEmpty()) {
        nubilo::standin::Reply scripted;
        scripted.body = reply;
        standin_->Script(nubilo::standin::kSwitchPath, scripted);
    }
    // The play time comes from the record and has to arrive unchanged whatever the switch answers;
    // only the limit for too little time depends on the reply.
    g_game_arguments.duration = 7200;
    auto window = NewWindow();
    window->InitGameRemainingTime();
    QCOMPARE(window->game_duration, 7200);
    QCOMPARE(window->insufficient_time, expected);
    QVERIFY(LogCount(QString("MainWindow::InitGameRemainingTime->insufficient_time: %1").arg(expected)) > 0);
}

void TestPlayerMainWindow::firstShow() {
    using nubilo::test::Dump;
    using nubilo::test::Mq;
    // Queues outlive the process that made them, so old ones go first. The two new ones must exist
    // before the show, as the start messages are looked for in them.
    nubilo::test::RemoveAllQueues();
    for (const char* queue : {"shop", "daemon"}) Mq(6, {"create", queue});
    // An open trial makes the queue page send its "game_11" event, one of the two statistics
    // requests awaited further down.
    g_game_arguments.trial_vip_received = 0;
    // The text "null" stands for no address, so no icon is requested during the start.
    SetRecordText(g_game_arguments.game_pic_url, "null");
    g_game_arguments.duration = 5400;
    RecordingPage::made = 0;
    shown_ = NewWindow();
    // The spy has to be attached before show(), since the first of the two signals counted below
    // comes with the first resize.
    QSignalSpy resized(shown_.get(), &MainWindow::signal_resized);
    shown_->show();
    // The game page host follows once the window is painted and the account queue has answered.
    QCOMPARE(RecordingPage::made, 0);
    QVERIFY(shown_->stats);
    QVERIFY(nubilo::test::WaitGamePageHost(shown_.get()));
    QCOMPARE(RecordingPage::made, 1);
    auto* pages = Child<QStackedWidget>(shown_.get(), "stackedWidget");
    // Until the game page shows, the host is a hidden window of its own, out of the page stack.
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(pages->indexOf(shown_->game_widget), -1);
    QVERIFY(shown_->game_widget->isWindow() && shown_->game_widget->isHidden());
    QCOMPARE(shown_->game_widget->parentWidget(), static_cast<QWidget*>(shown_.get()));
    QCOMPARE(pages->count(), 4);
    QCOMPARE(shown_->game_widget->windowTitle(), "zoru_player");
    QVERIFY(shown_->stats);
    // The reporter has to be the page itself, seen as its second base class. The base parts of one
    // object lie at different addresses, so the widget pointer goes down to RecordingPage and then
    // up to Nubilo before the addresses are compared.
    QCOMPARE(static_cast<void*>(shown_->stats),
             static_cast<void*>(static_cast<Nubilo*>(static_cast<RecordingPage*>(shown_->game_widget))));
    QVERIFY(shown_->frame_info_widget && shown_->frame_info_widget->isHidden());
    QVERIFY(shown_->mq_thread && shown_->mq_thread->Running());
    // Once from the first resize, once from the first show's own step.
    QCOMPARE(resized.size(), 2);
    QCOMPARE(shown_->game_duration, 5400);
    QCOMPARE(shown_->insufficient_time, 300);  // the stand-in's switch
    QCOMPARE(Child<QLabel>(shown_.get(), "label_game_name")->text(), "星海远航");
    // The raw text is compared byte for byte, with the indentation of four spaces and the newline
    // at the end.
    const QList<QByteArray> started{R"({
    "cmd": "PlayerStarted"
}
)"};
    // Reading takes the messages out of the queues. The empty lists expected after the second show
    // depend on it: anything found there would be new.
    QCOMPARE(Dump(6, "shop"), started);
    QCOMPARE(Dump(6, "daemon"), started);
    // "game_11" and the account queue's "game_8".
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, nubilo::standin::kStatPath));
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kAccountQueuePath));

    // Hidden and shown again: nothing of the start happens twice.
    shown_->hide();
    shown_->show();
    shown_->showMinimized();
    shown_->showNormal();
    // Something that must not happen cannot be waited for, so a repeated start gets half a second
    // to show itself before the counts are compared.
    nubilo::test::Idle(500);
    QCOMPARE(RecordingPage::made, 1);
    QCOMPARE(pages->count(), 4);
    QCOMPARE(Dump(6, "shop"), QList<QByteArray>{});
    QCOMPARE(Dump(6, "daemon"), QList<QByteArray>{});
    QCOMPARE(standin_->Requests(nubilo::standin::kStatPath).size(), 2);
    QCOMPARE(standin_->Requests(nubilo::standin::kAccountQueuePath).size(), 1);
    // The play-time switch and the game-start time-out.
    QCOMPARE(standin_->Requests(nubilo::standin::kSwitchPath).size(), 2);
    QCOMPARE(resized.size(), 2);
    // Counts over the whole log, so this holds only as long as no earlier test has shown a main
    // window.
    QCOMPARE(LogCount("显示主窗口"), 1);

    // The reader hands the player's commands over; until they are handled they are logged.
    Mq(6, {"send", "game", R"({"cmd":"active_window"})"});
    QVERIFY(
        nubilo::test::WaitUntil([] { return LogCount(R"(GameMQ<= {"cmd":"active_window"})") == 1; }, 20000));
    // The window stays for the next tests; its loading display would reach the game-start
    // time-out's box (about 40 s on) during a slow run of them.
    if (shown_->loading_timer) shown_->loading_timer->stop();
}

void TestPlayerMainWindow::chordsStayOut() {
    // Fails at once if firstShow() has not run, for example when this test is called alone.
    QVERIFY(shown_);
    // The game runs: its page is the window's current page.
    shown_->JoinGamePage();
    Child<QStackedWidget>(shown_.get(), "stackedWidget")->setCurrentWidget(shown_->game_widget);
    auto* page = new KeyCounter(shown_->game_widget);
    page->setFocusPolicy(Qt::StrongFocus);
    page->show();
    // Only a widget in the active window gets the keyboard focus, so the window is activated
    // before setFocus().
    QApplication::setActiveWindow(shown_.get());
    page->setFocus();
    QSignalSpy activated(shown_->shortcut_brackets, &QShortcut::activated);
    // Through the window system's path, as keys from the keyboard come.
    QWindow* window = shown_->windowHandle();
    // Each chord is sent as a press and a release. A chord the window does not take would go on to
    // the focused counter and leave its key there.
    QTest::keyClick(window, Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_Minus, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(window, Qt::Key_A);
    // The four chords together give one activation of this shortcut, although two of them use
    // bracket keys.
    QCOMPARE(activated.size(), 1);
    // Of the chords' keys nothing arrives; the plain key does.
    QCOMPARE(page->keys, QList<int>{Qt::Key_A});
    // The parent lives on in shown_, so the counter would otherwise stay in the game page until
    // the end of the run.
    delete page;
}

void TestPlayerMainWindow::queuePage_data() {
    QTest::addColumn<bool>("member");
    QTest::addColumn<int>("trial");
    QTest::addColumn<int>("page");  // of the trial and invitation entries; -1: hidden
    // Statistics requests beyond the one that each row sends: "trial open" expects 1 + 1 = 2
    // requests, the other rows just one.
    QTest::addColumn<int>("events");
    QTest::newRow("member") << true << 0 << -1 << 0;
    QTest::newRow("trial taken") << false << 1 << 1 << 0;
    QTest::newRow("trial open") << false << 0 << 0 << 1;
}

void TestPlayerMainWindow::queuePage() {
    QFETCH(bool, member);
    QFETCH(int, trial);
    QFETCH(int, page);
    QFETCH(int, events);
    g_game_arguments.is_member = member;
    g_game_arguments.trial_vip_received = trial;
    auto window = NewWindow();
    window->InitGlobalQueueUi();
    auto* entries = Child<QStackedWidget>(window.get(), "stackedWidget_receive_vip");
    QVERIFY(Child(window.get(), "pushButton_subscribe_vip")->isHidden());
    QCOMPARE(entries->isHidden(), page == -1);
    // A member sees no entries at all, so the page and the trial button matter only for the
    // others. On page 1 the trial button is hidden, on page 0 it is not.
    if (page >= 0) {
        QCOMPARE(entries->currentIndex(), page);
        QCOMPARE(Child(window.get(), "pushButton_trial_vip")->isHidden(), page == 1);
    }
    for (const char* hidden : {"stackedWidget_account", "radioButton_user_account", "label_account_tip",
                               "stackedWidget_server", "groupBox_game_online"})
        QVERIFY2(Child(window.get(), hidden)->isHidden(), hidden);
    // The help button has to sit inside the membership box, because its position is relative to
    // that parent.
    QWidget* wiki = Child(window.get(), "pushButton_vip_wiki");
    QCOMPARE(wiki->parentWidget(), Child(window.get(), "groupBox_subscribe_vip"));
    QCOMPARE(wiki->pos(), QPoint(344, 42));

    // Requests are sent in the background. Without this wait the count could be taken while one is
    // still on its way.
    QVERIFY(nubilo::test::WaitStatsDelivered(standin_.operator->()));
    const QList<nubilo::standin::ReceivedRequest> sent = standin_->Requests(nubilo::standin::kStatPath);
    QCOMPARE(sent.size(), events + 1);
    if (events == 1) {
        QString body;
        // The event is found by its content, as the order in which the two requests arrive is not
        // fixed.
        for (const auto& request : sent)
            if (request.body.contains("game_11")) body = QString::fromUtf8(request.body);
        // Blanks and line breaks go, so the parts below match however the JSON was laid out. The
        // game id 1001 and "session-1" are the values from init().
        body.remove(' ').remove('\n');
        for (const char* part : {"\"eventtype\":\"game_11\"", "\"rese8\":\"展示订购会员入口（排队）\"",
                                 "\"pageName\":\"云游戏运行页面\"", "\"gameId\":\"1001\"",
                                 "\"rese1\":\"session-1\"", "\"rese2\":\"1\"", "\"rese4\":\"试用会员\""})
            QVERIFY2(body.contains(QString::fromUtf8(part)), qPrintable(body));
    }
}

void TestPlayerMainWindow::queueIcon_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");  // empty: the label keeps what it had
    // The label is 126 wide whatever the picture; its height is 120 times the picture's height
    // over its width, plus 6. For 240x120 that is 60 + 6 = 66, for 120x240 it is 240 + 6 = 246.
    QTest::newRow("240x120") << Png(240, 120) << QSize(126, 66);
    QTest::newRow("120x240") << Png(120, 240) << QSize(126, 246);
    // Bytes that do not decode and no bytes at all must both leave the label alone.
    QTest::newRow("html") << QByteArray("<html><body>404</body></html>") << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void TestPlayerMainWindow::queueIcon() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    auto window = NewWindow();
    auto* label = Child<QLabel>(window.get(), "label_game_icon");
    const QSize before = label->size();
    // The function is given no window, so the one to be changed must already exist when it is
    // called.
    SetQueueGameIcon(bytes.toStdString());
    if (shown.isEmpty()) {
        // Both are checked, because a resize without a picture would leave an empty frame on the
        // queue page.
        QCOMPARE(label->size(), before);
        QVERIFY(label->pixmap().isNull());
        return;
    }
    QCOMPARE(label->size(), shown);
    QCOMPARE(label->pixmap().size(), shown);
    QVERIFY(label->hasScaledContents());
}

void TestPlayerMainWindow::downloadedIcon_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<bool>("shown");
    const QString address = QString("http://127.0.0.1:%1/test/icon.png").arg(zoru::kApiPort);
    QTest::newRow("null") << "null" << QByteArray() << false << false;
    QTest::newRow("empty") << "" << QByteArray() << false << false;
    QTest::newRow("picture") << address << Png(240, 120) << true << true;
    // The address answers, but the body is no picture. The request is therefore expected while the
    // label stays empty.
    QTest::newRow("html body") << address << QByteArray("<html>moved</html>") << true << false;
}

void TestPlayerMainWindow::downloadedIcon() {
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    QFETCH(bool, requested);
    QFETCH(bool, shown);
    zoru::SetRecordText(g_game_arguments.game_pic_url, url.toStdString());
    nubilo::standin::Reply reply;
    reply.body = body;
    // The header claims a picture for each body, so what decides in the html row is whether the
    // bytes decode, not the declared type.
    reply.content_type = "image/png";
    standin_->Script("/test/icon.png", reply);
    auto window = NewWindow();
    auto* label = Child<QLabel>(window.get(), "label_game_icon");
    window->DownloadQueueGameIcon();
    if (requested) {
        const QString done = shown ? "加载排队游戏图标成功" : "排队游戏图标无法解码";
        // Rows before this one may have logged the same message, so the wait looks for one more
        // line than there is now.
        const int before = LogCount(done);
        QVERIFY(nubilo::test::WaitUntil([&] { return LogCount(done) > before; }, 20000));
    } else {
        nubilo::test::Idle(200);
    }
    QCOMPARE(standin_->Requests("/test/icon.png").size(), requested ? 1 : 0);
    QCOMPARE(label->pixmap().isNull(), !shown);
    if (shown) QCOMPARE(label->pixmap().size(), QSize(126, 66));
    // Bytes from the start information win over the address.
    StartInfoThread::queue_game_icon = Png(100, 100).toStdString();
    window->DownloadQueueGameIcon();
    // A square picture gives 120 + 6 = 126 for the height as well. The unchanged request count
    // below shows that the address was not asked again.
    QCOMPARE(label->size(), QSize(126, 126));
    QCOMPARE(standin_->Requests("/test/icon.png").size(), requested ? 1 : 0);
}

namespace {

// The place of the page stack, where the queue is painted. The tests use these coordinates
// directly as pixel positions in the image from Paint().
QRect Area(MainWindow& window) {
    return window.findChild<QWidget*>("stackedWidget")->geometry();
}

// A picture in three bands: red, blue and green, the outer ones `side` pixels wide.
QPixmap Bands(int width, int height, int side) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < side; ++x) {
            // Fills both outer bands from the edges inwards. With a width of 1920 and `side` 20,
            // red covers the columns 0 to 19 and green 1900 to 1919; with `side` 0 the picture is
            // blue throughout. The bands must not meet, so `side` has to stay below half the
            // width.
            image.setPixel(x, y, qRgb(255, 0, 0));
            image.setPixel(width - 1 - x, y, qRgb(0, 255, 0));
        }
    return QPixmap::fromImage(image);
}

// The background is painted dimmed, so its pixels no longer equal the colours of the bands, but
// the strongest channel still tells which band a pixel belongs to. A tie gives black, which
// matches no band.
QColor Dominant(const QColor& colour) {
    if (colour.red() > colour.blue() && colour.red() > colour.green()) return Qt::red;
    if (colour.green() > colour.blue() && colour.green() > colour.red()) return Qt::green;
    if (colour.blue() > colour.red() && colour.blue() > colour.green()) return Qt::blue;
    return Qt::black;
}

}  // namespace

void TestPlayerMainWindow::background() {
    auto window = NewWindow();
    // The decoded picture is put in place directly, so the checks concern the painting alone and
    // not the loading.
    window->queue_background = Bands(1920, 1080, 0);
    SetRecordText(g_game_arguments.queue_bg, "");
    const QImage image = Paint(*window);
    const QColor background("#04091C");
    QCOMPARE(QColor(image.pixel(5, 5)), background);                                   // title strip
    // The corner left of the tool menu.
    const int corner_x = image.width() - window->toolmenu->width() - 3;
    QCOMPARE(QColor(image.pixel(corner_x, image.height() - 3)), background);
    // No record name, no background, even with a decoded picture.
    const QRect area = Area(*window);
    QCOMPARE(QColor(image.pixel(area.left() + 2, area.bottom() - 2)), background);
    // The game has started: nothing of the queue is painted.
    SetRecordText(g_game_arguments.queue_bg, "cache/bg/1001.png");
    window->game_status = PLAYER_STATUS(2);
    QCOMPARE(QColor(Paint(*window).pixel(area.left() + 2, area.bottom() - 2)), background);
    window->game_status = PLAYER_STATUS(0);
    // The counter-check: the same pixel turns blue as soon as the status is back at 0. The plain
    // background just before therefore came from the status and not from a missing picture.
    QCOMPARE(Dominant(Paint(*window).pixel(area.left() + 2, area.bottom() - 2)), QColor(Qt::blue));
}

void TestPlayerMainWindow::backgroundSource_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("downloaded");
    QTest::addColumn<QColor>("colour");  // invalid: no picture
    QTest::addColumn<bool>("refused");
    // Each source has its own colour: blue is the file in the data folder, red the file outside it
    // and green the downloaded bytes. The pixel read in the test thus names the source that was
    // used.
    const int standard = zoru::APP_TYPE_DEFAULT;
    const int single = zoru::APP_TYPE_SINGLE_GAME;
    const QString file = "cache/bg/1001.png";
    QTest::newRow("standard: the data folder's file")
        << standard << file << true << QColor(Qt::blue) << false;
    QTest::newRow("standard: out of the data folder")
        << standard << "../outside.png" << false << QColor() << true;
    // Without a name there is no picture, even though downloaded bytes are at hand.
    QTest::newRow("standard: no name") << standard << "" << true << QColor() << false;
    QTest::newRow("single game: the downloaded picture")
        << single << file << true << QColor(Qt::green) << false;
    // The single-game edition prefers the download, but falls back to the file of that name in the
    // data folder.
    QTest::newRow("single game: nothing downloaded") << single << file << false << QColor(Qt::blue) << false;
}

// Where the queue background comes from, by edition; a name leading out of the data folder is
// refused even when a picture lies there.
void TestPlayerMainWindow::backgroundSource() {
    QFETCH(int, edition);
    QFETCH(QString, named);
    QFETCH(bool, downloaded);
    QFETCH(QColor, colour);
    QFETCH(bool, refused);
    const QString data = QString::fromStdString(zoru::GetDataPath());
    QVERIFY(QDir().mkpath(data + "/cache/bg"));
    // Both files are written for each row. The outside one is a real, decodable picture, so its
    // row can only come out empty through the refusal.
    for (const auto& [path, fill] :
         {std::pair{data + "/cache/bg/1001.png", Qt::blue}, std::pair{data + "/../outside.png", Qt::red}}) {
        // Lives for one round of the loop, so the file is closed and its content written out
        // before the background is loaded.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(Png(16, 9, fill));
    }
    zoru::app_type = edition;
    SetRecordText(g_game_arguments.queue_bg, qPrintable(named));
    // Set for each edition alike, so that the standard edition has to show that it ignores the
    // download.
    StartInfoThread::queue_bg = downloaded ? Png(16, 9, Qt::green).toStdString() : std::string();
    const int refusals = LogCount("拒绝数据目录外的文件：" + named);
    const QPixmap background = MainWindow::QueueBackground();
    // Put back ahead of the comparisons, because a failing QCOMPARE leaves the function at once.
    StartInfoThread::queue_bg.clear();
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    QCOMPARE(background.isNull(), !colour.isValid());
    // The pixel (8, 4) is the middle of the 16x9 picture, away from its edges.
    if (colour.isValid()) QCOMPARE(QColor(background.toImage().pixel(8, 4)), colour);
    QCOMPARE(LogCount("拒绝数据目录外的文件：" + named), refusals + (refused ? 1 : 0));
}

void TestPlayerMainWindow::backgroundCrop_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("side");  // width of the red and green bands
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::newRow("1920x1080 whole") << 1920 << 20 << QColor(Qt::red) << QColor(Qt::green);
    // At a height of 1080 a width of 1920 is kept, so 2560 loses (2560 - 1920) / 2 = 320 on either
    // side. Bands of exactly 320 vanish entirely and blue reaches both edges.
    QTest::newRow("2560x1080 loses 320 a side") << 2560 << 320 << QColor(Qt::blue) << QColor(Qt::blue);
    // Bands of 340 keep 340 - 320 = 20 pixels each, so the outer colours are back at the edges.
    // Together with the row above this pins the cut from both sides.
    QTest::newRow("2560x1080 keeps the rest") << 2560 << 340 << QColor(Qt::red) << QColor(Qt::green);
}

void TestPlayerMainWindow::backgroundCrop() {
    QFETCH(int, width);
    QFETCH(int, side);
    QFETCH(QColor, left);
    QFETCH(QColor, right);
    auto window = NewWindow();
    // Only has to be a non-empty name: without one the background is not painted, whatever picture
    // the window holds.
    SetRecordText(g_game_arguments.queue_bg, "cache/bg/1001.png");
    window->queue_background = Bands(width, 1080, side);
    const QImage image = Paint(*window);
    const QRect area = Area(*window);
    const int y = area.bottom() - 2;
    // One pixel inside the area, close enough to the edge to meet a band of which only 20 source
    // pixels are left.
    QCOMPARE(Dominant(image.pixel(area.left() + 1, y)), left);
    QCOMPARE(Dominant(image.pixel(area.right() - 1, y)), right);
    QCOMPARE(Dominant(image.pixel(area.center().x(), y)), QColor(Qt::blue));
    // Dimmed: far below the picture's own brightness.
    QVERIFY(QColor(image.pixel(area.center().x(), y)).blue() < 120);
}

void TestPlayerMainWindow::queueLogoOnce() {
    auto window = NewWindow();
    const QRect area = Area(*window);
    // The middle of the logo, which is 208x86. Across, it is the centre of the page area; down,
    // for a window 744 high, the top edge is (744 - 86) / 2 - 44 = 285, and 43 more gives row 328.
    const QPoint logo((area.width() - 208) / 2 + 104, (window->height() - 86) / 2 - 44 + 43);
    const QColor background("#04091C");
    // Counts the pixels that differ from the background along one row, 100 to either side of the
    // middle. That stays 4 pixels inside the logo's edges.
    auto logo_pixels = [&](const QImage& image) {
        int differing = 0;
        for (int x = logo.x() - 100; x < logo.x() + 100; ++x)
            if (QColor(image.pixel(x, logo.y())) != background) ++differing;
        return differing;
    };
    QVERIFY(logo_pixels(Paint(*window)) > 10);
    // A skin file that appears later is not used until the next start.
    QVERIFY(QImage::fromData(Png(208, 86, Qt::magenta)).save("cache\\skin\\player_bk_logo.png", "PNG"));
    const QImage image = Paint(*window);
    // A bright colour the built-in logo is not expected to show at its centre: if the new file
    // were read, this pixel would be magenta.
    QVERIFY(image.pixel(logo) != QColor(Qt::magenta).rgb());
    QVERIFY(logo_pixels(image) > 10);
    // Not while a queue runs, nor in the single-game edition.
    window->queue_phase = 1;
    QCOMPARE(logo_pixels(Paint(*window)), 0);
    window->queue_phase = 0;
    // Changed after construction, so the painting has to look at the edition each time. init()
    // sets it back for the next test.
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    QCOMPARE(logo_pixels(Paint(*window)), 0);
}

void TestPlayerMainWindow::titleTip() {
    auto window = NewWindow();
    const QColor background("#04091C");
    // Counts differing pixels in a block of the title strip, rows 12 to 29, between the two given
    // columns.
    auto strip = [&](const QImage& image, int from, int to) {
        int differing = 0;
        for (int x = from; x < to; ++x)
            for (int y = 12; y < 30; ++y)
                if (QColor(image.pixel(x, y)) != background) ++differing;
        return differing;
    };
    const int middle = Area(*window).width() / 2;
    // Logo, dot and name only: the middle of the strip stays empty.
    QCOMPARE(strip(Paint(*window), middle - 60, middle + 60), 0);
    // Something is drawn further left, so the empty middle does not merely come from a strip that
    // was not painted at all.
    QVERIFY(strip(Paint(*window), 89, 160) > 0);
    // No call announces the new text: the next paint has to read it from the field.
    window->title_tips = "剩余时长不足";
    QVERIFY(strip(Paint(*window), middle - 60, middle + 60) > 20);
}

void TestPlayerMainWindow::splash_data() {
    QTest::addColumn<QString>("start_pic");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("label");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("picture");
    QTest::newRow("none") << "" << 0 << false << false << false;
    QTest::newRow("phase 0") << "cache/start/1001.png" << 0 << true << true << true;
    // While a queue runs the label is made and gets its picture, but stays hidden.
    QTest::newRow("queueing") << "cache/start/1001.png" << 1 << true << false << true;
    QTest::newRow("missing") << "cache/start/none.png" << 0 << true << true << false;
    // Names are taken as paths in the data folder only. A URL is not fetched, and since it
    // contains no "..", it does not count as a refusal either.
    QTest::newRow("a URL") << "https://img.nubilo.example/1001.png" << 0 << true << true << false;
    // The file exists and is a picture, so the empty label comes from refusing the path.
    QTest::newRow("out of the data folder") << "../outside.png" << 0 << true << true << false;
    QTest::newRow("absolute outside") << "/tmp/../etc/hostname" << 0 << true << true << false;
    // Opened only as a regular file: a FIFO is not waited on, a link not followed.
    QTest::newRow("a FIFO") << "cache/start/fifo.png" << 0 << true << true << false;
    QTest::newRow("a link to the picture") << "cache/start/link.png" << 0 << true << true << false;
}

void TestPlayerMainWindow::splash() {
    QFETCH(QString, start_pic);
    QFETCH(int, phase);
    QFETCH(bool, label);
    QFETCH(bool, visible);
    QFETCH(bool, picture);
    const QString data = nubilo::test::DataDir();
    QVERIFY(QDir(data).mkpath("cache/start"));
    QVERIFY(QImage::fromData(Png(64, 36)).save(data + "/cache/start/1001.png", "PNG"));
    QVERIFY(QImage::fromData(Png(64, 36)).save(data + "/../outside.png", "PNG"));
    // mkfifo() and link() both fail when the name already exists, and each row runs this again, so
    // what the previous row made is removed first.
    QFile::remove(data + "/cache/start/fifo.png");
    // Nothing ever writes to this FIFO. Opening it for reading in the usual way would block, and
    // the test would hang rather than fail.
    QCOMPARE(::mkfifo(QFile::encodeName(data + "/cache/start/fifo.png").constData(), 0600), 0);
    QFile::remove(data + "/cache/start/link.png");
    QVERIFY(QFile::link(data + "/cache/start/1001.png", data + "/cache/start/link.png"));
    zoru::SetRecordText(g_game_arguments.start_pic, start_pic.toStdString());
    auto window = NewWindow();
    window->queue_phase = phase;
    const int refused = LogCount("拒绝数据目录外的文件");
    window->LoadSplashScreen();
    QCOMPARE(window->splash_label != nullptr, label);
    // Each name with ".." in it has to be logged as refused exactly once; a missing file, a URL, a
    // FIFO or a link is not reported under this message.
    QCOMPARE(LogCount("拒绝数据目录外的文件") - refused, start_pic.contains("..") ? 1 : 0);
    if (!label) {
        QVERIFY(LogCount("未配置游戏启动图信息") > 0);
        // Without a configured picture there is no label, so the checks below would go through a
        // null pointer.
        return;
    }
    QCOMPARE(!window->splash_label->isHidden(), visible);
    QCOMPARE(!window->splash_label->pixmap().isNull(), picture);
    QVERIFY(window->splash_label->hasScaledContents());
    // One pixel is left free at the left, right and bottom edge and 41 at the top: 41 + (744 - 42)
    // = 743, one short of the height.
    QCOMPARE(window->splash_label->geometry(), QRect(1, 41, window->width() - 2, window->height() - 42));
    // Painting keeps it over the page area.
    Paint(*window);
    QCOMPARE(window->splash_label->geometry(), Area(*window));
}

void TestPlayerMainWindow::relayProxy() {
    // Written before the hooks are installed, so the values are there whenever the hooks read
    // them.
    zoru::SetPrivateIniStr("relay_proxy/host", "127.0.0.9");
    zoru::SetPrivateIniStr("relay_proxy/user", "tester");
    zoru::SetPrivateIniStr("relay_proxy/password", "secret1234");
    InstallPlayerHooks();
    const WebShellHooks& hooks = GetWebShellHooks();
    QVERIFY(hooks.enable_relay_proxy);
    // Nothing in the player switches the relay off again.
    QVERIFY(!hooks.disable_relay_proxy);
    QVERIFY(hooks.relay_proxy);
    QCOMPARE(hooks.relay_proxy().host, "127.0.0.9");
    QCOMPARE(hooks.relay_proxy().user, "tester");
    QCOMPARE(hooks.relay_proxy().password, "secret1234");
    // The hook acts on the proxy of the whole application, which is read back below instead of any
    // value of the player.
    hooks.enable_relay_proxy();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), "127.0.0.9");
    // This test writes no port, so 1081 is what has to come out without one.
    QCOMPARE(proxy.port(), quint16(1081));
    QVERIFY(LogCount("中转站已启用") > 0);
    // The proxy applies to the whole process. Left in place, it would also catch the requests of
    // later tests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void TestPlayerMainWindow::destructorMarksQuitting() {
    // The window is not told about the service and finds it by itself, so the service must exist
    // before the window is destroyed and outlive it.
    auto service = std::make_unique<Service>();
    QVERIFY(!service->IsQuitting());
    const int before = LogCount("quitting错误！");
    // The window dies within this statement, so the state below is what its destructor left.
    NewWindow().reset();
    QVERIFY(service->IsQuitting());
    QCOMPARE(LogCount("quitting错误！"), before + 1);
    QVERIFY(LogCount("~MainWindow()") > 0);
    // A service already quitting is left as it is, without the warning.
    NewWindow().reset();
    QCOMPARE(LogCount("quitting错误！"), before + 1);
}

// The global names the window only while it lives; an older window going leaves a newer one named.
void TestPlayerMainWindow::globalClearedWithWindow() {
    auto service = std::make_unique<Service>();
    auto first = NewWindow();
    QCOMPARE(g_main_window, first.get());
    first.reset();
    // In a full run shown_ is still alive here. The global must become null all the same and not
    // return to an earlier window.
    QVERIFY(!g_main_window);
    auto older = NewWindow();
    // A new window takes the global over even while an older one lives. The older one's destructor
    // may therefore clear it only if it still names that window.
    auto newer = NewWindow();
    older.reset();
    QCOMPARE(g_main_window, newer.get());
    newer.reset();
    QVERIFY(!g_main_window);
}

void TestPlayerMainWindow::windowHooks() {
    InstallMainWindowHooks();
    const PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(!HasMainWindow());
    // The hook makes the window and the matching hook destroys it further down, so this test must
    // not hold it in a smart pointer.
    QVERIFY(hooks.create_main_window(0));
    QVERIFY(HasMainWindow());
    QCOMPARE(hooks.main_window(), static_cast<QWidget*>(g_main_window));
    QCOMPARE(hooks.cloud_platform(), 0);
    // The game page and the frame display come with the first show, and this window is never
    // shown, so both are expected to be null.
    QVERIFY(!hooks.game_page_host());
    QVERIFY(!hooks.frame_info());
    QVERIFY(!g_main_window->guest_user_saved);
    hooks.set_guest();
    // The panels ask whether a queue runs.
    QVERIFY(!hooks.is_game_queuing());
    // Any phase other than 0 stands for a running queue; 2 is tried here, while the paint tests
    // use 1.
    g_main_window->queue_phase = 2;
    QVERIFY(hooks.is_game_queuing());
    g_main_window->queue_phase = 0;
    QVERIFY(g_main_window->guest_user_saved);
    // Operations whose handlers come later are left unset, so their callers only log.
    QVERIFY(hooks.show_wiki);
    QVERIFY(hooks.switch_full_screen && hooks.set_toast_label_style && hooks.full_screen_requested &&
            hooks.hide_buy_button);
    QList<std::pair<bool, bool>> quits;
    // The recorder receives the two flags in place of a real quit, which would end the test run.
    MainWindow::quit_recorder = [&](bool prompt, bool restart) { quits.append({prompt, restart}); };
    hooks.request_quit(true, false);
    // The recorder holds a reference to the local list, so it has to go before the function
    // returns. Otherwise a later quit would write into a list that no longer exists.
    MainWindow::quit_recorder = nullptr;
    // The extra parentheses keep the commas of the type and the braces from splitting the macro's
    // arguments.
    QCOMPARE(quits, (QList<std::pair<bool, bool>>{{true, false}}));
    hooks.destroy_main_window();
    QVERIFY(!HasMainWindow());
    // The table of hooks is global. An empty one makes sure that no later test reaches the main
    // window through it by accident.
    GetPlayerWindowHooks() = PlayerWindowHooks();
}

// The settings button opens the one settings panel on the picture page, as a window of its own.
void TestPlayerMainWindow::settingsButton() {
    auto window = NewWindow();
    // The panel is a window of its own but still a child object of the main window, so the search
    // finds it. Exactly one is expected: the button must not make another.
    const QList<SettingsWidget*> panels = window->findChildren<SettingsWidget*>();
    QCOMPARE(panels.size(), 1);
    SettingsWidget* panel = panels.first();
    QVERIFY(panel->isHidden());
    QVERIFY(panel->isWindow());
    Child<QPushButton>(window.get(), "pushButton_settings")->click();
    QVERIFY(panel->isVisible());
    // The panel opens over the middle of the main window. That window is hidden, but its geometry
    // is valid from the resize in NewWindow().
    QCOMPARE(panel->geometry().center(), window->geometry().center());
    QCOMPARE(panel->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(), QString("page_hd"));
    QCOMPARE(window->GetVolume(), panel->GetVolume());
    // Closing only hides the panel, so the same one can be opened again.
    panel->findChild<QPushButton*>("pushButton_close")->click();
    QVERIFY(panel->isHidden());
}

// The away-from-keyboard box opens the panel on its page; the panel sets the box back, and more
// play time offers the start button again when the session has the mode.
void TestPlayerMainWindow::afkBox() {
    // Has to be set before the window is built, because construction also applies the saved
    // setting to it.
    g_game_arguments.afk_mode = true;
    auto window = NewWindow();
    SettingsWidget* panel = window->findChild<SettingsWidget*>();
    QVERIFY(panel);
    auto* box = Child<QCheckBox>(window.get(), "checkBox_afk");
    box->click();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry().center(), window->geometry().center());
    QCOMPARE(panel->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName(), QString("page_afk"));
    QVERIFY(!box->isChecked());  // the mode does not run
    // The panel reports through the host hooks and has no pointer to the box, so this checks the
    // way back from the panel to the main window.
    GetPanelHost().update_afk_ui(true);
    QVERIFY(box->isChecked());
    auto* start = panel->findChild<QPushButton*>("pushButton_afk_ok");
    // Starts from a disabled button, so that only IncreaseGameDuration() can be what enables it.
    panel->EnableAfkStartButton(false);
    // The times are in seconds: 3000 + 500 = 3500 stays below the hour of 3600, and 200 more gives
    // 3700, which is above it.
    window->game_duration = 3000;
    window->IncreaseGameDuration(500);
    QVERIFY(!start->isEnabled());  // the panel asks for more than an hour
    window->IncreaseGameDuration(200);
    QVERIFY(start->isEnabled());
    panel->hide();
    g_game_arguments.afk_mode = false;
}

// RecordingPage and the test class declare Q_OBJECT in this source file and not in a header, so
// their generated code has to be included at the end, after both are defined.
NUBILO_TEST_MAIN(TestPlayerMainWindow)
#include "tst_player_mainwindow.moc"
