/*
 * Tests the bridge between web pages and the program: which GeneralChannel slots a page can call,
 * what they do, and which pages get the bridge at all. initTestCase prepares what the tests share,
 * above all a local page server whose origin it puts into the hooks' service_origins. The
 * test-mode tests clear that list for a moment and put it back. Tests of pages load a Window and
 * wait for script results; tests of the rules call the webshell functions directly on addresses.
 */
#include <QApplication>
#include <QAuthenticator>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "browser.h"
#include "config.h"
#include "generalchannel.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "message_box_answer.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "toolblock_writer.h"
#include "trust.h"
#include "url_capture.h"
#include "web_helpers.h"

using namespace nubilo::test;

namespace {

// `fragment` is appended as it stands, so it must bring its own "#" or "?", as in "?from=1#/wiki".
QUrl WebUiUrl(const QString& fragment) {
    return QUrl(zoru::AdjustUrlCopy("file:///webui/index.html" + fragment));
}

}  // namespace

class TestBridge : public QObject {
    Q_OBJECT

    std::unique_ptr<PageServer> server_;

private slots:
    // Qt Test runs this before each test function and each of its data rows, so no row starts with
    // line budgets that another one has used up.
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase() {
        nubilo::standin::RemoveToolBlock();
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("bridge.log");
        UseSourceWebUi();
        // Must be running before the data functions are called, because their rows take addresses
        // from it.
        server_ = std::make_unique<PageServer>(SourceWebUi());
        QVERIFY(server_->ok());
        // Without its path the address is scheme, host and port, which is the form of an origin.
        // The assignment replaces whatever the list held.
        GetWebShellHooks().service_origins = {server_->url("").adjusted(QUrl::RemovePath).toString()};
    }
    void cleanupTestCase() { nubilo::standin::RemoveToolBlock(); }

    // The page sees exactly these methods, in this order.
    void pageCallableSlots() {
        const QStringList expected{"get_uuid",        "get_hard_code",   "get_cs_product_uuid",
                                   "get_os_version",  "get_screen_size", "get_channel",
                                   "get_system_info", "is_test",         "get_ini_int",
                                   "get_ini_str",     "set_ini_int",     "set_ini_str",
                                   "get_private_int", "get_private_str", "set_private_int",
                                   "set_private_str", "get_int_var",     "get_str_var",
                                   "open_url",        "copy_image",      "log",
                                   "navigate",        "open_window",     "get_cache_path"};
        const QMetaObject& meta = GeneralChannel::staticMetaObject;
        QStringList names;
        // Starting at methodOffset leaves out what QObject brings, such as deleteLater. A new
        // public slot fails this test until it is listed, so nothing becomes callable from pages
        // unnoticed. A slot with a default argument would appear twice, since the meta-object
        // lists both forms.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
                names << QString::fromLatin1(method.name());
        }
        QCOMPARE(names, expected);
    }

    // A slot called from the shipped page returns its result to the page.
    void callFromPage() {
        Window window;
        QVERIFY(LoadAndWait(window.view, WebUiUrl("#/wiki?wikiCode=A-1")));
        QCOMPARE(RunJs(window.page(), "document.getElementById('wiki-code').textContent").toString(),
                 "帮助条目：A-1");
        zoru::SetIniStr("page/key", "值", "");
        // Calls over the bridge answer later, through promises, so the results are parked in
        // window.r1 to r4 and awaited below. The private string is read only in the then() of its
        // write, so the read cannot overtake it. "page/none" is not set and must give back the
        // default 7.
        RunJs(window.page(),
              "nubiloCall('get_ini_str', 'page/key', 'd').then(r => window.r1 = r);"
              "nubiloCall('get_ini_int', 'page/none', 7).then(r => window.r2 = r);"
              "nubiloCall('set_private_str', '77/quenn', '{\"name\":\"张\"}')"
              "  .then(() => nubiloCall('get_private_str', '77/quenn', ''))"
              "  .then(r => window.r3 = r);"
              "nubiloCall('get_system_info').then(r => window.r4 = r);");
        // Compared with undefined instead of tested for truth, so that an empty string or a 0
        // would count as an answer too and fail in the comparisons below, not as a timeout.
        QVERIFY(WaitJs(window.page(),
                       "window.r1 !== undefined && window.r2 !== undefined && "
                       "window.r3 !== undefined && window.r4 !== undefined"));
        QCOMPARE(RunJs(window.page(), "window.r1").toString(), "值");
        QCOMPARE(RunJs(window.page(), "window.r2").toInt(), 7);
        QCOMPARE(RunJs(window.page(), "window.r3").toString(), "{\"name\":\"张\"}");
        const QString info = RunJs(window.page(), "window.r4").toString();
        const QJsonObject object = QJsonDocument::fromJson(info.toUtf8()).object();
        const QStringList keys{"device_id",      "cs_product_uuid",
                               "version",        "channel",
                               "os_version",     "brand",
                               "model",          "screen_size",
                               "network_type",   "cpu",
                               "display_card",   "available_memory",
                               "available_disk", "mainboard_name",
                               "cpu_arch"};
        // Together with the loop below, in which each expected key must be found, equal counts
        // rule out additional keys.
        QCOMPARE(object.size(), keys.size());
        // Keys in this order, every value a string.
        qsizetype at = 0;
        // Order is checked in the raw text, because QJsonObject does not keep it. The search
        // includes the quotes, so "version" is not found inside "os_version". `at` starts at 0,
        // where the opening brace stands; a missing key gives -1 and fails as well.
        for (const QString& key : keys) {
            QVERIFY2(object.value(key).isString(), qPrintable(key));
            const qsizetype found = info.indexOf("\"" + key + "\"");
            QVERIFY2(found > at, qPrintable(key));
            at = found;
        }
        QVERIFY(QRegularExpression("^\\d+x\\d+$").match(object.value("screen_size").toString()).hasMatch());
        QVERIFY(QStringList({"1", "2"}).contains(object.value("network_type").toString()));
    }

    void trustedOrigins_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("trusted");
        // A file that really exists, so that it is refused for where it lies and not for being
        // absent.
        const QString outside = Isolation::home() + "/outside.html";
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>outside</body></html>");
        file.close();
        QTest::newRow("shipped web UI") << WebUiUrl("#/error") << true;
        QTest::newRow("service host") << server_->url("index.html") << true;
        QTest::newRow("other host") << server_->otherUrl("index.html") << false;
        QTest::newRow("file outside web UI") << QUrl::fromLocalFile(outside) << false;
        // This path begins with the web UI's folder and then leaves it through "..", so a rule
        // that only compared the beginning of the path would accept it.
        QTest::newRow("file escaping web UI")
            << QUrl::fromLocalFile(DataDir() + "/webui/../../outside.html") << false;
    }
    // Only our pages get "mychannel", also after navigating from one to another.
    void trustedOrigins() {
        QFETCH(QUrl, url);
        QFETCH(bool, trusted);
        // Checks the rule on the bare address first; the rest of the test checks that a loaded
        // page really has the bridge exactly when the rule says so.
        QCOMPARE(webshell::IsTrustedUrl(url), trusted);
        Window window;
        QVERIFY(LoadAndWait(window.view, url));
        QCOMPARE(HasBridge(window.page()), trusted);
        // From a trusted page of the same kind to this one by a link, and back.
        const QUrl from = url.isLocalFile() ? WebUiUrl("?from=1#/wiki") : server_->url("index.html");
        QVERIFY(LoadAndWait(window.view, from));
        QVERIFY(WaitUntil([&] { return HasBridge(window.page()); }));
        // Navigates from inside the page, as a link would, and not through the view. JsString
        // turns the address into a quoted script string.
        RunJs(window.page(), "window.location.href = " + webshell::JsString(url.toString()));
        // A navigation that leaves the bridge is stopped and made again: wait for the page there, with
        // the bridge as it will stay (the address shows the target before the navigation is made again).
        QVERIFY(WaitUntil([&] {
            if (!SameAddress(window.page()->url(), url) || window.page()->isLoading()) return false;
            // The script may give no answer while one page replaces another. An empty result then
            // counts as "not yet" and is asked again, not as a page without the bridge.
            const auto bridge =
                TryJs(window.page(), "typeof qt !== 'undefined' && !!qt.webChannelTransport", 1000);
            return bridge && bridge->toBool() == trusted;
        }));
        QCOMPARE(HasBridge(window.page()), trusted);
        QVERIFY(LoadAndWait(window.view, WebUiUrl("?back=1#/wiki")));
        // After a foreign page ours loads once more, with the bridge.
        QVERIFY(WaitUntil([&] { return HasBridge(window.page()); }));
    }

    void trustRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        // Scheme, host and port count together. 443 is the default for https, so naming it changes
        // nothing, while plain http or port 8443 makes another origin.
        QTest::newRow("production web host") << "https://www.nubilo.example/store" << true;
        QTest::newRow("production web host, port named") << "https://www.nubilo.example:443/store" << true;
        QTest::newRow("production web host, plain http") << "http://www.nubilo.example/store" << false;
        QTest::newRow("production web host, other port") << "https://www.nubilo.example:8443/" << false;
        // The API is trusted on port 8089 only, so the same host without a port, meaning 443, is
        // refused. Capitals in the host name make no difference.
        QTest::newRow("production api host") << "https://API.nubilo.example:8089/" << true;
        QTest::newRow("production api host, default port") << "https://api.nubilo.example/" << false;
        // The same origin is trusted in testModeOrigins; here it is refused because trustRule
        // writes a tool block without test mode.
        QTest::newRow("test origin outside test mode") << "http://127.0.0.1:8091/" << false;
        // In this row and the next the address only begins like the local one. The real host ends
        // in evil.example, once as a longer name and once behind a user part before the "@".
        QTest::newRow("similar host") << "http://127.0.0.1.evil.example/" << false;
        QTest::newRow("user part") << "http://127.0.0.1@evil.example/" << false;
        QTest::newRow("data") << "data:text/html,<p>x</p>" << false;
        QTest::newRow("about") << "about:blank" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
        QTest::newRow("missing file") << "file:///nonexistent/webui/index.html" << false;
        const QUrl added = server_->url("index.html");
        QTest::newRow("added origin") << added.toString() << true;
        // Removing the scheme leaves "//host:port/...", and "https:" is put in front, so the
        // scheme is the only difference from the trusted row above.
        QTest::newRow("added origin, other scheme")
            << QUrl(added).adjusted(QUrl::RemoveScheme).toString().prepend("https:") << false;
        QUrl other_port = added;
        // Takes the next port, 40000 giving 40001. 65535 is the highest there is, so from there it
        // steps down to 65534.
        other_port.setPort(added.port() == 65535 ? 65534 : added.port() + 1);
        QTest::newRow("added host, other port") << other_port.toString() << false;
    }
    void trustRule() {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QVERIFY(nubilo::standin::WriteToolBlock({}));  // not in test mode
        QCOMPARE(webshell::IsTrustedUrl(QUrl(url)), trusted);
    }

    void permissions_data() {
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("feature");
        QTest::addColumn<bool>("granted");
        const QUrl ours = server_->url("index.html");
        const QString our_origin = ours.adjusted(QUrl::RemovePath).toString();
        const QUrl other = server_->otherUrl("index.html");
        const QString other_origin = other.adjusted(QUrl::RemovePath).toString();
        // Kept as int because the column is one; permissions() casts it back to the feature type.
        const int lock = QWebEnginePage::MouseLock;
        // Mouse lock is the one feature granted in this table, and only when both the page and the
        // asking origin are ours.
        QTest::newRow("mouse lock, our page") << ours << our_origin << lock << true;
        QTest::newRow("mouse lock, shipped page") << WebUiUrl("#/wiki") << "file:///" << lock << true;
        QTest::newRow("mouse lock, other page") << other << other_origin << lock << false;
        // The page is ours but the frame that asks is not, so the page's address alone must not be
        // enough.
        QTest::newRow("mouse lock, other frame in our page") << ours << other_origin << lock << false;
        // From here on page and origin are a pair that would be given the mouse lock, so a refusal
        // can only come from the feature itself.
        QTest::newRow("camera, our page")
            << ours << our_origin << int(QWebEnginePage::MediaVideoCapture) << false;
        QTest::newRow("microphone, our page")
            << ours << our_origin << int(QWebEnginePage::MediaAudioCapture) << false;
        QTest::newRow("location, our page")
            << ours << our_origin << int(QWebEnginePage::Geolocation) << false;
        QTest::newRow("desktop, our page")
            << ours << our_origin << int(QWebEnginePage::DesktopAudioVideoCapture) << false;
        QTest::newRow("notifications, our page")
            << ours << our_origin << int(QWebEnginePage::Notifications) << false;
    }
    void permissions() {
        QFETCH(QUrl, page);
        QFETCH(QString, origin);
        QFETCH(int, feature);
        QFETCH(bool, granted);
        QCOMPARE(webshell::GrantsFeature(page, QUrl(origin), QWebEnginePage::Feature(feature)), granted);
    }

    // Full screen and permissions are asked for by a frame's origin; the page's own address
    // decides, and a frame of another origin inside our page is not ours.
    void requestRule_data() {
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("trusted");
        const QUrl ours = server_->url("index.html");
        const QUrl other = server_->otherUrl("index.html");
        QTest::newRow("shipped page") << WebUiUrl("#/wiki") << "file:///" << true;
        QTest::newRow("our page") << ours << ours.adjusted(QUrl::RemovePath).toString() << true;
        QTest::newRow("foreign page") << other << other.adjusted(QUrl::RemovePath).toString() << false;
        // A foreign page does not become ours by presenting the origin of a local file.
        QTest::newRow("foreign page, file origin") << other << "file:///" << false;
        QTest::newRow("foreign frame in our page")
            << ours << other.adjusted(QUrl::RemovePath).toString() << false;
        QTest::newRow("file outside the web UI")
            << QUrl::fromLocalFile(Isolation::home() + "/x.html") << "file:///" << false;
    }
    void requestRule() {
        QFETCH(QUrl, page);
        QFETCH(QString, origin);
        QFETCH(bool, trusted);
        QCOMPARE(webshell::TrustsRequest(page, QUrl(origin)), trusted);
    }

    void relayProxy_data() {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<bool>("answered");
        QTest::newRow("relay") << true << "relay.example" << true;
        // Host names are compared without regard to case.
        QTest::newRow("relay in capitals") << true << "RELAY.example" << true;
        // Begins with the relay's name but is another host, so a comparison of the beginning would
        // hand it the credentials.
        QTest::newRow("other proxy") << true << "relay.example.evil" << false;
        QTest::newRow("empty host") << true << "" << false;
        QTest::newRow("no relay configured") << false << "relay.example" << false;
    }
    // Only the relay proxy gets the relay's credentials.
    void relayProxy() {
        QFETCH(bool, configured);
        QFETCH(QString, proxyHost);
        QFETCH(bool, answered);
        // In the row without a relay the hook stays null, and AnswerRelayProxy has to cope with
        // that by answering false.
        if (configured)
            GetWebShellHooks().relay_proxy = [] {
                return RelayProxy{"relay.example", "abcdef", "ghijkl1234"};
            };
        // Fresh for each row, so an empty user and password afterwards show that nothing was
        // filled in for a proxy that is not the relay.
        QAuthenticator authenticator;
        QCOMPARE(webshell::AnswerRelayProxy(proxyHost, &authenticator), answered);
        QCOMPARE(authenticator.user(), answered ? "abcdef" : "");
        QCOMPARE(authenticator.password(), answered ? "ghijkl1234" : "");
        // Keeps the hook from outliving its row; the last row needs it to be null.
        GetWebShellHooks().relay_proxy = nullptr;
    }

    // In test mode the stand-in's web and API origins are the service's, without the program
    // adding them; any other port of the same host is not.
    void testModeOrigins_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        // Ports 8091 and 8089 are the two trusted ones. The neighbouring port, the default port 80
        // and https on the right port each differ in one part of the origin and are refused.
        QTest::newRow("stand-in web port") << "http://127.0.0.1:8091/index.html" << true;
        QTest::newRow("stand-in api port") << "http://127.0.0.1:8089/x" << true;
        QTest::newRow("other port") << "http://127.0.0.1:8092/index.html" << false;
        QTest::newRow("default port") << "http://127.0.0.1/index.html" << false;
        QTest::newRow("https on the web port") << "https://127.0.0.1:8091/index.html" << false;
        // Test mode takes the place of the production origins and does not add to them: this host
        // is trusted in trustRule.
        QTest::newRow("production web host") << "https://www.nubilo.example/" << false;
    }
    void testModeOrigins() {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        // With the list empty, a yes can only come from test mode. The answer is stored and
        // compared after the list and the tool block are put back, because a failing QCOMPARE
        // returns at once and would leave later tests without the server's origin.
        const QStringList added = GetWebShellHooks().service_origins;
        GetWebShellHooks().service_origins.clear();
        const bool answer = webshell::IsTrustedUrl(QUrl(url));
        GetWebShellHooks().service_origins = added;
        fields.test = false;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        QCOMPARE(answer, trusted);
    }

    // A page that another program serves on 127.0.0.1 gets no bridge in test mode.
    void testModeOtherPort() {
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        const QStringList added = GetWebShellHooks().service_origins;
        GetWebShellHooks().service_origins.clear();
        {
            Window window;
            // With its origin off the list, the test's own page server plays the part of the other
            // program.
            QVERIFY(LoadAndWait(window.view, server_->url("index.html")));
            // Remembered here and checked last, so that the list and the tool block are restored
            // even when the check fails.
            const bool bridge = HasBridge(window.page());
            GetWebShellHooks().service_origins = added;
            fields.test = false;
            QVERIFY(nubilo::standin::WriteToolBlock(fields));
            QVERIFY(!bridge);
        }
    }

    void quennKeys() {
        Window window;
        GeneralChannel* channel = window.channel();
        const QString value = "{\"name\":\"玩家\",\"password\":\"p\"}";
        // Written through the channel but read back below with QSettings from the file itself, to
        // see the stored form and not what the channel makes of it.
        channel->set_private_str("12/quenn", value);
        const QString stored =
            QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).value("12/quenn").toString();
        QVERIFY(!stored.contains("玩家"));
        QCOMPARE(stored.toStdString(), ScrambleQuenn(value.toStdString()));
        // Base64 by itself would already hide the word from a plain search, so the decoded bytes
        // must not show it either.
        QVERIFY(!QByteArray::fromBase64(stored.toLatin1()).contains("password"));
        QCOMPARE(channel->get_private_str("12/quenn", ""), value);
        // Nothing is stored under this key, so the default comes back.
        QCOMPARE(channel->get_private_str("13/quenn", ""), "");
        // Other keys, and the suffix in another case, are kept as they are.
        channel->set_private_str("12/QUENN", "plain");
        channel->set_private_str("12/name", "plain");
        QCOMPARE(QSettings(zoru::GetConfigFilePath2(), QSettings::IniFormat).value("12/QUENN").toString(),
                 "plain");
        QCOMPARE(channel->get_private_str("12/name", ""), "plain");
        channel->set_private_int("n", 5);
        QCOMPARE(channel->get_private_int("n", 0), 5);
        channel->set_ini_int("s/n", 6);
        QCOMPARE(channel->get_ini_int("s/n", 0), 6);
    }

    void intVar_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        // A channel counts when it begins with "wk-" in either case, even if nothing follows; "wk"
        // without the hyphen does not.
        QTest::newRow("WK- channel") << "WK-01"
                                     << "is_cybercafe" << 1;
        QTest::newRow("wk- channel") << "wk-01"
                                     << "is_cybercafe" << 1;
        QTest::newRow("exactly wk-") << "wk-"
                                     << "is_cybercafe" << 1;
        QTest::newRow("wk") << "wk"
                            << "is_cybercafe" << 0;
        QTest::newRow("default channel") << "zy-gw003"
                                         << "is_cybercafe" << 0;
        // The variable's name, unlike the channel, must match in case. An unknown name gives -1,
        // which keeps it apart from a known one whose value is 0.
        QTest::newRow("name in capitals") << "wk-01"
                                          << "IS_CYBERCAFE" << -1;
        QTest::newRow("other name") << "wk-01"
                                    << "other" << -1;
    }
    void intVar() {
        QFETCH(QString, channel);
        QFETCH(QString, name);
        QFETCH(int, result);
        nubilo::standin::ToolBlockFields fields;
        fields.channel = channel.toStdString();
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        Window window;
        // Shows that the channel written to the tool block has arrived, so a wrong result in the
        // next check is the fault of the rule and not of the setup.
        QCOMPARE(window.channel()->get_channel(), channel);
        QCOMPARE(window.channel()->get_int_var(name), result);
        QCOMPARE(window.channel()->get_str_var(name), "");
    }

    void plainSlots() {
        Window window;
        GeneralChannel* channel = window.channel();
        const QString a = channel->get_uuid();
        const QString b = channel->get_uuid();
        QVERIFY(a != b);
        // The form of a random (version 4) UUID: the third group begins with 4 and the fourth with
        // 8, 9, a or b.
        static const QRegularExpression v4(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
        QVERIFY2(v4.match(a).hasMatch(), qPrintable(a));
        QCOMPARE(channel->get_cache_path(), "file:////" + DataDir() + "/cache");
        QVERIFY(channel->get_cache_path().startsWith("file://///"));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QCOMPARE(channel->get_screen_size(), QString("%1x%2").arg(screen.width()).arg(screen.height()));
        QVERIFY(!channel->is_test());
        QVERIFY(!channel->get_os_version().isEmpty());
        QVERIFY(!channel->get_os_version().contains(' '));
    }

    void logLine_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::newRow("info") << 2 << "info";
        QTest::newRow("error") << 4 << "error";
    }
    void logLine() {
        QFETCH(int, level);
        QFETCH(QString, name);
        Window window;
        window.channel()->log(level, "来自页面 " + name);
        // Looks at the newest line of the log, so nothing else may be logged between the call and
        // this read.
        const QString line = LogLines("bridge").last();
        // Sections count from 0, so this is the third field of the line, its level name.
        QCOMPARE(line.section('|', 2, 2), name);
        QCOMPARE(MessageOf(line), "H5|来自页面 " + name);
    }

    void openUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        // Only http and https addresses are passed on, in whatever case the scheme is written. A
        // local file, a script and an address without a scheme must leave the capture empty.
        QTest::newRow("https") << "https://127.0.0.1/path?a=1" << true;
        QTest::newRow("http in capitals") << "HTTP://127.0.0.1/x" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "index.html" << false;
    }
    void openUrl() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        // Has to exist before open_url is called, so that it catches the address.
        UrlCapture capture;
        Window window;
        window.channel()->open_url(url);
        QCOMPARE(capture.urls.size(), opened ? 1 : 0);
        if (opened) QCOMPARE(capture.urls.first(), QUrl(url, QUrl::TolerantMode));
    }

    void navigate_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("web UI address")
            << "webui/index.html#/wiki" << QUrl(zoru::AdjustUrlCopy("webui/index.html#/wiki"));
        // The test looks only at the address the page changes to, so it does not matter whether
        // anything answers on port 1.
        QTest::newRow("https unchanged") << "https://127.0.0.1:1/x" << QUrl("https://127.0.0.1:1/x");
        QTest::newRow("scheme in capitals")
            << "HTTPS://127.0.0.1:1/x" << QUrl(zoru::AdjustUrlCopy("HTTPS://127.0.0.1:1/x"));
    }
    void navigate() {
        QFETCH(QString, url);
        QFETCH(QUrl, expected);
        Window window;
        QList<QUrl> changed;
        // Connected before navigate(), so the first change cannot be missed. Only that one is
        // compared; what follows depends on how the load goes.
        connect(window.page(), &QWebEnginePage::urlChanged, [&](const QUrl& url) { changed << url; });
        window.channel()->navigate(url);
        QVERIFY(WaitUntil([&] { return !changed.isEmpty(); }, 20000));
        // Both sides are normalised, so redundant separators or "." and ".." segments in the path
        // do not count as a difference.
        QCOMPARE(changed.first().adjusted(QUrl::NormalizePathSegments),
                 expected.adjusted(QUrl::NormalizePathSegments));
    }

    void copyImage() {
        Window window;
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A marker: data without a comma cannot be split into head and content, and must leave the
        // clipboard as it was.
        clipboard->setText("kept");
        window.channel()->copy_image(2, 2, "no comma here");
        QCOMPARE(clipboard->text(), "kept");
        // Different width and height, so swapped sides would show in the size check.
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        window.channel()->copy_image(3, 2, "data:image/png;base64," + QString::fromLatin1(png.toBase64()));
        QCOMPARE(clipboard->image().size(), QSize(3, 2));
    }

    // The page's call returns at once; the window runs its own modal loop afterwards.
    void openWindow() {
        Window window;
        // JsString brings the quotes and escapes, so %1 stands in the JSON without quotes of its
        // own.
        window.channel()->open_window(QString("{\"url\": %1, \"title\": \"弹窗\"}")
                                          .arg(webshell::JsString(server_->url("index.html").toString())));
        // Still empty right after the call, which shows that the window is opened later and the
        // page does not wait for it.
        QVERIFY(Browser::page_list.empty());
        // The window runs a modal loop of its own: look at it from a timer inside that loop.
        QPointer<Browser> opened;
        bool seen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            // The timer goes on ticking after the window was found; this keeps the checks from
            // running a second time while it closes.
            if (seen) return;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* browser = qobject_cast<Browser*>(widget); browser && browser->isVisible())
                    opened = browser;
            if (!opened) return;
            seen = true;
            QCOMPARE(opened->windowTitle(), "弹窗");
            QCOMPARE(opened->parentWidget(), window.widget.get());
            QVERIFY(opened->isModal());
            QCOMPARE(Browser::page_list.size(), size_t(1));
            // Ends the window's modal loop and with it the wait below.
            opened->close();
        });
        poll.start(20);
        // `opened` is null before the window appears as well, so `seen` is needed to tell "gone"
        // from "not there yet".
        QVERIFY(WaitUntil([&] { return seen && opened.isNull(); }, 15000));
        QVERIFY(Browser::page_list.empty());
    }

    // A bad configuration is answered to the page and logged; no box, no window.
    void openWindowBadConfig() {
        MessageBoxAnswer answer;
        Window window;
        // The first text is not JSON at all; the next one is valid JSON but lacks the address.
        QVERIFY(window.channel()->open_window("not json").startsWith("error: "));
        QVERIFY(window.channel()->open_window(R"({"title": "no url"})").startsWith("error: "));
        // Since open_window does its work after returning, a box or a window could still come;
        // their absence means something only after a pause.
        Idle(300);
        QVERIFY(answer.titles.isEmpty());
        QVERIFY(Browser::page_list.empty());
        // At least one line for each of the two bad calls. The whole log is searched, hence a
        // lower bound and not an exact count.
        QVERIFY(LogLines("bridge").filter("|error|open_window: ").size() >= 2);
    }
};

NUBILO_TEST_MAIN(TestBridge)
#include "tst_bridge.moc"
