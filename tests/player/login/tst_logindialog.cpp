// The login dialog against the stand-in on the test API port: the panel for each account state,
// the login-mode lookup by edition, the start picture and its crop, the rounded pictures, the
// window buttons, the order service it owns, and the two real-name prompts.
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <QPushButton>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "config.h"
#include "gameargs.h"
#include "isolation.h"
#include "logindialog.h"
#include "orderservice.h"
#include "realname.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startinfothread.h"
#include "toolparam.h"
#include "url_capture.h"
#include "userdata.h"
#include "ws_client.h"

#include "../../common/log_lines.h"

using nubilo::standin::Envelope;
using nubilo::standin::Reply;
namespace routes = nubilo::standin;

Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace {

constexpr int kGame = 1001;
const QString kGameName = QString::fromUtf8("星海远航");
const std::string kOrigin = "http://127.0.0.1:8091";

// Whether a line from the `from`th on has `text` in its message.
bool LogHas(const QString& text, qsizetype from = 0) {
    for (const QString& line : nubilo::test::LogLines("player").mid(from))
        if (nubilo::test::MessageOf(line).contains(text)) return true;
    return false;
}

void SignIn() {
    const QString head = QString("http://127.0.0.1:%1%2%3")
                             .arg(zoru::kApiPort)
                             .arg(routes::kResourceFilesPath, routes::UserHeadFile(routes::kStandInUser));
    zoru::SetUserData("userInfo", QString(R"({"userId":"%1","nickname":"小云","headUrl":"%2"})")
                                      .arg(routes::kStandInUser, head)
                                      .toStdString());
}

void SignOut() {
    QFile::remove(QString::fromStdString(zoru::GetUserDataFilePath()));
}

Reply Progress(int left) {
    return Envelope(QJsonObject{{"leftDuration", left}, {"totalTime", 7200}});
}

template <typename T>
T* Child(QObject* dialog, const char* name) {
    T* child = dialog->findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return child;
}

// A picture of three bands, `side` pixels wide at each side and `middle` in the middle.
QString WriteBands(const QString& name, int side, int middle, int height) {
    QImage image(2 * side + middle, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = side; x < side + middle; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = nubilo::test::DataDir() + "/" + name;
    image.save(path, "PNG");
    return path;
}

// Clicks `button` of the modal window that the next event loop shows.
void ClickInModal(const char* button) {
    QTimer::singleShot(0, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && widget->isModal()) modal = widget;
        }
        if (QAbstractButton* target = modal ? modal->findChild<QAbstractButton*>(button) : nullptr) target->click();
    });
}

}  // namespace

class TestLoginDialog : public QObject {
    Q_OBJECT

    // The stand-in's user signed in with `duration` s of play time, no report left from earlier
    // cases; the service's play time answers `times` questions with `progress`.
    void SignInToOrder(int duration, const Reply& progress, int times) {
        SignIn();
        TakeOrderReport();
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        g_game_arguments.duration = duration;
        standin_->Script(routes::kUserProgressPath, progress, times);
    }

private slots:
    void initTestCase() {
        QVERIFY(standin_.Start());
        zoru::GameArgumentsRecord& r = g_game_arguments;
        zoru::ResetGameArguments(r);
        r.game_id = kGame;
        zoru::SetRecordText(r.game_name, kGameName.toStdString());
        service_ = std::make_unique<Service>();
        StartInfoThread::queue_game_icon = routes::ResourceContent(routes::GameIconFile(kGame)).toStdString();
    }
    void cleanupTestCase() {
        service_.reset();
        standin_.Stop();
    }
    void init() {
        // A report is followed up ten times a second for a moment.
        LoginDialog::order_confirm_interval_ms = 100;
        LoginDialog::order_confirm_window_ms = 800;
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        zoru::SetRecordText(g_game_arguments.queue_bg, "");
        zoru::SetPrivateIniStr(std::to_string(kGame) + "/sg_start_bk", "");
        zoru::SetPrivateIniStr(std::to_string(kGame) + "/sg_start_url", "");
        SignOut();
        standin_->ClearScripts();
        standin_->ClearRequests();
    }

    // The signed-in panel follows the play time the service reports.
    void panelStates_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("notice");
        const QStringList all{"label_icon_name", "toolButton_switch", "toolButton_login", "toolButton_guest",
                              "label_gameName", "label_icon_waring", "label_order", "toolButton_order",
                              "toolButton_order_login"};
        QTest::newRow("enough 1800") << 1800 << QStringList{"label_icon_name", "toolButton_switch", "toolButton_login"}
                                     << QStringList{"toolButton_guest", "label_gameName", "label_icon_waring",
                                                    "label_order", "toolButton_order", "toolButton_order_login"}
                                     << QString();
        QTest::newRow("short 1799") << 1799
                                    << QStringList{"label_icon_name", "toolButton_switch", "label_order",
                                                   "label_icon_waring", "toolButton_order", "toolButton_order_login"}
                                    << QStringList{"toolButton_guest", "label_gameName", "toolButton_login"}
                                    << QString::fromUtf8("不足30分钟");
        QTest::newRow("used up 0") << 0
                                   << QStringList{"label_icon_name", "toolButton_switch", "label_order",
                                                  "label_icon_waring", "toolButton_order"}
                                   << QStringList{"toolButton_guest", "label_gameName", "toolButton_login",
                                                  "toolButton_order_login"}
                                   << QString::fromUtf8("该账户游戏时长已用完，请订购后继续体验");
        QTest::newRow("below 0 changes nothing") << -1 << all << QStringList{} << QString();
    }
    void panelStates() {
        QFETCH(int, left);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        QFETCH(QString, notice);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(left));
        LoginDialog dialog;
        QCOMPARE(standin_->Requests(routes::kUserProgressPath).size(), 1);
        for (const QString& name : shown) QVERIFY2(!Child<QWidget>(&dialog, name.toUtf8())->isHidden(), qPrintable(name));
        for (const QString& name : hidden) QVERIFY2(Child<QWidget>(&dialog, name.toUtf8())->isHidden(), qPrintable(name));
        QCOMPARE(Child<QLabel>(&dialog, "label_icon_name")->text(), QString::fromUtf8("小云"));
        const QString text = Child<QLabel>(&dialog, "label_order")->text();
        QCOMPARE(notice.isEmpty(), text.isEmpty());
        QVERIFY(text.contains(notice));
        if (left > 0 && left < 1800) QVERIFY(text.contains("color:#FDFDFF") && text.contains(QString::fromUtf8("该账户时长")));
    }

    // Every picture the forms' style sheets name is there.
    void formPictures() {
        LoginDialog dialog;
        realname prompt;
        rerealname notice;
        int named = 0;
        const QRegularExpression url(R"re(url\((:[^)]+)\))re");
        for (QWidget* top : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&prompt), static_cast<QWidget*>(&notice)}) {
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets << top;
            for (const QWidget* widget : widgets) {
                auto matches = url.globalMatch(widget->styleSheet());
                while (matches.hasNext()) {
                    const QString path = matches.next().captured(1);
                    QVERIFY2(!QImage(path).isNull(), qPrintable(path));
                    ++named;
                }
            }
        }
        QCOMPARE(named, 15);
        QVERIFY(!QImage(":/logindialog/logindialog/member_title.png").isNull());
    }

    // Nobody signed in: the game's name and its rounded icon; the play time is not asked.
    void guestLayout() {
        LoginDialog dialog;
        QCOMPARE(standin_->Requests(routes::kUserProgressPath).size(), 0);
        QCOMPARE(Child<QLabel>(&dialog, "label_gameName")->text(), kGameName);
        QCOMPARE(dialog.windowTitle(), kGameName);
        for (const char* name : {"toolButton_switch", "label_icon_waring", "label_order", "toolButton_order",
                                 "label_icon_name", "toolButton_order_login"})
            QVERIFY2(Child<QWidget>(&dialog, name)->isHidden(), name);
        for (const char* name : {"toolButton_login", "toolButton_guest", "label_gameName"})
            QVERIFY2(!Child<QWidget>(&dialog, name)->isHidden(), name);
        // The icon fills the label, its corners cut round.
        const QLabel* icon = Child<QLabel>(&dialog, "label_icon");
        QVERIFY(icon->hasScaledContents());
        const QImage drawn = icon->pixmap().toImage();
        QCOMPARE(drawn.size(), QSize(100, 100));
        QCOMPARE(qAlpha(drawn.pixel(0, 0)), 0);
        QVERIFY(qAlpha(drawn.pixel(50, 50)) > 0);
        QVERIFY(qAlpha(drawn.pixel(50, 1)) > 0);
        QVERIFY(qAlpha(drawn.pixel(1, 50)) > 0);
    }

    // The signed-in user's picture is drawn round over the label.
    void userPicture() {
        SignIn();
        LoginDialog dialog;
        const QLabel* icon = Child<QLabel>(&dialog, "label_icon");
        WAIT_VERIFY(!icon->pixmap().isNull() && qRed(icon->pixmap().toImage().pixel(50, 50)) > 200, 20000);
        const QImage drawn = icon->pixmap().toImage();
        QCOMPARE(drawn.size(), QSize(100, 100));
        QCOMPARE(qAlpha(drawn.pixel(8, 8)), 0);  // outside the circle
        QVERIFY(qAlpha(drawn.pixel(50, 1)) > 0);
    }

    void userPictureMissing_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("not found") << "none.png";
        QTest::newRow("not a picture") << routes::KeyScriptFile(kGame);
    }
    // A picture the service cannot give: logged, the label keeps what it showed.
    void userPictureMissing() {
        QFETCH(QString, file);
        const QString head = "http://127.0.0.1:8089" + QString(routes::kResourceFilesPath) + file;
        zoru::SetUserData(
            "userInfo", QJsonDocument(QJsonObject{{"userId", "10086"}, {"nickname", "n"}, {"headUrl", head}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString());
        const qsizetype before = nubilo::test::LogLines("player").size();
        LoginDialog dialog;
        // What the label shows before the download ends: the game's icon.
        dialog.InitQueueGameIcon();
        const QLabel* icon = Child<QLabel>(&dialog, "label_icon");
        const QImage shown = icon->pixmap().toImage();
        QVERIFY(!shown.isNull());
        WAIT_VERIFY(LogHas("下载头像失败！", before), 15000);
        QCOMPARE(icon->pixmap().toImage(), shown);
    }

    // Only editions 4 and 5 ask for the login mode, once, from the constructor.
    void loginMode_data() {
        QTest::addColumn<int>("app_type");
        QTest::addColumn<int>("requests");
        QTest::newRow("standard 1") << 1 << 0;
        QTest::newRow("default 6") << 6 << 0;
        QTest::newRow("single game 4") << 4 << 1;
        QTest::newRow("net cafe 5") << 5 << 1;
    }
    void loginMode() {
        QFETCH(int, app_type);
        QFETCH(int, requests);
        zoru::app_type = app_type;
        LoginDialog dialog;
        if (requests == 0) {
            nubilo::test::Idle(300);
            QCOMPARE(standin_->Requests(routes::kChannelPackagePath).size(), 0);
            QVERIFY(!dialog.login_mode_known);
            return;
        }
        WAIT_VERIFY(dialog.login_mode_known, 20000);
        QCOMPARE(dialog.login_mode, 2);  // the stand-in's mode for the default channel
        const auto sent = standin_->Requests(routes::kChannelPackagePath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, QByteArray("POST"));
        QCOMPARE(sent.first().body, QByteArray("{}"));
    }

    // A reply without a usable mode leaves it unknown.
    void loginModeMalformed_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("logged");
        const QString unreadable = "解析登录模式失败！";
        Reply garbage;
        garbage.body = "<html>";
        QTest::newRow("not JSON") << garbage << unreadable;
        QTest::newRow("no key") << Envelope(QJsonObject{{"aboutUsConfig", QJsonObject{}}}) << unreadable;
        QTest::newRow("not an integer")
            << Envelope(QJsonObject{{"loginModeConfig", QJsonObject{{"loginMode", "passport"}}}})
            << unreadable;
        Reply reset;
        reset.framing = Reply::Framing::Reset;
        QTest::newRow("no answer") << reset << "获取登录模式失败！";
    }
    void loginModeMalformed() {
        QFETCH(Reply, reply);
        QFETCH(QString, logged);
        zoru::app_type = zoru::APP_TYPE_NET_CAFE;
        standin_->Script(routes::kChannelPackagePath, reply, -1);
        const qsizetype before = nubilo::test::LogLines("player").size();
        LoginDialog dialog;
        WAIT_VERIFY(LogHas(logged, before), 20000);
        QVERIFY(!dialog.login_mode_known);
        QCOMPARE(dialog.login_mode, 0);
    }

    // The start picture is cut around its centre to the dialog's aspect ratio.
    void crop_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("source");
        QTest::newRow("same ratio") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("wider") << QSize(2560, 1080) << QRect(320, 0, 1920, 1080);
        QTest::newRow("narrower") << QSize(1440, 1080) << QRect(-240, 0, 1920, 1080);
        QTest::newRow("narrower, odd: truncated towards zero") << QSize(1439, 1080) << QRect(-240, 0, 1920, 1080);
        QTest::newRow("width truncated") << QSize(1001, 563) << QRect(0, 0, 1000, 563);
    }
    void crop() {
        QFETCH(QSize, picture);
        QFETCH(QRect, source);
        QCOMPARE(CenteredCrop(QSize(960, 540), picture), source);
    }

    // The painted dialog shows only the middle of a wide picture, over the whole window.
    void paintsCroppedPicture() {
        const QString path = WriteBands("wide.png", 480, 960, 540);
        zoru::SetPrivateIniStr(std::to_string(kGame) + "/sg_start_bk", path.toStdString());
        LoginDialog dialog;
        QVERIFY(!dialog.game_bg.isNull());
        const QImage shot = dialog.grab().toImage();
        for (const QPoint& at : {QPoint(2, 2), QPoint(300, 270), QPoint(625, 538)})
            QCOMPARE(QColor(shot.pixel(at)).name(), QString("#ff0000"));
    }

    // The record's picture path comes from the service: only files inside the data folder load.
    void recordBackground_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("refused");
        QTest::newRow("relative inside") << "cache/bg/1001.png" << true << false;
        QTest::newRow("absolute inside") << nubilo::test::DataDir() + "/cache/bg/1001.png" << true << false;
        QTest::newRow("parent of the data folder") << "../outside.png" << false << true;
        QTest::newRow("absolute outside") << nubilo::test::Isolation::home() + "/outside.png" << false << true;
        QTest::newRow("missing") << "cache/bg/none.png" << false << false;
        // Opening a FIFO for reading would wait for a writer and hold the GUI thread.
        QTest::newRow("FIFO inside") << "cache/bg/fifo.png" << false << false;
    }
    void recordBackground() {
        QFETCH(QString, path);
        QFETCH(bool, loaded);
        QFETCH(bool, refused);
        QDir().mkpath(nubilo::test::DataDir() + "/cache/bg");
        WriteBands("cache/bg/1001.png", 10, 20, 10);
        QImage outside(8, 8, QImage::Format_RGB32);
        outside.fill(Qt::green);
        QVERIFY(outside.save(nubilo::test::Isolation::home() + "/outside.png", "PNG"));
        const QByteArray fifo = (nubilo::test::DataDir() + "/cache/bg/fifo.png").toLocal8Bit();
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
        const int before = nubilo::test::LogLines("player").size();
        zoru::SetRecordText(g_game_arguments.queue_bg, path.toStdString());
        LoginDialog dialog;
        QCOMPARE(!dialog.game_bg.isNull(), loaded);
        bool logged = false;
        for (const QString& line : nubilo::test::LogLines("player").mid(before))
            logged = logged || line.contains(QString::fromUtf8("背景图不在数据目录内，拒绝："));
        QCOMPARE(logged, refused);
    }

    // A chosen start picture that is missing gives way to the record's picture.
    void missingStartPicture() {
        QDir().mkpath(nubilo::test::DataDir() + "/cache/bg");
        WriteBands("cache/bg/1001.png", 10, 20, 10);
        zoru::SetPrivateIniStr(std::to_string(kGame) + "/sg_start_bk",
                               (nubilo::test::DataDir() + "/none.png").toStdString());
        zoru::SetRecordText(g_game_arguments.queue_bg, "cache/bg/1001.png");
        LoginDialog dialog;
        zoru::SetRecordText(g_game_arguments.queue_bg, "");
        QCOMPARE(dialog.game_bg.size(), QSize(40, 10));
    }

    // The single-game edition paints the downloaded picture.
    void singleGameBackground() {
        zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
        const std::string kept = StartInfoThread::queue_bg;
        StartInfoThread::queue_bg = routes::ResourceContent(routes::GameBackgroundFile(kGame)).toStdString();
        LoginDialog dialog;
        StartInfoThread::queue_bg = kept;
        QVERIFY(!dialog.game_bg.isNull());
    }

    // The corner spot opens only a web address from the setting.
    void cornerSpot_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("opened");
        QTest::newRow("web address") << "https://www.nubilo.example/start?g=1001" << "https://www.nubilo.example/start?g=1001";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
    }
    void cornerSpot() {
        QFETCH(QString, setting);
        QFETCH(QString, opened);
        zoru::SetPrivateIniStr(std::to_string(kGame) + "/sg_start_url", setting.toStdString());
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        QCOMPARE(dialog.start_url, setting);
        Child<QPushButton>(&dialog, "pushButton")->click();
        QCOMPARE(capture.urls.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty()) QCOMPARE(capture.urls.first().toString(), opened);
    }

    // Start-up's step: the close button ends the modal run with 0.
    void closeGivesZero() {
        ClickInModal("toolButton_close");
        QCOMPARE(RunLoginDialog(), 0);
        QVERIFY(LogHas("on_toolButton_close_clicked()"));
        QVERIFY(!LoginDialog::is_instanced);
    }

    // Each account button reports itself first (the order page goes to the captured browser).
    void accountButtonsLog() {
        nubilo::test::UrlCapture capture;
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(100));
        LoginDialog dialog;
        for (const char* name : {"toolButton_guest", "toolButton_login", "toolButton_switch", "toolButton_order",
                                 "toolButton_order_login"}) {
            Child<QToolButton>(&dialog, name)->click();
            QVERIFY2(LogHas(QString("on_%1_clicked()").arg(name)), name);
        }
        QCOMPARE(dialog.result(), 0);
    }

    // The dialog runs the order service for its life; closing it drops connected clients.
    void orderServiceLivesWithDialog() {
        // The service keeps the reports of the session's user.
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        auto dialog = std::make_unique<LoginDialog>();
        zoru::SetRecordText(g_game_arguments.uid, "0");
        nubilo::test::WsClient client;
        QVERIFY(
            nubilo::test::WaitUntil([&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 20000));
        QVERIFY(!client.Send(R"({"cmd":"OrderMember","game_id":1001,"uid":"10086","op_type":1,"duration":"120"})"));
        std::string reply;
        QVERIFY(!client.Read(reply));
        QCOMPARE(reply, std::string(R"({"result": 0})"));
        WAIT_COMPARE(g_buy_duration_on_websit.load(), 120, 20000);
        dialog.reset();
        QVERIFY(LogHas("websocket线程已结束"));
        const auto ec = client.Read(reply, nullptr, 15000);
        QVERIFY2(ec && !ec.TimedOut(), ec.message().c_str());
    }

    // A reported purchase only makes the order timer ask the service: the session's time becomes
    // the service's answer. A report that cannot be this session's purchase is refused without a
    // question, and nothing counts when the service cannot be asked.
    void orderConfirmedByService_data() {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<int>("game");
        QTest::addColumn<int>("left");      // the service's answer; -2: the service fails
        QTest::addColumn<QString>("line");  // waited for; empty: the new duration is
        QTest::addColumn<int>("expected");
        const QString refused = "拒绝订购报告";
        QTest::newRow("confirmed by the service") << "7777"
                                                  << "10086" << kGame << 3600 << "" << 3600;
        QTest::newRow("negative") << "-60"
                                  << "10086" << kGame << 3600 << refused << 500;
        QTest::newRow("zero") << "0"
                              << "10086" << kGame << 3600 << refused << 500;
        QTest::newRow("over 366 days") << "31622401"
                                       << "10086" << kGame << 3600 << refused << 500;
        QTest::newRow("32-bit limit") << "2147483647"
                                      << "10086" << kGame << 3600 << refused << 500;
        QTest::newRow("other user") << "120"
                                    << "99" << kGame << 3600 << refused << 500;
        QTest::newRow("other game") << "120"
                                    << "10086" << 7 << 3600 << refused << 500;
        QTest::newRow("service fails") << "120"
                                       << "10086" << kGame << -2 << "未能向服务确认" << 500;
        QTest::newRow("time not up at the service") << "120"
                                                    << "10086" << kGame << 100 << "未能向服务确认" << 500;
    }
    void orderConfirmedByService() {
        QFETCH(QString, duration);
        QFETCH(QString, uid);
        QFETCH(int, game);
        QFETCH(int, left);
        QFETCH(QString, line);
        QFETCH(int, expected);
        nubilo::test::UrlCapture capture;
        SignInToOrder(500, Progress(100), 1);
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();  // starts the order timer
        standin_->ClearRequests();
        Reply busy;
        busy.status = 500;
        if (left == -2)
            standin_->Script(routes::kUserProgressPath, busy, -1);
        else
            standin_->Script(routes::kUserProgressPath, Progress(left), -1);
        nubilo::test::WsClient client;
        QVERIFY(
            nubilo::test::WaitUntil([&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 20000));
        // Refusals are logged a few a second: the rows before have had theirs.
        if (line == "拒绝订购报告") nubilo::test::Idle(1100);
        const qsizetype logged = nubilo::test::LogLines("player").size();
        QVERIFY(
            !client.Send(QString(R"({"cmd":"OrderMember","game_id":%1,"uid":"%2","op_type":1,"duration":%3})")
                             .arg(game)
                             .arg(uid, duration)
                             .toStdString()));
        std::string reply;
        QVERIFY(!client.Read(reply));
        if (line.isEmpty())
            QVERIFY(nubilo::test::WaitUntil([&] { return g_game_arguments.duration == expected; }, 20000));
        else
            QVERIFY(nubilo::test::WaitUntil([&] { return LogHas(line, logged); }, 20000));
        QCOMPARE(g_game_arguments.duration, expected);
        QCOMPARE(standin_->Requests(routes::kUserProgressPath).isEmpty(), line == "拒绝订购报告");
        zoru::SetRecordText(g_game_arguments.uid, "0");
        g_game_arguments.duration = 0;
    }

    // A report the service does not confirm ends nothing: the watch goes on, and the real report
    // that follows counts.
    void unconfirmedReportKeepsWatch() {
        nubilo::test::UrlCapture capture;
        SignInToOrder(0, Progress(0), -1);
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        const std::string report =
            R"({"cmd":"OrderMember","game_id":1001,"uid":"10086","op_type":1,"duration":3600})";
        nubilo::test::WsClient client;
        QVERIFY(
            nubilo::test::WaitUntil([&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 20000));
        const qsizetype logged = nubilo::test::LogLines("player").size();
        QVERIFY(!client.Send(report));
        QVERIFY(nubilo::test::WaitUntil([&] { return LogHas("未能向服务确认订购的时长", logged); }, 20000));
        QCOMPARE(g_game_arguments.duration, 0);

        standin_->ClearScripts();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        QVERIFY(!client.Send(report));
        QVERIFY(nubilo::test::WaitUntil([&] { return g_game_arguments.duration == 3600; }, 20000));
        QVERIFY(!Child<QToolButton>(&dialog, "toolButton_login")->isHidden());
        zoru::SetRecordText(g_game_arguments.uid, "0");
        g_game_arguments.duration = 0;
    }

    void reportRoads_data() {
        QTest::addColumn<int>("late");       // questions the service answers before it has the purchase
        QTest::addColumn<QString>("after");  // sent right after the real report
        const QString report = R"({"cmd":"OrderMember","game_id":%1,"uid":"%2","op_type":1,"duration":%3})";
        QTest::newRow("recorded a moment after the report") << 4 << QString();
        QTest::newRow("another user's report right after") << 0 << report.arg(kGame).arg("99").arg(3600);
        QTest::newRow("another game's report right after") << 0 << report.arg(7).arg("10086").arg(3600);
        QTest::newRow("a report of nothing right after") << 0 << report.arg(kGame).arg("10086").arg(0);
        QTest::newRow("both") << 3 << report.arg(kGame).arg("99").arg(60);
    }
    // The real report is not lost: a refused report that comes right after it does not take its
    // place, and the service is asked again for a while when it has not recorded the purchase yet.
    void reportRoads() {
        QFETCH(int, late);
        QFETCH(QString, after);
        // The questions come one after another: a busy machine may need more than a few seconds.
        LoginDialog::order_confirm_window_ms = 60000;
        nubilo::test::UrlCapture capture;
        SignInToOrder(0, Progress(0), -1);
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        standin_->ClearScripts();
        standin_->ClearRequests();
        if (late) standin_->Script(routes::kUserProgressPath, Progress(0), late);
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        nubilo::test::WsClient client;
        QVERIFY(
            nubilo::test::WaitUntil([&] { return !client.Open(kOrigin, kOrderServicePort, 500); }, 20000));
        // Both before the order timer's next tick.
        QVERIFY(!client.Send(
            R"({"cmd":"OrderMember","game_id":1001,"uid":"10086","op_type":1,"duration":3600})"));
        if (!after.isEmpty()) QVERIFY(!client.Send(after.toStdString()));
        QVERIFY(nubilo::test::WaitUntil([&] { return g_game_arguments.duration == 3600; }, 20000));
        // The questions, then the panel's own when it is laid out again.
        QCOMPARE(standin_->Requests(routes::kUserProgressPath).size(), late + 2);
        zoru::SetRecordText(g_game_arguments.uid, "0");
        g_game_arguments.duration = 0;
    }

    // Destroying the dialog while the service waits to retry its listen ends the thread at once.
    void destroyDuringListenRetry() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, kOrderServicePort));
        const int before = nubilo::test::LogLines("player").size();
        auto dialog = std::make_unique<LoginDialog>();
        bool bind_failed = false;
        for (const QString& line : nubilo::test::LogLines("player").mid(before))
            bind_failed = bind_failed || nubilo::test::MessageOf(line).startsWith("bind: ");
        QVERIFY(bind_failed);
        const auto start = std::chrono::steady_clock::now();
        dialog.reset();
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
        QVERIFY(LogHas("websocket线程已结束"));
    }

    // The real-name prompts: the action emits once per click and leaves the prompt open; the
    // details open the certificate page; the close button rejects.
    void realNamePrompts_data() {
        QTest::addColumn<bool>("minor");
        QTest::newRow("realname") << false;
        QTest::newRow("rerealname") << true;
    }
    void realNamePrompts() {
        QFETCH(bool, minor);
        nubilo::test::UrlCapture capture;
        std::unique_ptr<QDialog> prompt;
        std::unique_ptr<QSignalSpy> spy;
        const char* action = minor ? "pbn_rerealname" : "pbn_realname";
        if (minor) {
            auto* dialog = new rerealname(nullptr);
            spy = std::make_unique<QSignalSpy>(dialog, &rerealname::DoProcessReRealName);
            prompt.reset(dialog);
        } else {
            auto* dialog = new realname(nullptr);
            spy = std::make_unique<QSignalSpy>(dialog, &realname::DoProcessRealName);
            prompt.reset(dialog);
        }
        QVERIFY(prompt->isModal());
        QCOMPARE(prompt->size(), QSize(400, 250));
        QDialog* shown = prompt.get();
        int spy_seen = -1;
        bool open_after_action = false;
        bool open_after_details = false;
        QTimer::singleShot(0, [&] {
            shown->findChild<QPushButton*>(action)->click();
            shown->findChild<QPushButton*>(action)->click();
            spy_seen = spy->count();
            open_after_action = shown->isVisible();
            shown->findChild<QPushButton*>("pbn_detial")->click();
            open_after_details = shown->isVisible();
            shown->findChild<QPushButton*>("btnClose")->click();
        });
        QCOMPARE(prompt->exec(), int(QDialog::Rejected));
        QCOMPARE(spy_seen, 2);
        QVERIFY(open_after_action);
        QVERIFY(open_after_details);
        QCOMPARE(capture.urls, QList<QUrl>{QUrl("https://www.nubilo.example/certificate")});
        QVERIFY(LogHas(minor ? "on_pbn_rerealname_clicked()" : "on_pbn_realname_clicked()"));
        // The frame: rounded outer corners, square inner ones, the title strip's gradient growing
        // lighter to the right, the white body and the dark border.
        const QImage frame = prompt->grab().toImage();
        const auto pixel = [&frame](int x, int y) { return QColor::fromRgba(frame.pixel(x, y)); };
        for (const QPoint& corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 249), QPoint(399, 249)})
            QVERIFY(pixel(corner.x(), corner.y()).alpha() < 128);
        QCOMPARE(pixel(1, 49).alpha(), 255);
        QVERIFY(pixel(1, 49).red() < 0x40);
        QCOMPARE(pixel(1, 51), QColor(Qt::white));
        QVERIFY(pixel(2, 25).red() < 0x50 && pixel(397, 25).red() < 0x50);
        QVERIFY(pixel(2, 25).blue() < pixel(397, 25).blue());
        QCOMPARE(pixel(5, 240), QColor(Qt::white));
        QVERIFY(pixel(0, 125).alpha() == 255 && pixel(0, 125).red() < 0xE0);
    }

private:
    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

NUBILO_TEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
