// The login dialog's check chain against the stand-in: the platform entitlement for every kind of
// game, the failures of the real-name and minors' requests, the minors' request body, replies that
// come after the dialog has gone, and one chain at a time however the buttons are pressed.
#include <QAbstractButton>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "browser.h"
#include "config.h"
#include "gameargs.h"
#include "isolation.h"
#include "login_state.h"
#include "logindialog.h"
#include "msgbox_answer.h"
#include "realname.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startup.h"
#include "toolparam.h"
#include "userdata.h"
#include "web_helpers.h"

#include "../../common/log_lines.h"

using nubilo::standin::Envelope;
using nubilo::standin::Reply;
namespace routes = nubilo::standin;
using Action = nubilo::test::MsgBoxAnswers::Action;

namespace {

constexpr int kPlainGame = 1001;
constexpr int kSteamGame = 1004;
constexpr int kCubeGame = 1005;
// Long enough for a second click to come before the reply.
constexpr int kSlowReplyMs = 300;

int LogCount(const QString& text) {
    return nubilo::test::CountLogMessages("player", text);
}

Reply Failed() {
    Reply reply;
    reply.status = 500;
    reply.body = "{}";
    return reply;
}

Reply Slow(Reply reply) {
    reply.delay_ms = kSlowReplyMs;
    return reply;
}

Reply RealName(int status, int age) {
    return Envelope(QJsonObject{{"status", status}, {"age", age}});
}

Reply Detail(int game, const QJsonObject& extra) {
    QJsonObject detail{{"gameId", QString::number(game)}, {"gameName", "x"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) detail.insert(it.key(), it.value());
    return Envelope(detail);
}

QToolButton* Button(QObject* dialog, const QString& name) {
    auto* button = dialog->findChild<QToolButton*>(name);
    if (!button) qFatal("no button %s", qPrintable(name));
    return button;
}

// Answers the dialogs of the chain as they are shown (platform pages and real-name prompts): each
// is recorded by its title (or class) and answered once it runs its own loop.
class ShownDialogs : public QObject {
public:
    explicit ShownDialogs(std::function<void(QDialog*, int index)> answer) : answer_(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }

    QStringList seen;
    // How many of them are still on the screen.
    int Open() const {
        int open = 0;
        for (const QPointer<QDialog>& dialog : dialogs_)
            if (dialog && dialog->isVisible()) ++open;
        return open;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* dialog = qobject_cast<QDialog*>(object);
        const bool chain = qobject_cast<Browser*>(object) || qobject_cast<realname*>(object) ||
                           qobject_cast<rerealname*>(object);
        if (!dialog || !chain || dialog->property("answered").toBool()) return false;
        dialog->setProperty("answered", true);
        const int index = seen.size();
        seen.append(qobject_cast<Browser*>(object) ? dialog->windowTitle()
                                                   : QString(dialog->metaObject()->className()));
        dialogs_.append(dialog);
        QTimer::singleShot(0, dialog, [this, dialog, index] { answer_(dialog, index); });
        return false;
    }

private:
    std::function<void(QDialog*, int)> answer_;
    QList<QPointer<QDialog>> dialogs_;
};

}  // namespace

class TestLoginChecks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        QVERIFY(standin_.Start());
        InstallPlayerHooks();
        nubilo::test::UseSourceWebUi();
    }
    void cleanupTestCase() {
        service_.reset();
        standin_.Stop();
    }
    void init() {
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        zoru::ResetGameArguments(g_game_arguments);
        zoru::SetRecordText(g_game_arguments.game_name, "星海远航");
        standin_->ClearScripts();
        standin_->ClearRequests();
        // A signed-in user whose play time shows both login buttons.
        zoru::SetUserData(
            "userInfo",
            QString(R"({"userId":"%1","nickname":"小云"})").arg(routes::kStandInUser).toStdString());
        standin_->Script(routes::kUserProgressPath,
                         Envelope(QJsonObject{{"leftDuration", 600}, {"totalTime", 7200}}), -1);
        g_is_adult = true;
    }

    // The platform entitlement, one row per outcome: which pages open (the user's answer on each),
    // and whether the dialog is accepted.
    void bindGame_data() {
        QTest::addColumn<int>("game");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QStringList>("answers");  // what the user does on each page
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("log");
        const QString bind = QString::fromUtf8("绑定账号"), buy = QString::fromUtf8("购买游戏"),
                      activate = QString::fromUtf8("激活游戏");
        QTest::newRow("cube, try-play") << kCubeGame << "try-play" << QStringList() << QStringList() << true
                                        << QString::fromUtf8("试玩游戏");
        QTest::newRow("cube, not bound: binding, then purchase")
            << kCubeGame << "" << QStringList{"bind", "buy"} << QStringList{bind, buy} << false
            << QString::fromUtf8("方块游戏");
        // Even a purchase made on the page leaves the dialog open: the user presses login again.
        QTest::newRow("cube, bound, not bought")
            << kCubeGame << "cube bound" << QStringList{"buy"} << QStringList{buy} << false
            << QString::fromUtf8("方块游戏");
        QTest::newRow("cube, binding unknown")
            << kCubeGame << "cube account fails" << QStringList() << QStringList() << false
            << QString::fromUtf8("查询方块绑定失败！");
        QTest::newRow("steam, not bound, bound on the page")
            << kSteamGame << "" << QStringList{"bind"} << QStringList{bind} << true
            << QString::fromUtf8("已绑定Steam");
        QTest::newRow("steam, bound, activated on the page")
            << kSteamGame << "steam not active" << QStringList{"activate"} << QStringList{activate} << true
            << QString::fromUtf8("游戏没有激活，拉起激活界面");
        QTest::newRow("steam, binding page closed")
            << kSteamGame << "" << QStringList{"close"} << QStringList{bind} << false
            << QString::fromUtf8("CheckPrivilege: 您没有绑定Steam账号或没有激活游戏！");
    }
    void bindGame() {
        QFETCH(int, game);
        QFETCH(QString, given);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, pages);
        QFETCH(bool, accepted);
        QFETCH(QString, log);
        if (given == "try-play")
            standin_->Script(
                routes::kGameDetailPath,
                Detail(game, {{"playType", 7},
                              {"cubeGameInfo", QJsonObject{{"payStatus", 0}, {"cubeGameId", "cube-1005"}}}}),
                -1);
        if (given == "steam not active")
            standin_->Script(
                routes::kGameDetailPath,
                Detail(game, {{"steamGameInfo", QJsonObject{{"payStatus", 1}, {"cdkeyActiveStatus", 0}}}}),
                -1);
        if (given == "cube account fails") standin_->Script(routes::kCubeAccountPath, Failed(), -1);
        NewService(game);
        if (given == "cube bound") g_service->SetFangkuaiBinded(true);
        if (given == "steam not active") g_service->SetSteamBinded(true);
        nubilo::test::MsgBoxAnswers boxes({Action::Good});
        LoginDialog dialog;
        ShownDialogs shown([&](QDialog* page, int index) {
            const QString answer = answers.value(index);
            if (answer == "bind" && game == kCubeGame) g_service->SetFangkuaiBinded(true);
            if (answer == "bind" && game == kSteamGame) g_service->SetSteamBinded(true);
            if (answer == "buy") g_service->SetFangkuaiBought(true);
            if (answer == "activate") standin_->ClearScripts();
            page->close();
        });
        QSignalSpy finished(&dialog, &QDialog::finished);
        const int logged = LogCount(log);
        dialog.BindGame();
        WAIT_VERIFY(shown.seen.size() == pages.size() && shown.Open() == 0, 20000);
        if (accepted) QVERIFY(nubilo::test::WaitSignal("accepted", finished, 1, 20000));
        nubilo::test::Idle(300);
        QCOMPARE(shown.seen, pages);
        QCOMPARE(finished.size(), accepted ? 1 : 0);
        QCOMPARE(dialog.result(), accepted ? 1 : 0);
        QVERIFY2(LogCount(log) > logged, qPrintable(log));
        // An unknown binding state was explained to the user in a box.
        QCOMPARE(boxes.seen.size(), given == "cube account fails" ? 1 : 0);
    }

    // A failed or unreadable reply ends the chain with one error line; the dialog stays open and
    // the login button starts the checks again.
    void failures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("log");
        QTest::newRow("real-name, transfer failed") << routes::kRealNameStatusPath << 500 << QByteArray("{}")
                                                    << QString::fromUtf8("实名状态获取失败! ");
        QTest::newRow("minors, transfer failed")
            << routes::kAntiAddictionPath << 500 << QByteArray("{}") << QString::fromUtf8("校验防沉迷失败! ");
        QTest::newRow("minors, another code")
            << routes::kAntiAddictionPath << 200 << QByteArray(R"({"returnCode":"100001","message":"busy"})")
            << QString::fromUtf8("校验防沉迷返回值获取失败！错误码：100001，错误信息：busy");
        QTest::newRow("minors, unreadable")
            << routes::kAntiAddictionPath << 200 << QByteArray(R"({"returnCode":"000000","message":"ok"})")
            << QString::fromUtf8("校验防沉迷数据解析失败: ");
    }
    void failures() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, log);
        NewService(kPlainGame);
        Reply reply;
        reply.status = status;
        reply.body = body;
        standin_->Script(path, reply, -1);
        LoginDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        const int logged = LogCount(log);
        Button(&dialog, "toolButton_login")->click();
        WAIT_COMPARE(LogCount(log), logged + 1, 20000);
        nubilo::test::Idle(300);
        QCOMPARE(LogCount(log), logged + 1);
        QVERIFY(finished.isEmpty());
        QCOMPARE(standin_->Requests(routes::kAntiAddictionPath).isEmpty(),
                 path == routes::kRealNameStatusPath);
        const int asked = standin_->Requests(routes::kRealNameStatusPath).size();
        Button(&dialog, "toolButton_login")->click();
        QVERIFY(standin_->WaitForRequestsInLoop(asked + 1, 20000, routes::kRealNameStatusPath));
        WAIT_COMPARE(LogCount(log), logged + 2, 20000);
    }

    // The minors' check names the scene and the game, every value a JSON string, indented.
    void minorsBody() {
        NewService(kPlainGame);
        LoginDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        Button(&dialog, "toolButton_login")->click();
        QVERIFY(nubilo::test::WaitSignal("accepted", finished));
        const QList<routes::ReceivedRequest> sent = standin_->Requests(routes::kAntiAddictionPath);
        QCOMPARE(sent.size(), 1);
        const QByteArray body = sent[0].body;
        QCOMPARE(QJsonDocument::fromJson(body).object(), (QJsonObject{{"scene", "1"}, {"gameId", "1001"}}));
        QVERIFY2(body.indexOf("\"scene\"") < body.indexOf("\"gameId\""), body.constData());
        QVERIFY2(body.startsWith("{\n") && body.contains("\n    \"scene\": \"1\""), body.constData());
    }

    // A reply that comes after the dialog has gone changes nothing: no next request, no log line
    // of its handler, no age recorded.
    void lateReply_data() {
        QTest::addColumn<QString>("late");  // the request whose reply comes late
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("silent");  // what its handler would have logged
        QTest::newRow("real-name reply")
            << routes::kRealNameStatusPath << false << QString::fromUtf8("普通游戏");
        QTest::newRow("real-name failure")
            << routes::kRealNameStatusPath << true << QString::fromUtf8("实名状态获取失败! ");
        QTest::newRow("minors reply") << routes::kAntiAddictionPath << false << QString::fromUtf8("普通游戏");
        QTest::newRow("minors failure")
            << routes::kAntiAddictionPath << true << QString::fromUtf8("校验防沉迷失败! ");
    }
    void lateReply() {
        QFETCH(QString, late);
        QFETCH(bool, failed);
        QFETCH(QString, silent);
        NewService(kPlainGame);
        // A minor: a real-name handler that ran would record the age.
        const Reply answer = failed                                ? Failed()
                             : late == routes::kRealNameStatusPath ? RealName(0, 16)
                                                                   : Envelope(QJsonObject{{"antiStatus", 0}});
        standin_->Script(late, Slow(answer), -1);
        const int logged = LogCount(silent);
        auto* dialog = new LoginDialog;
        Button(dialog, "toolButton_login")->click();
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, late));
        const bool adult = g_is_adult;
        delete dialog;
        QVERIFY(!LoginDialog::is_instanced);
        // A failing request is tried twice; its handler would run once the second reply is in.
        QVERIFY(standin_->WaitForRequestsInLoop(failed ? 2 : 1, 20000, late));
        nubilo::test::Idle(3 * kSlowReplyMs);
        QCOMPARE(LogCount(silent), logged);
        QCOMPARE(g_is_adult, adult);
        if (late == routes::kRealNameStatusPath)
            QVERIFY(standin_->Requests(routes::kAntiAddictionPath).isEmpty());
    }

    // One chain at a time: a second press of either button while the replies are on their way
    // does nothing; the first press decides the path; once the chain has ended, a press starts it
    // again.
    void oneChain_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("status");  // real-name status: 1 opens the prompt
        QTest::addColumn<bool>("bind_game");
        QTest::newRow("login twice") << "toolButton_login"
                                     << "toolButton_login" << 0 << true;
        QTest::newRow("login, then order-login") << "toolButton_login"
                                                 << "toolButton_order_login" << 0 << true;
        QTest::newRow("order-login, then login") << "toolButton_order_login"
                                                 << "toolButton_login" << 0 << false;
        QTest::newRow("login twice, not verified") << "toolButton_login"
                                                   << "toolButton_login" << 1 << false;
    }
    void oneChain() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, status);
        QFETCH(bool, bind_game);
        NewService(kPlainGame);
        standin_->Script(routes::kRealNameStatusPath, Slow(RealName(status, 30)), -1);
        LoginDialog dialog;
        ShownDialogs shown(
            [](QDialog* prompt, int) { prompt->findChild<QAbstractButton*>("btnClose")->click(); });
        QSignalSpy finished(&dialog, &QDialog::finished);
        const QString plain = QString::fromUtf8("普通游戏");
        const int entitled = LogCount(plain);
        Button(&dialog, first)->click();
        Button(&dialog, second)->click();
        if (status == 0) {
            QVERIFY(nubilo::test::WaitSignal("accepted", finished));
        } else {
            WAIT_VERIFY(shown.seen.size() == 1 && shown.Open() == 0, 20000);
        }
        nubilo::test::Idle(3 * kSlowReplyMs);
        QCOMPARE(standin_->Requests(routes::kRealNameStatusPath).size(), 1);
        QCOMPARE(standin_->Requests(routes::kAntiAddictionPath).size(), status == 0 ? 1 : 0);
        QCOMPARE(finished.size(), status == 0 ? 1 : 0);
        QCOMPARE(shown.seen.size(), status == 0 ? 0 : 1);
        QCOMPARE(LogCount(plain) - entitled, bind_game ? 1 : 0);
        if (status == 0) return;
        Button(&dialog, second)->click();
        QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, routes::kRealNameStatusPath));
        WAIT_VERIFY(shown.seen.size() == 2 && shown.Open() == 0, 20000);
    }

private:
    // A fresh account service for `game`: nothing of an earlier row is cached.
    void NewService(int game) {
        g_game_arguments.game_id = game;
        service_.reset();
        service_ = std::make_unique<Service>();
    }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

NUBILO_TEST_MAIN(TestLoginChecks)
#include "tst_login_checks.moc"
