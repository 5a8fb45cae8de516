/*
 * Drives real web engine views against pages from a local server and checks what comes out:
 * navigation results, the bridge object, scripts sent to pages, log lines and window state. The
 * process-wide hooks from GetWebShellHooks() decide whether a view behaves as in the launcher or
 * the player, so they are set before the Window or Browser under test is made. Those hooks, the
 * log and the engine profile outlive a single case, so a case that changes a hook puts it back.
 * Results arrive through the event loop, which is why the cases poll with WaitUntil, WaitJs or a
 * LoadWatch.
 */
#include <QDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <memory>

#include "browser.h"
#include "config.h"
#include "generalchannel.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "script_recorder.h"
#include "tlscert.h"
#include "trust.h"
#include "url_capture.h"
#include "web_helpers.h"

using namespace nubilo::test;

namespace {

// A window with one view.
const char* const kCallback = "http://accreditCallBack/?code=1&state=x";

// The exact text a page is expected to receive, tabs and line breaks included. The event name
// keeps its capitals, while the host in the address is lower case because parsing a URL normalizes
// its host: accreditCallBack becomes accreditcallback.
QString CallbackScript() {
    return "eventCallBack(\"accreditCallBack\", {\n\t\t\t\"gameType\": \"cube\",\n\t\t\t\"callback\": "
           "\"http://accreditcallback/?code=1&state=x\"\n\t\t})";
}

}  // namespace

// Adds one slot that the base bridge is extended with here, so a page getting its answer must be
// talking to this class. The inherited constructors let the make_channel hook build it from a
// window and a view.
class ProgramChannel : public GeneralChannel {
    Q_OBJECT

public:
    using GeneralChannel::GeneralChannel;

public slots:
    // The added prefix shows that the answer was made in this slot and not merely echoed: "x"
    // comes back as "program x".
    QString program_only(QString text) { return "program " + text; }
};

// The cases run in one process and share server_, which initTestCase creates before any of them
// asks it for an address. The log grows across the cases as well, so the console cases evaluate
// only what was added after a mark they take themselves.
class TestWebView : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;

    // Navigates from within the page, as a site would, instead of calling load() on the view.
    // JsString supplies the quotes, so the address must be passed unquoted.
    void Go(QWebEnginePage* page, const QString& url) {
        RunJs(page, "window.location.href = " + webshell::JsString(url));
    }

private slots:
    // Qt Test calls this before each test function and each data row. Without the reset, lines
    // written by an earlier row could use up the budget and make a later one miss the lines it
    // looks for.
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("webview.log");
        UseSourceWebUi();
        server_ = std::make_unique<PageServer>(SourceWebUi());
        // A failure here ends the run before the first case, so the cases can use server_ without
        // checking it.
        QVERIFY(server_->ok());
        // Read once, by the first window of the process.
        zoru::SetPrivateIniStr("url_prefix", server_->url("index.html?dev=1").toString().toStdString());
        // The profile's name, path and user agent suffix have to be in place before the first
        // view, because the windows share one profile, as profile() checks.
        WebShellHooks& hooks = GetWebShellHooks();
        // Removing the path leaves the scheme, host and port. Pages from this origin get the
        // bridge; newWindows() loads one from otherUrl() to see that it gets none.
        hooks.service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
        hooks.profile_name = "TestProfile";
        hooks.profile_path = DataDir() + "/cache/qtwebengine/player";
        hooks.user_agent_suffix = true;
    }

    // Two windows are needed to show that the profile is one shared object and not two with equal
    // settings.
    void profile() {
        Window first;
        Window second;
        QWebEngineProfile* profile = first.page()->profile();
        QCOMPARE(second.page()->profile(), profile);
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(profile->storageName(), "TestProfile");
        QCOMPARE(profile->cachePath(), DataDir() + "/cache/qtwebengine/player");
        QCOMPARE(profile->persistentStoragePath(), DataDir() + "/cache/qtwebengine/player");
        QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
        QVERIFY(profile->httpUserAgent().endsWith(" rudorezu/1.7.0.0"));
        // endsWith alone would also accept a suffix appended twice, for instance once per window,
        // so the occurrences are counted too.
        QCOMPARE(profile->httpUserAgent().count("rudorezu/"), 1);
        QVERIFY(LoadAndWait(first.view, server_->url("index.html")));
        QCOMPARE(RunJs(first.page(), "navigator.userAgent").toString(), profile->httpUserAgent());
    }

    // The program's own bridge object is the one a page reaches.
    void programBridge() {
        // The hook is consulted while the Window is being built, so it must be set before that
        // line. It is cleared straight afterwards, ahead of the checks, because a failing QVERIFY
        // returns from the function at once.
        GetWebShellHooks().make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
            return new ProgramChannel(window, view);
        };
        Window window;
        GetWebShellHooks().make_channel = nullptr;
        QVERIFY(qobject_cast<ProgramChannel*>(window.view->channel()));
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        // The call yields a promise, so its result is stored in window.answer and polled for. The
        // closing 1 gives the script a plain value to return.
        RunJs(window.page(), "nubiloCall('program_only', 'x').then(r => window.answer = r); 1");
        QVERIFY(WaitJs(window.page(), "window.answer === 'program x'"));
    }

    void callback_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("dialog") << "dialog";
        QTest::newRow("plain window") << "plain";
        QTest::newRow("window gone") << "gone";
        QTest::newRow("launcher's new window") << "new window";
    }
    // The callback is blocked, every page hears of it, and only a dialog that hosts the page closes.
    void callback() {
        // The host decides how the page is embedded; the rest of the case is shared. "gone" is the
        // row where the view outlives the dialog it was made for, so the callback must not reach
        // for that dialog.
        QFETCH(QString, host);
        // Launcher: a new window's page is the hidden system-browser view's.
        GetWebShellHooks().system_browser_windows = host == "new window";
        // Failing checks return early, so the hook is restored by a guard and not by a last
        // statement.
        const auto restore = qScopeGuard([] { GetWebShellHooks().system_browser_windows = false; });
        UrlCapture capture;
        ScriptRecorder recorder(true);
        std::unique_ptr<Browser> browser;
        std::unique_ptr<Window> window;
        std::unique_ptr<QWidget> holder;
        QWebEnginePage* page = nullptr;
        QUrl start = server_->url("index.html");
        if (host == "dialog") {
            // The quoted literal from JsString also serves as the JSON string value in the
            // dialog's configuration.
            browser = std::make_unique<Browser>(
                nullptr, QString("{\"url\": %1}").arg(webshell::JsString(start.toString())));
            browser->show();
            page = browser->view()->page();
        } else {
            auto* top = host == "gone" ? new QDialog : new QWidget;
            window = std::make_unique<Window>(top);
            page = window->page();
            if (host == "gone") {
                // The view moves to another window; the one it was made for goes away.
                holder = std::make_unique<QWidget>();
                auto* layout = new QVBoxLayout(holder.get());
                // Adding the view to the layout makes the holder its parent, so the reset below
                // destroys the dialog without taking the view along.
                layout->addWidget(window->view);
                holder->show();
                window->widget.reset();
            }
            QVERIFY(
                LoadAndWait(host == "gone" ? holder->findChild<MyWebEngineView*>() : window->view, start));
        }
        QVERIFY(WaitJs(page, "document.readyState === 'complete'"));
        // Both ways lead to the callback address, but window.open asks for a new page first, so
        // the block has to work on that page as well.
        if (host == "new window")
            RunJs(page, QString("window.open(%1); true").arg(webshell::JsString(kCallback)));
        else
            Go(page, kCallback);
        QVERIFY(WaitUntil([&] { return !recorder.scripts().isEmpty(); }));
        // Comparing the whole list also fails if one callback is announced twice.
        QCOMPARE(recorder.scripts(), QStringList{CallbackScript()});
        if (host == "dialog") {
            // The dialog is hidden but its object still lives, which is why its result can be read
            // here.
            QVERIFY(WaitUntil([&] { return !browser->isVisible(); }));
            QCOMPARE(browser->result(), int(QDialog::Accepted));
            QCOMPARE(Browser::page_list.size(), size_t(2));
        } else if (host == "plain" || host == "new window") {
            // That nothing closes cannot be waited for as a condition, so a wrong close gets 300
            // ms to happen before the window is checked. The empty capture shows that the address
            // was not handed to the system browser either.
            Idle(300);
            QVERIFY(window->widget->isVisible());
            QVERIFY(capture.urls.isEmpty());
        } else {
            QVERIFY(holder->isVisible());
        }
    }

    // The dialog whose page made the callback closes, not the one made last.
    void callbackClosesItsOwnDialog() {
        // The dialogs share one configuration, so only the page that navigates tells them apart.
        // The callback comes from the older one; closing whichever was created last would hide the
        // wrong dialog.
        const QString config =
            QString("{\"url\": %1}").arg(webshell::JsString(server_->url("index.html").toString()));
        Browser first(nullptr, config);
        Browser second(nullptr, config);
        first.show();
        second.show();
        QVERIFY(WaitJs(first.view()->page(), "document.readyState === 'complete'"));
        Go(first.view()->page(), kCallback);
        QVERIFY(WaitUntil([&] { return !first.isVisible(); }));
        QCOMPARE(first.result(), int(QDialog::Accepted));
        Idle(200);
        QVERIFY(second.isVisible());
    }

    // Only the prefix counts: the name elsewhere in an address is an ordinary request.
    void callbackNameElsewhere() {
        ScriptRecorder recorder(true);
        Window window;
        // The callback's address sits in the query here, so a search through the whole address
        // would match it while a comparison of its start does not.
        const QUrl url = server_->url("index.html?next=http://accreditCallBack/&code=1");
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        // Created after the first load and before the navigation, so the earlier load is not taken
        // for the one being waited for.
        LoadWatch watch(window.page());
        Go(window.page(), url.toString());
        QVERIFY(watch.Wait(url));
        QVERIFY(recorder.scripts().isEmpty());
    }

    // A page whose certificate does not verify is not shown.
    void certificateErrorRefused() {
        // The certificate is made for this run and signed by itself, so no trusted authority
        // vouches for it. The rest of the setup is a working server, which leaves the certificate
        // as the reason for the load to fail.
        const PemPair pem = MakeSelfSignedCertificate();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(pem.key, QSsl::Rsa));
        tls.setLocalCertificate(QSslCertificate(pem.certificate));
        QSslServer server;
        server.setSslConfiguration(tls);
        connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
            // One signal may stand for several queued connections, so the queue is emptied.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // The length must match the body: 12 characters for the opening tag, 5 for the
                    // text and 4 for the closing tag make 21.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 21\r\n"
                        "Connection: close\r\n\r\n<p id=shown>hello</p>");
                    // The socket closes only after the pending reply has been written, so the body
                    // is not cut off.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system choose a free port, which serverPort() then reports for the
        // address.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Window window;
        const QUrl url(QString("https://127.0.0.1:%1/").arg(server.serverPort()));
        LoadWatch watch(window.page());
        window.view->load(url);
        // Waits for the load to end in whatever way; whether it succeeded is a separate check. The
        // element lookup then shows that the server's body did not reach the page.
        QVERIFY(WaitUntil(
            "end of the refused load", [&] { return watch.count() > 0; }, 15000));
        QVERIFY(!watch.Succeeded(url));
        QVERIFY(!RunJs(window.page(), "!!document.getElementById('shown')").toBool());
        QVERIFY(LogLines("webview").join('\n').contains("拒绝证书错误：" + url.toString()));
    }

    void newWindows_data() {
        QTest::addColumn<bool>("launcher");
        QTest::newRow("launcher") << true;
        QTest::newRow("player") << false;
    }
    // Launcher: links to a new window go to the system browser; player: they load in the view.
    void newWindows() {
        QFETCH(bool, launcher);
        GetWebShellHooks().system_browser_windows = launcher;
        UrlCapture capture;
        Window window;
        const QUrl start = server_->url("index.html");
        QVERIFY(LoadAndWait(window.view, start));
        const QUrl a = server_->url("index.html?a");
        const QUrl b = server_->url("index.html?b");
        // Each run adds a fresh link with its own target, and %1 takes an address already quoted
        // by JsString.
        const QString click =
            "(() => { const link = document.createElement('a'); link.href = %1;"
            " link.target = '_blank'; document.body.appendChild(link); link.click(); })()";
        if (launcher) {
            RunJs(window.page(), click.arg(webshell::JsString(a.toString())));
            // The first address must have arrived before the second click, which fixes the order
            // compared below.
            QVERIFY(WaitUntil([&] { return capture.urls.size() == 1; }));
            RunJs(window.page(), click.arg(webshell::JsString(b.toString())));
            QVERIFY(WaitUntil([&] { return capture.urls.size() == 2; }));
            QCOMPARE(capture.urls, (QList<QUrl>{a, b}));
            QVERIFY(SameAddress(window.page()->url(), start));
            // The view that receives new windows exists by now but must stay hidden from the user.
            QVERIFY(g_sys_web_view && !g_sys_web_view->isVisible());
        } else {
            // The page takes over the new window's contents, so the script's own result is lost.
            LoadWatch watch(window.page());
            window.page()->runJavaScript(click.arg(webshell::JsString(a.toString())));
            QVERIFY(watch.Wait(a));
            QVERIFY(HasBridge(window.page()));
            // The same view now moves to an origin outside service_origins, so the bridge it had a
            // moment ago must be gone.
            const QUrl other = server_->otherUrl("index.html?c");
            window.page()->runJavaScript(click.arg(webshell::JsString(other.toString())));
            QVERIFY(watch.Wait(other));
            QVERIFY(!HasBridge(window.page()));
            QVERIFY(capture.urls.isEmpty());
        }
        GetWebShellHooks().system_browser_windows = false;
    }

    // Info messages leave no line; a warning and an error leave one line each at their level.
    void consoleMessages() {
        Window window;
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        const int before = LogLines("webview").size();
        RunJs(window.page(),
              "console.log('c-info'); console.info('c-info'); console.warn('c-warn');"
              "console.error('c-error'); 1");
        // The error is the last message the script sends, so once it is in the log the earlier
        // ones have been dealt with and a missing info line is meaningful.
        QVERIFY(WaitUntil([&] { return LogLines("webview").join('\n').contains("c-error"); }));
        QStringList found;
        // Keeps the level, the third field between the bars, and the message up to " from ", so
        // the source position does not matter. A warning becomes "warning|JS: c-warn".
        for (const QString& line : LogLines("webview").mid(before))
            if (line.contains("c-"))
                found << line.section('|', 2, 2) + "|" + MessageOf(line).section(" from ", 0, 0);
        QCOMPARE(found, (QStringList{"warning|JS: c-warn", "error|JS: c-error"}));
    }

    // A page that floods its console writes a few cut lines a second; the lines left out are
    // counted in the next line written, so every message is accounted for. The flood's tail may
    // reach the view long after the page sent it, so the page goes on with numbered lines until
    // one is written: it carries the count of all before it, whichever of them were left out.
    void consoleFlood_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        // The shift gives 5,242,880 bytes per message, so twenty of them make 100 MiB.
        QTest::newRow("20 errors of 5 MiB") << "error" << 20 << (5 << 20);
        QTest::newRow("2000 short warnings") << "warn" << 2000 << 10;
        QTest::newRow("50 warnings of 100 KiB") << "warn" << 50 << (100 << 10);
    }
    // Checks three things about the text added to the log: how many lines it has, how long they
    // are, and that the written lines plus the counts they carry add up to the messages sent.
    void consoleFlood() {
        QFETCH(QString, call);
        QFETCH(int, count);
        QFETCH(int, size);
        Window window;
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        const qsizetype before = LogSize("webview");
        QElapsedTimer clock;
        clock.start();
        // The script answers at once; the flood comes after it.
        RunJs(window.page(),
              QString("setTimeout(() => { const text = 'f'.repeat(%1);"
                      "for (let i = 0; i < %2; ++i) console.%3(text); let k = 0;"
                      "window.floodOver = setInterval(() => console.error('flood-over ' + k++),"
                      " 100); }, 0); 1")
                  .arg(size)
                  .arg(count)
                  .arg(call));
        // Up to 100 MiB cross to the view, which takes a minute and more on a busy machine.
        static const QRegularExpression over("JS: flood-over (\\d+)");
        QVERIFY(WaitUntil(
            "a line after the flood logged",
            [&] { return over.match(QString::fromUtf8(LogText("webview", before))).hasMatch(); }, 240000));
        // Stops the numbered lines before the log is read for evaluation; the interval would
        // otherwise keep running in the page.
        RunJs(window.page(), "clearInterval(window.floodOver); 1");
        const QString added = QString::fromUtf8(LogText("webview", before));
        // Rounds up to a started second: 2300 ms count as 3, which allows 5 * 3 + 1 = 16 lines.
        const qint64 seconds = clock.elapsed() / 1000 + 1;
        const QStringList lines = added.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() <= 5 * seconds + 1, qPrintable(QString::number(lines.size())));
        // Bounds the average line, so a single message of 100 KiB or more written uncut would
        // exceed it when only a few lines were logged.
        QVERIFY2(added.size() <= lines.size() * 1400, qPrintable(QString::number(added.size())));
        // Each line stands for itself and for the lines left out before it, up to the first line
        // after the flood that was written: the flood and the after-lines numbered below it.
        static const QRegularExpression left_out("此前另有(\\d+)次同类记录未写出");
        int accounted = 0;
        int after = -1;
        // Example with 2000 warnings: five are written, then "flood-over 3" is the next line and
        // reports 1998 left out. That gives 5 + 1 + 1998 = 2004, equal to 2000 + 3 + 1, as the
        // numbering starts at 0.
        for (const QString& line : lines) {
            if (!line.contains("JS: ")) continue;
            ++accounted;
            // Must come before the test for the numbered line, which ends the loop but carries a
            // count of its own.
            if (const auto match = left_out.match(line); match.hasMatch()) accounted += match.captured(1).toInt();
            if (const auto match = over.match(line); match.hasMatch()) {
                after = match.captured(1).toInt();
                break;
            }
            // Only the large rows are cut, and a cut line has to name the full size. The text is
            // made of one-byte letters, so its length is also its size in bytes.
            if (size > 1024)
                QVERIFY2(line.contains(QString("…(共%1字节)").arg(size)), qPrintable(line.left(200)));
        }
        QCOMPARE(accounted, count + after + 1);
    }

    // Location is refused without a prompt; the question is logged.
    void permissions() {
        Window window;
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        RunJs(window.page(),
              "navigator.geolocation.getCurrentPosition(() => window.geo = 'granted',"
              " error => window.geo = error.code); 1");
        // Either outcome sets the variable, so a granted request ends the wait too and then fails
        // the comparison, since 'granted' converts to 0.
        QVERIFY(WaitJs(window.page(), "window.geo !== undefined"));
        QCOMPARE(RunJs(window.page(), "window.geo").toInt(), 1);  // PERMISSION_DENIED
        QVERIFY(
            LogLines("webview").join('\n').contains("Allow 127.0.0.1 to access your location information?"));
    }

    void renderEvents_data() {
        QTest::addColumn<bool>("launcher");
        QTest::newRow("launcher") << true;
        QTest::newRow("player") << false;
    }
    // Launcher: every event of the render child is reported, mouse events as such.
    void renderEvents() {
        QFETCH(bool, launcher);
        GetWebShellHooks().report_render_events = launcher;
        QList<QPair<int, bool>> events;  // outlives the window, which still reports while it goes
        Window window;
        connect(window.view, &MyWebEngineView::DelMouseEventSignal, this,
                [&](QEvent* event, QMouseEvent* mouse) {
                    // Records the type and whether a mouse event came with it, because the event
                    // itself need not outlive the signal.
                    events << qMakePair(int(event->type()), mouse != nullptr);
                });
        QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
        // The focus proxy is the child widget that takes the page's input, so the click goes there
        // and not to the view around it.
        QTest::mouseClick(window.view->focusProxy(), Qt::LeftButton, {}, QPoint(20, 20));
        QCoreApplication::processEvents();
        if (!launcher) {
            QVERIFY(events.isEmpty());
        } else {
            QVERIFY(events.contains(qMakePair(int(QEvent::MouseButtonPress), true)));
            QVERIFY(events.contains(qMakePair(int(QEvent::MouseButtonRelease), true)));
            // Becomes true once an event of a type other than the four mouse types was reported
            // without a mouse event; one is enough.
            bool other_without_mouse = false;
            for (const auto& [type, mouse] : events)
                if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
                    type != QEvent::MouseMove && type != QEvent::MouseButtonDblClick)
                    other_without_mouse = other_without_mouse || !mouse;
            QVERIFY(other_without_mouse);
        }
        GetWebShellHooks().report_render_events = false;
    }

    // The rows cover the prefix's limits: a web UI address with a fragment is moved onto
    // url_prefix and keeps its "#/login", an http address stays as it is, and one without a
    // fragment only goes through AdjustUrlCopy.
    void urlPrefix_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QUrl>("loaded");
        QTest::newRow("web UI route")
            << "file:///webui/index.html#/login" << server_->url("index.html?dev=1#/login");
        QTest::newRow("http kept") << server_->url("index.html?x=1#/a").toString()
                                   << server_->url("index.html?x=1#/a");
        QTest::newRow("no fragment kept")
            << "webui/index.html" << QUrl(zoru::AdjustUrlCopy("webui/index.html"));
    }
    void urlPrefix() {
        QFETCH(QString, configured);
        QFETCH(QUrl, loaded);
        Browser browser(nullptr, QString("{\"url\": %1}").arg(webshell::JsString(configured)));
        browser.show();
        QVERIFY(WaitUntil([&] { return SameAddress(browser.view()->url(), loaded); }));
        // The fragment carries the route within the web UI, so it gets a comparison of its own.
        QCOMPARE(browser.view()->url().fragment(), loaded.fragment());
    }
};

NUBILO_TEST_MAIN(TestWebView)
#include "tst_webview.moc"
