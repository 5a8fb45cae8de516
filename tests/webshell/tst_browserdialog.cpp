#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <optional>
#include <string>

#include "appsetup.h"
#include "browser.h"
#include "browserdialog.h"
#include "browserform.h"
#include "config.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "script_recorder.h"
#include "web_helpers.h"

using namespace nubilo::test;

namespace {

QString LogText() {
    QString text;
    const QDir dir(DataDir() + "/log");
    for (const QString& name : dir.entryList(QDir::Files))
        text += QString::fromUtf8(ReadFile(dir.filePath(name)));
    return text;
}

bool InPageList(IBrowser* page) {
    std::lock_guard<std::mutex> lock(Browser::mutex_page_list);
    return std::find(Browser::page_list.begin(), Browser::page_list.end(), page) != Browser::page_list.end();
}

// Waits until the dialog shows its page (the launcher's dialogs show it after the first load, which
// on a busy machine takes many seconds).
bool WaitShown(BrowserDialog* dialog, const std::source_location& where = std::source_location::current()) {
    return WaitUntil(
        "dialog shows its page", [&] { return dialog->layout() && dialog->view()->isVisible(); }, 60000,
        where);
}

QToolButton* Button(BrowserDialog* dialog, const char* name) {
    return dialog->findChild<QToolButton*>(name);
}

// Serves one small page on a port that can be closed first, so the same address fails and then
// loads.
class LatePage : public QObject {
public:
    LatePage() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port_ = probe.serverPort();
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/late").arg(port_)); }
    bool Open() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write(
                        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                        "<html><body id='late'>late page</body></html>");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost, port_);
    }

private:
    quint16 port_ = 0;
    QTcpServer server_;
};

void ProgramRows() {
    QTest::addColumn<bool>("launcher");
    QTest::newRow("launcher") << true;
    QTest::newRow("player") << false;
}

struct Opened {
    int type;
    QString url;
    int width;
    int height;
    QString title;
};

}  // namespace

class TestBrowserDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;
    std::unique_ptr<ScriptRecorder> main_page_;
    std::vector<Opened> opened_;
    QStringList wiki_codes_;
    int proxy_on_calls_ = 0;
    int proxy_off_calls_ = 0;

    QString Page() const { return server_->url("index.html").toString(); }

    void UseVariant(bool launcher) { GetWebShellHooks().launcher_dialogs = launcher; }

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("dialog.log");
        // The launcher's road: the fonts on a worker, the first web profile waits for them.
        zoru::StartBrandFonts();
        UseSourceWebUi();
        server_ = std::make_unique<PageServer>(SourceWebUi());
        QVERIFY(server_->ok());
        WebShellHooks& hooks = GetWebShellHooks();
        hooks.service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
        main_page_ = std::make_unique<ScriptRecorder>();
        hooks.run_in_main_page = [this](const QString& js) { main_page_->RunJavaScript(js); };
        hooks.open_new_window = [this](int type, const QString& url, int w, int h, const QString& title) {
            opened_.push_back({type, url, w, h, title});
        };
        hooks.show_wiki = [this](const std::string& code) { wiki_codes_ << QString::fromStdString(code); };
        // The programs' relay switch: the application proxy on the relay, or no proxy.
        hooks.enable_relay_proxy = [this] {
            ++proxy_on_calls_;
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9));
        };
        hooks.disable_relay_proxy = [this] {
            ++proxy_off_calls_;
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        };
        hooks.steam_community_host = "steam.test";
        hooks.cube_auth_address = server_->otherUrl("").toString();
    }
    void init() {
        zoru::detail::ResetLineBudgets();
        QVERIFY(Browser::page_list.empty());
        main_page_->clear();
        opened_.clear();
        wiki_codes_.clear();
        proxy_on_calls_ = proxy_off_calls_ = 0;
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The brand fonts and their other names are in place once the engine has its profile.
    void fontsBeforeTheEngine() {
        QVERIFY(GetWebProfile());
        for (const char* family : {"Korolev Medium", "Korolev Bold"}) {
            QVERIFY2(QFontDatabase::families().contains(family), family);
            QCOMPARE(QFont::substitutes(QString(family).replace(" ", "-")),
                     QStringList{QString(family).toLower()});
        }
        QVERIFY(QFont::substitutes("Microsoft YaHei").size() > 0);
        QCOMPARE(zoru::BrandMediumFamily(), QString("Korolev Medium"));
    }

    void windowTypes_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("white");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("title");
        for (bool launcher : {true, false}) {
            const char* program = launcher ? "launcher" : "player";
            auto row = [&](int type, bool white, bool buttons, bool fixed, bool listed,
                           const QString& title) {
                QTest::addRow("%s type %d", program, type)
                    << launcher << type << white << buttons << fixed << listed << title;
            };
            row(0, true, true, false, true, "");
            row(1, true, true, false, true, "");
            row(2, false, false, true, true, "");
            row(3, false, true, true, true, launcher ? "开通会员" : "given");
            row(4, false, true, false, true, "");
            row(5, false, true, false, !launcher, "");
            row(6, true, false, true, true, "");
            row(8, false, true, false, true, "");
            row(9, true, true, false, true, "");
            row(10, true, true, false, true, "");
        }
    }
    // Background, buttons, size, title bar and page list membership of every type.
    void windowTypes() {
        QFETCH(bool, launcher);
        QFETCH(int, type);
        QFETCH(bool, white);
        QFETCH(bool, buttons);
        QFETCH(bool, fixed);
        QFETCH(bool, listed);
        QFETCH(QString, title);
        UseVariant(launcher);
        const QString given = type == 3 ? "given" : "";
        BrowserDialog dialog(nullptr, type, Page(), 640, 480, given);
        QCOMPARE(dialog.view()->page()->backgroundColor(), white ? QColor(Qt::white) : QColor(0x11121A));
        QCOMPARE(dialog.palette().color(QPalette::Window), type == 10 ? QColor(0x171A21) : QColor(0x1C2032));
        QCOMPARE(dialog.size(), QSize(640, 480));
        QCOMPARE(dialog.minimumSize() == dialog.maximumSize(), fixed);
        QCOMPARE(dialog.windowTitle(), title);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(InPageList(&dialog), listed);
        dialog.show();
        QVERIFY(WaitShown(&dialog));
        QCOMPARE(Button(&dialog, "close_button")->isVisible(), buttons);
        QCOMPARE(Button(&dialog, "refresh_button")->isVisible(), buttons);
        QCOMPARE(Button(&dialog, "wiki_button")->isVisible(), type == 0);
        if (type == 0)
            QCOMPARE(Button(&dialog, "wiki_button")->pos(), launcher ? QPoint(409, 20) : QPoint(220, 18));
        if (buttons) {
            const QPoint close = launcher ? QPoint(14, 19) : QPoint(640 - 12, 3);
            const QPoint refresh = launcher ? QPoint(40, 19) : QPoint(640 - 12 - 16, 3);
            QCOMPARE(Button(&dialog, "close_button")->pos(), close);
            QCOMPARE(Button(&dialog, "refresh_button")->pos(), refresh);
        }
        // The page sits under the title bar, inside a one-pixel frame; without buttons there is
        // no title bar.
        const int top = buttons ? 50 : 1;
        QCOMPARE(dialog.view()->geometry(), QRect(1, top, 640 - 2, 480 - top - 1));
        if (type == 10 && launcher) {
            QVERIFY(dialog.progress_label());
            QVERIFY(dialog.progress_label()->text().contains(QRegularExpression("^\\d+<font")));
            QVERIFY(!dialog.progress_label()->isVisible());
            // The brand family the shipped font registers under, not a fallback.
            QCOMPARE(QFontInfo(dialog.progress_label()->font()).family(), QString("Korolev Medium"));
        } else {
            QVERIFY(!dialog.progress_label());
        }
    }

    // Activity pages open maximised whatever size is given and run the main window's scripts.
    void activityPage() {
        UseVariant(true);
        BrowserDialog activity(nullptr, 7, Page(), 300, 200, "");
        BrowserDialog other(nullptr, 1, Page(), 300, 200, "");
        QVERIFY(activity.windowState() & Qt::WindowMaximized);
        QVERIFY(!(other.windowState() & Qt::WindowMaximized));
        for (BrowserDialog* dialog : {&activity, &other}) {
            dialog->show();
            QVERIFY(WaitShown(dialog));
            QVERIFY(WaitJs(dialog->view()->page(), "window.nubiloEvents !== undefined"));
            dialog->NotifyActivityState("window.activity = 'on'");
        }
        QVERIFY(WaitJs(activity.view()->page(), "window.activity === 'on'"));
        QCOMPARE(RunJs(other.view()->page(), "typeof window.activity").toString(), "undefined");
    }

    // A page's or the service's text reaches the log as an excerpt that names its full length,
    // whichever door it takes.
    void pageTextCutInTheLog_data() {
        QTest::addColumn<QString>("door");
        QTest::addColumn<int>("size");  // characters of three bytes each
        QTest::newRow("activity script") << "activity" << (5 << 20);
        QTest::newRow("dialog address") << "address" << (5 << 20);
        QTest::newRow("broadcast event") << "broadcast" << (5 << 20);
        // Within what the configuration's reader takes.
        QTest::newRow("window configuration") << "configuration" << (1 << 20);
    }
    void pageTextCutInTheLog() {
        QFETCH(QString, door);
        QFETCH(int, size);
        UseVariant(true);
        const QString big(size, QChar(u'页'));

        const qsizetype before = LogText().size();
        if (door == "activity") {
            BrowserDialog activity(nullptr, 7, Page(), 300, 200, "");
            activity.NotifyActivityState(big);
        } else if (door == "address") {
            BrowserDialog dialog(nullptr, 1, "http://127.0.0.1:1/" + big, 300, 200, "");
        } else if (door == "broadcast") {
            Browser::BroadcastEvent(big, "1", true);
        } else {
            Browser window(nullptr, QString("{\"url\":\"http://127.0.0.1:1/%1\"}").arg(big));
        }
        const QString added = LogText().mid(before);
        static const QRegularExpression cut("…\\(共(\\d+)字节\\)");
        const auto match = cut.match(added);
        QVERIFY2(match.hasMatch() && match.captured(1).toLongLong() >= 3LL * size, qPrintable(added.left(3000)));
        QVERIFY2(added.size() < 16 * 1024, qPrintable(QString::number(added.size())));
    }

    void fullScreenInModalLoop_data() { ProgramRows(); }
    // Run modally, as the programs do: activity scripts and broadcasts reach the page in full screen.
    void fullScreenInModalLoop() {
        QFETCH(bool, launcher);
        UseVariant(launcher);
        BrowserDialog dialog(nullptr, 7, Page(), 640, 480, "");
        RunFullScreenInModalLoop(dialog, [&](QWebEnginePage* page) {
            dialog.NotifyActivityState("window.activity = 'on'");
            Browser::BroadcastEvent("inFullScreen", "1", true);
            QVERIFY(WaitJs(page, "window.activity === 'on' && window.nubiloEvents.length === 1"));
        });
    }

    // The title bar: type 6 paints none, the login dialog shows the skin's logo when there is one.
    void titleBar_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("skin");
        QTest::addColumn<QPoint>("where");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("launcher wiki") << true << 6 << false << QPoint(300, 5) << QColor(0x1C2032);
        QTest::newRow("player wiki") << false << 6 << false << QPoint(300, 5) << QColor(0x1C2032);
        QTest::newRow("launcher login skin") << true << 0 << true << QPoint(300, 25) << QColor(Qt::red);
        QTest::newRow("player login skin") << false << 0 << true << QPoint(100, 25) << QColor(Qt::red);
    }
    void titleBar() {
        QFETCH(bool, launcher);
        QFETCH(int, type);
        QFETCH(bool, skin);
        QFETCH(QPoint, where);
        QFETCH(QColor, expected);
        UseVariant(launcher);
        const QString skin_file = DataDir() + "/cache\\skin\\shop_login_title_logo.png";
        if (skin) {
            QImage red(199, 20, QImage::Format_RGB32);
            red.fill(Qt::red);
            QVERIFY(red.save(skin_file, "PNG"));
        }
        BrowserDialog dialog(nullptr, type, "http://127.0.0.1:1/never", 640, 480, "");
        dialog.view()->hide();  // only the dialog's own painting
        const QImage shot = dialog.grab().toImage();
        QCOMPARE(QColor(shot.pixel(where)), expected);
        if (type != 6) QVERIFY(QColor(shot.pixel(600, 30)) != QColor(0x1C2032));  // a painted bar
        QFile::remove(skin_file);
    }

    void loginDialog_data() { ProgramRows(); }
    // The wiki button opens the wiki through the program; closing the launcher's login dialog
    // tells the main page once.
    void loginDialog() {
        QFETCH(bool, launcher);
        UseVariant(launcher);
        auto* dialog = new BrowserDialog(nullptr, 0, Page(), 640, 480, "");
        QPointer<BrowserDialog> alive(dialog);
        dialog->show();
        QTest::mouseClick(Button(dialog, "wiki_button"), Qt::LeftButton);
        if (launcher) {
            QCOMPARE(int(opened_.size()), 1);
            QCOMPARE(opened_[0].type, 6);
            QCOMPARE(opened_[0].url, "file:///webui/index.html#/wiki?wikiCode=sz-20200512");
            QCOMPARE(QSize(opened_[0].width, opened_[0].height), QSize(940, 700));
            QVERIFY(wiki_codes_.isEmpty());
        } else {
            QCOMPARE(wiki_codes_, QStringList{"sz-20200512"});
            QVERIFY(opened_.empty());
        }
        QVERIFY(main_page_->scripts().isEmpty());
        QTest::mouseClick(Button(dialog, "close_button"), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return alive.isNull(); }));
        QCOMPARE(main_page_->scripts(), launcher ? QStringList{"closeLoginWindow()"} : QStringList{});
    }

    // Run modally the dialog stays its opener's; shown without a modal loop it deletes itself
    // when it closes, and leaves the page list; a hidden one is never deleted by a close.
    void lifetime() {
        UseVariant(false);
        BrowserDialog modal(nullptr, 1, Page(), 400, 300, "");
        QTimer::singleShot(300, &modal, [&] {
            QVERIFY(modal.isModal());
            Button(&modal, "close_button")->click();
        });
        QCOMPARE(modal.exec(), int(QDialog::Rejected));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(InPageList(&modal));

        QPointer<BrowserDialog> shown = new BrowserDialog(nullptr, 1, Page(), 400, 300, "");
        shown->show();
        QVERIFY(!shown->isModal());
        shown->close();
        QVERIFY(WaitUntil([&] { return shown.isNull(); }));
        QVERIFY(Browser::page_list.size() == 1);

        // A hidden one loads its page in the background and takes part in broadcasts.
        QPointer<BrowserDialog> hidden = new BrowserDialog(nullptr, 5, Page(), 400, 300, "");
        QVERIFY(WaitJs(hidden->view()->page(), "window.nubiloEvents !== undefined"));
        Browser::BroadcastEvent("hidden", "{\"n\": 1}", true);
        QVERIFY(WaitJs(hidden->view()->page(), "window.nubiloEvents.length === 1"));
        hidden->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!hidden.isNull());
        delete hidden;
    }

    void errorPage_data() { ProgramRows(); }
    // A page that fails shows the error page, logs its failure and the page's text; refresh
    // goes back to the dialog's address.
    void errorPage() {
        QFETCH(bool, launcher);
        UseVariant(launcher);
        LatePage late;
        BrowserDialog dialog(nullptr, 1, late.url().toString(), 640, 480, "");
        dialog.show();
        QVERIFY(WaitShown(&dialog));
        // The error page loads a second time once it has the bridge: wait for that load, asked
        // again whatever a busy machine makes of the first answer's time.
        QVERIFY(WaitJs(dialog.view()->page(),
                       "document.getElementById('view')?.dataset.route === '/error' && "
                       "typeof qt !== 'undefined' && !!qt.webChannelTransport",
                       60000));
        QCOMPARE(dialog.view()->url().fragment(), "/error");
        QVERIFY(WaitUntil([] { return LogText().contains("|error|加载页面失败"); }));
        QVERIFY(WaitUntil([] { return LogText().contains("|debug|This site can’t be reached"); }));

        QVERIFY(late.Open());
        LoadWatch watch(dialog.view()->page());
        Button(&dialog, "refresh_button")->click();
        QVERIFY(watch.Wait(late.url()));
        QVERIFY(WaitJs(dialog.view()->page(), "document.body.id === 'late'"));
        // Elsewhere refresh reloads the page where it is.
        LoadWatch again(dialog.view()->page());
        Button(&dialog, "refresh_button")->click();
        QVERIFY(again.Wait(late.url()));
    }

    // When the error page itself is missing it is tried once, not in a loop.
    void missingErrorPage() {
        UseVariant(true);
        QVERIFY(QFile::remove(DataDir() + "/webui"));
        BrowserDialog dialog(nullptr, 1, "http://127.0.0.1:1/closed", 640, 480, "");
        LoadWatch watch(dialog.view()->page());
        dialog.show();
        QVERIFY(WaitUntil(
            "the failed load and the error page's", [&] { return watch.count() >= 2; }, 60000));
        QVERIFY(WaitShown(&dialog));
        Idle(1500);
        // The error page loads once more when it gets the bridge; no loop.
        QVERIFY(watch.count() <= 3);
        UseSourceWebUi();
    }

    void relayProxy_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("relay");
        const QString profile = "http://steam.test/profiles/76561190000000000";
        QTest::newRow("launcher profile") << true << 10 << profile << true;
        QTest::newRow("player profile") << false << 10 << profile << true;
        QTest::newRow("other page") << true << 10 << "http://steam.test/market/" << false;
        QTest::newRow("other type") << true << 4 << profile << false;
    }
    // A type-10 dialog on a profile page has the relay on while it is open and off when it goes.
    void relayProxy() {
        QFETCH(bool, launcher);
        QFETCH(int, type);
        QFETCH(QString, url);
        QFETCH(bool, relay);
        UseVariant(launcher);
        auto dialog = std::make_unique<BrowserDialog>(nullptr, type, url, 640, 480, "");
        QCOMPARE(QNetworkProxy::applicationProxy().type(),
                 relay ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy);
        dialog.reset();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
        QCOMPARE(proxy_on_calls_, relay ? 1 : 0);
        QCOMPARE(proxy_off_calls_, relay ? 1 : 0);
    }

    // Two profile dialogs keep the relay until the last goes; a relay that was on before stays on.
    void relayProxyShared() {
        UseVariant(true);
        const QString profile = "http://steam.test/profiles/1";
        auto first = std::make_unique<BrowserDialog>(nullptr, 10, profile, 640, 480, "");
        auto second = std::make_unique<BrowserDialog>(nullptr, 10, profile, 640, 480, "");
        first.reset();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        second.reset();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);

        GetWebShellHooks().enable_relay_proxy();
        auto third = std::make_unique<BrowserDialog>(nullptr, 10, profile, 640, 480, "");
        third.reset();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        GetWebShellHooks().disable_relay_proxy();
    }

    void authorisationPage_data() {
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<bool>("platform");
        QTest::newRow("launcher platform page") << true << true;
        QTest::newRow("player platform page") << false << true;
        QTest::newRow("launcher other page") << true << false;
    }
    // The platform's authorisation page gets the shipped script; the launcher shows it only then.
    void authorisationPage() {
        QFETCH(bool, launcher);
        QFETCH(bool, platform);
        UseVariant(launcher);
        const int log_start = LogText().size();
        const QString url = platform ? server_->otherUrl("index.html").toString() : Page();
        BrowserDialog dialog(nullptr, 9, url, 640, 480, "");
        // Whether the view showed when its first load ended (a fast load may end within any fixed
        // wait, so the moment itself is looked at).
        std::optional<bool> shown_at_load;
        connect(dialog.view(), &QWebEngineView::loadFinished, this, [&] {
            if (!shown_at_load) shown_at_load = dialog.view()->isVisible();
        });
        dialog.show();
        QVERIFY(WaitUntil(
            "the first load", [&] { return shown_at_load.has_value(); }, 60000));
        if (launcher) QVERIFY(!*shown_at_load);
        QVERIFY(WaitShown(&dialog));
        QWebEnginePage* page = dialog.view()->page();
        if (platform) {
            QVERIFY(WaitJs(page, "document.documentElement.dataset.nubiloDialog === '1'"));
        } else {
            QVERIFY(WaitJs(page, "document.readyState === 'complete'"));
            Idle(300);
            QCOMPARE(RunJs(page, "document.documentElement.dataset.nubiloDialog || ''").toString(), "");
        }
        QCOMPARE(LogText().mid(log_start).contains("已注入代码"), platform);
    }

    void plainForm() {
        BrowserForm form;
        QVERIFY(form.isVisible());
        QCOMPARE(form.minimumSize(), QSize(800, 600));
        QCOMPARE(form.objectName(), "BrowserForm");
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(form.view()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(form.layout()->contentsMargins(), QMargins(1, 1, 1, 1));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::black));
        QVERIFY(form.view()->url().isEmpty());
        QVERIFY(Browser::page_list.empty());
    }
};

NUBILO_TEST_MAIN(TestBrowserDialog)
#include "tst_browserdialog.moc"
