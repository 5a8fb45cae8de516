// The login dialog's login flow against the stand-in: the passport and local login pages by
// edition and login mode, re-login, the whole local login through the shipped page, what follows a
// login (cube chain, start-information boxes), the real-name and minors' checks with the platform
// entitlement, and the member order with the real order service.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser.h"
#include "browserdialog.h"
#include "config.h"
#include "fake_opener.h"
#include "gameargs.h"
#include "h5widget.h"
#include "hooks.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "login_state.h"
#include "logindialog.h"
#include "message_box_answer.h"
#include "msgbox_answer.h"
#include "orderservice.h"
#include "page_wait.h"
#include "realname.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startinfothread.h"
#include "startup.h"
#include "tlscert.h"
#include "toolparam.h"
#include "url_capture.h"
#include "userdata.h"
#include "web_helpers.h"
#include "ws_client.h"

#include "../../common/log_lines.h"

using nubilo::standin::Envelope;
using nubilo::standin::Reply;
namespace routes = nubilo::standin;
using Action = nubilo::test::MsgBoxAnswers::Action;
using nubilo::test::RunJs;
using nubilo::test::UseSourceWebUi;
using nubilo::test::WaitJs;

namespace {

constexpr int kPlainGame = 1001;
constexpr int kSteamGame = 1004;
constexpr int kCubeGame = 1005;

// One GET of `url` on 127.0.0.1 with a plain socket (the server answers on its own thread): the
// status and the Location header; 0 when nothing answered. `mapped`: from an IPv6 socket, to the
// IPv4-mapped address, as a dual-stack program connects; nothing when the machine has no IPv6.
std::optional<QPair<int, QByteArray>> TryFetch(const QUrl& url, bool mapped) {
    // Close-on-exec keeps this socket out of programs the process starts, which matters in a
    // program that also checks which descriptors its children get.
    const int fd = ::socket(mapped ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // An empty optional is returned for the mapped case alone; a failed IPv4 socket gives status
    // 0. Fetch relies on this when it dereferences the result unchecked.
    if (fd < 0) return mapped ? std::nullopt : std::optional(QPair<int, QByteArray>{0, {}});
    // Each recv gives up after five seconds, so a server that keeps the connection open delays the
    // test but cannot hang it.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    // Large enough and suitably aligned for either address family; length then tells connect how
    // much of it is in use.
    sockaddr_storage storage{};
    socklen_t length = sizeof(sockaddr_in);
    if (mapped) {
        auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<uint16_t>(url.port()));
        ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &address->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* address = reinterpret_cast<sockaddr_in*>(&storage);
        address->sin_family = AF_INET;
        address->sin_port = htons(static_cast<uint16_t>(url.port()));
        address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        // Sends the path alone, without any query. The request does not ask for the connection to
        // be closed, so the read loop ends when the server closes it or the receive limit runs
        // out.
        const QByteArray request = "GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.data(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        char buffer[4096];
        // Stops at 0 (the peer closed) as well as at -1 (error or timeout), keeping whatever
        // arrived before.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    }
    ::close(fd);
    const QList<QByteArray> lines = answer.split('\n');
    // The second word of the first line: "HTTP/1.1 303 See Other" gives 303. An empty answer
    // splits into one empty line, whose missing second word converts to 0, and so means
    // unanswered.
    const int status = lines.isEmpty() ? 0 : lines.first().split(' ').value(1).toInt();
    QByteArray location;
    // The name is compared in lower case but the value is cut from the line as received, since the
    // address may hold capitals. "location:" has nine characters, hence mid(9); trimmed also drops
    // the carriage return.
    for (const QByteArray& line : lines)
        if (line.toLower().startsWith("location:")) location = line.mid(9).trimmed();
    return QPair<int, QByteArray>{status, location};
}

// For the IPv4 case, where TryFetch always returns a value.
QPair<int, QByteArray> Fetch(const QUrl& url) {
    return *TryFetch(url, false);
}

// The status another user's program gets for `url` (0: the connection ended unanswered, 1: any
// other status but 404); -1 when no other user can be taken.
int FetchAsOtherUser(const QUrl& url) {
    // Changing to another user takes root, so an ordinary run gets -1 and the caller leaves the
    // check out.
    if (::geteuid() != 0) return -1;
    // The request is made in a child process because the change of user cannot be taken back. The
    // child leaves through _exit, so the exit handlers and destructors of the copied test program
    // do not run in it.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        const int seen = Fetch(url).first;
        ::_exit(seen == 0 ? 0 : seen == 404 ? 2 : 1);
    }
    // An exit code has eight bits, so 404 cannot pass through it (it would arrive as 148). The
    // child sends 2 for 404, 0 for unanswered and 1 for another status, and these are turned back
    // below.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as 1, as does one that could not change user (255). Neither
    // can pass for the expected 0.
    if (!WIFEXITED(status)) return 1;
    return WEXITSTATUS(status) == 2 ? 404 : WEXITSTATUS(status) == 0 ? 0 : 1;
}

// The pairs of an address's query as a web server reads them: split at "&" and the first "=", "+"
// a blank, then percent-decoded as UTF-8.
QList<QPair<QString, QString>> ServerQuery(const QUrl& url) {
    QList<QPair<QString, QString>> pairs;
    // The query is split while still encoded; decoding first would turn a "%26" inside a value
    // into a delimiter.
    for (const QString& pair : url.query(QUrl::FullyEncoded).split('&')) {
        auto decode = [](QString part) {
            // Plus signs become blanks before the percent-decoding, so that an encoded plus
            // survives: "a%2Bb+c" becomes "a%2Bb c" and then "a+b c".
            return QUrl::fromPercentEncoding(part.replace('+', ' ').toLatin1());
        };
        // The value is everything after the first "=", so "userToken=ab==" keeps its padding and
        // gives "ab==".
        pairs.append({decode(pair.section('=', 0, 0)), decode(pair.section('=', 1))});
    }
    return pairs;
}

// Searches from the start of the log, so a line written before the step under test satisfies it
// too. Use LogMark where that makes a difference.
bool LogHas(const QString& text) {
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) return true;
    return false;
}

// Counts messages equal to the text, unlike LogMark::Count, which also takes messages that merely
// contain it. The count starts at the beginning of the log, so callers compare it with an earlier
// count.
int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line) == text) ++count;
    return count;
}

// The log from here on: a check sees only what its own step wrote.
class LogMark {
public:
    // Remembers how many lines there are now. Made at 12 lines, it sees the last three of a log of
    // 15; this holds as long as the log is only appended to.
    LogMark() : start_(nubilo::test::LogLines("player").size()) {}
    int Count(const QString& text) const {
        int count = 0;
        for (const QString& line : nubilo::test::LogLines("player").mid(start_))
            if (nubilo::test::MessageOf(line).contains(text)) ++count;
        return count;
    }
    bool Has(const QString& text) const { return Count(text) > 0; }

private:
    qsizetype start_;
};

// The hidden logout pages of re-logins still there (they have no parent).
int LogoutPages() {
    // topLevelWidgets() lists hidden windows as well, which is what makes this search work for
    // pages that are never shown.
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<BrowserDialog*>(window)) ++count;
    return count;
}

// Writes the user record directly, as if an earlier login had stored it. It has to run before the
// step that reads it; the id "0" makes a guest record, which counts as signed out.
void SignIn(const QString& user = routes::kStandInUser) {
    zoru::SetUserData("userInfo", QString(R"({"userId":"%1","nickname":"小云"})").arg(user).toStdString());
}

bool UserFileExists() {
    return QFile::exists(QString::fromStdString(zoru::GetUserDataFilePath()));
}

template <typename T>
T* Child(QObject* parent, const char* name) {
    // A missing child ends the whole program with its name instead of failing one test, so callers
    // can use the result without a null check.
    T* child = parent->findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return child;
}

// Status 0 goes on to the minors' check and status 1 brings up the real-name prompt; the checks()
// rows show both.
Reply RealName(int status, int age) {
    return Envelope(QJsonObject{{"status", status}, {"age", age}});
}

// The play-time answer. Only the time left varies: 0 and a positive value lead to different order
// addresses and statistics events.
Reply Progress(int left) {
    return Envelope(QJsonObject{{"leftDuration", left}, {"totalTime", 7200}});
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one with
// "_data" added to its name, so the place of a test matters: logoutRequest has to stay last.
class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        zoru::SetPrivateIniInt("log_level", 0);
        QVERIFY(standin_.Start());
        InstallPlayerHooks();
        UseSourceWebUi();
        service_ = std::make_unique<Service>();
        // Shortens the re-login's wait to 3000 ms, well inside the 20000 ms the tests allow for
        // the login page to appear.
        LoginDialog::relogin_wait_ms = 3000;
    }
    void cleanupTestCase() {
        service_.reset();
        standin_.Stop();
    }
    // Runs before each data row too. A row must therefore do its own sign-in, scripts and game
    // choice, and can count requests from zero.
    void init() {
        zoru::detail::ResetLineBudgets();
        zoru::app_type = zoru::APP_TYPE_DEFAULT;
        zoru::GameArgumentsRecord& r = g_game_arguments;
        zoru::ResetGameArguments(r);
        // Comes after the reset of the record, which would otherwise wipe the game id and name,
        // and before ClearRequests, so that what SetGame asks for is not counted in the test.
        SetGame(kPlainGame);
        QFile::remove(QString::fromStdString(zoru::GetUserDataFilePath()));
        standin_->ClearScripts();
        standin_->ClearRequests();
        g_buy_duration_on_websit = 0;
    }

    // The addresses of the passport pages and the local page's window, exactly as sent.
    void addresses() {
        QCOMPARE(LoginDialog::PassportLogoutUrl(),
                 QString("https://127.0.0.1:8096/logout?sourceid=206029&callbackURL=&relayState="));
        QCOMPARE(LoginDialog::PassportLoginUrl(),
                 QString("https://127.0.0.1:8096/login?") + routes::kPassportLoginQuery);
        // The callback address is expected with lower-case hex digits ("%3a", "%2f"). An encoder
        // that writes "%3A" means the same address but fails here.
        QVERIFY(
            LoginDialog::PassportLoginUrl().endsWith("callbackURL=http%3a%2f%2f127.0.0.1%3a8089%2fproxy"));
        const QString config = LoginDialog::LocalLoginConfig();
        // Line breaks, tabs and the url as first key are part of the expectation; the text is
        // compared as text, not as parsed JSON.
        QVERIFY(config.startsWith("{\n\t\t\t\"url\": \"file:///webui/index.html#/login\",\n"));
        QVERIFY(config.endsWith("\"zoomable\": false\n\t\t}"));
        zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
        QVERIFY(LoginDialog::LocalLoginConfig().contains("\"file:///webui/singlegame/index.html#/login\""));
        QCOMPARE(BundleWebUi("file:///webui/singlegame/index.html#/certificate"),
                 QString("../../../../MacOS/webui/singlegame/index.html#/certificate"));
    }

    // The login page by edition and login mode.
    void loginPage_data() {
        QTest::addColumn<int>("app_type");
        QTest::addColumn<int>("mode");  // -1: not known
        QTest::addColumn<bool>("passport");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("folder");
        // The unknown mode is harmless here: this edition opens the passport page without a
        // warning.
        QTest::newRow("edition 1") << 1 << -1 << true << false << QString();
        QTest::newRow("edition 6, mode 2 ignored") << 6 << 2 << true << false << QString();
        QTest::newRow("edition 5, mode 1") << 5 << 1 << true << false << QString();
        QTest::newRow("edition 5, mode 2") << 5 << 2 << false << false << QString("/webui/index.html");
        // In editions 5 and 4 an unknown mode falls back to the local page, as mode 2 does, but
        // logs a warning. Mode 1 alone gives them the passport page.
        QTest::newRow("edition 5, unknown") << 5 << -1 << false << true << QString("/webui/index.html");
        QTest::newRow("edition 4, mode 1") << 4 << 1 << true << false << QString();
        QTest::newRow("edition 4, mode 2")
            << 4 << 2 << false << false << QString("/webui/singlegame/index.html");
        QTest::newRow("edition 4, unknown")
            << 4 << -1 << false << true << QString("/webui/singlegame/index.html");
    }
    void loginPage() {
        QFETCH(int, app_type);
        QFETCH(int, mode);
        QFETCH(bool, passport);
        QFETCH(bool, warned);
        QFETCH(QString, folder);
        zoru::app_type = app_type;
        LoginDialog dialog;
        // The row's -1 is turned into the dialog's separate flag; a dialog with the flag off must
        // not go by the value of login_mode.
        dialog.login_mode_known = mode >= 0;
        dialog.login_mode = mode;
        // Taken before DoLogin because LogCount covers the log of earlier rows as well; only the
        // difference belongs to this row.
        const int warnings = LogCount(QString::fromUtf8("未获取到登录模式"));
        dialog.DoLogin();
        QCOMPARE(LogCount(QString::fromUtf8("未获取到登录模式")), warnings + (warned ? 1 : 0));
        // The class of the child tells the two apart: H5Widget holds the passport page, Browser
        // the local one. Both are looked up, so that opening the two together would fail.
        auto* h5 = dialog.findChild<H5Widget*>();
        auto* local = dialog.findChild<Browser*>();
        QCOMPARE(h5 != nullptr, passport);
        QCOMPARE(local != nullptr, !passport);
        if (passport) {
            QCOMPARE(h5->size(), QSize(630, 630));
            QCOMPARE(h5->widget_type(), 0);
            return;
        }
        QCOMPARE(local->size(), QSize(960, 540));
        // The view gets its address only after loading has begun, so it is waited for before it is
        // read.
        WAIT_VERIFY(!local->view()->url().isEmpty(), 20000);
        const QString address = local->view()->url().toString();
        // The folder starts at "/webui/", which keeps the editions apart: an address ending in
        // "/webui/singlegame/index.html#/login" does not end in "/webui/index.html#/login".
        QVERIFY2(address.endsWith(folder + "#/login"), qPrintable(address));
    }

    // Signed out, the login (or guest) button logs out silently, resets the panel, removes the
    // stored user and opens the login page.
    void reloginSignedOut_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("login") << "toolButton_login";
        QTest::newRow("guest") << "toolButton_guest";
    }
    void reloginSignedOut() {
        QFETCH(QString, button);
        SignIn("0");  // a guest record: signed out, but the file is there
        QVERIFY(UserFileExists());
        LoginDialog dialog;
        const LogMark mark;
        Child<QToolButton>(&dialog, qPrintable(button))->click();
        QCOMPARE(mark.Count(QString("on_%1_clicked()").arg(button)), 1);
        // Holds for the guest row as well: the guest button's handler goes through the login
        // button's, so both lines appear.
        QCOMPARE(mark.Count("on_toolButton_login_clicked()"), 1);
        // Checked straight after the click: the logout page is made within it, while the login
        // page follows only once the logout is over.
        QCOMPARE(LogoutPages(), 1);
        // Nothing listens on the passport port in this test, so the login page has to come even
        // though the logout cannot succeed.
        WAIT_VERIFY(dialog.findChild<H5Widget*>() != nullptr, 20000);
        QVERIFY(!UserFileExists());
        // "0" is the id of a signed-out panel; the lines below check the buttons that belong to
        // this state.
        QCOMPARE(dialog.user_info.userId, std::string("0"));
        QVERIFY(!Child<QWidget>(&dialog, "toolButton_login")->isHidden());
        QVERIFY(!Child<QWidget>(&dialog, "toolButton_guest")->isHidden());
        QVERIFY(Child<QWidget>(&dialog, "toolButton_switch")->isHidden());
        QVERIFY(Child<QWidget>(&dialog, "toolButton_switch")->isEnabled());
        // The hidden logout page is gone once the login page is there.
        QCOMPARE(LogoutPages(), 0);
        QCOMPARE(dialog.findChildren<H5Widget*>().size(), 1);
    }

    // While the logout page runs the login and guest buttons are off and the cursor is busy; more
    // clicks (or a second re-login) open no second login page.
    void reloginClickedAgain_data() {
        QTest::addColumn<QString>("again");
        QTest::newRow("login") << "toolButton_login";
        QTest::newRow("guest") << "toolButton_guest";
    }
    void reloginClickedAgain() {
        QFETCH(QString, again);
        SignIn("0");
        LoginDialog dialog;
        auto* login = Child<QToolButton>(&dialog, "toolButton_login");
        auto* guest = Child<QToolButton>(&dialog, "toolButton_guest");
        const LogMark mark;
        login->click();
        // Disabled within the click itself. Were it done later, a quick second click could still
        // get through.
        QVERIFY(!login->isEnabled());
        QVERIFY(!guest->isEnabled());
        QCOMPARE(dialog.cursor().shape(), Qt::BusyCursor);
        // A click() on a disabled button does nothing, so this covers the protection by the
        // buttons.
        Child<QToolButton>(&dialog, qPrintable(again))->click();
        // Called directly, past the disabled buttons: the dialog itself must also ignore a
        // re-login while one is running.
        dialog.ReLogin();
        QCOMPARE(LogoutPages(), 1);
        WAIT_VERIFY(dialog.findChild<H5Widget*>() != nullptr, 20000);
        // Gives a wrongly started second re-login time to open its page before the pages are
        // counted.
        Idle(300);
        QCOMPARE(dialog.findChildren<H5Widget*>().size(), 1);
        QCOMPARE(LogoutPages(), 0);
        QVERIFY(login->isEnabled());
        QVERIFY(guest->isEnabled());
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        // Only the first click ran.
        QCOMPARE(mark.Count("on_toolButton_"), 1);
    }

    // The switch button is disabled until the reset: a second click does nothing.
    void switchTwice() {
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        LoginDialog dialog;
        auto* button = Child<QToolButton>(&dialog, "toolButton_switch");
        const LogMark mark;
        button->click();
        QVERIFY(!button->isEnabled());
        button->click();
        // Counted through the handler's log line, which shows that the second click never reached
        // the handler at all.
        QCOMPARE(mark.Count("on_toolButton_switch_clicked()"), 1);
        WAIT_VERIFY(dialog.findChild<H5Widget*>() != nullptr, 20000);
        Idle(300);
        QCOMPARE(dialog.findChildren<H5Widget*>().size(), 1);
        // The reset must enable the button again, or the next user could not switch.
        QVERIFY(button->isEnabled());
    }

    // A whole login through the shipped local page: the page stores the user and closes; the
    // panel shows the user and the page is deleted.
    void localLogin() {
        zoru::app_type = zoru::APP_TYPE_NET_CAFE;
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        LoginDialog dialog;
        // Edition and mode together select the local page, as in the loginPage table.
        dialog.login_mode_known = true;
        dialog.login_mode = 2;
        dialog.DoLogin();
        // A QPointer turns null when the page is deleted, which is how the wait below notices the
        // end of the login.
        QPointer<Browser> page = dialog.findChild<Browser*>();
        QVERIFY(page);
        // The button is created by the page's script, so clicking before it exists would do
        // nothing and the login would never finish.
        QVERIFY(WaitJs(page->view()->page(), "!!document.getElementById('login')"));
        const LogMark mark;
        RunJs(page->view()->page(), "document.getElementById('login').click(); true");
        WAIT_VERIFY(page.isNull(), 20000);
        // The callback must run once for the login, not a second time for the closing of the page.
        QCOMPARE(mark.Count(QString::fromUtf8("登录回调")), 1);
        QCOMPARE(dialog.user_info.userId, std::string(routes::kStandInUser));
        QCOMPARE(Child<QLabel>(&dialog, "label_icon_name")->text(), QString::fromUtf8("小云"));
        QVERIFY(!Child<QWidget>(&dialog, "toolButton_login")->isHidden());
        // The id must reach the game record as well as the panel; the order page's address is
        // built from the record.
        QCOMPARE(zoru::RecordText(g_game_arguments.uid), std::string(routes::kStandInUser));
    }

    // A whole login through the https passport page, served with the build's test certificate.
    void passportLogin() {
        auto passport = std::make_unique<routes::StandIn>();
        // Listening is retried for up to 30 seconds, since the fixed port may still be taken when
        // the test starts.
        QVERIFY(nubilo::test::WaitUntil(
            [&] { return routes::ListenPassport(*passport, zoru::kTestPassportPort) != 0; }, 30000));
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        LoginDialog dialog;
        dialog.DoLogin();
        QPointer<H5Widget> page = dialog.findChild<H5Widget*>();
        QVERIFY(page);
        QWebEnginePage* web = page->view()->page();
        QVERIFY(WaitJs(web, "document.title === 'passport-ready'", 15000));
        // One request means that the page was loaded once and not reloaded after its certificate
        // was accepted.
        QCOMPARE(passport->Requests(routes::kPassportLoginPath).size(), 1);
        RunJs(web, "document.getElementById('login').click(); true");
        // The page may be hidden first and deleted later; either state shows that it is done.
        WAIT_VERIFY(page.isNull() || page->isHidden(), 20000);
        // Waited for separately, because the page can be gone before the panel has taken over the
        // user.
        WAIT_COMPARE(dialog.user_info.userId, std::string(routes::kStandInUser), 20000);
        QVERIFY(LogHas(QString::fromUtf8("接受测试证书：https://127.0.0.1:8096/login?")));
        QCOMPARE(Child<QLabel>(&dialog, "label_icon_name")->text(), QString::fromUtf8("小云"));
    }

    // Another self-signed certificate on the same origin is refused: no page, no bridge, logged.
    void passportOtherCertificate() {
        routes::StandIn other(routes::StandIn::Empty{});
        // The route answers any path, so a request that got past the certificate would be recorded
        // and make the last check fail.
        other.AddRoute("", "/*", [](const routes::ReceivedRequest&) { return Envelope(QJsonValue::Null); });
        // Made anew for this test and therefore different from the build's certificate, though
        // address and port are the same.
        const nubilo::test::PemPair pem = nubilo::test::MakeSelfSignedCertificate();
        QVERIFY(nubilo::test::WaitUntil(
            [&] { return other.ListenTls(pem.certificate, pem.key, zoru::kTestPassportPort) != 0; }, 30000));
        LoginDialog dialog;
        dialog.DoLogin();
        QPointer<H5Widget> page = dialog.findChild<H5Widget*>();
        QVERIFY(page);
        WAIT_VERIFY(LogHas(QString::fromUtf8("拒绝证书错误：https://127.0.0.1:8096/login?")), 15000);
        // An empty list shows that the connection was given up during the TLS handshake, before
        // any HTTP was sent.
        QVERIFY(other.Requests().isEmpty());
    }

    // A login page closed by hand: the callback runs, the dialog stays signed out for another try.
    void closedByHand() {
        // With this edition and no known login mode, DoLogin opens the local page, which is why a
        // Browser is expected below.
        zoru::app_type = zoru::APP_TYPE_NET_CAFE;
        LoginDialog dialog;
        dialog.DoLogin();
        QPointer<Browser> page = dialog.findChild<Browser*>();
        QVERIFY(page);
        nubilo::test::MessageBoxAnswer boxes;
        nubilo::test::MsgBoxAnswers msgboxes;
        const LogMark mark;
        page->close();
        WAIT_VERIFY(page.isNull(), 20000);
        // The same callback line as after a successful login: closing the page takes the same
        // path, and the user id decides what follows.
        QCOMPARE(mark.Count(QString::fromUtf8("登录回调")), 1);
        QCOMPARE(dialog.user_info.userId, std::string("0"));
        QVERIFY(!Child<QWidget>(&dialog, "toolButton_login")->isHidden());
        QCOMPARE(dialog.result(), 0);
    }

    // After a login, the cube chain: not bound opens the binding page (queued), play type 7 and a
    // game without a cube id go to the start-information check.
    void cubeChain_data() {
        QTest::addColumn<int>("game");
        QTest::addColumn<int>("play_type");
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("page");  // the title of the platform page that opens; empty: none
        QTest::newRow("cube, not bound") << kCubeGame << 1 << false << QString::fromUtf8("绑定账号");
        QTest::newRow("cube, bound, not bought") << kCubeGame << 1 << true << QString::fromUtf8("购买游戏");
        QTest::newRow("cube, try-play") << kCubeGame << 7 << false << QString();
        QTest::newRow("no cube id") << kPlainGame << 1 << false << QString();
    }
    void cubeChain() {
        QFETCH(int, game);
        QFETCH(int, play_type);
        QFETCH(bool, bound);
        QFETCH(QString, page);
        // True for the buying page too, so the account request is expected in both rows that open
        // a page: the binding is asked about before the purchase.
        const bool binding_page = !page.isEmpty();
        SetGame(game);
        SignIn();
        // The binding answer is kept by the service: each row asks a fresh one.
        service_.reset();
        service_ = std::make_unique<Service>();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        if (bound) standin_->Script(routes::kCubeAccountPath, Envelope(QJsonObject{{"bindStatus", 1}}), -1);
        // The try-play type reaches the dialog through the game's details, so the row scripts that
        // answer instead of setting a field. Cube id and unpaid status stay in it, which leaves
        // the play type as the reason for skipping the chain.
        if (play_type == 7) {
            QJsonObject detail{{"gameId", QString::number(game)},
                               {"gameName", "x"},
                               {"playType", 7},
                               {"cubeGameInfo", QJsonObject{{"payStatus", 0}, {"cubeGameId", "cube-1005"}}}};
            standin_->Script(routes::kGameDetailPath, Envelope(detail), -1);
        }
        LoginDialog dialog;
        bool page_seen = false;
        QString title;
        QTimer watcher;
        // The page is modal and would wait for a user, so the timer notes its title and closes it
        // from within the running event loop.
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* shown = qobject_cast<Browser*>(QApplication::activeModalWidget())) {
                page_seen = true;
                title = shown->windowTitle();
                shown->close();
            }
        });
        watcher.start(50);
        // Drops what making the dialog asked for, so the counts below belong to OnLogin.
        standin_->ClearRequests();
        const LogMark mark;
        dialog.OnLogin();
        // Read without waiting: OnLogin has asked about the binding by the time it returns, while
        // the page itself is opened later through the event loop.
        QCOMPARE(standin_->Requests(routes::kCubeAccountPath).size(), binding_page ? 1 : 0);
        QCOMPARE(mark.Count(QString::fromUtf8("登录回调")), 1);
        if (binding_page) {
            WAIT_VERIFY(page_seen, 20000);
            QCOMPARE(title, page);
        } else {
            // A page would open only after a return to the event loop, so its absence can be
            // judged after some idle time.
            Idle(300);
            QVERIFY(!page_seen);
            // The start-information check ran: a second fetch of the start information.
            QCOMPARE(standin_->Requests(routes::kGameStartInfoPath).size(), 2);
        }
    }

    // The start-information check's three boxes.
    void startInfoBoxes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("standard");
        // This code has a text of its own. Another code is shown with the server's message, as in
        // "030099|维护中", and a failure without text uses the standard message box.
        QTest::newRow("030072") << "030072" << QString::fromUtf8("请先在方块游戏/ZoruplayPC版官网购买游戏。")
                                << false;
        QTest::newRow("other text") << "030099" << QString::fromUtf8("030099|维护中") << false;
        QTest::newRow("no text") << "" << QString::fromUtf8("读取启动参数失败！") << true;
    }
    void startInfoBoxes() {
        QFETCH(QString, code);
        QFETCH(QString, box);
        QFETCH(bool, standard);
        nubilo::test::MsgBoxAnswers msgboxes({Action::Good});
        nubilo::test::MessageBoxAnswer boxes;
        LoginDialog dialog;
        Service* away = nullptr;
        if (code.isEmpty()) {
            // Without the account service the fetch fails before it has a text to show.
            std::swap(away, g_service);
            // The error text is static and outlives a dialog, so a text left by the row before
            // would turn this row into the one above.
            StartInfoThread::error.clear();
        } else {
            // Two scripted answers, because OnLogin fetches the start information and the check
            // after it fetches it once more. With a single one the second fetch would succeed and
            // no box would come.
            standin_->Script(routes::kGameStartInfoPath,
                             Envelope(QJsonValue::Null, code, QString::fromUtf8("维护中")), 2);
        }
        dialog.OnLogin();
        // Put back before the first check: a failing QCOMPARE leaves the function at once, and
        // later tests would then run without the account service.
        if (away) g_service = away;
        if (standard) {
            QCOMPARE(boxes.texts, QStringList{box});
            QCOMPARE(boxes.titles, QStringList{QString::fromUtf8("提示")});
            QVERIFY(msgboxes.seen.isEmpty());
        } else {
            QCOMPARE(msgboxes.seen.size(), 1);
            QCOMPARE(msgboxes.seen[0].content, box);
            QCOMPARE(msgboxes.seen[0].good, QString::fromUtf8("关闭"));
            // An empty cancel label means that the box offers the close button alone.
            QCOMPARE(msgboxes.seen[0].cancel, QString());
        }
        QVERIFY(LogHas(QString::fromUtf8("无法读取启动参数！StartInfoThread:")));
    }

    // The real-name status and the minors' check, as tables.
    void checks_data() {
        QTest::addColumn<QString>("status_reply");  // "" the stand-in's own answer
        QTest::addColumn<int>("anti_status");       // -1 the stand-in's own answer
        QTest::addColumn<bool>("adult");
        QTest::addColumn<int>("minors_requests");
        QTest::addColumn<QString>("prompt");  // the prompt's class, or ""
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("log");
        // This row and the next fix the limit: 18 counts as adult and 17 does not. Both are
        // accepted, since the age only sets the flag and the minors' check makes the decision.
        QTest::newRow("age 18")
            << R"({"returnCode":"000000","message":"ok","resultData":{"status":0,"age":18}})" << -1 << true
            << 1 << "" << true << QString::fromUtf8("普通游戏");
        QTest::newRow("age 17")
            << R"({"returnCode":"000000","message":"ok","resultData":{"status":0,"age":17}})" << -1 << false
            << 1 << "" << true << QString::fromUtf8("普通游戏");
        // Without a status the reply counts as unreadable although it has an age. The flow stops
        // there, hence no minors' request.
        QTest::newRow("no status") << R"({"returnCode":"000000","message":"ok","resultData":{"age":30}})"
                                   << -1 << true << 0 << "" << false
                                   << QString::fromUtf8("实名状态数据解析失败: ");
        QTest::newRow("not json") << "<html>" << -1 << true << 0 << "" << false
                                  << QString::fromUtf8("实名状态数据解析失败: ");
        QTest::newRow("other code") << R"({"returnCode":"100001","message":"busy"})" << -1 << true << 0 << ""
                                    << false
                                    << QString::fromUtf8("实名状态获取失败！错误码：100001，错误信息：busy");
        // An unverified user is stopped by the realname prompt before the minors' check; in the
        // next row that check is made and refuses with the rerealname prompt.
        QTest::newRow("not verified") << R"({"returnCode":"000000","message":"ok","resultData":{"status":1}})"
                                      << -1 << true << 0 << "realname" << false << QString();
        QTest::newRow("antiStatus 1") << "" << 1 << true << 1 << "rerealname" << false << QString();
        QTest::newRow("antiStatus 0") << "" << 0 << true << 1 << "" << true << QString::fromUtf8("普通游戏");
    }
    void checks() {
        QFETCH(QString, status_reply);
        QFETCH(int, anti_status);
        QFETCH(bool, adult);
        QFETCH(int, minors_requests);
        QFETCH(QString, prompt);
        QFETCH(bool, accepted);
        QFETCH(QString, log);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        if (!status_reply.isEmpty()) {
            // The body is set by hand because Envelope would always produce well-formed JSON, and
            // some rows need a broken or incomplete one.
            Reply reply;
            reply.body = status_reply.toUtf8();
            standin_->Script(routes::kRealNameStatusPath, reply);
        }
        if (anti_status >= 0)
            standin_->Script(routes::kAntiAddictionPath, Envelope(QJsonObject{{"antiStatus", anti_status}}));
        LoginDialog dialog;
        QString prompt_seen;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The two prompts are told apart by class name. Closing them by their own button lets
            // the flow run on to its end.
            if (modal && (qobject_cast<realname*>(modal) || qobject_cast<rerealname*>(modal))) {
                prompt_seen = modal->metaObject()->className();
                modal->findChild<QAbstractButton*>("btnClose")->click();
            }
        });
        watcher.start(50);
        // Made before the click, so that a dialog that finishes quickly is not missed.
        QSignalSpy finished(&dialog, &QDialog::finished);
        Child<QToolButton>(&dialog, "toolButton_login")->click();
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, routes::kRealNameStatusPath));
        // Each outcome has its own sign of being finished: the signal, the prompt or the log line.
        // Waiting for the wrong one would run into the time limit.
        if (accepted) {
            QVERIFY(nubilo::test::WaitSignal("accepted", finished));
        } else if (!prompt.isEmpty()) {
            WAIT_COMPARE(prompt_seen, prompt, 20000);
        } else {
            WAIT_VERIFY(LogHas(log), 20000);
        }
        Idle(200);
        // The rows after "age 17" expect true again, some with replies that hold no age, so the
        // flag must not carry over from the row before.
        QCOMPARE(g_is_adult, adult);
        // The number of minors' requests shows where the flow stopped: 0 means at the real-name
        // step, 1 means past it.
        QCOMPARE(standin_->Requests(routes::kAntiAddictionPath).size(), minors_requests);
        QCOMPARE(dialog.result(), accepted ? 1 : 0);
        if (!log.isEmpty()) QVERIFY2(LogHas(log), qPrintable(log));
    }

    // Edition 5, unverified: the prompt's action refuses with the box and ends the dialog with 0.
    void unverifiedRefused() {
        zoru::app_type = zoru::APP_TYPE_NET_CAFE;
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        standin_->Script(routes::kRealNameStatusPath, RealName(1, 0));
        nubilo::test::MsgBoxAnswers msgboxes({Action::Good});
        LoginDialog dialog;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* prompt = qobject_cast<realname*>(QApplication::activeModalWidget()))
                prompt->findChild<QAbstractButton*>("pbn_realname")->click();
        });
        watcher.start(50);
        // exec() blocks, so the click is queued beforehand and runs once the dialog's own event
        // loop has started.
        QTimer::singleShot(0, &dialog, [&] { Child<QToolButton>(&dialog, "toolButton_login")->click(); });
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(msgboxes.seen.size(), 1);
        QCOMPARE(msgboxes.seen[0].content, QString::fromUtf8("请前往客户端进行实名认证或者更新认证！"));
        QCOMPARE(msgboxes.seen[0].good, QString::fromUtf8("关闭"));
        // The prompt may be deleted only after control is back in the event loop, so its absence
        // is waited for.
        WAIT_VERIFY(dialog.findChildren<realname*>().isEmpty(), 20000);
    }

    // Platform entitlement after the checks: a bound and activated Steam game, a bought cube game.
    void entitlement_data() {
        QTest::addColumn<int>("game");
        QTest::addColumn<QString>("log");
        QTest::newRow("steam bound and active") << kSteamGame << QString::fromUtf8("游戏已经激活，拉起游戏");
        QTest::newRow("cube bound and bought") << kCubeGame << QString::fromUtf8("已购买，进入游戏");
    }
    void entitlement() {
        QFETCH(int, game);
        QFETCH(QString, log);
        SetGame(game);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(3600), -1);
        LoginDialog dialog;
        if (game == kSteamGame) {
            // The state is set on the service directly, so the flow finds the game ready and opens
            // no binding page. SetGame had cleared the Steam binding.
            g_service->SetSteamBinded(true);
        } else {
            // Both are needed: as cubeChain shows, a bound account without the game still gets the
            // buying page.
            g_service->SetFangkuaiBinded(true);
            g_service->SetFangkuaiBought(true);
        }
        QSignalSpy finished(&dialog, &QDialog::finished);
        Child<QToolButton>(&dialog, "toolButton_login")->click();
        QVERIFY(nubilo::test::WaitSignal("accepted", finished));
        QCOMPARE(dialog.result(), 1);
        QVERIFY(LogHas(log));
    }

    // The order page's address and statistics event follow the record's play time.
    void orderPage_data() {
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("text");
        // The record's time decides the whole row: 600 left gives from=5 and event game_33, 0
        // gives from=6 and game_34.
        QTest::newRow("some time") << 600 << "5"
                                   << "game_33" << QString::fromUtf8("单包登录订购会员时长不足");
        QTest::newRow("no time") << 0 << "6"
                                 << "game_34" << QString::fromUtf8("单包登录订购会员没有时长");
    }
    void orderPage() {
        QFETCH(int, duration);
        QFETCH(QString, from);
        QFETCH(QString, event);
        QFETCH(QString, text);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(duration), -1);
        g_game_arguments.duration = duration;
        // The address takes its userId from the game record and not from the stored user, so the
        // record is filled by hand here.
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        // Collects the addresses meant for the desktop's browser, so that the test can make the
        // browser's request itself.
        nubilo::test::UrlCapture capture;
        auto dialog = std::make_unique<LoginDialog>();
        Child<QToolButton>(dialog.get(), "toolButton_order")->click();
        const QString expected =
            QString(
                "http://127.0.0.1:8091/"
                "vip?userId=10086&userToken=%1&appType=4&channel=%2&packageType=2&gameId=1001&from=%3")
                .arg(routes::kUserToken, QString::fromStdString(zoru::get_channel()), from);
        QCOMPARE(dialog->order_url, expected);
        // The browser's command line holds a local address without the token; it sends this user's
        // browser on to the page once, and nobody else.
        QCOMPARE(capture.urls.size(), 1);
        const QUrl local = capture.urls.first();
        QCOMPARE(local.scheme(), QString("http"));
        QCOMPARE(local.host(), QString("127.0.0.1"));
        QCOMPARE(local.port(), int(kOrderServicePort));
        QVERIFY(local.path().startsWith("/order/"));
        QVERIFY(!local.toString().contains(routes::kUserToken));
        // Another user's program is closed as it connects.
        if (const int other = FetchAsOtherUser(local); other != -1) QCOMPARE(other, 0);
        // A path that was never handed out gets 404 and must not use up the real address, which
        // still answers on the next line.
        QCOMPARE(Fetch(QUrl(local.toString() + "x")).first, 404);
        // The first fetch is sent on to the full address, token included; the fetch after it finds
        // the local address used up.
        QCOMPARE(Fetch(local), (QPair<int, QByteArray>{303, expected.toUtf8()}));
        QCOMPARE(Fetch(local).first, 404);
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, routes::kStatPath));
        // The event's body is JSON with the events in the array "data"; one click must have put
        // exactly one there.
        const QJsonArray sent = QJsonDocument::fromJson(standin_->Requests(routes::kStatPath).last().body)
                                    .object()
                                    .value("data")
                                    .toArray();
        QCOMPARE(sent.size(), 1);
        QJsonObject stat = sent.first().toObject();
        // The time differs from run to run, so its length of 14 characters is checked and take()
        // removes it; the rest can then be compared as a whole.
        QCOMPARE(stat.take("optime").toString().size(), 14);
        QCOMPARE(stat,
                 (QJsonObject{{"eventtype", event}, {"rese8", text}, {"pageName", ""}, {"gameId", "1001"}}));
        QVERIFY(LogHas("order_url = http://127.0.0.1:8091/vip?userId=10086&userToken=***&"));
        // Looks through the messages logged so far and not just the address line, so the token may
        // not slip out in any other.
        QVERIFY(!LogHas(routes::kUserToken));
        dialog.reset();
        // With the dialog its order service goes too: nobody answers on the port any more, which
        // Fetch reports as 0.
        QCOMPARE(Fetch(local).first, 0);
    }

    // Every value of the order page's address reaches the page's server as it is, whatever it
    // holds: a Base64 token's "+" and "/", query delimiters, "%" and non-ASCII text.
    void orderPageValues_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("channel");
        QTest::newRow("Base64 token") << "Zx9+Kq/7w+=="
                                      << "10086"
                                      << "zy-gw003";
        QTest::newRow("query delimiters") << "a&userId=1#x"
                                          << "10086&from=1"
                                          << "c#1?x=2";
        // Text that already looks encoded must arrive unchanged: the "%25" has to travel as
        // "%2525", which ServerQuery decodes back to "%25". The stray "%zz" shows whether a lone
        // percent sign is encoded.
        QTest::newRow("percent and blanks") << "50%25 off %zz"
                                            << "u 1+2"
                                            << "ch%2Fx";
        QTest::newRow("non-ASCII") << QString::fromUtf8("令牌+é/=") << QString::fromUtf8("用户一")
                                   << QString::fromUtf8("渠道=官方");
    }
    void orderPageValues() {
        QFETCH(QString, token);
        QFETCH(QString, uid);
        QFETCH(QString, channel);
        // The channel comes from the tool block and not from a field, so the block is rewritten
        // for the row.
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        fields.channel = channel.toStdString();
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        // A scope guard, because a failing check returns early and the row's channel would
        // otherwise stay in the block for later tests.
        const auto plain_block = qScopeGuard([] {
            nubilo::standin::ToolBlockFields plain;
            plain.test = true;
            nubilo::standin::WriteToolBlock(plain);
        });
        // Makes sure that the channel was read back whole, so that a later mismatch is the
        // address's doing.
        QCOMPARE(QString::fromStdString(zoru::get_channel()), channel);
        SignIn();
        standin_->Script(routes::kUserTokenPath, Envelope(QJsonObject{{"token", token}}), -1);
        standin_->Script(routes::kUserProgressPath, Progress(0), -1);
        g_game_arguments.duration = 0;
        zoru::SetRecordText(g_game_arguments.uid, uid.toStdString());
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        QCOMPARE(capture.urls.size(), 1);
        // What the browser is sent on to, read as the page's server reads a query.
        const auto [status, location] = Fetch(capture.urls.first());
        QCOMPARE(status, 303);
        QCOMPARE(QString::fromUtf8(location), dialog.order_url);
        // Strict mode refuses badly encoded addresses instead of repairing them, as the tolerant
        // default would.
        const QUrl page(QString::fromUtf8(location), QUrl::StrictMode);
        QVERIFY2(page.isValid(), qPrintable(page.errorString()));
        QCOMPARE(page.path(), QString(routes::kOrderPagePath));
        // A "#" left bare in a value would start a fragment, and everything behind it would never
        // reach the server.
        QVERIFY(!page.hasFragment());
        const QList<QPair<QString, QString>> expected{
            {"userId", uid},      {"userToken", token}, {"appType", "4"}, {"channel", channel},
            {"packageType", "2"}, {"gameId", "1001"},   {"from", "6"}};
        // Compares number and order of the pairs too: an unencoded "&" in "10086&from=1" would cut
        // the userId short and add a second "from".
        QCOMPARE(ServerQuery(page), expected);
    }

    // When the page cannot be handed to the browser (here the order service's port is another
    // program's), the user is told; nothing else happens.
    void orderPageNotOpened() {
        // Takes the port before the dialog is made and holds it to the end of the test, so the
        // order service cannot listen.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, kOrderServicePort));
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(0), -1);
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        nubilo::test::UrlCapture capture;
        nubilo::test::MsgBoxAnswers answers({Action::Good});
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        // No address may go out when nothing would answer it; the browser would only show an
        // error.
        QVERIFY(capture.urls.isEmpty());
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].content, QString::fromUtf8("订购页面无法打开，请稍后再试。"));
        QVERIFY(LogHas("订购页面无法打开"));
    }

    // The order page through the desktop's opener: the opener, and the browser it leaves running,
    // get the program's standard streams only, so the order service's port is free once the dialog
    // is gone while the browser still runs.
    void orderPageOpenerInheritsNothing() {
        QVERIFY(nubilo::test::InstallFakeOpener(NUBILO_FAKE_OPENER));
        // Ends the process that the opener leaves running even when a check fails and returns
        // early.
        const auto end_children = qScopeGuard([] { nubilo::test::EndOpenerChildren(); });
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(0), -1);
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        auto dialog = std::make_unique<LoginDialog>();
        Child<QToolButton>(dialog.get(), "toolButton_order")->click();
        QVERIFY(nubilo::test::WaitUntil(
            "the opener's run recorded", [] { return !nubilo::test::OpenerRuns().isEmpty(); }, 20000));
        const nubilo::test::OpenerRun run = nubilo::test::OpenerRuns().first();
        QCOMPARE(run.name, QString("xdg-open"));
        QCOMPARE(run.args.size(), 1);
        QCOMPARE(QUrl(run.args.first()).port(), int(kOrderServicePort));
        // Just standard input, output and error. Any further number would be a descriptor passed
        // on by the player.
        QCOMPARE(run.descriptors, (QList<int>{0, 1, 2}));
        dialog.reset();
        // Has to be checked before the port: if the browser had already ended, a free port would
        // prove nothing about what it inherited.
        QVERIFY(nubilo::test::ProcessRuns(run.child));
        // Listening works only if no process still holds the service's socket, so an inherited
        // copy in the browser would make it fail.
        QTcpServer after;
        QVERIFY2(after.listen(QHostAddress::LocalHost, kOrderServicePort), qPrintable(after.errorString()));
    }

    // Two clicks: two pages, two events, one timer; a purchase of 3600 reported through the real
    // order service makes the dialog ask the service once, and the time it then has (4200) counts,
    // even after another click.
    void orderPurchase() {
        SignIn();
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        standin_->Script(routes::kUserProgressPath, Progress(600), -1);
        g_game_arguments.duration = 600;
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        auto* order = Child<QToolButton>(&dialog, "toolButton_order");
        order->click();
        order->click();
        QCOMPARE(capture.urls.size(), 2);
        QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, routes::kStatPath));
        // The count so far is the starting point: opening the dialog and the two clicks have asked
        // for the play time already.
        const int inits = standin_->Requests(routes::kUserProgressPath).size();
        nubilo::test::WsClient client;
        // Open gives a false value on success, hence the negation. It is tried again until the
        // service takes the connection.
        QVERIFY(nubilo::test::WaitUntil([&] { return !client.Open("http://127.0.0.1:8091", 10186, 500); },
                                        20000));
        // The earlier answer of 600 has to go first. The new one is the old time plus the
        // purchase: 600 + 3600 = 4200.
        standin_->ClearScripts();
        standin_->Script(routes::kUserProgressPath, Progress(4200), -1);
        QVERIFY(!client.Send(
            R"({"cmd":"OrderMember","game_id":1001,"uid":"10086","op_type":1,"duration":3600})"));
        WAIT_COMPARE(g_game_arguments.duration, 4200, 20000);
        // The confirmation, then Init once: the panel asked for the play time again.
        WAIT_COMPARE(standin_->Requests(routes::kUserProgressPath).size(), inits + 2, 20000);
        // The click must not bring back the 600 known before the purchase; the idle time gives a
        // leftover timer the chance to ask again and spoil the count.
        order->click();
        Idle(400);
        QCOMPARE(g_game_arguments.duration, 4200);
        QCOMPARE(standin_->Requests(routes::kUserProgressPath).size(), inits + 2);
    }

    // Every address handed out sends this user's browser on once, whichever click's address the
    // browser fetches first, and a program on an IPv6 socket gets the answer an IPv4 one gets.
    void orderAddresses_data() {
        QTest::addColumn<bool>("newest_first");
        QTest::addColumn<bool>("mapped");
        QTest::newRow("first click's address first") << false << false;
        QTest::newRow("second click's address first") << true << false;
        QTest::newRow("IPv4-mapped, first click's address first") << false << true;
        QTest::newRow("IPv4-mapped, second click's address first") << true << true;
    }
    void orderAddresses() {
        QFETCH(bool, newest_first);
        QFETCH(bool, mapped);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(600), -1);
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        auto* order = Child<QToolButton>(&dialog, "toolButton_order");
        order->click();
        order->click();
        QCOMPARE(capture.urls.size(), 2);
        QList<QUrl> addresses = capture.urls;
        // Fetches the second click's address before the first, which would show a service that
        // remembers only its latest address.
        if (newest_first) std::reverse(addresses.begin(), addresses.end());
        for (const QUrl& address : addresses) {
            const std::optional<QPair<int, QByteArray>> answer = TryFetch(address, mapped);
            // An empty optional means that the machine has no IPv6 socket, so the row is skipped
            // and not failed.
            if (!answer) QSKIP("no IPv6 on this machine");
            QCOMPARE(*answer, (QPair<int, QByteArray>{303, dialog.order_url.toUtf8()}));
        }
        // A second round after the whole first one: the addresses are used up, and fetching one
        // had not used up the other.
        for (const QUrl& address : addresses) QCOMPARE(TryFetch(address, mapped)->first, 404);
    }

    // The browser sent on to the order page keeps room for the page's own connection: eight
    // connections opened before it and held open (answering pings) do not keep its report out.
    void orderAfterEarlyConnections() {
        SignIn();
        zoru::SetRecordText(g_game_arguments.uid, routes::kStandInUser);
        standin_->Script(routes::kUserProgressPath, Progress(600), -1);
        g_game_arguments.duration = 600;
        // The order page comes from the service's web host.
        QVERIFY(nubilo::test::WaitUntil([&] { return standin_->Listen(zoru::kTestWebPort) != 0; }, 30000));
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        // The vector keeps the clients alive to the end of the test. If they were local to the
        // loop, each would close its connection at once and nothing would be held open.
        std::vector<std::unique_ptr<nubilo::test::WsClient>> early;
        for (int i = 0; i < 8; ++i) {
            early.push_back(std::make_unique<nubilo::test::WsClient>());
            auto* client = early.back().get();
            QVERIFY(nubilo::test::WaitUntil(
                [&] { return !client->Open("http://127.0.0.1:8091", kOrderServicePort, 500); }, 5000));
        }
        // The click comes after the eight connections are made, so the page's own connection is
        // the ninth.
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        QCOMPARE(capture.urls.size(), 1);
        // From here on the service reports the time after the purchase; the dialog must fetch it
        // for the last check to hold.
        standin_->ClearScripts();
        standin_->Script(routes::kUserProgressPath, Progress(4200), -1);
        QWebEngineView browser;  // the system's browser
        // Made before load() so that the end of the loading cannot be missed.
        nubilo::test::LoadWatch loads(browser.page());
        browser.load(capture.urls.first());
        // Waits for the final address: the view starts at the local one and must follow the
        // redirect to the order page.
        QVERIFY(loads.Wait(QUrl(dialog.order_url)));
        RunJs(browser.page(), "document.getElementById('buy').click()");
        QVERIFY(WaitJs(browser.page(), "document.getElementById('state').textContent !== ''"));
        // The page writes the service's reply into this text, so result 0 shows that the report
        // got through and was answered.
        QCOMPARE(RunJs(browser.page(), "document.getElementById('state').textContent").toString(),
                 QString::fromUtf8("已购买 {\"result\": 0}"));
        WAIT_COMPARE(g_game_arguments.duration, 4200, 10000);
    }

    // A token failure opens nothing, starts nothing and sends nothing.
    void orderTokenFailure_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("log");
        QTest::newRow("code") << R"({"returnCode":"100002","message":"no"})"
                              << QString::fromUtf8("获取userToken失败！100002，no");
        QTest::newRow("no token") << R"({"returnCode":"000000","resultData":{}})"
                                  << QString::fromUtf8("获取userToken失败！");
        QTest::newRow("not json") << "{" << QString::fromUtf8("获取userToken失败！");
        QTest::newRow("no answer") << "" << QString::fromUtf8("获取userToken失败！");
    }
    void orderTokenFailure() {
        QFETCH(QString, reply);
        QFETCH(QString, log);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(0), -1);
        Reply scripted;
        scripted.body = reply.toUtf8();
        // The empty reply stands for a server that breaks the connection off, not for an empty
        // body.
        if (reply.isEmpty()) scripted.framing = Reply::Framing::Reset;
        standin_->Script(routes::kUserTokenPath, scripted, 2);
        nubilo::test::UrlCapture capture;
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_order")->click();
        QVERIFY(capture.urls.isEmpty());
        QVERIFY(dialog.order_url.isEmpty());
        QVERIFY(LogHas(log));
        // A lost connection is tried a second time, which is why two answers are scripted. A reply
        // that arrives, even a useless one, is final.
        QCOMPARE(standin_->Requests(routes::kUserTokenPath).size(), reply.isEmpty() ? 2 : 1);
        // Gives a statistics event that was wrongly queued time to be sent before the requests are
        // checked.
        Idle(300);
        QVERIFY(standin_->Requests(routes::kStatPath).isEmpty());
    }

    // The order-login button accepts only after the real-name and minors' checks passed.
    void orderLogin_data() {
        QTest::addColumn<int>("game");
        QTest::addColumn<int>("anti_status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain game") << kPlainGame << 0 << true;
        QTest::newRow("steam bound and active") << kSteamGame << 0 << true;
        QTest::newRow("minor refused") << kPlainGame << 1 << false;
    }
    void orderLogin() {
        QFETCH(int, game);
        QFETCH(int, anti_status);
        QFETCH(bool, accepted);
        SetGame(game);
        SignIn();
        standin_->Script(routes::kUserProgressPath, Progress(600), -1);
        standin_->Script(routes::kAntiAddictionPath, Envelope(QJsonObject{{"antiStatus", anti_status}}));
        LoginDialog dialog;
        // Matters for the Steam row, since SetGame has just cleared the binding; the plain game
        // does not depend on it.
        g_service->SetSteamBinded(true);
        QTimer watcher;
        // Closes the minors' notice, which is modal and would otherwise keep the refused row
        // waiting.
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* notice = qobject_cast<rerealname*>(QApplication::activeModalWidget()))
                notice->findChild<QAbstractButton*>("btnClose")->click();
        });
        watcher.start(50);
        QSignalSpy finished(&dialog, &QDialog::finished);
        Child<QToolButton>(&dialog, "toolButton_order_login")->click();
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, routes::kAntiAddictionPath));
        // The real-name status was asked for as well, so this button takes the same checks as the
        // login button.
        QCOMPARE(standin_->Requests(routes::kRealNameStatusPath).size(), 1);
        if (accepted)
            QVERIFY(nubilo::test::WaitSignal("accepted", finished));
        else
            Idle(500);
        // For the refused row the 500 ms before this give a mistaken acceptance time to show; the
        // result has to stay 0.
        QCOMPARE(dialog.result(), accepted ? 1 : 0);
    }

    // The re-login's logout reaches the passport before the login page is asked for. Last: the web
    // engine keeps the passport's test certificate accepted from here on.
    void logoutRequest() {
        auto passport = std::make_unique<routes::StandIn>();
        QVERIFY(nubilo::test::WaitUntil(
            [&] { return routes::ListenPassport(*passport, zoru::kTestPassportPort) != 0; }, 30000));
        SignIn("0");
        LoginDialog dialog;
        Child<QToolButton>(&dialog, "toolButton_login")->click();
        // Waits for the login page's request, the later of the two, so the logout must already be
        // in the list when it is read.
        QVERIFY(passport->WaitForRequestsInLoop(1, 15000, routes::kPassportLoginPath));
        const QList<routes::ReceivedRequest> logouts = passport->Requests(routes::kPassportLogoutPath);
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts[0].query, QString("sourceid=206029&callbackURL=&relayState="));
        const QList<routes::ReceivedRequest> all = passport->Requests();
        // The list is in order of arrival, so the logout being first proves that it came before
        // the login page.
        QCOMPARE(all.first().path, QString(routes::kPassportLogoutPath));
    }

private:
    // Switches the record and the service to another game together. The binding left by an earlier
    // test is cleared and the details are fetched again, so the service does not answer with the
    // previous game's; a failed fetch is ignored here.
    void SetGame(int game) {
        g_game_arguments.game_id = game;
        zoru::SetRecordText(g_game_arguments.game_name, "星海远航");
        if (service_) {
            service_->SetSteamBinded(false);
            service_->ClearSteamBinded();
            std::string error;
            service_->GetGameDetail(&error, false);
        }
    }
    static void Idle(int ms) { nubilo::test::Idle(ms); }

    // Declared before the service, so it is destroyed after it should cleanupTestCase not have
    // released them already.
    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
};

NUBILO_TEST_MAIN(TestLogin)
#include "tst_login.moc"
