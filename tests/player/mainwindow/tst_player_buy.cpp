// The single-game edition's buy button over the real account service and the stand-in: when it
// shows, and where a click leads (the message box for a guest, the binding page, the purchase page).
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "standin.h"
#include "toolparam.h"
#include "userdata.h"
#include "web_helpers.h"
#include "window_hooks.h"

#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include "browser.h"

#include <memory>

namespace {

const QString kSignedIn = R"({"userId":"10086","nickname":"小云"})";

// Plays the user of every page window that opens: notes its address, runs `on_open` (the user's
// doing on that page) and closes it.
class PageCloser : public QObject {
public:
    explicit PageCloser(std::function<void(const QString& url)> on_open = {}) : on_open_(std::move(on_open)) {
        qApp->installEventFilter(this);
    }
    ~PageCloser() override { qApp->removeEventFilter(this); }

    QStringList opened;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* page = qobject_cast<Browser*>(watched);
        if (!page || event->type() != QEvent::Show) return false;
        QPointer<Browser> alive(page);
        // The address is known once the page has loaded.
        connect(page->view(), &QWebEngineView::loadFinished, this, [this, alive](bool) {
            if (!alive || !alive->isVisible()) return;
            const QString url = alive->view()->url().toString();
            opened << url.mid(url.indexOf('#'));
            if (on_open_) on_open_(url);
            alive->close();
        });
        QTimer::singleShot(15000, this, [alive] {
            if (alive) alive->close();
        });
        return false;
    }

private:
    std::function<void(const QString&)> on_open_;
};

}  // namespace

class TestPlayerBuy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void showsWhen_data();
    void showsWhen();
    void guestClick();
    void boundClick();
    void unboundClick();
    void emptyBindingAnswer();

private:
    // The game's detail as the service answers it; fetched into the service at once.
    void Detail(const QJsonObject& result);
    QPushButton* BuyButton(MainWindow& window) { return window.findChild<QPushButton*>("pushButton_buy"); }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

void TestPlayerBuy::initTestCase() {
    QVERIFY(standin_.Start());
    g_game_arguments.game_id = 1001;
    nubilo::test::UseSourceWebUi();
}

void TestPlayerBuy::cleanupTestCase() {
    standin_.Stop();
}

void TestPlayerBuy::init() {
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    zoru::SetUserData("userInfo", kSignedIn.toStdString());
    service_ = std::make_unique<Service>();
    QCOMPARE(g_service, service_.get());
}

void TestPlayerBuy::cleanup() {
    service_.reset();
    standin_->ClearScripts();
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
}

void TestPlayerBuy::Detail(const QJsonObject& result) {
    // Every fetch of this test gets it: the service asks again before it decides.
    standin_->ClearScripts();
    standin_->Script(nubilo::standin::kGameDetailPath, nubilo::standin::Envelope(result), -1);
    QVERIFY(service_->GetGameDetail(nullptr, false));
}

void TestPlayerBuy::showsWhen_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("platform");  // "cube", "steam"
    QTest::addColumn<int>("pay_status");
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<bool>("shown");
    QTest::newRow("single game, cube, not bought") << 4 << "cube" << 0 << true << true;
    QTest::newRow("single game, cube, bought") << 4 << "cube" << 1 << true << false;
    QTest::newRow("single game, cube, guest") << 4 << "cube" << 0 << false << false;
    QTest::newRow("single game, steam, not bought") << 4 << "steam" << 0 << true << false;
    QTest::newRow("standard edition, cube, not bought") << 1 << "cube" << 0 << true << false;
    QTest::newRow("net cafe, cube, not bought") << 5 << "cube" << 0 << true << false;
    QTest::newRow("default edition, cube, not bought") << 6 << "cube" << 0 << true << false;
}

void TestPlayerBuy::showsWhen() {
    QFETCH(int, edition);
    QFETCH(QString, platform);
    QFETCH(int, pay_status);
    QFETCH(bool, signed_in);
    QFETCH(bool, shown);
    Detail({{platform == "cube" ? "cubeGameInfo" : "steamGameInfo", QJsonObject{{"payStatus", pay_status}}}});
    zoru::app_type = edition;
    if (!signed_in) zoru::SetUserData("userInfo", "{}");
    // The layout asks once, as the window is built.
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    QCOMPARE(!BuyButton(window)->isHidden(), shown);
    // A purchase reported by a page takes it away.
    InstallMainWindowHooks();
    window.HideBuyButton();
    QVERIFY(BuyButton(window)->isHidden());
    GetPlayerWindowHooks() = PlayerWindowHooks();
}

void TestPlayerBuy::guestClick() {
    Detail({{"cubeGameInfo", QJsonObject{{"payStatus", 0}}}});
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    zoru::SetUserData("userInfo", "{}");
    nubilo::test::MsgBoxAnswers boxes({nubilo::test::MsgBoxAnswers::Action::Good});
    PageCloser pages;
    BuyButton(window)->click();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().content, QString("请重启游戏，登录后再购买。"));
    QCOMPARE(boxes.seen.first().good, QString("好的"));
    QCOMPARE(boxes.seen.first().cancel, QString());
    QVERIFY(pages.opened.isEmpty());
}

void TestPlayerBuy::boundClick() {
    Detail({{"cubeGameInfo", QJsonObject{{"payStatus", 0}}}});
    service_->SetFangkuaiBinded(true);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    PageCloser pages;
    BuyButton(window)->click();
    QCOMPARE(pages.opened, QStringList{"#/buyGame?gameId=1001&gameType=cube"});
}

void TestPlayerBuy::unboundClick() {
    Detail({{"cubeGameInfo", QJsonObject{{"payStatus", 0}}}});
    service_->SetFangkuaiBinded(false);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    // The user binds on the binding page; the purchase page follows.
    PageCloser pages([&](const QString& url) {
        if (url.contains("accredit")) service_->SetFangkuaiBinded(true);
    });
    BuyButton(window)->click();
    QCOMPARE(pages.opened.size(), 2);
    QVERIFY2(pages.opened.first().startsWith("#/accredit?gameType=cube"), qPrintable(pages.opened.first()));
    QCOMPARE(pages.opened.last(), QString("#/buyGame?gameId=1001&gameType=cube"));

    // Closing the binding page without binding leads nowhere else.
    service_->SetFangkuaiBinded(false);
    PageCloser unbound;
    BuyButton(window)->click();
    QCOMPARE(unbound.opened.size(), 1);
    QVERIFY(unbound.opened.first().startsWith("#/accredit"));
}

void TestPlayerBuy::emptyBindingAnswer() {
    Detail({{"cubeGameInfo", QJsonObject{{"payStatus", 0}}}});
    // A binding state the service does not know: no answer.
    standin_->Script(nubilo::standin::kCubeAccountPath, nubilo::standin::Envelope(QJsonObject{{"bindStatus", 3}}), -1);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    nubilo::test::MsgBoxAnswers boxes;
    PageCloser pages;
    BuyButton(window)->click();
    QVERIFY(pages.opened.isEmpty());
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(!service_->IsFangkuaiBinded());
}

NUBILO_TEST_MAIN(TestPlayerBuy)
#include "tst_player_buy.moc"
