// The in-game tool menu over the recording panel host: the buttons each platform shows, each
// button's request and the statistics the service receives (the stand-in on the test port), the
// novice label and its dot with the main INI read back, muting from outside; the collapsed handle;
// the hover slider.
#include <QCheckBox>
#include <QHoverEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "config.h"
#include "defaultoperatinginstruction.h"
#include "fake_panel_host.h"
#include "isolation.h"
#include "minor.h"
#include "minor_toolmenu.h"
#include "myslider.h"
#include "routes.h"
#include "service_standin.h"

using namespace nubilo::test;

namespace {

constexpr const char* kSession = "5f0c8a4e-1111-4222-8333-944455556666";

using ToolSignal = void (minor_toolmenu::*)(ToolMenuSignalType, bool);
constexpr ToolSignal kSignal = qOverload<ToolMenuSignalType, bool>(&minor_toolmenu::signal);

void SetWikiCode(FakePanelHost& host, const char* code) {
    zoru::SetRecordText(host.record.novice_wiki_code, code);
}

QVariant NoviceValue(int game_id) {
    QSettings ini(QString::fromStdString(zoru::GetConfigFilePath()), QSettings::IniFormat);
    return ini.value(QString("Novice/%1").arg(game_id));
}

// The events the service received, by event type, each without its time.
std::multimap<QString, QJsonObject> ReceivedStats(const nubilo::test::ServiceStandIn& standin) {
    std::multimap<QString, QJsonObject> events;
    for (const auto& request : standin->Requests(nubilo::standin::kStatPath)) {
        for (const QJsonValue& value : QJsonDocument::fromJson(request.body).object().value("data").toArray()) {
            QJsonObject event = value.toObject();
            event.remove("optime");
            events.emplace(event.value("eventtype").toString(), event);
        }
    }
    return events;
}

}  // namespace

class TestToolMenu : public QObject {
    Q_OBJECT

private slots:
    // First: the stripe is process-wide and starts with the first row of the process.
    void keyRows();
    void stripeRunsOn();
    void initTestCase();
    void cleanupTestCase();
    void init();
    void buttonsByPlatform_data();
    void buttonsByPlatform();
    void buttonRequests();
    void noviceLabel_data();
    void noviceLabel();
    void noviceDot();
    void muteFromOutside();
    void handle();
    void hoverSlider();

private:
    ServiceStandIn standin_;
};

namespace {

QList<QLabel*> RowLabels(DefaultOperatingInstruction& panel) {
    return panel.findChild<QWidget*>("scrollAreaWidgetContents")->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

bool Striped(const QLabel* label) {
    return label->styleSheet() == "background: rgb(26, 30, 45);border: rgb(26, 30, 45);";
}

}  // namespace

// Rows of two labels, one under the other; the taller label sets the row's height; every other
// row is striped; the key's colour comes from the row, an unknown colour name fails nothing.
void TestToolMenu::keyRows() {
    QWidget window;
    DefaultOperatingInstruction panel(&window);
    QVERIFY(panel.isWindow());
    QVERIFY(panel.isHidden());
    QCOMPARE(panel.size(), QSize(250, 709));
    QCOMPARE(panel.height_, 0);
    QVERIFY(!panel.filled);
    panel.ReadKeyInstructionInfo({{"W", "", "前进"}, {"Shift", "#FF4545", "冲刺"}, {"空格", "no-such-colour", "跳跃"}});
    QList<QLabel*> labels = RowLabels(panel);
    QCOMPARE(labels.size(), 6);
    int top = 0;
    for (int row = 0; row < 3; ++row) {
        QLabel* key = labels[2 * row];
        QLabel* value = labels[2 * row + 1];
        QCOMPARE(key->pos(), QPoint(0, top));
        QCOMPARE(value->pos(), QPoint(125, top));
        QCOMPARE(key->width(), 125);
        QCOMPARE(key->height(), value->height());
        QCOMPARE(Striped(key), row != 1);
        QCOMPARE(Striped(value), row != 1);
        top += key->height();
    }
    QCOMPARE(panel.height_, top);
    QCOMPARE(labels[0]->text(), QString("W"));
    QCOMPARE(labels[1]->text(), QString("前进"));
    QCOMPARE(labels[0]->palette().color(QPalette::WindowText), QColor(247, 251, 255, 204));
    QCOMPARE(labels[1]->palette().color(QPalette::WindowText), QColor(208, 229, 255, 128));
    QCOMPARE(labels[2]->palette().color(QPalette::WindowText), QColor("#FF4545"));
    QCOMPARE(labels[3]->palette().color(QPalette::WindowText), QColor(208, 229, 255, 128));

    // A value that wraps makes its row as high as the value label, key included.
    const int before = panel.height_;
    panel.AddOperatingInstruction({"E", "", "与身边的人物交谈、拾取地上的物品、打开宝箱或者进入载具，长按可以连续拾取"});
    labels = RowLabels(panel);
    QLabel* key = labels[6];
    QLabel* value = labels[7];
    QVERIFY(value->height() > labels[0]->height());
    QCOMPARE(key->height(), value->height());
    QCOMPARE(panel.height_, before + value->height());
    QVERIFY(!Striped(key));

    // Rows beyond the visible area make the content taller, so it scrolls.
    QWidget* contents = panel.findChild<QWidget*>("scrollAreaWidgetContents");
    for (int i = 0; i < 20; ++i) panel.AddOperatingInstruction({"K", "", "一行"});
    QVERIFY(panel.height_ > 617);
    QCOMPARE(contents->minimumHeight(), panel.height_);
}

// The stripe goes on where the last panel left it; the close button hides the panel.
void TestToolMenu::stripeRunsOn() {
    QWidget window;
    DefaultOperatingInstruction panel(&window);
    // The first test ended with 24 rows: the next one is striped again.
    panel.AddOperatingInstruction({"A", "", "一"});
    panel.AddOperatingInstruction({"B", "", "二"});
    const QList<QLabel*> labels = RowLabels(panel);
    QVERIFY(Striped(labels[0]));
    QVERIFY(!Striped(labels[2]));
    panel.show();
    QSignalSpy closed(&panel, &DefaultOperatingInstruction::signal);
    panel.findChild<QPushButton*>("pushButton")->click();
    QVERIFY(panel.isHidden());
    QCOMPARE(closed.size(), 1);
}

void TestToolMenu::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestToolMenu::cleanupTestCase() {
    standin_.Stop();
}

void TestToolMenu::init() {
    standin_->ClearRequests();
}

void TestToolMenu::buttonsByPlatform_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<QStringList>("shown");
    const QStringList own{"pushButton", "label_novice", "pushButton_max", "pushButton_feedback", "pushButton_quit"};
    QTest::newRow("own game page") << 0 << own;
    QTest::newRow("Haima") << 1
                           << own + QStringList{"pushButton_back", "pushButton_rotate", "pushButton_keymap",
                                                "pushButton_mouse", "checkBox_mute"};
    QTest::newRow("VR") << 2
                        << own + QStringList{"pushButton_back", "pushButton_rotate", "pushButton_keymap",
                                             "pushButton_mouse", "checkBox_mute"};
}

void TestToolMenu::buttonsByPlatform() {
    QFETCH(int, platform);
    QFETCH(QStringList, shown);
    FakePanelHost host;
    host.cloud_platform = platform;
    SetWikiCode(host, "wk-1");
    minor_toolmenu menu(host.window.get());
    QStringList visible;
    for (QWidget* child : menu.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden() && !child->objectName().isEmpty()) visible << child->objectName();
    visible.sort();
    shown.sort();
    QCOMPARE(visible, shown);
    QCOMPARE(menu.size(), QSize(70, 771));
    QVERIFY(menu.testAttribute(Qt::WA_AlwaysShowToolTips));
    QVERIFY(!menu.isWindow());
}

// Each control emits its request first; five of them then report the click, with the session's
// game and session id.
void TestToolMenu::buttonRequests() {
    FakePanelHost host;
    host.cloud_platform = 1;
    host.record.game_id = 1001;
    zoru::SetRecordText(host.record.session_id, kSession);
    minor_toolmenu menu(host.window.get());
    QSignalSpy spy(&menu, kSignal);
    struct Case {
        const char* control;
        ToolMenuSignalType type;
        bool flag;
    };
    const Case cases[] = {
        {"pushButton", ToolMenuSignalType::Collapse, false},
        {"pushButton_keymap", ToolMenuSignalType::KeySettings, false},
        {"pushButton_mouse", ToolMenuSignalType::MouseLock, false},
        {"pushButton_max", ToolMenuSignalType::FullScreen, false},
        {"pushButton_feedback", ToolMenuSignalType::UpdateFeedback, false},
        {"pushButton_quit", ToolMenuSignalType::Quit, false},
        {"pushButton_back", ToolMenuSignalType::Back, false},
        {"checkBox_mute", ToolMenuSignalType::Mute, true},
        {"pushButton_gamepad", ToolMenuSignalType::Gamepad, false},
        {"pushButton_rotate", ToolMenuSignalType::Rotate, false},
        {"checkBox_mute", ToolMenuSignalType::Mute, false},
    };
    // The feedback button is checkable nowhere, but its slot takes the checked state: the flag
    // stays false even for a checked button.
    menu.findChild<QPushButton*>("pushButton_feedback")->setCheckable(true);
    for (const Case& c : cases) {
        spy.clear();
        menu.findChild<QAbstractButton*>(c.control)->click();
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().at(0).value<ToolMenuSignalType>(), c.type);
        QCOMPARE(spy.first().at(1).toBool(), c.flag);
    }
    QVERIFY(standin_->WaitForRequestsInLoop(6, 20000, nubilo::standin::kStatPath));
    Idle(200);
    const auto events = ReceivedStats(standin_);
    const std::map<QString, QString> expected{
        {"game_21", "点击 云游戏运行页面-导航栏-全屏显示"}, {"game_22", "点击 云游戏运行页面-导航栏-手柄设置"},
        {"game_23", "点击 云游戏运行页面-导航栏-鼠标锁定"}, {"game_24", "点击 云游戏运行页面-导航栏-一键静音"},
        {"game_25", "点击 云游戏运行页面-导航栏-更新提醒"}};
    QCOMPARE(events.size(), size_t(6));
    for (const auto& [type, action] : expected) {
        QCOMPARE(events.count(type), size_t(type == "game_24" ? 2 : 1));
        const QJsonObject sent{{"eventtype", type},
                               {"rese8", action},
                               {"pageName", "云游戏运行页面"},
                               {"gameId", "1001"},
                               {"rese1", kSession}};
        QCOMPARE(events.find(type)->second, sent);
    }
}

void TestToolMenu::noviceLabel_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("value");  // the wiki page's query value it opens
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("null") << "null" << false << "";
    QTest::newRow("undefined") << "undefined" << false << "";
    QTest::newRow("begins with null") << "nullx" << true << "nullx";
    QTest::newRow("other case") << "Null" << true << "Null";
    QTest::newRow("a code") << "xs-1001" << true << "xs-1001";
    // One value of the query, whatever it holds.
    QTest::newRow("query delimiters") << "a&b=c#d" << true << "a%26b%3Dc%23d";
    QTest::newRow("plus, slash, percent, non-ASCII")
        << QString::fromUtf8("x+y/%z 帮") << true << "x%2By%2F%25z%20%E5%B8%AE";
}

void TestToolMenu::noviceLabel() {
    QFETCH(QString, code);
    QFETCH(bool, shown);
    QFETCH(QString, value);
    FakePanelHost host;
    host.record.game_id = 77;
    SetWikiCode(host, code.toUtf8().constData());
    minor_toolmenu menu(host.window.get());
    auto* label = menu.findChild<QLabel*>("label_novice");
    QCOMPARE(!label->isHidden(), shown);
    QCOMPARE(menu.novice_dot() != nullptr, shown);
    // A press on a hidden label's menu opens nothing and stores nothing.
    QTest::mouseClick(label, Qt::LeftButton);
    const QStringList opened = host.Take();
    QCOMPARE(opened.size(), shown ? 1 : 0);
    if (shown) {
        const QString url = zoru::AdjustUrlCopy("../../../../MacOS/webui/index.html#/wiki?wikiCode=" + value);
        QCOMPARE(opened.first(), QString("ShowWiki2(%1,940,700,Wiki中心)").arg(url));
    }
    QCOMPARE(NoviceValue(77).isValid(), shown);
    QSettings(QString::fromStdString(zoru::GetConfigFilePath()), QSettings::IniFormat).remove("Novice");
}

void TestToolMenu::noviceDot() {
    FakePanelHost host;
    host.record.game_id = 123;
    SetWikiCode(host, "xs-123");
    QVERIFY(!NoviceValue(123).isValid());
    {
        minor_toolmenu menu(host.window.get());
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        auto* label = menu.findChild<QLabel*>("label_novice");
        QLabel* dot = menu.novice_dot();
        QVERIFY(dot);
        QCOMPARE(dot->parentWidget(), label);
        QCOMPARE(dot->geometry(), QRect(56, 7, 7, 7));
        QVERIFY(dot->styleSheet().contains("pointico.png"));

        QTest::mouseClick(label, Qt::RightButton);
        QTest::mouseClick(menu.findChild<QPushButton*>("pushButton_quit"), Qt::RightButton);
        QVERIFY(host.Take().isEmpty());
        QVERIFY(!NoviceValue(123).isValid());
        menu.show();
        QVERIFY(dot->isVisible());

        QTest::mouseClick(label, Qt::LeftButton);
        const QString url =
            zoru::AdjustUrlCopy("../../../../MacOS/webui/index.html#/wiki?wikiCode=xs-123");
        QCOMPARE(host.Take(), QStringList{QString("ShowWiki2(%1,940,700,Wiki中心)").arg(url)});
        QCOMPARE(NoviceValue(123).toInt(), 1);
        QVERIFY(dot->isHidden());
        QCOMPARE(menu.novice_dot(), dot);
        // A second click closes the closed dot again and opens the wiki again.
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(host.Take().size(), 1);
    }
    // A later session of the same game starts without the dot; another game still has one.
    QVERIFY(!minor_toolmenu(host.window.get()).novice_dot());
    host.record.game_id = 124;
    QVERIFY(minor_toolmenu(host.window.get()).novice_dot());
}

void TestToolMenu::muteFromOutside() {
    FakePanelHost host;
    host.record.game_id = 1002;
    minor_toolmenu menu(host.window.get());
    QSignalSpy spy(&menu, kSignal);
    QVERIFY(!menu.IsVolumeMuted());
    menu.SetVolumeMuted(false);
    menu.SetVolumeMuted(true);
    menu.SetVolumeMuted(true);
    QVERIFY(menu.IsVolumeMuted());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).value<ToolMenuSignalType>(), ToolMenuSignalType::Mute);
    QCOMPARE(spy.first().at(1).toBool(), true);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kStatPath));
    Idle(300);
    const auto events = ReceivedStats(standin_);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events.begin()->first, QString("game_24"));
    QCOMPARE(events.begin()->second.value("gameId").toString(), QString("1002"));
}

// The handle swallows keys, so they never reach the window behind it; its button hides it and
// asks once for the menu.
void TestToolMenu::handle() {
    struct KeyCounter : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent*) override { ++keys; }
    } window;
    Minor minor(&window);
    QCOMPARE(minor.size(), QSize(26, 701));
    QCOMPARE(minor.palette().color(QPalette::Window), QColor("#04091C"));
    QVERIFY(minor.autoFillBackground());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&minor, Qt::Key_A);
    QTest::keyClick(&minor, Qt::Key_Return);
    QCOMPARE(window.keys, 0);
    QTest::keyClick(&window, Qt::Key_A);
    QCOMPARE(window.keys, 1);

    QSignalSpy asked(&minor, &Minor::signal);
    QTest::mouseClick(minor.findChild<QPushButton*>("pushButton"), Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QVERIFY(minor.isHidden());
}

// The handle grows while the pointer is over the slider and shrinks when it leaves.
void TestToolMenu::hoverSlider() {
    MySlider slider;
    QCOMPARE(QMetaType::fromType<MySlider*>().name(), QByteArray("MySlider*"));
    QVERIFY(slider.styleSheet().isEmpty());
    QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
    QCoreApplication::sendEvent(&slider, &enter);
    QVERIFY(slider.styleSheet().contains("width:13;border-radius:6;"));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(5, 5));
    QCoreApplication::sendEvent(&slider, &leave);
    QVERIFY(slider.styleSheet().contains("width:11;border-radius:5;margin: -4 -4;"));
    QEvent other(QEvent::FocusAboutToChange);
    QCoreApplication::sendEvent(&slider, &other);
    QVERIFY(slider.styleSheet().contains("width:11;"));
}

NUBILO_TEST_MAIN(TestToolMenu)
#include "tst_toolmenu.moc"
