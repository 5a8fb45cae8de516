// The pop-up page window: the "url_prefix" rewrite (read once per process), the first-URL mode,
// the title bar per window type, centring, closing, new windows to the system browser, the bridge
// only for our pages, and the overlay.
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "config.h"
#include "h5widget.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "owned_window.h"
#include "page_server.h"
#include "script_recorder.h"
#include "startup.h"
#include "trust.h"
#include "url_capture.h"
#include "web_helpers.h"
#include "window_hooks.h"

using namespace nubilo::test;

namespace {

QMargins Margins(H5Widget* window) {
    return window->layout()->contentsMargins();
}

// Whether every pixel of the row is a colour of the title band's gradient.
bool OnlyGradient(const QImage& image, int y, int from_x, int to_x) {
    for (int x = from_x; x < to_x; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() < 0x35 || c.red() > 0x37 || c.green() < 0x3A || c.green() > 0x3D || c.blue() < 0x54 ||
            c.blue() > 0x58)
            return false;
    }
    return true;
}

}  // namespace

class TestH5Widget : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;
    QString prefix_;
    QStringList wiki_codes_;
    bool main_window_ = true;

private slots:
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("h5.log");
        InstallPlayerHooks();
        UseSourceWebUi();
        server_ = std::make_unique<PageServer>(SourceWebUi());
        QVERIFY(server_->ok());
        GetWebShellHooks().service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
        // Read by the first window of the process: relative addresses load from the server.
        prefix_ = server_->url("index.html").toString();
        zoru::SetPrivateIniStr("url_prefix", prefix_.toStdString());
        PlayerWindowHooks& hooks = GetPlayerWindowHooks();
        hooks.has_main_window = [this] { return main_window_; };
        hooks.show_wiki = [this](const std::string& code) { wiki_codes_ << QString::fromStdString(code); };
    }

    void rewrite_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        const QString p = "http://127.0.0.1:9/h5/index.html";
        QTest::newRow("relative with #") << "webui/index.html#/vip?x=1" << p << p + "#/vip?x=1";
        QTest::newRow("first # only") << "a.html#/b#c" << p << p + "#/b#c";
        QTest::newRow("file URL") << "file:///x/webui/index.html#/vip" << p << p + "#/vip";
        QTest::newRow("http") << "http://h/index.html#/vip" << p << "http://h/index.html#/vip";
        QTest::newRow("https") << "https://h/#/vip" << p << "https://h/#/vip";
        QTest::newRow("starts with http") << "httpdocs/a.html#/x" << p << "httpdocs/a.html#/x";
        QTest::newRow("upper-case HTTP is rewritten") << "HTTP://h/#/x" << p << p + "#/x";
        QTest::newRow("no #") << "webui/index.html" << p << "webui/index.html";
        QTest::newRow("no prefix") << "webui/index.html#/vip"
                                   << ""
                                   << "webui/index.html#/vip";
    }
    void rewrite() {
        QFETCH(QString, url);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(H5Widget::RewriteUrl(url, prefix), expected);
    }

    // The prefix is read by the first window; a later change waits for a restart.
    void prefixOncePerProcess() {
        Owned first(new H5Widget("t", "webui/index.html#/vip?x=1", 0, nullptr));
        LoadWatch loads(first->view()->page());
        QVERIFY(loads.Wait(QUrl(prefix_ + "#/vip?x=1")));
        QCOMPARE(first->view()->url(), QUrl(prefix_ + "#/vip?x=1"));

        zoru::SetPrivateIniStr("url_prefix", server_->otherUrl("index.html").toString().toStdString());
        Owned second(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        LoadWatch second_loads(second->view()->page());
        QVERIFY(second_loads.Wait(QUrl(prefix_ + "#/wiki")));
        zoru::SetPrivateIniStr("url_prefix", prefix_.toStdString());
    }

    // The first URL loads, then the real one (also after a failed first load), and the window
    // shows itself only once the real one has finished.
    void firstUrl() {
        const QUrl refused("http://127.0.0.1:1/logout");
        Owned window(new H5Widget("登录", "webui/index.html#/login", 0, nullptr, refused.toString()));
        QList<std::pair<QUrl, bool>> finished;  // address and visibility at each finished load
        connect(window->view(), &QWebEngineView::loadFinished, window.window, [&] {
            finished.append({window->view()->url(), window->isVisible()});
        });
        QVERIFY(!window->isVisible());
        // Two loads, the first of a new page; a busy machine takes many seconds for them.
        QVERIFY(WaitUntil(
            "window shown", [&] { return window->isVisible(); }, 60000));
        QCOMPARE(window->view()->url(), QUrl(prefix_ + "#/login"));
        QVERIFY(finished.size() >= 2);
        QVERIFY2(!finished.first().second, "shown after the first URL");
        QCOMPARE(finished.last().first, QUrl(prefix_ + "#/login"));
        QVERIFY(WaitUntil("bridge offered", [&] { return HasBridge(window->view()->page()); }));
        // Every later finished load shows it again.
        window->hide();
        window->SetUrl("webui/index.html#/wiki");
        QVERIFY(WaitUntil(
            "window shown again", [&] { return window->isVisible(); }, 60000));
    }

    // Type 0: no title text, both title images, the wiki button that opens "sz-20200512".
    void loginType() {
        Owned window(new H5Widget("登录", "webui/index.html#/login", 0, nullptr));
        auto* wiki = window->findChild<QToolButton*>("wiki_button");
        QVERIFY(wiki);
        QVERIFY(wiki->isHidden());
        window->SetTitleContent("登录账号");
        window->SetWidgetType(0);
        QCOMPARE(window->title_content(), QString());
        QVERIFY(!wiki->isHidden());
        QCOMPARE(wiki->pos(), QPoint(220, 18));
        QCOMPARE(Margins(window.window), QMargins(1, 50, 1, 1));
        window->SetWidgetType(0);  // set twice: one wiki dialog per click
        window->resize(600, 557);
        window->show();
        const QImage image = window->grab().toImage();
        QVERIFY(OnlyGradient(image, 25, 240, 560));            // no text where it would be centred
        QVERIFY(!OnlyGradient(image, 25, 28, 227));            // the login title image
        QVERIFY(!OnlyGradient(image, 30, 2, 79));              // the title image
        QCOMPARE(image.pixelColor(0, 300), QColor(0x1C2032));  // the frame

        QTest::mouseClick(wiki, Qt::LeftButton);
        QCOMPARE(wiki_codes_, QStringList{"sz-20200512"});
        main_window_ = false;
        QTest::mouseClick(wiki, Qt::LeftButton);
        main_window_ = true;
        QCOMPARE(wiki_codes_.size(), 1);
        wiki_codes_.clear();
    }

    // Any other type paints the title text; types 2 and 8 paint nothing and leave a 1-pixel frame,
    // also when the type changes afterwards.
    void titleTypes() {
        Owned window(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        QCOMPARE(window->widget_type(), -1);
        QVERIFY(window->HasTitle());
        window->SetTitleContent("会员中心");
        window->resize(600, 557);
        window->show();
        QVERIFY(!OnlyGradient(window->grab().toImage(), 25, 240, 360));  // the text
        for (int type : {2, 8}) {
            window->SetWidgetType(type);
            QVERIFY(!window->HasTitle());
            QCOMPARE(Margins(window.window), QMargins(1, 1, 1, 1));
        }
        window->SetWidgetType(1);
        QVERIFY(window->HasTitle());
        QCOMPARE(Margins(window.window), QMargins(1, 1, 1, 1));
        QVERIFY(window->findChild<QToolButton*>("wiki_button")->isHidden());
        QCOMPARE(window->grab().toImage().pixelColor(0, 300), QColor(0x1C2032));
    }

    void centre_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("600 x 557 on 1440 x 875") << QSize(1440, 875) << QSize(600, 557) << QPoint(420, 159);
        QTest::newRow("odd difference truncates") << QSize(1001, 601) << QSize(600, 300) << QPoint(200, 150);
        QTest::newRow("larger") << QSize(800, 600) << QSize(1000, 700) << QPoint(0, 0);
        QTest::newRow("wider only") << QSize(800, 600) << QSize(801, 200) << QPoint(0, 200);
    }
    void centre() {
        QFETCH(QSize, available);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(H5Widget::CenteredPosition(available, window), expected);
    }

    // Showing centres the window on the primary screen.
    void centredWhenShown() {
        Owned window(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        window->resize(600, 557);
        window->move(0, 0);
        window->show();
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        QCOMPARE(window->pos(), H5Widget::CenteredPosition(available, QSize(600, 557)));
        QCOMPARE(window->findChild<QToolButton*>("toolButton__close")->pos(), QPoint(14, 19));
    }

    // The close button hides the window, says so once and deletes it.
    void closeButton() {
        auto* window = new H5Widget("t", "webui/index.html#/wiki", 0, nullptr);
        QPointer<H5Widget> alive(window);
        window->show();
        QSignalSpy closed(window, &H5Widget::CloseSignal);
        QSignalSpy destroyed(window, &QObject::destroyed);
        QTest::mouseClick(window->findChild<QToolButton*>("toolButton__close"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        window->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(WaitSignal("window deleted", destroyed));
        QVERIFY(!alive);
    }

    // Links to new windows go to the system browser; the extra view goes.
    void newWindow() {
        const QUrl url = server_->url("css/app.css");
        UrlCapture capture;
        Owned window(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        window->show();
        LoadWatch loads(window->view()->page());
        QVERIFY(loads.Wait(QUrl(prefix_ + "#/wiki")));
        RunJs(window->view()->page(),
              QString("window.open(%1); true").arg(webshell::JsString(url.toString())));
        const QString said = "打开链接：" + url.toString();
        // A new view, its page and its first navigation: many seconds on a busy machine.
        QVERIFY(WaitUntil(
            "new window handled", [&] { return LogLines("h5").join('\n').contains(said); }, 60000));
        QVERIFY(WaitUntil(
            "extra view gone",
            [&] {
                return window->view()->findChildren<QWebEngineView*>(Qt::FindDirectChildrenOnly).isEmpty();
            },
            60000));
        QCOMPARE(capture.urls, QList<QUrl>{url});
        QCOMPARE(window->view()->url(), QUrl(prefix_ + "#/wiki"));  // the page stays
    }

    void callback_data() {
        QTest::addColumn<bool>("newWindow");
        QTest::newRow("pop-up page") << false;
        QTest::newRow("its new window") << true;
    }
    // The platform's callback from a pop-up page or a window it opens is blocked and heard by
    // every page; it is no link for the system browser, and the pop-up window stays.
    void callback() {
        QFETCH(bool, newWindow);
        const QString callback = "http://accreditCallBack/?code=2";
        UrlCapture capture;
        ScriptRecorder recorder(true);
        Owned window(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        window->show();
        QWebEnginePage* page = window->view()->page();
        LoadWatch loads(page);
        QVERIFY(loads.Wait(QUrl(prefix_ + "#/wiki")));
        const QString go = newWindow ? "window.open(%1); true" : "window.location.href = %1; true";
        RunJs(page, go.arg(webshell::JsString(callback)));
        QVERIFY(WaitUntil(
            "callback heard", [&] { return !recorder.scripts().isEmpty(); }, 60000));
        QCOMPARE(recorder.scripts().size(), 1);
        QVERIFY(recorder.scripts().first().contains("\"http://accreditcallback/?code=2\""));
        Idle(300);
        QVERIFY(capture.urls.isEmpty());
        QVERIFY(window->isVisible());
    }

    // Our pages get the bridge; another origin's does not.
    void bridgeOnlyForOurPages() {
        Owned ours(new H5Widget("t", "webui/index.html#/wiki", 0, nullptr));
        Owned other(new H5Widget("t", server_->otherUrl("index.html").toString(), 0, nullptr));
        LoadWatch our_loads(ours->view()->page());
        LoadWatch other_loads(other->view()->page());
        QVERIFY(our_loads.Wait(QUrl(prefix_ + "#/wiki")));
        QVERIFY(other_loads.Wait(server_->otherUrl("index.html")));
        QVERIFY(WaitUntil("bridge offered", [&] { return HasBridge(ours->view()->page()); }));
        QVERIFY(!HasBridge(other->view()->page()));
    }

    // The overlay: over its parent, visible, letting clicks through, painting nothing, where the
    // window was on the screen (also when it was not shown yet: where it would have been centred).
    void overlay_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("not shown yet") << false;
    }
    void overlay() {
        QFETCH(bool, shown);
        QWidget main;
        main.setGeometry(130, 90, 1000, 700);
        main.show();
        auto* window = new H5Widget("t", "webui/index.html#/wiki", 0, &main);
        window->SetTitleContent("x");
        window->resize(600, 557);
        if (shown) window->show();
        QVERIFY(window->isWindow());
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QPoint centred = H5Widget::CenteredPosition(available, QSize(600, 557));
        window->TransparentWindow();
        if (!shown) window->show();
        QVERIFY(window->isVisible());
        QVERIFY(!window->isWindow());
        QCOMPARE(window->parentWidget(), &main);
        QCOMPARE(window->pos(), main.mapFromGlobal(centred));
        QCOMPARE(window->pos(), centred - main.geometry().topLeft());
        QVERIFY(window->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
        // Qt adds the window system's click-through to the attribute.
        QCOMPARE(window->windowFlags() & ~Qt::WindowType_Mask,
                 Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        QCOMPARE(window->windowType(), Qt::Widget);
    }
};

NUBILO_TEST_MAIN(TestH5Widget)
#include "tst_h5widget.moc"
