// The DevTools client of the tests: pages of this process are driven through its own debugging port,
// as the end-to-end test drives the programs' pages.
#include "devtools_client.h"
#include "isolation.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QWebEngineView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using nubilo::test::DevToolsClient;
using nubilo::test::DevToolsResult;

namespace {

// A free port of 127.0.0.1, found before the application (and its network stack) exists.
int FreePort() {
    // A port of zero in the zero-initialised address asks the kernel to pick an unused one, and
    // getsockname then reads back which it chose. Closing the socket leaves that port without a
    // listener, so the number is free but not reserved.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Stays 0 if either call fails; initTestCase turns that into a failed test.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Set once in main before the application starts, then read by each lookup of a page target.
int g_port = 0;

}  // namespace

// Qt Test runs initTestCase first and the other slots in declaration order. The pages opened there
// stay up for the later tests, while tests that need a page of their own open it and use a local
// client.
class TestDevToolsClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void choosesPageByAddress();
    void evaluates_data();
    void evaluates();
    void userGesture();
    void silentPromiseEndsAtDeadline();
    void closedPageEndsWait();
    void unreachablePort();

private:
    // A view showing `html` at `url`, loaded.
    std::unique_ptr<QWebEngineView> Show(const QString& html, const QUrl& url);
    // False if no page with exactly this address turns up or the connection to it fails.
    bool ConnectTo(DevToolsClient& client, const QUrl& url);
    // Held as members so that both pages remain listed as targets after initTestCase returns.
    std::unique_ptr<QWebEngineView> first_;
    std::unique_ptr<QWebEngineView> second_;
    // Shared by several tests, each of which connects it to the second page if it is not
    // connected, so any of them can also run alone.
    DevToolsClient client_;
};

std::unique_ptr<QWebEngineView> TestDevToolsClient::Show(const QString& html, const QUrl& url) {
    auto view = std::make_unique<QWebEngineView>();
    // The spy must exist before setHtml, or a load that finishes early would go unseen.
    QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
    // The base URL becomes the page's address without being fetched, which lets tests find a page
    // by URL with no web server behind it.
    view->setHtml(html, url);
    view->resize(320, 240);
    view->show();
    nubilo::test::WaitSignal("load of " + url.toString(), loaded);
    return view;
}

bool TestDevToolsClient::ConnectTo(DevToolsClient& client, const QUrl& url) {
    const auto target = nubilo::test::WaitDevToolsPage(
        g_port, [&](const QUrl& address) { return address == url; }, "target of " + url.toString());
    return target && client.Connect(*target);
}

void TestDevToolsClient::initTestCase() {
    QVERIFY(g_port > 0);
    first_ = Show("<p id=n>first</p>", QUrl("http://127.0.0.1:9/first.html"));
    second_ = Show("<p id=n>second</p><button id=b>b</button>", QUrl("http://127.0.0.1:9/second.html"));
}

void TestDevToolsClient::choosesPageByAddress() {
    const auto targets = nubilo::test::ListDevToolsTargets(g_port);
    QVERIFY(targets);
    // A lower bound, as the two pages need not be the only targets.
    QVERIFY(targets->size() >= 2);
    for (const char* name : {"first", "second"}) {
        const QUrl url(QString("http://127.0.0.1:9/%1.html").arg(name));
        DevToolsClient client;
        QVERIFY(ConnectTo(client, url));
        QCOMPARE(nubilo::test::EvaluateOrFail(client, "text", "document.getElementById('n').textContent"),
                 QJsonValue(QString(name)));
    }
}

void TestDevToolsClient::evaluates_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("ok");
    // For failing rows this is a placeholder: evaluates compares it only when ok is true.
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");
    QTest::newRow("number") << "1 + 2" << true << QJsonValue(3) << "";
    QTest::newRow("object by value") << "({a: [1, 'x'], b: null})" << true
                                     << QJsonValue(QJsonObject{{"a", QJsonArray{1, "x"}}, {"b", QJsonValue()}}) << "";
    // Undefined must stay distinct from null, which the row above expects for member b.
    QTest::newRow("undefined") << "void 0" << true << QJsonValue(QJsonValue::Undefined) << "";
    QTest::newRow("promise awaited") << "new Promise(r => setTimeout(() => r('late'), 50))" << true
                                     << QJsonValue("late") << "";
    QTest::newRow("async function") << "(async () => { await null; return 7; })()" << true << QJsonValue(7) << "";
    QTest::newRow("thrown") << "throw new Error('boom')" << false << QJsonValue() << "boom";
    QTest::newRow("rejected") << "Promise.reject(new Error('refused'))" << false << QJsonValue() << "refused";
    QTest::newRow("syntax") << "1 +* 2" << false << QJsonValue() << "SyntaxError";
}

void TestDevToolsClient::evaluates() {
    QFETCH(QString, expression);
    QFETCH(bool, ok);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    if (!client_.IsConnected()) QVERIFY(ConnectTo(client_, QUrl("http://127.0.0.1:9/second.html")));
    const DevToolsResult result = client_.Evaluate(expression);
    QCOMPARE(result.ok, ok);
    if (ok) {
        QCOMPARE(result.value, value);
    } else {
        // The expected text is only a fragment, such as "boom", so the error may carry more around
        // it.
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
    }
}

// Calls that need a user's click (full screen, pop-ups) run only with the gesture flag.
void TestDevToolsClient::userGesture() {
    if (!client_.IsConnected()) QVERIFY(ConnectTo(client_, QUrl("http://127.0.0.1:9/second.html")));
    // The click handler runs inside b.click(), so the promise resolves with the activation state
    // of that very evaluation. A click made by script does not itself count as user activation.
    const QString probe = "new Promise(r => { const b = document.getElementById('b');"
                          " b.onclick = () => r(navigator.userActivation.isActive); b.click(); })";
    // This has to come first: activation granted by the gesture run can outlast its script and
    // would make this probe true.
    QCOMPARE(nubilo::test::EvaluateOrFail(client_, "without gesture", probe), QJsonValue(false));
    QCOMPARE(nubilo::test::EvaluateOrFail(client_, "with gesture", probe, 15000, true), QJsonValue(true));
}

void TestDevToolsClient::silentPromiseEndsAtDeadline() {
    if (!client_.IsConnected()) QVERIFY(ConnectTo(client_, QUrl("http://127.0.0.1:9/second.html")));
    // The promise never settles, so only the 300 ms limit can end the call, and the same number
    // appears in the error text.
    const DevToolsResult result = client_.Evaluate("new Promise(() => {})", 300);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, QString("no answer within 300 ms"));
    // The connection stays usable for the next script.
    QCOMPARE(nubilo::test::EvaluateOrFail(client_, "after a silent promise", "'still'"), QJsonValue("still"));
}

// A page that goes away while a script waits ends the wait at once, not at the deadline.
void TestDevToolsClient::closedPageEndsWait() {
    auto view = Show("<p>short-lived</p>", QUrl("http://127.0.0.1:9/gone.html"));
    DevToolsClient client;
    QVERIFY(ConnectTo(client, QUrl("http://127.0.0.1:9/gone.html")));
    // Fires while Evaluate is waiting, so that wait has to keep the event loop running. The view
    // and the lambda's reference to it live until this function returns.
    QTimer::singleShot(200, this, [&] { view.reset(); });
    QElapsedTimer clock;
    clock.start();
    const DevToolsResult result = client.Evaluate("new Promise(() => {})", 60000);
    QVERIFY(!result.ok);
    // Half the 60000 ms deadline: a slow machine still passes, but a wait that ran to its deadline
    // would not.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(result.error));
    // Shows that the timer did destroy the page, so the failure above did not come before the
    // close.
    QVERIFY(!view);
}

void TestDevToolsClient::unreachablePort() {
    QVERIFY(!nubilo::test::ListDevToolsTargets(FreePort(), 2000));
    DevToolsClient client;
    QVERIFY(!client.Connect({"x", "page", "", QUrl(), QUrl(QString("ws://127.0.0.1:%1/devtools/page/x").arg(FreePort()))},
                            2000));
    // After a failed Connect, Evaluate reports the missing connection instead of waiting for an
    // answer.
    QCOMPARE(client.Evaluate("1").error, QString("not connected"));
}

int main(int argc, char** argv) {
    nubilo::test::Isolation isolation;
    g_port = FreePort();
    // Qt WebEngine reads this variable when it starts, so it must be set before any view exists.
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(g_port));
    QApplication app(argc, argv);
    TestDevToolsClient tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_devtools_client.moc"
