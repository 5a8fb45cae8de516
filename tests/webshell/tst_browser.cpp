/*
 * Exercises Browser windows with Qt Test: tests build windows from JSON configs, load pages from
 * disk or from a local server, and check the outcome through window properties, JavaScript run in
 * the page and log lines. Listed windows sit in the static Browser::page_list, which
 * BroadcastEvent goes through, so the tests share that list as well as the global hooks. For this
 * reason init() demands an empty list before each test, and a test that changes a hook or the web
 * UI directory puts it back at its end. initTestCase() has to come first, since it starts the
 * server and lists its origin among the service origins.
 */
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "browser.h"
#include "config.h"
#include "display_input.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "message_box_answer.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "script_recorder.h"
#include "trust.h"
#include "web_helpers.h"

using namespace nubilo::test;

namespace {

// `more` is pasted in as raw JSON members, without a leading comma: Config("a", "\"width\": 5")
// gives {"url": "a", "width": 5}. The two-argument arg() fills both places in one pass, so a
// percent sequence inside the url is not taken for a placeholder.
QString Config(const QString& url, const QString& more = {}) {
    return QString("{\"url\": %1%2}").arg(webshell::JsString(url), more.isEmpty() ? "" : ", " + more);
}

// Shows a window and waits until its page has loaded and can take events.
bool ShowLoaded(Browser* browser, const std::source_location& where = std::source_location::current()) {
    browser->show();
    // The page's own script creates nubiloEvents, so its presence shows that the script has run.
    // `where` is evaluated at the call, so the wait gets the line of the test and not this one.
    return WaitJs(browser->view()->page(), "window.nubiloEvents !== undefined", 15000, where);
}

// A result that is no number reads as 0, so a page without the array looks like one that has had
// no events.
int EventCount(Browser* browser) {
    return RunJs(browser->view()->page(), "window.nubiloEvents.length").toInt();
}

// A listed page whose script run fails.
struct ThrowingPage : IBrowser {
    // Listed for exactly its own lifetime: the scope around the object decides when broadcasts can
    // meet it.
    ThrowingPage() { Browser::AddPage(this); }
    ~ThrowingPage() { Browser::RemovePage(this); }
    void RunJavaScript(const QString&) override { throw std::runtime_error("no page"); }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot named x_data supplies the
// rows for x, and init() runs again before each row.
class TestBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;

    // The web UI as a file: page. server_ offers pages over HTTP instead, so a test picks its kind
    // of origin by picking one of the two.
    QString WebUi() const { return "file:///webui/index.html"; }

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("browser.log");
        UseSourceWebUi();
        server_ = std::make_unique<PageServer>(SourceWebUi());
        QVERIFY(server_->ok());
        // Removing the path leaves scheme, host and port. Addresses from otherUrl() are not
        // entered here, which is what lets later tests use them as pages of another origin.
        GetWebShellHooks().service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
    }
    // A window left over from an earlier test is caught here, and the test function is then not
    // run, so list sizes compared later start from zero.
    void init() { QVERIFY(Browser::page_list.empty()); }

    void config_data() {
        QTest::addColumn<QString>("more");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("titleHeight");
        QTest::addColumn<int>("windowType");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("buttons");
        // With nothing but a url, the expected values are the defaults: 400 by 300, fixed size,
        // title height 50, window type 0, no title and no buttons.
        QTest::newRow("only url") << "" << QSize(400, 300) << true << QColor(0x11, 0x12, 0x1A) << 50 << 0
                                  << "" << 0;
        // Values of the wrong type are no error: the expectations are the same as in the row
        // above.
        QTest::newRow("width not a number")
            << "\"width\": \"wide\", \"fixed_size\": \"maybe\"" << QSize(400, 300) << true
            << QColor(0x11, 0x12, 0x1A) << 50 << 0 << "" << 0;
        // The colour is a plain number read as RGB: 255 is 0x0000FF, so red 0, green 0, blue 255.
        // The unknown key must be ignored.
        QTest::newRow("everything")
            << "\"width\": 520, \"height\": 410, \"fixed_size\": false, \"title\": \"标题\", \"bk_color\": "
               "255,"
               "\"title_height\": 36, \"window_type\": 6, \"can_maximize\": false, \"unknown\": 1,"
               "\"title_buttons\": [{\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4},"
               "                    {\"x\": 5, \"y\": 6, \"width\": 7, \"height\": 8}]"
            << QSize(520, 410) << false << QColor(0, 0, 255) << 36 << 6 << "标题" << 2;
    }
    // The window is never shown here, so the checks cover what construction alone sets up.
    void config() {
        QFETCH(QString, more);
        QFETCH(QSize, size);
        QFETCH(bool, fixed);
        QFETCH(QColor, background);
        QFETCH(int, titleHeight);
        QFETCH(int, windowType);
        QFETCH(QString, title);
        QFETCH(int, buttons);
        Browser browser(nullptr, Config(server_->url("index.html").toString(), more));
        QVERIFY(browser.view());
        QCOMPARE(browser.size(), size);
        // A fixed size is visible from outside as equal minimum and maximum sizes.
        QCOMPARE(browser.minimumSize() == browser.maximumSize(), fixed);
        QCOMPARE(browser.view()->page()->backgroundColor(), background);
        QCOMPARE(browser.title_height(), titleHeight);
        QCOMPARE(browser.window_type(), windowType);
        QCOMPARE(browser.windowTitle(), title);
        QCOMPARE(int(browser.title_buttons().size()), buttons);
        // back() on an empty list is undefined, hence the condition. Checking the last button also
        // shows that the order of the array is kept.
        if (buttons) QCOMPARE(browser.title_buttons().back(), QRect(5, 6, 7, 8));
        QVERIFY(browser.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(browser.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(browser.palette().color(QPalette::Window), QColor(0x1C, 0x20, 0x32));
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The window is centred in the area the desktop leaves free: with 1920 by 1080 available,
        // 400 by 300 goes to (760, 390). For a window larger than that area the difference is
        // negative, and the limit of 0 keeps its top left corner on the screen.
        QCOMPARE(browser.pos(), QPoint(std::max(0, (available.width() - size.width()) / 2),
                                       std::max(0, (available.height() - size.height()) / 2)));
        QCOMPARE(Browser::page_list.size(), size_t(1));
        // QCOMPARE needs both sides to have one type, so the window's address is converted to the
        // base pointer that the list holds.
        QCOMPARE(Browser::page_list.front(), static_cast<IBrowser*>(&browser));
    }

    void configErrors_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("not JSON") << "{url: ";
        // The parser must report an error here and not use up the stack by recursing once per
        // bracket.
        QTest::newRow("nested 200,000 deep") << QString(200000, '[');
        QTest::newRow("no url") << "{}";
        // The url is present, so only the incomplete button can cause the error. A missing button
        // member rejects the whole config, unlike the width of the wrong type in config_data().
        QTest::newRow("title button without height")
            << Config("index.html", "\"title_buttons\": [{\"x\": 1, \"y\": 2, \"width\": 3}]");
    }
    // The error is shown and the window stays empty, out of the page list.
    void configErrors() {
        QFETCH(QString, json);
        // Must exist before the window is built, because the error box comes up during
        // construction and needs an answer there.
        MessageBoxAnswer answer;
        auto browser = std::make_unique<Browser>(nullptr, json);
        QCOMPARE(answer.titles, QStringList{"错误"});
        QVERIFY(!answer.texts.first().isEmpty());
        QVERIFY(!browser->view());
        QVERIFY(Browser::page_list.empty());
        // Showing, closing and destroying must all work without a view.
        browser->show();
        browser->close();
        browser.reset();
    }

    // Pages get the event name and data as they were sent, whatever characters they hold.
    void broadcastReachesPages() {
        // One page from disk and one over HTTP, so the broadcast is checked for both kinds of
        // origin.
        Browser a(nullptr, Config(WebUi()));
        Browser b(nullptr, Config(server_->url("index.html").toString()));
        QVERIFY(ShowLoaded(&a));
        QVERIFY(ShowLoaded(&b));
        // The last argument says whether the data is JSON. With true the page gets an object, as
        // here; with false it gets the text itself as a string, as in the next call.
        Browser::BroadcastEvent("login", "{\"uid\": \"7\", \"n\": [1, 2]}", true);
        Browser::BroadcastEvent("say \"hi\"", "he said \"hi\"\\ </script> '", false);
        // Marked as JSON but not valid JSON: it has to arrive as the string "alert(1)" and must
        // not be run as script.
        Browser::BroadcastEvent("bad", "alert(1)", true);
        for (Browser* browser : {&a, &b}) {
            QWebEnginePage* page = browser->view()->page();
            // Scripts run in the page asynchronously, so the count is awaited before the content
            // is compared. The comparison also fixes the order of the three events.
            QVERIFY(WaitJs(page, "window.nubiloEvents.length === 3"));
            QCOMPARE(RunJs(page, "JSON.stringify(window.nubiloEvents)").toString(),
                     "[{\"event\":\"login\",\"data\":{\"uid\":\"7\",\"n\":[1,2]}},"
                     "{\"event\":\"say \\\"hi\\\"\",\"data\":\"he said \\\"hi\\\"\\\\ </script> '\"},"
                     "{\"event\":\"bad\",\"data\":\"alert(1)\"}]");
        }
    }

    // A page that fails stops the broadcast with one error line; the list stays usable.
    void broadcastFailure() {
        {
            // The exception must not leave BroadcastEvent, or it would end this test. The inner
            // scope takes the page off the list before the list is checked.
            ThrowingPage page;
            Browser::BroadcastEvent("e", "1", true);
        }
        QVERIFY(Browser::page_list.empty());
        QCOMPARE(CountLogMessages("browser", "广播异常"), 1);
        const QStringList lines = LogLines("browser");
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QString& line) { return MessageOf(line) == "广播异常"; }));
    }

    // Broadcasts from several threads while windows close: the remaining pages get every event.
    void broadcastFromThreadsWhileClosing() {
        std::vector<std::unique_ptr<Browser>> browsers;
        for (int i = 0; i < 4; ++i) {
            browsers.push_back(std::make_unique<Browser>(nullptr, Config(WebUi())));
            QVERIFY(ShowLoaded(browsers.back().get()));
        }
        // Created after the windows have loaded, so scripts from their start are not in its count.
        // It stays listed through all the broadcasts and so must see each one.
        ScriptRecorder recorder(true);
        constexpr int kThreads = 4;
        constexpr int kEach = 40;
        // The threads spin on this flag until all have been started, so that their broadcasts
        // overlap with each other and with the closing below.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&go, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kEach; ++i)
                    Browser::BroadcastEvent("tick", QString("{\"t\": %1, \"i\": %2}").arg(t).arg(i), true);
            });
        go = true;
        // One window is destroyed without being closed, the other is closed first, to cover both
        // ways out of the list while broadcasts run. No QVERIFY may stand between starting and
        // joining the threads: it would return on failure, and destroying a joinable std::thread
        // terminates the program.
        browsers[0].reset();
        QCoreApplication::processEvents();
        browsers[1]->close();
        browsers[1].reset();
        for (std::thread& thread : threads) thread.join();
        // The two windows left plus the recorder.
        QCOMPARE(Browser::page_list.size(), size_t(3));
        // 4 threads with 40 events each make 160. No events are processed between the joins and
        // this line, so the recorder must have been called by the time the broadcasts returned.
        QCOMPARE(recorder.scripts().size(), kThreads * kEach);
        // The real pages run their scripts later than the recorder notes them, so their counts are
        // awaited.
        for (int i = 2; i < 4; ++i)
            QVERIFY(WaitUntil([&] { return EventCount(browsers[i].get()) == kThreads * kEach; }, 15000));
    }

    void shadowOfTheMainPage_data() {
        QTest::addColumn<bool>("launcher");
        QTest::newRow("launcher") << true;
        QTest::newRow("player") << false;
    }
    // The first listed page is dimmed while other windows are open over it (launcher only).
    void shadowOfTheMainPage() {
        QFETCH(bool, launcher);
        GetWebShellHooks().main_page_shadow = launcher;
        {
            // Created before the windows, so this recorder is the first listed page and receives
            // the shadow scripts.
            ScriptRecorder main(true);
            const QStringList shown = launcher ? QStringList{"showShadow()"} : QStringList{};
            const QStringList both = launcher ? QStringList{"showShadow()", "hideShadow()"} : QStringList{};
            // For the launcher the list grows from 1 to 2 here, which sends showShadow(). The
            // second window makes it 3 and destroying the first makes it 2 again, neither of which
            // sends anything. Only the removal that leaves the recorder alone sends hideShadow().
            auto first = std::make_unique<Browser>(nullptr, Config(WebUi()));
            QCOMPARE(main.scripts(), shown);
            auto second = std::make_unique<Browser>(nullptr, Config(WebUi()));
            QCOMPARE(main.scripts(), shown);
            first.reset();
            QCOMPARE(main.scripts(), shown);
            Browser::RemovePage(second.get());
            Browser::RemovePage(second.get());  // absent: nothing happens
            QCOMPARE(main.scripts(), both);
            // The window is already off the list, so destroying it must not send a second
            // hideShadow().
            second.reset();
            QCOMPARE(main.scripts(), both);
        }
        // The hooks are global and outlive the test, so the value is put back for those that
        // follow.
        GetWebShellHooks().main_page_shadow = false;
    }

    // A failed load shows the error page once; when the error page fails too, nothing more loads.
    void loadFailure_data() {
        QTest::addColumn<bool>("errorPageThere");
        QTest::newRow("error page shown") << true;
        QTest::newRow("error page missing") << false;
    }
    void loadFailure() {
        QFETCH(bool, errorPageThere);
        // QFile::remove() deletes a file or a link but not a directory, so the web UI's sources
        // stay untouched. UseSourceWebUi() at the end puts the entry back.
        if (!errorPageThere) QVERIFY(QFile::remove(DataDir() + "/webui"));
        Browser browser(nullptr, Config("http://127.0.0.1:1/closed"));
        // Attached before the first wait, so that it counts the refused address as well as the
        // error page: 2 loads in all.
        LoadWatch watch(browser.view()->page());
        browser.show();
        QVERIFY(WaitUntil(
            "the failed load and the error page's", [&] { return watch.count() >= 2; }, 60000));
        if (errorPageThere) {
            QVERIFY(
                WaitJs(browser.view()->page(), "document.getElementById('view').dataset.route === '/error'"));
            QCOMPARE(browser.view()->url().fragment(), "/error");
        }
        // A loop would show only as loads that keep coming, so they get time to appear before the
        // count is checked.
        Idle(1500);
        // The error page loads once more when it gets the bridge; no loop.
        QVERIFY(watch.count() <= 3);
        if (!errorPageThere) UseSourceWebUi();
    }

    // Replacing a page that is still loading is no failure, nor is the change of origin that
    // takes the bridge away.
    void setUrlReplacesLoad() {
        Browser browser(nullptr, Config(WebUi()));
        browser.show();
        // This address is not among the service origins, so going there from the file: page
        // changes the origin and has to remove the bridge. The query gives the load an address of
        // its own to wait for.
        const QUrl target = server_->otherUrl("index.html?second");
        LoadWatch watch(browser.view()->page());
        browser.SetUrl(target.toString());
        QVERIFY(watch.Wait(target));
        // A late reaction to the aborted first load, such as showing the error page, would replace
        // the target within this time.
        Idle(500);
        QVERIFY(SameAddress(browser.view()->url(), target));
        QVERIFY(!HasBridge(browser.view()->page()));
    }

    void zoom_data() {
        QTest::addColumn<bool>("zoomable");
        QTest::addColumn<QString>("modifier");
        QTest::newRow("zoomable ctrl") << true << "ctrlKey";
        QTest::newRow("not zoomable ctrl") << false << "ctrlKey";
        QTest::newRow("not zoomable meta") << false << "metaKey";
    }
    // Without zoom, Ctrl/Cmd + wheel is stopped in the page, also after the next load.
    void zoom() {
        QFETCH(bool, zoomable);
        QFETCH(QString, modifier);
        Browser browser(nullptr,
                        Config(WebUi(), QString("\"zoomable\": %1").arg(zoomable ? "true" : "false")));
        QVERIFY(ShowLoaded(&browser));
        // Only a cancelable event can be prevented, and defaultPrevented then tells whether a
        // listener in the page stopped it. For "ctrlKey" the script sends {ctrlKey: true,
        // cancelable: true} and returns true when zoom is off.
        const QString wheel =
            QString(
                "(() => { const e = new WheelEvent('mousewheel', {%1: true, cancelable: true});"
                " window.dispatchEvent(e); return e.defaultPrevented; })()")
                .arg(modifier);
        QWebEnginePage* page = browser.view()->page();
        // Asked repeatedly, because the listener may be added some time after the page counts as
        // loaded.
        QVERIFY(WaitUntil([&] { return RunJs(page, wheel).toBool() == !zoomable; }, 20000));
        LoadWatch watch(page);
        const QUrl next = server_->url("index.html?next");
        browser.SetUrl(next.toString());
        QVERIFY(watch.Wait(next));
        // A new document has none of the old one's listeners, so this passes without zoom only if
        // the block is put in again after the load.
        QVERIFY(WaitUntil([&] { return RunJs(page, wheel).toBool() == !zoomable; }, 20000));
        // A wheel turn without a modifier is ordinary scrolling and must get through in every row.
        QVERIFY(!RunJs(page,
                       "(() => { const e = new WheelEvent('mousewheel', {cancelable: true});"
                       " window.dispatchEvent(e); return e.defaultPrevented; })()")
                     .toBool());
    }

    void injectCode() {
        // The injected script notes whether nubiloEvents was still missing when it ran. That is
        // true only if it ran before the page's own script.
        Browser browser(nullptr, Config(WebUi(),
                                        "\"inject_code\": \"window.injectedEarly = typeof "
                                        "window.nubiloEvents === 'undefined';\""));
        QVERIFY(ShowLoaded(&browser));
        QCOMPARE(RunJs(browser.view()->page(), "window.injectedEarly").toBool(), true);
    }

    void fullScreen_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("our page") << true;
        QTest::newRow("other origin") << false;
    }
    // Our page goes full screen on request and comes back with Escape, to the old geometry.
    void fullScreen() {
        QFETCH(bool, trusted);
        const QUrl url = trusted ? server_->url("index.html") : server_->otherUrl("index.html");
        // Browsers grant requestFullscreen() only in response to a user's action, so the injected
        // script asks for it from a click handler.
        Browser browser(nullptr, Config(url.toString(),
                                        "\"inject_code\": \"document.addEventListener('click', "
                                        "() => document.documentElement.requestFullscreen());\""));
        LoadWatch loaded(browser.view()->page());
        browser.show();
        QVERIFY(loaded.Wait(url));
        QVERIFY(WaitJs(browser.view()->page(), "document.readyState === 'complete'"));
        const QRect geometry = browser.geometry();
        QWebEnginePage* page = browser.view()->page();
        // The view passes its focus to an inner widget that takes the input, so the click goes to
        // that widget.
        QTest::mouseClick(browser.view()->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
        if (!trusted) {
            // Nothing is expected to happen here, so there is no condition to wait for, only a
            // time in which full screen could wrongly begin.
            Idle(1000);
            QVERIFY(!browser.full_screen_window());
            QVERIFY(browser.isVisible());
            return;
        }
        // A click that comes before the view takes input is lost on a busy machine: click again.
        for (int tries = 0; tries < 3 && !browser.full_screen_window(); ++tries) {
            // The result is ignored on purpose: a timeout just leads to another click. Clicking
            // only while no full-screen window exists avoids a further request once the first has
            // worked.
            WaitUntil([&] { return browser.full_screen_window() != nullptr; }, 4000);
            if (!browser.full_screen_window())
                QTest::mouseClick(browser.view()->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
        }
        QVERIFY(WaitUntil([&] { return browser.full_screen_window() != nullptr; }));
        FullScreenWindow* window = browser.full_screen_window();
        // The page object itself is moved to the full-screen window's view and not loaded again,
        // so its state survives. After Escape the same object must be back in the first view.
        auto* full_view = window->findChild<QWebEngineView*>();
        QVERIFY(full_view);
        QCOMPARE(full_view->page(), page);
        // The page's window stays in place under the full-screen window, so leaving full screen
        // maps nothing anew over a window the user went to meanwhile.
        QVERIFY(browser.isVisible());
        QVERIFY(WaitUntil([&] { return window->isVisible(); }));
        // Escape while the page is still on its way into full screen would be dropped by the
        // engine: pressed once the page itself is in full screen.
        QVERIFY(WaitJs(page, "document.fullscreenElement !== null"));
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_Escape);
        // From here on only `browser` is used, since the object behind `window` may be gone.
        QVERIFY(WaitUntil("full screen left", [&] { return browser.full_screen_window() == nullptr; }));
        QCOMPARE(browser.view()->page(), page);
        QVERIFY(browser.isVisible());
        QCOMPARE(browser.geometry(), geometry);
        QVERIFY(WaitJs(page, "document.fullscreenElement === null"));
    }

    void escapeTheEngineUses_data() {
        QTest::addColumn<QString>("use");
        QTest::newRow("input method's composition") << "composition";
        QTest::newRow("mouse lock") << "mouse lock";
    }
    // Escape through the display where the engine uses it in the page: the window stays, and the
    // next Escape, with nothing left to end, closes it. (No input method runs under the test's
    // display: the test composes as one would, and ends the composition itself.)
    void escapeTheEngineUses() {
        QFETCH(QString, use);
        Browser browser(nullptr, Config(server_->url("index.html").toString()));
        QVERIFY(ShowLoaded(&browser));
        QWebEnginePage* page = browser.view()->page();
        // The field covers the whole window above everything else, so a click in the middle is
        // sure to hit it. Its listeners record the composition in window.composing and, where
        // asked, lock the mouse on a click.
        RunJs(
            page,
            "const f = document.createElement('input'); f.id = 'field';"
            " f.style = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:2147483647';"
            " document.body.append(f); window.composing = false;"
            " f.addEventListener('compositionstart', () => { composing = true; });"
            " f.addEventListener('compositionend', () => { composing = false; });"
            " f.addEventListener('click', () => { if (window.lockOnClick) f.requestPointerLock(); }); true");
        // Set before the first click, because the lock is requested from the click handler.
        if (use == "mouse lock") RunJs(page, "window.lockOnClick = true; true");
        // A click that comes before the view takes input is lost on a busy machine: click again.
        const QString focused = "document.hasFocus() && document.activeElement.id === 'field'";
        for (int tries = 0; tries < 3 && !RunJs(page, focused).toBool(); ++tries) {
            // This click and the Escape presses go through the display, not straight to a widget,
            // so they take the way of a user's input. That is why the position is given in screen
            // coordinates.
            QVERIFY(ClickAt(browser.mapToGlobal(browser.rect().center())));
            WaitUntil([&] { return RunJs(page, focused).toBool(); }, 5000);
        }
        QVERIFY(WaitJs(page, focused));
        if (use == "composition") {
            // An unfinished composition of five letters, with a visible cursor at position 5,
            // behind the last letter.
            QInputMethodEvent compose("zhong", {{QInputMethodEvent::Cursor, 5, 1}});
            QApplication::sendEvent(browser.view()->focusProxy(), &compose);
            QVERIFY(WaitJs(page, "window.composing"));
        } else {
            QVERIFY(WaitJs(page, "document.pointerLockElement !== null"));
        }
        const auto kept = [] { return CountLogMessages("browser", "页面已用Esc，窗口不关"); };
        // The log keeps lines from earlier rows, so only an increase over this count, taken before
        // the key is pressed, tells of this Escape.
        const int kept_before = kept();
        QVERIFY(PressKeys("Escape"));
        // Either outcome ends the wait: the log line when the window is kept, or the window's
        // disappearance. The next check then tells which it was, without waiting for the full
        // timeout on a wrong close.
        QVERIFY(WaitUntil(
            "Escape decided", [&] { return kept() > kept_before || !browser.isVisible(); }, 20000));
        QVERIFY2(browser.isVisible(), "the window closed at the Escape the engine used");
        if (use == "composition") {
            // This event has no composition text, only a commit string, so it ends the composition
            // and leaves just that character in the field. Nothing is then left for the second
            // Escape to end.
            QInputMethodEvent commit;
            commit.setCommitString("中");
            QApplication::sendEvent(browser.view()->focusProxy(), &commit);
            QVERIFY(WaitJs(page, "!window.composing && document.activeElement.value === '中'"));
        } else {
            QVERIFY(WaitJs(page, "document.pointerLockElement === null"));
        }
        QVERIFY(PressKeys("Escape"));
        QVERIFY(WaitUntil(
            "closed by the next Escape", [&] { return !browser.isVisible(); }, 20000));
    }

    // As the programs run it, in its modal loop, where broadcasts reach the page in full screen.
    void fullScreenInModalLoop() {
        Browser browser(nullptr, Config(server_->url("index.html").toString()));
        // The helper hands over the page, and the broadcast is then checked inside the callback. A
        // failing QVERIFY there leaves only the callback, but the failure is still recorded for
        // the test.
        RunFullScreenInModalLoop(browser, [](QWebEnginePage* page) {
            Browser::BroadcastEvent("inFullScreen", "{\"n\": 1}", true);
            QVERIFY(WaitJs(page, "window.nubiloEvents.length === 1 && window.nubiloEvents[0].data.n === 1"));
        });
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it.
NUBILO_TEST_MAIN(TestBrowser)
#include "tst_browser.moc"
