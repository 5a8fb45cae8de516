// Every road into a view keeps the bridge to our pages: a foreign page never sees the transport,
// a trusted page always gets the bridge (also on the way back), and the program stays up. The
// pages report what they see to their own server; the foreign origin is 127.0.0.2, the trusted
// one a port of 127.0.0.1 that the program adds through its hook.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWindow>

#include <functional>
#include <memory>

#include "browser.h"
#include "config.h"
#include "generalchannel.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "trust.h"
#include "web_helpers.h"

using namespace nubilo::test;

namespace {

const char* const kReportJs = R"(
function nubiloReport(page, extra) {
    var tag = new URLSearchParams(location.search).get('tag') || '';
    var seen = typeof qt !== 'undefined' && !!qt && !!qt.webChannelTransport;
    new Image().src = '/report?page=' + page + '&tag=' + encodeURIComponent(tag) + '&qt=' + seen +
        (extra || '') + '&n=' + Math.random();
    return seen;
}
)";

// Reports on load and a second later; a transport it finds gets the messages a page would send
// first (the channel's init and a direct call), which ended the program before.
const char* const kForeignHtml = R"(<html><head><title>foreign</title><script src="/report.js"></script>
</head><body>foreign<script>
if (nubiloReport('foreign', '&when=load')) {
    try {
        qt.webChannelTransport.send(JSON.stringify({type: 3, id: 0}));
        qt.webChannelTransport.send(JSON.stringify({type: 6, object: 'mychannel', method: 'is_test', args: [], id: 1}));
    } catch (e) {}
}
setTimeout(function () { nubiloReport('foreign', '&when=late'); }, 1000);
</script></body></html>)";

// Our page on the trusted origin: answers through the bridge, then reports.
const char* const kTrustedHtml = R"(<html><head><title>trusted</title><script src="/qwebchannel.js"></script>
<script src="/bridge.js"></script><script src="/report.js"></script></head><body>trusted<script>
nubiloCall('is_test').then(function (r) { nubiloReport('trusted', '&answer=' + (r !== undefined)); });
</script></body></html>)";

// A page holding one frame whose address is its "src" parameter.
const char* const kHolderHtml = R"(<html><head><title>holder</title></head><body><script>
var frame = document.createElement('iframe');
frame.src = new URLSearchParams(location.search).get('src');
document.body.appendChild(frame);
</script></body></html>)";

struct Report {
    QString page;
    QString tag;
    QString when;
    bool qt = false;
    bool answer = false;
};

// The result of a script in the page, waited for in a local loop.
QVariant Eval(QWebEnginePage* page, const QString& js) {
    return nubilo::test::TryJs(page, js).value_or(QVariant());
}

bool SeesTransport(QWebEnginePage* page) {
    return Eval(page, "typeof qt !== 'undefined' && !!qt && !!qt.webChannelTransport").toBool();
}

}  // namespace

class TestRoads : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;
    std::vector<Report> reports_;

    QUrl Trusted(const QString& tag) const { return server_->url("trusted.html?tag=" + tag); }
    QUrl Foreign(const QString& tag) const { return server_->otherUrl("foreign.html?tag=" + tag); }
    static QUrl ShippedPage(const QString& fragment) {
        return QUrl(zoru::AdjustUrlCopy("file:///webui/index.html" + fragment));
    }

    int Count(const QString& page, const QString& tag, const QString& when = {}) const {
        int count = 0;
        for (const Report& report : reports_)
            if (report.page == page && report.tag == tag && (when.isEmpty() || report.when == when)) ++count;
        return count;
    }
    void Dump(const QString& tag) const {
        for (const Report& report : reports_)
            if (report.tag == tag)
                qWarning("report %s %s %s qt=%d answer=%d", qPrintable(report.page), qPrintable(report.tag),
                         qPrintable(report.when), report.qt, report.answer);
    }
    bool SawTransport(const QString& tag) const {
        for (const Report& report : reports_)
            if (report.tag == tag && report.qt) return true;
        return false;
    }
    // The foreign page of `tag` has loaded `times` times and looked again a second later; it never
    // saw the transport.
    bool ForeignClean(const QString& tag, int times = 1) {
        const bool seen = WaitOn(server_.get(), &PageServer::requested,
                                 [&] { return Count("foreign", tag, "late") >= times; });
        if (!seen || SawTransport(tag)) Dump(tag);
        return seen && !SawTransport(tag);
    }
    // Our page of `tag` has loaded `times` times and its call through the bridge was answered.
    bool TrustedAnswered(const QString& tag, int times = 1) {
        const auto answered = [&] {
            int count = 0;
            for (const Report& report : reports_)
                if (report.page == "trusted" && report.tag == tag && report.qt && report.answer) ++count;
            return count;
        };
        const bool ok = WaitOn(server_.get(), &PageServer::requested, [&] { return answered() >= times; });
        if (!ok) Dump(tag);
        return ok;
    }
    bool Loaded(QWebEnginePage* page, const QUrl& url) {
        return WaitOn(page, &QWebEnginePage::loadFinished, [&] { return SameAddress(page->url(), url); });
    }

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("roads.log");
        UseSourceWebUi();
        const QString folder = Isolation::root() + "/pages";
        QVERIFY(QDir().mkpath(folder));
        const std::pair<const char*, const char*> files[] = {{"report.js", kReportJs},
                                                             {"foreign.html", kForeignHtml},
                                                             {"trusted.html", kTrustedHtml},
                                                             {"holder.html", kHolderHtml}};
        for (const auto& [name, text] : files) {
            QFile file(folder + "/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QVERIFY(QFile::copy(SourceWebUi() + "/js/bridge.js", folder + "/bridge.js"));
        server_ = std::make_unique<PageServer>(folder);
        QVERIFY(server_->ok());
        connect(server_.get(), &PageServer::requested, this, [this](const QUrl& path) {
            if (path.path() != "/report") return;
            const QUrlQuery query(path);
            reports_.push_back({query.queryItemValue("page"), query.queryItemValue("tag"),
                                query.queryItemValue("when"), query.queryItemValue("qt") == "true",
                                query.queryItemValue("answer") == "true"});
        });
        // The trusted origin is this server's 127.0.0.1 port, added as the programs add theirs.
        GetWebShellHooks().service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
        QVERIFY(webshell::IsTrustedUrl(Trusted("x")));
        QVERIFY(!webshell::IsTrustedUrl(Foreign("x")));
    }

    void roads_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("to_foreign");
        for (const char* road : {"location", "navigate", "load", "redirect", "new window", "history back", "iframe"}) {
            QTest::addRow("%s, to foreign", road) << QString(road) << true;
            QTest::addRow("%s, to trusted", road) << QString(road) << false;
        }
    }
    void roads() {
        QFETCH(QString, road);
        QFETCH(bool, to_foreign);
        const QString tag = QString(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]+"), "-");
        const QString a = tag + "a";
        const QString b = tag + "b";
        Window window;
        QWebEnginePage* page = window.page();
        const QUrl start = to_foreign ? Trusted(a) : Foreign(a);
        QUrl target = to_foreign ? Foreign(b) : Trusted(b);
        window.view->load(start);
        QVERIFY(to_foreign ? TrustedAnswered(a) : ForeignClean(a));
        QCOMPARE(SeesTransport(page), to_foreign);

        if (road == "history back") {
            // Across the boundary by the program (a page's own jump without a user's click is
            // skipped by the way back) and back: the start page is checked again.
            window.view->Go(target);
            QVERIFY(to_foreign ? ForeignClean(b) : TrustedAnswered(b));
            window.view->back();
            QVERIFY(to_foreign ? TrustedAnswered(a, 2) : ForeignClean(a, 2));
            QCOMPARE(SeesTransport(page), to_foreign);
            return;
        }
        if (road == "iframe") {
            // Frames never get the bridge, whichever page holds them.
            const QUrl holder = (to_foreign ? server_->url("holder.html") : server_->otherUrl("holder.html"));
            QUrl with_frame = holder;
            with_frame.setQuery("src=" + QUrl::toPercentEncoding(target.toString()));
            window.view->load(with_frame);
            const QString page_name = to_foreign ? "foreign" : "trusted";
            QVERIFY(WaitOn(server_.get(), &PageServer::requested, [&] { return Count(page_name, b) >= 1; }));
            if (to_foreign) QVERIFY(ForeignClean(b));
            QVERIFY(!SawTransport(b));
            QCOMPARE(SeesTransport(page), to_foreign);
            return;
        }
        if (road == "location") {
            Eval(page, "location.href = " + webshell::JsString(target.toString()));
        } else if (road == "navigate") {
            // Our page asks for the foreign one; the program takes a foreign page back home.
            if (to_foreign)
                Eval(page, "nubiloCall('navigate', " + webshell::JsString(target.toString()) + ")");
            else
                window.view->channel()->navigate(target.toString());
        } else if (road == "load") {
            window.view->load(target);
        } else if (road == "redirect") {
            // The navigation starts on the start page's own origin and is redirected across.
            QUrl redirect = to_foreign ? server_->url("redirect") : server_->otherUrl("redirect");
            redirect.setQuery("to=" + QUrl::toPercentEncoding(target.toString()));
            Eval(page, "location.href = " + webshell::JsString(redirect.toString()));
        } else if (road == "new window") {
            // The player's views open new windows in place.
            Eval(page, "window.open(" + webshell::JsString(target.toString()) + ")");
        }
        QVERIFY(to_foreign ? ForeignClean(b) : TrustedAnswered(b));
        QCOMPARE(SeesTransport(page), !to_foreign);
    }

    // The shipped web UI is reached again after a foreign page, by the program's own addresses.
    void wayBackToShippedPage_data() {
        QTest::addColumn<bool>("history");
        QTest::newRow("load") << false;
        QTest::newRow("history back") << true;
    }
    void wayBackToShippedPage() {
        QFETCH(bool, history);
        Window window;
        QWebEnginePage* page = window.page();
        const QUrl home = ShippedPage("?way=" + QString::number(history) + "#/wiki");
        window.view->load(home);
        QVERIFY(Loaded(page, home));
        QVERIFY(SeesTransport(page));
        const QString tag = history ? "shipped-history" : "shipped-load";
        Eval(page, "location.href = " + webshell::JsString(Foreign(tag).toString()));
        QVERIFY(ForeignClean(tag));
        if (history)
            window.view->back();
        else
            window.view->load(home);
        // Our page loads once more when it has got the bridge.
        QVERIFY(WaitOn(page, &QWebEnginePage::loadFinished,
                       [&] { return SameAddress(page->url(), home) && SeesTransport(page); }));
        Eval(page, "nubiloCall('get_channel').then(function (r) { document.title = 'answer:' + r; })");
        QVERIFY(WaitOn(page, &QWebEnginePage::titleChanged, [&] { return page->title().startsWith("answer:"); }));
        QVERIFY(page->title() != "answer:undefined");
    }

    // The general window takes the same roads: out of our page and back by its page's links.
    void browserWayBack() {
        Browser browser(nullptr, QString("{\"url\": %1}").arg(webshell::JsString(Trusted("dialog-a").toString())));
        browser.show();
        QVERIFY(TrustedAnswered("dialog-a"));
        QWebEnginePage* page = browser.view()->page();
        Eval(page, "location.href = " + webshell::JsString(Foreign("dialog-b").toString()));
        QVERIFY(ForeignClean("dialog-b"));
        Eval(page, "location.href = " + webshell::JsString(Trusted("dialog-c").toString()));
        QVERIFY(TrustedAnswered("dialog-c"));
        browser.SetUrl(Foreign("dialog-d").toString());
        QVERIFY(ForeignClean("dialog-d"));
        browser.SetUrl(Trusted("dialog-e").toString());
        QVERIFY(TrustedAnswered("dialog-e"));
    }

    // open_window: the new window offers the bridge to our page only.
    void openWindow_data() {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("foreign page") << true;
        QTest::newRow("trusted page") << false;
    }
    void openWindow() {
        QFETCH(bool, foreign);
        Window window;
        QWebEnginePage* page = window.page();
        const QString tag = foreign ? "open-foreign" : "open-trusted";
        window.view->load(Trusted(tag + "-opener"));
        QVERIFY(TrustedAnswered(tag + "-opener"));
        const QUrl target = foreign ? Foreign(tag) : Trusted(tag);
        // The window runs its own modal loop: it is closed from inside that loop once its page
        // has reported.
        bool done = false;
        QObject guard;
        connect(server_.get(), &PageServer::requested, &guard, [&] {
            const bool reported = foreign ? Count("foreign", tag, "late") >= 1 : Count("trusted", tag) >= 1;
            if (!reported || done) return;
            done = true;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* browser = qobject_cast<Browser*>(widget); browser && browser->isVisible())
                    browser->close();
        });
        Eval(page, QString("nubiloCall('open_window', JSON.stringify({url: %1}))")
                       .arg(webshell::JsString(target.toString())));
        QVERIFY(WaitOn(server_.get(), &PageServer::requested, [&] { return done; }));
        QVERIFY(foreign ? !SawTransport(tag) : TrustedAnswered(tag));
    }

    // Full screen is judged by the page's own address: our shipped page, which asks with the
    // opaque origin "file:///", gets it on a user's click. (Foreign pages: tst_bridge's rule.)
    void fullScreen() {
        const bool trusted = true;
        const QUrl url = trusted ? ShippedPage("?full=1#/wiki") : Foreign("full");
        const QString address = trusted ? "file:///webui/index.html?full=1#/wiki" : url.toString();
        Browser browser(nullptr, QString("{\"url\": %1, \"width\": 500, \"height\": 400}")
                                     .arg(webshell::JsString(address)));
        browser.show();
        QWebEnginePage* page = browser.view()->page();
        QVERIFY2(Loaded(page, url), qPrintable(page->url().toString() + " " + url.toString()));
        Eval(page,
             "var cover = document.createElement('div');"
             "cover.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:2147483647';"
             "cover.addEventListener('click', function () {"
             "  document.documentElement.requestFullscreen().then(function () { document.title = 'full'; },"
             "    function () { document.title = 'refused'; }); });"
             "document.body.appendChild(cover);");
        int requests = 0;
        connect(page, &QWebEnginePage::fullScreenRequested, this, [&] { ++requests; });
        // A click through the window system's path, which the engine counts as the user's.
        QWindow* window = browser.windowHandle();
        QVERIFY(window);
        const QPoint at = browser.view()->mapTo(&browser, QPoint(100, 100));
        QTest::mouseMove(window, at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QVERIFY(WaitOn(page, &QWebEnginePage::fullScreenRequested, [&] { return requests >= 1; }));
        QCOMPARE(browser.full_screen_window() != nullptr, trusted);
        if (trusted) QVERIFY(WaitOn(page, &QWebEnginePage::titleChanged, [&] { return page->title() == "full"; }));
    }
};

NUBILO_TEST_MAIN(TestRoads)
#include "tst_roads.moc"
