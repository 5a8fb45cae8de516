// The settings panel's version check, update and repair over the recording panel host, against the
// stand-in on the test ports: the offered package against the installed version, gray level and
// checksum; the package of each edition; the release notes' address; "update now" ending the
// session; the repair program started by its path with its argument, or only logged when missing.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "config.h"
#include "fake_panel_host.h"
#include "isolation.h"
#include "log_lines.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service_standin.h"
#include "settingswidget.h"
#include "toolparam.h"

using namespace nubilo::test;
using nubilo::standin::Envelope;
using nubilo::standin::kChannelPackagePath;
using nubilo::standin::kUpgradePath;
using nubilo::standin::Reply;

Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace {

template <typename T = QWidget>
T* Child(QWidget& panel, const char* name) {
    T* child = panel.findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return child;
}

// A version answer with the given fields of "resultData".
Reply Offer(const QJsonObject& fields, const QString& code = "000000") {
    return Envelope(fields, code);
}

// The about page's stack settles once the check button is disabled by the answer.
int CheckVersion(SettingsWidget& panel) {
    auto* check = Child<QPushButton>(panel, "pushButton_check_version");
    check->click();
    if (!WaitUntil([check] { return !check->isEnabled(); }, 20000)) return -1;
    return Child<QStackedWidget>(panel, "stackedWidget_aboutus")->currentIndex();
}

void Screenshot(QWidget& widget, const char* name) {
    const QString dir = qEnvironmentVariable("NUBILO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) widget.grab().save(dir + "/" + name + ".png");
}

}  // namespace

class TestSettingsUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void versionAnswer_data();
    void versionAnswer();
    void packageType_data();
    void packageType();
    void checkFailed();
    void releaseNotes_data();
    void releaseNotes();
    void updateOfferShown();
    void updateNow();
    void repair_data();
    void repair();
    void repairMissing();

private:
    ServiceStandIn standin_;
};

void TestSettingsUpdate::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestSettingsUpdate::cleanupTestCase() {
    standin_.Stop();
}

void TestSettingsUpdate::init() {
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    zoru::repair_program_override.clear();
    standin_->ClearScripts();
    standin_->ClearRequests();
    zoru::SetPrivateIniStr("version", "1.7.0.0");
    zoru::SetPrivateIniInt("update_gray", 0);
    zoru::SetPrivateIniStr("update_md5", "");
}

void TestSettingsUpdate::versionAnswer_data() {
    QTest::addColumn<int>("stored_gray");
    QTest::addColumn<QString>("stored_md5");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("offered");
    const QString url = "https://dl.nubilo.example/player.pkg";
    const QJsonObject same{
        {"url", url}, {"versionCode", "1.7.0.0"}, {"gray", 0}, {"md5", ""}, {"wikiCode", "019-5"}};
    const auto with = [&same](const char* key, const QJsonValue& value) {
        QJsonObject fields = same;
        fields[key] = value;
        return fields;
    };
    QTest::newRow("newer version") << 0 << "" << Offer(with("versionCode", "1.8.0.0")) << 2 << "1.8.0.0";
    QTest::newRow("older version") << 0 << "" << Offer(with("versionCode", "1.6.9.9")) << 1 << "";
    QTest::newRow("higher gray") << 0 << "" << Offer(with("gray", 1)) << 2 << "1.7.0.0";
    QTest::newRow("gray already stored") << 1 << "" << Offer(with("gray", 1)) << 1 << "";
    QTest::newRow("other checksum") << 0 << "" << Offer(with("md5", "9e107d9d372bb682")) << 2 << "1.7.0.0";
    QTest::newRow("checksum stored") << 0 << "9e107d9d372bb682" << Offer(with("md5", "9e107d9d372bb682")) << 1
                                     << "";
    QTest::newRow("empty checksum, none stored") << 0 << "" << Offer(same) << 1 << "";
    QTest::newRow("nothing new, no wiki code") << 0 << "" << Offer(with("wikiCode", "")) << 0 << "";
    QTest::newRow("wiki code null") << 0 << "" << Offer(with("wikiCode", "null")) << 0 << "";
    QTest::newRow("other code with wiki code")
        << 0 << "" << Offer(with("versionCode", "1.8.0.0"), "100001") << 1 << "";
    QTest::newRow("no url") << 0 << "" << Offer(with("url", "null")) << 1 << "";
    Reply garbled;
    garbled.body = "<html>";
    QTest::newRow("unreadable") << 0 << "" << garbled << 0 << "";
    Reply wrong_kind;
    wrong_kind.body = R"({"returnCode":"000000","resultData":"1.8.0.0"})";
    QTest::newRow("result data not an object") << 0 << "" << wrong_kind << 0 << "";
}

// An offer (newer version, higher gray level, other checksum) shows page 2 with its version; an
// answer without one shows page 1 when it names release notes; the check is made once.
void TestSettingsUpdate::versionAnswer() {
    QFETCH(int, stored_gray);
    QFETCH(QString, stored_md5);
    QFETCH(Reply, reply);
    QFETCH(int, page);
    QFETCH(QString, offered);
    zoru::SetPrivateIniInt("update_gray", stored_gray);
    zoru::SetPrivateIniStr("update_md5", stored_md5.toStdString());
    standin_->Script(kUpgradePath, reply);
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    QCOMPARE(Child<QStackedWidget>(panel, "stackedWidget_aboutus")->currentIndex(), 0);
    QCOMPARE(CheckVersion(panel), page);
    if (page == 2) QCOMPARE(Child<QLabel>(panel, "label_aboutus_version_update")->text(), offered);
    QCOMPARE(standin_->Requests(kUpgradePath).size(), 1);
    QVERIFY(host.Take().isEmpty());
}

void TestSettingsUpdate::packageType_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("default edition") << int(zoru::APP_TYPE_DEFAULT) << QByteArray(R"({"packageType":1})");
    QTest::newRow("standard edition") << int(zoru::APP_TYPE_STANDARD) << QByteArray(R"({"packageType":1})");
    QTest::newRow("net-cafe edition") << int(zoru::APP_TYPE_NET_CAFE) << QByteArray(R"({"packageType":5})");
    QTest::newRow("single-game edition")
        << int(zoru::APP_TYPE_SINGLE_GAME) << QByteArray(R"({"packageType":3})");
}

// Each edition asks for its own package; the stand-in's answer has nothing new and names notes.
void TestSettingsUpdate::packageType() {
    QFETCH(int, edition);
    QFETCH(QByteArray, body);
    zoru::app_type = edition;
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    QCOMPARE(CheckVersion(panel), 1);
    const auto requests = standin_->Requests(kUpgradePath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].body, body);
}

// A failed request disables the button and leaves the page; nothing is shown.
void TestSettingsUpdate::checkFailed() {
    Reply failed;
    failed.status = 502;
    standin_->Script(kUpgradePath, failed, -1);
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    MsgBoxAnswers answers;
    QCOMPARE(CheckVersion(panel), 0);
    QVERIFY(answers.seen.isEmpty());
    QVERIFY(host.Take().isEmpty());
}

void TestSettingsUpdate::releaseNotes_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("url");
    QTest::newRow("default edition") << int(zoru::APP_TYPE_DEFAULT) << "019-5"
                                     << "../../../../MacOS/webui/index.html#/wiki?wikiCode=019-5";
    QTest::newRow("single-game edition")
        << int(zoru::APP_TYPE_SINGLE_GAME) << "019-5"
        << "../../../../MacOS/webui/singlegame/index.html#/wiki?wikiCode=019-5";
    QTest::newRow("code with separators") << int(zoru::APP_TYPE_DEFAULT) << "a&b#c"
                                          << "../../../../MacOS/webui/index.html#/wiki?wikiCode=a%26b%23c";
    QTest::newRow("code nullptr") << int(zoru::APP_TYPE_DEFAULT) << "nullptr"
                                  << "";
}

// The notes open in the help centre's window over the main window, the code in its query.
void TestSettingsUpdate::releaseNotes() {
    QFETCH(int, edition);
    QFETCH(QString, code);
    QFETCH(QString, url);
    zoru::app_type = edition;
    standin_->Script(kChannelPackagePath,
                     Envelope(QJsonObject{{"aboutUsConfig", QJsonObject{{"aboutUsShow", 0}}}}));
    standin_->Script(kUpgradePath, Offer(QJsonObject{{"wikiCode", code}}, "100002"));
    FakePanelHost host;
    host.record.game_id = 1005;
    SettingsWidget panel(host.window.get());
    auto* detail = Child<QPushButton>(panel, "pushButton_version_detail");
    // Before any answer there is no code: nothing opens.
    detail->click();
    QVERIFY(host.pages.isEmpty());
    QCOMPARE(CheckVersion(panel), 1);
    detail->click();
    if (url.isEmpty()) {
        QVERIFY(host.pages.isEmpty());
        return;
    }
    QCOMPARE(host.pages.size(), 1);
    const PanelHost::PageWindow page = host.pages[0];
    QCOMPARE(page.title, QString("帮助中心"));
    QCOMPARE(page.url, url);
    QCOMPARE(page.id, 1005);
    QCOMPARE(page.first_url, QString());
    QCOMPARE(page.widget_type, 8);
    QCOMPARE(QSize(page.width, page.height), QSize(940, 700));
}

// In the single-game edition the about page, reached once the about-us settings allow it, offers
// the newer package.
void TestSettingsUpdate::updateOfferShown() {
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    standin_->Script(kChannelPackagePath,
                     Envelope(QJsonObject{
                         {"aboutUsConfig", QJsonObject{{"aboutUsShow", 1}, {"description", "云游戏平台"}}}}));
    standin_->Script(kUpgradePath, Offer(QJsonObject{{"url", "https://dl.nubilo.example/player.pkg"},
                                                     {"versionCode", "1.8.0.0"},
                                                     {"gray", 0},
                                                     {"md5", ""}}));
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    panel.SetSettingsMode();
    panel.show();
    auto* entry = Child<QRadioButton>(panel, "radioButton_aboutus");
    WAIT_VERIFY(entry->isVisible(), 20000);
    entry->click();
    QVERIFY(Child(panel, "pushButton_check_version")->isVisible());
    QCOMPARE(CheckVersion(panel), 2);
    QVERIFY(Child(panel, "pushButton_update_now")->isVisible());
    QVERIFY(Child(panel, "label_aboutus_version_update")->isVisible());
    Screenshot(panel, "about_update_offer");
}

// "Update now" ends the session without a question and starts no updater.
void TestSettingsUpdate::updateNow() {
    FakePanelHost host;
    MsgBoxAnswers answers;
    SettingsWidget panel(host.window.get());
    Child<QPushButton>(panel, "pushButton_update_now")->click();
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
    QVERIFY(answers.seen.isEmpty());
}

void TestSettingsUpdate::repair_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("argument");
    QTest::newRow("repair the client") << "pushButton_repair"
                                       << "1";
    QTest::newRow("clear local data") << "pushButton_clear"
                                      << "0";
}

// The game id is stored, then the program runs on its own with its one argument; the panel stays.
void TestSettingsUpdate::repair() {
    QFETCH(QString, button);
    QFETCH(QString, argument);
    QTemporaryDir dir;
    const QString record = dir.filePath("record");
    qputenv("NUBILO_FAKE_REPAIR_RECORD", record.toUtf8());
    zoru::repair_program_override = NUBILO_FAKE_REPAIR;
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    FakePanelHost host;
    host.record.game_id = 1004;
    SettingsWidget panel(host.window.get());
    panel.SetSettingsMode();
    panel.show();
    Child<QRadioButton>(panel, "radioButton_repair")->click();
    Child<QPushButton>(panel, qPrintable(button))->click();
    QCOMPARE(zoru::GetPrivateIniInt("SingleGame/effective_gameid", 0), 1004);
    WAIT_VERIFY(QFile::exists(record), 20000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readLine()).array(), QJsonArray{argument});
    QVERIFY(panel.isVisible());
    QVERIFY(host.Take().isEmpty());
    qunsetenv("NUBILO_FAKE_REPAIR_RECORD");
}

// A program that is not there is logged; the user sees nothing and the game id is stored anyway.
void TestSettingsUpdate::repairMissing() {
    QTemporaryDir dir;
    zoru::repair_program_override = dir.filePath("Repair.exe");
    FakePanelHost host;
    host.record.game_id = 1002;
    MsgBoxAnswers answers;
    SettingsWidget panel(host.window.get());
    const int lines = LogLines("player").size();
    SettingsWidget::StartZoruRepair({"1"});
    QCOMPARE(
        LogLines("player").mid(lines).filter("启动修复程序失败：" + zoru::repair_program_override).size(), 1);
    QCOMPARE(zoru::GetPrivateIniInt("SingleGame/effective_gameid", 0), 1002);
    QVERIFY(answers.seen.isEmpty());
}

NUBILO_TEST_MAIN(TestSettingsUpdate)
#include "tst_settings_update.moc"
