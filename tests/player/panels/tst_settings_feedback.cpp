// The settings panel's update feedback, its feedback and help windows and its about page, over the
// recording panel host, against the stand-in on the test ports: the update request's bodies and
// answers, the check box's pictures, the about-us configuration by field, the windows' addresses.
#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

#include "fake_panel_host.h"
#include "isolation.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service_standin.h"
#include "settingswidget.h"
#include "toolparam.h"
#include "url_capture.h"

using namespace nubilo::test;
using Action = MsgBoxAnswers::Action;
using nubilo::standin::kChannelPackagePath;
using nubilo::standin::kUrgePath;
using nubilo::standin::Reply;

namespace {

template <typename T = QWidget>
T* Child(QWidget& panel, const char* name) {
    T* child = panel.findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return child;
}

// Lets a reply that may come arrive: the stand-in got the request, then the event loop runs a while.
void LetReplyArrive() {
    WaitUntil([] { return false; }, 700);
}

Reply AboutReply(const QJsonObject& about) {
    return nubilo::standin::Envelope(QJsonObject{{"aboutUsConfig", about}});
}

}  // namespace

class TestSettingsFeedback : public QObject {
    Q_OBJECT

private slots:
    void answerPictures();
    void initTestCase();
    void cleanupTestCase();
    void init();
    void urgeSent_data();
    void urgeSent();
    void urgeRefused_data();
    void urgeRefused();
    void checkBoxPictures_data();
    void checkBoxPictures();
    void aboutUs_data();
    void aboutUs();
    void aboutUsOtherEditions();
    void aboutUsLinks();
    void windows_data();
    void windows();
    void uploadCallback_data();
    void uploadCallback();

private:
    ServiceStandIn standin_;
};

void TestSettingsFeedback::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestSettingsFeedback::cleanupTestCase() {
    standin_.Stop();
}

void TestSettingsFeedback::init() {
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    standin_->ClearScripts();
    standin_->ClearRequests();
}

void TestSettingsFeedback::urgeSent_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("unchecked") << false << QByteArray(R"({"gameId":1005,"type":1})");
    QTest::newRow("checked") << true << QByteArray(R"({"gameId":1005,"type":2})");
}

// Numbers in the body; "000000" shows the toast and closes the panel.
void TestSettingsFeedback::urgeSent() {
    QFETCH(bool, checked);
    QFETCH(QByteArray, body);
    FakePanelHost host;
    host.record.game_id = 1005;
    SettingsWidget panel(host.window.get());
    panel.SetUpdateFeedbackMode();
    panel.show();
    Child<QCheckBox>(panel, "checkBox_cui")->setChecked(checked);
    Child<QPushButton>(panel, "PushButton_feedback_Ok")->click();
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kUrgePath));
    QCOMPARE(standin_->Requests(kUrgePath)[0].body, body);
    QCOMPARE(standin_->Requests(kUrgePath)[0].method, QByteArray("POST"));
    WAIT_VERIFY(panel.isHidden(), 20000);
    QCOMPARE(host.Take(), QStringList{"SetToastLabelStyle(已提交。,-1)"});
}

void TestSettingsFeedback::urgeRefused_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("content");
    QTest::newRow("other code") << 200 << QByteArray(R"({"returnCode":"100007","message":"该游戏已在更新中"})")
                                << "该游戏已在更新中";
    QTest::newRow("garbled") << 200 << QByteArray("<html>busy</html>") << "<html>busy</html>";
    QTest::newRow("JSON list") << 200 << QByteArray(R"([{"returnCode":"000000"}])")
                               << R"([{"returnCode":"000000"}])";
    QTest::newRow("JSON text") << 200 << QByteArray(R"("busy")") << R"("busy")";
    // 200 bytes would end inside the first "忙": the text stops before it.
    QTest::newRow("cut before a character") << 200 << QByteArray(199, 'a') + "忙忙" << QString(199, 'a');
    QTest::newRow("failed transfer") << 503 << QByteArray("{}") << "";
}

// The panel stays open behind a box with the server's message (or what came back, or the transfer
// error) and the one button "好的"; each press sends again.
void TestSettingsFeedback::urgeRefused() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, content);
    Reply scripted;
    scripted.status = status;
    scripted.body = reply;
    standin_->Script(kUrgePath, scripted, -1);
    FakePanelHost host;
    host.record.game_id = 1005;
    SettingsWidget panel(host.window.get());
    panel.SetUpdateFeedbackMode();
    panel.show();
    MsgBoxAnswers answers({Action::Good, Action::Good});
    auto* ok = Child<QPushButton>(panel, "PushButton_feedback_Ok");
    ok->click();
    WAIT_VERIFY(answers.seen.size() == 1, 20000);
    if (content.isEmpty())
        QVERIFY(!answers.seen[0].content.isEmpty());
    else
        QCOMPARE(answers.seen[0].content, content);
    QCOMPARE(answers.seen[0].good, QString("好的"));
    QCOMPARE(answers.seen[0].cancel, QString());
    QVERIFY(panel.isVisible());
    QVERIFY(host.Take().isEmpty());
    QVERIFY(ok->isEnabled());
    ok->click();
    WAIT_VERIFY(answers.seen.size() == 2, 20000);
}

void TestSettingsFeedback::checkBoxPictures_data() {
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("zone");
    QTest::addColumn<QString>("image");
    QTest::newRow("checked middle") << true << 0 << "cui_chosen_2.png";
    QTest::newRow("checked left") << true << 1 << "cui_chosen_2.png";
    QTest::newRow("checked right") << true << 2 << "cui_hover1.png";
    QTest::newRow("unchecked left") << false << 1 << "cui_hover2.png";
    QTest::newRow("unchecked middle") << false << 0 << "cui_chosen1.png";
    QTest::newRow("unchecked right") << false << 2 << "cui_chosen1.png";
}

void TestSettingsFeedback::checkBoxPictures() {
    QFETCH(bool, checked);
    QFETCH(int, zone);
    QFETCH(QString, image);
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    auto* box = Child<QCheckBox>(panel, "checkBox_cui");
    box->setChecked(checked);
    panel.UpdateCheckboxCuiStatus(zone);
    QCOMPARE(box->styleSheet(), QString("QCheckBox::indicator{width:270px;height:230px;border-image:url(:/image/settings/%1);}")
                                    .arg(image));
    QVERIFY(!QPixmap(":/image/settings/" + image).isNull());
    // Leaving the box gives the middle zone's picture.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(box, &leave);
    QVERIFY(box->styleSheet().contains(checked ? "cui_chosen_2.png" : "cui_chosen1.png"));
}

void TestSettingsFeedback::aboutUs_data() {
    QTest::addColumn<QJsonObject>("about");
    // Visible afterwards: link, user, left delimiter, privacy, right delimiter, copyright, description.
    QTest::addColumn<QString>("shown");
    const QJsonObject all{{"aboutUsShow", 1},
                          {"urlName", "官方网站"},
                          {"redirectUrl", "https://www.nubilo.example/"},
                          {"userLinkShow", 1},
                          {"userProtocolUrl", "https://www.nubilo.example/user"},
                          {"protocolShow", 1},
                          {"privateProtocolUrl", "https://www.nubilo.example/privacy"},
                          {"copyRightShow", 1},
                          {"copyRightUrl", "https://www.nubilo.example/copyright"},
                          {"description", "云游戏平台"}};
    QTest::newRow("all") << all << "LU<P>CD";
    QJsonObject name_null = all;
    name_null["urlName"] = "null";
    QTest::newRow("name null") << name_null << "U<P>CD";
    QJsonObject user_empty = all;
    user_empty["userProtocolUrl"] = "";
    QTest::newRow("user address empty") << user_empty << "LP>CD";
    QJsonObject no_privacy = all;
    no_privacy["protocolShow"] = 0;
    no_privacy["description"] = "null";
    QTest::newRow("user and copyright") << no_privacy << "LU<C";
    QJsonObject only_copyright{{"aboutUsShow", 1}, {"copyRightShow", 1}, {"copyRightUrl", "https://x.example/"}};
    QTest::newRow("copyright alone") << only_copyright << "C";
}

// The separators follow the buttons that were shown, whether or not the about page is on screen when
// the reply comes; the versions are the program's.
void TestSettingsFeedback::aboutUs() {
    QFETCH(QJsonObject, about);
    QFETCH(QString, shown);
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    standin_->Script(kChannelPackagePath, AboutReply(about));
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    auto* entry = Child(panel, "radioButton_aboutus");
    WAIT_VERIFY(!entry->isHidden(), 20000);
    const std::pair<char, const char*> parts[] = {
        {'L', "label_aboutus_url"},   {'U', "pushButton_user_protocol"}, {'<', "label_left_delimiter"},
        {'P', "pushButton_privacy_protocol"}, {'>', "label_right_delimiter"}, {'C', "pushButton_copyright"},
        {'D', "label_aboutus_description"}};
    for (const auto& [key, name] : parts) QVERIFY2(Child(panel, name)->isHidden() != shown.contains(key), name);
    if (shown.contains('L')) QCOMPARE(Child<QLabel>(panel, "label_aboutus_url")->text(), QString("官方网站"));
    if (shown.contains('D')) QCOMPARE(Child<QLabel>(panel, "label_aboutus_description")->text(), QString("云游戏平台"));
    const QString version = QString::fromStdString(zoru::GetStringVersion());
    QCOMPARE(Child<QLabel>(panel, "label_aboutus_version")->text(), version);
    QCOMPARE(Child<QLabel>(panel, "label_aboutus_version_new")->text(), version);
}

// Editions other than 4 send no request; in edition 4 a reply that is not shown, a failed request
// or a reply that cannot be read keep the about page hidden.
void TestSettingsFeedback::aboutUsOtherEditions() {
    {
        FakePanelHost host;
        SettingsWidget panel(host.window.get());
        panel.show();
        LetReplyArrive();
        QVERIFY(standin_->Requests(kChannelPackagePath).isEmpty());
        QVERIFY(!Child(panel, "radioButton_aboutus")->isVisible());
    }
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    Reply failed;
    failed.status = 500;
    Reply wrong_kind;
    wrong_kind.body = R"({"returnCode":"000000","resultData":{"aboutUsConfig":5}})";
    for (const Reply& reply : {AboutReply(QJsonObject{{"aboutUsShow", 0}, {"urlName", "官网"}}), failed, wrong_kind}) {
        standin_->ClearRequests();
        standin_->Script(kChannelPackagePath, reply, reply.status == 500 ? 2 : 1);
        FakePanelHost host;
        SettingsWidget panel(host.window.get());
        panel.show();
        QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kChannelPackagePath));
        LetReplyArrive();
        QVERIFY(!Child(panel, "radioButton_aboutus")->isVisible());
        QVERIFY(Child(panel, "label_aboutus_url")->isHidden());
    }
}

// The buttons and the link open the service's addresses in the system browser, web pages only.
void TestSettingsFeedback::aboutUsLinks() {
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    standin_->Script(kChannelPackagePath, AboutReply(QJsonObject{{"aboutUsShow", 1},
                                                                 {"urlName", "官网"},
                                                                 {"redirectUrl", "javascript:alert(1)"},
                                                                 {"userLinkShow", 1},
                                                                 {"userProtocolUrl", "https://www.nubilo.example/a b"},
                                                                 {"protocolShow", 1},
                                                                 {"privateProtocolUrl", "file:///etc/passwd"}}));
    FakePanelHost host;
    UrlCapture capture;
    SettingsWidget panel(host.window.get());
    panel.show();
    WAIT_VERIFY(Child(panel, "radioButton_aboutus")->isVisible(), 20000);
    Child<QRadioButton>(panel, "radioButton_aboutus")->click();
    QVERIFY(Child(panel, "label_aboutus_url")->isVisible());
    Child<QPushButton>(panel, "pushButton_user_protocol")->click();
    Child<QPushButton>(panel, "pushButton_privacy_protocol")->click();
    QTest::mouseClick(Child(panel, "label_aboutus_url"), Qt::LeftButton);
    QCOMPARE(capture.urls, QList<QUrl>{QUrl("https://www.nubilo.example/a%20b")});
}

void TestSettingsFeedback::windows_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("size");
    const QString advice = "../../../../MacOS/webui/index.html#/advice?gameId=1005";
    QTest::newRow("suggestion") << "radioButton_suggestion" << "意见反馈" << advice << "意见反馈" << -1 << QSize(605, 658);
    QTest::newRow("write link") << "label_write" << "意见反馈" << advice << "意见反馈" << -1 << QSize(605, 658);
    QTest::newRow("help") << "radioButton_help" << "帮助中心" << "../../../../MacOS/webui/singlegame/index.html#/wiki"
                          << "" << 8 << QSize(940, 700);
}

// Each entry hides the panel and opens its window over the main window; the entries stay unchecked.
void TestSettingsFeedback::windows() {
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, content);
    QFETCH(int, type);
    QFETCH(QSize, size);
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    standin_->Script(kChannelPackagePath, AboutReply(QJsonObject{{"aboutUsShow", 0}}));
    FakePanelHost host;
    host.record.game_id = 1005;
    SettingsWidget panel(host.window.get());
    panel.SetSettingsMode();
    panel.show();
    if (entry == "label_write") {
        QMetaObject::invokeMethod(Child<QLabel>(panel, "label_write"), "linkActivated", Q_ARG(QString, "void"));
    } else {
        auto* button = Child<QRadioButton>(panel, qPrintable(entry));
        QVERIFY(button->isVisible());
        button->click();
        QVERIFY(!button->isChecked());
    }
    QVERIFY(panel.isHidden());
    QCOMPARE(host.pages.size(), 1);
    const PanelHost::PageWindow page = host.pages[0];
    QCOMPARE(page.title, title);
    QCOMPARE(page.url, url);
    QCOMPARE(page.id, 1005);
    QCOMPARE(page.first_url, QString());
    QCOMPARE(page.title_content, content);
    QCOMPARE(page.widget_type, type);
    QCOMPARE(QSize(page.width, page.height), size);
}

void TestSettingsFeedback::uploadCallback_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reply");
    QTest::newRow("success") << true << R"({"returnCode":"000000","message":"ok"})";
    QTest::newRow("refused") << true << R"({"returnCode":"100001","message":"no"})";
    QTest::newRow("no message") << true << R"({"returnCode":"000000"})";
    QTest::newRow("not JSON") << true << "<html>";
    QTest::newRow("failed") << false << "timeout";
}

// Whatever came back, the panel closes and the feedback button is enabled again.
void TestSettingsFeedback::uploadCallback() {
    QFETCH(bool, ok);
    QFETCH(QString, reply);
    FakePanelHost host;
    SettingsWidget panel(host.window.get());
    panel.show();
    auto* button = Child<QPushButton>(panel, "PushButton_feedback_Ok");
    button->setEnabled(false);
    panel.AsyncUploadFeedbackToServerCallback(ok, reply.toStdString());
    QVERIFY(panel.isHidden());
    QVERIFY(button->isEnabled());
}

namespace {

// How many colours a part of a picture holds: a flat block has one, a captioned answer many.
int Colours(const QImage& image, const QRect& part) {
    QSet<QRgb> seen;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// The part of a picture as a picture of its own, to compare.
QImage Part(const QString& path, const QRect& part) {
    return QImage(path).copy(part).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// The update-feedback choice tells its two answers apart: each side of each picture carries a
// caption, the chosen answer moves from the right (unchecked) to the left (checked), and hovering
// the other side changes only that side.
void TestSettingsFeedback::answerPictures() {
    const QString base = ":/image/settings/";
    const QRect left(0, 0, 117, 230);     // the press zone up to x 118
    const QRect right(157, 0, 113, 230);  // the press zone from x 156
    for (const char* name : {"cui_chosen1", "cui_chosen_2", "cui_hover1", "cui_hover2"}) {
        const QImage image(base + name + ".png");
        QCOMPARE(image.size(), QSize(270, 230));
        QVERIFY2(Colours(image, left) > 8 && Colours(image, right) > 8, name);
    }
    // Unchecked at rest against checked at rest: both sides change.
    QVERIFY(Part(base + "cui_chosen1.png", left) != Part(base + "cui_chosen_2.png", left));
    QVERIFY(Part(base + "cui_chosen1.png", right) != Part(base + "cui_chosen_2.png", right));
    // Unchecked, hovering the left answer: the left side lights, the chosen right one stays.
    QVERIFY(Part(base + "cui_hover2.png", left) != Part(base + "cui_chosen1.png", left));
    QCOMPARE(Part(base + "cui_hover2.png", right), Part(base + "cui_chosen1.png", right));
    // Checked, hovering the right answer: the right side lights, the chosen left one stays.
    QVERIFY(Part(base + "cui_hover1.png", right) != Part(base + "cui_chosen_2.png", right));
    QCOMPARE(Part(base + "cui_hover1.png", left), Part(base + "cui_chosen_2.png", left));
}

NUBILO_TEST_MAIN(TestSettingsFeedback)
#include "tst_settings_feedback.moc"
